// The window's frame allocates nothing: with every panel open (Funk transform and zoom, band
// profile, 3D, master pattern, PC determination, lattice solutions, help, About, the DEBUG
// overlay) on a project of some 200 traces with a chosen solution, CPlanesBand::RunFrame makes no
// C++ allocation once it has warmed up, with unchanged inputs and after edits. The GL driver's own
// allocations go through malloc, not operator new, and are not counted.
#include "app/planes_band.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/platform_sdl.h"
#include "crystal/lattice_types.h"
#include "gui/control_layout.h"
#include "gui/window_manager.h"
#include "document/editing.h"
#include "document/frame.h"
#include "support/allocation_counter.h"
#include "support/synthetic_pattern.h"
#include "support/test_support.h"
#include "support/window_fixture.h"

using namespace varnex;
namespace fs = std::filesystem;

namespace {

constexpr int kClientW = 1840, kClientH = 980;
// Frames before counting: every lazily made GL object and view buffer exists afterwards (the
// first frame and one after the solution was chosen).
constexpr int kWarmUpFrames = 1;

class WindowFrameAllocations : public testsupport::WindowTest {
 protected:
  void SetUp() override {
    OpenExample({"si_in.tif"}, {1920, 1080, kClientW, kClientH});
    if (IsSkipped() || HasFatalFailure()) return;
    Engine& e = band_->engine;

    testsupport::SyntheticOptions o;
    o.cell = {5.43, 5.43, 5.43, 90, 90, 90};
    o.centring = 'F';
    o.orientation = testsupport::EulerOrientation(20, 30, 10);
    o.pc = e.model.pc;
    o.maxIndex = 7;
    o.maxTraces = 200;
    o.bandConnections = true;
    const testsupport::SyntheticPattern p = testsupport::BuildSyntheticPattern(e, o);
    ASSERT_GE(p.traceCount, 150);
    e.patternLoaded = 1;
    e.latticeSearchEnabled = 1;
    band_->controls.SetChecked(kCheckHv, true);

    // A grey master pattern, as a loaded one leaves the staging texels.
    for (size_t i = 0; i < kMasterPatternStagingBytes; ++i)
      e.masterPatternStaging[i] = uint8_t((i / 3) * 7 % 251);
    e.masterPatternLoaded = 1;
    e.masterPatternTexturePending = 1;

    // Every panel, as their check boxes and keys open them.
    band_->controls.SetChecked(kCheckFunkDisplay, true);
    band_->controls.SetChecked(kCheckFunkZoom, true);
    band_->controls.SetChecked(kCheckBandProfile, true);
    band_->controls.SetChecked(kCheck3D, true);
    e.view.showMasterPattern = 1;
    e.view.showPcDetermination = 1;
    e.view.showLatticeSolutions = 1;
    e.view.showHelp = 1;
    e.view.showAbout = 1;
    e.view.debugOverlay = 1;
    e.model.selectedTrace = 1;
    e.model.selectedPole = 0;

    band_->RunFrame();
    ASSERT_TRUE(e.lattice.solutions[kCubicF].found) << "cF";
    ChooseLatticeSolution(e, kCubicF, e.lattice.solutions);
    WarmUp();
  }

  void WarmUp() {
    for (int i = 0; i < kWarmUpFrames; ++i) band_->RunFrame();
  }

  void ExpectFrameAllocatesNothing(const char* what) {
    SCOPED_TRACE(what);
    testsupport::AllocationWatch watch;
    band_->RunFrame();
    watch.Stop();
    EXPECT_EQ(watch.Count(), 0) << watch.Bytes() << " bytes\n" << watch.Report();
    EXPECT_EQ(band_->glErrorStage, nullptr);
    EXPECT_EQ(band_->engine.model.selectedSolutionIndex, kCubicF);
  }

  // Every panel took part in the frame.
  void ExpectAllPanelsVisible() {
    const WindowManager& wm = band_->engine.windowManager;
    for (int32_t id : {kGnomonicPanel, kStereoPanel, kFunkPanel, kFunkZoomPanel, kProfilePanel,
                       kReciprocalPanel, kMasterPatternPanel, kPcDeterminationPanel,
                       kLatticeSolutionsPanel, kHelpPanel, kAboutPanel}) {
      const CanvasWindow* w = wm.Find(id);
      ASSERT_NE(w, nullptr) << id;
      EXPECT_TRUE(w->visible) << id;
    }
  }
};

TEST_F(WindowFrameAllocations, UnchangedInputs) {
  ExpectAllPanelsVisible();
  for (int i = 0; i < 3; ++i) ExpectFrameAllocatesNothing("unchanged");
}

TEST_F(WindowFrameAllocations, AfterABaseTraceNudgeAndAPcChange) {
  NudgeBaseTrace(band_->engine.model, band_->engine, +1, 0, kFunkPanelId);
  ExpectFrameAllocatesNothing("nudge");
  NudgeBaseTrace(band_->engine.model, band_->engine, -1, 0, kFunkPanelId);
  ExpectFrameAllocatesNothing("nudge back");
  const Vector3d s = band_->engine.model.pcShown;
  SetPcFromShown(band_->engine, s.x + 0.002f, s.y, s.z - 0.003f);
  ExpectFrameAllocatesNothing("pc moved");
}

TEST_F(WindowFrameAllocations, DuringAnimationsAHoverAndAStroke) {
  Engine& e = band_->engine;
  e.selectionIsTrace = 0;
  e.model.selectedPole = 0;
  AddSymmetryMark(e.model, e, e.clock, 4);
  ASSERT_EQ(e.model.markAnimation, 1);
  StartHighlight(e);
  ASSERT_TRUE(band_->OnKeyDown('C', 0));
  ASSERT_TRUE(e.clock.rotationRunning) << "key C starts the turn";
  e.model.hoveredTrace = 2;
  e.traceDrag.dragStart = {0.3f, 0.35f};
  e.traceDrag.dragCurrent = {0.6f, 0.5f};
  for (int i = 0; i < 3; ++i) ExpectFrameAllocatesNothing("animating");
}

TEST_F(WindowFrameAllocations, InAllWithModeWithThePcDetermination) {
  band_->engine.workMode = 2;
  band_->engine.requests.linesChanged = 1;
  WarmUp();
  ExpectAllPanelsVisible();
  ExpectFrameAllocatesNothing("all with");
  SetPcFromShown(band_->engine, band_->engine.model.pcShown.x + 0.002f, band_->engine.model.pcShown.y,
                 band_->engine.model.pcShown.z);
  ExpectFrameAllocatesNothing("all with, pc moved");
}

}  // namespace
