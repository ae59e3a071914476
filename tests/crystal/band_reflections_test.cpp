// Key S's store of a measured width.
#include "crystal/band_reflections.h"

#include <gtest/gtest.h>

#include <cmath>

#include "model/editing_session.h"

namespace varnex {
namespace {

using testediting::Session;

// A width measured on the edges of order k is stored as the first-order angle with bit k, so
// that the edges drawn at asin(k sin theta) and the lattice vector k * 2 sin(theta) / lambda are
// those of the measured edges.
TEST(StoreMeasuredWidth, KeepsTheMeasuredEdgesWhateverTheirOrder) {
  struct Case {
    int order;
    float measuredDeg;
  };
  const Case cases[] = {{1, 1.28f}, {2, 1.57f}, {3, 2.36f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    Session s;
    s.e.model.traceCount = 3;
    BandMeasurement m;
    m.verdict = BandVerdict::kGood;
    m.order = c.order;
    m.thetaDeg = c.measuredDeg;
    ASSERT_TRUE(StoreMeasuredWidth(s.e.model, s.e, 1, m));
    const float theta = s.e.model.theta[1];
    EXPECT_EQ(s.e.model.ordersOfReflection[1], uint8_t(1u << (c.order - 1)));
    EXPECT_NEAR(std::asin(float(c.order) * std::sin(theta)) * 180 / kPi, c.measuredDeg, 1e-4);
    const float lambda = s.e.model.wavelength;
    EXPECT_NEAR(float(c.order) * 2 * std::sin(theta) / lambda,
                2 * std::sin(c.measuredDeg * kPi / 180) / lambda, 1e-5);
  }
}

}  // namespace
}  // namespace varnex
