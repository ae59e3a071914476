// Bragg's law helpers: the relativistic electron wavelength, the order shown by a band's mask,
// and the plane spacing of a band width.
#include "crystal/bragg.h"

#include <gtest/gtest.h>

#include <cmath>

namespace varnex {
namespace {

TEST(Bragg, RelativisticWavelengthOfTheUsualVoltages) {
  struct Case {
    float kV;
    double angstrom;   // tabulated relativistic electron wavelengths
  };
  const Case cases[] = {{15, 0.09941}, {20, 0.08588}, {30, 0.06979}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kV);
    EXPECT_NEAR(ElectronWavelength(c.kV), c.angstrom, 5e-6);
  }
  // The non-relativistic 12.2639 / sqrt(V) is 0.3 % longer at 30 kV: the correction is there.
  EXPECT_LT(ElectronWavelength(30), 12.2639 / std::sqrt(30000.0) * 0.998);
}

TEST(Bragg, LowestSetBitOfTheMaskIsTheOrder) {
  struct Case {
    uint8_t mask;
    int order;
  };
  const Case cases[] = {{0x00, 0}, {0x01, 1}, {0x04, 3}, {0x06, 2}, {0x80, 8}, {0xFF, 1}, {0xF0, 5}};
  for (const Case& c : cases) EXPECT_EQ(ReflectionOrder(c.mask), c.order) << int(c.mask);
}

TEST(Bragg, PlaneSpacingAndItsInverse) {
  const float lambda = ElectronWavelength(20);
  EXPECT_NEAR(PlaneSpacing(0.01f, 1, lambda), 4.294, 5e-4);
  EXPECT_NEAR(PlaneSpacing(0.01f, 2, lambda), 2.147, 5e-4);
  EXPECT_NEAR(PlaneSpacing(0.01f, 3, lambda), 4.294 / 3, 5e-4);
  // theta = asin(lambda g / 2) of g = 1/d gives the band width back.
  for (float theta : {0.002f, 0.01f, 0.035f, 0.2f}) {
    SCOPED_TRACE(theta);
    const double g = 1.0 / PlaneSpacing(theta, 1, lambda);
    EXPECT_NEAR(std::asin(lambda * g / 2), theta, 1e-6 * theta);
  }
}

}  // namespace
}  // namespace varnex
