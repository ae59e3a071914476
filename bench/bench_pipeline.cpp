// Stages of the recompute pipeline at 50, 200 and 500 traces, and the crossing and band-check
// stages against their literal scans.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "crystal/band_check.h"
#include "document/editing.h"
#include "document/engine.h"
#include "document/frame.h"
#include "model/literal_pipeline.h"
#include "model/pipeline.h"

namespace {

using namespace varnex;

class NullDialogs final : public Dialogs {
 public:
  void ShowMessage(const std::string&) override {}
  bool AskYesNo(const std::string&) override { return false; }
};
NullDialogs gNullDialogs;

Vector3d RandomUnit(std::mt19937& rng) {
  std::normal_distribution<float> g;
  return Normalize({g(rng), g(rng), g(rng)});
}

// A construction of `traces` traces: four base traces, the seeded quadrilateral, then traces
// through random pairs of poles, each followed by two poles at crossings with earlier traces.
// Every band has a width: trace 0 is measured, every other one is derived through a zone it
// shares with two earlier traces (the two that made one of its poles).
void BuildConstruction(Engine& e, int traces, uint32_t seed) {
  std::mt19937 rng(seed);
  e.ResetProject();
  e.dialogs = &gNullDialogs;
  e.patternLoaded = 1;
  e.model.pc = {0.5f, 0.5f, 0.6f};
  for (int i = 0; i < 4; ++i) {
    Vector3d n = RandomUnit(rng);
    n.z *= 0.3f;   // planes that cross the pattern
    e.model.traces[i] = TraceFromNormal(Normalize(n), e.model.pc);
  }
  e.model.traceCount = 4;
  SeedConstruction(e);
  // Which two traces made each pole, for the band connections.
  static int madeBy[kMaxPoles][2];
  int poles = 0;
  for (int c = 0; c < e.connectionCount; ++c)
    if (e.connections[c].kind == kPoleAtCrossing) {
      madeBy[poles][0] = e.connections[c].first;
      madeBy[poles][1] = e.connections[c].second;
      ++poles;
    }
  int count = 7;
  e.model.theta[0] = 0.02f;
  // Zones of the seed: T0, T1, T4 through P0; T0, T2, T6 through P1; T0, T3, T5 through P2.
  const BandConnection seededBands[] = {{0, 4, 1}, {0, 6, 2}, {0, 5, 3}, {0, 1, 4}, {0, 3, 5}, {0, 2, 6}};
  for (const BandConnection& b : seededBands) e.bandConnections[e.bandConnectionCount++] = b;
  while (count < traces) {
    std::uniform_int_distribution<int> pickPole(0, poles - 1);
    int p = pickPole(rng), q = pickPole(rng);
    if (p == q) continue;
    e.connections[e.connectionCount++] = {kTraceThroughPoles, uint16_t(p), uint16_t(q)};
    const int t = count++;
    e.bandConnections[e.bandConnectionCount++] = {uint16_t(madeBy[p][0]), uint16_t(madeBy[p][1]), uint16_t(t)};
    std::uniform_int_distribution<int> pickTrace(0, t - 1);
    for (int k = 0; k < 2 && e.connectionCount < kMaxConnections; ++k) {
      const int o = pickTrace(rng);
      e.connections[e.connectionCount++] = {kPoleAtCrossing, uint16_t(t), uint16_t(o)};
      madeBy[poles][0] = t;
      madeBy[poles][1] = o;
      ++poles;
    }
  }
  RebuildTraces(e.model, e);
  DeriveBandWidths(e.model, e);
}

Engine& Constructed(int traces) {
  static Engine* cache[kMaxTraces + 1] = {};
  if (!cache[traces]) {
    cache[traces] = new Engine;
    BuildConstruction(*cache[traces], traces, 1234u + uint32_t(traces));
  }
  return *cache[traces];
}

Engine& RandomPlanes(int traces) {
  static Engine* cache[kMaxTraces + 1] = {};
  if (!cache[traces]) {
    Engine* e = cache[traces] = new Engine;
    std::mt19937 rng(99u + uint32_t(traces));
    for (int t = 0; t < traces; ++t) e->model.planeNormal[t] = RandomUnit(rng);
    e->model.traceCount = traces;
  }
  return *cache[traces];
}

void BM_RebuildTraces(benchmark::State& state) {
  Engine& e = Constructed(int(state.range(0)));
  for (auto _ : state) {
    RebuildTraces(e.model, e);
    benchmark::DoNotOptimize(e.poleCount);
  }
  state.counters["poles"] = e.poleCount;
}
BENCHMARK(BM_RebuildTraces)->Arg(50)->Arg(200)->Arg(500)->Unit(benchmark::kMicrosecond);

void BM_DeriveBandWidths(benchmark::State& state) {
  Engine& e = Constructed(int(state.range(0)));
  for (auto _ : state) {
    DeriveBandWidths(e.model, e);
    benchmark::DoNotOptimize(e.model.theta[e.model.traceCount - 1]);
  }
  state.counters["records"] = e.bandConnectionCount;
}
BENCHMARK(BM_DeriveBandWidths)->Arg(50)->Arg(200)->Arg(500)->Unit(benchmark::kMicrosecond);

// The part of every frame that the pipeline owns: rebuild and band derivation.
void BM_RebuildAndBands(benchmark::State& state) {
  Engine& e = Constructed(int(state.range(0)));
  for (auto _ : state) {
    RebuildTraces(e.model, e);
    DeriveBandWidths(e.model, e);
    benchmark::DoNotOptimize(e.model.theta[e.model.traceCount - 1]);
  }
}
BENCHMARK(BM_RebuildAndBands)->Arg(50)->Arg(200)->Arg(500)->Unit(benchmark::kMicrosecond);

void BM_ComputeIntersections(benchmark::State& state) {
  Engine& e = state.range(1) ? RandomPlanes(int(state.range(0))) : Constructed(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ComputeIntersections(e.model, e, e.crossingGrid));
  state.counters["crossings"] = e.intersectionCount;
  state.SetLabel(state.range(1) ? "random planes" : "construction");
}
BENCHMARK(BM_ComputeIntersections)
    ->ArgsProduct({{50, 200}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

void BM_ComputeIntersectionsLiteral(benchmark::State& state) {
  Engine& e = state.range(1) ? RandomPlanes(int(state.range(0))) : Constructed(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(literal::ComputeIntersections(e));
  state.counters["crossings"] = e.intersectionCount;
  state.SetLabel(state.range(1) ? "random planes" : "construction");
}
BENCHMARK(BM_ComputeIntersectionsLiteral)
    ->ArgsProduct({{200}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// Bands against a cubic cell of 4 Å: the constructed bands are mostly not lattice vectors, so
// every band is tested (the worst case for the check).
void CubicBasis(Vector3d b[3]) {
  b[0] = {0.25f, 0, 0};
  b[1] = {0, 0.25f, 0};
  b[2] = {0, 0, 0.25f};
}

void BM_CheckBandsAgainstLattice(benchmark::State& state) {
  Engine& e = Constructed(int(state.range(0)));
  Vector3d b[3];
  CubicBasis(b);
  for (auto _ : state) benchmark::DoNotOptimize(CheckBandsAgainstLattice(e.model, *e.dialogs, b));
}
BENCHMARK(BM_CheckBandsAgainstLattice)->Arg(50)->Arg(200)->Arg(500)->Unit(benchmark::kMicrosecond);

void BM_CheckBandsLiteral(benchmark::State& state) {
  Engine& e = Constructed(int(state.range(0)));
  Vector3d b[3];
  CubicBasis(b);
  for (auto _ : state) benchmark::DoNotOptimize(literal::CheckBands(e, b));
}
BENCHMARK(BM_CheckBandsLiteral)->Arg(50)->Unit(benchmark::kMillisecond);

// Steps 1 to 14 of a frame without the lattice search, crossings not due.
void BM_ComputeStages(benchmark::State& state) {
  Engine& e = Constructed(int(state.range(0)));
  RunComputeStages(e);
  for (auto _ : state) {
    RunComputeStages(e);
    benchmark::DoNotOptimize(e.clock.timings.count);
  }
}
BENCHMARK(BM_ComputeStages)->Arg(50)->Arg(200)->Arg(500)->Unit(benchmark::kMicrosecond);

// Steps 1 to 14 of a frame with the lattice search on, on a project that does not change from
// frame to frame (the common case at 50 frames a second): the shortest-vector stage and the
// search find their inputs unchanged and keep their results.
void BM_SteadyFrame(benchmark::State& state) {
  Engine& e = Constructed(int(state.range(0)));
  e.latticeSearchEnabled = 1;
  RunComputeStages(e);
  const int64_t searches = e.lattice.latticeSearchRuns;
  for (auto _ : state) {
    RunComputeStages(e);
    benchmark::DoNotOptimize(e.lattice.publishedFound[kTriclinic]);
  }
  state.counters["searches"] = double(e.lattice.latticeSearchRuns - searches);
  e.latticeSearchEnabled = 0;
}
BENCHMARK(BM_SteadyFrame)->Arg(50)->Arg(200)->Arg(500)->Unit(benchmark::kMicrosecond);

// The same frame when every stage computes in full (an edit in each frame).
void BM_ColdFrame(benchmark::State& state) {
  Engine& e = Constructed(int(state.range(0)));
  e.latticeSearchEnabled = 1;
  for (auto _ : state) {
    e.lattice.ForgetInputs();
    RunComputeStages(e);
    benchmark::DoNotOptimize(e.lattice.publishedFound[kTriclinic]);
  }
  e.latticeSearchEnabled = 0;
}
BENCHMARK(BM_ColdFrame)->Arg(50)->Arg(200)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace
