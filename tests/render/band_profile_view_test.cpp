// The band profiles on the GPU: a pattern with one band of known half width measured through the
// sampling and slope passes, the rows compared with the CPU sampling, and the "Band profile"
// panel's plot and texts where a user sees them.
#include "render/band_profile_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "io/pattern_image.h"
#include "render/gl_test_context.h"
#include "render/pattern_texture.h"

using namespace varnex;
using rendertest::PixelAt;
using rendertest::Rgb;

namespace {

constexpr int kImageSide = 1000;   // pattern texture side 1024
constexpr float kHalfWidthDeg = 2.0f;
constexpr float kSoftDeg = 0.35f;  // logistic edge width, wide enough to tell the plot's lines apart
const Vector3d kPc{0.5f, 0.5f, 0.6f};

Vector3d BandNormal() { return Normalize({0.1f, 1, 0.2f}); }

// Intensity 0.25..0.95 with a slight background slope; the band is bright.
float BandIntensity(float x, float y) {
  const Vector3d d = Normalize({x - kPc.x, y - kPc.y, kPc.z});
  const float angle = RadToDeg(std::asin(std::clamp(Dot(d, BandNormal()), -1.0f, 1.0f)));
  const float inside = (kHalfWidthDeg - std::fabs(angle)) / kSoftDeg;
  return 0.25f + 0.05f * x + 0.03f * y + 0.65f / (1 + std::exp(-inside));
}

// The texels as the GPU's linear filter reads them (texel centres at (i + 0.5) / side).
struct TexelSampler {
  const std::vector<uint8_t>* texels;
  int side;
  float scale;
  static float Sample(const void* self, float x, float y) {
    const TexelSampler& s = *static_cast<const TexelSampler*>(self);
    const float u = x * s.scale * float(s.side) - 0.5f, v = y * s.scale * float(s.side) - 0.5f;
    const int i = int(std::floor(u)), j = int(std::floor(v));
    const float fu = u - float(i), fv = v - float(j);
    auto at = [&](int a, int b) {
      a = std::clamp(a, 0, s.side - 1);
      b = std::clamp(b, 0, s.side - 1);
      return float((*s.texels)[(size_t(b) * size_t(s.side) + size_t(a)) * 3]) / 255.0f;
    };
    return (at(i, j) * (1 - fu) + at(i + 1, j) * fu) * (1 - fv) +
           (at(i, j + 1) * (1 - fu) + at(i + 1, j + 1) * fu) * fv;
  }
};

class BandProfileView : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ctx_ = rendertest::SharedContext();
    if (!ctx_) return;
    image_ = new ArgbImage;
    image_->width = image_->height = kImageSide;
    image_->pixels.resize(size_t(kImageSide) * kImageSide);
    for (int j = 0; j < kImageSide; ++j)
      for (int i = 0; i < kImageSide; ++i) {
        const float v = BandIntensity((float(i) + 0.5f) / kImageSide, (float(j) + 0.5f) / kImageSide);
        const auto b = uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
        image_->pixels[size_t(j) * kImageSide + size_t(i)] = Argb(255, b, b, b);
      }
    texels_ = new std::vector<uint8_t>;
    layout_ = UploadPatternTexture(ctx_->patternTexture.id(), *image_, *texels_);
  }

  void SetUp() override {
    if (!ctx_) GTEST_SKIP() << "no GL context, status " << rendertest::SharedContextStatus();
    model_ = std::make_unique<PatternModel>();
    PatternModel& m = *model_;
    m.pc = kPc;
    m.textureScale = layout_.textureScale;
    m.y_to_x = layout_.y_to_x;
    m.derivativeFilter = 5;
    m.traceCount = 2;
    m.planeNormal[0] = BandNormal();
    m.planeNormal[1] = {0, 0, 1};   // parallel to the pattern: its circles never reach it
    m.profileBandWidth[1] = m.profileCentreOffset[1] = m.profileAmplitude[1] = 9;   // stale
    m.selectedTrace = 0;
    ASSERT_TRUE(profiler_.Create(ctx_->shaders));
    profiler_.model = &m;
    CanvasWindow* w = wm_.Find(kProfilePanel);
    ASSERT_NE(w, nullptr);
    w->x = 20;
    w->y = 30;
    w->width = 600;
    w->height = 300;
    w->visible = 1;
  }

  // The profiles, sampled once per test that needs them.
  void Measure() {
    ctx_->windowTarget.Bind();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    profiler_.DrawBandProfile(*ctx_, wm_, true, 1);
    ASSERT_TRUE(RenderContext::CheckGl("band profile"));
  }

  // Redraws the panel from the last read-back (no sampling) and reads the screen.
  void DrawPanelOnly() {
    ctx_->windowTarget.Bind();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    profiler_.DrawBandProfile(*ctx_, wm_, false, 1);
    ASSERT_TRUE(RenderContext::CheckGl("band profile plot"));
    ctx_->Screenshot(rendertest::kScreenWidth, rendertest::kScreenHeight, screen_);
  }

  // Screen pixel of plot device point (X, Y): x from -1 (-6°) to 1 (+6°), y from -1 at the top.
  int Px(float X) const {
    const CanvasWindow* w = wm_.Find(kProfilePanel);
    return w->x + int(std::lround((X + 1) / 2 * float(w->width)));
  }
  int Py(float Y) const {
    const CanvasWindow* w = wm_.Find(kProfilePanel);
    return w->y + wm_.barHeight + int(std::lround((Y + 1) / 2 * float(w->height)));
  }
  static float XOfDeg(float deg) { return deg / kProfileThetaRange; }

  // True when a pixel within `r` of (x, y) satisfies `f`.
  bool Near(int x, int y, int r, const std::function<bool(Rgb)>& f) const {
    for (int dy = -r; dy <= r; ++dy)
      for (int dx = -r; dx <= r; ++dx)
        if (f(PixelAt(screen_, rendertest::kScreenWidth, x + dx, y + dy))) return true;
    return false;
  }
  static bool Green(Rgb p) { return p.g > 110 && p.r < 60 && p.b < 60; }
  static bool Red(Rgb p) { return p.r > 110 && p.g < 60 && p.b < 60; }
  static bool LightGrey(Rgb p) {
    return p.r > 120 && std::abs(p.r - p.g) < 12 && std::abs(p.g - p.b) < 12;
  }
  static bool Grey(Rgb p) { return p.r > 60 && std::abs(p.r - p.g) < 12 && std::abs(p.g - p.b) < 12; }
  static bool Black(Rgb p) { return p.r < 20 && p.g < 20 && p.b < 20; }
  static bool White(Rgb p) { return p.r > 235 && p.g > 235 && p.b > 235; }

  int CountIn(int x0, int y0, int x1, int y1, bool (*f)(Rgb)) const {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += f(PixelAt(screen_, rendertest::kScreenWidth, x, y)) ? 1 : 0;
    return n;
  }

  static RenderContext* ctx_;
  static ArgbImage* image_;
  static std::vector<uint8_t>* texels_;
  static PatternTextureLayout layout_;
  std::unique_ptr<PatternModel> model_;
  BandProfiler profiler_;
  WindowManager wm_;
  std::vector<uint8_t> screen_;
};

RenderContext* BandProfileView::ctx_ = nullptr;
ArgbImage* BandProfileView::image_ = nullptr;
std::vector<uint8_t>* BandProfileView::texels_ = nullptr;
PatternTextureLayout BandProfileView::layout_{};

}  // namespace

TEST_F(BandProfileView, MeasuresTheHalfWidthOfTheBand) {
  Measure();
  EXPECT_EQ(profiler_.sampledRows, 2);
  const PatternModel& m = *model_;
  EXPECT_NEAR(m.profileBandWidth[0], kHalfWidthDeg, 0.03f);
  EXPECT_NEAR(m.profileCentreOffset[0], 0, 0.03f);
  EXPECT_GT(m.profileAmplitude[0], 0);
  // The trace whose circles leave the pattern: no edges, its stale values overwritten.
  EXPECT_EQ(m.profileBandWidth[1], 0);
  EXPECT_EQ(m.profileCentreOffset[1], 0);
  EXPECT_EQ(m.profileAmplitude[1], 0);
  for (int c = 0; c < kProfileLength; c += 37) ASSERT_EQ(profiler_.ProfileRow(1)[c], 0) << c;
}

TEST_F(BandProfileView, GpuRowsMatchTheCpuSamplingAndSlope) {
  Measure();
  std::vector<float> cpu(kProfileLength), slope(kProfileLength);
  const TexelSampler sampler{texels_, layout_.side, layout_.textureScale};
  SampleProfileRow(BandNormal(), kPc, layout_.y_to_x, &TexelSampler::Sample, &sampler, cpu.data());
  const float* gpu = profiler_.ProfileRow(0);
  float worst = 0;
  for (int c = 0; c < kProfileLength; ++c) worst = std::max(worst, std::fabs(gpu[c] - cpu[size_t(c)]));
  EXPECT_LT(worst, 0.01f);
  // A bright band is a dip of the stored profile.
  EXPECT_LT(gpu[512], gpu[100] - 0.5f);
  // The slope pass is the CPU's sliding slope of the GPU row.
  ProfileDerivativeRow(gpu, DerivativeWindow(5), slope.data());
  const float* d = profiler_.DerivativeRow(0);
  for (int c = 0; c < kProfileLength; ++c)
    ASSERT_NEAR(d[c], slope[size_t(c)], 1e-3f * (1 + std::fabs(slope[size_t(c)]))) << c;
}

TEST_F(BandProfileView, BandFitOnTheGpuRowMatchesTheCpuMeasurement) {
  // The width the panel offers comes from the CPU profile of the working image; fitted to the
  // GPU's own row instead it must give the same band.
  Measure();
  const float* gpu = profiler_.ProfileRow(0);
  std::vector<float> mean(kProfileLength), weight(kProfileLength);
  for (int c = 0; c < kProfileLength; ++c) {
    mean[size_t(c)] = -gpu[c];
    weight[size_t(c)] = gpu[c] != 0 ? 1.0f : 0.0f;
  }
  const float lambda = 0.08588f;
  const BandMeasurement onGpu = FitBandProfile(mean.data(), weight.data(), lambda, nullptr);
  auto scratch = std::make_unique<BandMeasureScratch>();
  const BandMeasurement onCpu = MeasureTraceBand(*image_, BandNormal(), kPc, lambda, nullptr, *scratch);
  ASSERT_EQ(onGpu.verdict, BandVerdict::kGood) << onGpu.reason;
  ASSERT_EQ(onCpu.verdict, BandVerdict::kGood) << onCpu.reason;
  EXPECT_EQ(onGpu.order, onCpu.order);
  EXPECT_NEAR(onGpu.thetaDeg, onCpu.thetaDeg, 0.01f);
  EXPECT_NEAR(onGpu.centreOffsetDeg, onCpu.centreOffsetDeg, 0.01f);
  EXPECT_NEAR(onCpu.thetaDeg, kHalfWidthDeg, 0.04f);
}

TEST_F(BandProfileView, PlotShowsEdgesProfileAndDerivative) {
  Measure();
  model_->theta[0] = DegToRad(2.0f);
  DrawPanelOnly();
  const ProfilePlotResult r = profiler_.lastPlot;
  EXPECT_NEAR(r.average, kHalfWidthDeg, 0.03f);
  EXPECT_NEAR(r.asymmetry, 0, 0.03f);
  EXPECT_GT(r.amplitude, 0);

  // Green edge marks at -2° (seen low in the panel, where the derivative does not reach) and
  // +2° (seen high).
  EXPECT_TRUE(Near(Px(XOfDeg(-2)), Py(0.8f), 2, Green));
  EXPECT_TRUE(Near(Px(XOfDeg(2)), Py(-0.8f), 2, Green));
  // The profile: in the band's middle it lies along the top, outside along the bottom.
  EXPECT_TRUE(Near(Px(XOfDeg(-0.7f)), Py(-0.985f), 2, LightGrey));
  EXPECT_TRUE(Near(Px(XOfDeg(-4.5f)), Py(0.985f), 2, LightGrey));
  // The derivative: its strongest falling slope reaches the top at the left edge, its rising one
  // the bottom at the right edge, and it is red.
  EXPECT_TRUE(Near(Px(XOfDeg(-2)), Py(-0.97f), 3, Red));
  EXPECT_TRUE(Near(Px(XOfDeg(2)), Py(0.95f), 3, Red));
  // Axes.
  EXPECT_TRUE(Near(Px(XOfDeg(-3.3f)), Py(0), 1, Grey));
  EXPECT_TRUE(Near(Px(0), Py(0.5f), 1, Grey));
  // Nothing between the lines.
  EXPECT_TRUE(Black(PixelAt(screen_, rendertest::kScreenWidth, Px(XOfDeg(-3.3f)), Py(-0.5f))));
  EXPECT_TRUE(Black(PixelAt(screen_, rendertest::kScreenWidth, Px(XOfDeg(3.3f)), Py(0.45f))));
}

TEST_F(BandProfileView, BandAngleGridAtMultiplesOfTheta) {
  Measure();
  model_->theta[0] = DegToRad(2.0f);
  DrawPanelOnly();
  // ±4°: dashed. A dash covers y = 2i / 15 - 1 to (2i + 1) / 15 - 1, a gap the next fifteenth.
  for (const float deg : {-4.0f, 4.0f}) {
    const int x = Px(XOfDeg(deg));
    EXPECT_TRUE(Near(x, Py(-1 + 6.5f / 15), 1, Grey)) << deg;
    EXPECT_TRUE(Black(PixelAt(screen_, rendertest::kScreenWidth, x, Py(-1 + 7.5f / 15)))) << deg;
    EXPECT_TRUE(Near(x, Py(-1 + 8.5f / 15), 1, Grey)) << deg;
  }
  // No line at ±5° or ±3°: they are not multiples of 2°.
  for (const float deg : {-5.0f, -3.0f, 3.0f, 5.0f})
    EXPECT_FALSE(Near(Px(XOfDeg(deg)), Py(-1 + 6.5f / 15), 1, Grey)) << deg;

  // With theta 1.5° the lines move to ±3° and ±4.5°.
  model_->theta[0] = DegToRad(1.5f);
  DrawPanelOnly();
  EXPECT_TRUE(Near(Px(XOfDeg(-3)), Py(-1 + 6.5f / 15), 1, Grey));
  EXPECT_TRUE(Near(Px(XOfDeg(4.5f)), Py(-1 + 6.5f / 15), 1, Grey));
  EXPECT_FALSE(Near(Px(XOfDeg(-4)), Py(-1 + 6.5f / 15), 1, Grey));
}

TEST_F(BandProfileView, ResultTextsBesideThePlot) {
  Measure();
  DrawPanelOnly();
  const CanvasWindow* w = wm_.Find(kProfilePanel);
  // Five lines from 1.5 bar heights down, each 0.017 * 1.01 * 800 pixels: white text at the left.
  const int top = w->y + 30, bottom = w->y + 30 + 5 * 14 + 8;
  EXPECT_GT(CountIn(w->x, top, w->x + 150, bottom, White), 40);
  // None in the lower half of the panel.
  EXPECT_EQ(CountIn(w->x, w->y + 200, w->x + 150, w->y + 300, White), 0);
}

TEST_F(BandProfileView, PrintsTheBandFitAndItsVerdictUnderTheResults) {
  Measure();
  BandMeasurement m;
  m.verdict = BandVerdict::kGood;
  m.order = 1;
  m.thetaDeg = 2.0f;
  m.thetaSigmaDeg = 0.01f;
  profiler_.measured = &m;
  DrawPanelOnly();
  const CanvasWindow* w = wm_.Find(kProfilePanel);
  // Without a solution the results take four lines from 1.5 bar heights down, each 0.017 * 1.01
  // * 800 pixels; then the fit in white and "good" in green.
  const int line = 14, top = w->y + 28 + 4 * line;
  const auto verdictGreen = [](Rgb p) { return p.g > 150 && p.r < 140 && p.b < 140; };
  const auto verdictOrange = [](Rgb p) { return p.r > 200 && p.g > 120 && p.g < 230 && p.b < 120; };
  EXPECT_GT(CountIn(w->x, top, w->x + 150, top + line, White), 20);
  EXPECT_GT(CountIn(w->x, top + line, w->x + 150, top + 2 * line, verdictGreen), 10);

  // A band that is not good: its verdict in orange, and no green text.
  m.verdict = BandVerdict::kWeak;
  DrawPanelOnly();
  EXPECT_GT(CountIn(w->x, top + line, w->x + 150, top + 2 * line, verdictOrange), 10);
  EXPECT_EQ(CountIn(w->x, top + line, w->x + 150, top + 2 * line, verdictGreen), 0);

  // Without a fit at hand nothing is printed there.
  profiler_.measured = nullptr;
  DrawPanelOnly();
  EXPECT_EQ(CountIn(w->x, top + 1, w->x + 150, top + 2 * line, White), 0);
  EXPECT_EQ(CountIn(w->x, top + 1, w->x + 150, top + 2 * line, verdictGreen), 0);
}

TEST_F(BandProfileView, NoTraceSelectedShowsOnlyTheMessage) {
  Measure();
  model_->selectedTrace = -1;
  DrawPanelOnly();
  const CanvasWindow* w = wm_.Find(kProfilePanel);
  // Inside the border, short of the grip in the bottom-right corner.
  const int x0 = w->x + 4, x1 = w->x + w->width - wm_.barHeight - 4;
  const int y0 = w->y + wm_.barHeight + 1, y1 = w->y + wm_.barHeight + w->height - 4;
  EXPECT_GT(CountIn(x0, y0, x0 + 300, y0 + 50, White), 60);   // "No trace selected", large
  EXPECT_EQ(CountIn(x0, y0, x1, y1, Green), 0);
  EXPECT_EQ(CountIn(x0, y0, x1, y1, Red), 0);
  EXPECT_EQ(CountIn(x0, y0 + 60, x1, y1, Grey), 0);
  EXPECT_EQ(profiler_.lastPlot.amplitude, 0);
}

TEST_F(BandProfileView, ProfilesOnlyResampledWhenDue) {
  Measure();
  const float measured = model_->profileBandWidth[0];
  model_->planeNormal[0] = {0, 0, 1};   // would give no edges if sampled again
  DrawPanelOnly();
  EXPECT_EQ(model_->profileBandWidth[0], measured);
  EXPECT_TRUE(Near(Px(XOfDeg(-2)), Py(0.8f), 2, Green));
}
