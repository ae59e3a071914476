// The left-button gestures of the views without a window: which view a press, a drag and a
// release act on, and what they change in the engine and in the views' own state.
#include "document/left_button.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gui/window_manager.h"
#include "document/engine.h"
#include "document/mouse.h"
#include "gui/input.h"
#include "model/view_geometry.h"

using namespace varnex;

namespace {

std::unique_ptr<Engine> LoadedEngine() {
  auto e = std::make_unique<Engine>();
  e->patternLoaded = 1;
  e->initialised = 1;
  return e;
}

bool SameMatrix(const Matrix3d& a, const Matrix3d& b) {
  for (int i = 0; i < 9; ++i)
    if (a.m[i] != b.m[i]) return false;
  return true;
}

TEST(LeftButton, EachViewsPressAndDragActOnItsOwnView) {
  struct Case {
    int32_t panel;
    uint32_t flags;
    bool beginsTurn, dragTurns, movesZoomCentre;
  };
  const Case cases[] = {
      {kStereoPanel, 0, true, true, false},
      {kFunkPanel, 0, true, true, false},
      {kFunkPanel, kInputControl, true, true, true},
      // Shift in the Funk panel picks a pole and does not turn.
      {kFunkPanel, kInputShift, true, false, false},
      {kReciprocalPanel, 0, false, true, false},
      {kReciprocalPanel, kInputShift, false, true, false},
      {kGnomonicPanel, 0, false, false, false},
      {kProfilePanel, 0, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "panel " << c.panel << " flags " << c.flags);
    auto e = LoadedEngine();
    Vector2f zoomCentre{0.25f, 0.25f};
    ReciprocalPicture picture;   // nothing drawn yet: nothing to pick
    const LeftButtonViews views{&zoomCentre, &picture};
    for (float& v : e->sphereTurn.turnStart.m) v = 0;   // no orientation
    const Matrix3d start = e->model.rotMx;
    LeftButtonEffect effect;
    const int32_t held = LeftButtonDown(*e, views, c.panel, 0.4f, 0.4f, c.flags, &effect);
    EXPECT_EQ(held, c.panel);
    EXPECT_EQ(SameMatrix(e->sphereTurn.turnStart, start), c.beginsTurn);
    EXPECT_EQ(zoomCentre.x != 0.25f, c.movesZoomCentre);
    if (c.movesZoomCentre) {
      EXPECT_FLOAT_EQ(zoomCentre.x, 2 * 0.4f - 1);
    }
    EXPECT_FALSE(effect.pcMoved);
    // A drag that began in another panel passes over this one.
    LeftButtonMove(*e, views, c.panel, 0.6f, 0.5f, c.flags | kInputLeftButton, kLatticeSolutionsPanel);
    EXPECT_TRUE(SameMatrix(e->model.rotMx, start));
    LeftButtonMove(*e, views, c.panel, 0.5f, 0.45f, c.flags | kInputLeftButton, held);
    EXPECT_EQ(!SameMatrix(e->model.rotMx, start), c.dragTurns);
  }
}

TEST(LeftButton, ADragInTheGnomonicPanelDrawsABaseTraceOnlyWhenItMoved) {
  auto e = LoadedEngine();
  const LeftButtonViews views;
  const int32_t held = LeftButtonDown(*e, views, kGnomonicPanel, 0.3f, 0.3f, 0, nullptr);
  LeftButtonMove(*e, views, kGnomonicPanel, 0.7f, 0.6f, kInputLeftButton, held);
  EXPECT_NE(e->traceDrag.dragCurrent.x, e->traceDrag.dragStart.x);
  // Released over another panel, or after a press elsewhere: nothing is drawn.
  LeftButtonUp(*e, kStereoPanel, held, true);
  LeftButtonUp(*e, kGnomonicPanel, kStereoPanel, true);
  LeftButtonUp(*e, kGnomonicPanel, held, false);
  EXPECT_EQ(e->model.traceCount, 0);
  LeftButtonUp(*e, kGnomonicPanel, held, true);
  EXPECT_EQ(e->model.traceCount, 1);
}

TEST(LeftButton, FreeHandPcMovesThePcAndEndsTheMove) {
  auto e = LoadedEngine();
  e->freeHandPc = 1;
  const LeftButtonViews views;
  const Vector3d before = e->model.pc;
  LeftButtonEffect effect;
  const int32_t held = LeftButtonDown(*e, views, kGnomonicPanel, 0.25f, 0.75f, 0, &effect);
  EXPECT_TRUE(effect.pcMoved);
  EXPECT_NE(e->model.pc.x, before.x);
  const Vector3d pressed = e->model.pc;
  effect = LeftButtonMove(*e, views, kGnomonicPanel, 0.6f, 0.4f, kInputLeftButton, held);
  EXPECT_TRUE(effect.pcMoved);
  EXPECT_TRUE(effect.consumed) << "the controls do not follow a free-hand PC drag";
  EXPECT_NE(e->model.pc.x, pressed.x);
  // Without the button the pointer only hovers.
  effect = LeftButtonMove(*e, views, kGnomonicPanel, 0.5f, 0.5f, 0, 0);
  EXPECT_FALSE(effect.consumed);
  // A free-hand release draws no trace.
  LeftButtonUp(*e, kGnomonicPanel, held, true);
  EXPECT_EQ(e->model.traceCount, 0);
}

TEST(LeftButton, HoverIsClearedOffThePickingViews) {
  auto e = LoadedEngine();
  for (int32_t panel : {kGnomonicPanel, kStereoPanel, kFunkPanel, kReciprocalPanel}) {
    e->model.hoveredTrace = 2;
    ClearHoverOffPickingViews(*e, panel);
    EXPECT_EQ(e->model.hoveredTrace, 2) << panel;
  }
  for (int32_t panel : {0, int(kProfilePanel), int(kFunkZoomPanel), int(kLatticeSolutionsPanel)}) {
    e->model.hoveredTrace = 2;
    e->model.hoveredPole = 1;
    ClearHoverOffPickingViews(*e, panel);
    EXPECT_EQ(e->model.hoveredTrace, -1) << panel;
    EXPECT_EQ(e->model.hoveredPole, -1) << panel;
  }
  // Without the button the reciprocal view's pick hovers: over a picture with nothing drawn,
  // nothing.
  e->model.hoveredTrace = 2;
  ReciprocalPicture picture;
  LeftButtonMove(*e, LeftButtonViews{nullptr, &picture}, kReciprocalPanel, 0.5f, 0.5f, 0, 0);
  EXPECT_EQ(e->model.hoveredTrace, -1);
}

}  // namespace
