// Which controls the canvas has: their identifiers, labels, groups and places, the start state,
// and how the groups follow the canvas size and the gnomonic panel.
#pragma once

#include <cstdint>

#include "gui/controls.h"

namespace varnex {

class WindowManager;

enum ControlId : int32_t {
  // Check boxes and radio buttons.
  kCheckTraces = 1,        // "Traces (hkl)"
  kCheckPoles = 2,         // "Poles [uvw]"
  kCheckBandEdges = 3,     // "Band edges"
  kCheckIndices = 4,       // "Indices"
  kCheck2D = 5,            // "2D"
  kCheck3D = 6,            // "3D"
  kRadioDeclared = 7,      // "Declared"
  kRadioAllWith = 8,       // "All with"
  kRadioPickAll = 9,       // "All"
  kRadioPickZone = 10,     // "Zone"
  kCheckBandProfile = 12,  // "Band profile"
  kCheckFreeHand = 13,     // "free hand"
  kCheckHv = 14,           // " HV="
  kCheckFunkDisplay = 15,  // "display"
  kCheckFunkFiltered = 16, // "filtered"
  kCheckFunkZoom = 17,     // "zoom"
  // Push buttons.
  kButtonAbout = 101,
  kButtonResetAll = 103,
  kButtonCalibrate = 105,
  kButtonAdopt = 106,
  kButtonResetCalibration = 107,
  kButtonLoad = 108,
  kButtonExit = 109,
  kButtonRotationReset = 110,
  kButtonPcConvention = 111,   // names the convention of the PC read-out line, steps to the next
  // Numeric fields.
  kFieldVoltage = 201,
  kFieldAllWith = 202,
  kFieldPcX = 203,
  kFieldPcY = 204,
  kFieldPcZ = 205,
  kFieldAngleTolerance = 206,
  kFieldLengthTolerance = 207,
  kFieldZoneIndices = 208,
  kFieldSmooth = 209,
  kFieldPcReadout = 210,       // the PC in that convention, "x y z"; takes a typed PC
  // Slider.
  kSliderBrightness = 301,
};

enum ControlGroupId : int {
  kToolColumnGroup = 0,
  kPcGroup = 1,
  kLatticeGroup = 2,
  kFunkGroup = 3,
  kFilesGroup = 4,
};

// The radio groups.
constexpr int32_t kWorkModeRadios = 50;   // "Declared" / "All with"
constexpr int32_t kPickScopeRadios = 51;  // "All" / "Zone"

// Creates every label, control, separator and background box in the state of creation.
void BuildControls(GuiControls& controls);

// Places groups 1 to 4 for a canvas of W x H pixels.
void LayoutForCanvas(GuiControls& controls, int canvasWidth, int canvasHeight);

// Places the tool column just right of the gnomonic panel (x, y, width in pixels).
void PlaceToolColumn(GuiControls& controls, int32_t panelX, int32_t panelY, int32_t panelWidth);
void PlaceToolColumn(GuiControls& controls, const WindowManager& windows);

}  // namespace varnex
