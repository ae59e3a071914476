// The left-button gestures of the panels' views.
#include "model/left_button.h"

#include "gui/window_manager.h"
#include "model/editing.h"
#include "model/engine.h"
#include "model/mouse.h"
#include "model/pipeline.h"

namespace varnex {

// Turns left-button input into selections, PC moves, view turns and drawn traces, chosen by panel
// id and modifier keys. A press stores its point in traceDrag (pattern units) or pcDrag (panel
// units), moves update that record, and a release turns a gnomonic stroke into a base trace. The
// calls therefore have to come in that order, with the panel returned by the press handed back as
// pressPanel. While freeHandPc is set, the gnomonic panel places the PC instead of drawing.
int32_t LeftButtonDown(Engine& e, LeftButtonViews& views, int32_t panel, float u, float v,
                       uint32_t flags, LeftButtonEffect* effect) {
  const bool shift = flags & kMouseShift, ctrl = flags & kMouseControl;
  switch (panel) {
    case kGnomonicPanel: {
      // Returns before the drag points, picks and preview trace are touched.
      if (e.freeHandPc) {
        SetPcFreeHand(e, u, v);
        if (effect) effect->pcMoved = true;
        return panel;
      }
      const Vector2f p = GnomonicViewToPattern(u, v, e.gnomonicZoom, e.model.y_to_x);
      e.traceDrag.dragStart = e.traceDrag.dragCurrent = p;
      if (shift) {
        const int tr = PickTraceGnomonic(e, u, v);
        // A miss keeps the present trace selection; the pole pick below is passed on without such
        // a test.
        if (tr >= 0) SelectTrace(e, tr, true);
      }
      if (ctrl) SelectPole(e, PickPoleGnomonic(e, u, v));
      break;
    }
    case kStereoPanel:
      e.pcDrag.dragStart = e.pcDrag.dragCurrent = {u, v};
      views.BeginTurn();
      if (shift) {
        const int tr = PickTraceSphere(e, u, v);
        if (tr >= 0) SelectTrace(e, tr, false);
      }
      if (ctrl) SelectPole(e, PickPoleSphere(e, u, v));
      break;
    case kFunkPanel:
      // The modifiers are the other way round than in the gnomonic and stereographic panels.
      e.pcDrag.dragStart = e.pcDrag.dragCurrent = {u, v};
      views.BeginTurn();
      if (ctrl) {
        const int tr = views.PickTraceFunk(u, v);
        if (tr >= 0) SelectTrace(e, tr, false);
      }
      if (shift) SelectPole(e, PickPoleFunk(e, u, v));
      break;
    case kReciprocalPanel:
      // No BeginTurn here, because this view turns in steps between successive points, not from
      // the orientation at the press.
      e.pcDrag.dragStart = e.pcDrag.dragCurrent = {u, v};
      if (!shift) {
        const int tr = views.PickReciprocal(u, v);
        if (tr >= 0) SelectTrace(e, tr, false);
      }
      break;
    default:
      break;
  }
  UpdatePreviewTrace(e);
  return panel;
}

LeftButtonEffect LeftButtonMove(Engine& e, LeftButtonViews& views, int32_t panel, float u, float v,
                                uint32_t flags, int32_t pressPanel) {
  LeftButtonEffect effect;
  const bool shift = flags & kMouseShift, ctrl = flags & kMouseControl;
  bool left = flags & kMouseLeftButton;
  // Taken before left is narrowed to this panel, so a drag from elsewhere does not hover over the
  // stereographic panel.
  bool hover = !left;
  // A drag that began elsewhere passes over this panel without acting on it.
  left = left && pressPanel == panel;
  switch (panel) {
    case kGnomonicPanel:
      if (left && e.freeHandPc) {
        SetPcFreeHand(e, u, v);
        effect.pcMoved = effect.consumed = true;
        return effect;
      }
      if (left) e.traceDrag.dragCurrent = GnomonicViewToPattern(u, v, e.gnomonicZoom, e.model.y_to_x);
      // Hovering continues here even while a stroke is being drawn.
      hover = true;
      break;
    case kStereoPanel:
      // The sphere point under the press follows the cursor, from the orientation at the press.
      if (left && (u != e.pcDrag.dragCurrent.x || v != e.pcDrag.dragCurrent.y)) {
        e.pcDrag.dragCurrent = {u, v};
        views.DragTurn(e.pcDrag.dragStart, e.pcDrag.dragCurrent);
      }
      break;
    case kFunkPanel:
      // Shift suspends the turn; only together with Ctrl does it move the base trace instead.
      if (left && !shift && (u != e.pcDrag.dragCurrent.x || v != e.pcDrag.dragCurrent.y)) {
        e.pcDrag.dragCurrent = {u, v};
        views.DragTurn(e.pcDrag.dragStart, e.pcDrag.dragCurrent);
      }
      if (left && shift && ctrl) MoveBaseTraceToCursor(e, u, v);
      hover = true;
      break;
    case kReciprocalPanel:
      // The drag turns rotMx step by step; without the button the view's own pick hovers.
      if (left && (u != e.pcDrag.dragStart.x || v != e.pcDrag.dragStart.y)) {
        views.TurnReciprocal(e.pcDrag.dragStart, {u, v});
        // The start advances with each step, so the next turn covers only the new movement. For u
        // = 0.2, 0.3, 0.5 the steps are 0.1 and 0.2; with a fixed start the second would be 0.3
        // and repeat the first.
        e.pcDrag.dragStart = e.pcDrag.dragCurrent = {u, v};
      }
      if (!left) e.model.hoveredTrace = views.PickReciprocal(u, v);
      // The pick above has already set hoveredTrace, so HoverPanel is skipped.
      hover = false;
      break;
    default:
      break;
  }
  if (hover) HoverPanel(e, panel, u, v);
  return effect;
}

void LeftButtonUp(Engine& e, int32_t panel, int32_t pressPanel, bool moved) {
  // A stroke has to start and end in this panel; one released elsewhere is dropped. Without
  // movement, start and current coincide and give no direction.
  if (panel == kGnomonicPanel && pressPanel == kGnomonicPanel && !e.freeHandPc && moved)
    AddDrawnBaseTrace(e, e.traceDrag.dragStart, e.traceDrag.dragCurrent);
}

void ClearHoverOffPickingViews(Engine& e, int32_t contentPanel) {
  const bool picking = contentPanel == kGnomonicPanel || contentPanel == kStereoPanel ||
                       contentPanel == kFunkPanel || contentPanel == kReciprocalPanel;
  if (picking) return;
  e.model.hoveredTrace = -1;
  e.model.hoveredPole = -1;
}

}  // namespace varnex
