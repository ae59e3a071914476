// Turns the control records into one frame's shapes, lines and texts.
#include "gui/control_draw_list.h"

namespace varnex {

namespace {

// Rebuilds one frame's draw list from the current control state and draws nothing itself.
// BuildDrawList empties the list and walks the controls in a fixed order, while AddShape and
// AddText append entries and the colour functions turn state flags into fill colours. The order of
// the walk is the drawing order; boxCount and shapesBeforeText record where the replay switches to
// lines and to texts.
constexpr Colour kWhite{1, 1, 1};
constexpr Colour kBlack{0, 0, 0};
constexpr Colour kGreyText{0.48f, 0.48f, 0.48f};
constexpr Colour kHot{0.8f, 0.9f, 0.99f};
constexpr Colour kNormal{0.88f, 0.88f, 0.88f};
constexpr Colour kActive{0.57f, 0.76f, 0.89f};   // a pressed button, a field being edited

constexpr float kLabelSize = 0.0185f;
constexpr float kCaptionSize = 0.017f;
constexpr float kFieldTextSize = 0.02f;

// Callers add the group origin to x and y first, because a TextItem, unlike a shape, has no origin
// of its own. The entry keeps a view of the control's text, so rebuild the list after that text
// changes. When the queue is full the text is dropped.
void AddText(ControlDrawList& list, const ControlText& t, float x, float y, float size, Colour c) {
  if (list.textCount >= ControlDrawList::kMaxTexts) return;
  list.texts[list.textCount++] = {t.view(), x, y, size, c};
}

ShapeItem& AddShape(ControlDrawList& list, ControlShape shape, float x, float y, float w, float h,
                    float orgX, float orgY, Colour color) {
  ShapeItem& s = list.shapes[list.shapeCount++];
  // Slots are reused from frame to frame; the reset keeps an old caret, spin or slider value out
  // of a shape that does not set it.
  s = {};
  s.shape = shape;
  s.x = x, s.y = y, s.w = w, s.h = h;
  s.orgX = orgX, s.orgY = orgY;
  s.color = color;
  return s;
}

}  // namespace

Colour ButtonColor(const PushButton& b) {
  if (!b.enabled) return {0.68f, 0.68f, 0.68f};
  if (b.pressed) return kActive;
  if (b.hot) return kHot;
  return kNormal;
}

Colour FieldColor(const NumericField& f) {
  if (!f.enabled) return {0.58f, 0.58f, 0.58f};
  if (f.editing) return kActive;
  if (f.hot) return kHot;
  return kNormal;
}

// Checked is tested before hot so that a hovered box keeps its mark: the checked blue of 0.87 lies
// inside ShowsCheckMark's open range of 0.48 to 0.88, while hot (0.99), normal (0.88) and disabled
// (0.48) fall outside it.
Colour CheckBoxColor(const CheckBox& c) {
  if (!c.enabled) return {0.48f, 0.48f, 0.48f};
  if (c.checked) return {0.88f, 0.88f, 0.87f};
  if (c.hot) return {0.5f, 0.9f, 0.99f};
  return kNormal;
}

Colour SliderColor(const Slider& s) { return s.hot ? kHot : kNormal; }

// The program tests the component it receives last (the colour is passed in reverse order).
bool ShowsCheckMark(Colour color) { return color.b > 0.48f && color.b < 0.88f; }

void BuildDrawList(GuiControls& gc, int canvasWidth, int canvasHeight, ControlDrawList& list) {
  list.shapeCount = list.textCount = list.lineCount = 0;
  const float W = static_cast<float>(canvasWidth), H = static_cast<float>(canvasHeight);
  list.projection[0] = 0;
  list.projection[1] = W / 800.0f;
  list.projection[2] = 0;
  list.projection[3] = H / 800.0f;

  for (const GroupBox& b : gc.boxes) {
    const ControlGroup& g = gc.groups[b.group];
    AddShape(list, ControlShape::PanelBox, b.x, b.y, b.w, b.h, g.originX, g.originY, {1, 0, 0});
  }
  list.boxCount = list.shapeCount;

  // Separators are short horizontal strokes in device coordinates below group 0's origin.
  const ControlGroup& column = gc.groups[0];
  // Units of 800 pixels become device coordinates from -1 to 1: originX 1.01 on a canvas 1600 wide
  // gives 808 / 1600 * 2 - 1 = 0.01. Both canvas sides must be non-zero.
  const float x0 = column.originX * 800.0f / W * 2.0f - 1.0f;
  for (float offset : gc.separators) {
    const float y = (offset + column.originY) * 800.0f / H * 2.0f - 1.0f;
    list.lines[list.lineCount++] = {x0, y, x0 + 0.07f, y};
  }

  for (const Label& l : gc.labels)
    AddText(list, l.text, l.x + l.orgX, l.y + l.orgY, kLabelSize, kWhite);

  for (int i = 0; i < gc.buttonCount; ++i) {
    const PushButton& b = gc.buttons[i];
    if (!b.visible) continue;
    AddShape(list, ControlShape::ButtonBox, b.x, b.y, b.w, b.h, b.orgX, b.orgY, ButtonColor(b));
    // Centred for an advance of half the text size per character.
    const float n = static_cast<float>(b.text.length);
    AddText(list, b.text, b.x + b.orgX + (b.w - (n + 1) * 0.0085f) / 2 + 0.0017f,
            b.y + b.orgY + (b.h - kCaptionSize) / 2, kCaptionSize, b.enabled ? kBlack : kGreyText);
  }

  for (int i = 0; i < gc.fieldCount; ++i) {
    NumericField& f = gc.fields[i];
    ShapeItem& s =
        AddShape(list, ControlShape::ComboBox, f.x, f.y, f.w, f.h, f.orgX, f.orgY, FieldColor(f));
    s.buddy = f.buddy;
    if (f.editing) {
      // Each character advances 0.01, half the field text size, and dividing by w makes that a
      // fraction of the width. Cursor 3 in a field 0.075 wide gives 0.1 + 0.4 = 0.5.
      s.cursPos = 0.1f + static_cast<float>(f.cursor) * 0.01f / f.w;
    } else {
      s.cursPos = -1;
      f.cursor = -1;
    }
    AddText(list, f.text, f.x + f.orgX + 0.1f * f.w - 0.0025f,
            f.y + f.orgY + (f.h - kFieldTextSize) / 2, kFieldTextSize,
            f.enabled ? kBlack : kGreyText);
  }

  for (int i = 0; i < gc.checkBoxCount; ++i) {
    const CheckBox& c = gc.checkBoxes[i];
    if (!c.visible) continue;
    // The program draws a square of the box side, whatever the clickable width.
    ShapeItem& s = AddShape(list, ControlShape::CheckRadio, c.x, c.y, c.h, c.h, c.orgX, c.orgY,
                            CheckBoxColor(c));
    s.radio = c.radio ? 1.0f : 0.0f;
    AddText(list, c.text, c.x + c.orgX + 1.125f * c.h, c.y + c.orgY + 0.125f * c.h, kLabelSize,
            c.enabled ? kWhite : kGreyText);
  }
  // Sliders must be added after this mark, because shapes from here on are drawn over the texts.
  list.shapesBeforeText = list.shapeCount;

  for (int i = 0; i < gc.sliderCount; ++i) {
    const Slider& sl = gc.sliders[i];
    ShapeItem& s = AddShape(list, ControlShape::Slider, sl.x, sl.y, sl.w, sl.h, sl.orgX, sl.orgY,
                            SliderColor(sl));
    s.sliderPos = sl.sliderPos;
  }
}

}  // namespace varnex
