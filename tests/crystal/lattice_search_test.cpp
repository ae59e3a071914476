// The lattice search end to end: band normals and Bragg angles of known crystals of all 14
// Bravais types, at random orientations, through ShortestVectors and LatticeSearch.
#include <gtest/gtest.h>

#include <cmath>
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

// Primitive basis of the crystal's lattice (detector frame) from its conventional basis.
void PrimitiveBasis(char centring, const Vec3 c[3], Vec3 p[3]) {
  auto half = [](const Vec3& x, const Vec3& y, double sx, double sy) {
    return Vec3{(sx * x.x + sy * y.x) / 2, (sx * x.y + sy * y.y) / 2, (sx * x.z + sy * y.z) / 2};
  };
  p[0] = c[0];
  p[1] = c[1];
  p[2] = c[2];
  switch (centring) {
    case 'I':
      p[2] = {(c[0].x + c[1].x + c[2].x) / 2, (c[0].y + c[1].y + c[2].y) / 2,
              (c[0].z + c[1].z + c[2].z) / 2};
      break;
    case 'F':
      p[0] = half(c[1], c[2], 1, 1);
      p[1] = half(c[0], c[2], 1, 1);
      p[2] = half(c[0], c[1], 1, 1);
      break;
    case 'C':
      p[0] = half(c[0], c[1], 1, 1);
      p[1] = half(c[0], c[1], -1, 1);
      break;
    case 'A':
      p[1] = half(c[1], c[2], 1, 1);
      p[2] = half(c[1], c[2], 1, -1);
      break;
    case 'B':
      p[0] = half(c[0], c[2], 1, 1);
      p[2] = half(c[0], c[2], 1, -1);
      break;
    default: break;
  }
}

// Checks that the solution's basis vectors are vectors of the crystal's lattice (integer
// coordinates on its primitive basis) and that the cell matches the ideal cell those integer
// combinations describe: lengths within 1 %, angles within 0.5 degree.
void ExpectCellOfLattice(const BravaisSolution& s, const Crystal& crystal, const BandSet& bands) {
  Vec3 prim[3];
  PrimitiveBasis(crystal.centring, bands.realBasis, prim);
  const double v = Dot3(prim[0], Cross3(prim[1], prim[2]));
  const Vec3 dual[3] = {Cross3(prim[1], prim[2]), Cross3(prim[2], prim[0]), Cross3(prim[0], prim[1])};
  Vec3 ideal[3];
  for (int k = 0; k < 3; ++k) {
    double n[3];
    for (int i = 0; i < 3; ++i) {
      const double x = Dot3(s.basis[k], dual[i]) / v;
      n[i] = std::round(x);
      EXPECT_NEAR(x, n[i], 0.03) << "basis vector " << k << " is no lattice vector";
    }
    ideal[k] = {n[0] * prim[0].x + n[1] * prim[1].x + n[2] * prim[2].x,
                n[0] * prim[0].y + n[1] * prim[1].y + n[2] * prim[2].y,
                n[0] * prim[0].z + n[1] * prim[1].z + n[2] * prim[2].z};
  }
  const double lengths[3] = {s.a, s.b, s.c};
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(lengths[k], Len(ideal[k]), 0.01 * Len(ideal[k]));
  EXPECT_NEAR(s.alpha * kDeg, Angle(ideal[1], ideal[2]), 0.5);
  EXPECT_NEAR(s.beta * kDeg, Angle(ideal[0], ideal[2]), 0.5);
  EXPECT_NEAR(s.gamma * kDeg, Angle(ideal[0], ideal[1]), 0.5);
}

// The conventional parameters where the type fixes them: lengths (sorted for orthorhombic) and
// the angles of the type, against the crystal's own cell.
void ExpectConventionalParameters(const BravaisSolution& s, const Crystal& c) {
  auto near = [](double x, double want) { EXPECT_NEAR(x, want, 0.01 * want); };
  switch (c.row) {
    case kCubicP: case kCubicI: case kCubicF:
      near(s.a, c.a); near(s.b, c.a); near(s.c, c.a);
      break;
    case kHexagonalP: case kTetragonalP: case kTetragonalI:
      near(s.a, c.a); near(s.b, c.a); near(s.c, c.c);
      break;
    case kRhombohedral:
      near(s.a, c.a); near(s.b, c.a); near(s.c, c.a);
      EXPECT_NEAR(s.alpha * kDeg, c.alpha, 0.5);
      EXPECT_NEAR(s.beta * kDeg, c.alpha, 0.5);
      EXPECT_NEAR(s.gamma * kDeg, c.alpha, 0.5);
      return;
    case kOrthorhombicC:
      // The centred face is (a, b), a <= b (the crystals are given in that setting).
      near(s.a, c.a); near(s.b, c.b); near(s.c, c.c);
      break;
    case kOrthorhombicP: case kOrthorhombicI: case kOrthorhombicF: {
      double want[3] = {c.a, c.b, c.c};
      std::sort(want, want + 3);
      near(s.a, want[0]); near(s.b, want[1]); near(s.c, want[2]);
      break;
    }
    case kMonoclinicP: case kMonoclinicC:
      // b unique, beta obtuse.
      near(s.b, c.b);
      EXPECT_NEAR(s.alpha * kDeg, 90, 0.5);
      EXPECT_NEAR(s.gamma * kDeg, 90, 0.5);
      EXPECT_GE(s.beta * kDeg, 90);
      if (c.centring != 'I') {
        EXPECT_NEAR(s.beta * kDeg, c.beta, 0.5);
      }
      if (c.row == kMonoclinicC) {
        EXPECT_STREQ(s.symbol, "mC");
      }
      return;
    default:
      return;
  }
  if (c.row == kHexagonalP) {
    EXPECT_NEAR(s.gamma * kDeg, 120, 0.5);
    EXPECT_NEAR(s.alpha * kDeg, 90, 0.5);
    EXPECT_NEAR(s.beta * kDeg, 90, 0.5);
    return;
  }
  EXPECT_NEAR(s.alpha * kDeg, 90, 0.5);
  EXPECT_NEAR(s.beta * kDeg, 90, 0.5);
  EXPECT_NEAR(s.gamma * kDeg, 90, 0.5);
}

TEST(LatticeSearch, FindsTheTrueBravaisTypeOfEachCrystal) {
  LatticeCalculator calc;
  std::mt19937 rng(20240611);
  for (const Crystal& crystal : latticetest::TestCrystals()) {
    for (int trial = 0; trial < 4; ++trial) {
      SCOPED_TRACE(testing::Message() << crystal.name << " trial " << trial);
      double rot[3][3];
      latticetest::RandomRotation(rng, rot);
      BandOptions options;
      BandSet bands = latticetest::MakeBands(crystal, rot, options, rng);
      ASSERT_GE(RunSearch(calc, bands, options.wavelength), 3);
      const BravaisSolution& s = calc.solutions[crystal.row];
      ASSERT_TRUE(s.found) << "row " << crystal.row << " not found";
      ExpectCellOfLattice(s, crystal, bands);
      ExpectConventionalParameters(s, crystal);
      EXPECT_TRUE(calc.solutions[kTriclinic].found);
    }
  }
}

// The scale of a search on derived widths (here all 1.3 times too wide: an arbitrary unit) comes
// from the measured widths alone: on bands of the search, on a band outside it (matched to the
// lattice vector along its normal), as order 2 of its plane, and a width that agrees with no
// common scale is rejected and counted.
TEST(LatticeSearch, TheScaleComesFromTheMeasuredWidthsAlone) {
  struct Case {
    const char* name;
    double outlierFactor;   // on sin(theta) of band 12 (1: none)
    int widths, outliers;
  };
  const Case cases[] = {{"all agree", 1.0, 4, 0}, {"one far off", 1.25, 3, 1}};
  for (const char* name : {"Si", "Mg", "forsterite"}) {
    const Crystal* crystal = nullptr;
    for (const Crystal& c : latticetest::TestCrystals())
      if (std::string(c.name) == name) crystal = &c;
    ASSERT_NE(crystal, nullptr) << name;
    std::mt19937 rng(11);
    double rot[3][3];
    latticetest::RandomRotation(rng, rot);
    BandOptions options;
    options.maxBands = 14;
    const BandSet bands = latticetest::MakeBands(*crystal, rot, options, rng);
    ASSERT_EQ(bands.count(), 14);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << name << ", " << c.name);
      // The search sees the first twelve bands, every width derived (1.3 times too wide).
      std::vector<float> searched(14, 0.0f), measured(14, 0.0f);
      std::vector<uint8_t> derived(14, 0), orders(bands.orders);
      for (int i = 0; i < 12; ++i) {
        searched[i] = std::asin(1.3f * std::sin(bands.theta[i]));
        derived[i] = 1;
      }
      // Measured: bands 0 and 5 (in the search), 12 and 13 (outside it); 5 stored as order 2.
      for (int i : {0, 5, 12, 13}) measured[i] = bands.theta[i];
      orders[5] = 2;
      measured[12] = std::asin(float(c.outlierFactor) * std::sin(bands.theta[12]));
      LatticeCalculator calc;
      ASSERT_GT(calc.ShortestVectors(bands.normal.data(), bands.orders.data(), searched.data(), 14,
                                     options.wavelength), 2);
      calc.NoteDerivedWidths(derived.data(), 14);
      calc.NoteMeasuredWidths(bands.normal.data(), orders.data(), measured.data(), nullptr, 14,
                              options.wavelength);
      calc.LatticeSearch(1.0, 0.02);
      EXPECT_TRUE(calc.scale.fromWidths);
      EXPECT_EQ(calc.scale.widths, c.widths);
      EXPECT_EQ(calc.scale.outliers, c.outliers);
      EXPECT_TRUE(calc.ScaleKnown());
      const BravaisSolution& s = calc.solutions[crystal->row];
      ASSERT_TRUE(s.found);
      EXPECT_EQ(calc.bestRow, int(crystal->row));
      ExpectCellOfLattice(s, *crystal, bands);
      EXPECT_GE(s.sigma.a, 0.02 * s.a);
    }
  }
}

// Widths as a user measures them on a real pattern, a few percent off each (here +-3 %,
// alternating), with the directions exact: the robust start must still index every band on the
// true cell (taking the widths as good to 1 %, its 3 sigma indexing kept only the half that
// erred one way, and a false cell followed for 30 bands of Si, Mg and beta-Sn), and the true
// type comes first. (Forsterite's 12 and 30 bands at this error still give false cells.)
TEST(LatticeSearch, WidthsAFewPercentOffStillGiveTheTrueType) {
  constexpr double kErr = 0.03;
  LatticeCalculator calc;
  std::mt19937 rng(7);
  for (const char* name : {"Si", "alpha-Fe", "Mg", "beta-Sn"}) {
    const Crystal* crystal = nullptr;
    for (const Crystal& c : latticetest::TestCrystals())
      if (std::string(c.name) == name) crystal = &c;
    ASSERT_NE(crystal, nullptr) << name;
    for (int count : {12, 30}) {
      SCOPED_TRACE(testing::Message() << name << ", " << count << " bands");
      double rot[3][3];
      latticetest::RandomRotation(rng, rot);
      BandOptions options;
      options.maxBands = count;
      BandSet bands = latticetest::MakeBands(*crystal, rot, options, rng);
      for (int i = 0; i < bands.count(); ++i)
        bands.theta[i] = std::asin(float(i % 2 ? 1 - kErr : 1 + kErr) * std::sin(bands.theta[i]));
      ASSERT_GE(RunSearch(calc, bands, options.wavelength), 3);
      const BravaisSolution& s = calc.solutions[crystal->row];
      ASSERT_TRUE(s.found) << "row " << crystal->row << " not found; first: " << calc.bestRow;
      EXPECT_EQ(calc.refinement.indexed, bands.count());
      EXPECT_EQ(calc.bestRow, int(crystal->row));
      EXPECT_NEAR(s.a / crystal->a, 1, 0.03);
    }
  }
}

}  // namespace

namespace {

// Which rows a lattice of high symmetry also shows, and which the exclusions clear.
TEST(LatticeSearch, Exclusions) {
  struct Case {
    const char* crystal;
    std::vector<int> found;
    std::vector<int> cleared;
  };
  const Case cases[] = {
      // cubic P clears hR, tP, oP and mP but not oC
      {"alpha-Po", {kCubicP, kOrthorhombicC, kTriclinic},
                   {kRhombohedral, kTetragonalP, kOrthorhombicP, kMonoclinicP}},
      // cubic F: the 4 V0 cell with all three face centres; hR and oF cleared
      {"Si",       {kCubicF, kTriclinic}, {kRhombohedral, kOrthorhombicF, kCubicP, kCubicI}},
      // cubic I clears hR, oI and tI, and oF (the F cell a, a sqrt 2, a sqrt 2 of the same lattice)
      {"alpha-Fe", {kCubicI, kTriclinic}, {kRhombohedral, kOrthorhombicI, kTetragonalI, kOrthorhombicF}},
      // tetragonal I: its F cell (a sqrt 2, a sqrt 2, c) is the same lattice, not orthorhombic F
      {"beta-Sn",  {kTetragonalI, kTriclinic}, {kOrthorhombicF, kOrthorhombicI}},
      // tetragonal P clears oP; oC (the 45 degree cell) stays and clears mP
      {"cassiterite", {kTetragonalP, kOrthorhombicC}, {kOrthorhombicP, kMonoclinicP, kCubicP}},
  };
  LatticeCalculator calc;
  std::mt19937 rng(99);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.crystal);
    const Crystal* crystal = nullptr;
    for (const Crystal& k : latticetest::TestCrystals())
      if (std::string(k.name) == c.crystal) crystal = &k;
    ASSERT_NE(crystal, nullptr);
    double rot[3][3];
    latticetest::RandomRotation(rng, rot);
    BandOptions options;
    BandSet bands = latticetest::MakeBands(*crystal, rot, options, rng);
    ASSERT_GT(RunSearch(calc, bands, options.wavelength), 2);
    for (int r : c.found) EXPECT_TRUE(calc.solutions[r].found) << "row " << r;
    for (int r : c.cleared) EXPECT_FALSE(calc.solutions[r].found) << "row " << r;
    for (int r = 0; r < kBravaisTypes; ++r) EXPECT_EQ(calc.publishedFound[r], calc.solutions[r].found);
  }
}

// The settings a crystallographer expects, whatever the orientation: monoclinic b unique with beta
// obtuse and the centred face C; the triclinic cell Niggli-reduced (a <= b <= c, the three angles
// all acute or all non-acute, as for the fcc primitive cell 60, 60, 60); right-handed bases; and
// the same parameters from every orientation.
TEST(LatticeSearch, ConventionalSettingsAtAnyOrientation) {
  struct Case {
    const char* crystal;
    int row;
  };
  const Case cases[] = {{"monazite", kMonoclinicP}, {"sanidine", kMonoclinicC}, {"chalcanthite", kTriclinic},
                        {"Si", kTriclinic}, {"alpha-U", kOrthorhombicC}};
  LatticeCalculator calc;
  std::mt19937 rng(314);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.crystal);
    const Crystal* crystal = nullptr;
    for (const Crystal& k : latticetest::TestCrystals())
      if (std::string(k.name).rfind(c.crystal, 0) == 0) crystal = &k;
    ASSERT_NE(crystal, nullptr);
    double first[6] = {};
    for (int trial = 0; trial < 4; ++trial) {
      SCOPED_TRACE(trial);
      double rot[3][3];
      latticetest::RandomRotation(rng, rot);
      BandOptions options;
      BandSet bands = latticetest::MakeBands(*crystal, rot, options, rng);
      ASSERT_GT(RunSearch(calc, bands, options.wavelength), 2);
      const BravaisSolution& s = calc.solutions[c.row];
      ASSERT_TRUE(s.found);
      EXPECT_GT(Dot3(s.basis[0], Cross3(s.basis[1], s.basis[2])), 0);
      const double p[6] = {s.a, s.b, s.c, s.alpha * kDeg, s.beta * kDeg, s.gamma * kDeg};
      if (c.row == kMonoclinicP || c.row == kMonoclinicC) {
        EXPECT_NEAR(p[3], 90, 0.01);
        EXPECT_NEAR(p[5], 90, 0.01);
        EXPECT_GT(p[4], 90);
        EXPECT_NEAR(p[1], crystal->b, 0.001 * crystal->b);
      }
      if (c.row == kMonoclinicC) {
        EXPECT_STREQ(s.symbol, "mC");
      }
      if (c.row == kTriclinic) {
        EXPECT_LE(p[0], p[1] + 1e-6);
        EXPECT_LE(p[1], p[2] + 1e-6);
        const bool acute = p[3] < 90 && p[4] < 90 && p[5] < 90;
        const bool obtuse = p[3] >= 89.999 && p[4] >= 89.999 && p[5] >= 89.999;
        EXPECT_TRUE(acute || obtuse) << p[3] << " " << p[4] << " " << p[5];
      }
      if (std::string(c.crystal) == "Si") {
        for (int k = 3; k < 6; ++k) EXPECT_NEAR(p[k], 60, 0.01);
      }
      if (trial == 0)
        for (int k = 0; k < 6; ++k) first[k] = p[k];
      else
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(p[k], first[k], 1e-3 * std::fabs(first[k])) << k;
    }
  }
}

TEST(LatticeSearch, ZeroAngleToleranceLeavesOnlyTriclinic) {
  LatticeCalculator calc;
  std::mt19937 rng(5);
  double rot[3][3];
  latticetest::RandomRotation(rng, rot);
  BandOptions options;
  BandSet bands = latticetest::MakeBands(latticetest::TestCrystals()[0], rot, options, rng);
  ASSERT_GT(RunSearch(calc, bands, options.wavelength, 0.0, 0.02), 2);
  for (int r = 0; r < kBravaisTypes; ++r) EXPECT_EQ(bool(calc.solutions[r].found), r == kTriclinic) << r;
}

TEST(LatticeSearch, TriclinicFoundForAnyThreeIndependentVectors) {
  std::mt19937 rng(77);
  std::uniform_real_distribution<double> uni(-1, 1), len(2, 9);
  LatticeCalculator calc;
  int runs = 0;
  while (runs < 20) {
    Vec3 u[3];
    double d[3];
    for (int k = 0; k < 3; ++k) {
      Vec3 v{uni(rng), uni(rng), std::fabs(uni(rng)) + 0.2};
      const double n = Len(v);
      u[k] = {v.x / n, v.y / n, v.z / n};
      d[k] = len(rng);
    }
    // Independent by the search's criterion: 5.7 degrees out of each other's line and plane.
    const Vec3 n01 = Cross3(u[0], u[1]);
    if (std::fabs(Dot3(u[2], n01)) / Len(n01) < 0.2 || std::fabs(Dot3(u[0], u[1])) > 0.99 ||
        std::fabs(Dot3(u[0], u[2])) > 0.99)
      continue;
    std::sort(d, d + 3, std::greater<double>());
    SCOPED_TRACE(runs);
    ++runs;
    for (int k = 0; k < 3; ++k) calc.shortestVectors[k] = {d[k], u[k]};
    calc.shortestVectorCount = 3;
    calc.LatticeSearch(1.0, 0.02);
    const BravaisSolution& s = calc.solutions[kTriclinic];
    ASSERT_TRUE(s.found);
    // The cell is primitive: the volume of the reciprocal basis' dual.
    const Vec3* r = calc.reciprocalBasis;
    const double rv = std::fabs(Dot3(r[0], Cross3(r[1], r[2])));
    EXPECT_NEAR(s.volume, 1 / rv, 1e-9 / rv);
  }
}

TEST(LatticeSearch, NoBasisWhenAllVectorsShareAZone) {
  LatticeCalculator calc;
  for (int k = 0; k < 6; ++k) {
    const double t = k * 0.4;
    calc.shortestVectors[k] = {5.0 - 0.3 * k, {std::cos(t), std::sin(t), 0}};
  }
  calc.shortestVectorCount = 6;
  calc.LatticeSearch(1.0, 0.02);
  for (int r = 0; r < kBravaisTypes; ++r) EXPECT_FALSE(calc.solutions[r].found);
}

TEST(ReduceBasis, ShortensToTheReducedCellOfTheSameLattice) {
  struct Case {
    const char* name;
    Vec3 b[3];
    double lengths[3];   // of the reduced basis, increasing
  };
  const Case cases[] = {
      {"skewed cubic", {{1, 0, 0}, {7, 1, 0}, {-4, 3, 1}}, {1, 1, 1}},
      {"three at 120 degrees with a short sum (Minkowski step)",
       {{1, 0, 0}, {-0.5, 0.8660254, 0}, {-0.5, -0.8660254, 0.1}}, {0.1, 1, 1}},
      {"already reduced", {{2, 0, 0}, {0, 3, 0}, {0, 0, 4}}, {2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = ReduceBasis(c.b[0], c.b[1], c.b[2]);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(Len(r[k]), c.lengths[k], 1e-6);
    const double v0 = std::fabs(Dot3(c.b[0], Cross3(c.b[1], c.b[2])));
    EXPECT_NEAR(std::fabs(Dot3(r[0], Cross3(r[1], r[2]))), v0, 1e-6);
  }
}

}  // namespace
