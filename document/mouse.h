// Pointing in the views: the free-hand PC, moving a base trace to the cursor, the hover, the
// wheel edits and the right-button band proposal (the hit tests and what a pick selects are
// model/picks.h, with the meaning of the positions (u, v)).
//
// The routing around these (controls first, moving and resizing panels, the rotation drags of
// the stereographic and reciprocal views) belongs to the window and the views.
#pragma once

#include <cstdint>

#include "gui/input.h"
#include "model/geometry.h"
#include "model/picks.h"

namespace varnex {

class Engine;

// Press over the gnomonic panel with "free hand" on: the PC moves to the cursor.
void SetPcFreeHand(Engine& e, float u, float v);
// Shift+Ctrl drag in the Funk panel: the selected base trace takes the plane whose normal is
// under the cursor; nothing for a plane parallel to the pattern.
void MoveBaseTraceToCursor(Engine& e, float u, float v);

// Hover over a view panel: hoveredTrace and hoveredPole from that panel's picks (the reciprocal
// lattice view has its own pick). Other panels leave them.
void HoverPanel(Engine& e, int panel, float u, float v);

// The wheel over a panel, `delta` in units of 120 per notch. Returns true when the PC changed
// (the "Z=" field shows it).
bool ApplyMouseWheel(Engine& e, int panel, uint32_t flags, int delta);

// Right button over a view: the trace under the cursor becomes the band proposal's direction,
// with Ctrl its target and the selected trace.
void RightButtonPick(Engine& e, int panel, float u, float v, uint32_t flags);

}  // namespace varnex
