// Every panel keeps its picture: a frame in which none of a panel's inputs changed copies its kept
// picture (the same pixels, not drawn again), a turn draws only the views that follow the
// orientation, a moved panel is copied to its new place, and a change of focus draws the two
// panels whose title bars change.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "app/planes_band.h"
#include "gui/control_layout.h"
#include "support/test_support.h"
#include "support/window_fixture.h"

using namespace varnex;

namespace {

class PanelPictureTest : public testsupport::WindowTest {
 protected:
  static constexpr int kRightMargin = 24;
  void SetUp() override {
    OpenExample({"si_in.tif", "si_in.gpd"});
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(band_->PanelReady(kFunkPanel));
    ASSERT_TRUE(band_->PanelReady(kProfilePanel));
    // Each frame does its whole share of work, and a turned view is not integrated again while
    // the test looks at it.
    band_->funk.buildInSlices = false;
    band_->funk.restBeforeRefine = std::chrono::hours(1);
    band_->controls.SetChecked(kCheckFunkDisplay, true);
    band_->controls.SetChecked(kCheckBandProfile, true);
    band_->engine.requests.SetAll();
    WindowManager& wm = band_->engine.windowManager;
    // Side by side, the gnomonic panel in front.
    Place(kStereoPanel, 810, 0, 607, 607);
    Place(kFunkPanel, 1430, 0, 400, 400);
    Place(kProfilePanel, 1430, 430, 400, 200);
    wm.BringToFront(kGnomonicPanel);
    for (int i = 0; i < 100 && band_->FrameDue(); ++i) Frame();
    ASSERT_FALSE(band_->FrameDue()) << "the window came to rest";
    // A view's drawing moves its own state on (a range settled, an image kept): the frame after
    // it draws that panel once more.
    Frame();
  }

  void Place(int32_t id, int x, int y, int width, int height) {
    CanvasWindow* w = band_->engine.windowManager.Find(id);
    w->x = x;
    w->y = y;
    w->width = width;
    w->height = height;
  }

  void Frame() {
    band_->RunFrame();
    EXPECT_EQ(band_->glErrorStage, nullptr);
    Screenshot();
  }

  // The panel's pixels, title bar included, without its right-most 24 columns (the controls'
  // boxes beside the gnomonic panel are drawn over it).
  std::vector<uint8_t> Panel(int32_t id) const {
    const WindowManager& wm = band_->engine.windowManager;
    const CanvasWindow* w = wm.Find(id);
    std::vector<uint8_t> out;
    for (int y = w->y; y < w->y + wm.barHeight + w->height; ++y)
      for (int x = w->x; x < w->x + w->width - kRightMargin; ++x) {
        const testsupport::Rgb c = At(x, y);
        out.insert(out.end(), {uint8_t(c.r), uint8_t(c.g), uint8_t(c.b)});
      }
    return out;
  }

  struct Drawings {
    int64_t gnomonic, stereo, funk, profile;
  };
  Drawings Count() const {
    return {band_->PanelDrawings(kGnomonicPanel), band_->PanelDrawings(kStereoPanel),
            band_->PanelDrawings(kFunkPanel), band_->PanelDrawings(kProfilePanel)};
  }
};

TEST_F(PanelPictureTest, UnchangedPanelsAreCopiedAndChangedOnesDrawn) {
  const std::vector<uint8_t> screen = pixels_;
  const std::vector<uint8_t> gnomonic = Panel(kGnomonicPanel), stereo = Panel(kStereoPanel),
                             funk = Panel(kFunkPanel), profile = Panel(kProfilePanel);
  ASSERT_FALSE(gnomonic.empty());
  ASSERT_FALSE(profile.empty());
  Drawings before = Count();

  // Nothing changed: every panel is copied, the window shows the same pixels.
  Frame();
  EXPECT_EQ(band_->framePanelsRedrawn, 0);
  EXPECT_GE(band_->framePanelsReused, 4);
  EXPECT_TRUE(pixels_ == screen) << "the copied pictures are the drawn ones";

  // A turn of the sphere views: the stereographic and Funk panels follow it, the gnomonic panel
  // and the band profile do not.
  Matrix3d& r = band_->engine.model.rotMx;
  const float c = std::cos(0.2f), s = std::sin(0.2f);
  const Matrix3d turn{{c, 0, s, 0, 1, 0, -s, 0, c}};
  r = turn * r;
  Frame();
  Drawings after = Count();
  EXPECT_EQ(after.gnomonic, before.gnomonic);
  EXPECT_EQ(after.profile, before.profile);
  EXPECT_EQ(after.stereo, before.stereo + 1);
  EXPECT_EQ(after.funk, before.funk + 1);
  EXPECT_EQ(band_->framePanelsRedrawn, 2);
  EXPECT_TRUE(Panel(kGnomonicPanel) == gnomonic);
  EXPECT_TRUE(Panel(kProfilePanel) == profile);
  EXPECT_FALSE(Panel(kStereoPanel) == stereo) << "the stereographic panel shows the turn";
  EXPECT_FALSE(Panel(kFunkPanel) == funk) << "the Funk panel shows the turn";
  // The Funk view's drawing stored its resampled image: the next frame draws it once more, and
  // nothing else.
  Frame();
  EXPECT_LE(band_->framePanelsRedrawn, 1);
  after = Count();
  EXPECT_EQ(after.gnomonic, before.gnomonic);
  EXPECT_EQ(after.stereo, before.stereo + 1);

  // The gnomonic panel moved: its picture is copied to the new place, nothing is drawn.
  before = after;
  CanvasWindow* g = band_->engine.windowManager.Find(kGnomonicPanel);
  g->x += 5;
  g->y += 23;
  band_->RunFrame();
  Screenshot();
  EXPECT_EQ(band_->framePanelsRedrawn, 0);
  EXPECT_TRUE(Panel(kGnomonicPanel) == gnomonic) << "the same picture at its new place";
  g->x -= 5;
  g->y -= 23;
  Frame();
  EXPECT_EQ(band_->framePanelsRedrawn, 0);

  // The stereographic panel comes to the front: its bar and the gnomonic panel's change colour,
  // so those two are drawn again; their content stays as it was.
  band_->engine.windowManager.BringToFront(kStereoPanel);
  g = band_->engine.windowManager.Find(kGnomonicPanel);   // the panels were reordered
  Frame();
  after = Count();
  EXPECT_EQ(after.gnomonic, before.gnomonic + 1);
  EXPECT_EQ(after.stereo, before.stereo + 1);
  EXPECT_EQ(after.funk, before.funk);
  EXPECT_EQ(after.profile, before.profile);
  const WindowManager& wm = band_->engine.windowManager;
  const size_t rowBytes = size_t(g->width - kRightMargin) * 3, barBytes = size_t(wm.barHeight) * rowBytes;
  const std::vector<uint8_t> now = Panel(kGnomonicPanel);
  EXPECT_FALSE(std::equal(now.begin(), now.begin() + long(barBytes), gnomonic.begin()))
      << "the gnomonic panel's bar lost the focus colour";
  EXPECT_TRUE(std::equal(now.begin() + long(barBytes), now.end(), gnomonic.begin() + long(barBytes)))
      << "its content is unchanged";

  // A trace moved: the scene changed, so every panel that shows it is drawn again.
  ASSERT_GE(band_->engine.model.traceCount, 1);
  before = after;
  band_->engine.model.traces[0].y0 += 0.05f;
  band_->engine.requests.SetAll();
  Frame();
  after = Count();
  EXPECT_EQ(after.gnomonic, before.gnomonic + 1);
  EXPECT_EQ(after.stereo, before.stereo + 1);
  EXPECT_EQ(after.funk, before.funk + 1);
  EXPECT_EQ(after.profile, before.profile + 1);
  EXPECT_FALSE(Panel(kGnomonicPanel) == now);
}

}  // namespace
