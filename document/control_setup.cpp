// The controls' start state, taken from the session's settings.
#include "document/control_setup.h"

#include <cstdint>

#include "document/engine.h"
#include "gui/control_layout.h"

namespace varnex {

// Fills the controls from the engine's settings where it has a matching value, and from fixed
// start states elsewhere. Data flows one way, since the engine is const here: later edits in the
// controls need their own path back. The controls must already exist when this runs.
void SetUpControls(GuiControls& gc, const Engine& engine, int canvasWidth, int canvasHeight) {
  gc.SetFieldInt(engine.model.derivativeFilter, kFieldSmooth);

  // These four follow the stored view settings, unlike the boxes further down, which start checked
  // whatever the session holds.
  gc.SetChecked(kCheckBandProfile, engine.view.showProfile);
  gc.SetChecked(kCheckFunkDisplay, engine.view.showFunk);
  gc.SetChecked(kCheckFunkFiltered, engine.view.funkFiltered);
  gc.SetChecked(kCheck3D, engine.view.showReciprocal);

  LayoutForCanvas(gc, canvasWidth, canvasHeight);

  for (int32_t id : {kCheckTraces, kCheckPoles, kCheckBandEdges, kCheckIndices})
    gc.SetChecked(id, true);
  // Both buttons of each pair are set, so the start state does not rely on one clearing the other.
  gc.SetChecked(kRadioDeclared, true);
  gc.SetChecked(kRadioAllWith, false);
  gc.SetChecked(kRadioPickAll, true);
  gc.SetChecked(kRadioPickZone, false);

  // What only "All with" mode enables.
  for (int32_t id : {kCheck2D, kRadioPickAll, kRadioPickZone, kButtonResetAll, kButtonCalibrate,
                     kButtonAdopt, kButtonResetCalibration, kFieldZoneIndices})
    gc.SetEnabled(id, false);

  // The fields show the values the engine starts with (3, 1.0 degree, 2.0 %).
  gc.SetFieldInt(engine.allWithMultiplicity, kFieldAllWith);
  gc.SetFieldFloat(static_cast<float>(engine.angleTolerance), 1, kFieldAngleTolerance);
  // Stored as a fraction and shown in percent: 0.02 appears as 2.0.
  gc.SetFieldFloat(static_cast<float>(engine.lengthTolerance * 100.0), 1, kFieldLengthTolerance);

  gc.SetSliderValue(kSliderBrightness, engine.model.patternBrightness);

  PlaceToolColumn(gc, engine.windowManager);
}

}  // namespace varnex
