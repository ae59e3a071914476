// The master-pattern view on a hidden context: the Funk transform of a synthetic stereographic
// master pattern (one bright band on a grey disc) read back at the pixels where the band's pole
// appears, unturned, turned and over the (polar angle, azimuth) map; the panel's edge image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <chrono>
#include <thread>
#include <vector>

#include "io/pattern_image.h"
#include "model/pattern_model.h"
#include "render/gl_test_context.h"
#include "render/funk_passes.h"
#include "render/master_pattern_view.h"
#include "render/pattern_texture.h"
#include "render/shader_library.h"

using namespace varnex;

namespace {

RenderContext& Ctx() { return *rendertest::ContextOrFail(); }

constexpr int kSmall = 96;   // side of the float target the transform tests draw into
const float kBandHalfWidth = std::sin(5 * 3.14159265f / 180);

Vector3d BandPole() { return Normalize({0.5f, 0.5f, 1}); }

// 1024 x 1024 grey RGB: 255 within 5 degrees of the band's great circle, 51 elsewhere in the
// disc; outside the disc black, or the disc's grey when `repeatBorder`.
std::vector<uint8_t> MasterPatternBytes(bool repeatBorder) {
  std::vector<uint8_t> bytes(kMasterPatternStagingBytes);
  const Vector3d pole = BandPole();
  for (int j = 0; j < kMasterPatternSide; ++j) {
    for (int i = 0; i < kMasterPatternSide; ++i) {
      const float sx = (float(i) + 0.5f) / kMasterPatternSide * 2 - 1;
      const float sy = (float(j) + 0.5f) / kMasterPatternSide * 2 - 1;
      const float r2 = sx * sx + sy * sy;
      uint8_t v = repeatBorder ? 51 : 0;
      if (r2 < 1) {
        const Vector3d d{2 * sx / (1 + r2), 2 * sy / (1 + r2), (1 - r2) / (1 + r2)};
        v = std::fabs(Dot(d, pole)) < kBandHalfWidth ? 255 : 51;
      }
      uint8_t* p = bytes.data() + (size_t(j) * kMasterPatternSide + i) * 3;
      p[0] = p[1] = p[2] = v;
    }
  }
  return bytes;
}

struct FloatTarget {
  GLuint fbo = 0, tex = 0, depth = 0;
  int side;
  explicit FloatTarget(int s) : side(s) {
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, side, side, 0, GL_RED, GL_FLOAT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, side, side);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    glViewport(0, 0, side, side);
  }
  ~FloatTarget() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    glDeleteRenderbuffers(1, &depth);
    glDeleteTextures(1, &tex);
  }
  bool Complete() const { return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE; }
  std::vector<float> Read() const {
    std::vector<float> out(size_t(side) * side);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, side, side, GL_RED, GL_FLOAT, out.data());
    return out;
  }
};

// The pixel (of a side x side view, y from the top) where view direction w appears.
struct Pixel {
  int x, y;
};
Pixel StereoPixel(const Vector3d& w, int side) {
  const Vector2f s = StereoProject(w);
  return {int(std::floor((s.x + 1) / 2 * float(side))), int(std::floor((s.y + 1) / 2 * float(side)))};
}

float MaxNear(const std::vector<float>& img, int side, Pixel p, int r = 1) {
  float best = -1;
  for (int dy = -r; dy <= r; ++dy)
    for (int dx = -r; dx <= r; ++dx) {
      const int x = std::clamp(p.x + dx, 0, side - 1), y = std::clamp(p.y + dy, 0, side - 1);
      best = std::max(best, img[size_t(y) * side + x]);
    }
  return best;
}

struct MasterScene {
  MasterPatternView view;
  std::unique_ptr<PatternModel> model = std::make_unique<PatternModel>();
  GLuint texture = 0;
  explicit MasterScene(bool repeatBorder = false) {
    RenderContext& ctx = Ctx();
    EXPECT_TRUE(view.Create(ctx.shaders, ctx.pointVertexArray.id()));
    view.model = model.get();
    glGenTextures(1, &texture);
    const std::vector<uint8_t> bytes = MasterPatternBytes(repeatBorder);
    UploadMasterPatternTexture(texture, bytes.data());
  }
  ~MasterScene() { glDeleteTextures(1, &texture); }
  std::vector<float> Transform(Program program, bool identity = false) {
    FloatTarget t(kSmall);
    EXPECT_TRUE(t.Complete());
    view.ComputeMasterFunk(texture, program, identity);
    EXPECT_TRUE(RenderContext::CheckGl("master funk"));
    return t.Read();
  }
};

TEST(MasterPatternView, TransformPeaksAtTheBandsPole) {
  MasterScene scene;
  const std::vector<float> img = scene.Transform(Program::MasterFunkStereo);
  // The band's own great circle: every sample bright, 3 x mean.
  const Pixel pole = StereoPixel(BandPole(), kSmall);
  EXPECT_GT(MaxNear(img, kSmall, pole), 2.5f);
  // A plane that crosses the band twice sees the grey disc: about 3 x 0.2.
  const Pixel other = StereoPixel(Normalize({-0.6f, 0.3f, 1}), kSmall);
  const float v = img[size_t(other.y) * kSmall + other.x];
  EXPECT_GT(v, 0.55f);
  EXPECT_LT(v, 1.0f);
}

TEST(MasterPatternView, BlackOutsideTheDiscEqualsARepeatedBorder) {
  MasterScene black(false), repeated(true);
  const std::vector<float> a = black.Transform(Program::MasterFunkStereo);
  const std::vector<float> b = repeated.Transform(Program::MasterFunkStereo);
  float worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
  EXPECT_LT(worst, 0.03f);
  // The angular map counts every sample inside the disc, so it does not depend on the outside
  // either; it is the plain mean (no factor 3).
  const std::vector<float> c = black.Transform(Program::MasterFunkAngular);
  const std::vector<float> d = repeated.Transform(Program::MasterFunkAngular);
  worst = 0;
  for (size_t i = 0; i < c.size(); ++i) worst = std::max(worst, std::fabs(c[i] - d[i]));
  EXPECT_LT(worst, 0.03f);
}

TEST(MasterPatternView, TurnedByRotMxLikeTheStereographicView) {
  MasterScene scene;
  // A quarter turn about the view axis: crystal x shows along view y.
  Matrix3d m;
  m.m[0] = 0, m.m[1] = -1, m.m[3] = 1, m.m[4] = 0;
  scene.model->rotMx = m;
  const std::vector<float> img = scene.Transform(Program::MasterFunkStereo);
  const Pixel turned = StereoPixel(ToViewFrame(m, BandPole()), kSmall);
  const Pixel unturned = StereoPixel(BandPole(), kSmall);
  EXPECT_GT(MaxNear(img, kSmall, turned), 2.5f);
  EXPECT_LT(MaxNear(img, kSmall, unturned), 1.0f);
  // The identity orientation ignores rotMx.
  const std::vector<float> id = scene.Transform(Program::MasterFunkStereo, true);
  EXPECT_GT(MaxNear(id, kSmall, unturned), 2.5f);
}

TEST(MasterPatternView, AngularMapPlacesThePoleByPolarAngleAndAzimuth) {
  MasterScene scene;
  const std::vector<float> img = scene.Transform(Program::MasterFunkAngular);
  const Vector3d n = BandPole();
  const float alpha = std::acos(n.z), beta = std::atan2(n.y, n.x);
  const Pixel p{int(alpha / 3.14159265f * kSmall), int(beta / 3.14159265f * kSmall)};
  const float peak = MaxNear(img, kSmall, p);
  EXPECT_GT(peak, 0.9f);
  EXPECT_LT(peak, 1.01f);
  // Away from it: the grey mean with the two crossings.
  EXPECT_LT(img[size_t(kSmall / 2) * kSmall + kSmall * 3 / 4], 0.5f);
}

TEST(MasterPatternView, PanelShowsTheEdgesOfTheTransform) {
  RenderContext& ctx = Ctx();
  MasterScene scene;
  const std::vector<uint8_t> bytes = MasterPatternBytes(false);
  UploadMasterPatternTexture(ctx.masterPatternTexture.id(), bytes.data());
  scene.view.DrawMasterPattern(ctx, false);
  ASSERT_TRUE(RenderContext::CheckGl("master pattern panel"));
  std::vector<uint8_t> rgba;
  RenderContext::ReadRgba(ctx.viewTarget, rgba);
  auto grey = [&](int x, int y) { return int(rgba[(size_t(y) * 800 + x) * 4 + 1]); };
  // Inside the bright patch around the pole the transform is flat: white. Around it, the edge
  // where the circles leave the band: dark.
  const Pixel pole = StereoPixel(BandPole(), 800);
  EXPECT_GT(grey(pole.x, pole.y), 200);
  int darkest = 255;
  for (int dx = 6; dx < 40; ++dx) darkest = std::min(darkest, grey(pole.x + dx, pole.y));
  EXPECT_LT(darkest, 80);
  int light = 0;
  for (int y = 180; y < 220; y += 4)
    for (int x = 180; x < 220; x += 4) light += grey(x, y) > 180;
  EXPECT_GT(light, 80);   // of 100

  // The same inputs again: the kept image, without a new transform, even over a spoilt target
  // (and without the refinement of a rested view, which comes below).
  scene.view.restBeforeRefine = std::chrono::hours(1);
  const int computed = scene.view.computedImages;
  ctx.viewTarget.Bind();
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  scene.view.DrawMasterPattern(ctx, false);
  EXPECT_EQ(scene.view.computedImages, computed);
  std::vector<uint8_t> again;
  RenderContext::ReadRgba(ctx.viewTarget, again);
  EXPECT_EQ(again, rgba);
  // A new texture upload integrates the transform again; a turn only resamples it.
  ++scene.view.textureRevision;
  scene.view.DrawMasterPattern(ctx, false);
  EXPECT_EQ(scene.view.computedImages, computed + 1);
  const int resampled = scene.view.resampledImages;
  scene.model->rotMx.m[0] = 0, scene.model->rotMx.m[1] = -1;
  scene.model->rotMx.m[3] = 1, scene.model->rotMx.m[4] = 0;
  scene.view.DrawMasterPattern(ctx, false);
  EXPECT_EQ(scene.view.computedImages, computed + 1);
  EXPECT_EQ(scene.view.resampledImages, resampled + 1);
  std::vector<uint8_t> resampledView;
  RenderContext::ReadRgba(ctx.viewTarget, resampledView);
  // Once the turned view rested, its transform is integrated directly: the settled picture is
  // the edge image of the direct transform, byte for byte.
  scene.view.restBeforeRefine = MasterPatternView::kRestBeforeRefine;
  std::this_thread::sleep_for(MasterPatternView::kRestBeforeRefine + std::chrono::milliseconds(20));
  EXPECT_TRUE(scene.view.RefinementDue(std::chrono::steady_clock::now()));
  scene.view.DrawMasterPattern(ctx, false);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(scene.view.refinements, 1);
  EXPECT_FALSE(scene.view.RefinementDue(std::chrono::steady_clock::now()));
  std::vector<uint8_t> settled, direct;
  RenderContext::ReadRgba(ctx.viewTarget, settled);
  ctx.funkTarget.Bind();
  scene.view.ComputeMasterFunk(ctx.masterPatternTexture.id(), Program::MasterFunkStereo, false);
  ctx.viewTarget.Bind();
  scene.view.DrawEdgeImage(ctx.funkTarget.color.id());
  RenderContext::ReadRgba(ctx.viewTarget, direct);
  EXPECT_EQ(settled, direct);
  // The resampled picture was close to it: most pixels within a few grey levels.
  int close = 0;
  for (size_t i = 1; i < direct.size(); i += 4) close += std::abs(int(direct[i]) - int(resampledView[i])) <= 8;
  EXPECT_GT(close, int(direct.size() / 4) * 9 / 10);
  const int refinedComputed = scene.view.computedImages, refinedResampled = scene.view.resampledImages;
  scene.view.DrawMasterPattern(ctx, false);
  EXPECT_EQ(scene.view.computedImages, refinedComputed);
  EXPECT_EQ(scene.view.resampledImages, refinedResampled);
  RenderContext::ReadRgba(ctx.viewTarget, again);
  EXPECT_EQ(again, settled) << "the refined image is kept";
  RenderContext::ReadRgba(ctx.viewTarget, again);
  EXPECT_NE(again, rgba);
}

}  // namespace

namespace {

// Built over frames (as the window builds it): the first drawing resamples a coarse map, the
// timer ticks build the full map a slice each and the next drawing resamples it, and the ticks
// integrate the rested view a band of rows each; the settled picture is the whole build's, byte
// for byte.
TEST(MasterPatternView, SlicedBuildSettlesOnTheWholeBuildsPicture) {
  RenderContext& ctx = Ctx();
  const std::vector<uint8_t> bytes = MasterPatternBytes(false);
  UploadMasterPatternTexture(ctx.masterPatternTexture.id(), bytes.data());
  auto settle = [&](MasterScene& scene) {
    scene.view.restBeforeRefine = std::chrono::milliseconds(0);
    int drawings = 0;
    do {
      scene.view.DrawMasterPattern(ctx, false);
      ++drawings;
    } while ((scene.view.BuildPending() || scene.view.RefinementDue(std::chrono::steady_clock::now())) &&
             drawings < 100);
    std::vector<uint8_t> rgba;
    RenderContext::ReadRgba(ctx.viewTarget, rgba);
    return std::pair{drawings, rgba};
  };
  MasterScene whole;
  whole.view.restBeforeRefine = std::chrono::hours(1);
  whole.view.DrawMasterPattern(ctx, false);
  std::vector<uint8_t> wholeResampled, slicedResampled;
  RenderContext::ReadRgba(ctx.viewTarget, wholeResampled);
  const auto [wholeDrawings, wholePicture] = settle(whole);
  EXPECT_EQ(wholeDrawings, 1) << "the integration in one drawing";

  MasterScene sliced;
  sliced.view.buildInSlices = true;
  sliced.view.restBeforeRefine = std::chrono::hours(1);
  sliced.view.DrawMasterPattern(ctx, false);
  EXPECT_TRUE(sliced.view.BuildPending());
  EXPECT_FALSE(sliced.view.RefinementDue(std::chrono::steady_clock::now() + std::chrono::hours(2)))
      << "a view of a map being built is not integrated";
  std::vector<uint8_t> coarse;
  RenderContext::ReadRgba(ctx.viewTarget, coarse);
  // The coarse picture already shows the band's edges where the whole build shows them.
  int close = 0;
  for (size_t i = 1; i < coarse.size(); i += 4) close += std::abs(int(coarse[i]) - int(wholePicture[i])) <= 16;
  EXPECT_GT(close, int(coarse.size() / 4) * 8 / 10);
  // Slices between the drawings (the window's timer ticks) keep the coarse picture until the
  // map is complete; the next drawing resamples the full map.
  int slices = 0, calls = 0;
  while (sliced.view.BuildPending() && calls < 100000) {
    // A call while the GL still integrates the last slice starts none.
    const int before = sliced.view.BuildRowsLeft();
    sliced.view.AdvanceBuild();
    ++calls;
    if (sliced.view.BuildRowsLeft() == before) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    ++slices;
    if (slices == 2) {
      sliced.view.DrawMasterPattern(ctx, false);
      std::vector<uint8_t> kept;
      RenderContext::ReadRgba(ctx.viewTarget, kept);
      EXPECT_EQ(kept, coarse);
    }
  }
  EXPECT_EQ(slices, FunkSphere::kSide / FunkSphere::kSliceRows);
  sliced.view.DrawMasterPattern(ctx, false);
  RenderContext::ReadRgba(ctx.viewTarget, slicedResampled);
  EXPECT_EQ(slicedResampled, wholeResampled) << "the map built in slices is the whole map";
  // The rested view: AdvanceRefinement (the window's ticks) integrates it a band of rows a call,
  // each once the GL has integrated the previous band; a drawing meanwhile keeps the resampled
  // picture, and the drawing after the last band shows the whole build's picture.
  sliced.view.restBeforeRefine = std::chrono::milliseconds(0);
  calls = 0;
  while (sliced.view.refinements == 0 && calls < 100000) {
    const bool done = sliced.view.AdvanceRefinement(ctx, std::chrono::steady_clock::now());
    if (++calls == 1) {
      EXPECT_FALSE(done);
      sliced.view.DrawMasterPattern(ctx, false);
      std::vector<uint8_t> meantime;
      RenderContext::ReadRgba(ctx.viewTarget, meantime);
      EXPECT_EQ(meantime, slicedResampled) << "the resampled picture stays until the end";
    }
    if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GE(calls, 800 / kRefineRowsPerFrame);
  EXPECT_EQ(sliced.view.refinements, 1);
  EXPECT_FALSE(sliced.view.RefinementDue(std::chrono::steady_clock::now()));
  sliced.view.DrawMasterPattern(ctx, false);
  std::vector<uint8_t> picture;
  RenderContext::ReadRgba(ctx.viewTarget, picture);
  EXPECT_EQ(sliced.view.computedImages, 1) << "one map, built in slices";
  EXPECT_EQ(picture, wholePicture);
  const auto [drawings, kept] = settle(sliced);
  EXPECT_EQ(drawings, 1) << "nothing left to integrate";
  EXPECT_EQ(kept, wholePicture);
}

}  // namespace
