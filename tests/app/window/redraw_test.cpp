// When the window asks for a frame without an event: after the first frames an idle window asks
// for none; an edit request, a texture upload, key B's blink until it has ended, key C's turn and
// a rested Funk view still to be integrated each ask for frames until they are done.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/planes_band.h"
#include "app/platform_sdl.h"
#include "gui/control_layout.h"
#include "support/test_support.h"
#include "support/window_fixture.h"

using namespace varnex;
namespace fs = std::filesystem;

namespace {

int64_t fakeNow = 0;
int64_t FakeCounter() { return fakeNow; }

class RedrawTest : public testsupport::WindowTest {
 protected:
  void SetUp() override {
    OpenExample({"si_in.tif", "si_in.gpd"});
  }
  void Frame() {
    band_->RunFrame();
    EXPECT_EQ(band_->glErrorStage, nullptr);
  }
  // Frames while one is due, at most `limit`; returns how many ran.
  int FramesUntilIdle(int limit = 5) {
    int n = 0;
    while (band_->FrameDue() && n < limit) {
      Frame();
      ++n;
    }
    return n;
  }
};

TEST_F(RedrawTest, AnIdleWindowAsksForNoFrameAndEditsAskUntilConsumed) {
  EXPECT_TRUE(band_->FrameDue()) << "the first frame";
  EXPECT_EQ(FramesUntilIdle(), 1);
  EXPECT_FALSE(band_->FrameDue());
  Engine& e = band_->engine;
  for (uint8_t RecomputeRequests::*flag :
       {&RecomputeRequests::constructionChanged, &RecomputeRequests::linesChanged,
        &RecomputeRequests::pcChanged, &RecomputeRequests::profileChanged}) {
    e.requests.*flag = 1;
    EXPECT_TRUE(band_->FrameDue());
    EXPECT_EQ(FramesUntilIdle(), 1);
  }
  // A new pattern: its upload is due.
  ASSERT_TRUE(band_->LoadPatternFile(folder_.string(), "si_in", "tif"));
  EXPECT_TRUE(band_->FrameDue());
  EXPECT_GE(FramesUntilIdle(), 1);
  EXPECT_FALSE(band_->FrameDue());
}

TEST_F(RedrawTest, AnimationsAskForFramesUntilTheyEnd) {
  Engine& e = band_->engine;
  FramesUntilIdle();
  // Key B: the blink runs 3 s, then one more frame puts the highlight back to full.
  e.clock.blink = Stopwatch(&FakeCounter, 1000);
  fakeNow = 10000;
  ASSERT_TRUE(band_->OnKeyDown('B', 0));
  EXPECT_TRUE(band_->FrameDue());
  fakeNow += 1000;
  Frame();
  EXPECT_TRUE(band_->FrameDue()) << "the blink is running";
  EXPECT_LT(e.model.highlightFactor, 1.0f);
  fakeNow += 2500;  // past the 3 s
  EXPECT_TRUE(band_->FrameDue()) << "the highlight is not back to full yet";
  Frame();
  EXPECT_EQ(e.model.highlightFactor, 1.0f);
  EXPECT_FALSE(band_->FrameDue());
  // Key C on a selected trace: the 500 ms turn asks for frames until it has arrived.
  e.model.selectedTrace = 5;
  e.selectionIsTrace = 1;
  ASSERT_TRUE(band_->OnKeyDown('C', 0));
  ASSERT_TRUE(e.clock.rotationRunning) << "the trace is already at the centre";
  EXPECT_TRUE(band_->FrameDue());
  std::this_thread::sleep_for(std::chrono::milliseconds(520));
  Frame();
  EXPECT_FALSE(e.clock.rotationRunning);
  EXPECT_FALSE(band_->FrameDue());
}

TEST_F(RedrawTest, ARestedFunkViewAsksForItsIntegration) {
  band_->funk.buildInSlices = false;   // the map and the integration each in one frame
  band_->controls.SetChecked(kCheckFunkDisplay, true);
  band_->engine.windowManager.BringToFront(kFunkPanel);
  const int before = band_->funk.refinements;
  // The first frames may already have rested long enough on a slow machine.
  FramesUntilIdle();
  std::this_thread::sleep_for(FunkView::kRestBeforeRefine + std::chrono::milliseconds(20));
  if (band_->funk.refinements == before) {
    EXPECT_TRUE(band_->FrameDue()) << "the rested view asks for its integration";
    EXPECT_EQ(FramesUntilIdle(), 1);
  }
  EXPECT_EQ(band_->funk.refinements, before + 1);
  EXPECT_FALSE(band_->FrameDue());
}

// The notes change the canvas without an event: a backup's failure note set on the timer tick,
// its clearing, and a short note running out each ask for one frame.
TEST_F(RedrawTest, NotesThatComeOrGoAskForAFrame) {
  Engine& e = band_->engine;
  FramesUntilIdle();
  e.canvasNote = "The backup could not be written: the disk is full.";
  EXPECT_TRUE(band_->FrameDue());
  EXPECT_EQ(FramesUntilIdle(), 1);
  e.canvasNote.clear();
  EXPECT_TRUE(band_->FrameDue());
  EXPECT_EQ(FramesUntilIdle(), 1);
  // The note's time shortened from its seconds: what is asked here is that its end asks for a
  // frame, not how long it stays.
  band_->noteDuration = std::chrono::milliseconds(1500);
  band_->ShowNote("Ctrl+S: 3 images written in /tmp");
  Frame();
  EXPECT_FALSE(band_->FrameDue()) << "the note is shown and still running";
  std::this_thread::sleep_for(band_->noteDuration + std::chrono::milliseconds(50));
  EXPECT_TRUE(band_->FrameDue()) << "the note ran out";
  EXPECT_EQ(FramesUntilIdle(), 1);
}

}  // namespace
