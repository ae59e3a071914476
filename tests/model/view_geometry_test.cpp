// The geometry of the sphere and reciprocal views without GL: the drag and key C turns, the drag
// of the reciprocal view, the zone net of the "2D" mode and the reciprocal pick.
#include "model/view_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "model/pattern_model.h"
#include "support/synthetic_pattern.h"

using namespace varnex;

namespace {

using testsupport::RotationX;

// Bragg angle whose first-order reciprocal length is `g` [1/Å].
float ThetaFor(float g, float wavelength) { return std::asin(g * wavelength / 2); }

// A drag carries the sphere point under the press to the cursor, from the orientation at the
// press; below 0.001 panel units nothing turns.
TEST(SphereTurn, DragTurnsThePointUnderThePressToTheCursor) {
  PatternModel m;
  m.rotMx = RotationX(25);
  SphereTurn v;
  BeginTurn(v, m.rotMx);
  const Vector2f s{0.4f, 0.55f}, c{0.7f, 0.3f};
  const Vector3d grabbed = FromViewFrame(m.rotMx, PanelDirection(s.x, s.y));
  DragTurn(v, s, c, m.rotMx);
  const Vector3d now = ToViewFrame(m.rotMx, grabbed);
  const Vector3d want = PanelDirection(c.x, c.y);
  EXPECT_NEAR(now.x, want.x, 1e-4f);
  EXPECT_NEAR(now.y, want.y, 1e-4f);
  EXPECT_NEAR(now.z, want.z, 1e-4f);
  // Still a rotation.
  for (int r = 0; r < 3; ++r) EXPECT_NEAR(Length(m.rotMx.Row(r)), 1.0f, 1e-5f);
  EXPECT_NEAR(Dot(m.rotMx.Row(0), m.rotMx.Row(1)), 0.0f, 1e-5f);

  const Matrix3d before = m.rotMx;
  BeginTurn(v, m.rotMx);
  DragTurn(v, {0.5f, 0.5f}, {0.5009f, 0.4995f}, m.rotMx);
  EXPECT_EQ(m.rotMx, before);
}

// Key C: the path brings the direction's upper end to the centre; a direction already within
// 0.01 rad of the axis gives -1 and no turn.
TEST(SphereTurn, CentringPathEndsAtTheViewAxis) {
  PatternModel m;
  m.rotMx = RotationX(10);
  SphereTurn v;
  const Vector3d d = Normalize({0.5f, -0.3f, -0.8f});  // lower end in the view
  ASSERT_EQ(PrepareCentringTurn(v, m.rotMx, d), 0);
  EXPECT_EQ(v.centringPath[99], Vector3d(0, 0, 1));
  BeginTurn(v, m.rotMx);
  CentringStep(v, 50, m.rotMx);
  const Vector3d half = ToViewFrame(m.rotMx, -d);
  EXPECT_GT(half.z, ToViewFrame(v.turnStart, -d).z);  // on its way up
  CentringStep(v, 99, m.rotMx);
  const Vector3d end = ToViewFrame(m.rotMx, -d);
  EXPECT_NEAR(end.z, 1.0f, 1e-5f);

  const Matrix3d before = m.rotMx;
  EXPECT_EQ(PrepareCentringTurn(v, m.rotMx, FromViewFrame(m.rotMx, Normalize({0.005f, 0, 1}))), -1);
  EXPECT_EQ(m.rotMx, before);
}

TEST(ReciprocalDrag, FullWidthToTheRightTurnsMinusThreeRadiansAboutY) {
  Matrix3d r;
  RotateByDrag(r, 0, 0.5f, 1, 0.5f);
  const float c = std::cos(-3.0f), s = std::sin(-3.0f);
  const float want[9] = {c, 0, s, 0, 1, 0, -s, 0, c};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(r.m[i], want[i], 1e-6) << i;
  // A vertical drag turns about x, from the left of what was there.
  Matrix3d q;
  q.m[0] = 0, q.m[1] = -1, q.m[3] = 1, q.m[4] = 0;
  Matrix3d before = q;
  RotateByDrag(q, 0.3f, 0.2f, 0.3f, 0.7f);
  const float a = 1.5f;
  Matrix3d rx;
  rx.m[4] = std::cos(a), rx.m[5] = -std::sin(a), rx.m[7] = std::sin(a), rx.m[8] = std::cos(a);
  const Matrix3d expect = rx * before;
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(q.m[i], expect.m[i], 1e-6) << i;
}

TEST(ReciprocalDrag, ALongDragStaysARotation) {
  Matrix3d r;
  float u = 0.5f, v = 0.5f;
  for (int i = 0; i < 200000; ++i) {
    const float un = 0.5f + 0.3f * std::sin(0.011f * float(i)), vn = 0.5f + 0.3f * std::cos(0.017f * float(i));
    RotateByDrag(r, u, v, un, vn);
    u = un, v = vn;
  }
  Matrix3d checked = r;
  ValidateRotMx(checked);
  EXPECT_EQ(checked, r) << "the frame's check would reset the orientation";
  EXPECT_NEAR(Dot(r.Row(0), Cross(r.Row(1), r.Row(2))), 1, 1e-5);
}

// The zone [001] of a cubic crystal, a = 2 Å: bands (100), (010), (110), (1-10).
struct ZoneScene {
  std::unique_ptr<PatternModel> model = std::make_unique<PatternModel>();
  ZoneNet net;
  void Add(const Vector3d& n, float g) {
    PatternModel& m = *model;
    const int t = m.traceCount++;
    m.planeNormal[t] = Normalize(n);
    m.theta[t] = ThetaFor(g, m.wavelength);
    m.zoneTraces[m.zoneTraceCount++] = uint16_t(t);
  }
};

TEST(ReciprocalNet, ZoneNetHasOneVectorPerDirectionShortestFirst) {
  ZoneScene z;
  z.model->selectedPole = 0;
  z.Add({1, 0, 0}, 0.5f);
  z.Add({0, 1, 0}, 0.5f);
  z.Add({1, 1, 0}, 0.5f * std::sqrt(2.0f));
  z.Add({1, -1, 0}, 0.5f * std::sqrt(2.0f));
  z.Add({2, 1, 0}, 0.5f * std::sqrt(5.0f));
  z.Add({0, 1, 0}, 1.0f);   // (020) measured as a band of its own
  const int n = FitZoneNet(*z.model, z.net);
  ASSERT_GE(n, 2);
  EXPECT_NEAR(z.net.lengths[0], 0.5f, 1e-3);
  EXPECT_NEAR(z.net.lengths[1], 0.5f, 1e-3);
  EXPECT_NEAR(std::fabs(Dot(z.net.directions[0], z.net.directions[1])), 0, 1e-3);
  for (int i = 0; i <= n; ++i) {
    EXPECT_LT(std::fabs(z.net.directions[i].z), 1e-5f);
    for (int j = i + 1; j <= n; ++j)
      EXPECT_LT(std::fabs(Dot(z.net.directions[i], z.net.directions[j])),
                std::cos(DegToRad(0.5f)))
          << "net vectors " << i << " and " << j << " are parallel";
  }
  // (100), (010), (110), (1-10), (210), (2-10), (120), (-120)... each direction once.
  EXPECT_LE(n + 1, 8);
}

// A rectangular zone (a* = 0.43, b* = 0.53 / Å) with many pair combinations along the same
// directions: every net direction must be there once, the shortest first.
TEST(ReciprocalNet, EveryDirectionOnceEvenWhenDuplicatesAreInterleaved) {
  ZoneScene z;
  z.model->selectedPole = 0;
  const float a = 0.43f, b = 0.53f;
  const int hk[5][2] = {{1, -1}, {0, 1}, {2, -1}, {1, 0}, {2, 1}};
  for (const auto& p : hk) {
    const Vector3d g{float(p[0]) * a, float(p[1]) * b, 0};
    z.Add(g, Length(g));
  }
  const int n = FitZoneNet(*z.model, z.net);
  ASSERT_GE(n, 2);
  for (int i = 0; i <= n; ++i)
    for (int j = i + 1; j <= n; ++j)
      EXPECT_LT(std::fabs(Dot(z.net.directions[i], z.net.directions[j])),
                std::cos(DegToRad(0.5f)))
          << "net vectors " << i << " and " << j << " are parallel";
  EXPECT_NEAR(z.net.lengths[0], a, 1e-3);
  EXPECT_NEAR(z.net.lengths[1], b, 1e-3);
}

TEST(ReciprocalNet, NoNetWithoutSelectedPoleOrWithOneWidth) {
  ZoneScene z;
  z.Add({1, 0, 0}, 0.5f);
  z.Add({0, 1, 0}, 0.5f);
  EXPECT_EQ(FitZoneNet(*z.model, z.net), 0);   // no pole selected
  z.model->selectedPole = 0;
  z.model->theta[1] = 0;
  EXPECT_EQ(FitZoneNet(*z.model, z.net), 0);   // one band with a width
}

// The pick follows the recorded picture: a first-order point or its mate under the cursor, the
// front one where two overlap, only traces in the pick scope, the width kind the draw used.
TEST(ReciprocalPick, FollowsThePictureTheViewDrew) {
  auto model = std::make_unique<PatternModel>();
  PatternModel& m = *model;
  auto add = [&](const Vector3d& n, float g) {
    const int t = m.traceCount++;
    m.planeNormal[t] = Normalize(n);
    m.theta[t] = ThetaFor(g, m.wavelength);
    return t;
  };
  add({1, 0, 0}, 0.5f);                 // device (+-0.5, 0)
  add({0, 1, 0}, 0.25f);                // device (0, +-0.25)
  add({0.6f, 0, 0.8f}, 0.5f / 0.6f);    // in front of trace 0 at (0.5, 0): z = -0.667 once turned
  ReciprocalPicture p;
  p.extent = 1;
  p.zoom = 1;
  p.pickMatrix = RotationX(180);        // z -> -z
  auto at = [](float x, float y) { return Vector2f{(x + 1) / 2, (y + 1) / 2}; };
  struct Case {
    const char* name;
    Vector2f uv;
    int want;
  };
  const Case cases[] = {
      {"front point wins", at(0.5f, 0), 2},
      {"Friedel mates: the front one", at(-0.5f, 0), 0},
      {"turned with the picture", at(0, -0.25f), 1},
      {"beyond the tolerance", at(0, -0.22f), -1},
      {"empty space", at(0.3f, 0.3f), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(PickReciprocalPoint(m, p, c.uv.x, c.uv.y), c.want) << c.name;

  m.tracePickScope = 2;                 // "Zone" with trace 0 alone
  m.zoneTraces[0] = 0;
  m.zoneTraceCount = 1;
  EXPECT_EQ(PickReciprocalPoint(m, p, at(0.5f, 0).x, at(0.5f, 0).y), 0);
  m.tracePickScope = 0;
  p.profileWidthMode = true;            // no profile widths: nothing drawn, nothing picked
  EXPECT_EQ(PickReciprocalPoint(m, p, at(0.5f, 0).x, at(0.5f, 0).y), -1);
  p.profileWidthMode = false;
  p.extent = 0;                         // nothing drawn yet
  EXPECT_EQ(PickReciprocalPoint(m, p, at(0.5f, 0).x, at(0.5f, 0).y), -1);
}

}  // namespace
