// What the controls do to the session: the commands of the check boxes, radio buttons, numeric
// fields, slider and push buttons, the closing of panels by their close button, and the routing of
// pointer and key events to the controls.
//
// A typical pointer sequence, with (gx, gy) the pointer in GUI units (pixels / 800):
//
//   press:   if (HandleControlPress(t, gx, gy)) return;          // a control took it
//            else the panels: t.engine.windowManager.PressPanels(px, py) ...
//   move:    HandleControlMove(t, gx, gy, leftButtonHeld);
//   release: ControlRelease r = HandleControlRelease(t, gx, gy);
//            if (r.onControl) return r.command;                   // 108 "Load", 109 "Exit"
//            else ClosePanel(t, id) when released on a close button ...
//   keys:    if (ForwardKeyToFields(t, key)) return;              // a field took it
#pragma once

#include <cstdint>

#include "gui/controls.h"

namespace varnex {

class Engine;
class PcCalibration;

// What the commands act on.
struct PanelCommandTargets {
  Engine& engine;
  GuiControls& controls;
  PcCalibration& calibration;
};

// The command of a check box, radio button, numeric field or slider, after the controls have
// applied the press (toggled, selected, stepped, moved). A numeric field's command runs only when
// the press stepped it with its spin arrows; a press that only starts editing changes nothing.
void OnControlPressed(PanelCommandTargets t, int32_t id);
// The command of a push button released on; returns 108 for "Load", 109 for "Exit", else 0.
int32_t OnControlReleased(PanelCommandTargets t, int32_t id);
// Offers a key to each numeric field in turn; the first that takes it has its typed value applied.
// Returns that field's id, or 0 when the key is not for the fields.
int32_t ForwardKeyToFields(PanelCommandTargets t, int32_t key);

// Applies the value of a numeric field, with the limits of a stepped or a typed value, and writes
// a limited value back into the field.
void ApplyFieldValue(PanelCommandTargets t, int32_t id, bool typed);

// Work modes, as the radio buttons "Declared" and "All with" set them (controls included).
void ApplyDeclaredMode(Engine& engine, GuiControls& controls);
void ApplyAllWithMode(Engine& engine, GuiControls& controls);

// The close button of a panel: its view flag and the check box that shows it are cleared.
void ClosePanel(PanelCommandTargets t, int32_t panelId);

// Once per frame before the panels are drawn: the view flags that follow check boxes are read
// from them, and every optional panel's visibility follows its flag.
void SyncPanelsWithControls(Engine& engine, const GuiControls& controls);

// The line the "Lattice solutions" panel shows when its table has no row: why (the search is off,
// fewer than five bands have a width, or no cell fits the deviations). Empty otherwise.
void EmptyLatticeTableNote(const Engine& engine, char* out, int capacity);
// Wide enough for a full row of the table (the panel's default 110 pixels cut every row).
constexpr int32_t kLatticeSolutionsFitWidth = 700;

// Pointer routing. A press on a control runs its command and returns its id (0: not a control).
int32_t HandleControlPress(PanelCommandTargets t, float gx, float gy);
// Hover states, and with the left button held the grabbed slider follows the pointer (its
// command runs when it moved). Returns the control under the pointer, or 0.
int32_t HandleControlMove(PanelCommandTargets t, float gx, float gy, bool leftButtonHeld);

struct ControlRelease {
  int32_t onControl = 0;   // id of the control under the pointer, 0 none
  int32_t command = 0;     // 108 "Load", 109 "Exit", else 0
};
// Ends every press. A push button's command runs only when the release is on the very button the
// press went to, so a drag that ends over "Exit" does not end the program.
ControlRelease HandleControlRelease(PanelCommandTargets t, float gx, float gy);

}  // namespace varnex
