// The "Reciprocal lattice" panel inside the window's frame: with "3D" checked it shows the red
// origin of reciprocal space at its centre, and a drag across it turns rotMx.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/planes_band.h"
#include "app/platform_sdl.h"
#include "gui/control_layout.h"
#include "gui/window_manager.h"
#include "io/results_files.h"
#include "support/test_support.h"
#include "support/window_fixture.h"

using namespace varnex;
namespace fs = std::filesystem;

namespace {

// Also the row length used to index the screenshot, so the window must be opened at exactly this
// size.
constexpr int kClientW = 1840, kClientH = 980;

class ReciprocalPanelTest : public testsupport::WindowTest {
 protected:
  void SetUp() override {
    OpenExample({"si_in.tif"}, {1920, 1080, kClientW, kClientH});
    // A skip or fatal failure inside OpenExample returns only from that function, so SetUp has to
    // stop by itself before it touches band_.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(band_->PanelReady(kReciprocalPanel));
    band_->controls.SetChecked(kCheck3D, true);
  }

  void Frame() {
    band_->RunFrame();
    EXPECT_EQ(band_->glErrorStage, nullptr);
    Screenshot();
  }

  // The client pixel of content fraction (u, v) of the panel.
  void ContentPixel(float u, float v, int* x, int* y) const {
    // Content starts below the title bar, so barHeight is added to y only. Fractions are cut to
    // whole pixels: in a panel 401 wide, u = 0.5 gives 200.
    const WindowManager& wm = band_->engine.windowManager;
    const CanvasWindow* w = wm.Find(kReciprocalPanel);
    *x = w->x + int(u * float(w->width));
    *y = w->y + wm.barHeight + int(v * float(w->height));
  }
};

TEST_F(ReciprocalPanelTest, ShowsTheRedOriginAtItsCentre) {
  band_->engine.windowManager.BringToFront(kReciprocalPanel);
  Frame();
  ASSERT_TRUE(band_->engine.windowManager.Find(kReciprocalPanel)->visible);
  int x = 0, y = 0;
  ContentPixel(0.5f, 0.5f, &x, &y);
  // Counts red pixels in a 5 by 5 square; at least 16 of the 25 must match, which leaves room for
  // blended edges.
  int red = 0;
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      // Three bytes per pixel, row after row: x = 100, y = 2 starts at byte (2 * 1840 + 100) * 3 =
      // 11340.
      const uint8_t* p = pixels_.data() + (size_t(y + dy) * kClientW + size_t(x + dx)) * 3;
      red += p[0] > 150 && p[1] < 60 && p[2] < 60;
    }
  EXPECT_GT(red, 15);
}

TEST_F(ReciprocalPanelTest, DragToTheRightTurnsAboutTheVerticalAxis) {
  band_->engine.windowManager.BringToFront(kReciprocalPanel);
  Frame();
  // Copied after the first frame, so that only the drag lies between the two matrices.
  const Matrix3d before = band_->engine.model.rotMx;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  ContentPixel(0.5f, 0.5f, &x0, &y0);
  ContentPixel(0.75f, 0.5f, &x1, &y1);
  const CanvasWindow* w = band_->engine.windowManager.Find(kReciprocalPanel);
  band_->OnMouseDown(1, x0, y0);
  band_->OnMouseMove(1, x1, y1);
  band_->OnMouseUp(0, x1, y1);
  // b = 3 (uPrev - uNow) radians about y, applied from the left.
  const float du = float(x1 - x0) / float(w->width);
  // The expected turn uses the distance in whole pixels, not a plain 0.25. At a width of 401 the
  // drag covers 300 - 200 = 100 pixels, or 0.2494, and the difference would exceed the 1e-5
  // tolerance.
  Matrix3d expect = before;
  RotateByDrag(expect, 0, 0, du, 0);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(band_->engine.model.rotMx.m[i], expect.m[i], 1e-5) << i;
  EXPECT_NEAR(du, 0.25f, 0.01f);
  // Without this, the loop above would also pass if neither the panel nor RotateByDrag turned
  // anything.
  EXPECT_GT(std::fabs(band_->engine.model.rotMx.m[0] - before.m[0]), 0.1f);
}

TEST_F(ReciprocalPanelTest, CtrlSWritesTheReciprocalView) {
  Frame();
  band_->ExportResults();
  bool written = false;
  for (const fs::path& f : band_->lastExport.written)
    written = written || f.filename() == fs::path("si_in" + std::string(kReciprocalSuffix));
  EXPECT_TRUE(written);
  // A view that was left out is listed by its suffix, so the reciprocal one must not appear here.
  for (const std::string& s : band_->lastExport.skipped) EXPECT_NE(s, kReciprocalSuffix);
}

}  // namespace
