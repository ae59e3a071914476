// The controls' start state, taken from the session's settings.
#pragma once

#include "gui/controls.h"

namespace varnex {

class Engine;

// The set-up sequence after BuildControls: values and check states from the engine's settings,
// the layout for the canvas, the "Declared" start state, the tool column beside panel 1000.
void SetUpControls(GuiControls& controls, const Engine& engine, int canvasWidth,
                   int canvasHeight);

}  // namespace varnex
