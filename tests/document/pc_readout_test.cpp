// The PC read-out line of the pattern-centre group: the PC shown in each convention, the button
// that steps through them, and a PC typed in the line.
#include "document/pc_readout.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "document/control_setup.h"
#include "gui/control_layout.h"
#include "document/panel_commands.h"
#include "document/editing.h"
#include "document/engine.h"
#include "model/geometry.h"

using namespace varnex;

namespace {

// A 400 x 300 pattern (landscape, where the conventions differ) with PC (0.52, 0.30, 0.62) in
// pattern widths.
struct Session {
  std::unique_ptr<Engine> engine = std::make_unique<Engine>();
  GuiControls gc;
  PcCalibration calibration;
  ScriptedDialogs dialogs;

  Session() {
    engine->dialogs = &dialogs;
    engine->patternLoaded = 1;
    engine->patternWidth = 400;
    engine->patternHeight = 300;
    engine->model.y_to_x = 4.0f / 3.0f;
    engine->model.pc = {0.52f, 0.30f, 0.62f};
    engine->model.pcShown = PcToShown(engine->model.pc, engine->model.y_to_x);
    BuildControls(gc);
    SetUpControls(gc, *engine, 1600, 900);
    // As a load shows the project's PC in the "X=", "Y=", "Z=" fields.
    gc.SetFieldFloat(engine->model.pcShown.x, 3, kFieldPcX);
    gc.SetFieldFloat(engine->model.pcShown.y, 3, kFieldPcY);
    gc.SetFieldFloat(engine->model.pcShown.z, 3, kFieldPcZ);
    RefreshPcReadout(*engine, gc);
  }
  PanelCommandTargets t() { return {*engine, gc, calibration}; }
  std::string Line() const { return std::string(gc.GetFieldText(kFieldPcReadout)); }
  std::string Button() const { return std::string(gc.FindButton(kButtonPcConvention)->text.view()); }
  void ClickConvention() {
    const PushButton* b = gc.FindButton(kButtonPcConvention);
    const float gx = b->x + b->orgX + b->w / 2, gy = b->y + b->orgY + b->h / 2;
    ASSERT_EQ(HandleControlPress(t(), gx, gy), kButtonPcConvention);
    HandleControlRelease(t(), gx, gy);
  }
  // Clicks into the line, empties it with Backspace and types `text`, as a user does.
  void Type(const char* text) {
    const NumericField* f = gc.FindField(kFieldPcReadout);
    ASSERT_EQ(HandleControlPress(t(), f->x + f->orgX + f->w / 2, f->y + f->orgY + f->h / 2), kFieldPcReadout);
    const int index = gc.FieldIndex(kFieldPcReadout);
    gc.fields[index].cursor = gc.fields[index].text.length;
    while (gc.fields[index].text.length > 0) ForwardKeyToFields(t(), kKeyBackspace);
    for (const char* p = text; *p; ++p)
      ForwardKeyToFields(t(), *p == '.' ? int32_t(kKeyPeriod) : *p == '-' ? int32_t(kKeyMinus) : int32_t(*p));
  }
};

}  // namespace

TEST(PcReadout, ShowsThePcInEachConventionInTurn) {
  Session s;
  struct Step {
    const char* button;
    const char* line;
  };
  // Bruker: y and z in heights. EDAX: y* from the bottom, in the shorter side (the height).
  // Oxford: y from the bottom, in widths. Varnex: the pattern units themselves.
  const Step steps[] = {{"Bruker", "0.520 0.400 0.827"},
                        {"EDAX", "0.520 0.600 0.827"},
                        {"Oxford", "0.520 0.450 0.620"},
                        {"Varnex", "0.520 0.300 0.620"},
                        {"Bruker", "0.520 0.400 0.827"}};
  for (size_t i = 0; i < std::size(steps); ++i) {
    if (i > 0) s.ClickConvention();
    EXPECT_EQ(s.Button(), steps[i].button) << i;
    EXPECT_EQ(s.Line(), steps[i].line) << i;
  }
  // The line follows the PC however it changes (the fields, a drag, a fit).
  SetPcFromShown(*s.engine, 0.25f, 0.5f, 1.0f);
  RefreshPcReadout(*s.engine, s.gc);
  EXPECT_EQ(s.Line(), "0.250 0.500 1.000");
}

TEST(PcReadout, APcTypedInTheLineBecomesThePc) {
  Session s;
  s.ClickConvention();   // EDAX
  ASSERT_EQ(s.Button(), "EDAX");
  s.engine->requests = {};
  s.Type("0.5 0.5 0.5");
  // While the line is edited the frame leaves it as typed.
  RefreshPcReadout(*s.engine, s.gc);
  EXPECT_EQ(s.Line(), "0.5 0.5 0.5");
  ForwardKeyToFields(s.t(), kKeyEnter);
  // EDAX (0.5, 0.5, 0.5) on 400 x 300 is 0.375 pattern widths up from the foot and away.
  EXPECT_NEAR(s.engine->model.pc.x, 0.5f, 1e-6f);
  EXPECT_NEAR(s.engine->model.pc.y, 0.375f, 1e-6f);
  EXPECT_NEAR(s.engine->model.pc.z, 0.375f, 1e-6f);
  EXPECT_EQ(s.engine->requests.pcChanged, 1);
  EXPECT_EQ(s.gc.GetFieldText(kFieldPcX), "0.500");
  EXPECT_EQ(s.gc.GetFieldText(kFieldPcY), "0.500");
  EXPECT_EQ(s.gc.GetFieldText(kFieldPcZ), "0.500");
  RefreshPcReadout(*s.engine, s.gc);
  EXPECT_EQ(s.Line(), "0.500 0.500 0.500");
}

TEST(PcReadout, ALineThatIsNotAPcChangesNothing) {
  const char* lines[] = {"0.5 0.5", "0.5 0.5 0.5 0.5", "0.5 0.5 -0.2", "0.5 0.5 0", "- . -"};
  for (const char* line : lines) {
    Session s;
    const Vector3d before = s.engine->model.pc;
    s.Type(line);
    ForwardKeyToFields(s.t(), kKeyEnter);
    EXPECT_EQ(s.engine->model.pc, before) << line;
    EXPECT_EQ(s.gc.GetFieldText(kFieldPcX), "0.520") << line;
    // Once no longer edited, the line shows the PC again.
    RefreshPcReadout(*s.engine, s.gc);
    EXPECT_EQ(s.Line(), "0.520 0.400 0.827") << line;
  }
}
