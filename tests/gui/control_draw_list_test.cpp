// The draw list of the controls: colours by state, the caret, the texts and the drawing order.
#include "gui/control_draw_list.h"

#include <gtest/gtest.h>

#include <string>

#include "gui/control_layout.h"
#include "document/control_setup.h"
#include "document/engine.h"

using namespace varnex;

namespace {

const TextItem* FindText(const ControlDrawList& list, std::string_view text) {
  for (int i = 0; i < list.textCount; ++i)
    if (list.texts[i].text == text) return &list.texts[i];
  return nullptr;
}

}  // namespace

TEST(ControlDrawList, ColoursByStateFirstMatchWins) {
  struct Case {
    const char* name;
    uint8_t enabled, active, hot;
    Colour button, field, box;
  };
  const Colour hot{0.8f, 0.9f, 0.99f}, normal{0.88f, 0.88f, 0.88f}, active{0.57f, 0.76f, 0.89f};
  const Case cases[] = {
      {"disabled beats all", 0, 1, 1, {0.68f, 0.68f, 0.68f}, {0.58f, 0.58f, 0.58f},
       {0.48f, 0.48f, 0.48f}},
      {"active beats hot", 1, 1, 1, active, active, {0.88f, 0.88f, 0.87f}},
      {"hot", 1, 0, 1, hot, hot, {0.5f, 0.9f, 0.99f}},
      {"normal", 1, 0, 0, normal, normal, normal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PushButton b;
    b.enabled = c.enabled, b.pressed = c.active, b.hot = c.hot;
    NumericField f;
    f.enabled = c.enabled, f.editing = c.active, f.hot = c.hot;
    CheckBox x;
    x.enabled = c.enabled, x.checked = c.active, x.hot = c.hot;
    EXPECT_EQ(ButtonColor(b), c.button);
    EXPECT_EQ(FieldColor(f), c.field);
    EXPECT_EQ(CheckBoxColor(x), c.box);
  }
}

TEST(ControlDrawList, OnlyACheckedEnabledBoxShowsItsMark) {
  for (int enabled = 0; enabled < 2; ++enabled)
    for (int checked = 0; checked < 2; ++checked)
      for (int hot = 0; hot < 2; ++hot) {
        CheckBox c;
        c.enabled = uint8_t(enabled), c.checked = uint8_t(checked), c.hot = uint8_t(hot);
        EXPECT_EQ(ShowsCheckMark(CheckBoxColor(c)), enabled && checked)
            << enabled << checked << hot;
      }
  EXPECT_FALSE(ShowsCheckMark({0.9f, 0.9f, 0.88f}));
  EXPECT_FALSE(ShowsCheckMark({0.9f, 0.9f, 0.48f}));
}

TEST(ControlDrawList, CaretOnlyWhileEditing) {
  GuiControls gc;
  gc.AddNumericField("0.555", 0, 0, 0.1f, 0.03f, 203, true);
  gc.fields[0].cursor = 3;   // left over from an edit that Enter ended
  ControlDrawList list;
  BuildDrawList(gc, 1600, 900, list);
  EXPECT_EQ(list.shapes[list.boxCount].cursPos, -1);
  EXPECT_EQ(gc.fields[0].cursor, -1);

  gc.PressTest(0.036f, 0.015f);
  ASSERT_EQ(gc.fields[0].cursor, 3);
  BuildDrawList(gc, 1600, 900, list);
  EXPECT_FLOAT_EQ(list.shapes[list.boxCount].cursPos, 0.1f + 3 * 0.01f / 0.1f);
  EXPECT_EQ(list.shapes[list.boxCount].buddy, 1);
}

TEST(ControlDrawList, FullLayoutOrderAndPlacement) {
  Engine engine;
  GuiControls gc;
  BuildControls(gc);
  SetUpControls(gc, engine, 1600, 900);
  ControlDrawList list;
  BuildDrawList(gc, 1600, 900, list);

  EXPECT_FLOAT_EQ(list.projection[1], 2.0f);
  EXPECT_FLOAT_EQ(list.projection[3], 1.125f);
  // Boxes in the order column, PC, Funk, lattice, each at its group's origin.
  ASSERT_EQ(list.boxCount, 4);
  const int groups[] = {0, 1, 3, 2};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(list.shapes[i].shape, ControlShape::PanelBox);
    EXPECT_EQ(list.shapes[i].orgX, gc.groups[groups[i]].originX);
  }
  EXPECT_FLOAT_EQ(list.shapes[2].w, 0.17f);
  // 9 buttons, 10 fields, 16 boxes before the texts; the slider after them.
  EXPECT_EQ(list.shapesBeforeText, 4 + 9 + 10 + 16);
  EXPECT_EQ(list.shapeCount, list.shapesBeforeText + 1);
  EXPECT_EQ(list.shapes[list.shapeCount - 1].shape, ControlShape::Slider);
  EXPECT_FLOAT_EQ(list.shapes[list.shapeCount - 1].sliderPos, 0.9f);
  EXPECT_EQ(list.textCount, 19 + 9 + 10 + 16);

  // Separators: device coordinates from group 0's origin (1.013, 0) on a 1600 x 900 canvas.
  ASSERT_EQ(list.lineCount, 4);
  EXPECT_NEAR(list.lines[0].x0, 1.013f * 800 / 1600 * 2 - 1, 1e-6f);
  EXPECT_NEAR(list.lines[0].x1 - list.lines[0].x0, 0.07f, 1e-6f);
  EXPECT_NEAR(list.lines[2].y0, 0.55f * 800 / 900 * 2 - 1, 1e-6f);

  // A caption centred in its button for an advance of 0.0085 per character.
  const PushButton* exitButton = gc.FindButton(kButtonExit);
  const TextItem* exitText = FindText(list, "Exit");
  ASSERT_NE(exitText, nullptr);
  EXPECT_NEAR(exitText->x, exitButton->x + exitButton->orgX + (0.09f - 5 * 0.0085f) / 2 + 0.0017f,
              1e-6f);
  EXPECT_FLOAT_EQ(exitText->size, 0.017f);
  EXPECT_EQ(exitText->color, (Colour{0, 0, 0}));
  // Disabled captions and labels are grey.
  EXPECT_EQ(FindText(list, "Reset all")->color, (Colour{0.48f, 0.48f, 0.48f}));
  EXPECT_EQ(FindText(list, "Zone")->color, (Colour{0.48f, 0.48f, 0.48f}));
  EXPECT_EQ(FindText(list, "Traces (hkl)")->color, (Colour{1, 1, 1}));
  // A check box label stands right of the box.
  const CheckBox* traces = gc.FindCheckBox(kCheckTraces);
  EXPECT_NEAR(FindText(list, "Traces (hkl)")->x, traces->x + traces->orgX + 1.125f * 0.02f, 1e-6f);
  // Labels take their group's origin.
  const TextItem* pc = FindText(list, "PC");
  ASSERT_NE(pc, nullptr);
  EXPECT_NEAR(pc->x, 0.05f + gc.groups[1].originX, 1e-6f);
  EXPECT_FLOAT_EQ(pc->size, 0.0185f);
}
