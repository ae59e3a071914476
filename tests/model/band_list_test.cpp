// Band lists: the angles of the list format against the detector geometry, reading data.txt, and
// the voltage of a wavelength.
#include "model/band_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "crystal/bragg.h"

using namespace varnex;

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180;

double DotDir(const BandRecord& b, const Vector3d& pc, const Vector2f& point) {
  const double d[3] = {point.x - pc.x, point.y - pc.y, pc.z};
  const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  return (b.normal[0] * d[0] + b.normal[1] * d[1] + b.normal[2] * d[2]) / len;
}

}  // namespace

// The centre point of a band lies on its plane's trace and its edge points see the plane at the
// Bragg angle, on either side: the geometry the list format claims, in Varnex's detector frame.
TEST(BandList, AnglesDescribeTheBandOnThePattern) {
  const Vector3d pc{0.52f, 0.3f, 0.62f};
  struct Case {
    double n[3];
    double thetaDeg;
  };
  const Case cases[] = {
      {{0.6, 0.0, -0.8}, 0.8},   {{-0.3, 0.5, -0.2}, 1.5},  {{0.1, -0.9, -0.4}, 0.4},
      {{-0.7, -0.7, 0.1}, 2.0},  // z > 0: the same plane, turned to z <= 0
      {{0.0, 1.0, 0.0}, 1.0},    // through the PC: sigma 0
  };
  for (const Case& c : cases) {
    BandRecord b;
    const double len = std::sqrt(c.n[0] * c.n[0] + c.n[1] * c.n[1] + c.n[2] * c.n[2]);
    for (int k = 0; k < 3; ++k) b.normal[k] = c.n[k] / len;
    b.theta = c.thetaDeg * kDeg;
    const BandAngles a = AnglesOfBand(b);
    EXPECT_GE(a.phi, 0);
    EXPECT_LT(a.phi, 360);
    EXPECT_GE(a.sigma, 0);
    EXPECT_NEAR(a.sigmaEnd - a.sigmaBegin, 2 * c.thetaDeg, 1e-12);
    EXPECT_NEAR(DotDir(b, pc, ScreenPointOfAngle(a, a.sigma, pc)), 0, 1e-6) << c.n[0];
    EXPECT_NEAR(std::fabs(DotDir(b, pc, ScreenPointOfAngle(a, a.sigmaBegin, pc))), std::sin(b.theta), 1e-6);
    EXPECT_NEAR(std::fabs(DotDir(b, pc, ScreenPointOfAngle(a, a.sigmaEnd, pc))), std::sin(b.theta), 1e-6);
    // Opposite sides of the plane.
    EXPECT_LT(DotDir(b, pc, ScreenPointOfAngle(a, a.sigmaBegin, pc)) * DotDir(b, pc, ScreenPointOfAngle(a, a.sigmaEnd, pc)), 0);
    const BandRecord back = BandFromAngles(a, true);
    const double dot = back.normal[0] * b.normal[0] + back.normal[1] * b.normal[1] + back.normal[2] * b.normal[2];
    EXPECT_NEAR(std::fabs(dot), 1, 1e-12);
    EXPECT_NEAR(back.theta, b.theta, 1e-12);
  }
}

TEST(BandList, ReadsListsWithAndWithoutWidths) {
  struct Case {
    const char* text;
    bool ok;
    size_t bands;
    bool widths;
  };
  const Case cases[] = {
      {"1 0.0859\n10 20 19 21\n200 5 4.5 5.5\n", true, 2, true},
      {"# a comment\r\n1 0.0859\r\n\r\n10 20 19 21\r\n# another\r\n", true, 1, true},
      {"0 0.0859\n10 20\n30 40\n50 60", true, 3, false},
      {"1 0.0859\n10 20\n", false, 0, true},
      {"1 0.0859\n10 20 21 19\n", false, 0, true},   // edges in the wrong order
      {"1 -0.0859\n", false, 0, true},
      {"1 0.0859 3\n", false, 0, true},
      {"1 0.0859\n10 20 19 2x\n", false, 0, true},
      {"", false, 0, true},
  };
  for (const Case& c : cases) {
    std::vector<BandRecord> bands;
    double wavelength = 0;
    bool widths = false;
    std::string error;
    EXPECT_EQ(ReadConographList(c.text, bands, wavelength, widths, error), c.ok) << c.text << error;
    if (!c.ok) {
      EXPECT_FALSE(error.empty()) << c.text;
      continue;
    }
    EXPECT_EQ(bands.size(), c.bands) << c.text;
    EXPECT_EQ(widths, c.widths) << c.text;
    EXPECT_DOUBLE_EQ(wavelength, 0.0859);
    for (const BandRecord& b : bands) EXPECT_EQ(b.theta > 0, c.widths);
  }
  // What the writer writes, the reader reads.
  BandRecord b;
  b.normal[0] = 0.6, b.normal[1] = 0, b.normal[2] = -0.8, b.theta = 0.01;
  std::vector<BandRecord> back;
  double wavelength = 0;
  bool widths = false;
  std::string error;
  ASSERT_TRUE(ReadConographList(WriteConographList({b, b}, 0.085883), back, wavelength, widths, error)) << error;
  ASSERT_EQ(back.size(), 2u);
  EXPECT_NEAR(back[1].normal[0], 0.6, 1e-6);
  EXPECT_NEAR(back[1].normal[2], -0.8, 1e-6);
  EXPECT_NEAR(back[1].theta, 0.01, 1e-7);
}

TEST(BandList, VoltageOfAWavelength) {
  for (float kv : {5.0f, 15.0f, 20.0f, 30.0f, 200.0f})
    EXPECT_NEAR(VoltageForWavelength(ElectronWavelength(kv)), kv, 1e-4 * kv) << kv;
}
