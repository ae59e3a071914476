// Control layout: the controls that exist, their order, groups, origins and start state.
#include "gui/control_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/window_manager.h"
#include "document/control_setup.h"
#include "document/engine.h"

using namespace varnex;

namespace {

// Runs the two start-up steps in the order they need: BuildControls creates the controls, then
// SetUpControls fills in the start values taken from the engine and places the groups for a canvas
// of w x h pixels. Tests that look only at the freshly built state call BuildControls on their own
// instead.
struct StartedControls {
  Engine engine;
  GuiControls gc;
  explicit StartedControls(int w = 1600, int h = 900) {
    BuildControls(gc);
    SetUpControls(gc, engine, w, h);
  }
};

}  // namespace

// Pins the order in which the controls are created, because a press goes to the first match within
// a kind. Inserting or moving a control in BuildControls therefore changes these lists even when
// nothing looks different on the screen.
TEST(ControlLayout, CreationOrderDecidesHitPriority) {
  GuiControls gc;
  BuildControls(gc);
  std::vector<std::string> captions;
  for (int i = 0; i < gc.buttonCount; ++i) captions.emplace_back(gc.buttons[i].text.view());
  EXPECT_EQ(captions, (std::vector<std::string>{"About", "Reset all", "Calib.", "Adopt", "Reset",
                                                "Load", "Exit", "Rotation reset", "Bruker"}));
  std::vector<int32_t> fields, boxes;
  for (int i = 0; i < gc.fieldCount; ++i) fields.push_back(gc.fields[i].id);
  for (int i = 0; i < gc.checkBoxCount; ++i) boxes.push_back(gc.checkBoxes[i].id);
  EXPECT_EQ(fields, (std::vector<int32_t>{201, 202, 203, 204, 205, 206, 207, 208, 209, 210}));
  // The ids have a gap: 11 is not used, so an id is not an index into checkBoxes. Look boxes up
  // with FindCheckBox.
  EXPECT_EQ(boxes, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16, 17}));
  ASSERT_EQ(gc.sliderCount, 1);
  EXPECT_EQ(gc.sliders[0].id, 301);
}

// Checks the state between BuildControls and SetUpControls: field 201 still holds its built-in
// text, no box is checked yet and every box is enabled. The differences to StartStateAfterSetUp
// are the work of SetUpControls.
TEST(ControlLayout, BuildStateAndTexts) {
  GuiControls gc;
  BuildControls(gc);
  EXPECT_EQ(gc.GetFieldText(201), "20");
  EXPECT_EQ(gc.GetFieldText(203), "0.555");
  EXPECT_EQ(gc.GetFieldText(204), "0.500");
  EXPECT_EQ(gc.GetFieldText(208), "");
  EXPECT_EQ(gc.FindField(208)->buddy, 0);
  EXPECT_EQ(gc.FindField(209)->buddy, 1);
  EXPECT_EQ(gc.FindField(201)->cursor, -1);
  EXPECT_EQ(gc.FindCheckBox(7)->radioGroup, kWorkModeRadios);
  EXPECT_TRUE(gc.FindCheckBox(10)->radio);
  EXPECT_FALSE(gc.FindCheckBox(12)->radio);
  EXPECT_EQ(gc.FindCheckBox(14)->text, " HV=");
  // Labels hold single-byte character codes, not UTF-8. A hex escape takes in all hex digits that
  // follow it, so the character after each escape here must not be one; a space, comma, bracket or
  // the end of the string ends it.
  EXPECT_EQ(gc.labels[3].text, "\xA0       (hkl)");
  EXPECT_EQ(gc.labels[16].text, "(\x80,\x81,\x86)         \xB0");
  EXPECT_EQ(gc.labels[17].text, "(a:b:c)         %");
  EXPECT_EQ(gc.labels[5].text, " ");
  for (int i = 0; i < gc.checkBoxCount; ++i) {
    EXPECT_TRUE(gc.checkBoxes[i].enabled);
    EXPECT_FALSE(gc.checkBoxes[i].checked);
  }
  // This is only the built-in origin of group 4. Setting up for a 1600 x 900 canvas moves it to
  // (1.85, 1.005), as the canvas test below shows.
  EXPECT_FLOAT_EQ(gc.groups[4].originX, 2.1f);
  EXPECT_FLOAT_EQ(gc.groups[4].originY, 1.05f);
}

TEST(ControlLayout, GroupsHoldExactlyTheirMembers) {
  GuiControls gc;
  BuildControls(gc);
  struct Case {
    int group;
    int labels, buttons, boxes, fields, sliders;
  };
  const Case cases[] = {
      // group labels buttons boxes fields sliders
      {0,      8,     2,      11,   2,     1},
      {1,      6,     4,      1,    5,     0},
      {2,      4,     0,      1,    3,     0},
      {3,      1,     0,      3,    0,     0},
      {4,      0,     3,      0,    0,     0},
  };
  int total = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    int n[5] = {};
    const ControlGroup& g = gc.groups[c.group];
    // The kind's enum value is the index, so ControlKind must keep the order label, button, check
    // box, field, slider, with values 0 to 4, to match the table columns.
    for (int i = 0; i < g.memberCount; ++i) ++n[static_cast<int>(g.members[i].kind)];
    EXPECT_EQ(n[0], c.labels);
    EXPECT_EQ(n[1], c.buttons);
    EXPECT_EQ(n[2], c.boxes);
    EXPECT_EQ(n[3], c.fields);
    EXPECT_EQ(n[4], c.sliders);
    total += g.memberCount;
  }
  // Both sides come to 55: 19 labels, 9 buttons, 16 boxes, 10 fields and 1 slider. A control left
  // out of every group, which would not move with its panel, makes the left side too small; one
  // listed twice makes it too large.
  EXPECT_EQ(total, GuiControls::kLabelCount + gc.buttonCount + gc.checkBoxCount + gc.fieldCount +
                       gc.sliderCount);
}

TEST(ControlLayout, CanvasSizePlacesGroupsOneToFour) {
  StartedControls s(1600, 900);
  struct Case {
    int group;
    float x, y;
  };
  const Case cases[] = {{1, 1.015f, 0.935f}, {3, 1.32f, 0.935f}, {2, 1.5f, 0.935f},
                        {4, 1.85f, 1.005f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    EXPECT_NEAR(s.gc.groups[c.group].originX, c.x, 1e-6f);
    EXPECT_NEAR(s.gc.groups[c.group].originY, c.y, 1e-6f);
  }
  // "About" lies 0.1 units left of "Exit".
  const PushButton* about = s.gc.FindButton(kButtonAbout);
  const PushButton* exitButton = s.gc.FindButton(kButtonExit);
  EXPECT_NEAR(about->x + about->orgX, exitButton->x + exitButton->orgX - 0.1f, 1e-6f);
  EXPECT_EQ(about->y + about->orgY, exitButton->y + exitButton->orgY);
}

TEST(ControlLayout, ToolColumnFollowsTheGnomonicPanel) {
  StartedControls s;
  EXPECT_NEAR(s.gc.groups[0].originX, 1.013f, 1e-6f);
  EXPECT_EQ(s.gc.groups[0].originY, 0.0f);
  // Its box begins 0.015 units left of the origin.
  EXPECT_EQ(s.gc.boxes[0].group, 0);
  EXPECT_FLOAT_EQ(s.gc.boxes[0].x, -0.015f);

  // A panel at (100, 50) and 600 pixels wide ends at 700 / 800 = 0.875 units; the column's origin
  // follows 0.013 further right, at 0.888. Its top is 50 / 800 = 0.0625.
  PlaceToolColumn(s.gc, 100, 50, 600);
  EXPECT_NEAR(s.gc.groups[0].originX, 0.888f, 1e-6f);
  EXPECT_NEAR(s.gc.groups[0].originY, 0.0625f, 1e-6f);
  // Each control carries its own copy of the group's origin, and hit tests use that copy, so
  // moving the group has to update its members too.
  EXPECT_NEAR(s.gc.FindCheckBox(kCheckTraces)->orgX, 0.888f, 1e-6f);

  // Resizing the canvas moves groups 1 to 4 only.
  const float columnX = s.gc.groups[0].originX;
  LayoutForCanvas(s.gc, 1000, 700);
  EXPECT_EQ(s.gc.groups[0].originX, columnX);
  EXPECT_NEAR(s.gc.groups[1].originX, 1000.0f / 800 - 0.985f, 1e-6f);
}

TEST(ControlLayout, StartStateAfterSetUp) {
  StartedControls s;
  EXPECT_EQ(s.gc.GetFieldText(kFieldSmooth), "5");
  EXPECT_EQ(s.gc.GetFieldText(kFieldAllWith), "3");
  EXPECT_EQ(s.gc.GetFieldText(kFieldAngleTolerance), "1.0");
  EXPECT_EQ(s.gc.GetFieldText(kFieldLengthTolerance), "2.0");
  EXPECT_EQ(s.gc.GetFieldText(kFieldVoltage), "20");
  for (int32_t id : {1, 2, 3, 4, 7, 9}) EXPECT_TRUE(s.gc.IsChecked(id)) << id;
  // Box 9 is checked above and disabled below: the two states are independent, and a disabled box
  // keeps its check.
  for (int32_t id : {5, 6, 8, 10, 12, 13, 14, 15, 16, 17}) EXPECT_FALSE(s.gc.IsChecked(id)) << id;
  for (int32_t id : {5, 9, 10, 103, 105, 106, 107, 208}) EXPECT_FALSE(s.gc.IsEnabled(id)) << id;
  for (int32_t id : {1, 6, 7, 8, 12, 101, 108, 109, 110, 201, 209})
    EXPECT_TRUE(s.gc.IsEnabled(id)) << id;
  // The knob travels from 0.1 to 0.9 of the slider's width, so 0.9 stands for (0.9 - 0.1) / 0.8 =
  // 1.0.
  EXPECT_FLOAT_EQ(s.gc.sliders[0].sliderPos, 0.9f);
  EXPECT_FLOAT_EQ(s.gc.GetSliderValue(kSliderBrightness), 1.0f);
}

TEST(ControlLayout, ViewFlagsFromTheSettingsCheckTheirBoxes) {
  Engine engine;
  // The settings have to be in the engine before SetUpControls runs, since it copies them into the
  // boxes and the smooth field.
  engine.view.showProfile = 1;
  engine.view.showFunk = 1;
  engine.view.funkFiltered = 1;
  engine.view.showReciprocal = 1;
  engine.model.derivativeFilter = 8;
  GuiControls gc;
  BuildControls(gc);
  SetUpControls(gc, engine, 1600, 900);
  for (int32_t id : {12, 15, 16, 6}) EXPECT_TRUE(gc.IsChecked(id)) << id;
  EXPECT_FALSE(gc.IsChecked(17));
  EXPECT_EQ(gc.GetFieldText(kFieldSmooth), "8");
}

TEST(ControlLayout, EveryControlCanBeHitAtItsPlace) {
  // Nothing of the layout is covered by an earlier control of a kind asked first, so a press in
  // the middle of each enabled control reaches it.
  StartedControls s;
  // These start disabled, and a disabled control ignores the press and would give 0.
  for (int32_t id : {5, 9, 10, 103, 105, 106, 107, 208}) s.gc.SetEnabled(id, true);
  auto expectHit = [&](int32_t id, float gx, float gy) {
    // A press changes state, such as checks, editing and the grabbed slider, so each one works on
    // a fresh copy and cannot affect the next.
    GuiControls copy = s.gc;
    EXPECT_EQ(copy.PressTest(gx, gy), id) << id;
  };
  for (int i = 0; i < s.gc.buttonCount; ++i) {
    const PushButton& b = s.gc.buttons[i];
    expectHit(b.id, b.x + b.orgX + b.w / 2, b.y + b.orgY + b.h / 2);
  }
  for (int i = 0; i < s.gc.checkBoxCount; ++i) {
    const CheckBox& c = s.gc.checkBoxes[i];
    // Half a height in from the left edge aims at the box itself, not at the middle of the whole
    // width.
    expectHit(c.id, c.x + c.orgX + c.h / 2, c.y + c.orgY + c.h / 2);
  }
  for (int i = 0; i < s.gc.fieldCount; ++i) {
    const NumericField& f = s.gc.fields[i];
    // A quarter of the width keeps the press clear of the spin arrows at the right edge, which
    // would step the value instead of starting to edit.
    expectHit(f.id, f.x + f.orgX + f.w / 4, f.y + f.orgY + f.h / 2);
  }
  const Slider& sl = s.gc.sliders[0];
  expectHit(sl.id, sl.x + sl.orgX + sl.w / 2, sl.y + sl.orgY + sl.h / 2);
}
