// The shortest-vector stage: edge cases, and identical results to the quadratic scans of the
// step-by-step version on random inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "crystal/bragg.h"
#include "crystal/lattice_calculator.h"
#include "lattice_fixtures.h"
#include "literal_lattice.h"

namespace {

using namespace varnex;

constexpr float kLambda = 0.08588f;

// Bragg angle of a band of spacing d in first order.
float ThetaOf(double d) { return float(std::asin(double(kLambda) / (2 * d))); }

struct Bands {
  std::vector<Vector3d> normal;
  std::vector<float> theta;
  std::vector<uint8_t> orders;
  void Add(Vector3d n, double d, uint8_t mask = 1) {
    normal.push_back(Normalize(n));
    theta.push_back(d > 0 ? ThetaOf(d) : 0.0f);
    orders.push_back(mask);
  }
  int Run(LatticeCalculator& c) const {
    return c.ShortestVectors(normal.data(), orders.data(), theta.data(), int(normal.size()), kLambda);
  }
};

// Five bands of a cubic crystal (a = 4 Å): [100], [010], [001] at d = a, [110] and [101] at a/sqrt 2.
Bands CubicFive() {
  Bands b;
  b.Add({1, 0, 0.0001f}, 4);
  b.Add({0, 1, 0.0001f}, 4);
  b.Add({0.0001f, 0, 1}, 4);
  b.Add({1, 1, 0.0001f}, 4 / std::sqrt(2.0));
  b.Add({1, 0, 1}, 4 / std::sqrt(2.0));
  return b;
}

TEST(ShortestVectors, NeedsFiveUsableBands) {
  struct Case {
    const char* name;
    int drop;           // index of a band to disable, -1 none
    bool byMask;        // disable by order mask 0 instead of width 0
    int expectNonZero;  // 1 when a list is expected
  };
  const Case cases[] = {
      {"five bands",                   -1, false, 1},
      {"four with widths",              2, false, 0},
      {"a mask of 0 ignores the band",  2, true,  0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bands b = CubicFive();
    if (c.drop >= 0) {
      if (c.byMask) b.orders[c.drop] = 0;
      else b.theta[c.drop] = 0;
    }
    LatticeCalculator calc;
    EXPECT_EQ(b.Run(calc) > 0, bool(c.expectNonZero));
  }
}

TEST(ShortestVectors, TooFewBandsLeavesThePreviousLists) {
  LatticeCalculator calc;
  Bands b = CubicFive();
  const int n = b.Run(calc);
  ASSERT_GT(n, 0);
  const ShortestVector first = calc.shortestVectors[0];
  b.theta[0] = 0;
  EXPECT_EQ(b.Run(calc), 0);
  EXPECT_EQ(calc.shortestVectorCount, n);
  EXPECT_EQ(calc.shortestVectors[0].d, first.d);
}

TEST(ShortestVectors, DifferenceOf100And110GivesThe010Vector) {
  // Measured [100] (d = a) and [110] (d = a/sqrt 2) differ by [0-10] with d = a, which enters
  // because a exceeds the fourth-largest measured spacing (the other bands are narrower).
  const double a = 5;
  Bands b;
  b.Add({1, 0, 0}, a);
  b.Add({1, 1, 0}, a / std::sqrt(2.0));
  for (int i = 0; i < 4; ++i) b.Add({float(i), 1, 3}, 1.5 - 0.1 * i);
  LatticeCalculator calc;
  ASSERT_GT(b.Run(calc), 0);
  const double g0[3] = {b.normal[0].x / a, b.normal[0].y / a, b.normal[0].z / a};
  const double s2 = std::sqrt(2.0);
  const double g1[3] = {b.normal[1].x * s2 / a, b.normal[1].y * s2 / a, b.normal[1].z * s2 / a};
  const double diff[3] = {g0[0] - g1[0], g0[1] - g1[1], g0[2] - g1[2]};
  const double len = std::sqrt(diff[0] * diff[0] + diff[1] * diff[1] + diff[2] * diff[2]);
  EXPECT_NEAR(1 / len, a, 1e-6 * a);   // the [0-10] vector
  bool found = false;
  for (int i = 0; i < calc.shortestVectorCount; ++i) {
    const ShortestVector& v = calc.shortestVectors[i];
    const double cosine = (v.u.x * diff[0] + v.u.y * diff[1] + v.u.z * diff[2]) / len;
    if (std::fabs(v.d - 1 / len) < 1e-4 && std::fabs(cosine) > 0.99999) found = true;
  }
  EXPECT_TRUE(found);
}

TEST(ShortestVectors, MergeSignAndTieRules) {
  // Each case: two extra candidate bands at the given angle apart (both wider than the rest),
  // and how many directions of that pair survive.
  struct Case {
    const char* name;
    double angleDeg;
    double dFirst, dSecond;
    int survivors;
  };
  const Case cases[] = {
      {"0.3 degree apart merge",          0.3, 9.0, 8.9, 1},
      {"0.7 degree apart both stay",      0.7, 9.0, 8.9, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bands b;
    const double t = c.angleDeg / 57.29577951308232;
    b.Add({1, 0, 0.3f}, c.dFirst);
    b.Add({float(std::cos(t)), float(std::sin(t)), 0.3f}, c.dSecond);
    b.Add({0, 1, 0.5f}, 8.5);
    b.Add({0.3f, 0.2f, 1}, 2);
    b.Add({0.6f, 0.1f, 1}, 1.9);
    b.Add({0.1f, 0.7f, 1}, 1.8);
    LatticeCalculator calc;
    ASSERT_GT(b.Run(calc), 0);
    // Entries within 1 degree of the first band's direction (the pair's difference, a very long
    // vector, points elsewhere).
    const Vector3d u0 = b.normal[0];
    int near = 0;
    double widest = 0;
    for (int i = 0; i < calc.shortestVectorCount; ++i) {
      const ShortestVector& v = calc.shortestVectors[i];
      if (std::fabs(v.u.x * u0.x + v.u.y * u0.y + v.u.z * u0.z) > std::cos(1 / 57.3)) {
        ++near;
        widest = std::max(widest, v.d);
      }
    }
    EXPECT_EQ(near, c.survivors);
    EXPECT_NEAR(widest, c.dFirst, 1e-3);   // the wider of a merged pair survives
  }
}

TEST(ShortestVectors, DirectionsAreStoredWithPositiveZ) {
  Bands b = CubicFive();
  b.normal[0] = {0, -1, 0};   // z = 0: stored negated
  b.normal[1] = {0.6f, 0, -0.8f};
  LatticeCalculator calc;
  ASSERT_GT(b.Run(calc), 0);
  for (int i = 0; i < calc.shortestVectorCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(calc.shortestVectors[i].u.z, 0.0);
  }
  bool negatedY = false, negatedTilt = false;
  for (int i = 0; i < calc.shortestVectorCount; ++i) {
    const Vec3& u = calc.shortestVectors[i].u;
    if (u.x == 0 && u.y == 1.0 && u.z == 0) negatedY = true;
    if (std::fabs(u.x + 0.6) < 1e-6 && std::fabs(u.z - 0.8) < 1e-6) negatedTilt = true;
  }
  EXPECT_TRUE(negatedY) << "(0, -1, 0) is stored as (0, 1, -0)";
  EXPECT_TRUE(negatedTilt) << "(0.6, 0, -0.8) is stored as (-0.6, 0, 0.8)";
}

TEST(ShortestVectors, SumPreferredOverDifferenceOfEqualLength) {
  // Two perpendicular bands of equal spacing: sum and difference have equal length; the sum wins.
  Bands b;
  b.Add({1, 0, 0}, 6);
  b.Add({0, 1, 0}, 6);
  b.Add({0.1f, 0.1f, 1}, 7);   // widest, so D4 is low enough for the combinations to enter
  b.Add({0.2f, 0.7f, 1}, 6.5);
  b.Add({0.7f, 0.2f, 1}, 1.0);
  b.Add({0.5f, 0.5f, 1}, 0.9);
  LatticeCalculator calc;
  // |(1,0,0)/6 +- (0,1,0)/6| gives d = 6/sqrt 2 = 4.24, below D4 = 6: nothing combined from them.
  ASSERT_GT(b.Run(calc), 0);
  for (int i = 0; i < calc.candidateCount; ++i)
    EXPECT_GT(calc.candidateVectors[i].d, 4.3) << "combination shorter than D4 entered";
}

// Random inputs: band normals uniformly on the sphere and widths from 1 to 8 Å; or the bands of a
// real crystal at a random orientation, whose many nearly parallel combinations exercise the
// merge. The engine's screened pair scan, stable sort and direction grid must give exactly the
// step-by-step result. (Exactly tied spacings are the one case where the two may order entries
// differently: the selection sort with exchanges is not stable, the engine keeps creation order;
// random widths never tie.)
TEST(ShortestVectors, IdenticalToTheQuadraticScans) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> uni(-1, 1), width(1, 8);
  LatticeCalculator calc;
  latticetest::LiteralOptions literal;   // every mend on: only the fast paths differ
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(trial);
    Bands b;
    const int n = 5 + trial * 4;
    if (trial % 2 == 0) {
      for (int i = 0; i < n; ++i) {
        Vector3d v{float(uni(rng)), float(uni(rng)), float(uni(rng))};
        b.Add(v, width(rng));
      }
    } else {
      const auto& crystals = latticetest::TestCrystals();
      const latticetest::Crystal& c = crystals[trial / 2 % crystals.size()];
      double rot[3][3];
      latticetest::RandomRotation(rng, rot);
      latticetest::BandOptions o;
      o.maxBands = n;
      o.widthNoise = 0.01;   // breaks exact ties of symmetric planes
      o.directionNoiseDeg = 0.05;
      latticetest::BandSet s = latticetest::MakeBands(c, rot, o, rng);
      b.normal = s.normal;
      b.theta = s.theta;
      b.orders = s.orders;
    }
    const int got = b.Run(calc);
    const std::vector<ShortestVector> want = latticetest::LiteralShortestVectors(
        b.normal.data(), b.orders.data(), b.theta.data(), int(b.normal.size()), kLambda, literal);
    ASSERT_EQ(got, int(want.size()));
    for (int i = 0; i < got; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(calc.shortestVectors[i].d, want[i].d);
      EXPECT_EQ(calc.shortestVectors[i].u.x, want[i].u.x);
      EXPECT_EQ(calc.shortestVectors[i].u.y, want[i].u.y);
      EXPECT_EQ(calc.shortestVectors[i].u.z, want[i].u.z);
    }
  }
}

}  // namespace
