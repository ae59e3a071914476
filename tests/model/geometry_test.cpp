// Geometry conventions: projections, traces, poles and the stereographic view.
#include "model/geometry.h"

#include <gtest/gtest.h>

using namespace varnex;

TEST(Geometry, TraceThroughPcHasInPlaneNormal) {
  Vector3d pc{0.4f, 0.6f, 0.7f};
  Trace t{0.4f, 0.6f, 0.6f, 0.8f};
  Vector3d n = TraceNormal(t, pc);
  EXPECT_NEAR(n.x, -0.8f, 1e-6);
  EXPECT_NEAR(n.y, 0.6f, 1e-6);
  EXPECT_NEAR(n.z, 0.0f, 1e-6);
}
