// Panel commands: what each control does to the session, the close buttons and the routing.
#include "document/panel_commands.h"

#include <gtest/gtest.h>

#include <memory>

#include "document/control_setup.h"
#include "crystal/bragg.h"
#include "crystal/pc_calibration.h"
#include "gui/control_layout.h"
#include "gui/help_about.h"
#include "gui/window_manager.h"
#include "document/engine.h"

using namespace varnex;

namespace {

// Each test drives a complete session through the same press, release and key handlers that the
// mouse and keyboard use, then reads the engine and the control texts. The controls are found by
// id and hit at their laid-out coordinates, so the layout and the hit test are exercised along
// with the command. Dialog answers are scripted, and the questions and messages are logged.
struct Session {
  std::unique_ptr<Engine> engine = std::make_unique<Engine>();
  GuiControls gc;
  PcCalibration calibration;
  ScriptedDialogs dialogs;

  Session() {
    // The engine keeps a raw pointer to a member of this struct, so a Session must stay where it
    // was constructed.
    engine->dialogs = &dialogs;
    engine->patternLoaded = 1;
    // The 400 x 300 size gives the ratio 0.75 that the PC tests expect between a shown y or z and
    // its value in pattern units.
    engine->patternWidth = 400;
    engine->patternHeight = 300;
    // The controls must exist before SetUpControls can fill and place them for a 1600 x 900
    // canvas.
    BuildControls(gc);
    SetUpControls(gc, *engine, 1600, 900);
  }
  // Bundles what the handlers work on. It is built anew for each call, and their changes land in
  // this session's own objects.
  PanelCommandTargets t() { return {*engine, gc, calibration}; }
  Engine& e() { return *engine; }

  // A press in the middle of the control with this id, as the mouse handler makes it.
  int32_t Press(int32_t id) {
    // An id that is not a check box, button or field leaves the point at (0, 0), so sliders need
    // their own coordinates.
    float gx = 0, gy = 0;
    if (const CheckBox* c = gc.FindCheckBox(id)) {
      gx = c->x + c->orgX + c->h / 2, gy = c->y + c->orgY + c->h / 2;
    } else if (const PushButton* b = gc.FindButton(id)) {
      gx = b->x + b->orgX + b->w / 2, gy = b->y + b->orgY + b->h / 2;
    } else if (const NumericField* f = gc.FindField(id)) {
      // A quarter of the width lands in the text, clear of the spin arrows at the right end; a
      // press there would step the value.
      gx = f->x + f->orgX + f->w / 4, gy = f->y + f->orgY + f->h / 2;
    }
    return HandleControlPress(t(), gx, gy);
  }
  // A press on a field's spin arrow.
  void Spin(int32_t id, bool up) {
    // The arrows sit at the right edge, one above the other, with y growing downwards: a quarter
    // of the height hits up, three quarters hits down. ASSERT_EQ needs a function returning void
    // and leaves only this helper when it fails, not the calling test.
    const NumericField* f = gc.FindField(id);
    const float gx = f->x + f->orgX + f->w - f->h / 4;
    const float gy = f->y + f->orgY + (up ? 0.25f : 0.75f) * f->h;
    ASSERT_EQ(HandleControlPress(t(), gx, gy), id);
  }
  ControlRelease ReleaseOn(int32_t id) {
    // The id must belong to a push button, since the lookup result is used without a check.
    const PushButton* b = gc.FindButton(id);
    return HandleControlRelease(t(), b->x + b->orgX + b->w / 2, b->y + b->orgY + b->h / 2);
  }
  // Presses and releases on the same button, which is what makes the release count. The result is
  // the command left to the caller, or 0 when the handler dealt with it itself.
  int32_t Click(int32_t id) {
    Press(id);
    return ReleaseOn(id).command;
  }
  // Replaces a field's text by typing: the caret goes to the end, Backspace empties it.
  void Type(int32_t id, const char* text) {
    // The press puts the field into edit mode; without it the keys below would not reach any
    // field.
    Press(id);
    const int index = gc.FieldIndex(id);
    // Backspace removes what stands before the caret. The press may have put the caret inside the
    // text, and then the loop below would never empty the field.
    gc.fields[index].cursor = gc.fields[index].text.length;
    while (gc.fields[index].text.length > 0) ForwardKeyToFields(t(), kKeyBackspace);
    // Period and minus have key codes of their own, while digits are sent as their character
    // value. No Enter follows, so tests that read the engine after Type rely on the keystrokes
    // themselves applying the value.
    for (const char* p = text; *p; ++p)
      ForwardKeyToFields(t(), *p == '.' ? int32_t(kKeyPeriod) : *p == '-' ? int32_t(kKeyMinus) : int32_t(*p));
  }
};

}  // namespace

// The four displays start switched on, so the first press clears the flag and the second sets it
// again.
TEST(PanelCommands, DisplayTogglesFollowTheirBoxes) {
  Session s;
  struct Case {
    int32_t id;
    uint8_t PatternModel::*flag;
  };
  const Case cases[] = {{kCheckTraces, &PatternModel::showTraces},
                        {kCheckPoles, &PatternModel::showPoles},
                        {kCheckBandEdges, &PatternModel::showBandEdges},
                        {kCheckIndices, &PatternModel::showIndices}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(s.Press(c.id), c.id);
    EXPECT_EQ(s.e().model.*c.flag, 0);
    s.Press(c.id);
    EXPECT_EQ(s.e().model.*c.flag, 1);
  }
}

// Ticking a box shows its panel and gives it the focus. The gnomonic panel is brought to the front
// before each press, so that a change of focus, or its absence, can be seen.
TEST(PanelCommands, PanelBoxesShowAndRaiseTheirPanels) {
  struct Case {
    int32_t id;
    uint8_t ViewFlags::*flag;
    int32_t panel;
  };
  const Case cases[] = {{kCheck3D, &ViewFlags::showReciprocal, kReciprocalPanel},
                        {kCheckBandProfile, &ViewFlags::showProfile, kProfilePanel},
                        {kCheckFunkDisplay, &ViewFlags::showFunk, kFunkPanel},
                        {kCheckFunkZoom, &ViewFlags::showZoom, kFunkZoomPanel}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Session s;
    s.e().windowManager.BringToFront(kGnomonicPanel);
    s.Press(c.id);
    EXPECT_EQ(s.e().view.*c.flag, 1);
    EXPECT_EQ(s.e().windowManager.FocusedId(), c.panel);
    s.e().windowManager.BringToFront(kGnomonicPanel);
    s.Press(c.id);
    EXPECT_EQ(s.e().view.*c.flag, 0);
    EXPECT_EQ(s.e().windowManager.FocusedId(), kGnomonicPanel);   // switching off raises nothing
  }
}

// Opening either the Funk display or its zoom ticks the filter box as well. The filter can still
// be switched off by itself, and opening the zoom afterwards switches it back on.
TEST(PanelCommands, FunkDisplayAndZoomSwitchFilteringOn) {
  Session s;
  s.Press(kCheckFunkDisplay);
  EXPECT_TRUE(s.gc.IsChecked(kCheckFunkFiltered));
  EXPECT_EQ(s.e().view.funkFiltered, 1);
  s.Press(kCheckFunkFiltered);
  EXPECT_EQ(s.e().view.funkFiltered, 0);
  s.Press(kCheckFunkZoom);
  EXPECT_TRUE(s.gc.IsChecked(kCheckFunkFiltered));
  EXPECT_EQ(s.e().view.funkFiltered, 1);
  s.Press(kCheckBandProfile);
  EXPECT_EQ(s.e().requests.profileChanged, 1);
}

// Entering this mode sets workMode to 2, clears the selections and the preview trace, ticks 2D and
// enables the dependent controls. Going back to the declared mode undoes the ticks and the
// enabling.
TEST(PanelCommands, AllWithEnablesItsControlsAndTurnsOn2D) {
  Session s;
  // These start at values other than their cleared state, so the checks for -1 and an empty trace
  // prove that the mode change reset them.
  s.e().model.selectedTrace = 3;
  s.e().model.selectedPole = 2;
  s.e().model.previewTrace = {0.1f, 0.2f, 1, 0};
  EXPECT_EQ(s.Press(kRadioAllWith), kRadioAllWith);
  EXPECT_EQ(s.e().workMode, 2);
  EXPECT_TRUE(s.gc.IsChecked(kRadioAllWith));
  EXPECT_FALSE(s.gc.IsChecked(kRadioDeclared));
  EXPECT_TRUE(s.gc.IsChecked(kCheck2D));
  EXPECT_EQ(s.e().model.mode2D, 1);
  EXPECT_EQ(s.e().model.selectedTrace, -1);
  EXPECT_EQ(s.e().model.selectedPole, -1);
  EXPECT_EQ(s.e().model.previewTrace, Trace{});
  for (int32_t id : {5, 9, 10, 103, 105, 106, 107, 208}) EXPECT_TRUE(s.gc.IsEnabled(id)) << id;

  s.Press(kRadioPickZone);
  EXPECT_EQ(s.e().model.tracePickScope, 2);
  EXPECT_FALSE(s.gc.IsChecked(kRadioPickAll));
  s.Press(kRadioPickAll);
  EXPECT_EQ(s.e().model.tracePickScope, 1);
  // The scope is left at 2 so that the reset to 1 by the declared mode is visible.
  s.Press(kRadioPickZone);

  s.Press(kRadioDeclared);
  EXPECT_EQ(s.e().workMode, 1);
  EXPECT_EQ(s.e().model.tracePickScope, 1);
  EXPECT_TRUE(s.gc.IsChecked(kRadioPickAll));
  EXPECT_FALSE(s.gc.IsChecked(kCheck2D));
  EXPECT_EQ(s.e().model.mode2D, 0);
  for (int32_t id : {5, 9, 10, 103, 105, 106, 107, 208}) EXPECT_FALSE(s.gc.IsEnabled(id)) << id;
}

// The box stands for the search, not for the panel. Unticking it stops the search, yet still opens
// the panel and raises it, even when the panel had been hidden in between.
TEST(PanelCommands, HvAlwaysOpensTheSolutions) {
  Session s;
  s.Press(kCheckHv);
  EXPECT_EQ(s.e().latticeSearchEnabled, 1);
  EXPECT_EQ(s.e().view.showLatticeSolutions, 1);
  s.e().view.showLatticeSolutions = 0;
  s.e().windowManager.BringToFront(kGnomonicPanel);
  s.Press(kCheckHv);
  EXPECT_EQ(s.e().latticeSearchEnabled, 0);
  EXPECT_EQ(s.e().view.showLatticeSolutions, 1);
  EXPECT_EQ(s.e().windowManager.FocusedId(), kLatticeSolutionsPanel);
}

// " HV=" widens a "Lattice solutions" panel too narrow for a row (a wider one keeps its size), and
// an empty table says why in one line.
TEST(PanelCommands, LatticeSolutionsOpenWideEnoughAndSayWhyTheyAreEmpty) {
  Session s;
  CanvasWindow* w = s.e().windowManager.Find(kLatticeSolutionsPanel);
  // A width of 110 is below the fit width, so ticking the box has to widen the panel, while the
  // height of 800 must survive.
  s.e().windowManager.SetSize(kLatticeSolutionsPanel, 110, 800);
  char note[120];
  EmptyLatticeTableNote(s.e(), note, sizeof note);
  EXPECT_STREQ(note, "Tick \" HV=\" to search for the lattice.");
  s.Press(kCheckHv);
  w = s.e().windowManager.Find(kLatticeSolutionsPanel);
  EXPECT_EQ(w->width, kLatticeSolutionsFitWidth);
  EXPECT_EQ(w->height, 800);
  // This press unticks the box. The resize then happens with the search off, and the next press is
  // a real switch-on that must keep the width of 900.
  s.Press(kCheckHv);
  s.e().windowManager.SetSize(kLatticeSolutionsPanel, 900, 820);
  s.Press(kCheckHv);
  w = s.e().windowManager.Find(kLatticeSolutionsPanel);
  EXPECT_EQ(w->width, 900);

  PatternModel& m = s.e().model;
  m.traceCount = 7;
  // There are seven traces but only four have a non-zero width, and the note counts the widths.
  // The reasons are tried in order: search off, fewer than five widths, then no cell found.
  for (int t = 0; t < 4; ++t) m.theta[t] = 0.02f;
  EmptyLatticeTableNote(s.e(), note, sizeof note);
  EXPECT_STREQ(note, "No lattice yet: 4 bands have a width, the search needs 5 (key S, A or P).");
  m.theta[4] = 0.02f;
  EmptyLatticeTableNote(s.e(), note, sizeof note);
  EXPECT_STREQ(note, "No cell fits within the max. deviations: widen them or check the widths.");
  // The solution is set in slot 13 with the earlier ones still not found, so the note has to look
  // beyond the first slot.
  s.e().lattice.solutions[13].found = 1;
  EmptyLatticeTableNote(s.e(), note, sizeof note);
  EXPECT_STREQ(note, "") << "a table with a row needs no word";
}

// The voltage is held between 1 and 30 kV. A limited value is written back with one decimal, so 45
// shows as 30.0, whereas a value in range keeps the text as typed. The wavelength must come from
// the limited value and not from the typed one.
TEST(PanelCommands, TypedVoltageIsLimited) {
  struct Case {
    const char* typed;
    const char* shown;
    float kV;
  };
  const Case cases[] = {{"45", "30.0", 30}, {"0", "1.0", 1}, {"15", "15", 15}, {"25.5", "25.5", 25.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Session s;
    s.Type(kFieldVoltage, c.typed);
    EXPECT_EQ(s.gc.GetFieldText(kFieldVoltage), c.shown);
    EXPECT_FLOAT_EQ(s.e().accVolt, c.kV);
    EXPECT_FLOAT_EQ(s.e().model.wavelength, ElectronWavelength(c.kV));
  }
}

// Stepping stops at 2, but 1 can be typed and stays. A typed -4 is replaced by 2, not by 1, so the
// two lower limits cannot be merged into one.
TEST(PanelCommands, AllWithValueLimitsDifferBetweenSteppingAndTyping) {
  Session s;
  s.Spin(kFieldAllWith, false);   // 3 -> 2
  EXPECT_EQ(s.e().allWithMultiplicity, 2);
  s.Spin(kFieldAllWith, false);   // 2 -> 1, which stepping does not allow
  EXPECT_EQ(s.gc.GetFieldText(kFieldAllWith), "2");
  EXPECT_EQ(s.e().allWithMultiplicity, 2);
  s.Type(kFieldAllWith, "1");     // typing keeps 1
  EXPECT_EQ(s.gc.GetFieldText(kFieldAllWith), "1");
  EXPECT_EQ(s.e().allWithMultiplicity, 1);
  s.Type(kFieldAllWith, "-4");
  EXPECT_EQ(s.gc.GetFieldText(kFieldAllWith), "2");
}

TEST(PanelCommands, TolerancesAndSmoothing) {
  Session s;
  // One step is 0.1. The lower limit of 0.1 applies to stepping only, which is why the typed 0.05
  // below is kept.
  s.Spin(kFieldAngleTolerance, true);   // 1.0 -> 1.1
  EXPECT_NEAR(s.e().angleTolerance, 1.1, 1e-6);
  s.Type(kFieldAngleTolerance, "0.05");  // typed: kept
  EXPECT_NEAR(s.e().angleTolerance, 0.05, 1e-6);
  // This writes the text without running a command, so the engine still holds 0.05 until the arrow
  // press applies the field. The step from 0.1 would give 0 and is held at 0.1.
  s.gc.SetFieldFloat(0.1f, 1, kFieldAngleTolerance);
  s.Spin(kFieldAngleTolerance, false);   // stepped below 0.1
  EXPECT_EQ(s.gc.GetFieldText(kFieldAngleTolerance), "0.1");
  EXPECT_NEAR(s.e().angleTolerance, 0.1, 1e-6);

  s.Spin(kFieldLengthTolerance, true);   // 2.0 % -> 2.1 %
  // The field is in percent and the engine stores a fraction: 2.1 becomes 0.021. For this field
  // the limit holds for typing too, so -3 turns into 0.1 % or 0.001.
  EXPECT_NEAR(s.e().lengthTolerance, 0.021, 1e-7);
  s.Type(kFieldLengthTolerance, "-3");
  EXPECT_EQ(s.gc.GetFieldText(kFieldLengthTolerance), "0.1");
  EXPECT_NEAR(s.e().lengthTolerance, 0.001, 1e-9);

  s.e().requests.profileChanged = 0;
  s.Type(kFieldSmooth, "12");
  EXPECT_EQ(s.gc.GetFieldText(kFieldSmooth), "10");
  EXPECT_EQ(s.e().model.derivativeFilter, 10);
  // Two digits were typed and the request still reads 1, so it acts as a flag and not as a count
  // of changes.
  EXPECT_EQ(s.e().requests.profileChanged, 1);
  s.Type(kFieldSmooth, "0");
  EXPECT_EQ(s.e().model.derivativeFilter, 1);
}

TEST(PanelCommands, APressThatOnlyStartsEditingAppliesNothing) {
  Session s;
  // The value 1 can only be reached by typing. If the press below ran the stepping rule it would
  // lift the value to 2, so an unchanged 1 shows that nothing was applied.
  s.Type(kFieldAllWith, "1");
  ASSERT_EQ(s.e().allWithMultiplicity, 1);
  s.Press(kFieldAllWith);   // into the text, not on the arrows
  EXPECT_EQ(s.gc.GetFieldText(kFieldAllWith), "1");
  EXPECT_EQ(s.e().allWithMultiplicity, 1);
}

TEST(PanelCommands, PcFieldsSetThePatternCentre) {
  Session s;
  s.Type(kFieldPcY, "0.6");
  EXPECT_FLOAT_EQ(s.e().model.pcShown.y, 0.6f);
  // The shown y is a fraction of the pattern height, while the model measures in widths: 0.6 * 300
  // / 400 = 0.45. x needs no conversion and keeps its starting value of 0.555.
  EXPECT_FLOAT_EQ(s.e().model.pc.y, 0.6f * 300 / 400);
  EXPECT_FLOAT_EQ(s.e().model.pc.x, 0.555f);
  EXPECT_EQ(s.e().requests.pcChanged, 1);
}

TEST(PanelCommands, FreeHandRestoresThePcOnlyOnYes) {
  for (bool answer : {true, false}) {
    SCOPED_TRACE(answer);
    Session s;
    // Only the field is changed here, not the model, so the saved 0.4 below shows that ticking the
    // box remembers the PC from the fields.
    s.gc.SetFieldFloat(0.4f, 3, kFieldPcX);
    s.Press(kCheckFreeHand);
    EXPECT_EQ(s.e().freeHandPc, 1);
    EXPECT_FLOAT_EQ(s.e().savedPc.x, 0.4f);
    // The hand moves the PC.
    s.gc.SetFieldFloat(0.7f, 3, kFieldPcX);
    s.e().model.pcShown.x = s.e().model.pc.x = 0.7f;
    s.dialogs.answers = {answer};
    s.Press(kCheckFreeHand);
    EXPECT_EQ(s.e().freeHandPc, 0);
    // One question in total: ticking the box asks nothing, and unticking it asks once. On No, both
    // the field and the model keep the hand-placed 0.7.
    ASSERT_EQ(s.dialogs.log.size(), 1u);
    EXPECT_EQ(s.dialogs.log[0].text, "Restore previous PC position ?");
    EXPECT_EQ(s.gc.GetFieldText(kFieldPcX), answer ? "0.400" : "0.700");
    EXPECT_FLOAT_EQ(s.e().model.pc.x, answer ? 0.4f : 0.7f);
  }
}

// Load and Exit are returned to the caller to carry out. About and the rotation reset are handled
// inside the release handler, and About therefore reports 0.
TEST(PanelCommands, ButtonsOnRelease) {
  Session s;
  EXPECT_EQ(s.Click(kButtonLoad), kButtonLoad);
  EXPECT_EQ(s.Click(kButtonExit), kButtonExit);
  EXPECT_EQ(s.Click(kButtonAbout), 0);
  EXPECT_EQ(s.e().view.showAbout, 1);
  EXPECT_EQ(s.e().windowManager.Find(kAboutPanel)->visible, 1);
  // Opened tall enough for its whole text (the 350-pixel default cuts the licences off).
  EXPECT_EQ(s.e().windowManager.GetSize(kAboutPanel, true).height, AboutTextExtentPx());
  EXPECT_EQ(s.e().windowManager.Find(kAboutPanel)->width, 860);

  // One off-diagonal element is enough to make the matrix differ from the identity before the
  // reset.
  s.e().model.rotMx.m[1] = 0.5f;
  s.Click(kButtonRotationReset);
  EXPECT_EQ(s.e().model.rotMx, Matrix3d::Identity());
}

TEST(PanelCommands, AReleaseCountsOnlyOnTheButtonThatWasPressed) {
  Session s;
  // A press somewhere else (a panel drag, say) that ends over "Exit" does nothing.
  EXPECT_EQ(HandleControlPress(s.t(), 0.3f, 0.3f), 0);
  ControlRelease r = s.ReleaseOn(kButtonExit);
  // The release still reports which control lies under the pointer; only the command depends on
  // the earlier press.
  EXPECT_EQ(r.onControl, kButtonExit);
  EXPECT_EQ(r.command, 0);
  // A press on "Load" released over "Exit" does neither.
  s.Press(kButtonLoad);
  EXPECT_EQ(s.ReleaseOn(kButtonExit).command, 0);
  // The pressed state must be cleared even when the release lands elsewhere, or the button would
  // stay down and a later release over it could count.
  EXPECT_FALSE(s.gc.FindButton(kButtonLoad)->pressed);
}

// On No, each seeded value must survive. On Yes, the widths and connections go to 0, the selected
// solution goes to -1, and the order of reflection returns to 1, its lowest meaningful value,
// rather than to 0.
TEST(PanelCommands, ResetAllAsksFirst) {
  for (bool answer : {false, true}) {
    SCOPED_TRACE(answer);
    Session s;
    s.Press(kRadioAllWith);
    s.e().model.theta[4] = 0.01f;
    s.e().model.ordersOfReflection[4] = 3;
    s.e().bandConnectionCount = 2;
    s.e().model.selectedSolutionIndex = 5;
    s.dialogs.answers = {answer};
    s.Click(kButtonResetAll);
    ASSERT_EQ(s.dialogs.log.size(), 1u);
    EXPECT_EQ(s.dialogs.log[0].text, "Are you sure ?");
    EXPECT_EQ(s.e().bandConnectionCount, answer ? 0 : 2);
    EXPECT_EQ(s.e().model.theta[4], answer ? 0.0f : 0.01f);
    EXPECT_EQ(s.e().model.ordersOfReflection[4], answer ? 1 : 3);
    EXPECT_EQ(s.e().model.selectedSolutionIndex, answer ? -1 : 5);
  }
}

TEST(PanelCommands, CalibrationButtons) {
  Session s;
  s.Press(kRadioAllWith);
  s.gc.SetFieldText("0 0 0", kFieldZoneIndices);
  // No solution is selected, so the user gets a message and the zone indices are emptied. The PC
  // panel opens and takes the focus all the same.
  s.Click(kButtonCalibrate);
  EXPECT_EQ(s.dialogs.Messages(), std::vector<std::string>{"Please select a solution first!"});
  EXPECT_EQ(s.gc.GetFieldText(kFieldZoneIndices), "");
  EXPECT_EQ(s.e().view.showPcDetermination, 1);
  EXPECT_EQ(s.e().windowManager.FocusedId(), kPcDeterminationPanel);

  // "Adopt" takes a fit into the fields and the PC.
  s.calibration.fittedPc = {0.45f, 0.52f, 0.61f};
  s.Click(kButtonAdopt);
  EXPECT_EQ(s.gc.GetFieldText(kFieldPcX), "0.450");
  EXPECT_EQ(s.gc.GetFieldText(kFieldPcZ), "0.610");
  // The fit is in shown units, so the model receives 0.61 * 300 / 400 = 0.4575 while the field
  // shows 0.610.
  EXPECT_FLOAT_EQ(s.e().model.pc.z, 0.61f * 300 / 400);

  s.calibration.zoneCount = 2;
  s.Click(kButtonResetCalibration);
  EXPECT_EQ(s.calibration.zoneCount, 0);
  EXPECT_FALSE(s.calibration.HasFit());
  // The PC is moved to a value that neither the fields nor the old fit contain, so an Adopt that
  // wrongly applied either one would be noticed.
  s.e().model.pc = {0.1f, 0.1f, 0.1f};
  s.Click(kButtonAdopt);   // no fit: the PC stays
  EXPECT_EQ(s.e().model.pc, (Vector3d{0.1f, 0.1f, 0.1f}));
}

// With the PC refined with the lattice switched on, "Adopt" takes the refined PC (three decimals
// into the fields, as for the four-zone fit) and never the four-zone fit; with nothing refined
// it changes nothing.
TEST(PanelCommands, AdoptTakesThePcRefinedWithTheLatticeWhenSwitchedOn) {
  Session s;
  s.Press(kRadioAllWith);
  s.calibration.fittedPc = {0.45f, 0.52f, 0.61f};
  s.e().model.y_to_x = 400.0f / 300;
  s.e().refinePcWithLattice = 1;
  s.e().pcRefinement.determined = true;
  // The refined PC is converted to shown units before it goes into the fields: 0.3296 * 4 / 3 =
  // 0.4395 shows as 0.439, and 0.4651 * 4 / 3 = 0.6201 shows as 0.620.
  s.e().pcRefinement.pc = {0.4712f, 0.3296f, 0.4651f};   // pattern units; the pattern is 400 x 300
  s.Click(kButtonAdopt);
  EXPECT_EQ(s.gc.GetFieldText(kFieldPcX), "0.471");
  EXPECT_EQ(s.gc.GetFieldText(kFieldPcY), "0.439");
  EXPECT_EQ(s.gc.GetFieldText(kFieldPcZ), "0.620");
  // The model takes the rounded field value, 0.62 * 0.75 = 0.465, and not the refined 0.4651. The
  // difference of 0.0001 is far above the tolerance, so this check tells the two apart.
  EXPECT_NEAR(s.e().model.pc.z, 0.62f * 300 / 400, 1e-6f);

  // The four-zone fit is still present here, so an unchanged PC shows that Adopt does not fall
  // back to it.
  s.e().pcRefinement.determined = false;
  s.e().model.pc = {0.1f, 0.1f, 0.1f};
  s.Click(kButtonAdopt);
  EXPECT_EQ(s.e().model.pc, (Vector3d{0.1f, 0.1f, 0.1f}));
  EXPECT_EQ(s.gc.GetFieldText(kFieldPcX), "0.471");

  s.e().refinePcWithLattice = 0;   // off: the four-zone fit again
  s.Click(kButtonAdopt);
  EXPECT_EQ(s.gc.GetFieldText(kFieldPcX), "0.450");
}

// The position is not simply the fraction of the width: 0.5 gives 0.5, but 0.3 gives 0.25. That
// fits a linear scale with a tenth of the width left free at each end, (0.3 - 0.1) / 0.8 = 0.25.
TEST(PanelCommands, BrightnessSliderOnPressAndDrag) {
  Session s;
  const Slider& sl = *s.gc.FindSlider(kSliderBrightness);
  const float left = sl.x + sl.orgX, mid = sl.y + sl.orgY + sl.h / 2;
  EXPECT_EQ(HandleControlPress(s.t(), left + 0.5f * sl.w, mid), kSliderBrightness);
  EXPECT_NEAR(s.e().model.patternBrightness, 0.5f, 1e-6f);
  HandleControlMove(s.t(), left + 0.3f * sl.w, mid, true);
  EXPECT_NEAR(s.e().model.patternBrightness, 0.25f, 1e-6f);
  HandleControlMove(s.t(), left + 0.8f * sl.w, mid, false);   // button up: hover only
  EXPECT_NEAR(s.e().model.patternBrightness, 0.25f, 1e-6f);
}

// ClosePanel has to clear the view flag and also untick the box that shows it, where there is one.
// Otherwise the box and the panel would disagree after the next sync.
TEST(PanelCommands, ClosingAPanelClearsWhatShowsIt) {
  struct Case {
    int32_t panel;
    int32_t box;   // 0: none
  };
  const Case cases[] = {{kFunkPanel, kCheckFunkDisplay},  {kFunkZoomPanel, kCheckFunkZoom},
                        {kProfilePanel, kCheckBandProfile}, {kReciprocalPanel, kCheck3D},
                        {kLatticeSolutionsPanel, kCheckHv}, {kPcDeterminationPanel, 0},
                        {kHelpPanel, 0},                    {kAboutPanel, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.panel);
    Session s;
    for (int32_t box : {kCheckFunkDisplay, kCheckFunkZoom, kCheckBandProfile, kCheck3D, kCheckHv})
      s.Press(box);
    s.e().view.showPcDetermination = s.e().view.showHelp = 1;
    s.Click(kButtonAbout);
    // The sync carries the view flags over to the windows, so visibility is read only after it has
    // run, here and again after the close.
    SyncPanelsWithControls(s.e(), s.gc);
    ASSERT_EQ(s.e().windowManager.Find(c.panel)->visible, 1);

    ClosePanel(s.t(), c.panel);
    if (c.box) {
      EXPECT_FALSE(s.gc.IsChecked(c.box));
    }
    SyncPanelsWithControls(s.e(), s.gc);
    EXPECT_EQ(s.e().windowManager.Find(c.panel)->visible, 0);
    // The others stay open.
    int open = 0;
    for (const CanvasWindow& w : s.e().windowManager) open += w.visible;
    // Eight panels from the table are open, plus two that are visible without any of these
    // presses; closing one leaves nine.
    EXPECT_EQ(open, 2 + 8 - 1);
  }
}

// Closing the panel goes further than unticking the box, which leaves the panel open. Here the
// search stops and the box is cleared, so the next press counts as a switch-on and not as the
// untick of a stale box.
TEST(PanelCommands, ClosingTheSolutionsStopsTheSearchItsBoxShows) {
  Session s;
  s.Press(kCheckHv);
  ClosePanel(s.t(), kLatticeSolutionsPanel);
  EXPECT_FALSE(s.gc.IsChecked(kCheckHv));
  EXPECT_EQ(s.e().latticeSearchEnabled, 0);
  s.Press(kCheckHv);   // one press brings back both
  EXPECT_EQ(s.e().latticeSearchEnabled, 1);
  EXPECT_EQ(s.e().view.showLatticeSolutions, 1);
}

// A result of 0 tells the caller that the key is free for its own use as a shortcut. While a field
// is edited, even a letter such as T is claimed by that field, and Enter ends the editing and
// releases the keys again.
TEST(PanelCommands, KeysPassWhenNoFieldIsEdited) {
  Session s;
  EXPECT_EQ(ForwardKeyToFields(s.t(), 'T'), 0);
  s.Press(kFieldVoltage);
  EXPECT_EQ(ForwardKeyToFields(s.t(), 'T'), kFieldVoltage);
  ForwardKeyToFields(s.t(), kKeyEnter);
  EXPECT_EQ(ForwardKeyToFields(s.t(), 'T'), 0);
}
