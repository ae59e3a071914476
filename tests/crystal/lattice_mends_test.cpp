// Each fault of the search as first described, shown failing in the step-by-step version with
// only that mend switched off, and the engine finding the true lattice on the same input.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "crystal/lattice_calculator.h"
#include "lattice_fixtures.h"
#include "literal_lattice.h"

namespace {

using namespace varnex;
using latticetest::Crystal;
using latticetest::Named;
using latticetest::LiteralOptions;

void RotationAboutZ(double deg, double m[3][3]) {
  const double t = deg / 57.29577951308232;
  const double r[3][3] = {{std::cos(t), -std::sin(t), 0}, {std::sin(t), std::cos(t), 0}, {0, 0, 1}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = r[i][j];
}

TEST(LatticeMends, EachFaultFailsLiterallyAndIsFoundByTheEngine) {
  // A pseudo-hexagonal F net (b = 1.004 sqrt3 a) with a short c: several orthogonal cells of
  // volume 4 V0, and the last of them is a false cell with one face centre.
  static const Crystal pseudoHexagonalF = {"pseudo-hexagonal F, short c", kOrthorhombicF, 'F',
                                           5.0, 5.0 * std::sqrt(3.0) * 1.004, 3.0, 90, 90, 90};
  struct Case {
    const char* name;
    const Crystal* crystal;
    std::function<void(LiteralOptions&)> switchOff;
    bool zoneAlongZ;   // the c axis along the pattern normal: the widest bands share the [001] zone
  };
  const Case cases[] = {
      {"monoclinic C centring on a face containing the unique axis", &Named("sanidine"),
       [](LiteralOptions& o) { o.monoclinicFacesWithAxis = false; }, false},
      {"monoclinic I, found through its C description", &Named("monoclinic I"),
       [](LiteralOptions& o) { o.monoclinicFacesWithAxis = false; }, false},
      {"oC with b > sqrt3 a needs coefficients of 2", &Named("alpha-U"),
       [](LiteralOptions& o) { o.coefficientRange = 1; }, false},
      {"oF with one long axis needs coefficients of 2", &Named("alpha-S"),
       [](LiteralOptions& o) { o.coefficientRange = 1; }, false},
      {"widest bands in one zone: more bands appended", &Named("cassiterite"),
       [](LiteralOptions& o) { o.appendUntilIndependent = false; }, true},
      {"every orthogonal cell of one volume is a candidate", &pseudoHexagonalF,
       [](LiteralOptions& o) { o.everyOrthogonalCell = false; }, false},
  };
  std::mt19937 rng(314159);
  LatticeCalculator calc;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int trial = 0; trial < 3; ++trial) {
      SCOPED_TRACE(trial);
      double rot[3][3];
      if (c.zoneAlongZ) RotationAboutZ(17 + 40 * trial, rot);
      else latticetest::RandomRotation(rng, rot);
      latticetest::BandOptions bo;
      latticetest::BandSet bands = latticetest::MakeBands(*c.crystal, rot, bo, rng);
      const int row = c.crystal->row;

      LiteralOptions mended;
      LiteralOptions faulty;
      c.switchOff(faulty);
      BravaisSolution literal[kBravaisTypes];
      auto runLiteral = [&](const LiteralOptions& o) {
        auto sv = latticetest::LiteralShortestVectors(bands.normal.data(), bands.orders.data(),
                                                      bands.theta.data(), bands.count(),
                                                      bo.wavelength, o);
        return latticetest::LiteralLatticeSearch(sv, 1.0, 0.02, o, literal) && literal[row].found;
      };
      EXPECT_FALSE(runLiteral(faulty)) << "the fault does not show";
      EXPECT_TRUE(runLiteral(mended));

      ASSERT_GT(calc.ShortestVectors(bands.normal.data(), bands.orders.data(), bands.theta.data(),
                                     bands.count(), bo.wavelength),
                2);
      calc.LatticeSearch(1.0, 0.02);
      EXPECT_TRUE(calc.solutions[row].found);
      if (row == kMonoclinicC) {
        // The centred face contains the unique (first) axis: B or C, never A.
        EXPECT_TRUE(std::string(calc.solutions[row].symbol) == "mB" ||
                    std::string(calc.solutions[row].symbol) == "mC")
            << calc.solutions[row].symbol;
      }
    }
  }
}

// A near-copy of the shortest vector in second place (1 degree off, 1 % longer spacing, as
// noisy widths leave them): taken as g2 it spans a collapsed cell.
TEST(LatticeMends, SecondBasisVectorLeavesTheFirstDirection) {
  const double a = 4.0;
  std::vector<ShortestVector> sv;
  auto add = [&](double d, double x, double y, double z) {
    const double n = std::sqrt(x * x + y * y + z * z);
    sv.push_back({d, {x / n, y / n, z / n}});
  };
  // Cubic P, a = 4 Å, tilted so that all directions have z > 0.
  add(a, 0.3, 0.2, 1);
  add(a * 0.99, 0.3 + 0.0175, 0.2, 1);    // the near-copy
  add(a, 1, -0.3, 0.0 + 0.3 * 1 - 0.2 * -0.3 * 0);   // placeholder, replaced below
  sv.pop_back();
  // Two further cube axes perpendicular to the first.
  const double u0[3] = {sv[0].u.x, sv[0].u.y, sv[0].u.z};
  double p[3] = {1, 0, -u0[0] / u0[2]};
  double pn = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
  for (double& x : p) x /= pn;
  double q[3] = {u0[1] * p[2] - u0[2] * p[1], u0[2] * p[0] - u0[0] * p[2], u0[0] * p[1] - u0[1] * p[0]};
  if (q[2] < 0) for (double& x : q) x = -x;
  if (p[2] < 0) for (double& x : p) x = -x;
  add(a, p[0], p[1], p[2]);
  add(a, q[0], q[1], q[2]);
  add(a / std::sqrt(2.0), p[0] + q[0], p[1] + q[1], p[2] + q[2]);

  LiteralOptions faulty;
  faulty.g2OffG1 = false;
  BravaisSolution literal[kBravaisTypes];
  ASSERT_TRUE(latticetest::LiteralLatticeSearch(sv, 1.0, 0.02, faulty, literal));
  EXPECT_FALSE(literal[kCubicP].found);
  EXPECT_GT(literal[kTriclinic].c, 20.0) << "the collapsed cell";

  LatticeCalculator calc;
  for (size_t i = 0; i < sv.size(); ++i) calc.shortestVectors[i] = sv[i];
  calc.shortestVectorCount = int(sv.size());
  calc.LatticeSearch(1.0, 0.02);
  ASSERT_TRUE(calc.solutions[kCubicP].found);
  EXPECT_NEAR(calc.solutions[kCubicP].a, a, 1e-9);
}

// A combination whose spacing exceeds the fourth-largest measured spacing by a few parts in 1e10
// enters; in single precision the comparison is lost in rounding.
TEST(LatticeMends, ShortestVectorsDecideInDoublePrecision) {
  const float lambda = 0.08588f;
  const double D = 3.0;     // the fourth-largest spacing
  const double x = 2.5;     // the spacing of bands A and B, narrower than D
  // A and B at +-phi from the x axis: G_A - G_B = (0, 2 sin(phi)/x, 0), spacing x / (2 sin phi).
  float thetaD = float(std::asin(lambda / (2 * D)));
  float thetaX = float(std::asin(lambda / (2 * x)));
  const long double dD = (long double)lambda / (2 * std::sin((long double)thetaD));
  const long double dX = (long double)lambda / (2 * std::sin((long double)thetaX));
  std::vector<Vector3d> normal = {{0.1f, 0.2f, 1}, {0.7f, 0.1f, 0.7f}, {0.2f, 0.8f, 0.6f},
                                  {0.5f, 0.5f, 0.7f}, {}, {}};
  for (Vector3d& n : normal) n = Normalize(n);
  std::vector<float> theta = {float(std::asin(lambda / 20.0)), float(std::asin(lambda / 19.0)),
                              float(std::asin(lambda / 18.0)), thetaD, thetaX, thetaX};
  std::vector<uint8_t> orders(6, 1);
  long double dS = 0;
  auto hasCombination = [&](const ShortestVector* list, int count) {
    for (int i = 0; i < count; ++i)
      if (std::fabs(list[i].u.y) > 0.999 && std::fabs(list[i].d - double(dS)) < 1e-6) return true;
    return false;
  };
  // Bands A and B at +-phi from the x axis: G_A - G_B = (0, 2 sin(phi)/x, 0) with spacing
  // x / (2 sin phi). Walk sin(phi) in float steps near x / 2D until the exact combination is
  // longer than D by less than single precision resolves, and the single-precision scan drops it.
  LiteralOptions single;
  single.doublePrecision = false;
  bool picked = false;
  float sy = float(x / (2 * D));
  for (int step = 0; step < 64 && !picked; ++step, sy = std::nextafter(sy, 0.0f)) {
    const float cx = float(std::sqrt(1.0 - double(sy) * sy));
    normal[4] = {cx, sy, 0};
    normal[5] = {cx, -sy, 0};
    const long double gy = 2 * (long double)sy / dX;
    dS = 1 / gy;
    const long double rel = dS / dD - 1;
    if (!(rel > 1e-12L && rel < 1e-6L)) continue;
    const auto literal = latticetest::LiteralShortestVectors(normal.data(), orders.data(),
                                                             theta.data(), 6, lambda, single);
    picked = !hasCombination(literal.data(), int(literal.size()));
  }
  ASSERT_TRUE(picked) << "no input near the tie where single precision drops the combination";
  LatticeCalculator calc;
  const int n = calc.ShortestVectors(normal.data(), orders.data(), theta.data(), 6, lambda);
  EXPECT_TRUE(hasCombination(calc.shortestVectors.data(), n));
}

}  // namespace
