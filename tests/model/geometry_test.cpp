// Geometry conventions: projections, traces, poles and the stereographic view.
#include "model/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace varnex;

namespace {

void ExpectVecNear(const Vector3d& a, const Vector3d& b, float tol) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// Distance of a pattern point from the line of a trace.
float DistanceToTrace(const Trace& t, float x, float y) {
  // The cross product of the offset from the anchor with the direction (a, b). It is a true
  // distance only because (a, b) has unit length; for a horizontal trace (1, 0) it reduces to |y -
  // y0|.
  return std::fabs((x - t.x0) * t.b - (y - t.y0) * t.a);
}

}  // namespace

TEST(Geometry, TraceThroughPcHasInPlaneNormal) {
  const Vector3d pcs[] = {{0.4f, 0.6f, 0.7f}, {0.5f, 0.5f, 0.1f}, {0.2f, 0.9f, 2.0f}};
  for (const Vector3d& pc : pcs) {
    Trace t{pc.x, pc.y, 0.6f, 0.8f};
    // The plane through a trace that crosses the PC also contains the pattern normal, so its own
    // normal is (-b, a, 0) whatever the detector distance. The sign is checked too, not just the
    // axis.
    ExpectVecNear(TraceNormal(t, pc), {-0.8f, 0.6f, 0.0f}, 1e-6f);
  }
}

TEST(Geometry, TraceFromNormalRoundTripsTheLine) {
  std::mt19937 rng(7);
  // The lower bound of 0.1 also applies to pc.z. A detector distance near zero would turn the
  // plane almost parallel to the pattern and could trip the parallel check below.
  std::uniform_real_distribution<float> u(0.1f, 0.9f), ang(0.0f, 6.2831853f);
  for (int i = 0; i < 200; ++i) {
    Vector3d pc{u(rng), u(rng), u(rng)};
    float phi = ang(rng);
    Trace t{u(rng), u(rng), std::cos(phi), std::sin(phi)};
    Vector3d n = TraceNormal(t, pc);
    // Starts at the opposite of the expected answer, so the assertion shows that the call clears
    // the flag.
    bool parallel = true;
    Trace back = TraceFromNormal(n, pc, &parallel);
    ASSERT_FALSE(parallel);
    // same direction up to sign, anchor on the same line
    EXPECT_NEAR(std::fabs(back.a * t.a + back.b * t.b), 1.0f, 1e-4f);
    // The anchor may slide along the line on the way back, so only its distance from the original
    // line is compared, not its coordinates.
    EXPECT_LT(DistanceToTrace(t, back.x0, back.y0), 1e-4f);
  }
}

TEST(Geometry, PlaneParallelToPatternHasFarAwayTrace) {
  Vector3d pc{0.5f, 0.5f, 0.5f};
  bool parallel = false;
  // This plane never cuts the pattern. The trace returned in its place is anchored 10.1 away from
  // the PC on both axes, here at (10.6, -9.6), well outside the pattern.
  Trace t = TraceFromNormal({0, 0, 1}, pc, &parallel);
  EXPECT_TRUE(parallel);
  EXPECT_FLOAT_EQ(t.x0, pc.x + 10.1f);
  EXPECT_FLOAT_EQ(t.y0, pc.y - 10.1f);
  EXPECT_NEAR(t.a, -std::sqrt(0.5f), 1e-6f);
}

TEST(Geometry, PoleOfTwoTracesProjectsToTheirCrossing) {
  Vector3d pc{0.45f, 0.55f, 0.6f};
  // Two traces crossing at (0.3, 0.7).
  Trace t1{0.3f, 0.7f, 1.0f, 0.0f};
  Trace t2{0.3f, 0.7f, std::sqrt(0.5f), std::sqrt(0.5f)};
  // The pole is the direction shared by both planes, so its projection must land on the point
  // shared by both lines.
  Vector3d p = PoleFromNormals(TraceNormal(t1, pc), TraceNormal(t2, pc));
  EXPECT_GE(p.z, 0.0f);
  Vector2f xy = SphereToGnomonic(p, pc);
  EXPECT_NEAR(xy.x, 0.3f, 1e-5f);
  EXPECT_NEAR(xy.y, 0.7f, 1e-5f);
  // The plane through two poles has its normal pointing away from the pattern.
  Vector3d n = PlaneFromPoles(p, GnomonicToSphere(0.9f, 0.1f, pc));
  EXPECT_LE(n.z, 0.0f);
}

TEST(Geometry, IsNewDirectionTreatsCloseAndAntipodalAsSame) {
  const Vector3d list[] = {{1, 0, 0}};
  struct Case { const char* name; Vector3d v; bool isNew; };
  // The angles lie either side of 0.1 degree. Their cosines differ by only about 6e-7, some ten
  // float steps, so a comparison by cosine has little room for rounding.
  const float nearAngle = 0.09f * kPi / 180, farAngle = 0.11f * kPi / 180;
  const Case cases[] = {
      {"same", {1, 0, 0}, false},
      {"antipodal", {-1, 0, 0}, false},
      {"0.09 deg", {std::cos(nearAngle), std::sin(nearAngle), 0}, false},
      {"0.11 deg", {std::cos(farAngle), std::sin(farAngle), 0}, true},
      {"perpendicular", {0, 1, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsNewDirection(c.v, list, 1), c.isNew);
  }
  EXPECT_TRUE(IsNewDirection({0, 0, 1}, list, 0));
}

TEST(Geometry, PoleInPatternPlaneStaysFinite) {
  Vector3d pc{0.5f, 0.5f, 0.4f};
  // A direction with z = 0 would project to infinity. The offset is limited to 50 detector
  // distances instead: 0.5 + 50 * 0.4 = 20.5 in x, with y left at the PC.
  Vector2f xy = SphereToGnomonic({1, 0, 0}, pc);
  EXPECT_NEAR(xy.x, pc.x + 50 * pc.z, 1e-4f);
  EXPECT_NEAR(xy.y, pc.y, 1e-6f);
  Vector2f centre = SphereToGnomonic({0, 0, 1}, pc);
  EXPECT_EQ(centre, (Vector2f{pc.x, pc.y}));
}

TEST(Geometry, StereographicProjectionAndBack) {
  EXPECT_EQ(StereoProject({0, 0, 1}), (Vector2f{0, 0}));
  EXPECT_EQ(StereoProject({1, 0, 0}), (Vector2f{1, 0}));
  // The last direction points into the lower hemisphere, so its stereographic image falls outside
  // the unit circle, and the way back must restore the negative z.
  const Vector3d dirs[] = {{0.3f, -0.4f, 0.866f}, {0.8f, 0.6f, 0.0f}, {-0.2f, 0.1f, -0.5f}};
  for (const Vector3d& d : dirs) {
    Vector3d w = Normalize(d);
    ExpectVecNear(StereoUnproject(StereoProject(w)), w, 1e-5f);
  }
}

TEST(Geometry, ValidateRotMxKeepsNearOrthonormalAndResetsOthers) {
  struct Case { const char* name; float rowScale; float shear; bool kept; };
  const Case cases[] = {
      {"exact", 1.0f, 0.0f, true},
      {"row 1+2e-6", 1.0f + 2e-6f, 0.0f, true},
      {"row 1+1e-4", 1.0f + 1e-4f, 0.0f, false},
      {"rows not perpendicular", 1.0f, 1e-3f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A rotation about z by 30 degrees, then disturbed.
    float s = 0.5f, co = std::sqrt(3.0f) / 2;
    // The scale stretches the first row only. The shear makes the second and third rows meet with
    // a dot product of 1e-3 while lengthening the second by only about 5e-7, so that case has to
    // be caught by the angle and not by the length.
    Matrix3d m{{co * c.rowScale, -s * c.rowScale, 0, s, co, c.shear, 0, 0, 1}};
    Matrix3d original = m;
    ValidateRotMx(m);
    // A kept matrix must be unchanged to the last bit, with no renormalising of small errors.
    EXPECT_EQ(m == original, c.kept);
    if (!c.kept) {
      EXPECT_EQ(m, Matrix3d::Identity());
    }
  }
}

TEST(Geometry, ViewFrameUsesRotMxAndItsTranspose) {
  Matrix3d r{{0, -1, 0, 1, 0, 0, 0, 0, 1}};  // rows
  Vector3d v{1, 2, 3};
  // The rows are dotted with v: -2 from the first and 1 from the second. Using the transpose here
  // would give (2, -1, 3).
  ExpectVecNear(ToViewFrame(r, v), {-2, 1, 3}, 1e-6f);
  ExpectVecNear(FromViewFrame(r, ToViewFrame(r, v)), v, 1e-6f);
}

TEST(Geometry, CentreTraceAnchorMovesToChordMiddle) {
  // Horizontal trace at y = 0.3 on a 5:4 pattern: chord from (0, 0.3) to (1, 0.3).
  Trace t{0.1f, 0.3f, 1.0f, 0.0f};
  CentreTraceAnchor(t, 1.25f);
  EXPECT_NEAR(t.x0, 0.5f, 1e-6f);
  EXPECT_NEAR(t.y0, 0.3f, 1e-6f);
  EXPECT_EQ(t.a, 1.0f);
  Trace miss{2.0f, 2.0f, 0.0f, 1.0f};  // vertical line at x = 2 misses the pattern
  Trace before = miss;
  CentreTraceAnchor(miss, 1.0f);
  EXPECT_EQ(miss, before);
}

TEST(Geometry, GnomonicPanelCentredOnPattern) {
  struct Case { float y_to_x, zoom; };
  const Case cases[] = {{1.0f, 2.0f}, {1.25f, 2.0f}, {0.8f, 3.5f}};
  for (const Case& c : cases) {
    Vector2f mid = GnomonicViewToPattern(0.5f, 0.5f, c.zoom, c.y_to_x);
    EXPECT_NEAR(mid.x, 0.5f, 1e-6f);
    // Pattern coordinates are in units of the width, so the height is 1 / y_to_x and the middle
    // lies at 0.4 for y_to_x = 1.25 and at 0.625 for 0.8.
    EXPECT_NEAR(mid.y, 0.5f / c.y_to_x, 1e-6f);
    Vector2f corner = GnomonicViewToPattern(0.0f, 1.0f, c.zoom, c.y_to_x);
    // Panel coordinates run from 0 to 1 and the view's from -1 to 1. Corner (0, 1) must come out
    // as (-1, 1), so y is not flipped between the two.
    Vector2f ndc = PatternToGnomonicView(corner, c.zoom, c.y_to_x);
    EXPECT_NEAR(ndc.x, -1.0f, 1e-5f);
    EXPECT_NEAR(ndc.y, 1.0f, 1e-5f);
  }
  // zoom 2 shows exactly the pattern width
  EXPECT_NEAR(GnomonicViewToPattern(0, 0, 2, 1).x, 0.0f, 1e-6f);
  EXPECT_NEAR(GnomonicViewToPattern(1, 0, 2, 1).x, 1.0f, 1e-6f);
}

TEST(Geometry, BandEdgeLiesAtBraggAngleFromPlane) {
  const Vector3d normals[] = {Normalize({0.3f, -0.5f, -0.8f}), {0, 0, -1}, {1, 0, 0}};
  const float theta = 0.02f;
  for (const Vector3d& n : normals) {
    // Steps of 0.7 give nine points, from 0 to 5.6, round the whole band edge. Each must lie on
    // the side the normal points to, since the signed angle is compared with +theta.
    for (float phi = 0; phi < 6.28f; phi += 0.7f) {
      Vector3d p = BandEdgePoint(n, theta, std::cos(phi), std::sin(phi));
      EXPECT_NEAR(Length(p), 1.0f, 1e-5f);
      // angle from the plane = asin(p . n) = theta
      EXPECT_NEAR(std::asin(Dot(p, n)), theta, 1e-5f);
    }
  }
}
