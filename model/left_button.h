// The left button over a panel's content: what a press, a drag and a release do in each view.
// The right button, the wheel and double clicks are in model/mouse.h; the window routes presses
// to the controls and moves, resizes and closes panels before it hands a content press here.
// Positions (u, v) are 0 to 1 from the content's top-left corner, flags as in model/mouse.h.
//
//   int32_t held = LeftButtonDown(engine, views, hit.id, hit.u, hit.v, flags, &pcMoved);
//   LeftButtonMove(engine, views, hit.id, hit.u, hit.v, flags, held);   // each move
//   LeftButtonUp(engine, hit.id, held, movedSincePress);
#pragma once

#include <cstdint>

#include "model/geometry.h"

namespace varnex {

class Engine;

// The views' part of the gestures: the sphere views keep the orientation a turn starts from, the
// Funk view its zoom centre, the reciprocal-lattice view where its last drawing put the points.
class LeftButtonViews {
 public:
  virtual ~LeftButtonViews() = default;
  // A turn of the sphere views starts from the present orientation.
  virtual void BeginTurn() = 0;
  // The sphere point under panel point `from` follows the cursor to `to`, from that orientation.
  virtual void DragTurn(Vector2f from, Vector2f to) = 0;
  // The trace whose normal lies under the Funk panel point, or -1; the point becomes the zoom's
  // centre while no trace is chosen.
  virtual int PickTraceFunk(float u, float v) = 0;
  // The trace of the reciprocal-lattice point under the panel point, or -1.
  virtual int PickReciprocal(float u, float v) const = 0;
  // A drag step in the reciprocal-lattice panel from panel point `from` to `to` turns rotMx.
  virtual void TurnReciprocal(Vector2f from, Vector2f to) = 0;
};

// What a gesture did beyond the engine's state.
struct LeftButtonEffect {
  bool pcMoved = false;   // the free-hand PC moved: the PC fields show it
  bool consumed = false;  // the move ends here (nothing else follows the pointer)
};

// A press on `panel`'s content. Returns the panel that follows the drag (the press's panel).
int32_t LeftButtonDown(Engine& e, LeftButtonViews& views, int32_t panel, float u, float v,
                       uint32_t flags, LeftButtonEffect* effect);
// A move over `panel`'s content; the button acts only while held (kMouseLeftButton in flags) in
// the panel it went down in (pressPanel), elsewhere the pointer hovers.
LeftButtonEffect LeftButtonMove(Engine& e, LeftButtonViews& views, int32_t panel, float u, float v,
                                uint32_t flags, int32_t pressPanel);
// The release over `panel`'s content after a press in pressPanel: a stroke drawn in the gnomonic
// panel (the pointer moved since the press) becomes a base trace.
void LeftButtonUp(Engine& e, int32_t panel, int32_t pressPanel, bool moved);

// The hover highlight belongs to the panel under the pointer: off the content of the views that
// pick, nothing is hovered.
void ClearHoverOffPickingViews(Engine& e, int32_t contentPanel);

}  // namespace varnex
