// The PC refined with the lattice (crystal/pc_refine) on 30, 200 and 500 traced bands of silicon
// (cubic F) and forsterite (orthorhombic P) at a fixed orientation, drawn with one PC and refined
// from another 0.01 away, with every width measured. Only planes whose trace crosses the pattern
// widely are taken, as a user draws them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "crystal/pc_refine.h"

namespace {

using namespace varnex;

struct Pattern {
  std::vector<PcRefineBand> bands;
  // The real-space cell axes, turned by the same rotation as the band normals, so bands and
  // lattice agree exactly.
  Vec3 basis[3];
};

const Vector3d kTruePc{0.47f, 0.44f, 0.62f};
// Starting point of each refinement. It is 0.01 off kTruePc on every axis, and the bands are built
// with kTruePc.
const Vector3d kDeclaredPc{0.48f, 0.43f, 0.63f};

Pattern MakePattern(int count, double a, double b, double c, char centring) {
  // A fixed rotation: 20 degrees about (1, 2, 3).
  const double angle = 20 / 57.29577951308232, n = std::sqrt(14.0);
  const double x = 1 / n, y = 2 / n, z = 3 / n, cs = std::cos(angle), sn = std::sin(angle), t = 1 - cs;
  const double m[3][3] = {{cs + x * x * t, x * y * t - z * sn, x * z * t + y * sn},
                          {y * x * t + z * sn, cs + y * y * t, y * z * t - x * sn},
                          {z * x * t - y * sn, z * y * t + x * sn, cs + z * z * t}};
  const double axes[3] = {a, b, c};
  Pattern p;
  // Column i of the rotation is the turned unit axis i; scaling it by the cell length gives that
  // cell axis.
  for (int i = 0; i < 3; ++i) p.basis[i] = {m[0][i] * axes[i], m[1][i] * axes[i], m[2][i] * axes[i]};
  struct Plane { double g; Vector3d n; };
  std::vector<Plane> planes;
  const int H = 9;
  for (int h = 0; h <= H; ++h)
    for (int k = -H; k <= H; ++k)
      for (int l = -H; l <= H; ++l) {
        // Keeps one of each pair (hkl) and (-h-k-l), and drops (000), whose zero length would be
        // divided by below.
        if (h == 0 && (k < 0 || (k == 0 && l <= 0))) continue;
        if (std::gcd(std::gcd(h, std::abs(k)), std::abs(l)) != 1) continue;
        // With F centring, mixed odd and even indices are doubled: (100) becomes (200), so g is 2
        // / 5.431 = 0.368, while (111) keeps order 1.
        const int order = centring == 'F' && !((h & 1) == (k & 1) && (k & 1) == (l & 1)) ? 2 : 1;
        const double g[3] = {order * h / a, order * k / b, order * l / c};
        const double len = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
        double r[3];
        for (int i = 0; i < 3; ++i) r[i] = (m[i][0] * g[0] + m[i][1] * g[1] + m[i][2] * g[2]) / len;
        // r has unit length, so this drops normals closer than 60 degrees to the z axis. At the
        // limit, a trace passes 0.62 * 0.5 / 0.866 = 0.36 from the pattern centre.
        if (std::fabs(r[2]) > 0.5) continue;
        planes.push_back({len, {float(r[0]), float(r[1]), float(r[2])}});
      }
  // Shortest reciprocal vectors first, so the cut at count keeps the lowest-index planes.
  std::sort(planes.begin(), planes.end(), [](const Plane& l, const Plane& r) { return l.g < r.g; });
  for (const Plane& pl : planes) {
    if (int(p.bands.size()) >= count) break;
    p.bands.push_back({TraceFromNormal(pl.n, kTruePc), pl.g});
  }
  return p;
}

void RefinePc(benchmark::State& state, char crystal) {
  // Static, so repeated calls of the benchmark with the same arguments reuse the pattern and do
  // not build it again.
  static std::vector<std::pair<std::pair<int, char>, Pattern>> cache;
  const int count = int(state.range(0));
  const Pattern* p = nullptr;
  for (auto& e : cache)
    if (e.first == std::make_pair(count, crystal)) p = &e.second;
  if (!p) {
    cache.push_back({{count, crystal}, crystal == 'F' ? MakePattern(count, 5.431, 5.431, 5.431, 'F')
                                                      : MakePattern(count, 4.756, 10.207, 5.980, 'P')});
    // Taken only after push_back, which may move the stored patterns when the vector grows.
    p = &cache.back().second;
  }
  PcRefineInput in;
  in.bands = p->bands.data();
  in.count = int32_t(p->bands.size());
  in.pc = kDeclaredPc;
  in.row = crystal == 'F' ? kCubicF : kOrthorhombicP;
  for (int i = 0; i < 3; ++i) in.realBasis[i] = p->basis[i];
  // Lives outside the loop because the counters below read the result of the last refinement.
  PcRefinement r;
  for (auto _ : state) {
    r = RefinePcWithLattice(in);
    benchmark::DoNotOptimize(r.pc);
  }
  state.counters["bands"] = r.bands;
  state.counters["iterations"] = r.iterations;
  // Remaining x error in units of 0.0001; the unrefined PC would show about 100.
  state.counters["errorX1e4"] = 1e4 * std::fabs(double(r.pc.x) - kTruePc.x);
}

}  // namespace

BENCHMARK_CAPTURE(RefinePc, cubicF, 'F')->Arg(30)->Arg(200)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RefinePc, orthoP, 'P')->Arg(30)->Arg(200)->Arg(500)->Unit(benchmark::kMillisecond);
