// The stereographic view drawn on a hidden context and read back: the background, the pattern,
// poles, great circles and band edges where the projection puts them; and the turns of the
// sphere (drag, centring path).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "document/engine.h"
#include "render/gl_test_context.h"
#include "render/stereo_view.h"
#include "support/synthetic_pattern.h"

using namespace varnex;

namespace {

RenderContext& Ctx() { return *rendertest::ContextOrFail(); }

// Memory RGB of pixel (x, y) of an 800 x 800 target read with ReadRgba, y from the top.
rendertest::Rgb At(const std::vector<uint8_t>& rgba, int x, int y) {
  const uint8_t* p = rgba.data() + (size_t(std::clamp(y, 0, 799)) * 800 + std::clamp(x, 0, 799)) * 4;
  return {p[0], p[1], p[2]};
}

// The pixel of the view where detector direction d appears.
struct Pixel {
  int x, y;
};
Pixel PixelOf(const Matrix3d& rotMx, const Vector3d& d) {
  const Vector3d w = ToViewFrame(rotMx, Normalize(d));
  const Vector2f s = StereoProject(w);
  return {int(std::floor((s.x + 1) * 400)), int(std::floor((s.y + 1) * 400))};
}

// Brightest channel value `channel` (0 r, 1 g, 2 b) within +-2 pixels.
int MaxNear(const std::vector<uint8_t>& rgba, Pixel p, int channel) {
  int best = 0;
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      const rendertest::Rgb c = At(rgba, p.x + dx, p.y + dy);
      best = std::max(best, channel == 0 ? c.r : channel == 1 ? c.g : c.b);
    }
  return best;
}

// The pixel within +-2 of p with the largest value in `channel`.
rendertest::Rgb BestNear(const std::vector<uint8_t>& rgba, Pixel p, int channel) {
  rendertest::Rgb best{-1, -1, -1};
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      const rendertest::Rgb c = At(rgba, p.x + dx, p.y + dy);
      const int v = channel == 0 ? c.r : channel == 1 ? c.g : c.b;
      const int b = channel == 0 ? best.r : channel == 1 ? best.g : best.b;
      if (v > b) best = c;
    }
  return best;
}

using testsupport::RotationX;

// A view over one small texture of a single colour, with a model the test fills in.
struct StereoScene {
  Engine engine;
  StereoView view;
  GLuint texture = 0;
  std::vector<Vector3d> poles;

  explicit StereoScene(uint8_t r, uint8_t g, uint8_t b) {
    RenderContext& ctx = Ctx();
    EXPECT_TRUE(view.Create(ctx.shaders, &ctx.text));
    const uint8_t texel[4] = {r, g, b, 255};
    std::vector<uint8_t> texels(16 * 4);
    for (int i = 0; i < 16; ++i) std::copy(texel, texel + 4, texels.begin() + 4 * i);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    PatternModel& m = engine.model;
    m.pc = {0.5f, 0.5f, 0.5f};
    m.y_to_x = 1;
    m.textureScale = 1;
    m.patternBrightness = 1;
    m.traceCount = 0;
    m.drawnPoleCount = 0;
    engine.style.stereoBackground = {0.2f, 0.4f, 0.8f, 1};
    engine.style.baseTraces = {1, 0.5f, 0, 1};
    engine.style.otherTraces = {0, 1, 0, 1};
    engine.style.bandEdges = {0, 0, 1, 1};
    engine.style.stereoBandThickness = 2;
    engine.style.stereoBandDotted = 0;
    view.model = &m;
    view.style = &engine.style;
    view.patternTexture = texture;
  }
  ~StereoScene() { glDeleteTextures(1, &texture); }

  void SetPoles(std::vector<Vector3d> p) {
    poles = std::move(p);
    for (Vector3d& v : poles) v = Normalize(v);
    engine.model.drawnPoles = poles.data();
    engine.model.drawnPoleCount = int(poles.size());
  }
  void AddTrace(const Vector3d& normal, float theta = 0) {
    PatternModel& m = engine.model;
    m.planeNormal[size_t(m.traceCount)] = Normalize(normal);
    m.theta[size_t(m.traceCount)] = theta;
    ++m.traceCount;
  }

  // Frame step 18 and the panel's drawing; returns the view image.
  std::vector<uint8_t> Draw() {
    RenderContext& ctx = Ctx();
    ctx.stereoPatternTarget.Bind();
    view.RenderStereoPattern();
    view.DrawStereographic(ctx.stereoPatternTarget, ctx.viewTarget, true);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    std::vector<uint8_t> rgba;
    RenderContext::ReadRgba(ctx.viewTarget, rgba);
    return rgba;
  }
};

// "RGBbkgStereoProj=" is cleared in reverse, so the screen's red/blue exchange shows it as stored;
// the pattern shows where the view direction meets it, the background elsewhere.
TEST(StereoView, BackgroundIsShownAsStoredAndThePatternAtTheCentre) {
  StereoScene scene(200, 100, 50);
  const std::vector<uint8_t> img = scene.Draw();
  // Memory (b, g, r) of the stored colour (0.2, 0.4, 0.8).
  for (Pixel p : {Pixel{5, 5}, Pixel{795, 400}, Pixel{400, 790}}) {
    const rendertest::Rgb c = At(img, p.x, p.y);
    EXPECT_NEAR(c.r, 204, 2) << p.x << "," << p.y;
    EXPECT_NEAR(c.g, 102, 2);
    EXPECT_NEAR(c.b, 51, 2);
  }
  // The view axis is the PC's direction: the middle of the pattern.
  const rendertest::Rgb centre = At(img, 400, 400);
  EXPECT_NEAR(centre.r, 200, 2);
  EXPECT_NEAR(centre.g, 100, 2);
  EXPECT_NEAR(centre.b, 50, 2);
  // 45 degrees off the axis lies beyond the pattern's edge (tan 45 x 0.5 = 0.5 from the PC).
  const Pixel off = PixelOf(Matrix3d::Identity(), {std::sin(DegToRad(50)), 0, std::cos(DegToRad(50))});
  EXPECT_NEAR(At(img, off.x, off.y).r, 204, 2);
}

// A black pattern leaves the background everywhere; poles then land where the stereographic
// projection of M v puts them: selected ones red, others white, each with a black rim, the
// hovered one with a yellow focus ring.
TEST(StereoView, PolesLandAtTheirProjectedPixels) {
  StereoScene scene(0, 0, 0);
  PatternModel& m = scene.engine.model;
  m.rotMx = RotationX(30);
  scene.SetPoles({FromViewFrame(m.rotMx, Normalize({0.25f, -0.15f, 1})),
                  FromViewFrame(m.rotMx, Normalize({-0.4f, 0.1f, 1}))});
  m.selectedPole = 0;
  m.hoveredPole = 1;
  const std::vector<uint8_t> img = scene.Draw();
  EXPECT_EQ(scene.view.drawnPoleMarkers, 2);

  const Pixel sel = PixelOf(m.rotMx, scene.poles[0]);
  const rendertest::Rgb c = At(img, sel.x, sel.y);
  EXPECT_LT(c.r, 20);  // (0, 0, 1) unexchanged: shown red
  EXPECT_LT(c.g, 20);
  EXPECT_GT(c.b, 235);
  // Black rim at radius 0.1 of the 40-pixel marker: the pixel whose centre lies nearest 4 pixels
  // from the exact centre.
  const Vector2f exact = StereoProject(ToViewFrame(m.rotMx, scene.poles[0]));
  const float cx = (exact.x + 1) * 400, cy = (exact.y + 1) * 400;
  float bestMiss = 10;
  rendertest::Rgb rim{};
  for (int dy = -6; dy <= 6; ++dy)
    for (int dx = -6; dx <= 6; ++dx) {
      const int x = sel.x + dx, y = sel.y + dy;
      const float miss = std::fabs(std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy) - 4.0f);
      if (miss < bestMiss) bestMiss = miss, rim = At(img, x, y);
    }
  EXPECT_LT(rim.r + rim.g + rim.b, 60);
  // Background 12 pixels away.
  EXPECT_NEAR(At(img, sel.x + 12, sel.y).r, 204, 3);

  const Pixel plain = PixelOf(m.rotMx, scene.poles[1]);
  const rendertest::Rgb w = At(img, plain.x, plain.y);
  EXPECT_GT(w.r, 235);
  EXPECT_GT(w.g, 235);
  EXPECT_GT(w.b, 235);
  // The hovered pole's focus ring at radius 0.25 (10 pixels): (0, 1, 1) unexchanged, shown yellow.
  const rendertest::Rgb ring = At(img, plain.x, plain.y - 10);
  EXPECT_LT(ring.r, 60);
  EXPECT_GT(ring.g, 180);
  EXPECT_GT(ring.b, 180);
}

// A pole on the lower view hemisphere above z = -0.9 shows at its own point (in a corner of the
// view, outside the disc) and at its antipode.
TEST(StereoView, PoleAndAntipodeBothShownWhenAboveTheLimit) {
  StereoScene scene(0, 0, 0);
  scene.SetPoles({{0.7f, 0.7f, -0.14f}});  // lower end in the view's corner
  const std::vector<uint8_t> img = scene.Draw();
  const Matrix3d id = Matrix3d::Identity();
  for (const Vector3d& d : {scene.poles[0], -scene.poles[0]}) {
    const Pixel p = PixelOf(id, d);
    ASSERT_TRUE(p.x >= 0 && p.x < 800 && p.y >= 0 && p.y < 800);
    EXPECT_GT(At(img, p.x, p.y).g, 235) << p.x << "," << p.y;
  }
}

// A trace's plane appears as its great circle: points of the plane are lit in the base-trace
// colour (written exchanged, so stored (b, g, r)); points 20 degrees away are not.
TEST(StereoView, TraceGreatCirclePassesThroughThePlanesPoints) {
  StereoScene scene(0, 0, 0);
  PatternModel& m = scene.engine.model;
  m.rotMx = RotationX(-20);
  scene.engine.style.stereoBackground = {0, 0, 0, 1};
  const Vector3d n = Normalize({0.8f, 0.3f, 0.5f});
  scene.AddTrace(n);
  m.hoveredTrace = 0;  // width 2
  const std::vector<uint8_t> img = scene.Draw();
  EXPECT_EQ(scene.view.drawnCircles, 1);
  // Two in-plane directions on the visible side.
  const Vector3d e1 = Normalize(Cross(n, {0, 1, 0}));
  const Vector3d e2 = Normalize(Cross(n, e1));
  int checked = 0;
  for (float t : {-60.0f, -20.0f, 10.0f, 45.0f, 80.0f}) {
    const float a = DegToRad(t);
    const Vector3d d = e1 * std::cos(a) + e2 * std::sin(a);
    if (ToViewFrame(m.rotMx, d).z < 0.1f) continue;
    const Pixel p = PixelOf(m.rotMx, d);
    SCOPED_TRACE(t);
    // (1, 0.5, 0) of "RGB4firstLines", written exchanged: stored (0, 0.5, 1).
    const rendertest::Rgb on = BestNear(img, p, 2);
    EXPECT_GT(on.b, 220);
    EXPECT_NEAR(on.g, on.b / 2, 12);
    EXPECT_LT(on.r, 10);
    // 20 degrees out of the plane: background.
    const Vector3d off = Normalize(d * std::cos(DegToRad(20)) + n * std::sin(DegToRad(20)));
    EXPECT_EQ(MaxNear(img, PixelOf(m.rotMx, off), 2), 0);
    ++checked;
  }
  EXPECT_GE(checked, 3);
}

// The selected trace takes "RGBlineSelected"; a fifth trace "RGBallLines".
TEST(StereoView, SelectedAndLaterTracesTakeTheirColours) {
  StereoScene scene(0, 0, 0);
  PatternModel& m = scene.engine.model;
  scene.engine.style.stereoBackground = {0, 0, 0, 1};
  scene.engine.style.selectedTrace = {1, 0, 1, 1};
  for (int i = 0; i < 4; ++i) scene.AddTrace({std::cos(0.3f * float(i)), std::sin(0.3f * float(i)), 0.05f * float(i)});
  scene.AddTrace({0, 1, 0});
  m.selectedTrace = 0;
  const std::vector<uint8_t> img = scene.Draw();
  // Trace 0: plane x = 0, the vertical diameter; (1, 0, 1) shows magenta, stored (1, 0, 1).
  const rendertest::Rgb top = BestNear(img, PixelOf(Matrix3d::Identity(), {0, -0.6f, 0.8f}), 0);
  EXPECT_GT(top.r, 200);
  EXPECT_GT(top.b, 200);
  EXPECT_LT(top.g, 10);
  // Trace 4: plane y = 0, the horizontal diameter, in (0, 1, 0) at width 1.
  const rendertest::Rgb right = BestNear(img, PixelOf(Matrix3d::Identity(), {0.6f, 0, 0.8f}), 1);
  EXPECT_GT(right.g, 150);
  EXPECT_LT(right.r + right.b, 10);
}

// Band edges: the two small circles theta on either side of the plane, in "RGBbands"; none for a
// theta of 0.0001 rad or less.
TEST(StereoView, BandEdgesLieThetaFromThePlane) {
  StereoScene scene(0, 0, 0);
  PatternModel& m = scene.engine.model;
  m.showTraces = 0;
  scene.engine.style.stereoBackground = {0, 0, 0, 1};
  const float theta = 0.1f;
  scene.AddTrace({1, 0, 0}, theta);        // plane x = 0
  scene.AddTrace({0, 1, 0}, 0.0001f);      // plane y = 0: no edges
  const std::vector<uint8_t> img = scene.Draw();
  EXPECT_EQ(scene.view.drawnCircles, 2);
  const Matrix3d id = Matrix3d::Identity();
  for (float side : {1.0f, -1.0f}) {
    // Edge point: 30 degrees up the plane, theta towards +-x.
    const Vector3d d = Normalize({side * std::sin(theta), -0.5f * std::cos(theta), 0.866f * std::cos(theta)});
    const Pixel p = PixelOf(id, d);
    EXPECT_GT(MaxNear(img, p, 0), 200) << side;  // blue (0, 0, 1) shown: stored red
  }
  // The plane itself (no trace drawn) and the second plane stay background.
  EXPECT_EQ(MaxNear(img, PixelOf(id, {0, -0.5f, 0.866f}), 0), 0);
  EXPECT_EQ(MaxNear(img, PixelOf(id, {0.5f, 0, 0.866f}), 0), 0);
}

TEST(StereoView, AnglesBetweenPolesAndPlanes) {
  const Matrix3d id = Matrix3d::Identity();
  // Planes at 120 degrees: the acute angle 60.
  const Vector3d n1{1, 0, 0};
  const Vector3d n2{std::cos(DegToRad(120)), std::sin(DegToRad(120)), 0};
  EXPECT_NEAR(StereoView::PlaneAngleDegrees(n1, n2), 60.0f, 0.01f);
  // Identical directions: 0, also when the dot product rounds above 1.
  const Vector3d big{0.57735f, 0.57736f, 0.57736f};
  ASSERT_GT(Dot(big, big), 1.0f);
  EXPECT_EQ(StereoView::PoleAngleDegrees(id, big, big), 0.0f);
  EXPECT_EQ(StereoView::PlaneAngleDegrees(big, big), 0.0f);
  // A pole below the view hemisphere counts by its upper end.
  EXPECT_NEAR(StereoView::PoleAngleDegrees(id, {0, 0, 1}, Normalize({1, 0, -1})), 45.0f, 0.01f);
}

}  // namespace

namespace {

// Bright pixels of the window target in rows [y0, y1) of a 400 x 400 panel at its top-left.
int BrightPixels(const std::vector<uint8_t>& rgba, int width, int y0, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < 400; ++x) {
      const uint8_t* p = rgba.data() + (size_t(y) * width + x) * 4;
      if (p[0] > 128 && p[1] > 128 && p[2] > 128) ++n;
    }
  return n;
}

// The info lines: the trace and pole counts near the bottom of the panel always, the Bragg angle
// and spacing of a hovered band at its top only while one is hovered.
TEST(StereoView, InfoLinesShowTheBandOfTheHoveredTraceOnly) {
  StereoScene scene(0, 0, 0);
  PatternModel& m = scene.engine.model;
  RenderContext& ctx = Ctx();
  scene.AddTrace({1, 0, 0}, 0.02f);
  auto draw = [&] {
    ctx.windowTarget.Bind();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, 400, 400);
    scene.view.DrawStereoInfo();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    std::vector<uint8_t> rgba;
    RenderContext::ReadRgba(ctx.windowTarget, rgba);
    return rgba;
  };
  const int w = ctx.windowTarget.width;
  std::vector<uint8_t> img = draw();
  EXPECT_GT(BrightPixels(img, w, 356, 368), 0);  // "[uvw]: /0" at y = 0.896
  EXPECT_GT(BrightPixels(img, w, 368, 380), 0);  // "(hkl): /1" at y = 0.922
  EXPECT_EQ(BrightPixels(img, w, 8, 42), 0);
  m.hoveredTrace = 0;
  img = draw();
  EXPECT_GT(BrightPixels(img, w, 8, 42), 0);     // theta, 1/d and d at y = 0.026 .. 0.078
}

}  // namespace

namespace {

// With a pattern revision given, the stereographic pattern is drawn again only when something it
// depends on changed; the panel still shows it from its target.
TEST(StereoView, PatternIsRedrawnOnlyWhenAnInputChanged) {
  StereoScene scene(200, 100, 50);
  scene.view.patternRevision = 1;
  std::vector<uint8_t> img = scene.Draw();
  EXPECT_EQ(scene.view.patternRenders, 1u);
  img = scene.Draw();
  EXPECT_EQ(scene.view.patternRenders, 1u);
  EXPECT_NEAR(At(img, 400, 400).r, 200, 2);
  scene.engine.model.rotMx = RotationX(5);
  img = scene.Draw();
  EXPECT_EQ(scene.view.patternRenders, 2u);
  scene.view.patternRevision = 2;   // a new pattern in the same texture
  img = scene.Draw();
  EXPECT_EQ(scene.view.patternRenders, 3u);
}

}  // namespace
