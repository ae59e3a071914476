// The band-profile panel in the window's frame, on the example silicon pattern and its project:
// the frame measures every trace's band when the profiles are due, the panel shows the selected
// trace's plot, and key S takes the measured half width as the trace's Bragg angle.
#include "app/planes_band.h"

#include <gtest/gtest.h>

#include <chrono>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/platform_sdl.h"
#include "gui/control_layout.h"
#include "gui/window_manager.h"
#include "support/test_support.h"
#include "support/window_fixture.h"

using namespace varnex;
namespace fs = std::filesystem;

namespace {

constexpr int kScreenW = 1920, kScreenH = 1080;
constexpr int kClientW = 1840, kClientH = 980;

class BandProfileWindowTest : public testsupport::WindowTest {
 protected:
  void SetUp() override {
    OpenExample({"si_in.tif", "si_in.gpd"}, {kScreenW, kScreenH, kClientW, kClientH});
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(band_->PanelReady(kProfilePanel));
  }

  void Frame() {
    band_->RunFrame();
    EXPECT_EQ(band_->glErrorStage, nullptr);
    Screenshot();
  }
};

}  // namespace

TEST_F(BandProfileWindowTest, ShownPanelMeasuresEveryBandWhenDue) {
  Engine& e = band_->engine;
  PatternModel& m = e.model;
  ASSERT_EQ(m.traceCount, 7);
  for (int i = 0; i < m.traceCount; ++i) m.profileBandWidth[size_t(i)] = -1;
  e.requests.profileChanged = 1;
  Frame();   // the panel is closed: nothing measured
  for (int i = 0; i < m.traceCount; ++i) EXPECT_EQ(m.profileBandWidth[size_t(i)], -1) << i;

  e.view.showProfile = 1;
  band_->controls.SetChecked(kCheckBandProfile, true);
  m.selectedTrace = 3;
  e.requests.profileChanged = 1;
  Frame();
  // The hand-drawn traces of the example: five of the seven bands measure within 0.1 degree of
  // their Bragg angle (the band's half width); every edge pair is trusted.
  for (int i = 2; i < m.traceCount; ++i)
    EXPECT_NEAR(m.profileBandWidth[size_t(i)], RadToDeg(m.theta[size_t(i)]), 0.1f) << "trace " << i;
  for (int i = 0; i < m.traceCount; ++i) {
    EXPECT_GT(m.profileBandWidth[size_t(i)], 0.3f) << i;
    EXPECT_LT(m.profileBandWidth[size_t(i)], 3.0f) << i;
    EXPECT_GT(m.profileAmplitude[size_t(i)], 0) << i;
    EXPECT_LT(std::fabs(m.profileCentreOffset[size_t(i)]), 1.0f) << i;
  }

  // The panel shows the plot: the two green edge marks inside its content.
  const CanvasWindow* w = e.windowManager.Find(kProfilePanel);
  ASSERT_TRUE(w->visible);
  const int y = w->y + e.windowManager.barHeight + w->height * 3 / 4;
  int green = 0;
  for (int x = w->x + 2; x < w->x + w->width - 2; ++x) {
    const uint8_t* p = pixels_.data() + (size_t(y) * kClientW + size_t(x)) * 3;
    green += (p[1] > 150 && p[0] < 80 && p[2] < 80) ? 1 : 0;
  }
  EXPECT_GE(green, 2);

  // A frame with nothing changed keeps the results.
  const float measured = m.profileBandWidth[3];
  m.profileBandWidth[3] = 0.123f;
  Frame();
  EXPECT_EQ(m.profileBandWidth[3], 0.123f);
  // A PC change makes them due again.
  m.profileBandWidth[3] = 0.123f;
  e.requests.pcChanged = 1;
  Frame();
  EXPECT_FLOAT_EQ(m.profileBandWidth[3], measured);
}

TEST_F(BandProfileWindowTest, KeySTakesTheMeasuredHalfWidth) {
  Engine& e = band_->engine;
  PatternModel& m = e.model;
  e.view.showProfile = 1;
  band_->controls.SetChecked(kCheckBandProfile, true);
  e.requests.profileChanged = 1;
  m.selectedTrace = 6;
  Frame();
  // The panel offers the band-model fit of the selected trace; S stores it with its order, or
  // asks first when the fit does not call the band good.
  ASSERT_EQ(e.measuredTrace, 6);
  const BandMeasurement offered = e.measuredBand;
  const size_t asked = dialogs_.log.size();
  dialogs_.answers = {true};
  EXPECT_TRUE(band_->OnKeyDown('S', 0));
  if (offered.verdict == BandVerdict::kGood) {
    EXPECT_EQ(dialogs_.log.size(), asked);
  } else {
    ASSERT_EQ(dialogs_.log.size(), asked + 1);
    EXPECT_NE(dialogs_.log.back().text.find(BandVerdictText(offered.verdict)), std::string::npos);
  }
  if (offered.order > 0) {
    EXPECT_NEAR(m.theta[6], DegToRad(offered.thetaDeg), 1e-6f);
    EXPECT_EQ(m.ordersOfReflection[6], 1u << (offered.order - 1));
  } else {
    EXPECT_NEAR(m.theta[6], DegToRad(m.profileBandWidth[6]), 1e-6f);
  }
}

// Turning a base trace with the wheel moves it and the traces built from it: the frame samples
// only their rows, with one read-back, and measures them as a sampling of every row does. While
// the wheel goes on, only the selected trace's row follows at once, the others once it rests.
TEST_F(BandProfileWindowTest, TurningABaseTraceSamplesOnlyTheMovedRows) {
  Engine& e = band_->engine;
  PatternModel& m = e.model;
  e.view.showProfile = 1;
  band_->controls.SetChecked(kCheckBandProfile, true);
  e.requests.profileChanged = 1;
  Frame();
  ASSERT_EQ(m.traceCount, 7);
  // Trace 0 selected, then notches of the wheel over the gnomonic panel.
  band_->engine.windowManager.BringToFront(kGnomonicPanel);
  const CanvasWindow* g = e.windowManager.Find(kGnomonicPanel);
  const int x = g->x + g->width / 2, y = g->y + e.windowManager.barHeight + g->height / 2;
  m.selectedTrace = 0;
  e.selectionIsTrace = 1;
  auto notch = [&] {
    const std::vector<Vector3d> before(m.planeNormal.begin(), m.planeNormal.begin() + 7);
    band_->OnMouseWheel(0, 120, x, y);
    const int64_t readBacks = RenderContext::readBackCount;
    Frame();
    EXPECT_LE(RenderContext::readBackCount - readBacks, 1) << "at most one read-back in the frame";
    int moved = 0;
    for (int i = 0; i < 7; ++i) {
      const Vector3d& a = before[size_t(i)];
      const Vector3d& b = m.planeNormal[size_t(i)];
      moved += !(a.x == b.x && a.y == b.y && a.z == b.z);
    }
    return moved;
  };
  // The first notch after a pause: every moved row at once.
  band_->profiler.restBeforeDeferred = std::chrono::hours(1);
  int rows = band_->profiler.rowsSampled;
  const int moved = notch();
  ASSERT_GT(moved, 1) << "the wheel turned no trace built from trace 0";
  ASSERT_LT(moved, 7) << "every trace moved: nothing to show";
  EXPECT_EQ(band_->profiler.rowsSampled, rows + moved);
  // The next notch follows within the rest: the selected row alone, the others wait.
  rows = band_->profiler.rowsSampled;
  const int movedAgain = notch();
  EXPECT_EQ(movedAgain, moved);
  EXPECT_EQ(band_->profiler.rowsSampled, rows + 1);
  EXPECT_FALSE(band_->FrameDue());
  band_->profiler.restBeforeDeferred = std::chrono::milliseconds(0);
  EXPECT_TRUE(band_->FrameDue()) << "the rested moves ask for their rows";
  Frame();
  EXPECT_EQ(band_->profiler.rowsSampled, rows + moved);
  EXPECT_FALSE(band_->FrameDue());
  const std::vector<float> width(m.profileBandWidth.begin(), m.profileBandWidth.begin() + 7);
  const std::vector<float> offset(m.profileCentreOffset.begin(), m.profileCentreOffset.begin() + 7);
  // Every row sampled again gives the same measurements.
  e.requests.profileChanged = 1;
  Frame();
  EXPECT_EQ(band_->profiler.rowsSampled, rows + moved + 7);
  for (int i = 0; i < 7; ++i) {
    EXPECT_NEAR(m.profileBandWidth[size_t(i)], width[size_t(i)], 1e-3f) << i;
    EXPECT_NEAR(m.profileCentreOffset[size_t(i)], offset[size_t(i)], 1e-3f) << i;
  }
}
