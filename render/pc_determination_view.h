// The "PC determination" panel: the zone axes collected for the four-zone fit and, with four of
// them, the construction step by step and the fitted PC, as text lines over a black view; under
// them, while it is switched on, the PC refined with the lattice beside the declared one.
#pragma once

#include "crystal/pc_calibration.h"
#include "gui/window_manager.h"
#include "document/engine.h"

namespace varnex {

class RenderContext;
class TextRenderer;

// Text placement of the panel, in units of 800 pixels from the panel's top-left corner.
constexpr float kPcDeterminationTextX = 0;
constexpr float kPcDeterminationTextTop = 20.0f / 800;   // one title-bar height
constexpr float kPcDeterminationTextSize = 0.022f;       // also the line spacing

// The room the fullest report takes (every line of a four-zone construction, its widest line
// with angles of three digits and a sign), in content pixels: the size the panel opens with
// when its stored size is smaller.
PanelSize PcDeterminationTextPx(int32_t barHeight);

// The report's lines in white, one below the other, the first on line `firstLine` of the panel.
// Expects the text program's projection to be the panel's text frame (DrawFrame leaves it so).
void DrawPcDeterminationLines(TextRenderer& text, const PcFitLines& lines, int firstLine = 0);

// One frame of panel 1007: in "All with" mode runs the fit on the engine's zone list (which
// follows the crossings and stores the fitted PC), clears viewTarget to black, composes it into
// the panel with its frame and title and prints the lines. In "Declared" mode nothing is drawn
// and false is returned. The lines of the PC refined with the lattice follow the fit's.
// Leaves windowTarget bound with the panel's viewport.
bool DrawPcDetermination(RenderContext& ctx, const WindowManager& wm, Engine& engine,
                         PcFitReport* reportOut = nullptr);

}  // namespace varnex
