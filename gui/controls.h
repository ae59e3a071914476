// The in-canvas controls as data: push buttons, check and radio boxes, numeric fields with spin
// arrows, sliders and static labels, their hit tests, key input, values and groups. Drawing lives in
// render/controls_draw: it takes the ControlDrawList that BuildDrawList fills from these records.
//
// Coordinates are GUI units: canvas pixels divided by 800, origin top-left, y downward. A control's
// rectangle runs from (x + orgX, y + orgY) to (x + orgX + w, y + orgY + h); the origin is that of
// its group and is written by MoveGroup.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "gui/input.h"

namespace varnex {

// A short text in place: control captions and field values never allocate.
struct ControlText {
  static constexpr int kCapacity = 39;
  char s[kCapacity + 1] = {};
  int32_t length = 0;

  ControlText() = default;
  ControlText(std::string_view t) { Assign(t); }  // NOLINT: captions are written as literals
  void Assign(std::string_view t) {
    length = static_cast<int32_t>(t.size() < kCapacity ? t.size() : kCapacity);
    std::memcpy(s, t.data(), static_cast<size_t>(length));
    s[length] = 0;
  }
  bool Insert(int32_t at, char c);
  void Erase(int32_t at);
  std::string_view view() const { return {s, static_cast<size_t>(length)}; }
  const char* c_str() const { return s; }
  bool operator==(std::string_view t) const { return view() == t; }
};

struct PushButton {
  ControlText text;
  uint8_t enabled = 1;
  uint8_t pressed = 0;   // from a press on it until the next release
  uint8_t hot = 0;
  uint8_t visible = 1;
  float x = 0, y = 0, w = 0, h = 0;
  float orgX = 0, orgY = 0;
  int32_t id = 0;        // 0: none
};

// A check box, or a radio button when `radio` is set.
struct CheckBox {
  uint8_t visible = 1;
  uint8_t enabled = 1;
  uint8_t checked = 0;
  uint8_t hot = 0;
  ControlText text;      // drawn to the right of the box
  float x = 0, y = 0, w = 0, h = 0;   // w: clickable width with the label; h: the box side
  float orgX = 0, orgY = 0;
  int32_t id = 0;
  uint8_t radio = 0;
  int32_t radioGroup = 0;   // mutual exclusion; 0 none
};

// A one-line numeric entry.
struct NumericField {
  int32_t id = 0;
  float buddy = 0;       // 1: spin arrows at the right end
  uint8_t enabled = 1;
  uint8_t editing = 0;   // keyboard input goes here
  uint8_t hot = 0;
  uint8_t integer = 0;   // step 1 instead of 10^-decimals
  ControlText text;
  float x = 0, y = 0, w = 0, h = 0;
  float orgX = 0, orgY = 0;
  float clickFraction = 0;   // last hit, fraction of w from the left edge
  int32_t cursor = -1;       // caret, characters; -1 while not editing
  int32_t decimals = 0;
  ControlText textBeforeEditing;   // what Esc puts back
};

struct Slider {
  int32_t id = 0;
  uint8_t visible = 1;
  uint8_t hot = 0;
  float x = 0, y = 0, w = 0, h = 0;
  float min = 0, max = 1;
  float orgX = 0, orgY = 0;
  float rawPos = 0;       // last pointer position over it, fraction of w
  float sliderPos = 0.5f; // knob, 0.1 to 0.9 of the width
  float value = 0.5f;     // min + (sliderPos - 0.1) / 0.8 * (max - min)
};

struct Label {
  ControlText text;
  float x = 0, y = 0;
  float orgX = 0, orgY = 0;
};

enum class ControlKind : uint8_t { Label = 0, PushButton = 1, CheckBox = 2, NumericField = 3, Slider = 4 };

struct GroupMember {
  ControlKind kind = ControlKind::Label;
  int16_t index = 0;   // position in that kind's sequence
};

struct ControlGroup {
  float originX = 0, originY = 0;
  GroupMember members[24];
  int32_t memberCount = 0;
};

// A background box: one vertex (x, y, w, h) relative to the origin of `group`.
struct GroupBox {
  float x = 0, y = 0, w = 0, h = 0;
  int32_t group = 0;
};

class GuiControls {
 public:
  static constexpr int kMaxPushButtons = 12;
  static constexpr int kMaxCheckBoxes = 20;
  static constexpr int kMaxNumericFields = 12;
  static constexpr int kMaxSliders = 2;
  static constexpr int kLabelCount = 19;
  static constexpr int kGroupCount = 5;
  static constexpr int kSeparatorCount = 4;
  static constexpr int kBoxCount = 4;

  // Creation: each returns the index in its kind's sequence (the order decides hit priority), or
  // -1 when that sequence is full.
  int AddPushButton(std::string_view text, float x, float y, float w, float h, int32_t id);
  int AddCheckBox(std::string_view text, float x, float y, float w, float h, int32_t id,
                  bool radio = false, int32_t radioGroup = 0);
  int AddNumericField(std::string_view text, float x, float y, float w, float h, int32_t id,
                      bool spin);
  int AddSlider(float x, float y, float w, float h, int32_t id, float min, float max);
  void SetLabel(int index, std::string_view text, float x, float y);
  void AddToGroup(int group, ControlKind kind, int index);
  void SetSeparator(int index, float yOffset) { separators[index] = yOffset; }
  void SetBox(int index, int group, float x, float y, float w, float h) {
    boxes[index] = {x, y, w, h, group};
  }
  // Back to no controls at all.
  void Clear();

  // Left-button press at (gx, gy): the id of the control that took it, or 0.
  int32_t PressTest(float gx, float gy);
  // Refreshes every control's hover state; the id under the pointer, or 0.
  int32_t HoverTest(float gx, float gy);
  // Start of every release: no button stays pressed, no slider grabbed.
  void ReleaseAll();
  // While the left button is held: moves the grabbed slider's knob if the pointer is over it.
  void DragSlider(float gx, float gy);
  // One key stroke for numeric field `field` (index): its id when it took the key, else 0.
  int32_t KeyInput(int field, int32_t key);
  void StepUp(int field) { Step(field, +1); }
  void StepDown(int field) { Step(field, -1); }

  // Values by id; an id names every control of the covered kinds that bears it.
  float GetFieldFloat(int32_t id) const;
  int32_t GetFieldInt(int32_t id) const;
  void SetFieldFloat(float value, int32_t decimals, int32_t id);
  void SetFieldInt(int32_t value, int32_t id);
  void SetFieldText(std::string_view text, int32_t id);
  std::string_view GetFieldText(int32_t id) const;
  float GetSliderValue(int32_t id) const;
  // Puts the knob at `value` limited to the slider's range.
  void SetSliderValue(int32_t id, float value);
  void SetChecked(int32_t id, bool state);
  bool IsChecked(int32_t id) const;
  // Check boxes, push buttons and numeric fields.
  void SetEnabled(int32_t id, bool state);
  bool IsEnabled(int32_t id) const;
  // Writes the origin into the group and every member of it.
  void MoveGroup(int group, float originX, float originY);

  // Lookup by id (first of its kind), or null.
  PushButton* FindButton(int32_t id);
  CheckBox* FindCheckBox(int32_t id);
  NumericField* FindField(int32_t id);
  Slider* FindSlider(int32_t id);
  const PushButton* FindButton(int32_t id) const;
  const CheckBox* FindCheckBox(int32_t id) const;
  const NumericField* FindField(int32_t id) const;
  const Slider* FindSlider(int32_t id) const;
  // Index of the numeric field with this id in its sequence, or -1.
  int FieldIndex(int32_t id) const;
  // The field keyboard input goes to, or -1.
  int EditingField() const;

  PushButton buttons[kMaxPushButtons];
  int32_t buttonCount = 0;
  CheckBox checkBoxes[kMaxCheckBoxes];
  int32_t checkBoxCount = 0;
  NumericField fields[kMaxNumericFields];
  int32_t fieldCount = 0;
  Slider sliders[kMaxSliders];
  int32_t sliderCount = 0;
  Label labels[kLabelCount];
  ControlGroup groups[kGroupCount];
  float separators[kSeparatorCount] = {};   // y offsets from group 0's origin
  GroupBox boxes[kBoxCount];
  int32_t activeSlider = 0;   // id grabbed by the last press, 0 after a release
  int32_t pressedButton = 0;  // id of the button the last press went to, 0 for any other press
  int32_t steppedField = 0;   // id of the field the last press stepped by its arrows, else 0

 private:
  void Step(int field, int direction);
  void UpdateSliderFromRaw(Slider& s);
};

// Inside strictly: a point on an edge belongs to nothing.
inline bool StrictlyInside(float gx, float gy, float left, float top, float w, float h) {
  return gx > left && gx < left + w && gy > top && gy < top + h;
}

}  // namespace varnex
