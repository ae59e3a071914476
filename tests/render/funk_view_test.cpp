// The Funk transform and zoom drawn on a hidden context and read back: a band's spot at its
// plane normal, the range rule for a dimmed pattern, the overlay's marks, the zoom's normal and
// band-edge circle, and the circle search of the edge image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "document/engine.h"
#include "document/mouse.h"
#include "render/funk_range.h"
#include "render/funk_view.h"
#include "render/gl_test_context.h"
#include "render/stereo_view.h"
#include "support/synthetic_pattern.h"

using namespace varnex;

namespace {

RenderContext& Ctx() { return *rendertest::ContextOrFail(); }

struct Pixel {
  int x, y;
};
// The pixel of an n x n stereographic image where view-frame point s lies.
Pixel PixelOfPoint(const Vector2f& s, int n) {
  return {int(std::floor((s.x + 1) * float(n) / 2)), int(std::floor((s.y + 1) * float(n) / 2))};
}
Pixel PixelOf(const Matrix3d& rotMx, const Vector3d& d, int n = 800) {
  return PixelOfPoint(StereoProject(ToViewFrame(rotMx, Normalize(d))), n);
}

using testsupport::RotationX;

float RedAt(const std::vector<float>& img, int n, Pixel p) {
  return img[size_t(std::clamp(p.y, 0, n - 1)) * size_t(n) + size_t(std::clamp(p.x, 0, n - 1))];
}
rendertest::Rgb RgbAt(const std::vector<uint8_t>& rgba, int n, Pixel p) {
  const uint8_t* q = rgba.data() + (size_t(std::clamp(p.y, 0, n - 1)) * n + std::clamp(p.x, 0, n - 1)) * 4;
  return {q[0], q[1], q[2]};
}

// A pattern of grey 0.2 with one bright horizontal band through the PC: its plane has the normal
// (0, 1, 0), which RotationX(60) shows at (0, 0.5, 0.866) in the view.
struct FunkScene {
  Engine engine;
  FunkView view;
  GLuint texture = 0;
  std::vector<Vector3d> poles;

  FunkScene() {
    RenderContext& ctx = Ctx();
    EXPECT_TRUE(view.Create(ctx.shaders, &ctx.text));
    std::vector<uint8_t> texels(64 * 64 * 4);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const uint8_t v = (y >= 30 && y <= 33) ? 255 : 51;
        uint8_t* t = texels.data() + (y * 64 + x) * 4;
        t[0] = t[1] = t[2] = v;
        t[3] = 255;
      }
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    PatternModel& m = engine.model;
    m.pc = {0.5f, 0.5f, 0.5f};
    m.y_to_x = 1;
    m.textureScale = 1;
    m.patternBrightness = 1;
    m.rotMx = RotationX(60);
    m.traceCount = 1;
    m.planeNormal[0] = {0, 1, 0};
    m.theta[0] = 0;
    engine.style.baseTraces = {1, 0.5f, 0, 1};
    engine.style.funkTraces = {1, 1, 1, 1};
    engine.style.funkBandThickness = 2;
    engine.style.funkBandDotted = 0;
    view.model = &m;
    view.style = &engine.style;
    view.patternTexture = texture;
  }
  ~FunkScene() { glDeleteTextures(1, &texture); }

  std::vector<float> Transform(bool reset) {
    RenderContext& ctx = Ctx();
    ctx.funkTarget.Bind();
    view.ComputeFunk(texture, reset);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    std::vector<float> red;
    RenderContext::ReadRed(ctx.funkTarget, red);
    return red;
  }
  // The overlay alone on a black view image.
  std::vector<uint8_t> Overlay() {
    RenderContext& ctx = Ctx();
    ctx.viewTarget.Bind();
    glClearColor(0, 0, 0, 1);
    glClearDepth(1);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    view.DrawFunkOverlay();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    std::vector<uint8_t> rgba;
    RenderContext::ReadRgba(ctx.viewTarget, rgba);
    return rgba;
  }
};

// The band becomes a bright spot at its plane normal; a plane 20 degrees away crosses the band
// once and stays near the background. Then the range: the first read-back moves the bounds; a
// dimmed pattern (0.99 or less) is shown on (0, 1) whatever the range.
TEST(FunkView, BandIsABrightSpotAtItsNormalAndTheRangeRule) {
  FunkScene scene;
  PatternModel& m = scene.engine.model;
  const std::vector<float> img = scene.Transform(true);
  const Vector3d n{0, 1, 0};
  const Pixel spot = PixelOf(m.rotMx, n);
  const float peak = RedAt(img, 800, spot);
  EXPECT_GT(peak, 0.9f);
  const Vector3d tilted{0, std::cos(DegToRad(20)), std::sin(DegToRad(20))};
  EXPECT_LT(RedAt(img, 800, PixelOf(m.rotMx, tilted)), 0.4f);
  // After the first frame: lower bound 0 and probe 0.01, the upper bound moved towards the peak.
  EXPECT_EQ(scene.view.funkRange.lower, 0.0f);
  EXPECT_NEAR(scene.view.funkRange.probe, 0.01f, 1e-6f);
  EXPECT_LT(scene.view.funkRange.upper, 1.0f);
  EXPECT_TRUE(scene.view.funkRange.adjusting);

  scene.view.funkRange = {0.5f, 0.6f, 0.5f, 0.6f, 0};
  m.patternBrightness = 0.9f;
  const float dimmed = RedAt(scene.Transform(false), 800, spot);
  EXPECT_NEAR(dimmed, 0.9f * peak, 0.01f);
  m.patternBrightness = 1;
  const float mapped = RedAt(scene.Transform(false), 800, spot);
  EXPECT_NEAR(mapped, (peak - 0.5f) / 0.1f, 0.05f);
  EXPECT_EQ(scene.view.funkRange.lower, 0.5f);  // not adjusting: the range stays
}

// Overlay: the trace's normal as a dot in "RGB4firstLines" (written exchanged), the band's ring of
// the edges in green just inside its radius, a pole's zone circle through the trace normal.
TEST(FunkView, OverlayMarksTheNormalTheBandRingAndZoneCircles) {
  FunkScene scene;
  PatternModel& m = scene.engine.model;
  m.theta[0] = 0.05f;
  const Vector3d pole = Normalize({1, 0, 0.2f});  // its zone holds (0, 1, 0)
  scene.poles = {pole};
  m.drawnPoles = scene.poles.data();
  m.drawnPoleCount = 1;
  const std::vector<uint8_t> img = scene.Overlay();
  EXPECT_EQ(scene.view.drawnTraceDots, 1);
  EXPECT_EQ(scene.view.drawnBandRings, 1);
  EXPECT_EQ(scene.view.drawnZoneCircles, 1);

  const Vector2f c = StereoProject(ToViewFrame(m.rotMx, {0, 1, 0}));
  const rendertest::Rgb dot = RgbAt(img, 800, PixelOfPoint(c, 800));
  EXPECT_GT(dot.b, 230);  // (1, 0.5, 0) stored as (0, 0.5, 1)
  EXPECT_NEAR(dot.g, 128, 20);
  EXPECT_LT(dot.r, 20);

  // Ring radius of the edges theta around a normal alpha from the view axis.
  const float alpha = std::acos(ToViewFrame(m.rotMx, {0, 1, 0}).z);
  const float r = std::fabs(std::tan((alpha - 0.05f) / 2) - std::tan((alpha + 0.05f) / 2)) / 2;
  int green = 0;
  for (float a = 0; a < 6.28f; a += 0.5f) {
    const Vector2f p{c.x + (r - 0.003f) * std::cos(a), c.y + (r - 0.003f) * std::sin(a)};
    const rendertest::Rgb px = RgbAt(img, 800, PixelOfPoint(p, 800));
    if (px.g > 60 && px.r < 30 && px.b < 30) ++green;
  }
  EXPECT_GE(green, 8);
  // Outside the ring and away from the zone circle: black.
  const rendertest::Rgb outside = RgbAt(img, 800, PixelOfPoint({c.x + r + 0.02f, c.y}, 800));
  EXPECT_EQ(outside.r + outside.g + outside.b, 0);

  // The zone circle of the pole passes through (0, 0, 1) x pole directions, e.g. the point
  // 40 degrees up its great circle from (0, 1, 0).
  const Vector3d e = Normalize(Cross(pole, {0, 1, 0}));
  const Vector3d onZone = Normalize(Vector3d{0, 1, 0} * std::cos(DegToRad(40)) + e * std::sin(DegToRad(40)));
  const Pixel zp = PixelOf(m.rotMx, ToViewFrame(m.rotMx, onZone).z > 0 ? onZone : -onZone);
  int white = 0;
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx)
      white = std::max(white, RgbAt(img, 800, {zp.x + dx, zp.y + dy}).g);
  EXPECT_GT(white, 200);
}

// Band-offset marks: a segment from the normal along the meridian; an offset beyond 0.25 is drawn
// at 0.25 on its own side, flagged (blue component full in memory).
TEST(FunkView, ClippedOffsetMarkKeepsItsSide) {
  FunkScene scene;
  PatternModel& m = scene.engine.model;
  m.showPoles = 0;
  m.showBandEdges = 0;
  float offsets[1] = {-0.3f};
  scene.view.centreOffsets = offsets;
  const std::vector<uint8_t> img = scene.Overlay();
  EXPECT_EQ(scene.view.drawnOffsetMarks, 1);
  const Vector3d n{0, 1, 0};
  // The mark of -0.25 (s = 1: the normal is on the upper view hemisphere).
  auto end = [&](float o) { return n + (n * n.z - Vector3d{0, 0, 1}) * (1.1f * o); };
  auto mid = [&](float o) {
    const Vector2f a = StereoProject(ToViewFrame(m.rotMx, n));
    const Vector2f b = StereoProject(ToViewFrame(m.rotMx, Normalize(end(o))));
    // Two thirds of the way: clear of the trace dot at the normal.
    return PixelOfPoint({a.x + (b.x - a.x) * 0.66f, a.y + (b.y - a.y) * 0.66f}, 800);
  };
  auto maxBlue = [&](Pixel p) {
    int best = 0;
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) best = std::max(best, RgbAt(img, 800, {p.x + dx, p.y + dy}).b);
    return best;
  };
  EXPECT_GT(maxBlue(mid(-0.25f)), 100);  // c^2 of a two-pixel line
  EXPECT_EQ(maxBlue(mid(0.25f)), 0);
}

// Zoom: the window centres on the trace's normal, where the transform peaks; the display marks the
// centre red and the band-edge circle green at the radius the edges give.
TEST(FunkView, ZoomCentresOnTheNormalAndDrawsTheBandCircle) {
  FunkScene scene;
  PatternModel& m = scene.engine.model;
  RenderContext& ctx = Ctx();
  m.selectedTrace = 0;
  m.theta[0] = 0.05f;
  ctx.zoomRawTarget.Bind();
  ValueRange range;
  scene.view.ComputeZoom(scene.texture, &range, 0);
  std::vector<float> raw;
  RenderContext::ReadRed(ctx.zoomRawTarget, raw);
  const float centre = RedAt(raw, 256, {128, 128});
  EXPECT_GT(centre, 0.9f);
  EXPECT_LT(RedAt(raw, 256, {128, 5}), centre - 0.3f);
  EXPECT_NEAR(range.upper, centre, 0.02f);
  EXPECT_GT(range.lower, 0.0f);

  ctx.zoomDisplayTarget.Bind();
  scene.view.DrawZoomDisplay(ctx.zoomRawTarget.color.id(), &range);
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  std::vector<uint8_t> shown;
  RenderContext::ReadRgba(ctx.zoomDisplayTarget, shown);
  // The band circle's centre lies within 0.002 of the normal: its green disc covers the centre.
  const rendertest::Rgb mid = RgbAt(shown, 256, {128, 128});
  EXPECT_GT(mid.g, 230);
  EXPECT_LT(mid.r + mid.b, 30);
  // Band circle: centre and radius of the edges' stereographic images, window units of 0.1.
  const Vector3d w = ToViewFrame(m.rotMx, {0, 1, 0});
  const float alpha = std::acos(w.z);
  const float f = std::tan((alpha + 0.05f) / 2), b = std::tan((alpha - 0.05f) / 2);
  const float pole = w.y / (w.z + 1);
  const float cy = ((f + b) / 2 - pole) / 0.1f, radius = std::fabs(b - f) / 2 / 0.1f;
  int ring = 0;
  for (float a = 0; a < 6.28f; a += 0.4f) {
    const float qx = radius * std::cos(a), qy = cy + radius * std::sin(a);
    const rendertest::Rgb px = RgbAt(shown, 256, PixelOfPoint({qx, qy}, 256));
    if (px.g > 200 && px.r < 60 && px.b < 60) ++ring;
  }
  EXPECT_GE(ring, 12);
  // Halfway between the centre and the ring: the map, not green.
  const rendertest::Rgb inner = RgbAt(shown, 256, PixelOfPoint({radius / 2, cy}, 256));
  EXPECT_FALSE(inner.g > 200 && inner.r < 60 && inner.b < 60);

  // Without a selected trace there is no band circle, and the centre shows red.
  m.selectedTrace = -1;
  ctx.zoomDisplayTarget.Bind();
  scene.view.DrawZoomDisplay(ctx.zoomRawTarget.color.id(), &range);
  RenderContext::ReadRgba(ctx.zoomDisplayTarget, shown);
  const rendertest::Rgb red = RgbAt(shown, 256, {128, 128});
  EXPECT_GT(red.b, 230);  // (0, 0, 1) unexchanged: shown red
  EXPECT_LT(red.r + red.g, 30);

  // A flat zoom has no range: it shows the middle of the colour map, not black.
  const ValueRange flat{range.upper, range.upper};
  ctx.zoomDisplayTarget.Bind();
  scene.view.DrawZoomDisplay(ctx.zoomRawTarget.color.id(), &flat);
  RenderContext::ReadRgba(ctx.zoomDisplayTarget, shown);
  const rendertest::Rgb corner = RgbAt(shown, 256, {20, 20});
  EXPECT_GT(corner.r + corner.g + corner.b, 150);
}

// The circle search finds a dark ring drawn into an edge image, and marks it at the lower value.
TEST(FunkView, EdgeCircleSearchFindsTheDarkestCircle) {
  FunkScene scene;
  RenderContext& ctx = Ctx();
  const int n = 256;
  std::vector<float> img(size_t(n) * n, 1.0f);
  const float e = 0.3f, h = 0.04f, l = -0.06f;
  for (int i = 0; i < 2000; ++i) {
    const float a = float(i) * 6.2831853f / 2000;
    const int row = int((std::cos(a) * e + h) * n / 2 + n / 2);
    const int col = int((std::sin(a) * e + l) * n / 2 + n / 2);
    img[size_t(row) * n + size_t(col)] = 0.1f;
  }
  glBindTexture(GL_TEXTURE_2D, ctx.zoomEdgeTarget.color.id());
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, n, n, GL_RED, GL_FLOAT, img.data());
  ValueRange range;
  scene.view.FindEdgeCircle(ctx.zoomEdgeTarget, &range, true);
  ASSERT_TRUE(scene.view.edgeCircle.found);
  EXPECT_NEAR(scene.view.edgeCircle.radius, e, 0.011f);
  EXPECT_NEAR(scene.view.edgeCircle.rowOffset, h, 0.011f);
  EXPECT_NEAR(scene.view.edgeCircle.columnOffset, l, 0.011f);
  EXPECT_NEAR(range.lower, 0.1f, 1e-6f);
  EXPECT_NEAR(range.upper, 1.0f, 1e-6f);
}

// A pick on the trace's spot selects it (that the pick also makes the point the zoom centre is
// the window's part: FunkPanel's Ctrl-click test).
TEST(FunkView, TracePickAtTheNormal) {
  FunkScene scene;
  const Vector2f s = StereoProject(ToViewFrame(scene.engine.model.rotMx, {0, 1, 0}));
  const float px = (s.x + 1) / 2, py = (s.y + 1) / 2;
  EXPECT_EQ(PickTraceFunk(scene.engine.model, px, py), 0);
  EXPECT_EQ(PickTraceFunk(scene.engine.model, px + 0.1f, py), -1);
}

}  // namespace

namespace {

// With a symmetry mark the transform is taken of the pattern's stereographic image, which is
// already turned into the view: the band's spot stays at its normal for a turned view too.
TEST(FunkView, SymmetrisedTransformKeepsTheSpotAtTheNormal) {
  FunkScene scene;
  PatternModel& m = scene.engine.model;
  RenderContext& ctx = Ctx();
  m.showTraces = m.showPoles = m.showBandEdges = 0;
  m.symmetryMarkCount = 1;
  scene.engine.style.stereoBackground = {0, 0, 0, 1};
  StereoView stereo;
  ASSERT_TRUE(stereo.Create(ctx.shaders, &ctx.text));
  stereo.model = &m;
  stereo.style = &scene.engine.style;
  stereo.patternTexture = scene.texture;
  ctx.stereoPatternTarget.Bind();
  stereo.RenderStereoPattern();
  scene.view.DrawFunkTransform(ctx, false, true);
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  std::vector<uint8_t> img;
  RenderContext::ReadRgba(ctx.viewTarget, img);
  const int spot = RgbAt(img, 800, PixelOf(m.rotMx, {0, 1, 0})).r;
  const int tilted =
      RgbAt(img, 800, PixelOf(m.rotMx, {0, std::cos(DegToRad(20)), std::sin(DegToRad(20))})).r;
  EXPECT_EQ(spot, 255);  // 3 x the band's mean, saturated
  EXPECT_LT(tilted, 215);
}

}  // namespace

namespace {

// The transform is integrated once into the sphere map and its range settles in that first
// frame; an unchanged scene is then neither integrated nor resampled again (the kept view is
// copied), and a turn of the view only resamples the map: the spot follows its normal.
TEST(FunkView, TransformIsIntegratedOnceAndATurnOnlyResamplesIt) {
  FunkScene scene;
  PatternModel& m = scene.engine.model;
  RenderContext& ctx = Ctx();
  m.showTraces = m.showPoles = m.showBandEdges = 0;
  scene.view.patternRevision = 1;
  const int64_t readBacks = RenderContext::readBackCount;
  scene.view.DrawFunkTransform(ctx, false, true);
  EXPECT_EQ(scene.view.transformsComputed, 1);
  EXPECT_EQ(scene.view.resamplesDrawn, 1);
  EXPECT_FALSE(scene.view.funkRange.adjusting) << "settled from one read-back";
  EXPECT_EQ(RenderContext::readBackCount, readBacks + 1);
  scene.view.DrawFunkTransform(ctx, false, false);
  EXPECT_EQ(scene.view.transformsComputed, 1);
  EXPECT_EQ(scene.view.resamplesDrawn, 1);
  EXPECT_EQ(RenderContext::readBackCount, readBacks + 1);
  std::vector<uint8_t> img;
  RenderContext::ReadRgba(ctx.viewTarget, img);
  const Pixel spot = PixelOf(m.rotMx, {0, 1, 0});
  EXPECT_GT(RgbAt(img, 800, spot).r, 230);   // the copy shows the spot
  EXPECT_EQ(RgbAt(img, 800, spot).r, RgbAt(img, 800, spot).b);  // as grey

  m.rotMx = RotationX(50);
  scene.view.DrawFunkTransform(ctx, false, false);
  EXPECT_EQ(scene.view.transformsComputed, 1);
  EXPECT_EQ(scene.view.resamplesDrawn, 2);
  RenderContext::ReadRgba(ctx.viewTarget, img);
  EXPECT_GT(RgbAt(img, 800, PixelOf(m.rotMx, {0, 1, 0})).r, 230);
  EXPECT_LT(RgbAt(img, 800, spot).r, 200) << "the spot left its old place";
  // A new PC moves the band's plane: the map is integrated again.
  m.pc.y += 0.05f;
  scene.view.DrawFunkTransform(ctx, false, false);
  EXPECT_EQ(scene.view.transformsComputed, 2);
}

// The range replayed on one read-back ends where the frame-by-frame adjustment ends: the
// transform integrated again each frame with the range the previous frame left.
TEST(FunkView, ReplayedRangeEqualsTheFrameByFrameAdjustment) {
  FunkScene scene;
  std::vector<float> frame = scene.Transform(true);
  int frames = 1;
  while (scene.view.funkRange.adjusting && frames < 60) {
    frame = scene.Transform(false);
    ++frames;
  }
  ASSERT_FALSE(scene.view.funkRange.adjusting) << "the frames did not settle";
  const FunkRange byFrames = scene.view.funkRange;
  // The unmapped values: the transform on the plain range.
  scene.view.funkRange = {0, 1, 0, 1, 0};
  const std::vector<float> values = scene.Transform(false);
  FunkRange replayed;
  const int rounds = SettleFunkRange(values.data(), int(values.size()), true, replayed);
  EXPECT_EQ(rounds, frames);
  EXPECT_FALSE(replayed.adjusting);
  EXPECT_NEAR(replayed.lower, byFrames.lower, 1e-6f);
  EXPECT_NEAR(replayed.upper, byFrames.upper, 1e-4f);
  EXPECT_NEAR(replayed.probe, byFrames.probe, 1e-6f);
}

// Values that never fit (a black transform) or a collapsing range stop the adjustment instead of
// running it every frame.
TEST(FunkRangeReplay, StopsOnAHopelessRange) {
  const std::vector<float> black(1000, 0.0f);
  FunkRange r;
  const int rounds = SettleFunkRange(black.data(), int(black.size()), true, r, 50);
  EXPECT_LE(rounds, 50);
  EXPECT_FALSE(r.adjusting);
  EXPECT_TRUE(std::isfinite(r.lower) && std::isfinite(r.upper));
  // A dimmed pattern adjusts on the plain range: the same values give the same bounds whatever
  // range it starts from.
  std::vector<float> ramp(1000);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = 0.2f + 0.5f * float(i) / 999;
  FunkRange a, b;
  b.lower = 0.3f;
  SettleFunkRange(ramp.data(), int(ramp.size()), false, a);
  SettleFunkRange(ramp.data(), int(ramp.size()), false, b);
  EXPECT_FLOAT_EQ(a.upper, b.upper);
}

}  // namespace
