// The left-button gestures of the views without a window: which view a press, a drag and a
// release act on, what they hand to the views (turns, picks) and what they change in the engine.
#include "model/left_button.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/window_manager.h"
#include "model/engine.h"
#include "model/mouse.h"

using namespace varnex;

namespace {

// Records what the gestures ask of the views; the picks answer `pick`.
class RecordingViews : public LeftButtonViews {
 public:
  void BeginTurn() override { calls.push_back("begin"); }
  void DragTurn(Vector2f from, Vector2f to) override {
    calls.push_back("turn");
    lastFrom = from, lastTo = to;
  }
  int PickTraceFunk(float, float) override {
    calls.push_back("funk pick");
    return pick;
  }
  int PickReciprocal(float, float) const override {
    calls.push_back("reciprocal pick");
    return pick;
  }
  void TurnReciprocal(Vector2f from, Vector2f to) override {
    calls.push_back("reciprocal turn");
    lastFrom = from, lastTo = to;
  }
  mutable std::vector<std::string> calls;
  Vector2f lastFrom{}, lastTo{};
  int pick = -1;
};

std::unique_ptr<Engine> LoadedEngine() {
  auto e = std::make_unique<Engine>();
  e->patternLoaded = 1;
  e->initialised = 1;
  return e;
}

TEST(LeftButton, EachViewsPressAndDragReachItsOwnView) {
  struct Case {
    int32_t panel;
    uint32_t flags;
    std::vector<std::string> press, drag;
  };
  const Case cases[] = {
      {kStereoPanel, 0, {"begin"}, {"turn"}},
      {kFunkPanel, 0, {"begin"}, {"turn"}},
      {kFunkPanel, kMouseControl, {"begin", "funk pick"}, {"turn"}},
      // Shift in the Funk panel picks a pole and does not turn.
      {kFunkPanel, kMouseShift, {"begin"}, {}},
      {kReciprocalPanel, 0, {"reciprocal pick"}, {"reciprocal turn"}},
      {kReciprocalPanel, kMouseShift, {}, {"reciprocal turn"}},
      {kGnomonicPanel, 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "panel " << c.panel << " flags " << c.flags);
    auto e = LoadedEngine();
    RecordingViews views;
    LeftButtonEffect effect;
    const int32_t held = LeftButtonDown(*e, views, c.panel, 0.4f, 0.4f, c.flags, &effect);
    EXPECT_EQ(held, c.panel);
    EXPECT_EQ(views.calls, c.press);
    views.calls.clear();
    LeftButtonMove(*e, views, c.panel, 0.5f, 0.45f, c.flags | kMouseLeftButton, held);
    EXPECT_EQ(views.calls, c.drag);
    if (!c.drag.empty()) {
      EXPECT_FLOAT_EQ(views.lastFrom.x, 0.4f);
      EXPECT_FLOAT_EQ(views.lastTo.x, 0.5f);
    }
    // The same move with the button held in another panel only passes over this one.
    views.calls.clear();
    LeftButtonMove(*e, views, c.panel, 0.6f, 0.5f, c.flags | kMouseLeftButton, kProfilePanel);
    for (const std::string& call : views.calls) EXPECT_EQ(call.find("turn"), std::string::npos);
  }
}

TEST(LeftButton, ADragInTheGnomonicPanelDrawsABaseTraceOnlyWhenItMoved) {
  auto e = LoadedEngine();
  RecordingViews views;
  const int32_t held = LeftButtonDown(*e, views, kGnomonicPanel, 0.3f, 0.3f, 0, nullptr);
  LeftButtonMove(*e, views, kGnomonicPanel, 0.7f, 0.6f, kMouseLeftButton, held);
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
  RecordingViews views;
  const Vector3d before = e->model.pc;
  LeftButtonEffect effect;
  const int32_t held = LeftButtonDown(*e, views, kGnomonicPanel, 0.25f, 0.75f, 0, &effect);
  EXPECT_TRUE(effect.pcMoved);
  EXPECT_NE(e->model.pc.x, before.x);
  const Vector3d pressed = e->model.pc;
  effect = LeftButtonMove(*e, views, kGnomonicPanel, 0.6f, 0.4f, kMouseLeftButton, held);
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
  // Without the button, the reciprocal view's own pick hovers.
  RecordingViews views;
  views.pick = 3;
  LeftButtonMove(*e, views, kReciprocalPanel, 0.5f, 0.5f, 0, 0);
  EXPECT_EQ(e->model.hoveredTrace, 3);
}

}  // namespace
