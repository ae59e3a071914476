// Controls: hit tests, radio groups, spin arrows, stepping, caret placement, keys, the slider.
#include "gui/controls.h"

#include <gtest/gtest.h>

using namespace varnex;

namespace {

// A small set of controls in one group at origin (1, 1).
struct Fixture {
  GuiControls gc;
  Fixture() {
    gc.AddPushButton("Go", 0, 0, 0.1f, 0.04f, 101);
    gc.AddCheckBox("Plain", 0, 0.1f, 0.12f, 0.02f, 1);
    gc.AddCheckBox("A", 0, 0.2f, 0.1f, 0.02f, 7, true, 50);
    gc.AddCheckBox("B", 0, 0.25f, 0.1f, 0.02f, 8, true, 50);
    gc.AddNumericField("0.555", 0, 0.3f, 0.09f, 0.027f, 203, true);
    gc.AddNumericField("10", 0, 0.4f, 0.05f, 0.027f, 209, true);
    gc.AddNumericField("", 0, 0.5f, 0.1f, 0.027f, 208, false);
    gc.AddSlider(0, 0.6f, 0.12f, 0.025f, 301, 0, 1);
    for (int i = 0; i < gc.buttonCount; ++i) gc.AddToGroup(0, ControlKind::PushButton, i);
    for (int i = 0; i < gc.checkBoxCount; ++i) gc.AddToGroup(0, ControlKind::CheckBox, i);
    for (int i = 0; i < gc.fieldCount; ++i) gc.AddToGroup(0, ControlKind::NumericField, i);
    gc.AddToGroup(0, ControlKind::Slider, 0);
    gc.MoveGroup(0, 1, 1);
    gc.SetFieldFloat(0.555f, 3, 203);
    gc.SetFieldInt(10, 209);
  }
  // The centre of a control's rectangle in GUI units.
  template <typename C>
  static std::pair<float, float> Centre(const C& c) {
    return {c.x + c.orgX + c.w / 2, c.y + c.orgY + c.h / 2};
  }
};

}  // namespace

TEST(Controls, PressReturnsTheIdOfEachKind) {
  Fixture f;
  auto [bx, by] = Fixture::Centre(f.gc.buttons[0]);
  EXPECT_EQ(f.gc.PressTest(bx, by), 101);
  EXPECT_TRUE(f.gc.buttons[0].pressed);
  EXPECT_EQ(f.gc.pressedButton, 101);
  f.gc.ReleaseAll();
  EXPECT_FALSE(f.gc.buttons[0].pressed);

  auto [cx, cy] = Fixture::Centre(f.gc.checkBoxes[0]);
  EXPECT_EQ(f.gc.PressTest(cx, cy), 1);
  EXPECT_TRUE(f.gc.IsChecked(1));
  EXPECT_EQ(f.gc.PressTest(cx, cy), 1);
  EXPECT_FALSE(f.gc.IsChecked(1));

  EXPECT_EQ(f.gc.PressTest(0.5f, 0.5f), 0);
}

TEST(Controls, AClickOnAnEdgeMisses) {
  Fixture f;
  const PushButton& b = f.gc.buttons[0];
  const float left = b.x + b.orgX, top = b.y + b.orgY;
  EXPECT_EQ(f.gc.PressTest(left, top + b.h / 2), 0);
  EXPECT_EQ(f.gc.PressTest(left + b.w, top + b.h / 2), 0);
  EXPECT_EQ(f.gc.PressTest(left + b.w / 2, top), 0);
  EXPECT_EQ(f.gc.PressTest(left + b.w / 2, top + b.h), 0);
  EXPECT_EQ(f.gc.PressTest(left + 0.001f, top + 0.001f), 101);
}

TEST(Controls, RadioGroupKeepsExactlyOneChecked) {
  Fixture f;
  f.gc.SetChecked(7, true);
  auto [ax, ay] = Fixture::Centre(f.gc.checkBoxes[1]);
  auto [bx, by] = Fixture::Centre(f.gc.checkBoxes[2]);
  EXPECT_EQ(f.gc.PressTest(ax, ay), 7);   // pressing the checked one leaves it checked
  EXPECT_TRUE(f.gc.IsChecked(7));
  EXPECT_FALSE(f.gc.IsChecked(8));
  EXPECT_EQ(f.gc.PressTest(bx, by), 8);   // the other one takes the check
  EXPECT_FALSE(f.gc.IsChecked(7));
  EXPECT_TRUE(f.gc.IsChecked(8));
  EXPECT_FALSE(f.gc.IsChecked(1));        // boxes outside the group are untouched
}

TEST(Controls, DisabledControlsIgnoreThePress) {
  Fixture f;
  for (int32_t id : {101, 1, 203}) f.gc.SetEnabled(id, false);
  f.gc.SetChecked(1, true);
  auto [bx, by] = Fixture::Centre(f.gc.buttons[0]);
  auto [cx, cy] = Fixture::Centre(f.gc.checkBoxes[0]);
  auto [nx, ny] = Fixture::Centre(f.gc.fields[0]);
  EXPECT_EQ(f.gc.PressTest(bx, by), 0);
  EXPECT_FALSE(f.gc.buttons[0].pressed);
  EXPECT_EQ(f.gc.PressTest(cx, cy), 0);
  EXPECT_TRUE(f.gc.IsChecked(1));   // keeps its state
  EXPECT_EQ(f.gc.PressTest(nx, ny), 0);
  EXPECT_FALSE(f.gc.fields[0].editing);
  EXPECT_EQ(f.gc.GetFieldText(203), "0.555");
  // Spin arrows of a disabled field do not step either.
  const NumericField& n = f.gc.fields[0];
  f.gc.PressTest(n.x + n.orgX + n.w - n.h / 4, n.y + n.orgY + n.h / 4);
  EXPECT_EQ(f.gc.GetFieldText(203), "0.555");
}

// The arrows step the value without starting to edit (the next key is a command again); a
// press left of them starts editing there.
TEST(Controls, SpinArrowsStepWithoutEditing) {
  struct Case {
    const char* name;
    float uFromRight;   // distance from the right edge, in field heights
    float vFraction;    // of the height from the top
    const char* text;
    int32_t stepped;
  };
  const Case cases[] = {
      {"upper arrow", 0.25f, 0.25f, "0.556", 203},
      {"lower arrow", 0.25f, 0.75f, "0.554", 203},
      {"left of the arrows", 0.75f, 0.25f, "0.555", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    const NumericField& n = f.gc.fields[0];
    const float gx = n.x + n.orgX + n.w - c.uFromRight * n.h;
    const float gy = n.y + n.orgY + c.vFraction * n.h;
    EXPECT_EQ(f.gc.PressTest(gx, gy), 203);
    EXPECT_EQ(f.gc.GetFieldText(203), c.text);
    EXPECT_EQ(f.gc.steppedField, c.stepped);
    EXPECT_EQ(f.gc.fields[0].editing, c.stepped == 0);
    EXPECT_EQ(f.gc.KeyInput(0, '7') != 0, c.stepped == 0) << "a key went into the field";
    EXPECT_EQ(f.gc.fields[0].clickFraction, 0);
  }
}

TEST(Controls, StepsFollowTheFieldsFormat) {
  struct Case {
    const char* text;
    bool integer;
    int decimals;
    int direction;
    const char* result;
  };
  const Case cases[] = {
      {"0.555", false, 3, +1, "0.556"},
      {"0.555", false, 3, -1, "0.554"},
      {"10", true, 0, -1, "9"},
      {"10", true, 0, +1, "11"},
      {"1.0", false, 1, -1, "0.9"},
      {"20", false, 1, +1, "20.1"},
      {"", true, 0, +1, "1"},
      {"2147483647", true, 0, +1, "2147483647"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    GuiControls gc;
    gc.AddNumericField(c.text, 0, 0, 0.1f, 0.03f, 1, true);
    gc.fields[0].integer = c.integer;
    gc.fields[0].decimals = c.decimals;
    if (c.direction > 0) gc.StepUp(0); else gc.StepDown(0);
    EXPECT_EQ(gc.GetFieldText(1), c.result);
  }
}

TEST(Controls, CaretGoesToTheNearestCharacterBoundary) {
  // One character is 0.01 units wide and the text starts at 0.1 of the width (0.01 units here):
  // a click right of a character's middle puts the caret after it.
  struct Case {
    float clickOffset;   // GUI units from the field's left edge
    int32_t cursor;
  };
  const Case cases[] = {
      {0.001f, 0}, {0.0145f, 0}, {0.0155f, 1}, {0.0245f, 1}, {0.0255f, 2},
      {0.036f, 3}, {0.058f, 5}, {0.07f, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clickOffset);
    GuiControls gc;
    gc.AddNumericField("0.555", 0, 0, 0.1f, 0.03f, 203, false);
    EXPECT_EQ(gc.PressTest(c.clickOffset, 0.015f), 203);
    EXPECT_EQ(gc.fields[0].cursor, c.cursor);
  }
}

TEST(Controls, KeysEditAtTheCaret) {
  GuiControls gc;
  gc.AddNumericField("20", 0, 0, 0.1f, 0.03f, 201, true);
  gc.AddNumericField("3", 0, 0.1f, 0.1f, 0.03f, 202, true);
  EXPECT_EQ(gc.KeyInput(0, '5'), 0);   // not editing: the key is not taken
  EXPECT_EQ(gc.PressTest(0.0005f, 0.015f), 201);
  ASSERT_EQ(gc.fields[0].cursor, 0);
  EXPECT_EQ(gc.KeyInput(1, '5'), 0);   // only the edited field takes keys
  struct Step {
    int32_t key;
    const char* text;
    int32_t cursor;
  };
  const Step steps[] = {
      {kKeyBackspace, "20", 0},   // at position 0 nothing happens
      {kKeyLeft, "20", 0},        // the caret never leaves 0 ... length
      {'1', "120", 1},
      {kKeyRight, "120", 2},
      {kKeyRight, "120", 3},
      {kKeyRight, "120", 3},
      {kKeyPeriod, "120.", 4},
      {'5', "120.5", 5},
      {kKeyBackspace, "120.", 4},
      {kKeyLeft, "120.", 3},
      {kKeyDelete, "120", 3},
      {kKeyDelete, "120", 3},
      {kKeyMinus, "120-", 4},
      {kKeySpace, "120- ", 5},
      {'A', "120- ", 5},          // other keys change nothing but are taken
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.key);
    EXPECT_EQ(gc.KeyInput(0, s.key), 201);
    EXPECT_EQ(gc.GetFieldText(201), s.text);
    EXPECT_EQ(gc.fields[0].cursor, s.cursor);
  }
  EXPECT_EQ(gc.KeyInput(0, kKeyEnter), 201);
  EXPECT_FALSE(gc.fields[0].editing);
  EXPECT_EQ(gc.KeyInput(0, '7'), 0);
}

// Esc ends editing and puts back the text the field had when editing began, also after a step
// while editing and across several presses into the same field.
TEST(Controls, EscapeEndsEditingAndRestoresTheText) {
  GuiControls gc;
  gc.AddNumericField("7", 0, 0, 0.1f, 0.03f, 209, true);
  gc.SetFieldInt(7, 209);
  ASSERT_EQ(gc.PressTest(0.03f, 0.015f), 209);
  gc.KeyInput(0, '3');
  gc.PressTest(0.04f, 0.015f);   // a second press into the field while editing
  gc.KeyInput(0, kKeyBackspace);
  gc.KeyInput(0, '9');
  ASSERT_NE(gc.GetFieldText(209), "7");
  EXPECT_EQ(gc.KeyInput(0, kKeyEscape), 209);
  EXPECT_EQ(gc.GetFieldText(209), "7");
  EXPECT_FALSE(gc.fields[0].editing);
  EXPECT_EQ(gc.KeyInput(0, kKeyEscape), 0) << "not editing: Esc is a command again";
}

TEST(Controls, TextNeverOverflowsItsCapacity) {
  GuiControls gc;
  gc.AddNumericField("", 0, 0, 0.5f, 0.03f, 1, false);
  gc.PressTest(0.01f, 0.015f);
  for (int i = 0; i < 100; ++i) gc.KeyInput(0, '9');
  EXPECT_EQ(gc.fields[0].text.length, ControlText::kCapacity);
  EXPECT_EQ(gc.fields[0].cursor, ControlText::kCapacity);
  gc.SetFieldFloat(3e38f, 3, 1);   // wider than the field: cut, terminated
  EXPECT_EQ(gc.fields[0].text.length, ControlText::kCapacity);
  EXPECT_EQ(gc.fields[0].text.s[ControlText::kCapacity], '\0');
}

TEST(Controls, PressOnACheckBoxOrSliderEndsEditing) {
  Fixture f;
  auto [nx, ny] = Fixture::Centre(f.gc.fields[2]);
  EXPECT_EQ(f.gc.PressTest(nx, ny), 208);
  EXPECT_EQ(f.gc.EditingField(), 2);
  auto [cx, cy] = Fixture::Centre(f.gc.checkBoxes[0]);
  f.gc.PressTest(cx, cy);
  EXPECT_EQ(f.gc.EditingField(), -1);

  f.gc.PressTest(nx, ny);
  auto [sx, sy] = Fixture::Centre(f.gc.sliders[0]);
  EXPECT_EQ(f.gc.PressTest(sx, sy), 301);
  EXPECT_EQ(f.gc.EditingField(), -1);

  // A press on another field moves the editing there.
  f.gc.PressTest(nx, ny);
  auto [mx, my] = Fixture::Centre(f.gc.fields[1]);
  f.gc.PressTest(mx - 0.02f, my);
  EXPECT_EQ(f.gc.EditingField(), 1);
}

TEST(Controls, SliderPressClampsTheKnob) {
  struct Case {
    float fraction;
    float knob;
    float value;
  };
  const Case cases[] = {{0.05f, 0.1f, 0.0f}, {0.5f, 0.5f, 0.5f}, {0.95f, 0.9f, 1.0f},
                        {0.3f, 0.3f, 0.25f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fraction);
    Fixture f;
    const Slider& s = f.gc.sliders[0];
    EXPECT_EQ(f.gc.PressTest(s.x + s.orgX + c.fraction * s.w, s.y + s.orgY + s.h / 2), 301);
    EXPECT_NEAR(f.gc.sliders[0].sliderPos, c.knob, 1e-5f);
    EXPECT_NEAR(f.gc.GetSliderValue(301), c.value, 1e-6f);
    EXPECT_EQ(f.gc.activeSlider, 301);
  }
}

TEST(Controls, SliderFollowsOnlyWhileGrabbedAndUnderThePointer) {
  Fixture f;
  const Slider& s = f.gc.sliders[0];
  const float left = s.x + s.orgX, mid = s.y + s.orgY + s.h / 2;
  f.gc.DragSlider(left + 0.3f * s.w, mid);   // not grabbed: the knob stays
  EXPECT_FLOAT_EQ(f.gc.sliders[0].sliderPos, 0.5f);
  f.gc.PressTest(left + 0.5f * s.w, mid);
  f.gc.DragSlider(left + 0.7f * s.w, mid);
  EXPECT_FLOAT_EQ(f.gc.sliders[0].sliderPos, 0.7f);
  f.gc.DragSlider(left + 0.2f * s.w, mid + s.h);   // pointer left the slider
  EXPECT_FLOAT_EQ(f.gc.sliders[0].sliderPos, 0.7f);
  f.gc.ReleaseAll();
  f.gc.DragSlider(left + 0.2f * s.w, mid);
  EXPECT_FLOAT_EQ(f.gc.sliders[0].sliderPos, 0.7f);
}

TEST(Controls, SetSliderValueLimitsAndPlacesTheKnob) {
  Fixture f;
  f.gc.SetSliderValue(301, 1);
  EXPECT_FLOAT_EQ(f.gc.sliders[0].sliderPos, 0.9f);
  f.gc.SetSliderValue(301, 7);
  EXPECT_FLOAT_EQ(f.gc.GetSliderValue(301), 1);
  f.gc.SetSliderValue(301, -1);
  EXPECT_FLOAT_EQ(f.gc.sliders[0].sliderPos, 0.1f);
}

TEST(Controls, HoverReportsTheFirstKindHitAndSetsHotStates) {
  GuiControls gc;
  // A button and a check box overlap: the button kind is asked first.
  gc.AddPushButton("B", 0, 0, 0.1f, 0.1f, 101);
  gc.AddCheckBox("C", 0.05f, 0.05f, 0.1f, 0.1f, 1);
  EXPECT_EQ(gc.HoverTest(0.07f, 0.07f), 101);
  EXPECT_TRUE(gc.buttons[0].hot);
  EXPECT_EQ(gc.HoverTest(0.12f, 0.12f), 1);
  EXPECT_FALSE(gc.buttons[0].hot);
  EXPECT_TRUE(gc.checkBoxes[0].hot);
  EXPECT_EQ(gc.HoverTest(0.5f, 0.5f), 0);
  EXPECT_FALSE(gc.checkBoxes[0].hot);
}

TEST(Controls, FieldAccessorsReadAndWriteTheText) {
  GuiControls gc;
  gc.AddNumericField("20", 0, 0, 0.1f, 0.03f, 201, true);
  EXPECT_FLOAT_EQ(gc.GetFieldFloat(201), 20);
  EXPECT_EQ(gc.GetFieldFloat(999), 0);
  gc.SetFieldFloat(20, 1, 201);
  EXPECT_EQ(gc.GetFieldText(201), "20.0");
  EXPECT_FALSE(gc.fields[0].integer);
  EXPECT_EQ(gc.fields[0].decimals, 1);
  gc.SetFieldInt(7, 201);
  EXPECT_EQ(gc.GetFieldText(201), "7");
  EXPECT_TRUE(gc.fields[0].integer);
  gc.SetFieldText("12abc", 201);
  EXPECT_EQ(gc.GetFieldInt(201), 12);   // leading digits
  gc.SetFieldText("x", 201);
  EXPECT_EQ(gc.GetFieldFloat(201), 0);
}

TEST(Controls, MoveGroupMovesOnlyItsMembers) {
  GuiControls gc;
  gc.AddPushButton("A", 0.1f, 0.2f, 0.1f, 0.04f, 101);
  gc.AddPushButton("B", 0.1f, 0.2f, 0.1f, 0.04f, 102);
  gc.SetLabel(3, "L", 0.01f, 0.02f);
  gc.AddToGroup(1, ControlKind::PushButton, 0);
  gc.AddToGroup(1, ControlKind::Label, 3);
  gc.MoveGroup(1, 2.0f, 3.0f);
  EXPECT_EQ(gc.buttons[0].orgX, 2.0f);
  EXPECT_EQ(gc.buttons[0].orgY, 3.0f);
  EXPECT_EQ(gc.labels[3].orgX, 2.0f);
  EXPECT_EQ(gc.buttons[1].orgX, 0.0f);
  EXPECT_EQ(gc.groups[1].originY, 3.0f);
  // The moved button is hit at its new place only.
  EXPECT_EQ(gc.PressTest(2.15f, 3.22f), 101);
  EXPECT_EQ(gc.PressTest(0.15f, 0.22f), 102);
}

TEST(Controls, EnablingByIdCoversEveryKind) {
  GuiControls gc;
  gc.AddPushButton("A", 0, 0, 0.1f, 0.04f, 5);
  gc.AddCheckBox("B", 0, 0.1f, 0.1f, 0.02f, 5);
  gc.AddNumericField("1", 0, 0.2f, 0.1f, 0.03f, 5, false);
  gc.PressTest(0.05f, 0.215f);
  ASSERT_TRUE(gc.fields[0].editing);
  gc.SetEnabled(5, false);
  EXPECT_FALSE(gc.buttons[0].enabled);
  EXPECT_FALSE(gc.checkBoxes[0].enabled);
  EXPECT_FALSE(gc.fields[0].enabled);
  EXPECT_FALSE(gc.fields[0].editing);   // a disabled field stops taking keys
  EXPECT_EQ(gc.KeyInput(0, '1'), 0);
}
