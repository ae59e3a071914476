// Window manager: hit tests, focus, panel gestures and the frame uniforms.
#include "gui/window_manager.h"

#include <gtest/gtest.h>

#include <vector>

using namespace varnex;

namespace {

// A manager with only the panels asked for shown, at known places.
WindowManager OnlyShown(std::initializer_list<int32_t> ids) {
  WindowManager wm;
  for (CanvasWindow& w : wm) w.visible = 0;
  for (int32_t id : ids) wm.Find(id)->visible = 1;
  return wm;
}

}  // namespace

TEST(WindowManagerHitTest, PartsOfAPanel) {
  WindowManager wm = OnlyShown({kProfilePanel});
  CanvasWindow& p = *wm.Find(kProfilePanel);
  p.x = 100, p.y = 50;   // 400 x 200, closable; content from y = 70 to 270
  struct Case {
    const char* name;
    int32_t px, py;
    PanelPart part;
    float u, v;
  };
  const Case cases[] = {
      {"content", 300, 170, PanelPart::Content, 0.5f, 0.5f},
      {"grip 24 px from the corner", 476, 246, PanelPart::Grip, 2, 2},
      {"25 px from the corner is content", 475, 245, PanelPart::Content, 375.0f / 400, 175.0f / 200},
      {"title bar", 200, 60, PanelPart::TitleBar, -1, -1},
      {"close button", 490, 60, PanelPart::CloseButton, -1, 2},
      {"left edge", 100, 170, PanelPart::None, 0, 0},
      {"line between bar and content", 300, 70, PanelPart::None, 0, 0},
      {"bottom edge", 300, 270, PanelPart::None, 0, 0},
      {"top edge", 300, 50, PanelPart::None, 0, 0},
      {"outside", 600, 170, PanelPart::None, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PanelHit hit = wm.HitTest(c.px, c.py);
    EXPECT_EQ(PartOf(hit), c.part);
    if (c.part == PanelPart::None) {
      EXPECT_EQ(hit.id, -1);
      continue;
    }
    EXPECT_EQ(hit.id, kProfilePanel);
    EXPECT_FLOAT_EQ(hit.u, c.u);
    EXPECT_FLOAT_EQ(hit.v, c.v);
  }
}

TEST(WindowManagerHitTest, PanelsWithoutCloseButtonReportTheBar) {
  WindowManager wm = OnlyShown({kGnomonicPanel});
  const CanvasWindow& g = *wm.Find(kGnomonicPanel);
  EXPECT_EQ(PartOf(wm.HitTest(g.x + g.width - 5, g.y + 10)), PanelPart::TitleBar);
}

TEST(WindowManagerHitTest, FrontPanelWinsAndEdgesFallThrough) {
  WindowManager wm = OnlyShown({kGnomonicPanel, kStereoPanel});
  wm.Find(kStereoPanel)->x = 400;   // overlaps the gnomonic panel from x = 400 to 800
  wm.BringToFront(kStereoPanel);
  EXPECT_EQ(wm.HitTest(600, 300).id, kStereoPanel);
  wm.BringToFront(kGnomonicPanel);
  EXPECT_EQ(wm.HitTest(600, 300).id, kGnomonicPanel);
  // On the stereographic panel's left edge the gnomonic one behind it is hit.
  wm.BringToFront(kStereoPanel);
  EXPECT_EQ(wm.HitTest(400, 300).id, kGnomonicPanel);
  // Hidden panels are not hit.
  wm.Find(kStereoPanel)->visible = 0;
  EXPECT_EQ(wm.HitTest(900, 300).id, -1);
}

TEST(WindowManagerGestures, DragByTheBarStopsAtTheTop) {
  WindowManager wm = OnlyShown({kGnomonicPanel});
  wm.BringToFront(kStereoPanel);
  const PanelHit hit = wm.PressPanels(300, 10);
  EXPECT_EQ(PartOf(hit), PanelPart::TitleBar);
  EXPECT_EQ(wm.FocusedId(), kGnomonicPanel);
  EXPECT_TRUE(wm.Find(kGnomonicPanel)->moving);
  EXPECT_EQ(wm.DragPanels(-30, 40, 270, 50), kGnomonicPanel);
  EXPECT_EQ(wm.Find(kGnomonicPanel)->x, -30);   // past the left edge is allowed
  EXPECT_EQ(wm.Find(kGnomonicPanel)->y, 40);
  wm.DragPanels(0, -100, 270, -50);
  EXPECT_EQ(wm.Find(kGnomonicPanel)->y, 0);
  wm.ReleasePanels();
  EXPECT_FALSE(wm.Find(kGnomonicPanel)->moving);
  EXPECT_EQ(wm.DragPanels(10, 10, 0, 0), 0);
}

TEST(WindowManagerGestures, ResizeByTheGripKeepsLimitsAndAspect) {
  WindowManager wm = OnlyShown({kProfilePanel, kGnomonicPanel});
  // Records move within the list when the order changes: look them up each time.
  auto p = [&wm] { return wm.Find(kProfilePanel); };
  auto g = [&wm] { return wm.Find(kGnomonicPanel); };
  p()->x = 0, p()->y = 0;
  wm.BringToFront(kGnomonicPanel);
  g()->x = 1000;
  EXPECT_EQ(PartOf(wm.PressPanels(390, 210)), PanelPart::Grip);
  EXPECT_EQ(wm.FocusedId(), kProfilePanel);
  EXPECT_TRUE(p()->resizing);
  wm.DragPanels(0, 0, 500, 320);   // the content corner goes to the pointer
  EXPECT_EQ(p()->width, 500);
  EXPECT_EQ(p()->height, 300);
  wm.DragPanels(0, 0, 10, 10);
  EXPECT_EQ(p()->width, 100);   // its minimum 100 x 50
  EXPECT_EQ(p()->height, 50);
  wm.ReleasePanels();

  // A square panel: the height decides.
  g()->x = 0, g()->y = 0;
  wm.BringToFront(kGnomonicPanel);
  wm.PressPanels(790, 810);
  EXPECT_TRUE(g()->resizing);
  wm.DragPanels(0, 0, 500, 320);
  EXPECT_EQ(g()->height, 300);
  EXPECT_EQ(g()->width, 300);
}

TEST(WindowManagerGestures, ContentPressRaisesAndCloseButtonDoesNot) {
  WindowManager wm = OnlyShown({kProfilePanel, kFunkZoomPanel});
  wm.Find(kProfilePanel)->x = 0;
  wm.Find(kFunkZoomPanel)->x = 1000;
  wm.BringToFront(kFunkZoomPanel);
  EXPECT_EQ(PartOf(wm.PressPanels(395, 10)), PanelPart::CloseButton);
  EXPECT_EQ(wm.FocusedId(), kFunkZoomPanel);
  EXPECT_EQ(PartOf(wm.PressPanels(100, 100)), PanelPart::Content);
  EXPECT_EQ(wm.FocusedId(), kProfilePanel);
  EXPECT_FALSE(wm.Find(kProfilePanel)->moving);
  EXPECT_FALSE(wm.Find(kProfilePanel)->resizing);
}

TEST(WindowManagerFrames, UniformsFollowFocusAndShape) {
  WindowManager wm;
  wm.BringToFront(kProfilePanel);
  const FrameUniforms front = wm.FrameUniformsFor(kProfilePanel);
  EXPECT_FLOAT_EQ(front.barColor[2], 0.8f);
  EXPECT_FLOAT_EQ(front.closeButton, 1);
  EXPECT_FLOAT_EQ(front.barThick, 20.0f / 200);
  EXPECT_FLOAT_EQ(front.ratio, 2);
  const FrameUniforms back = wm.FrameUniformsFor(kGnomonicPanel);
  EXPECT_FLOAT_EQ(back.barColor[2], 0.3f);
  EXPECT_FLOAT_EQ(back.closeButton, 0);
  EXPECT_EQ(WindowManager::FrameOf(kGnomonicPanel), PanelFrame::Rect);
  EXPECT_EQ(WindowManager::FrameOf(kStereoPanel), PanelFrame::Circle);
  EXPECT_EQ(WindowManager::FrameOf(kFunkPanel), PanelFrame::Circle);
  EXPECT_EQ(WindowManager::FrameOf(kMasterPatternPanel), PanelFrame::Circle);
  EXPECT_FLOAT_EQ(wm.FrameUniformsFor(kStereoPanel, false).barThick, 0);
  const TitleLayout t = wm.TitleLayoutFor(kHelpPanel);
  EXPECT_FLOAT_EQ(t.projection[1], 200.0f / 800);
  EXPECT_FLOAT_EQ(t.projection[3], 220.0f / 800);
  EXPECT_FLOAT_EQ(t.size, 0.02f);
}

namespace varnex {
namespace {

// Panels whose title bar cannot be reached on the canvas come back onto it; the others keep
// exactly the place they have (and would be stored with).
TEST(WindowManagerReach, UnreachablePanelsComeBackReachableOnesStay) {
  const struct {
    const char* why;
    int32_t id, x, y;          // place before (defaults give the sizes)
    int32_t canvasW, canvasH;
    int32_t wantX, wantY;      // place after
  } cases[] = {
      {"dragged far to the left (HelpPos=-730,10)", kHelpPanel, -730, 10, 1600, 960, 0, 10},
      {"the default zoom place beyond a 1600-px canvas", kFunkZoomPanel, 1630, 0, 1600, 960, 1400, 0},
      {"a 50-px strip at the right edge", kReciprocalPanel, 1550, 0, 1600, 960, 1200, 0},
      {"below the bottom edge", kProfilePanel, 300, 990, 1600, 960, 300, 740},
      {"bar just on the canvas at the bottom", kProfilePanel, 300, 940, 1600, 960, 300, 940},
      {"100 px of the bar on the canvas: reachable", kReciprocalPanel, 1500, 0, 1600, 960, 1500, 0},
      {"99 px: not", kReciprocalPanel, 1501, 0, 1600, 960, 1200, 0},
      {"half off the left edge: reachable", kStereoPanel, -400, 0, 1600, 960, -400, 0},
      {"larger than the canvas goes to the left edge", kStereoPanel, 900, 0, 700, 960, 0, 0},
      {"taller than the canvas goes to the top", kFunkPanel, 100, 600, 1600, 500, 100, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    WindowManager wm;
    wm.Find(c.id)->x = c.x;
    wm.Find(c.id)->y = c.y;
    const CanvasWindow gnomonic = *wm.Find(kGnomonicPanel);
    EXPECT_FALSE(wm.KeepReachable(c.canvasW, c.canvasH));
    EXPECT_EQ(wm.Find(c.id)->x, c.wantX);
    EXPECT_EQ(wm.Find(c.id)->y, c.wantY);
    EXPECT_EQ(wm.Find(kGnomonicPanel)->x, gnomonic.x);
  }
  // The gnomonic panel reports its own move, so that the tool column can follow.
  WindowManager wm;
  wm.Find(kGnomonicPanel)->x = -780;
  EXPECT_TRUE(wm.KeepReachable(1600, 960));
  EXPECT_EQ(wm.Find(kGnomonicPanel)->x, 0);
}

// The first show of a text panel enlarges it to its text when its size cannot show it, keeps it
// on the canvas, never makes it larger than the canvas, and leaves a panel that fits, and every
// later show, alone (a user's resize after the first show stands).
TEST(WindowManagerFit, ATooSmallTextPanelOpensLargeEnoughOnceAPanelThatFitsIsKept) {
  const struct {
    const char* why;
    int32_t x, y, w, h;        // stored place and size of "PC determination"
    PanelSize text;            // what its text needs
    int32_t canvasW, canvasH;
    bool changed;
    int32_t wantX, wantY, wantW, wantH;
  } cases[] = {
      {"fits: kept", 100, 100, 500, 300, {455, 253}, 1600, 960, false, 100, 100, 500, 300},
      {"exactly fits: kept", 100, 100, 455, 253, {455, 253}, 1600, 960, false, 100, 100, 455, 253},
      {"too small both ways", 100, 100, 200, 100, {455, 253}, 1600, 960, true, 100, 100, 455, 253},
      {"too narrow only: the height stays", 100, 100, 200, 400, {455, 253}, 1600, 960, true, 100, 100, 455, 400},
      {"enlarged past the right and bottom edges: moved back", 1400, 800, 200, 100, {455, 253}, 1600, 960,
       true, 1145, 687, 455, 253},
      {"text larger than the canvas: the canvas size", 0, 0, 200, 100, {2000, 1500}, 1600, 960, true,
       0, 0, 1600, 940},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    WindowManager wm;
    CanvasWindow* w = wm.Find(kPcDeterminationPanel);
    wm.SetSize(kPcDeterminationPanel, c.w, c.h);
    w->x = c.x;
    w->y = c.y;
    EXPECT_FALSE(wm.ShownThisSession(kPcDeterminationPanel));
    EXPECT_EQ(wm.FitOnFirstShow(kPcDeterminationPanel, c.text, c.canvasW, c.canvasH), c.changed);
    EXPECT_TRUE(wm.ShownThisSession(kPcDeterminationPanel));
    EXPECT_EQ(w->x, c.wantX);
    EXPECT_EQ(w->y, c.wantY);
    EXPECT_EQ(w->width, c.wantW);
    EXPECT_EQ(w->height, c.wantH);
    // Made small again by the user: the next show keeps that.
    wm.SetSize(kPcDeterminationPanel, 200, 100);
    EXPECT_FALSE(wm.FitOnFirstShow(kPcDeterminationPanel, c.text, c.canvasW, c.canvasH));
    EXPECT_EQ(w->width, 200);
    EXPECT_EQ(w->height, 100);
  }
  // Each panel has its own first show; an unknown id changes nothing.
  WindowManager wm;
  EXPECT_TRUE(wm.FitOnFirstShow(kPcDeterminationPanel, {455, 253}, 1600, 960));
  EXPECT_TRUE(wm.FitOnFirstShow(kLatticeSolutionsPanel, {700, 100}, 1600, 960));
  EXPECT_EQ(wm.Find(kLatticeSolutionsPanel)->width, 700);
  EXPECT_FALSE(wm.FitOnFirstShow(999, {455, 253}, 1600, 960));
  EXPECT_FALSE(wm.ShownThisSession(999));
}

}  // namespace
}  // namespace varnex
