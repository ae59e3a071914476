// The "Funk transform" and "Funk zoom" panels inside the window's frame, on the example pattern:
// the transform fills the panel's disc and settles, the zoom shows its own colour-mapped image,
// a Ctrl press moves the zoom, double clicks make base traces, Ctrl+S writes the transform.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "app/planes_band.h"
#include "app/platform_sdl.h"
#include "gui/control_layout.h"
#include "gui/window_manager.h"
#include "io/pattern_image.h"
#include "io/results_files.h"
#include "support/test_support.h"
#include "support/window_fixture.h"

using namespace varnex;
namespace fs = std::filesystem;

namespace {

constexpr int kSettleFrames = 80;

using testsupport::Rgb;

class FunkPanelTest : public testsupport::WindowTest {
 protected:
  void SetUp() override {
    OpenExample();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(band_->PanelReady(kFunkPanel)) << "a program of the Funk views failed to link";
    // Each frame below does its whole share of work: the sphere map built and a rested view
    // integrated in the frame that needs them (the window spreads both over frames, which
    // StartUpShowsACoarseViewFirstAndSettlesOnTheWholeBuildsPicture checks).
    band_->funk.buildInSlices = false;
  }

  // As the "display" and "zoom" check boxes do.
  void ShowFunk(bool filtered) {
    band_->controls.SetChecked(kCheckFunkDisplay, true);
    band_->controls.SetChecked(kCheckFunkFiltered, filtered);
    band_->engine.view.funkFiltered = filtered ? 1 : 0;
    band_->engine.windowManager.BringToFront(kFunkPanel);
  }
  void ShowZoom() {
    band_->controls.SetChecked(kCheckFunkZoom, true);
    band_->engine.windowManager.BringToFront(kFunkZoomPanel);
  }

  void Frame() {
    band_->RunFrame();
    EXPECT_EQ(band_->glErrorStage, nullptr);
    Screenshot();
  }
  // Frames until the transform's range stops adjusting; false when it did not within the bound.
  bool Settle() {
    for (int i = 0; i < kSettleFrames; ++i) {
      Frame();
      if (!band_->funk.funkRange.adjusting) return true;
    }
    return false;
  }

  // The client pixel of content fraction (u, v) of a panel.
  void ContentPixel(int32_t id, float u, float v, int* x, int* y) const {
    const WindowManager& wm = band_->engine.windowManager;
    const CanvasWindow* w = wm.Find(id);
    ASSERT_NE(w, nullptr);
    *x = w->x + int(u * float(w->width));
    *y = w->y + wm.barHeight + int(v * float(w->height));
  }
  Rgb Content(int32_t id, float u, float v) const {
    int x = 0, y = 0;
    ContentPixel(id, u, v, &x, &y);
    return At(x, y);
  }
};

int Spread(const Rgb& c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}); }

TEST_F(FunkPanelTest, ShowsTheTransformOfTheFloatTargetInsideItsDisc) {
  ShowFunk(false);
  ASSERT_TRUE(Settle()) << "the range did not settle within " << kSettleFrames << " frames";
  ASSERT_TRUE(band_->engine.windowManager.Find(kFunkPanel)->visible);
  std::vector<float> transform;
  RenderContext::ReadRed(band_->render.funkTarget, transform);
  ASSERT_EQ(transform.size(), size_t(800) * 800);
  // A grid over the disc: every point grey and the image's value at that point.
  int ring = 0, ringLit = 0, darkest = 255, brightest = 0;
  for (float v = 0.06f; v <= 0.94f; v += 0.04f)
    for (float u = 0.06f; u <= 0.94f; u += 0.04f) {
      const float r = std::hypot(u - 0.5f, v - 0.5f);
      if (r > 0.45f) continue;
      SCOPED_TRACE(testing::Message() << "u " << u << " v " << v);
      const Rgb c = Content(kFunkPanel, u, v);
      EXPECT_LE(Spread(c), 3) << "no overlay is drawn without traces: the transform is grey";
      const float t = transform[size_t(int(v * 800)) * 800 + size_t(int(u * 800))];
      EXPECT_NEAR(c.g, std::clamp(t, 0.0f, 1.0f) * 255, 16);
      if (r < 0.25f) continue;
      ++ring;
      ringLit += c.g > 40;
      darkest = std::min(darkest, c.g);
      brightest = std::max(brightest, c.g);
    }
  // Planes whose great circles cross the pattern are lit; the planes nearly parallel to the
  // screen meet it nowhere and stay black at the disc's centre.
  EXPECT_EQ(ringLit, ring);
  EXPECT_GT(brightest - darkest, 30) << "the bands' spots stand out of the transform";
  EXPECT_LT(Content(kFunkPanel, 0.5f, 0.5f).g, 10);
}

TEST_F(FunkPanelTest, FilteredShowsDarkEdgesOnWhite) {
  ShowFunk(true);
  ASSERT_TRUE(Settle());
  int white = 0, dark = 0, samples = 0;
  for (float v = 0.2f; v <= 0.8f; v += 0.02f)
    for (float u = 0.2f; u <= 0.8f; u += 0.02f) {
      if (std::hypot(u - 0.5f, v - 0.5f) > 0.3f) continue;
      const Rgb c = Content(kFunkPanel, u, v);
      ++samples;
      white += c.g > 200;
      dark += c.g < 150;
    }
  EXPECT_GT(white, samples / 2);
  EXPECT_GT(dark, 0);
}

TEST_F(FunkPanelTest, SettledTransformIsKeptUntilANewPatternArrives) {
  ShowFunk(false);
  ASSERT_TRUE(Settle());
  Frame();   // the transform with the range the last adjustment left
  const int computed = band_->funk.transformsComputed;
  const uint32_t stereoRenders = band_->stereo.patternRenders;
  const FunkRange range = band_->funk.funkRange;
  Frame();
  Frame();
  EXPECT_EQ(band_->funk.transformsComputed, computed);
  EXPECT_EQ(band_->stereo.patternRenders, stereoRenders);
  EXPECT_EQ(band_->funk.funkRange.lower, range.lower);
  EXPECT_EQ(band_->funk.funkRange.upper, range.upper);
  // Loading the pattern again uploads its texture: the transform is computed anew and its
  // normalisation starts over.
  const uint32_t revision = band_->patternRevision;
  ASSERT_TRUE(band_->LoadPatternFile(folder_.string(), "si_in", "tif"));
  EXPECT_GT(band_->patternRevision, revision);
  EXPECT_EQ(band_->funkResetRequest, 1);
  ShowFunk(false);
  Frame();
  EXPECT_EQ(band_->funk.transformsComputed, computed + 1);
  EXPECT_EQ(band_->funkResetRequest, 0);
  // The normalisation started over and settled within that frame, on the same range as before.
  EXPECT_EQ(band_->funk.funkRange.adjusting, 0);
  EXPECT_EQ(band_->funk.funkRange.lower, range.lower);
  EXPECT_EQ(band_->funk.funkRange.upper, range.upper);
}

// A Ctrl click at client pixel (x, y): in the transform it picks a trace, and the point becomes
// the zoom's centre while no trace is chosen.
void CtrlPress(CPlanesBand& band, int x, int y) {
  band.OnMouseDown(kInputLeftButton | kInputControl, x, y);
  band.OnMouseUp(0, x, y);
}

TEST_F(FunkPanelTest, ZoomPanelShowsItsColourMappedImage) {
  ShowFunk(false);
  ShowZoom();
  Frame();
  // At the view's centre the zoom would look at planes that meet the pattern nowhere.
  int x = 0, y = 0;
  ContentPixel(kFunkPanel, 0.7f, 0.3f, &x, &y);
  CtrlPress(*band_, x, y);
  ShowZoom();   // the press brought the transform to the front
  Frame();
  ASSERT_TRUE(band_->engine.windowManager.Find(kFunkZoomPanel)->visible);
  EXPECT_GT(band_->funk.zoomsComputed, 0);
  // The viridis map never shows grey, unlike the grey transform in the shared view image.
  int coloured = 0, samples = 0;
  for (float v = 0.1f; v <= 0.9f; v += 0.1f)
    for (float u = 0.1f; u <= 0.9f; u += 0.1f) {
      const Rgb c = Content(kFunkZoomPanel, u, v);
      ++samples;
      coloured += Spread(c) > 40;
    }
  EXPECT_GT(coloured, samples * 9 / 10);
  // The red dot at the zoom's centre.
  int red = -1000;
  ContentPixel(kFunkZoomPanel, 0.5f, 0.5f, &x, &y);
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      const Rgb c = At(x + dx, y + dy);
      red = std::max(red, c.r - c.g - c.b);
    }
  EXPECT_GT(red, 100);
}

TEST_F(FunkPanelTest, CtrlPressInTheTransformMovesTheZoom) {
  ShowFunk(false);
  ShowZoom();
  int x = 0, y = 0;
  ContentPixel(kFunkPanel, 0.3f, 0.7f, &x, &y);
  CtrlPress(*band_, x, y);
  ShowZoom();
  Frame();
  std::vector<Rgb> before;
  for (float u = 0.1f; u <= 0.9f; u += 0.1f) before.push_back(Content(kFunkZoomPanel, u, 0.3f));
  const int zooms = band_->funk.zoomsComputed;
  ContentPixel(kFunkPanel, 0.7f, 0.3f, &x, &y);
  const CanvasWindow* w = band_->engine.windowManager.Find(kFunkPanel);
  const float u = float(x - w->x) / float(w->width);
  const float v = float(y - w->y - band_->engine.windowManager.barHeight) / float(w->height);
  CtrlPress(*band_, x, y);
  EXPECT_NEAR(band_->funk.zoomCentre.x, 2 * u - 1, 0.01f);
  EXPECT_NEAR(band_->funk.zoomCentre.y, 2 * v - 1, 0.01f);
  EXPECT_EQ(band_->engine.model.selectedTrace, -1);
  ShowZoom();
  Frame();
  EXPECT_EQ(band_->funk.zoomsComputed, zooms + 1);
  int changed = 0, i = 0;
  for (float uu = 0.1f; uu <= 0.9f; uu += 0.1f, ++i) {
    const Rgb a = before[size_t(i)], b = Content(kFunkZoomPanel, uu, 0.3f);
    changed += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 30;
  }
  EXPECT_GT(changed, 2);
}

TEST_F(FunkPanelTest, DoubleClicksMakeBaseTracesThatCtrlPicks) {
  ShowFunk(false);
  Frame();
  const float points[4][2] = {{0.3f, 0.3f}, {0.7f, 0.32f}, {0.68f, 0.7f}, {0.35f, 0.66f}};
  int px[4], py[4];
  for (int i = 0; i < 4; ++i) {
    ContentPixel(kFunkPanel, points[i][0], points[i][1], &px[i], &py[i]);
    band_->OnDoubleClick(kInputLeftButton, px[i], py[i]);
    EXPECT_EQ(band_->engine.model.traceCount, i + 1);
  }
  Frame();
  // The complete quadrilateral of the four base traces.
  EXPECT_EQ(band_->engine.poleCount, 9);
  EXPECT_EQ(band_->engine.model.traceCount, 7);
  EXPECT_EQ(band_->funk.drawnTraceDots, 7);
  // Each base trace's normal lies where it was double-clicked.
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    CtrlPress(*band_, px[i], py[i]);
    EXPECT_EQ(band_->engine.model.selectedTrace, i);
  }
}

TEST_F(FunkPanelTest, CtrlSWritesTheTransform) {
  ShowFunk(false);
  Frame();
  band_->ExportResults();
  const fs::path file = folder_ / "Results" / "si_in" / ("si_in" + std::string(kFunkSuffix));
  bool written = false;
  for (const fs::path& f : band_->lastExport.written) written = written || f == file;
  EXPECT_TRUE(written);
  for (const std::string& s : band_->lastExport.skipped) EXPECT_NE(s, kFunkSuffix);
  ArgbImage img;
  ASSERT_TRUE(DecodeImageFile(file, img));
  ASSERT_EQ(img.width, 800);
  ASSERT_EQ(img.height, 800);
  // Grey, lit around the dark centre (the blue byte carries the value).
  for (int x = 240; x <= 560; x += 40) {
    SCOPED_TRACE(x);
    EXPECT_GT(BlueOf(img.At(x, 120)), 40) << "the transform is in the image";
  }
  band_->RunFrame();
  EXPECT_EQ(band_->glErrorStage, nullptr);
}

}  // namespace

namespace {

// How far the view resampled from the sphere map lies from the transform integrated directly
// for the same orientation, brightness and range: over the pixels of the disc (radius 0.95).
struct Agreement {
  float maxDiff = 0, meanDiff = 0, within2Levels = 0;
};
Agreement Compare(const std::vector<float>& a, const std::vector<float>& b) {
  Agreement g;
  int n = 0, close = 0;
  double sum = 0;
  for (int y = 0; y < 800; ++y)
    for (int x = 0; x < 800; ++x) {
      const float px = (float(x) + 0.5f) / 400 - 1, py = (float(y) + 0.5f) / 400 - 1;
      if (px * px + py * py > 0.95f * 0.95f) continue;
      const size_t i = size_t(y) * 800 + size_t(x);
      const float d = std::fabs(std::clamp(a[i], 0.0f, 1.0f) - std::clamp(b[i], 0.0f, 1.0f));
      g.maxDiff = std::max(g.maxDiff, d);
      sum += d;
      close += d <= 2.0f / 255;
      ++n;
    }
  g.meanDiff = float(sum / n);
  g.within2Levels = float(close) / float(n);
  return g;
}

Matrix3d Turned(float degX, float degY) {
  const float a = DegToRad(degX), b = DegToRad(degY);
  const float ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
  // Rows of Ry(b) * Rx(a).
  Matrix3d m;
  const float r[9] = {cb, sb * sa, sb * ca, 0, ca, -sa, -sb, cb * sa, cb * ca};
  for (int i = 0; i < 9; ++i) m.m[i] = r[i];
  return m;
}

// A turn resamples the kept sphere map instead of integrating the transform again, and shows
// nearly what the direct integration shows for that orientation (the look-up blurs only the
// steep rim where a plane's circle starts to meet the pattern); once the view has rested, the
// directly integrated transform replaces it and the settled picture is exactly today's.
TEST_F(FunkPanelTest, TurnResamplesTheSphereMapAndTheRestedViewIsTheDirectTransform) {
  ShowFunk(false);
  Frame();
  EXPECT_EQ(band_->funk.funkRange.adjusting, 0) << "the range settles in the first frame";
  const int computed = band_->funk.transformsComputed;
  const int resampled = band_->funk.resamplesDrawn;
  EXPECT_EQ(computed, 1);
  PatternModel& m = band_->engine.model;
  for (const auto& [degX, degY] : {std::pair{25.0f, -10.0f}, std::pair{-40.0f, 65.0f}}) {
    SCOPED_TRACE(testing::Message() << "turned " << degX << ", " << degY);
    m.rotMx = Turned(degX, degY);
    Frame();
    EXPECT_EQ(band_->funk.transformsComputed, computed) << "a turn integrates nothing";
    std::vector<float> resampledImage, direct, settled;
    RenderContext::ReadRed(band_->render.funkTarget, resampledImage);
    // The view rests: the next frame integrates the transform for this orientation.
    const int refinements = band_->funk.refinements;
    std::this_thread::sleep_for(FunkView::kRestBeforeRefine + std::chrono::milliseconds(20));
    EXPECT_TRUE(band_->funk.RefinementDue(std::chrono::steady_clock::now()));
    EXPECT_TRUE(band_->FrameDue()) << "a rested view asks for its frame";
    Frame();
    EXPECT_EQ(band_->funk.refinements, refinements + 1);
    EXPECT_FALSE(band_->FrameDue());
    RenderContext::ReadRed(band_->render.funkTarget, settled);
    band_->render.funkTarget.Bind();
    band_->funk.ComputeFunk(band_->render.patternTexture.id(), false);
    RenderContext::ReadRed(band_->render.funkTarget, direct);
    EXPECT_EQ(settled, direct);
    const Agreement g = Compare(resampledImage, direct);
    EXPECT_LT(g.meanDiff, 1.0f / 255);
    EXPECT_GT(g.within2Levels, 0.95f);
  }
  EXPECT_EQ(band_->funk.resamplesDrawn, resampled + 2);
  EXPECT_EQ(band_->funk.transformsComputed, computed);

  // A new brightness rescales the map's values: no integration, and the rested view is again
  // the direct transform of the dimmed pattern.
  m.patternBrightness = 0.8f;
  Frame();
  EXPECT_EQ(band_->funk.transformsComputed, computed);
  EXPECT_EQ(band_->funk.resamplesDrawn, resampled + 3);
  band_->funk.restBeforeRefine = std::chrono::milliseconds(0);
  Frame();
  band_->funk.restBeforeRefine = FunkView::kRestBeforeRefine;
  std::vector<float> dimmed, dimmedDirect;
  RenderContext::ReadRed(band_->render.funkTarget, dimmed);
  band_->render.funkTarget.Bind();
  band_->funk.ComputeFunk(band_->render.patternTexture.id(), false);
  RenderContext::ReadRed(band_->render.funkTarget, dimmedDirect);
  EXPECT_EQ(dimmed, dimmedDirect);
  // A new PC integrates the map again; so does a new pattern upload.
  m.pc.z += 0.02f;
  Frame();
  EXPECT_EQ(band_->funk.transformsComputed, computed + 1);
  ASSERT_TRUE(band_->LoadPatternFile(folder_.string(), "si_in", "tif"));
  ShowFunk(false);
  Frame();
  EXPECT_EQ(band_->funk.transformsComputed, computed + 2);
}

// As the window starts: the first frame resamples a coarse map and asks for more frames, which
// build the full map a slice each (the zoom is not looked up in a map still being built); once
// complete, the range settles on it exactly as a whole build settles it, and the rested view is
// integrated on the ticks, a band of rows each, into exactly the direct transform.
TEST_F(FunkPanelTest, StartUpShowsACoarseViewFirstAndSettlesOnTheWholeBuildsPicture) {
  band_->funk.buildInSlices = true;
  band_->funk.restBeforeRefine = std::chrono::hours(1);
  ShowFunk(false);
  ShowZoom();
  Frame();
  const int computed = band_->funk.transformsComputed;
  EXPECT_TRUE(band_->funk.BuildPending()) << "the first frame does not wait for the whole map";
  EXPECT_EQ(band_->funk.funkRange.adjusting, 1) << "the range waits for the full map";
  std::vector<float> coarse, direct;
  RenderContext::ReadRed(band_->render.funkTarget, coarse);
  band_->render.funkTarget.Bind();
  const FunkRange adjusting = band_->funk.funkRange;   // a direct transform adjusts it a step
  band_->funk.ComputeFunk(band_->render.patternTexture.id(), false);
  band_->funk.funkRange = adjusting;
  RenderContext::ReadRed(band_->render.funkTarget, direct);
  // The coarse view already shows the transform: lit where it is, its bands where they are
  // (its range is the one settled on it, so the values are compared by their correlation).
  int lit = 0, n = 0;
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  for (size_t i = 0; i < coarse.size(); ++i) {
    if (direct[i] <= 0.2f) continue;
    const double a = coarse[i], b = direct[i];
    ++n;
    lit += a > 0.1f;
    sa += a, sb += b, saa += a * a, sbb += b * b, sab += a * b;
  }
  ASSERT_GT(n, 10000);
  EXPECT_GT(lit, n * 95 / 100);
  const double cov = sab / n - sa / n * sb / n;
  const double r = cov / std::sqrt((saa / n - sa / n * sa / n) * (sbb / n - sb / n * sb / n));
  EXPECT_GT(r, 0.9) << "the coarse view follows the transform";

  const int zoomPreviews = band_->funk.zoomPreviews, resampled = band_->funk.resamplesDrawn;
  const int slices = FunkSphere::kSide / FunkSphere::kSliceRows;
  band_->funk.restBeforeRefine = std::chrono::milliseconds(0);
  // The timer ticks build the map without a frame, a slice after the other (a tick that comes
  // while the GL still integrates the last one adds none): nothing on screen changes until it is
  // complete, and its completion asks for the frame that shows it.
  int ticks = 0;
  while (band_->funk.BuildPending() && ticks < 100000) {
    EXPECT_FALSE(band_->FrameDue()) << "a map being built needs no frame";
    EXPECT_EQ(band_->funk.refinements, 0) << "a view of a map being built is not integrated";
    band_->OnTimerTick();
    ++ticks;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GE(ticks, slices);
  EXPECT_FALSE(band_->funk.BuildPending());
  EXPECT_TRUE(band_->FrameDue()) << "the complete map asks for its frame";
  Frame();
  EXPECT_EQ(band_->funk.resamplesDrawn, resampled + 1) << "the view from the complete map";
  EXPECT_EQ(band_->funk.transformsComputed, computed) << "one map, built in slices";
  EXPECT_EQ(band_->funk.zoomPreviews, zoomPreviews) << "no look-up in a map being built";
  EXPECT_EQ(band_->funk.funkRange.adjusting, 0);
  const FunkRange sliced = band_->funk.funkRange;
  std::vector<float> slicedResampled, wholeResampled;
  RenderContext::ReadRed(band_->render.funkTarget, slicedResampled);
  EXPECT_FALSE(band_->FrameDue()) << "the view from the complete map was shown";
  // The rested view: the ticks integrate it a band of rows each, without a frame; the view keeps
  // its resampled picture until all rows are integrated, and the completion asks for the frame
  // that shows it.
  ticks = 0;
  while (band_->funk.refinements == 0 && ticks < 100000) {
    EXPECT_FALSE(band_->FrameDue()) << "a rested view being integrated needs no frame";
    band_->OnTimerTick();
    if (++ticks == 1) {
      std::vector<float> meantime;
      RenderContext::ReadRed(band_->render.funkTarget, meantime);
      EXPECT_TRUE(meantime == slicedResampled) << "the resampled view stays until the end";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GE(ticks, FunkView::kSize / FunkView::kRefineRows);
  EXPECT_EQ(band_->funk.refinements, 1);
  EXPECT_TRUE(band_->FrameDue()) << "the integrated view asks for its frame";
  Frame();
  EXPECT_FALSE(band_->FrameDue());
  std::vector<float> settled;
  RenderContext::ReadRed(band_->render.funkTarget, settled);

  // The same start built whole in one frame, as a new pattern restarts it: the same range and
  // the same rested picture, value for value.
  band_->funk.buildInSlices = false;
  band_->funk.restBeforeRefine = std::chrono::hours(1);
  band_->funkResetRequest = 1;
  Frame();
  EXPECT_FALSE(band_->funk.BuildPending());
  EXPECT_EQ(band_->funk.funkRange.lower, sliced.lower);
  EXPECT_EQ(band_->funk.funkRange.upper, sliced.upper);
  RenderContext::ReadRed(band_->render.funkTarget, wholeResampled);
  EXPECT_EQ(slicedResampled, wholeResampled) << "the map built in slices is the whole map";
  band_->funk.restBeforeRefine = std::chrono::milliseconds(0);
  Frame();
  EXPECT_EQ(band_->funk.refinements, 2);
  std::vector<float> whole;
  RenderContext::ReadRed(band_->render.funkTarget, whole);
  EXPECT_EQ(settled, whole);
}

// While the view turns, the zoom of the selected trace is looked up in the sphere map (close to
// the integrated zoom); once it has rested the zoom is integrated again for that orientation.
TEST_F(FunkPanelTest, TurnLooksTheZoomUpAndTheRestedZoomIsIntegrated) {
  // The example's project: its traces lie on bands, so the zoom of one shows structure.
  // (Under another name: switching saves the open project over its own file.)
  fs::copy_file(testsupport::SourceDir() / "examples" / "si_in.tif", folder_ / "si_b.tif");
  fs::copy_file(testsupport::SourceDir() / "examples" / "si_in.gpd", folder_ / "si_b.gpd");
  ASSERT_TRUE(band_->LoadPatternFile(folder_.string(), "si_b", "tif"));
  ShowFunk(false);
  ShowZoom();
  PatternModel& m = band_->engine.model;
  Frame();
  ASSERT_GT(m.traceCount, 3);
  m.selectedTrace = 3;
  band_->funk.restBeforeRefine = std::chrono::hours(1);
  Frame();
  const int zooms = band_->funk.zoomsComputed, previews = band_->funk.zoomPreviews;
  m.rotMx = Turned(10, -15);
  Frame();
  EXPECT_EQ(band_->funk.zoomsComputed, zooms) << "a turn integrates no zoom";
  EXPECT_EQ(band_->funk.zoomPreviews, previews + 1);
  std::vector<float> lookedUp, integrated;
  RenderContext::ReadRed(band_->render.zoomRawTarget, lookedUp);
  band_->funk.restBeforeRefine = std::chrono::milliseconds(0);
  EXPECT_TRUE(band_->funk.ZoomRefinementDue(std::chrono::steady_clock::now()));
  EXPECT_TRUE(band_->FrameDue());
  Frame();
  EXPECT_EQ(band_->funk.zoomsComputed, zooms + 1);
  EXPECT_FALSE(band_->funk.ZoomRefinementDue(std::chrono::steady_clock::now()));
  RenderContext::ReadRed(band_->render.zoomRawTarget, integrated);
  ASSERT_EQ(lookedUp.size(), integrated.size());
  float lo = 1e9f, hi = -1e9f;
  double diff = 0;
  for (size_t i = 0; i < integrated.size(); ++i) {
    lo = std::min(lo, integrated[i]);
    hi = std::max(hi, integrated[i]);
    diff += std::fabs(lookedUp[i] - integrated[i]);
  }
  ASSERT_GT(hi - lo, 0.02f) << "the zoom shows some structure";
  EXPECT_LT(diff / double(integrated.size()), 0.05 * (hi - lo)) << "the look-up is close";

  // The wheel turns the zoomed base trace: its moving zoom is looked up too.
  band_->funk.restBeforeRefine = std::chrono::hours(1);
  band_->engine.windowManager.BringToFront(kGnomonicPanel);
  const CanvasWindow* g = band_->engine.windowManager.Find(kGnomonicPanel);
  band_->engine.selectionIsTrace = 1;
  band_->OnMouseWheel(0, 120, g->x + g->width / 2, g->y + band_->engine.windowManager.barHeight + g->height / 2);
  Frame();
  EXPECT_EQ(band_->funk.zoomsComputed, zooms + 1);
  EXPECT_EQ(band_->funk.zoomPreviews, previews + 2);
}

}  // namespace
