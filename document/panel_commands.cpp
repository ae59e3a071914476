// The commands behind the controls, keyed by control id.
#include "document/panel_commands.h"

#include <algorithm>
#include <cstdio>

#include "crystal/bragg.h"
#include "crystal/pc_calibration.h"
#include "gui/control_layout.h"
#include "gui/help_about.h"
#include "document/pc_readout.h"
#include "gui/window_manager.h"
#include "document/editing.h"
#include "document/engine.h"
#include "document/lattice_pc.h"

namespace varnex {

namespace {

// Changes only the text of the fields. The engine's PC is set separately, by SetPcFromShown or
// AdoptRefinedPc, and keeps the digits beyond the three decimals shown here.
void ShowPcInFields(GuiControls& gc, const Vector3d& shown) {
  gc.SetFieldFloat(shown.x, 3, kFieldPcX);
  gc.SetFieldFloat(shown.y, 3, kFieldPcY);
  gc.SetFieldFloat(shown.z, 3, kFieldPcZ);
}

// The preview trace is emptied with the indices, since it is built from the selection and would
// otherwise outlast it.
void ClearSelections(Engine& e) {
  e.model.selectedTrace = e.model.previousTrace = -1;
  e.model.selectedPole = e.model.previousPole = -1;
  e.model.previewTrace = {};
}

// The controls that only "All with" mode enables.
constexpr int32_t kAllWithOnly[] = {kCheck2D,        kRadioPickAll,    kRadioPickZone,
                                    kButtonResetAll, kButtonCalibrate, kButtonAdopt,
                                    kButtonResetCalibration, kFieldZoneIndices};

// The flag has to be set as well as the order: SyncPanelsWithControls hides a panel whose flag is
// 0, even when it is in front.
void ShowPcDetermination(Engine& e) {
  e.windowManager.BringToFront(kPcDeterminationPanel);
  e.view.showPcDetermination = 1;
}

}  // namespace

// Sets each control together with the engine value it stands for, so that the two agree. It
// differs from ApplyAllWithMode in the work mode, the enabled controls and the 2D state.
void ApplyDeclaredMode(Engine& e, GuiControls& gc) {
  e.workMode = 1;
  gc.SetChecked(kRadioDeclared, true);
  gc.SetChecked(kRadioAllWith, false);
  for (int32_t id : kAllWithOnly) gc.SetEnabled(id, false);
  ClearSelections(e);
  gc.SetChecked(kRadioPickAll, true);
  gc.SetChecked(kRadioPickZone, false);
  // The scope goes back to 1 because both of its radio buttons are disabled in this mode; a scope
  // of 2 would otherwise remain with no control to change it.
  e.model.tracePickScope = 1;
  gc.SetChecked(kCheck2D, false);
  e.model.mode2D = 0;
}

// Starts from the same cleared selections and pick scope as the declared mode, so nothing chosen
// under the other mode carries over. The 2D display begins switched on here and can then be
// changed by its box.
void ApplyAllWithMode(Engine& e, GuiControls& gc) {
  for (int32_t id : kAllWithOnly) gc.SetEnabled(id, true);
  ClearSelections(e);
  gc.SetChecked(kRadioPickAll, true);
  gc.SetChecked(kRadioPickZone, false);
  e.model.tracePickScope = 1;
  e.workMode = 2;
  gc.SetChecked(kCheck2D, true);
  e.model.mode2D = 1;
}

// Most limits are looser while typing, because a number passes through smaller values on its way
// to the intended one. A field is rewritten only when its value was limited, so accepted text
// keeps the form the user gave it.
void ApplyFieldValue(PanelCommandTargets t, int32_t id, bool typed) {
  Engine& e = t.engine;
  GuiControls& gc = t.controls;
  // While typing, a text without a digit (emptied, or just "-" or ".") is not a value yet:
  // limiting it would write "1.0" into a field the user is about to retype.
  if (typed) {
    const std::string_view text = gc.GetFieldText(id);
    if (std::none_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return;
  }
  switch (id) {
    case kFieldVoltage: {
      const float v = gc.GetFieldFloat(id);
      // The same limits hold for typed and stepped values: 50 becomes 30 and 0 becomes 1. The
      // wavelength is computed from the limited value, so it agrees with accVolt.
      const float limited = std::clamp(v, 1.0f, 30.0f);
      if (limited != v) gc.SetFieldFloat(limited, 1, id);
      e.accVolt = limited;
      e.model.wavelength = ElectronWavelength(limited);   // relativistic, Bragg's law input
      break;
    }
    case kFieldAllWith: {
      int32_t v = gc.GetFieldInt(id);
      // A typed 0 or 1 is accepted, since it may begin a number such as 12; a typed negative
      // becomes 2. A step that arrives at 1 or less is set to 2.
      const bool low = typed ? v < 0 : v <= 1;
      if (low) {
        v = 2;
        gc.SetFieldInt(v, id);
      }
      e.allWithMultiplicity = v;
      break;
    }
    case kFieldPcX:
    case kFieldPcY:
    case kFieldPcZ:
      // Whichever of the three fields changed, all three are read, because the PC is set as a
      // whole.
      SetPcFromShown(e, gc.GetFieldFloat(kFieldPcX), gc.GetFieldFloat(kFieldPcY),
                  gc.GetFieldFloat(kFieldPcZ));
      break;
    case kFieldAngleTolerance: {
      float v = gc.GetFieldFloat(id);
      // A typed 0 passes as the beginning of 0.5, while a step to anything below 0.1 is put back
      // to 0.1.
      if (typed ? v < 0 : v < 0.1f) {
        v = 0.1f;
        gc.SetFieldFloat(v, 1, id);
      }
      e.angleTolerance = v;
      break;
    }
    case kFieldLengthTolerance: {
      // The field is in percent, the search takes a fraction.
      double tol = gc.GetFieldFloat(id) / 100.0;
      // The limit is compared as a fraction: 0.001 is 0.1 percent. A typed 0.05 gives 0.0005 and
      // is kept; reached by a step, it becomes 0.001 and the field shows 0.1.
      if (typed ? tol < 0 : tol < 0.001) {
        tol = 0.001;
        gc.SetFieldFloat(0.1f, 1, id);
      }
      e.lengthTolerance = tol;
      break;
    }
    case kFieldSmooth: {
      const int32_t v = gc.GetFieldInt(id);
      const int32_t limited = std::clamp(v, 1, 10);
      if (limited != v) gc.SetFieldInt(limited, id);
      e.model.derivativeFilter = limited;
      // The band profile depends on this filter, so it is requested anew even when the value did
      // not change.
      e.requests.profileChanged = 1;
      break;
    }
    case kFieldPcReadout:
      // Three numbers are read when Enter ends the typing, not at every key.
      if (const NumericField* f = gc.FindField(id); f && !f->editing) ApplyPcReadout(e, gc);
      break;
    default:   // 208 is read by "Calib." only
      break;
  }
}

void OnControlPressed(PanelCommandTargets t, int32_t id) {
  Engine& e = t.engine;
  GuiControls& gc = t.controls;
  WindowManager& wm = e.windowManager;
  // The controls have already applied the press, so this is the new state of a box, not the one
  // before the click.
  const uint8_t on = gc.IsChecked(id) ? 1 : 0;
  switch (id) {
    case kCheckTraces: e.model.showTraces = on; break;
    case kCheckPoles: e.model.showPoles = on; break;
    case kCheckBandEdges: e.model.showBandEdges = on; break;
    case kCheckIndices: e.model.showIndices = on; break;
    case kCheck2D: e.model.mode2D = on; break;
    case kCheck3D:
      e.view.showReciprocal = on;
      if (on) wm.BringToFront(kReciprocalPanel);
      break;
    case kRadioDeclared: ApplyDeclaredMode(e, gc); break;
    case kRadioAllWith: ApplyAllWithMode(e, gc); break;
    case kRadioPickAll: e.model.tracePickScope = 1; break;
    case kRadioPickZone: e.model.tracePickScope = 2; break;
    case kCheckBandProfile:
      e.view.showProfile = on;
      e.requests.profileChanged = 1;
      if (on) wm.BringToFront(kProfilePanel);
      break;
    case kCheckFreeHand:
      if (on) {
        // Saved from the fields, and therefore in shown units and with the fields' rounding.
        // Restoring has to go through SetPcFromShown.
        e.savedPc = {gc.GetFieldFloat(kFieldPcX), gc.GetFieldFloat(kFieldPcY),
                     gc.GetFieldFloat(kFieldPcZ)};
        e.freeHandPc = 1;
        e.model.pcEditMode = 1;
      } else {
        // Free hand is ended before the question is asked, so it is off whichever answer is given.
        // Without a yes the moved PC stays.
        e.freeHandPc = 0;
        e.model.pcEditMode = 0;
        if (e.dialogs->AskYesNo("Restore previous PC position ?")) {
          ShowPcInFields(gc, e.savedPc);
          SetPcFromShown(e, e.savedPc.x, e.savedPc.y, e.savedPc.z);
        }
      }
      break;
    case kCheckHv:
      // Clearing the box stops the search but leaves the panel open with its results; ClosePanel
      // is what hides it.
      e.latticeSearchEnabled = on;
      wm.BringToFront(kLatticeSolutionsPanel);
      e.view.showLatticeSolutions = 1;
      // Opened narrower than a row of its table, the panel is widened to show it.
      if (CanvasWindow* w = wm.Find(kLatticeSolutionsPanel); w && w->width < kLatticeSolutionsFitWidth)
        wm.SetSize(kLatticeSolutionsPanel, kLatticeSolutionsFitWidth, w->height);
      break;
    case kCheckFunkDisplay:
      e.view.showFunk = on;
      if (on) {
        wm.BringToFront(kFunkPanel);
        // Switching the display on also ticks the filter. It can be cleared again afterwards,
        // since switching the display off leaves it alone.
        gc.SetChecked(kCheckFunkFiltered, true);
        e.view.funkFiltered = 1;
      }
      break;
    case kCheckFunkFiltered: e.view.funkFiltered = on; break;
    case kCheckFunkZoom:
      e.view.showZoom = on;
      gc.SetChecked(kCheckFunkFiltered, true);
      e.view.funkFiltered = 1;
      if (on) wm.BringToFront(kFunkZoomPanel);
      break;
    case kSliderBrightness: e.model.patternBrightness = gc.GetSliderValue(id); break;
    default:
      // Presses that merely put the cursor into a field arrive here too. Only the field whose
      // arrows were used has its value applied; otherwise a half-edited text would be taken as a
      // stepped value.
      if (gc.FindField(id) && gc.steppedField == id) ApplyFieldValue(t, id, false);
      break;
  }
}

// Most commands are carried out here and give 0. Load and Exit are only reported by id, and the
// caller has to perform them.
int32_t OnControlReleased(PanelCommandTargets t, int32_t id) {
  Engine& e = t.engine;
  GuiControls& gc = t.controls;
  switch (id) {
    case kButtonAbout:
      e.view.showAbout = 1;
      if (CanvasWindow* w = e.windowManager.Find(kAboutPanel)) {
        w->visible = 1;
        // Tall enough for every line of its text, the licences at the bottom included.
        const int32_t h = AboutTextExtentPx() - e.windowManager.barHeight;
        // The panel only grows: one the user has made taller keeps its height, and the width is
        // not touched.
        if (w->height < h) e.windowManager.SetSize(kAboutPanel, w->width, h);
      }
      e.windowManager.BringToFront(kAboutPanel);
      return 0;
    case kButtonResetAll: ResetBandWidths(e.model, e, *e.dialogs, true); return 0;
    case kButtonCalibrate:
      ShowPcDetermination(e);
      t.calibration.Calibrate(gc.GetFieldText(kFieldZoneIndices).data(), e.model, *e.dialogs);
      // Emptied only once Calibrate has used the text, so the next zone starts with an empty
      // field.
      gc.SetFieldText("", kFieldZoneIndices);
      return 0;
    case kButtonAdopt:
      // With the PC refined with the lattice switched on, "Adopt" takes that PC instead.
      if (e.refinePcWithLattice) {
        Vector3d shown{};
        // The fields are written only when the PC was really set. A refinement that is not
        // determined leaves both the PC and its fields unchanged.
        if (AdoptRefinedPc(e, &shown)) ShowPcInFields(gc, shown);
      } else if (t.calibration.HasFit()) {
        // The engine receives the fitted values themselves and not the three decimals written into
        // the fields, so adopting does not round the PC.
        const Vector3d pc = t.calibration.fittedPc;
        ShowPcInFields(gc, pc);
        SetPcFromShown(e, pc.x, pc.y, pc.z);
      }
      ShowPcDetermination(e);
      return 0;
    case kButtonResetCalibration:
      ShowPcDetermination(e);
      t.calibration.Reset();
      return 0;
    case kButtonLoad:
    case kButtonExit:
      // Passed back to the caller through ControlRelease::command.
      return id;
    case kButtonRotationReset: e.model.rotMx = Matrix3d::Identity(); return 0;
    case kButtonPcConvention: NextPcReadoutConvention(e, gc); return 0;
    default: return 0;
  }
}

// KeyInput takes the position in the field list but answers with a control id. The loop ends at
// the first field that accepts the key, so one key never edits two fields. The value is applied
// with the limits for typing.
int32_t ForwardKeyToFields(PanelCommandTargets t, int32_t key) {
  for (int i = 0; i < t.controls.fieldCount; ++i) {
    const int32_t id = t.controls.KeyInput(i, key);
    if (id == 0) continue;
    ApplyFieldValue(t, id, true);
    return id;
  }
  return 0;
}

// For the four panels whose flag follows a check box, clearing the flag alone would not last:
// SyncPanelsWithControls copies the box into the flag at its next call and would show the panel
// again. The remaining panels are governed by their flag alone, apart from the lattice solutions,
// whose box controls the search.
void ClosePanel(PanelCommandTargets t, int32_t panelId) {
  Engine& e = t.engine;
  GuiControls& gc = t.controls;
  switch (panelId) {
    case kFunkPanel:
      gc.SetChecked(kCheckFunkDisplay, false);
      e.view.showFunk = 0;
      break;
    case kFunkZoomPanel:
      gc.SetChecked(kCheckFunkZoom, false);
      e.view.showZoom = 0;
      break;
    case kProfilePanel:
      gc.SetChecked(kCheckBandProfile, false);
      e.view.showProfile = 0;
      break;
    case kReciprocalPanel:
      gc.SetChecked(kCheck3D, false);
      e.view.showReciprocal = 0;
      break;
    case kLatticeSolutionsPanel:
      e.view.showLatticeSolutions = 0;
      gc.SetChecked(kCheckHv, false);
      // The box shows whether the search runs; a cleared box must not leave it running unseen.
      e.latticeSearchEnabled = 0;
      break;
    case kPcDeterminationPanel: e.view.showPcDetermination = 0; break;
    case kHelpPanel: e.view.showHelp = 0; break;
    case kAboutPanel:
      e.view.showAbout = 0;
      // Hidden at once, matching the About button, which also sets visible directly; the other
      // panels change at the next SyncPanelsWithControls.
      if (CanvasWindow* w = e.windowManager.Find(kAboutPanel)) w->visible = 0;
      break;
    default: return;
  }
}

// Works in one direction, from boxes to flags to windows. The four flags tied to boxes must be
// read first, because the table below copies the flags as they are when it is built.
void SyncPanelsWithControls(Engine& e, const GuiControls& gc) {
  e.view.showFunk = gc.IsChecked(kCheckFunkDisplay);
  e.view.showZoom = gc.IsChecked(kCheckFunkZoom);
  e.view.showReciprocal = gc.IsChecked(kCheck3D);
  e.view.showProfile = gc.IsChecked(kCheckBandProfile);
  // The gnomonic and stereographic panels carry a constant 1, so they are shown at every call and
  // cannot be hidden by a flag.
  const struct {
    int32_t panel;
    uint8_t shown;
  } flags[] = {
      {kGnomonicPanel, 1},
      {kStereoPanel, 1},
      {kFunkPanel, e.view.showFunk},
      {kFunkZoomPanel, e.view.showZoom},
      {kProfilePanel, e.view.showProfile},
      {kReciprocalPanel, e.view.showReciprocal},
      {kMasterPatternPanel, e.view.showMasterPattern},
      {kPcDeterminationPanel, e.view.showPcDetermination},
      {kLatticeSolutionsPanel, e.view.showLatticeSolutions},
      {kHelpPanel, e.view.showHelp},
      {kAboutPanel, e.view.showAbout},
  };
  // A panel added to the count without a row here stops the build, instead of keeping whatever
  // visibility it had.
  static_assert(std::size(flags) == kPanelCount);
  for (const auto& f : flags)
    if (CanvasWindow* w = e.windowManager.Find(f.panel)) w->visible = f.shown ? 1 : 0;
}

// The causes are tested in the order the user has to deal with them: the search must be on, then
// enough widths must exist, and only then can the deviations be to blame. A single solution that
// was found is enough to leave the note empty.
void EmptyLatticeTableNote(const Engine& e, char* out, int capacity) {
  if (capacity <= 0) return;
  // Ended here so that the return for a found solution leaves an empty string, not the buffer's
  // old content.
  out[0] = 0;
  for (const BravaisSolution& s : e.lattice.solutions)
    if (s.found) return;
  if (!e.latticeSearchEnabled) {
    std::snprintf(out, size_t(capacity), "Tick \" HV=\" to search for the lattice.");
    return;
  }
  int widths = 0;
  // Each comparison adds 1 or 0: widths of 0.02, 0 and 0.03 count as 2. The second bound keeps the
  // index within the trace arrays.
  for (int t = 0; t < e.model.traceCount && t < kMaxTraces; ++t) widths += e.model.theta[t] > 0;
  if (widths < 5) {
    std::snprintf(out, size_t(capacity),
                  "No lattice yet: %d bands have a width, the search needs 5 (key S, A or P).",
                  widths);
    return;
  }
  std::snprintf(out, size_t(capacity),
                "No cell fits within the max. deviations: widen them or check the widths.");
}

// PressTest has to run first, since the command reads the state it leaves behind. The id is
// returned even when the press has no command of its own, as with push buttons, so the caller
// knows the press was taken.
int32_t HandleControlPress(PanelCommandTargets t, float gx, float gy) {
  const int32_t id = t.controls.PressTest(gx, gy);
  if (id) OnControlPressed(t, id);
  return id;
}

int32_t HandleControlMove(PanelCommandTargets t, float gx, float gy, bool leftButtonHeld) {
  GuiControls& gc = t.controls;
  const int32_t id = gc.HoverTest(gx, gy);
  // The slider follows only while the pointer is over some control, though that need not be the
  // slider itself. Over empty space it keeps its value until the pointer comes back.
  if (leftButtonHeld && id && gc.activeSlider) {
    const float before = gc.GetSliderValue(gc.activeSlider);
    gc.DragSlider(gx, gy);
    // Moves that leave the value as it was, such as those past the end of the slider, do not run
    // the command again.
    if (gc.GetSliderValue(gc.activeSlider) != before) OnControlPressed(t, gc.activeSlider);
  }
  return id;
}

ControlRelease HandleControlRelease(PanelCommandTargets t, float gx, float gy) {
  GuiControls& gc = t.controls;
  // Copied before it is cleared, because the comparison below still needs to know where the press
  // went.
  const int32_t pressed = gc.pressedButton;
  gc.pressedButton = 0;
  gc.ReleaseAll();
  ControlRelease r;
  r.onControl = gc.HoverTest(gx, gy);
  // The FindButton test restricts this to push buttons; boxes, fields and sliders have already run
  // their command on the press. When nothing runs, onControl still tells the caller that the
  // release was over a control.
  if (r.onControl && r.onControl == pressed && gc.FindButton(pressed))
    r.command = OnControlReleased(t, pressed);
  return r;
}

}  // namespace varnex
