// The lattice stage of one frame: shortest reciprocal vectors and the 14-type lattice search, on
// band sets of 50, 200 and 500 traces with widths (the low-index planes of a crystal at a random
// orientation, widths with 1 % noise as measured). The cold benchmarks make the calculator forget
// its inputs before every iteration, so that each stage computes in full; the steady one repeats
// an unchanged input, as most frames do.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "crystal/lattice_calculator.h"

namespace {

using namespace varnex;

struct Bands {
  std::vector<Vector3d> normal;
  std::vector<float> theta;
  std::vector<uint8_t> orders;
};

// Planes (hkl) of an orthorhombic cell (centring 'P' or 'F') rotated by a fixed random rotation.
Bands MakeBands(int count, double a, double b, double c, char centring, double widthNoise) {
  std::mt19937 rng(1234);
  std::normal_distribution<double> gauss(0, 1);
  std::uniform_real_distribution<double> uni(0, 1);
  // Random rotation from a unit quaternion.
  const double u1 = uni(rng), u2 = uni(rng), u3 = uni(rng), tau = 6.283185307179586;
  const double w = std::sqrt(1 - u1) * std::sin(tau * u2), x = std::sqrt(1 - u1) * std::cos(tau * u2),
               y = std::sqrt(u1) * std::sin(tau * u3), z = std::sqrt(u1) * std::cos(tau * u3);
  const double m[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                          {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                          {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
  struct Plane { double g; double n[3]; };
  std::vector<Plane> planes;
  const int H = 9;
  for (int h = 0; h <= H; ++h)
    for (int k = -H; k <= H; ++k)
      for (int l = -H; l <= H; ++l) {
        if (h == 0 && (k < 0 || (k == 0 && l <= 0))) continue;
        if (std::gcd(std::gcd(h, std::abs(k)), std::abs(l)) != 1) continue;
        int n = 1;
        if (centring == 'F' && !((h & 1) == (k & 1) && (k & 1) == (l & 1))) n = 2;
        const double g[3] = {n * h / a, n * k / b, n * l / c};
        const double len = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
        double r[3];
        for (int i = 0; i < 3; ++i) r[i] = (m[i][0] * g[0] + m[i][1] * g[1] + m[i][2] * g[2]) / len;
        if (std::fabs(r[2]) > 0.7) continue;
        planes.push_back({len, {r[0], r[1], r[2]}});
      }
  std::sort(planes.begin(), planes.end(), [](const Plane& p, const Plane& q) { return p.g < q.g; });
  planes.resize(std::min<size_t>(planes.size(), size_t(count)));
  std::shuffle(planes.begin(), planes.end(), rng);
  Bands out;
  for (const Plane& p : planes) {
    out.normal.push_back({float(p.n[0]), float(p.n[1]), float(p.n[2])});
    const double g = p.g * (1 + widthNoise * gauss(rng));
    out.theta.push_back(float(std::asin(0.08588 * g / 2)));
    out.orders.push_back(1);
  }
  return out;
}

// The normals as seen through a PC off by u at distance 0.6 (n -> M^T n, M = I + u e_z^T / 0.6),
// the error that puts rows just past the tolerances and makes the search try them at a shifted PC.
void SeenThroughWrongPc(Bands& b, double ux, double uy, double uz) {
  for (Vector3d& n : b.normal) {
    const double z = n.z + (ux * n.x + uy * n.y + uz * n.z) / 0.6;
    const double len = std::sqrt(double(n.x) * n.x + double(n.y) * n.y + z * z);
    n = {float(n.x / len), float(n.y / len), float(z / len)};
  }
}

const Bands& Cached(int count, char crystal) {
  static std::vector<std::pair<std::pair<int, char>, Bands>> cache;
  for (auto& e : cache)
    if (e.first == std::make_pair(count, crystal)) return e.second;
  Bands b = crystal == 'F' || crystal == 'f' ? MakeBands(count, 5.431, 5.431, 5.431, 'F', 0.03)
                                             : MakeBands(count, 4.756, 10.207, 5.980, 'P', 0.01);
  if (crystal == 'F') b = MakeBands(count, 5.431, 5.431, 5.431, 'F', 0.01);
  if (crystal == 'f') SeenThroughWrongPc(b, 0.012, -0.012, 0.012);
  cache.push_back({{count, crystal}, std::move(b)});
  return cache.back().second;
}

LatticeCalculator& Calculator() {
  static LatticeCalculator calc;
  return calc;
}

void LatticeStage(benchmark::State& state, char crystal) {
  const Bands& b = Cached(int(state.range(0)), crystal);
  LatticeCalculator& calc = Calculator();
  for (auto _ : state) {
    calc.ForgetInputs();
    const int n = calc.ShortestVectors(b.normal.data(), b.orders.data(), b.theta.data(),
                                       int(b.normal.size()), 0.08588f);
    if (n > 2) calc.LatticeSearch(1.0, 0.02);
    benchmark::DoNotOptimize(calc.solutions[kTriclinic].found);
  }
  state.counters["traces"] = double(b.normal.size());
  state.counters["candidates"] = calc.candidateCount;
  state.counters["shortest"] = calc.shortestVectorCount;
  int shifted = 0;
  for (const BravaisSolution& s : calc.solutions) shifted += s.found && s.pcShifted;
  state.counters["pcShifted"] = shifted;
  state.counters["best"] = calc.bestRow;
}

void ShortestVectorsOnly(benchmark::State& state, char crystal) {
  const Bands& b = Cached(int(state.range(0)), crystal);
  LatticeCalculator& calc = Calculator();
  for (auto _ : state) {
    calc.ForgetInputs();
    benchmark::DoNotOptimize(calc.ShortestVectors(b.normal.data(), b.orders.data(),
                                                  b.theta.data(), int(b.normal.size()), 0.08588f));
  }
}

void LatticeSearchOnly(benchmark::State& state, char crystal) {
  const Bands& b = Cached(int(state.range(0)), crystal);
  LatticeCalculator& calc = Calculator();
  calc.ShortestVectors(b.normal.data(), b.orders.data(), b.theta.data(), int(b.normal.size()),
                       0.08588f);
  for (auto _ : state) {
    calc.ForgetInputs();
    calc.LatticeSearch(1.0, 0.02);
    benchmark::DoNotOptimize(calc.solutions[kTriclinic].found);
  }
}

// Both stages on the input of the previous call: the byte comparisons and the restore only.
void LatticeStageSteady(benchmark::State& state, char crystal) {
  const Bands& b = Cached(int(state.range(0)), crystal);
  LatticeCalculator& calc = Calculator();
  calc.ForgetInputs();
  const int64_t before = calc.latticeSearchRuns;
  for (auto _ : state) {
    const int n = calc.ShortestVectors(b.normal.data(), b.orders.data(), b.theta.data(),
                                       int(b.normal.size()), 0.08588f);
    if (n > 2) calc.LatticeSearch(1.0, 0.02);
    benchmark::DoNotOptimize(calc.solutions[kTriclinic].found);
  }
  state.counters["searches"] = double(calc.latticeSearchRuns - before);
}

BENCHMARK_CAPTURE(LatticeStage, cubicF, 'F')->Arg(50)->Arg(200)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(LatticeStage, orthoP, 'P')->Arg(50)->Arg(200)->Arg(500)->Unit(benchmark::kMicrosecond);
// Silicon through a PC 0.012 off on each axis, widths to 3 %: at 50 traces cF is found at a
// shifted PC; at 200 and 500 the shift it would need (4 sigma) is refused and tI leads.
BENCHMARK_CAPTURE(LatticeStage, cubicFWrongPc, 'f')->Arg(50)->Arg(200)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ShortestVectorsOnly, cubicF, 'F')->Arg(50)->Arg(200)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(LatticeStageSteady, cubicF, 'F')->Arg(50)->Arg(200)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(LatticeSearchOnly, cubicF, 'F')->Arg(50)->Arg(200)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace
