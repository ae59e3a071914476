// What one frame of the controls draws, as plain data: the shapes for the control programs with
// their uniforms, the separator lines and the texts, in drawing order. The renderer replays it;
// the colours by state and the text placement are decided here.
#pragma once

#include <cstdint>
#include <string_view>

#include "gui/controls.h"
#include "model/colour.h"

namespace varnex {

// Which control program draws a shape.
enum class ControlShape : uint8_t { PanelBox, ButtonBox, ComboBox, CheckRadio, Slider };

// One point for a control program: the vertex (x, y, 1, w, h) and the uniforms of that draw.
struct ShapeItem {
  ControlShape shape = ControlShape::ButtonBox;
  float x = 0, y = 0, w = 0, h = 0;   // relative to the origin
  float orgX = 0, orgY = 0;           // "orgXY"
  Colour color;                          // "buttonColor", as passed
  float cursPos = -1;                 // comboBox: caret as a fraction of w, -1 none
  float buddy = 0;                    // comboBox: spin arrows
  float radio = 0;                    // checkRadio: "radioButton"
  float sliderPos = 0.5f;             // slider
};

// A text of the queue, GUI units; the string lives in the controls.
struct TextItem {
  std::string_view text;
  float x = 0, y = 0, size = 0;
  Colour color;
};

// A separator: one segment in device coordinates.
struct LineItem {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct ControlDrawList {
  static constexpr int kMaxShapes = GuiControls::kBoxCount + GuiControls::kMaxPushButtons +
                                    GuiControls::kMaxCheckBoxes + GuiControls::kMaxNumericFields +
                                    GuiControls::kMaxSliders;
  static constexpr int kMaxTexts = GuiControls::kLabelCount + GuiControls::kMaxPushButtons +
                                   GuiControls::kMaxCheckBoxes + GuiControls::kMaxNumericFields;

  // Drawing order: shapes [0, boxCount) (group boxes), the lines, shapes [boxCount,
  // shapesBeforeText), all texts, then shapes [shapesBeforeText, shapeCount) (the sliders).
  ShapeItem shapes[kMaxShapes];
  int32_t shapeCount = 0;
  int32_t boxCount = 0;
  int32_t shapesBeforeText = 0;
  LineItem lines[GuiControls::kSeparatorCount];
  int32_t lineCount = 0;
  Colour lineColor{0.5f, 0.5f, 0.5f};
  float lineThickness = 2;
  TextItem texts[kMaxTexts];
  int32_t textCount = 0;
  // "projection" of every program: (0, W / 800, 0, H / 800).
  float projection[4] = {};
};

// Colours by state, as passed to "buttonColor" (the first matching state wins: disabled, active,
// hot, normal).
Colour ButtonColor(const PushButton& b);
Colour FieldColor(const NumericField& f);
Colour CheckBoxColor(const CheckBox& c);
Colour SliderColor(const Slider& s);
// The check-box program marks a box (or the radio's dot) for exactly these colours.
bool ShowsCheckMark(Colour color);

// Fills `list` for a canvas of W x H pixels. Fields that are not being edited get their caret
// reset to -1 here, as the drawing has always done.
void BuildDrawList(GuiControls& controls, int canvasWidth, int canvasHeight,
                   ControlDrawList& list);

}  // namespace varnex
