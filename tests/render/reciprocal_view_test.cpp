// The reciprocal-lattice view drawn on a hidden context and read back: the origin, the points of
// the bands and their orders, the turn by rotMx, the cell of a cubic solution (primitive and
// face-centred); the sphere mesh and the pick after a draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "crystal/lattice_types.h"
#include "model/dialogs.h"
#include "document/engine.h"
#include "render/gl_test_context.h"
#include "render/reciprocal_view.h"

using namespace varnex;

namespace {

RenderContext& Ctx() { return *rendertest::ContextOrFail(); }

// What the screen shows at pixel (x, y) of the 800 x 800 view read back with ReadRgba: the
// screen exchanges red and blue.
rendertest::Rgb Shown(const std::vector<uint8_t>& rgba, int x, int y) {
  const uint8_t* p = rgba.data() + (size_t(std::clamp(y, 0, 799)) * 800 + std::clamp(x, 0, 799)) * 4;
  return {p[2], p[1], p[0]};
}

// The pixel of device point (x, y) (y = -1 at the top).
int Px(float device) { return int(std::floor((device + 1) * 400)); }

// Bragg angle whose first-order reciprocal length is `g` [1/Å].
float ThetaFor(float g, float wavelength) { return std::asin(g * wavelength / 2); }

bool Near(rendertest::Rgb c, int r, int g, int b, int tol = 12) {
  return std::abs(c.r - r) <= tol && std::abs(c.g - g) <= tol && std::abs(c.b - b) <= tol;
}

::testing::AssertionResult IsColour(rendertest::Rgb c, int r, int g, int b, int tol = 12) {
  if (Near(c, r, g, b, tol)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "shown (" << c.r << ", " << c.g << ", " << c.b << "), expected (" << r << ", " << g
         << ", " << b << ")";
}

struct Scene {
  std::unique_ptr<PatternModel> model = std::make_unique<PatternModel>();
  StyleBlock style;
  ReciprocalView view;
  BravaisSolution solution;
  std::vector<uint8_t> rgba;

  Scene() {
    style.gnomonicBackground = {0.1f, 0.2f, 0.3f, 1};
    style.bandEdges = {0.2f, 1.0f, 0.2f, 1};      // first-order points: green
    style.selectedTrace = {1.0f, 0.0f, 1.0f, 1};  // magenta
    style.previousTrace = {1.0f, 1.0f, 0.0f, 1};
    view.model = model.get();
    view.style = &style;
  }

  // A trace with plane normal n and first-order reciprocal length g.
  void AddTrace(const Vector3d& n, float g, uint8_t orders = 1) {
    PatternModel& m = *model;
    const int t = m.traceCount++;
    m.planeNormal[t] = Normalize(n);
    m.theta[t] = ThetaFor(g, m.wavelength);
    m.ordersOfReflection[t] = orders;
  }

  void Cubic(float a, int row) {
    solution.found = 1;
    solution.basis[0] = {a, 0, 0};
    solution.basis[1] = {0, a, 0};
    solution.basis[2] = {0, 0, a};
    model->selectedSolution = &solution;
    model->selectedSolutionIndex = row;
  }

  bool Draw(int solutionIndex = -1, bool profileWidthMode = false) {
    RenderContext& ctx = Ctx();
    if (!view.model) return false;
    ctx.viewTarget.Bind();
    view.DrawReciprocal(solutionIndex, profileWidthMode);
    RenderContext::ReadRgba(ctx.viewTarget, rgba);
    return RenderContext::CheckGl("reciprocal view");
  }
};

// One view object per test on the shared context.
bool CreateView(ReciprocalView& view) {
  RenderContext& ctx = Ctx();
  ScriptedDialogs dialogs;
  const bool ok = view.Create(ctx.shaders, &dialogs);
  EXPECT_TRUE(dialogs.Messages().empty());
  return ok;
}

TEST(ReciprocalMesh, SphereOf561VerticesAnd992Triangles) {
  ReciprocalView view;
  ScriptedDialogs dialogs;
  ASSERT_TRUE(view.BuildSphereMesh(&dialogs));
  EXPECT_TRUE(dialogs.Messages().empty());
  const float* v = view.SphereVertices();
  // North pole first, south pole last; meridian 16 repeats meridian 0.
  EXPECT_NEAR(v[2], 1, 1e-6);
  EXPECT_NEAR(v[6 * 560 + 2], -1, 1e-6);
  for (int i = 0; i < kSphereRings; ++i) {
    const float* a = v + 6 * (17 * i);
    const float* b = v + 6 * (17 * i + 16);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[c], b[c], 1e-6);
  }
  for (int k = 0; k < kSphereVertexCount; ++k) {
    const float* p = v + 6 * k;
    EXPECT_NEAR(p[0] * p[0] + p[1] * p[1] + p[2] * p[2], 1, 1e-5);
    EXPECT_EQ(p[0], p[3]);
    EXPECT_EQ(p[2], p[5]);
  }
  // No degenerate triangle: the pole bands carry one triangle per segment.
  const uint32_t* idx = view.SphereIndices();
  for (int t = 0; t < kSphereTriangleCount; ++t) {
    const uint32_t a = idx[3 * t], b = idx[3 * t + 1], c = idx[3 * t + 2];
    ASSERT_LT(std::max({a, b, c}), uint32_t(kSphereVertexCount));
    auto at = [&](uint32_t i) { return Vector3d(v[6 * i], v[6 * i + 1], v[6 * i + 2]); };
    EXPECT_GT(Length(Cross(at(b) - at(a), at(c) - at(a))), 1e-6f) << "triangle " << t;
  }
}

TEST(ReciprocalView, PointsOfTheBandsAroundTheRedOrigin) {
  Scene s;
  ASSERT_TRUE(CreateView(s.view));
  s.AddTrace({1, 0, 0}, 0.5f);
  s.AddTrace({0, 1, 0}, 0.5f);
  s.model->selectedTrace = 1;
  ASSERT_TRUE(s.Draw());
  // extent = 1.2 * 0.5: the points at +-0.5 / 0.6 of the half view.
  EXPECT_NEAR(s.view.picture.extent, 0.6f, 1e-4);
  EXPECT_EQ(s.view.drawnSpheres, 5);
  const float d = 0.5f / 0.6f;
  // The origin, shown red, lit from the upper left: its upper left brighter than its lower right.
  const rendertest::Rgb origin = Shown(s.rgba, 400, 400);
  EXPECT_GT(origin.r, 150);
  EXPECT_LT(origin.g + origin.b, 20);
  EXPECT_GT(Shown(s.rgba, 394, 394).r, Shown(s.rgba, 406, 406).r);
  // Trace 0 at +-x in "RGBbands" green, the selected trace 1 at +-y (down and up) in magenta.
  for (float sign : {1.0f, -1.0f}) {
    const rendertest::Rgb p = Shown(s.rgba, Px(sign * d), 400);
    EXPECT_GT(p.g, 100) << "x point " << sign;
    EXPECT_GT(p.g, 2 * p.r);
    const rendertest::Rgb q = Shown(s.rgba, 400, Px(sign * d));
    EXPECT_GT(q.r, 100) << "y point " << sign;
    EXPECT_GT(q.b, 100);
    EXPECT_LT(q.g, 20);
  }
  // Background away from the points, shown as stored.
  EXPECT_TRUE(IsColour(Shown(s.rgba, 100, 700), 26, 51, 77, 2));
  EXPECT_TRUE(IsColour(Shown(s.rgba, Px(d) + 20, 400), 26, 51, 77, 2));
}

TEST(ReciprocalView, OrdersFiveGiveFourSpheresTheSecondPairHalfBright) {
  Scene s;
  ASSERT_TRUE(CreateView(s.view));
  s.AddTrace({1, 0, 0}, 0.5f, 5);   // orders 1 and 3
  ASSERT_TRUE(s.Draw());
  EXPECT_EQ(s.view.drawnSpheres, 5);
  EXPECT_NEAR(s.view.picture.extent, 1.2f * 1.5f, 1e-4);
  const float d1 = 0.5f / 1.8f, d3 = 1.5f / 1.8f;
  for (float sign : {1.0f, -1.0f}) {
    const int g1 = Shown(s.rgba, Px(sign * d1), 400).g;
    const int g3 = Shown(s.rgba, Px(sign * d3), 400).g;
    EXPECT_GT(g1, 120);
    EXPECT_GT(g3, 50);
    EXPECT_NEAR(double(g3) / g1, 0.5, 0.1);
  }
  // No second-order sphere between them.
  EXPECT_TRUE(IsColour(Shown(s.rgba, Px(1.0f / 1.8f), 400), 26, 51, 77, 2));
}

TEST(ReciprocalView, TurnedByRotMxAsStored) {
  Scene s;
  ASSERT_TRUE(CreateView(s.view));
  s.AddTrace({1, 0, 0}, 0.5f);
  // M turns x by 30 degrees towards y: the point of (1, 0, 0) goes right and down (device +y),
  // its mate left and up; the opposite turn would put them right-up and left-down.
  const float c = std::cos(DegToRad(30)), sn = std::sin(DegToRad(30));
  Matrix3d m;
  m.m[0] = c, m.m[1] = -sn, m.m[3] = sn, m.m[4] = c;
  s.model->rotMx = m;
  ASSERT_TRUE(s.Draw());
  const float d = 0.5f / 0.6f;
  EXPECT_GT(Shown(s.rgba, Px(d * c), Px(d * sn)).g, 100);
  EXPECT_GT(Shown(s.rgba, Px(-d * c), Px(-d * sn)).g, 100);
  EXPECT_TRUE(IsColour(Shown(s.rgba, Px(d * c), Px(-d * sn)), 26, 51, 77, 2));
  EXPECT_TRUE(IsColour(Shown(s.rgba, Px(d), 400), 26, 51, 77, 2));
  // The pick follows the drawing: the lower right point is trace 0, and so is its mate.
  EXPECT_EQ(PickReciprocalPoint(*s.model, s.view.picture, (d * c + 1) / 2, (d * sn + 1) / 2), 0);
  EXPECT_EQ(PickReciprocalPoint(*s.model, s.view.picture, (1 - d * c) / 2, (1 - d * sn) / 2), 0);
  EXPECT_EQ(PickReciprocalPoint(*s.model, s.view.picture, (d * c + 1) / 2, (1 - d * sn) / 2), -1);
}

TEST(ReciprocalView, ZoomScalesThePoints) {
  Scene s;
  ASSERT_TRUE(CreateView(s.view));
  s.AddTrace({1, 0, 0}, 0.5f);
  s.view.zoom = 0.8f;
  ASSERT_TRUE(s.Draw());
  const float d = 0.8f * 0.5f / 0.6f;
  EXPECT_GT(Shown(s.rgba, Px(d), 400).g, 100);
  EXPECT_TRUE(IsColour(Shown(s.rgba, Px(0.5f / 0.6f), 400), 26, 51, 77, 2));
}

TEST(ReciprocalView, ZoneScopeWithoutZoneTracesDrawsOnlyTheOrigin) {
  Scene s;
  ASSERT_TRUE(CreateView(s.view));
  s.AddTrace({1, 0, 0}, 0.5f);
  s.model->tracePickScope = 2;
  s.model->zoneTraceCount = 0;
  ASSERT_TRUE(s.Draw());
  EXPECT_EQ(s.view.drawnSpheres, 1);
  EXPECT_TRUE(IsColour(Shown(s.rgba, Px(0.5f / 0.6f), 400), 26, 51, 77, 2));
  EXPECT_EQ(PickReciprocalPoint(*s.model, s.view.picture, (0.5f / 0.6f + 1) / 2, 0.5f), -1);
}

// The cell of a cubic solution: turned so that all three axes show, the edges of the cube
// b1 = b2 = b3 = 1/a land on the projected edge midpoints, shown cyan ((1, 1.3, 0) passed).
void ExpectCubeEdges(const Scene& s, const Matrix3d& m, float edge) {
  const float scale = s.view.zoom / s.view.picture.extent;
  const Vector3d e[3] = {{edge, 0, 0}, {0, edge, 0}, {0, 0, edge}};
  int seen = 0;
  for (int axis = 0; axis < 3; ++axis) {
    const Vector3d p = e[(axis + 1) % 3], q = e[(axis + 2) % 3];
    for (const Vector3d& c : {Vector3d{}, p, q, p + q}) {
      const Vector3d mid = m * ((c + e[axis] * 0.5f) * scale);
      const rendertest::Rgb px = Shown(s.rgba, Px(mid.x), Px(mid.y));
      // Behind a sphere an edge may be hidden; the midpoints here are clear of the points.
      if (px.g > 180 && px.b > 180 && px.r < 60) ++seen;
    }
  }
  EXPECT_EQ(seen, 12);
}

Matrix3d Tilted() {
  // Rx(35 deg) then Ry(-25 deg), a general view of the cube.
  Matrix3d r;
  RotateByDrag(r, 0, 0, 0, DegToRad(35) / 3);
  RotateByDrag(r, 0, 0, DegToRad(25) / 3, 0);
  return r;
}

TEST(ReciprocalView, PrimitiveCubicCellIsTheReciprocalBasis) {
  Scene s;
  ASSERT_TRUE(CreateView(s.view));
  // A cubic crystal of a = 4 Å: bands (100)-type at 0.25 / Å, with (200) shown too.
  s.AddTrace({1, 0, 0}, 0.25f, 3);
  s.AddTrace({0, 1, 0}, 0.25f, 3);
  s.AddTrace({0, 0, 1}, 0.25f, 3);
  s.Cubic(4, kCubicP);
  s.model->rotMx = Tilted();
  ASSERT_TRUE(s.Draw(kCubicP));
  EXPECT_EQ(s.view.drawnEdges, 12);
  ExpectCubeEdges(s, s.view.picture.pickMatrix, 0.25f);
  // Not the doubled cube.
  const float scale = s.view.zoom / s.view.picture.extent;
  const Vector3d far = s.view.picture.pickMatrix * (Vector3d(0.5f, 0.25f, 0.5f) * scale);
  const rendertest::Rgb c = Shown(s.rgba, Px(far.x), Px(far.y));
  EXPECT_FALSE(c.g > 180 && c.b > 180 && c.r < 60);
}

TEST(ReciprocalView, FaceCentredCubicCellIsTwiceTheReciprocalBasis) {
  Scene s;
  ASSERT_TRUE(CreateView(s.view));
  // fcc, a = 4 Å: the reflections 200 at 0.5 / Å (the conventional reciprocal cube 2/a).
  s.AddTrace({1, 0, 0}, 0.5f);
  s.AddTrace({0, 1, 0}, 0.5f);
  s.AddTrace({0, 0, 1}, 0.5f);
  s.Cubic(4, kCubicF);
  s.model->rotMx = Tilted();
  ASSERT_TRUE(s.Draw(kCubicF));
  EXPECT_EQ(s.view.drawnEdges, 12);
  ExpectCubeEdges(s, s.view.picture.pickMatrix, 0.5f);
}

TEST(ReciprocalView, NoCellWithoutASolution) {
  Scene s;
  ASSERT_TRUE(CreateView(s.view));
  s.AddTrace({1, 0, 0}, 0.25f);
  s.Cubic(4, kCubicP);
  ASSERT_TRUE(s.Draw(-1));
  EXPECT_EQ(s.view.drawnEdges, 0);
}

TEST(ReciprocalCell, CentringDoublesTheVectorsOfTheCentredFace) {
  BravaisSolution sol;
  sol.found = 1;
  sol.basis[0] = {3, 0, 0};
  sol.basis[1] = {0, 4, 0};
  sol.basis[2] = {0, 0, 5};
  Vector3d cell[3];
  // Primitive: the dual basis.
  ASSERT_TRUE(ReciprocalView::ConventionalReciprocalCell(sol, kOrthorhombicP, nullptr, cell));
  EXPECT_NEAR(cell[0].x, 1.0f / 3, 1e-6);
  EXPECT_NEAR(cell[1].y, 0.25f, 1e-6);
  EXPECT_NEAR(cell[2].z, 0.2f, 1e-6);
  // Body-centred: all three doubled.
  ASSERT_TRUE(ReciprocalView::ConventionalReciprocalCell(sol, kOrthorhombicI, nullptr, cell));
  EXPECT_NEAR(cell[0].x, 2.0f / 3, 1e-6);
  EXPECT_NEAR(cell[2].z, 0.4f, 1e-6);
  // C-centred (a + b)/2: primitive reciprocal vectors have h + k even, e.g. (1 1 0), (1 -1 0),
  // (0 0 1); b1 and b2 doubled, b3 kept.
  const Vector3d primC[3] = {{1.0f / 3, 0.25f, 0}, {1.0f / 3, -0.25f, 0}, {0, 0, 0.2f}};
  ASSERT_TRUE(ReciprocalView::ConventionalReciprocalCell(sol, kOrthorhombicC, primC, cell));
  EXPECT_NEAR(cell[0].x, 2.0f / 3, 1e-5);
  EXPECT_NEAR(cell[1].y, 0.5f, 1e-5);
  EXPECT_NEAR(cell[2].z, 0.2f, 1e-5);
  // A-centred (b + c)/2: b2 and b3 doubled.
  const Vector3d primA[3] = {{1.0f / 3, 0, 0}, {0, 0.25f, 0.2f}, {0, 0.25f, -0.2f}};
  ASSERT_TRUE(ReciprocalView::ConventionalReciprocalCell(sol, kOrthorhombicC, primA, cell));
  EXPECT_NEAR(cell[0].x, 1.0f / 3, 1e-5);
  EXPECT_NEAR(cell[1].y, 0.5f, 1e-5);
  EXPECT_NEAR(cell[2].z, 0.4f, 1e-5);
  // Monoclinic B-centred (a + c)/2, known only by its symbol: b1 and b3 doubled.
  std::snprintf(sol.symbol, sizeof sol.symbol, "mB");
  ASSERT_TRUE(ReciprocalView::ConventionalReciprocalCell(sol, kMonoclinicC, nullptr, cell));
  EXPECT_NEAR(cell[0].x, 2.0f / 3, 1e-5);
  EXPECT_NEAR(cell[1].y, 0.25f, 1e-5);
  EXPECT_NEAR(cell[2].z, 0.4f, 1e-5);
}

TEST(ReciprocalView, TwoDModeDrawsTheNetAndThePredictedPoint) {
  Scene s;
  ASSERT_TRUE(CreateView(s.view));
  PatternModel& m = *s.model;
  const float g = 0.5f;
  s.AddTrace({1, 0, 0}, g);
  s.AddTrace({0, 1, 0}, g);
  s.AddTrace({1, 1, 0}, g * std::sqrt(2.0f));
  for (int t = 0; t < 3; ++t) m.zoneTraces[m.zoneTraceCount++] = uint16_t(t);
  m.selectedPole = 0;
  m.mode2D = 1;
  // Reference (100), direction (010), target (110): predicted |G_t| = g sin 90 / sin 45.
  m.bandProposal = {0, 1, 2};
  m.theta[2] = 0;   // the target's width is not known yet
  ASSERT_TRUE(s.Draw());
  ASSERT_GT(s.view.net.count, 1);
  EXPECT_EQ(s.view.drawnNetLines, 42);
  const float scale = 1 / s.view.picture.extent;
  // The predicted point at (g, g, 0), shown (1, 0.7, 0.7).
  const rendertest::Rgb p = Shown(s.rgba, Px(g * scale), Px(g * scale));
  EXPECT_GT(p.r, 150);
  EXPECT_NEAR(p.g, p.b, 8);
  EXPECT_GT(p.r - p.g, 30);
  // The reference point (1, 0, 0) shown yellow ((0, 1, 1) passed).
  const rendertest::Rgb r = Shown(s.rgba, Px(g * scale), 400);
  EXPECT_GT(r.r, 120);
  EXPECT_GT(r.g, 120);
  EXPECT_LT(r.b, 40);
  // A net line parallel to y through 2 g e0 (off the points), shown grey.
  // The net line through -e0 l0 (parallel to e1, clear of the construction lines), grey.
  EXPECT_TRUE(IsColour(Shown(s.rgba, Px(-g * scale), Px(-0.3f)), 51, 51, 51, 10));
}

TEST(ReciprocalView, ProfileWidthModeUsesTheProfileWidthsInGrey) {
  Scene s;
  ASSERT_TRUE(CreateView(s.view));
  PatternModel& m = *s.model;
  s.AddTrace({1, 0, 0}, 0.5f);
  // Profile half-width of the same band: the same reciprocal length.
  m.profileBandWidth[0] = RadToDeg(m.theta[0]);
  m.profileCentreOffset[0] = 0;
  ASSERT_TRUE(s.Draw(-1, true));
  EXPECT_NEAR(s.view.picture.extent, 0.6f, 1e-3);
  const rendertest::Rgb p = Shown(s.rgba, Px(0.5f / 0.6f), 400);
  EXPECT_GT(p.g, 100);
  EXPECT_NEAR(p.r, p.g, 3);
  EXPECT_NEAR(p.b, p.g, 3);
  EXPECT_EQ(PickReciprocalPoint(*s.model, s.view.picture, (0.5f / 0.6f + 1) / 2, 0.5f), 0);
  // An off-centre band profile is not used.
  m.profileCentreOffset[0] = 0.2f * m.profileBandWidth[0];
  ASSERT_TRUE(s.Draw(-1, true));
  EXPECT_EQ(s.view.drawnSpheres, 1);
}

}  // namespace
