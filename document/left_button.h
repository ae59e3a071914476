// The left button over a panel's content: what a press, a drag and a release do in each view.
// The right button, the wheel and double clicks are in document/mouse.h; the window routes
// presses to the controls and moves, resizes and closes panels before it hands a content press
// here. Positions (u, v) are 0 to 1 from the content's top-left corner, flags the InputFlag bits.
//
//   LeftButtonViews views{&funk.zoomCentre, &reciprocal.picture};
//   int32_t held = LeftButtonDown(engine, views, hit.id, hit.u, hit.v, flags, &effect);
//   LeftButtonMove(engine, views, hit.id, hit.u, hit.v, flags, held);   // each move
//   LeftButtonUp(engine, hit.id, held, movedSincePress);
#pragma once

#include <cstdint>

#include "model/geometry.h"

namespace varnex {

class Engine;
struct ReciprocalPicture;

// What the gestures read and write of the views' own state.
struct LeftButtonViews {
  // The Funk zoom's centre: a Ctrl press in the Funk panel moves it there (shown while no trace
  // is chosen). Null: not moved.
  Vector2f* funkZoomCentre = nullptr;
  // What the reciprocal-lattice view last drew: its picks follow it. Null: nothing is picked.
  const ReciprocalPicture* reciprocal = nullptr;
};

// What a gesture did beyond the engine's state.
struct LeftButtonEffect {
  bool pcMoved = false;   // the free-hand PC moved: the PC fields show it
  bool consumed = false;  // the move ends here (nothing else follows the pointer)
};

// A press on `panel`'s content. Returns the panel that follows the drag (the press's panel).
int32_t LeftButtonDown(Engine& e, const LeftButtonViews& views, int32_t panel, float u, float v,
                       uint32_t flags, LeftButtonEffect* effect);
// A move over `panel`'s content; the button acts only while held (kInputLeftButton in flags) in
// the panel it went down in (pressPanel), elsewhere the pointer hovers.
LeftButtonEffect LeftButtonMove(Engine& e, const LeftButtonViews& views, int32_t panel, float u,
                                float v, uint32_t flags, int32_t pressPanel);
// The release over `panel`'s content after a press in pressPanel: a stroke drawn in the gnomonic
// panel (the pointer moved since the press) becomes a base trace.
void LeftButtonUp(Engine& e, int32_t panel, int32_t pressPanel, bool moved);

// The hover highlight belongs to the panel under the pointer: off the content of the views that
// pick (contentPanel 0: off every content), nothing is hovered.
void ClearHoverOffPickingViews(Engine& e, int32_t contentPanel);

}  // namespace varnex
