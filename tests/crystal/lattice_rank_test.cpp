// The ranking of the lattice solutions: each row's cell refined under its metric and tested
// against the free cell, rank 1 the highest-symmetry row the data do not reject.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "crystal/lattice_calculator.h"
#include "lattice_fixtures.h"

namespace {

using namespace varnex;
using latticetest::BandOptions;
using latticetest::BandSet;
using latticetest::Crystal;
using latticetest::Named;

bool Search(LatticeCalculator& calc, const Crystal& crystal, const BandOptions& o, std::mt19937& rng) {
  double rot[3][3];
  latticetest::RandomRotation(rng, rot);
  BandSet bands = latticetest::MakeBands(crystal, rot, o, rng);
  return latticetest::RunSearch(calc, bands, o.wavelength) > 2;
}

// The tails against values from tables of the distributions.
TEST(LatticeRank, DistributionTails) {
  struct Chi2 {
    double x, k, tail;
  };
  const Chi2 chi2[] = {{3.841459, 1, 0.05}, {9.21034, 2, 0.01}, {1.0, 5, 0.962566}, {11.0705, 5, 0.05},
                       {20.515, 5, 0.001}, {0.5, 3, 0.918891}, {0, 4, 1}};
  for (const Chi2& c : chi2) EXPECT_NEAR(ChiSquareTail(c.x, c.k), c.tail, 1e-5) << c.x << " " << c.k;
  struct F {
    double f, d1, d2, tail;
  };
  const F f[] = {{4.964603, 1, 10, 0.05}, {3.325835, 5, 10, 0.05}, {5.636326, 5, 10, 0.01}, {1.0, 3, 30, 0.406357}};
  for (const F& c : f) EXPECT_NEAR(FDistributionTail(c.f, c.d1, c.d2), c.tail, 1e-5) << c.f;
  EXPECT_EQ(FDistributionTail(0, 3, 10), 1);
}

// Rows of one lattice on exact widths: the free cell's every metric is consistent, so rank 1 goes
// to the highest symmetry (before, the triclinic row led by its figure of merit); the triclinic
// row's metric is the free fit itself (no rise).
TEST(LatticeRank, HighestSymmetryConsistentRowFirst) {
  struct Case {
    const char* crystal;
    int first;
    std::vector<int> consistentToo;   // other found rows of the same lattice, ranked after it
  };
  const Case cases[] = {
      {"Si", kCubicF, {kTetragonalI, kTriclinic}},
      {"alpha-Fe", kCubicI, {kTriclinic}},
      {"Mg", kHexagonalP, {kOrthorhombicC, kTriclinic}},
      {"beta-Sn", kTetragonalI, {kTriclinic}},
      {"forsterite", kOrthorhombicP, {kTriclinic}},
      {"monazite", kMonoclinicP, {kTriclinic}},
      {"chalcanthite", kTriclinic, {}},
  };
  LatticeCalculator calc;
  std::mt19937 rng(4242);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.crystal);
    ASSERT_TRUE(Search(calc, Named(c.crystal), BandOptions{}, rng));
    EXPECT_EQ(calc.bestRow, c.first);
    const BravaisSolution& best = calc.solutions[c.first];
    ASSERT_TRUE(best.found);
    EXPECT_EQ(best.rank, 1);
    EXPECT_TRUE(best.consistent);
    for (int r : c.consistentToo) {
      SCOPED_TRACE(r);
      ASSERT_TRUE(calc.solutions[r].found);
      EXPECT_TRUE(calc.solutions[r].consistent);
      EXPECT_GT(calc.solutions[r].rank, 1);
    }
    EXPECT_EQ(calc.solutions[kTriclinic].pValue, 1);
    EXPECT_NEAR(calc.solutions[kTriclinic].chi2Rise, 0, 1e-6);
    // Ranks are 1..count of the found rows, each once.
    int found = 0, rankSum = 0;
    for (const BravaisSolution& s : calc.solutions)
      if (s.found) {
        ++found;
        rankSum += s.rank;
      } else {
        EXPECT_EQ(s.rank, 0);
      }
    EXPECT_EQ(rankSum, found * (found + 1) / 2);
  }
}

// A pseudo-cubic tetragonal cell (c/a = 1.012, within the 2 % length tolerance, so the cubic row
// is found too, and its exclusions clear tP): with a well known PC the cubic metric is rejected
// and marked worse, and a row of lower symmetry leads; with the default PC sigma (0.005) the
// deviation is within what a PC error can make and the cubic row is consistent and first.
TEST(LatticeRank, PseudoCubicTetragonalIsNotCubicWhenThePcIsKnownWell) {
  static const Crystal pseudoCubic = {"pseudo-cubic tP", kTetragonalP, 'P', 4.0, 4.0, 4.048, 90, 90, 90};
  struct Case {
    double pcSigma;
    int first;
    bool cubicConsistent;
  };
  const Case cases[] = {{0.0005, kOrthorhombicC, false}, {0.005, kCubicP, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pcSigma);
    LatticeCalculator calc;
    calc.pcSigma = c.pcSigma;
    std::mt19937 rng(8);
    BandOptions o;
    o.directionNoiseDeg = 0.02;
    o.widthNoise = 0.002;
    ASSERT_TRUE(Search(calc, pseudoCubic, o, rng));
    ASSERT_TRUE(calc.solutions[kCubicP].found);
    EXPECT_EQ(bool(calc.solutions[kCubicP].consistent), c.cubicConsistent)
        << calc.solutions[kCubicP].pValue;
    EXPECT_EQ(calc.bestRow, c.first);
    EXPECT_EQ(calc.solutions[kCubicP].rank == 1, c.cubicConsistent);
  }
}

// The uncertainties: derived widths carry no scale information of their own, so with every
// width but one derived, sigma(a) is at least widthSigma of a (never the zero misfit of an
// exactly consistent set). Compared without the error all measured widths share (these synthetic
// widths have none), which no number of widths averages out: with it (the default), even forty
// measured widths leave sigma(a) at least that shared part.
TEST(LatticeRank, OneMeasuredWidthSetsTheScalesUncertainty) {
  {
    LatticeCalculator calc;
    std::mt19937 rng(5);
    ASSERT_TRUE(Search(calc, Named("Si"), BandOptions{}, rng));
    const BravaisSolution& all = calc.solutions[kCubicF];
    ASSERT_TRUE(all.found);
    EXPECT_GE(all.sigma.a, calc.widthSystematic * all.a * 0.999);
    EXPECT_NEAR(calc.scale.sigma, calc.widthSystematic, 1e-12);
  }
  LatticeCalculator calc;
  calc.widthSystematic = 0;
  std::mt19937 rng(5);
  ASSERT_TRUE(Search(calc, Named("Si"), BandOptions{}, rng));
  const BravaisSolution measured = calc.solutions[kCubicF];
  ASSERT_TRUE(measured.found);
  uint8_t derived[kMaxTraces];
  for (uint8_t& d : derived) d = 1;
  derived[calc.measuredBands[0].trace] = 0;
  calc.NoteDerivedWidths(derived, kMaxTraces);
  ASSERT_EQ(calc.derivedWidthBands, calc.measuredCount - 1);
  calc.LatticeSearch(1.0, 0.02);
  const BravaisSolution& one = calc.solutions[kCubicF];
  ASSERT_TRUE(one.found);
  EXPECT_GE(one.sigma.a, calc.widthSigma * one.a * 0.999);
  EXPECT_LT(measured.sigma.a, 0.5 * one.sigma.a);
  EXPECT_GT(measured.sigma.a, 0);
}

}  // namespace
