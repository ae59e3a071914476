// The PC refined with the lattice: ideal and noisy synthetic patterns of every Bravais type, seen
// from a wrong declared PC, must give back the true PC with an uncertainty that covers the error.
#include "crystal/pc_refine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "crystal/bragg.h"
#include "lattice_fixtures.h"
#include "document/engine.h"
#include "support/synthetic_pattern.h"

using namespace varnex;

namespace {

const Vector3d kTruePc{0.47f, 0.44f, 0.62f};
const Vector3d kDeclaredPc{0.485f, 0.428f, 0.638f};   // off by (0.015, -0.012, 0.018)

// The traces of a synthetic pattern of `crystal` drawn with the PC at kTruePc, and the real basis
// as the lattice search would see it from `declared`: a zone axis is a viewing direction, and
// moving the PC maps the direction (X - px, Y - py, pz) of every pattern point linearly.
struct Pattern {
  std::unique_ptr<Engine> engine = std::make_unique<Engine>();
  testsupport::SyntheticPattern truth;
  std::vector<PcRefineBand> bands;
  Vec3 seenBasis[3];
};

Pattern MakePattern(const latticetest::Crystal& c, const Vector3d& declared, bool widths,
                    double traceNoiseDeg = 0, double widthNoise = 0, unsigned seed = 1) {
  Pattern p;
  testsupport::SyntheticOptions o;
  o.cell = {c.a, c.b, c.c, c.alpha, c.beta, c.gamma};
  o.centring = c.centring;
  o.orientation = testsupport::EulerOrientation(12, 41, 63);
  o.pc = kTruePc;
  o.maxTraces = 30;
  p.truth = testsupport::BuildSyntheticPattern(*p.engine, o);
  const PatternModel& m = p.engine->model;
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0, traceNoiseDeg / latticetest::kDeg);
  std::normal_distribution<double> widthError(0, widthNoise);
  for (int t = 0; t < m.traceCount; ++t) {
    PcRefineBand b;
    b.trace = m.traces[t];
    if (traceNoiseDeg > 0) {
      const double turn = noise(rng), ca = std::cos(turn), sa = std::sin(turn);
      const double a = b.trace.a, bb = b.trace.b;
      b.trace.a = float(a * ca - bb * sa);
      b.trace.b = float(a * sa + bb * ca);
    }
    if (widths) b.g = 2 * std::sin(double(p.truth.trueTheta[size_t(t)])) / m.wavelength * (1 + widthError(rng));
    p.bands.push_back(b);
  }
  const double mx = (double(kTruePc.x) - declared.x) / kTruePc.z;
  const double my = (double(kTruePc.y) - declared.y) / kTruePc.z;
  const double mz = double(declared.z) / kTruePc.z;
  for (int i = 0; i < 3; ++i) {
    const double* v = p.truth.realBasisD[i];
    p.seenBasis[i] = {v[0] + mx * v[2], v[1] + my * v[2], mz * v[2]};
  }
  return p;
}

PcRefinement Refine(const Pattern& p, const latticetest::Crystal& c, const Vector3d& declared) {
  PcRefineInput in;
  in.bands = p.bands.data();
  in.count = int32_t(p.bands.size());
  in.pc = declared;
  in.row = c.row;
  for (int i = 0; i < 3; ++i) in.realBasis[i] = p.seenBasis[i];
  return RefinePcWithLattice(in);
}

double ErrorOf(const PcRefinement& r, int k) {
  const float got[3] = {r.pc.x, r.pc.y, r.pc.z};
  const float truth[3] = {kTruePc.x, kTruePc.y, kTruePc.z};
  return double(got[k]) - truth[k];
}

double SigmaOf(const PcRefinement& r, int k) {
  const float s[3] = {r.sigma.x, r.sigma.y, r.sigma.z};
  return s[k];
}

}  // namespace

// Ideal patterns: every band traced exactly, every width its Bragg width.
TEST(PcRefine, RecoversTheTruePcOfIdealPatternsOfEveryBravaisType) {
  for (const latticetest::Crystal& c : latticetest::TestCrystals()) {
    SCOPED_TRACE(c.name);
    const Pattern p = MakePattern(c, kDeclaredPc, true);
    ASSERT_GE(p.bands.size(), 20u);
    const PcRefinement r = Refine(p, c, kDeclaredPc);
    ASSERT_TRUE(r.ran);
    ASSERT_TRUE(r.determined);
    EXPECT_TRUE(r.zDetermined);
    EXPECT_EQ(r.bands, int(p.bands.size()));
    EXPECT_EQ(r.widths, int(p.bands.size()));
    for (int k = 0; k < 3; ++k) {
      EXPECT_LT(std::fabs(ErrorOf(r, k)), 0.003) << "component " << k;
      EXPECT_LE(std::fabs(ErrorOf(r, k)), 2 * SigmaOf(r, k)) << "component " << k;
      // The floors of the scatter keep the uncertainty at what a traced line can be trusted to.
      EXPECT_GT(SigmaOf(r, k), 1e-4) << "component " << k;
    }
    // The cell comes out with the PC: the row's conventional cell at the true PC.
    EXPECT_NEAR(r.a, c.a, 1e-3 * c.a);
    EXPECT_NEAR(r.beta * latticetest::kDeg, c.beta, 0.01);
    EXPECT_LT(r.rmsAngle * latticetest::kDeg, 0.001);
    EXPECT_EQ(r.declared, kDeclaredPc);
  }
}

// Without widths the directions carry the PC only where the row's metric leaves at most two
// cell parameters free (cubic to orthorhombic); a monoclinic or triclinic cell follows the
// PC's linear map, and no PC is offered rather than a wrong one.
TEST(PcRefine, DirectionsAloneFixThePcWhenTheMetricHasFewFreeParameters) {
  for (const latticetest::Crystal& c : latticetest::TestCrystals()) {
    SCOPED_TRACE(c.name);
    const Pattern p = MakePattern(c, kDeclaredPc, false);
    const PcRefinement r = Refine(p, c, kDeclaredPc);
    EXPECT_EQ(r.widths, 0);
    const bool fewFree = c.row < kMonoclinicP;
    ASSERT_EQ(r.determined, fewFree);
    if (!fewFree) {
      EXPECT_EQ(r.pc, kDeclaredPc);   // nothing to adopt
      EXPECT_FALSE(r.zDetermined);
      continue;
    }
    EXPECT_TRUE(r.zDetermined);
    for (int k = 0; k < 3; ++k) EXPECT_LT(std::fabs(ErrorOf(r, k)), 0.003) << "component " << k;
  }
}

// 0.1 degree of trace noise and 1 % width noise, five seeds per crystal: where the directions
// carry the PC it stays within 0.003, and everywhere its sigma covers the error as a standard
// uncertainty should.
TEST(PcRefine, TheSigmaOfNoisyPatternsCoversTheError) {
  std::vector<double> ratios;
  double worst = 0;
  for (const latticetest::Crystal& c : latticetest::TestCrystals()) {
    for (unsigned seed = 1; seed <= 5; ++seed) {
      SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
      const Pattern p = MakePattern(c, kDeclaredPc, true, 0.1, 0.01, seed);
      const PcRefinement r = Refine(p, c, kDeclaredPc);
      ASSERT_TRUE(r.determined);
      for (int k = 0; k < (r.zDetermined ? 3 : 2); ++k) {
        ratios.push_back(std::fabs(ErrorOf(r, k)) / SigmaOf(r, k));
        // Monoclinic and triclinic cells take the PC from the widths, whose 1 % error moves it by
        // up to about 0.01; their sigma says so.
        if (c.row < kMonoclinicP) worst = std::max(worst, std::fabs(ErrorOf(r, k)));
      }
    }
  }
  std::sort(ratios.begin(), ratios.end());
  const double median = ratios[ratios.size() / 2];
  const double within2 = double(std::upper_bound(ratios.begin(), ratios.end(), 2.0) - ratios.begin()) / double(ratios.size());
  std::printf("PC refinement, noisy patterns: median |error|/sigma %.2f, within 2 sigma %.1f %%, largest error "
              "(cubic to orthorhombic) %.4f\n",
              median, 100 * within2, worst);
  EXPECT_LT(worst, 0.003);
  EXPECT_LE(median, 1.0);
  EXPECT_GE(within2, 0.9);
}

TEST(PcRefine, TooFewIndexedBandsGiveNoRefinement) {
  const latticetest::Crystal& si = latticetest::TestCrystals()[2];
  Pattern p = MakePattern(si, kDeclaredPc, true);
  for (const int bands : {4, 0}) {
    SCOPED_TRACE(bands);
    p.bands.resize(size_t(bands));
    const PcRefinement r = Refine(p, si, kDeclaredPc);
    EXPECT_FALSE(r.ran);
    EXPECT_FALSE(r.determined);
    EXPECT_EQ(r.pc, kDeclaredPc);
  }
}

// A far detector sees a narrow cone: the traces are high-index planes whose directions crowd
// (the (358) plane lies 2.1 degrees from (123)), and the PC's height is ever less determined by
// the angles. Up to z = 2 the refinement indexes the crowded planes and gives back the PC; at
// z = 3 its sigma exceeds kMaxPcSigma and no PC is offered rather than a doubtful one.
TEST(PcRefine, TheDetectorDistanceDecidesWhatIsDeterminable) {
  struct Case {
    float z;
    bool determined;
  };
  const Case cases[] = {{0.6f, true}, {1.2f, true}, {2.0f, true}, {3.0f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.z);
    auto e = std::make_unique<Engine>();
    testsupport::SyntheticOptions o;
    o.cell = {5.431, 5.431, 5.431, 90, 90, 90};
    o.centring = 'F';
    o.orientation = testsupport::EulerOrientation(12, 41, 63);
    o.pc = {0.47f, 0.44f, c.z};
    o.maxTraces = 30;
    o.maxIndex = 8;
    const testsupport::SyntheticPattern truth = testsupport::BuildSyntheticPattern(*e, o);
    std::vector<PcRefineBand> bands;
    for (int t = 0; t < e->model.traceCount; ++t) bands.push_back({e->model.traces[t], 0});
    ASSERT_EQ(bands.size(), 30u);
    PcRefineInput in;
    in.bands = bands.data();
    in.count = int32_t(bands.size());
    in.pc = {0.48f, 0.43f, c.z + 0.02f};
    in.row = kCubicF;
    const double mx = (0.47 - 0.48) / c.z, my = (0.44 - 0.43) / c.z, mz = (c.z + 0.02) / c.z;
    for (int i = 0; i < 3; ++i) {
      const double* v = truth.realBasisD[i];
      in.realBasis[i] = {v[0] + mx * v[2], v[1] + my * v[2], mz * v[2]};
    }
    const PcRefinement r = RefinePcWithLattice(in);
    ASSERT_EQ(r.determined, c.determined);
    if (!c.determined) {
      EXPECT_EQ(r.pc, in.pc);
      continue;
    }
    EXPECT_EQ(r.bands, 30);
    EXPECT_LT(r.rmsAngle * latticetest::kDeg, 0.001);
    EXPECT_LT(std::fabs(r.pc.x - 0.47f), 0.003f);
    EXPECT_LT(std::fabs(r.pc.y - 0.44f), 0.003f);
    EXPECT_LT(std::fabs(r.pc.z - c.z), 0.003f);
    // Further away, less certain.
    EXPECT_GT(r.sigma.z, 0.0009f * c.z);
  }
}
