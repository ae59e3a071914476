// The check of the bands against a lattice: integer combinations of the reciprocal basis, the
// tolerance, a synthetic pattern's true cell, and the solved coefficients against the literal scan.
#include "crystal/band_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "crystal/lattice_types.h"
#include "document/engine.h"
#include "model/literal_pipeline.h"
#include "support/synthetic_pattern.h"

namespace varnex {
namespace {

Vector3d RandomUnit(std::mt19937& rng) {
  std::normal_distribution<float> g;
  return Normalize({g(rng), g(rng), g(rng)});
}

// Bands set up directly: trace k has normal G_k / |G_k| and theta from |G_k| (Bragg).
void SetBands(Engine& e, const std::vector<Vector3d>& g) {
  e.model.traceCount = int(g.size());
  for (size_t k = 0; k < g.size(); ++k) {
    e.model.planeNormal[int(k)] = Normalize(g[k]);
    e.model.theta[int(k)] = Asinf(e.model.wavelength * Length(g[k]) / 2);
  }
}

BravaisSolution CubicSolution(double a) {
  BravaisSolution s;
  s.found = 1;
  s.basis[0] = {a, 0, 0};
  s.basis[1] = {0, a, 0};
  s.basis[2] = {0.3 * a, 0.2 * a, a};   // a skewed primitive cell of the same family
  return s;
}

TEST(CheckBandsAgainstLattice, ExplainsIntegerCombinationsAndReportsTheRest) {
  ScriptedDialogs dialogs;
  Engine e;
  e.dialogs = &dialogs;
  const BravaisSolution s = CubicSolution(4.0);
  Vector3d b[3];
  ReciprocalBasis(s, b);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const double ai[3] = {s.basis[i].x, s.basis[i].y, s.basis[i].z};
      EXPECT_NEAR(ai[0] * b[j].x + ai[1] * b[j].y + ai[2] * b[j].z, i == j ? 1 : 0, 1e-6);
    }
  SetBands(e, {b[0] * 2 - b[2], b[0] * 0.5f, b[1], b[0] + b[1] * 3 - b[2] * 2});
  EXPECT_EQ(CheckBandsAgainstLattice(e.model, *e.dialogs, &s, e.lattice.dataSigma), 1);
  EXPECT_EQ(e.model.incorrectBand[0], 0);
  EXPECT_EQ(e.model.incorrectBand[1], 1);
  EXPECT_EQ(e.model.incorrectBand[2], 0);
  EXPECT_EQ(e.model.incorrectBand[3], 0);
  // Traces without a width keep their flag.
  EXPECT_EQ(e.model.incorrectBand[4], 1);
  ASSERT_EQ(dialogs.Messages().size(), 1u);
  EXPECT_EQ(dialogs.Messages()[0], "Number of incorrect bands (dark red): 1\n");

  // No solution, or one that was not found: all flags cleared, nothing shown.
  BravaisSolution missing = s;
  missing.found = 0;
  const BravaisSolution* none[] = {nullptr, &missing};
  for (const BravaisSolution* n : none) {
    dialogs.log.clear();
    e.model.incorrectBand.Fill(1);
    EXPECT_EQ(CheckBandsAgainstLattice(e.model, *e.dialogs, n, e.lattice.dataSigma), 0);
    for (int k = 0; k < kMaxTraces; ++k) ASSERT_EQ(e.model.incorrectBand[k], 0);
    EXPECT_TRUE(dialogs.log.empty());
  }
}

// A measured band is as long as its lattice vector only to the precision of its width: the check
// allows 3 sigma of the data's relative scatter (at least 1 %) of |G|, not a fixed 0.001 1/Å
// (already 0.2 % of a {220} vector of silicon).
TEST(CheckBandsAgainstLattice, ToleranceGrowsWithTheLengthAndTheScatter) {
  struct Case {
    float stretch;        // |G| measured / |G| of the lattice vector
    double sigma;         // relative scatter of the data
    int wrong;            // bands reported
  };
  const Case cases[] = {
      {1.000f, 0.0, 0}, {1.025f, 0.0, 0}, {0.975f, 0.0, 0}, {1.035f, 0.0, 1},
      {1.035f, 0.02, 0}, {1.07f, 0.02, 1}, {1.12f, 0.02, 1},
  };
  const BravaisSolution s = CubicSolution(5.431);
  Vector3d b[3];
  ReciprocalBasis(s, b);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stretch << " at sigma " << c.sigma);
    ScriptedDialogs dialogs;
    Engine e;
    e.dialogs = &dialogs;
    // A long (4 4 0)-like vector and a short one: the tolerance scales with each.
    SetBands(e, {(b[0] * 4 + b[1] * 4) * c.stretch, b[1] * 1.0f});
    EXPECT_EQ(CheckBandsAgainstLattice(e.model, *e.dialogs, b, c.sigma), c.wrong);
    EXPECT_EQ(e.model.incorrectBand[0], c.wrong);
    EXPECT_EQ(e.model.incorrectBand[1], 0);
  }
  // The solution overload takes the scatter of the solution's refinement.
  ScriptedDialogs dialogs;
  Engine e;
  e.dialogs = &dialogs;
  SetBands(e, {(b[0] * 4 + b[1] * 4) * 1.05f});
  BravaisSolution loose = s;
  loose.rms = 0.03;
  EXPECT_EQ(CheckBandsAgainstLattice(e.model, *e.dialogs, &s, e.lattice.dataSigma), 1);
  EXPECT_EQ(CheckBandsAgainstLattice(e.model, *e.dialogs, &loose, e.lattice.dataSigma), 0);
  // ... or the widths' scatter the last search estimated, when larger.
  e.lattice.dataSigma = 0.03;
  EXPECT_EQ(CheckBandsAgainstLattice(e.model, *e.dialogs, &s, e.lattice.dataSigma), 0);
}

TEST(CheckBandsAgainstLattice, AllBandsOfASyntheticPatternAreExplainedByTheTrueCell) {
  struct Case {
    const char* name;
    testsupport::CellParameters cell;
    char centring;
  };
  const Case cases[] = {
      {"cubic I", {3.2, 3.2, 3.2, 90, 90, 90}, 'I'},
      {"tetragonal P", {3.9, 3.9, 5.5, 90, 90, 90}, 'P'},
      {"triclinic", {4.2, 5.1, 5.9, 82, 97, 104}, 'P'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::SyntheticOptions o;
    o.cell = c.cell;
    o.centring = c.centring;
    o.orientation = testsupport::EulerOrientation(5, 22, 71);
    Engine e;
    ScriptedDialogs dialogs;
    e.dialogs = &dialogs;
    testsupport::SyntheticPattern p = testsupport::BuildSyntheticPattern(e, o);
    ASSERT_GE(p.traceCount, 12);
    EXPECT_EQ(CheckBandsAgainstLattice(e.model, *e.dialogs, p.reciprocalBasis), 0);
    EXPECT_TRUE(dialogs.log.empty());
    // A cell twice as long in a explains half of the bands' vectors too, but the cell half as
    // long does not explain the bands with odd h.
    Vector3d doubled[3] = {p.reciprocalBasis[0] * 2, p.reciprocalBasis[1], p.reciprocalBasis[2]};
    int oddH = 0;
    for (const MillerIndex& h : p.hkl) oddH += (h.h % 2 != 0);
    EXPECT_EQ(CheckBandsAgainstLattice(e.model, *e.dialogs, doubled), oddH);
  }
}

TEST(CheckBandsAgainstLattice, SolvedCoefficientsEqualTheLiteralScanOnRandomBands) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-1, 1);
  std::uniform_int_distribution<int> coef(-34, 34);
  for (int run = 0; run < 6; ++run) {
    SCOPED_TRACE(run);
    Engine fast;
    // A random reciprocal basis of lengths 0.15..0.6 1/Å, sometimes strongly skewed.
    Vector3d b[3];
    for (Vector3d& v : b) v = RandomUnit(rng) * (0.375f + 0.225f * u(rng));
    if (run % 2) b[2] = Normalize(b[0] + b[1] * 0.9f + b[2] * 0.1f) * 0.3f;
    std::vector<Vector3d> g;
    for (int k = 0; k < 60; ++k) {
      Vector3d v = b[0] * float(coef(rng)) + b[1] * float(coef(rng) / 3) + b[2] * float(coef(rng) / 4);
      // Offsets around the tolerance and beyond, and some vectors off the lattice.
      const float offsets[] = {0, 0.4f, 0.9f, 0.99f, 1.01f, 2, 50};
      v = v + RandomUnit(rng) * (offsets[k % 7] * literal::BandTolerance(v));
      if (Length(v) < 0.05f || Length(v) > 8) continue;
      g.push_back(v);
    }
    SetBands(fast, g);
    Engine slow = fast;
    const int fastWrong = CheckBandsAgainstLattice(fast.model, *fast.dialogs, b);
    const int slowWrong = literal::CheckBands(slow, b);
    EXPECT_EQ(fastWrong, slowWrong);
    // Both outcomes occur, so the comparison covers explained and unexplained bands.
    EXPECT_GT(slowWrong, 0);
    EXPECT_LT(slowWrong, fast.model.traceCount);
    for (int k = 0; k < fast.model.traceCount; ++k) ASSERT_EQ(fast.model.incorrectBand[k], slow.model.incorrectBand[k]) << k;
  }
}

}  // namespace
}  // namespace varnex
