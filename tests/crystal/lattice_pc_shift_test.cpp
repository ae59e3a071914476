// Rows found at a pattern centre shifted within its uncertainty: a PC off by a few thousandths
// shears every measured plane normal alike, and can push the lattice of the true type just past
// the tolerances however many bands there are.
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
using latticetest::SystemRank;

// Traces of 40 planes on the pattern seen from the PC (0.5, 0.45, 0.6), read back as normals
// through the PC `offset` off, widths with 3 % noise (so that the directions set the shape).
bool Search(LatticeCalculator& calc, const Crystal& crystal, float offset, unsigned seed) {
  std::mt19937 rng(seed);
  double rot[3][3];
  latticetest::RandomRotation(rng, rot);
  BandOptions o;
  o.patternGeometry = true;
  o.pc = {0.5f, 0.45f, 0.6f};
  o.pcOffset = {offset, -offset, offset};
  o.widthNoise = 0.03;
  BandSet bands = latticetest::MakeBands(crystal, rot, o, rng);
  return latticetest::RunSearch(calc, bands, o.wavelength) > 2;
}

// A PC 0.01 off in x, y and z (at distance 0.6) puts each of these lattices past the 1 degree
// and 2 % tolerances at the declared PC; each is found at the PC shifted back towards the true
// one (the shift's prior draws it short of the whole way), ranked first, and nothing of higher
// symmetry is claimed. At the true PC the same bands need no shift. A PC 0.03 off, six sigmas
// of the default 0.005, is not explained away, unless the user declares the PC that uncertain.
TEST(LatticePcShift, ARowThePcsErrorHidesIsFoundAtThePcShiftedWithinItsSigma) {
  struct Case {
    const char* crystal;
    float offset;
    double pcSigma;
    bool found, shifted;
  };
  const Case cases[] = {
      {"Si", 0, 0.005, true, false},          {"Si", 0.01f, 0.005, true, true},
      {"beta-Sn", 0, 0.005, true, false},     {"beta-Sn", 0.01f, 0.005, true, true},
      {"forsterite", 0, 0.005, true, false},  {"forsterite", 0.01f, 0.005, true, true},
      {"monazite", 0, 0.005, true, false},    {"monazite", 0.01f, 0.005, true, true},
      {"Si", 0.03f, 0.005, false, false},     {"Si", 0.03f, 0.02, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.crystal) + " offset " + std::to_string(c.offset) + " sigma " +
                 std::to_string(c.pcSigma));
    const Crystal& crystal = Named(c.crystal);
    LatticeCalculator calc;
    calc.pcSigma = c.pcSigma;
    ASSERT_TRUE(Search(calc, crystal, c.offset, 3));
    const BravaisSolution& s = calc.solutions[crystal.row];
    ASSERT_EQ(bool(s.found), c.found);
    for (int r = 0; r < kBravaisTypes; ++r) {
      if (SystemRank(r) > SystemRank(crystal.row)) {
        EXPECT_FALSE(calc.solutions[r].found) << r;
      }
    }
    if (!c.found) continue;
    EXPECT_EQ(calc.bestRow, int(crystal.row));
    EXPECT_EQ(bool(s.pcShifted), c.shifted);
    if (!c.shifted) continue;
    // The shift from the declared PC back to the true one is -offset on each axis.
    const double back[3] = {-c.offset, c.offset, -c.offset};
    const double along = (s.pcShift.x * back[0] + s.pcShift.y * back[1] + s.pcShift.z * back[2]) /
                         (3.0 * c.offset * c.offset);
    EXPECT_GT(along, 0.3);
    EXPECT_LT(along, 1.2);
  }
}

// A tetragonal cell 3.5 % from cubic lies within the widened tolerances that select the rows to
// try under a shifted PC, but no PC within its sigma makes it cubic: the cubic row stays not
// found and the tetragonal row leads.
TEST(LatticePcShift, AMetricBeyondThePcsReachIsNotExplainedAway) {
  static const Crystal nearCubic = {"near-cubic tP", kTetragonalP, 'P', 4.0, 4.0, 4.14, 90, 90, 90};
  LatticeCalculator calc;
  ASSERT_TRUE(Search(calc, nearCubic, 0, 3));
  EXPECT_FALSE(calc.solutions[kCubicP].found);
  EXPECT_EQ(calc.bestRow, int(kTetragonalP));
  EXPECT_FALSE(calc.solutions[kTetragonalP].pcShifted);
}

}  // namespace
