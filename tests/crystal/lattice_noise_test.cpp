// The lattice search on measurements with the errors a user makes: trace directions to about
// 0.1 degree, the pattern centre to about 0.005, band widths to 1 % (and 3 %), independently.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "crystal/lattice_calculator.h"
#include "lattice_fixtures.h"

namespace {

using namespace varnex;
using latticetest::BandOptions;
using latticetest::BandSet;
using latticetest::Crystal;

using latticetest::Angle;
using latticetest::Cross3;
using latticetest::Dot3;
using latticetest::kDeg;
using latticetest::Len;

using latticetest::SystemRank;

void PrimitiveBasis(char centring, const Vec3 c[3], Vec3 p[3]) {
  auto half = [](const Vec3& x, const Vec3& y, double sy) {
    return Vec3{(x.x + sy * y.x) / 2, (x.y + sy * y.y) / 2, (x.z + sy * y.z) / 2};
  };
  for (int i = 0; i < 3; ++i) p[i] = c[i];
  switch (centring) {
    case 'I': p[2] = {(c[0].x + c[1].x + c[2].x) / 2, (c[0].y + c[1].y + c[2].y) / 2, (c[0].z + c[1].z + c[2].z) / 2}; break;
    case 'F': p[0] = half(c[1], c[2], 1); p[1] = half(c[0], c[2], 1); p[2] = half(c[0], c[1], 1); break;
    case 'C': p[0] = half(c[0], c[1], 1); p[1] = half(c[1], c[0], -1); break;
    default: break;
  }
}

struct Outcome {
  bool found = false, falseSymmetry = false, parametersOk = false;
  bool rankedFirst = false;   // the true row has rank 1
  int first = -1;             // the row ranked first
  double worstLength = 0, worstAngle = 0;   // relative, degrees
  double z[6] = {};                          // error / reported sigma
  bool haveZ = false;
};

// Runs one noisy measurement of `crystal`: the true type found, nothing of higher symmetry, and
// the refined parameters of the true row within 2 % and 1 degree of the ideal cell that the
// found integer combinations of the true lattice describe.
Outcome Measure(LatticeCalculator& calc, const Crystal& crystal, double widthNoise, std::mt19937& rng) {
  Outcome out;
  double rot[3][3];
  latticetest::RandomRotation(rng, rot);
  std::uniform_real_distribution<double> pcxy(0.4, 0.6), pcz(0.5, 0.7);
  BandOptions o;
  o.patternGeometry = true;
  o.pc = {float(pcxy(rng)), float(pcxy(rng)), float(pcz(rng))};
  o.pcNoise = 0.005;
  o.traceAngleNoiseDeg = 0.1;
  o.widthNoise = widthNoise;
  o.maxBands = 40;
  BandSet bands = latticetest::MakeBands(crystal, rot, o, rng);
  if (latticetest::RunSearch(calc, bands, o.wavelength) <= 2) return out;
  const BravaisSolution& s = calc.solutions[crystal.row];
  out.found = s.found;
  out.rankedFirst = s.found && s.rank == 1;
  out.first = calc.bestRow;
  for (int r = 0; r < kBravaisTypes; ++r)
    if (calc.solutions[r].found && SystemRank(r) > SystemRank(crystal.row)) out.falseSymmetry = true;
  if (!s.found) return out;
  Vec3 prim[3];
  PrimitiveBasis(crystal.centring, bands.realBasis, prim);
  const double v = Dot3(prim[0], Cross3(prim[1], prim[2]));
  const Vec3 dual[3] = {Cross3(prim[1], prim[2]), Cross3(prim[2], prim[0]), Cross3(prim[0], prim[1])};
  Vec3 ideal[3];
  for (int k = 0; k < 3; ++k) {
    double c[3];
    for (int i = 0; i < 3; ++i) c[i] = std::round(Dot3(s.basis[k], dual[i]) / v);
    ideal[k] = {c[0] * prim[0].x + c[1] * prim[1].x + c[2] * prim[2].x,
                c[0] * prim[0].y + c[1] * prim[1].y + c[2] * prim[2].y,
                c[0] * prim[0].z + c[1] * prim[1].z + c[2] * prim[2].z};
  }
  const double want[6] = {Len(ideal[0]), Len(ideal[1]), Len(ideal[2]), Angle(ideal[1], ideal[2]),
                          Angle(ideal[0], ideal[2]), Angle(ideal[0], ideal[1])};
  const double got[6] = {s.a, s.b, s.c, s.alpha * kDeg, s.beta * kDeg, s.gamma * kDeg};
  const double sig[6] = {s.sigma.a, s.sigma.b, s.sigma.c, s.sigma.alpha * kDeg, s.sigma.beta * kDeg,
                         s.sigma.gamma * kDeg};
  for (int k = 0; k < 3; ++k) out.worstLength = std::max(out.worstLength, std::fabs(got[k] / want[k] - 1));
  for (int k = 3; k < 6; ++k) out.worstAngle = std::max(out.worstAngle, std::fabs(got[k] - want[k]));
  out.parametersOk = out.worstLength < 0.02 && out.worstAngle < 1.0;
  out.haveZ = true;
  for (int k = 0; k < 6; ++k) out.z[k] = sig[k] > 0 ? (got[k] - want[k]) / sig[k] : 0;
  return out;
}

// One crystal of each of the 14 types.
std::vector<const Crystal*> FourteenTypes() {
  std::vector<const Crystal*> list;
  for (int row = 0; row < kBravaisTypes; ++row)
    for (const Crystal& c : latticetest::TestCrystals())
      if (c.row == row) {
        list.push_back(&c);
        break;
      }
  return list;
}

// The crystal systems by SystemRank: triclinic 0 ... cubic 5 (tetragonal and rhombohedral share 3).
constexpr int kSystems = 6;
const char* const kSystemNames[kSystems] = {"triclinic", "monoclinic", "orthorhombic",
                                            "tetragonal/rhombohedral", "hexagonal", "cubic"};

struct Tally {
  int right = 0, total = 0;
  int found = 0, first = 0;
  std::string misranked;
  std::vector<double> absZ;
  std::vector<double> absZBySystem[kSystems];
  std::string failures;
};

Tally RunNoisyTypes(double widthNoise, unsigned seed) {
  LatticeCalculator calc;
  // These widths err independently; a measured set's shared error (its edge convention) is
  // another matter, not drawn here.
  calc.widthSystematic = 0;
  std::mt19937 rng(seed);
  Tally t;
  for (const Crystal* c : FourteenTypes()) {
    const Outcome o = Measure(calc, *c, widthNoise, rng);
    ++t.total;
    t.found += o.found;
    t.first += o.rankedFirst;
    if (o.found && !o.rankedFirst)
      t.misranked += std::string(c->name) + " (first: " + std::to_string(o.first) + "); ";
    const bool ok = o.found && !o.falseSymmetry && o.parametersOk;
    if (ok) ++t.right;
    else t.failures += std::string(c->name) + (o.found ? "" : " (not found)") +
                       (o.falseSymmetry ? " (higher symmetry)" : "") +
                       (o.found && !o.parametersOk ? " (parameters)" : "") + "; ";
    if (o.haveZ)
      for (double z : o.z)
        if (z != 0) {
          t.absZ.push_back(std::fabs(z));
          t.absZBySystem[SystemRank(c->row)].push_back(std::fabs(z));
        }
  }
  return t;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

TEST(LatticeNoise, FourteenTypesWithOnePercentWidths) {
  for (unsigned seed : {11u, 22u, 33u}) {
    SCOPED_TRACE(seed);
    const Tally t = RunNoisyTypes(0.01, seed);
    std::printf("1%% widths, seed %u: %d of %d right; median |error|/sigma %.2f; %s\n", seed, t.right,
                t.total, Median(t.absZ), t.failures.c_str());
    EXPECT_GE(t.right, 13) << t.failures;
  }
}

TEST(LatticeNoise, FourteenTypesWithThreePercentWidths) {
  int right = 0, total = 0;
  std::vector<double> z;
  for (unsigned seed : {11u, 22u, 33u}) {
    const Tally t = RunNoisyTypes(0.03, seed);
    std::printf("3%% widths, seed %u: %d of %d right; median |error|/sigma %.2f; %s\n", seed, t.right,
                t.total, Median(t.absZ), t.failures.c_str());
    right += t.right;
    total += t.total;
    z.insert(z.end(), t.absZ.begin(), t.absZ.end());
  }
  RecordProperty("right", right);
  RecordProperty("total", total);
  EXPECT_GE(right, total * 2 / 3);
}

// The ranking on noisy measurements: directions to 0.1 degree, the PC to 0.005, widths to 1 % and
// 3 %, ten band sets of each of the 14 types. Wherever the search finds the true type it must
// come first: the highest-symmetry row whose metric the data do not reject. The true type is
// found in every set: where the PC's error shears the measured lattice past the tolerances, the
// row is found at the PC shifted within its sigma. The errors of the true row's parameters over
// their reported sigmas have a median near 0.67, overall and in each crystal system.
TEST(LatticeNoise, TheTrueTypeIsRankedFirstWheneverFound) {
  struct Level {
    double widthNoise;
    double minFound;   // fraction of the band sets
  };
  const Level levels[] = {{0.01, 1.0}, {0.03, 1.0}};
  for (const Level& level : levels) {
    int first = 0, found = 0, total = 0;
    std::string misranked;
    std::vector<double> absZ, bySystem[kSystems];
    for (unsigned seed = 1; seed <= 10; ++seed) {
      const Tally t = RunNoisyTypes(level.widthNoise, 1000 + seed);
      first += t.first;
      found += t.found;
      total += t.total;
      misranked += t.misranked;
      if (!t.failures.empty()) std::printf("  seed %u: %s\n", 1000 + seed, t.failures.c_str());
      absZ.insert(absZ.end(), t.absZ.begin(), t.absZ.end());
      for (int k = 0; k < kSystems; ++k)
        bySystem[k].insert(bySystem[k].end(), t.absZBySystem[k].begin(), t.absZBySystem[k].end());
    }
    const double median = Median(absZ);
    std::printf("%.0f%% widths: true type ranked first in %d of %d, found in %d; median |error|/sigma %.2f\n",
                level.widthNoise * 100, first, total, found, median);
    EXPECT_EQ(first, found) << misranked;
    EXPECT_GE(found, level.minFound * total);
    // The reported sigmas cover the errors (0.67 for a normal distribution).
    EXPECT_GT(median, 0.5);
    EXPECT_LT(median, 1.0);
    for (int k = 0; k < kSystems; ++k) {
      SCOPED_TRACE(kSystemNames[k]);
      const double m = Median(bySystem[k]);
      std::printf("  %s: median |error|/sigma %.2f of %zu\n", kSystemNames[k], m, bySystem[k].size());
      EXPECT_GT(m, 0.4);
      EXPECT_LT(m, 1.0);
    }
  }
}

}  // namespace
