// The left-button gestures of the panels' views.
#include "document/left_button.h"

#include "document/editing.h"
#include "document/engine.h"
#include "document/mouse.h"
#include "model/pipeline.h"
#include "gui/input.h"
#include "gui/window_manager.h"
#include "model/view_geometry.h"

namespace varnex {

namespace {

// A null picture gives -1, the same value as no trace: a press then selects nothing, and a hover
// clears hoveredTrace.
int PickReciprocal(const Engine& e, const LeftButtonViews& views, float u, float v) {
  return views.reciprocal ? PickReciprocalPoint(e.model, *views.reciprocal, u, v) : -1;
}

}  // namespace

// Stores what LeftButtonMove continues from: traceDrag in pattern coordinates for a gnomonic
// stroke, pcDrag in panel coordinates for the other three views, and sphereTurn with the
// orientation at the press for the two sphere views. The returned panel has to come back as
// pressPanel in later moves and in the release. effect may be null.
int32_t LeftButtonDown(Engine& e, const LeftButtonViews& views, int32_t panel, float u, float v,
                       uint32_t flags, LeftButtonEffect* effect) {
  const bool shift = flags & kInputShift, ctrl = flags & kInputControl;
  switch (panel) {
    case kGnomonicPanel: {
      // Free hand takes the whole press: it returns before a stroke is started, anything is
      // selected or the preview trace is updated.
      if (e.freeHandPc) {
        SetPcFreeHand(e, u, v);
        if (effect) effect->pcMoved = true;
        return panel;
      }
      // Both ends are kept in pattern coordinates, so a change of zoom during the stroke does not
      // shift its start. They begin equal, which makes a stroke of no length.
      const Vector2f p = GnomonicViewToPattern(u, v, e.gnomonicZoom, e.model.y_to_x);
      e.traceDrag.dragStart = e.traceDrag.dragCurrent = p;
      if (shift) {
        const int tr = PickTraceGnomonic(e.model, e.gnomonicZoom, u, v);
        if (tr >= 0) SelectTrace(e.model, e, tr, true);
      }
      if (ctrl) SelectPole(e.model, e, PickPoleGnomonic(e.model, e.gnomonicZoom, u, v));
      break;
    }
    case kStereoPanel:
      e.pcDrag.dragStart = e.pcDrag.dragCurrent = {u, v};
      BeginTurn(e.sphereTurn, e.model.rotMx);
      if (shift) {
        const int tr = PickTraceSphere(e.model, u, v);
        if (tr >= 0) SelectTrace(e.model, e, tr, false);
      }
      if (ctrl) SelectPole(e.model, e, PickPoleSphere(e.model, u, v));
      break;
    case kFunkPanel:
      // The modifiers are the other way round than in the gnomonic and stereographic panels.
      e.pcDrag.dragStart = e.pcDrag.dragCurrent = {u, v};
      BeginTurn(e.sphereTurn, e.model.rotMx);
      if (ctrl) {
        // The pick also makes the point the zoom's centre while no trace is chosen.
        if (views.funkZoomCentre) *views.funkZoomCentre = {2 * u - 1, 2 * v - 1};
        const int tr = PickTraceFunk(e.model, u, v);
        if (tr >= 0) SelectTrace(e.model, e, tr, false);
      }
      if (shift) SelectPole(e.model, e, PickPoleFunk(e.model, u, v));
      break;
    case kReciprocalPanel:
      e.pcDrag.dragStart = e.pcDrag.dragCurrent = {u, v};
      // With Shift held the press only starts a rotation and leaves the selection alone.
      if (!shift) {
        const int tr = PickReciprocal(e, views, u, v);
        if (tr >= 0) SelectTrace(e.model, e, tr, false);
      }
      break;
    default:
      break;
  }
  // Comes after the picks, so the preview follows the selection this press has just made.
  UpdatePreviewTrace(e.model, e);
  return panel;
}

LeftButtonEffect LeftButtonMove(Engine& e, const LeftButtonViews& views, int32_t panel, float u,
                                float v, uint32_t flags, int32_t pressPanel) {
  LeftButtonEffect effect;
  const bool shift = flags & kInputShift, ctrl = flags & kInputControl;
  bool left = flags & kInputLeftButton;
  // Taken before left is narrowed to the press's panel, so it starts false while the button is
  // held, wherever it went down. The gnomonic and Funk cases set it true again.
  bool hover = !left;
  // A drag that began elsewhere passes over this panel without acting on it.
  left = left && pressPanel == panel;
  switch (panel) {
    case kGnomonicPanel:
      if (left && e.freeHandPc) {
        SetPcFreeHand(e, u, v);
        // The early return also skips the hover, so the highlight stays as it was while the PC is
        // moved.
        effect.pcMoved = effect.consumed = true;
        return effect;
      }
      // Only the far end follows the pointer; LeftButtonUp needs dragStart as the press left it.
      if (left) e.traceDrag.dragCurrent = GnomonicViewToPattern(u, v, e.gnomonicZoom, e.model.y_to_x);
      hover = true;
      break;
    case kStereoPanel:
      // The sphere point under the press follows the cursor, from the orientation at the press.
      if (left && (u != e.pcDrag.dragCurrent.x || v != e.pcDrag.dragCurrent.y)) {
        e.pcDrag.dragCurrent = {u, v};
        DragTurn(e.sphereTurn, e.pcDrag.dragStart, e.pcDrag.dragCurrent, e.model.rotMx);
      }
      break;
    case kFunkPanel:
      // Shift stops the turn in this panel, which keeps the sphere still while Shift+Ctrl moves a
      // base trace under the cursor.
      if (left && !shift && (u != e.pcDrag.dragCurrent.x || v != e.pcDrag.dragCurrent.y)) {
        e.pcDrag.dragCurrent = {u, v};
        DragTurn(e.sphereTurn, e.pcDrag.dragStart, e.pcDrag.dragCurrent, e.model.rotMx);
      }
      if (left && shift && ctrl) MoveBaseTraceToCursor(e, u, v);
      hover = true;
      break;
    case kReciprocalPanel:
      // The drag turns rotMx step by step; without the button the picture's pick hovers.
      if (left && (u != e.pcDrag.dragStart.x || v != e.pcDrag.dragStart.y)) {
        RotateByDrag(e.model.rotMx, e.pcDrag.dragStart.x, e.pcDrag.dragStart.y, u, v);
        // The start moves along with the cursor because RotateByDrag adds to rotMx. With the start
        // left at the press, each move would apply the earlier part of the drag again.
        e.pcDrag.dragStart = e.pcDrag.dragCurrent = {u, v};
      }
      // During a drag the last highlight is kept.
      if (!left) e.model.hoveredTrace = PickReciprocal(e, views, u, v);
      hover = false;
      break;
    default:
      break;
  }
  if (hover) HoverPanel(e, panel, u, v);
  return effect;
}

void LeftButtonUp(Engine& e, int32_t panel, int32_t pressPanel, bool moved) {
  // Free hand is excluded because its press never sets dragStart, which would still hold the start
  // of an earlier stroke.
  if (panel == kGnomonicPanel && pressPanel == kGnomonicPanel && !e.freeHandPc && moved)
    AddDrawnBaseTrace(e.model, e, e.traceDrag, e.traceDrag.dragStart, e.traceDrag.dragCurrent);
}

void ClearHoverOffPickingViews(Engine& e, int32_t contentPanel) {
  // The same four views for which HoverPanel or LeftButtonMove sets a highlight. Another view that
  // picks has to be added here, or its highlight is cleared.
  const bool picking = contentPanel == kGnomonicPanel || contentPanel == kStereoPanel ||
                       contentPanel == kFunkPanel || contentPanel == kReciprocalPanel;
  if (picking) return;
  e.model.hoveredTrace = -1;
  e.model.hoveredPole = -1;
}

}  // namespace varnex
