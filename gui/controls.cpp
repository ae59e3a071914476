// Hit tests, key input, stepping and value access of the in-canvas controls.
#include "gui/controls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace varnex {

// Keeps fixed arrays of control records and turns pointer positions and keys into changes of their
// state. Controls are appended first and tied to groups by index; MoveGroup then stamps a group's
// origin into its members, and the hit tests add that origin to the local position. A press
// chooses the pressed button, grabbed slider, toggled box or edited field, and later keys and
// drags act only on what a press has chosen. A numeric field holds its value as text alone, so
// getters parse it, while numeric setters and arrow steps format it anew.
bool ControlText::Insert(int32_t at, char c) {
  if (length >= kCapacity || at < 0 || at > length) return false;
  // The extra byte carries the terminating zero along: inserting at 1 in "12" shifts two bytes,
  // the "2" and the zero.
  std::memmove(s + at + 1, s + at, static_cast<size_t>(length - at + 1));
  s[at] = c;
  ++length;
  return true;
}

void ControlText::Erase(int32_t at) {
  if (at < 0 || at >= length) return;
  std::memmove(s + at, s + at + 1, static_cast<size_t>(length - at));
  --length;
}

// ---------------------------------------------------------------------------------------------
// Creation

int GuiControls::AddPushButton(std::string_view text, float x, float y, float w, float h,
                               int32_t id) {
  if (buttonCount >= kMaxPushButtons) return -1;
  PushButton& b = buttons[buttonCount];
  // The record's defaults make a new button visible and enabled; its origin stays 0 until
  // MoveGroup reaches it.
  b = {};
  b.text = text;
  b.x = x, b.y = y, b.w = w, b.h = h;
  b.id = id;
  return buttonCount++;
}

int GuiControls::AddCheckBox(std::string_view text, float x, float y, float w, float h, int32_t id,
                             bool radio, int32_t radioGroup) {
  if (checkBoxCount >= kMaxCheckBoxes) return -1;
  CheckBox& c = checkBoxes[checkBoxCount];
  c = {};
  c.text = text;
  c.x = x, c.y = y, c.w = w, c.h = h;
  c.id = id;
  c.radio = radio;
  c.radioGroup = radioGroup;
  return checkBoxCount++;
}

int GuiControls::AddNumericField(std::string_view text, float x, float y, float w, float h,
                                 int32_t id, bool spin) {
  if (fieldCount >= kMaxNumericFields) return -1;
  NumericField& f = fields[fieldCount];
  f = {};
  f.text = text;
  f.x = x, f.y = y, f.w = w, f.h = h;
  f.id = id;
  f.buddy = spin ? 1.0f : 0.0f;
  return fieldCount++;
}

int GuiControls::AddSlider(float x, float y, float w, float h, int32_t id, float min, float max) {
  if (sliderCount >= kMaxSliders) return -1;
  Slider& s = sliders[sliderCount];
  s = {};
  s.x = x, s.y = y, s.w = w, s.h = h;
  s.id = id;
  s.min = min;
  s.max = max;
  // The knob starts at its default 0.5, the middle of the range: for 0 to 2 this gives 0.4 / 0.8 *
  // 2 = 1.
  s.value = min + (s.sliderPos - 0.1f) / 0.8f * (max - min);
  return sliderCount++;
}

void GuiControls::SetLabel(int index, std::string_view text, float x, float y) {
  if (index < 0 || index >= kLabelCount) return;
  labels[index].text = text;
  labels[index].x = x;
  labels[index].y = y;
}

void GuiControls::AddToGroup(int group, ControlKind kind, int index) {
  if (group < 0 || group >= kGroupCount) return;
  ControlGroup& g = groups[group];
  // A full group ignores further members, and MoveGroup will then not move them.
  if (g.memberCount >= static_cast<int32_t>(std::size(g.members))) return;
  g.members[g.memberCount++] = {kind, static_cast<int16_t>(index)};
}

void GuiControls::Clear() { *this = GuiControls{}; }

// ---------------------------------------------------------------------------------------------
// Pointer

void GuiControls::UpdateSliderFromRaw(Slider& s) {
  // The outer tenths of the width belong to the ends of the range. With a range of 0 to 1, a
  // pointer at 0.3 gives 0.2 / 0.8 = 0.25, and one at 0.05 is raised to 0.1 and gives 0.
  s.rawPos = std::clamp(s.rawPos, 0.1f, 0.9f);
  s.sliderPos = s.rawPos;
  s.value = s.min + (s.sliderPos - 0.1f) / 0.8f * (s.max - s.min);
}

// Tries buttons, sliders, check boxes and then fields, so where controls overlap the earlier kind
// wins, and within the first three kinds the lower index with a nonzero id. The field loop runs to
// its end even after a hit, because each field not hit must give up the keyboard.
int32_t GuiControls::PressTest(float gx, float gy) {
  int32_t taken = 0;
  pressedButton = 0;
  steppedField = 0;
  for (int i = 0; i < buttonCount; ++i) {
    PushButton& b = buttons[i];
    b.hot = b.visible && b.enabled && StrictlyInside(gx, gy, b.x + b.orgX, b.y + b.orgY, b.w, b.h);
    if (b.hot && b.id != 0) {
      b.pressed = 1;
      pressedButton = b.id;
      // Leaves before the editing flags are touched: a field being typed in stays in editing
      // across a button press, unlike after a slider or check box press.
      return b.id;
    }
  }
  for (int i = 0; i < sliderCount && !taken; ++i) {
    Slider& s = sliders[i];
    const float left = s.x + s.orgX;
    s.hot = s.visible && StrictlyInside(gx, gy, left, s.y + s.orgY, s.w, s.h);
    if (!s.hot) continue;
    s.rawPos = (gx - left) / s.w;
    if (s.id != 0) {
      UpdateSliderFromRaw(s);
      activeSlider = s.id;
      taken = s.id;
    }
  }
  for (int i = 0; i < checkBoxCount && !taken; ++i) {
    CheckBox& c = checkBoxes[i];
    c.hot = c.visible && c.enabled && StrictlyInside(gx, gy, c.x + c.orgX, c.y + c.orgY, c.w, c.h);
    if (!c.hot || c.id == 0) continue;
    c.checked = !c.checked;
    // The toggle above would switch off a radio button that was already on. Clearing the whole
    // group and then setting this one keeps it on, so a press leaves exactly the pressed button
    // checked.
    if (c.radioGroup > 0) {
      for (int j = 0; j < checkBoxCount; ++j)
        if (checkBoxes[j].radioGroup == c.radioGroup) checkBoxes[j].checked = 0;
      c.checked = 1;
    }
    taken = c.id;
  }
  if (taken) {
    for (int i = 0; i < fieldCount; ++i) fields[i].editing = 0;
    return taken;
  }

  int32_t lastHit = 0;
  for (int i = 0; i < fieldCount; ++i) {
    NumericField& f = fields[i];
    const float left = f.x + f.orgX, top = f.y + f.orgY;
    const bool hit = f.enabled && StrictlyInside(gx, gy, left, top, f.w, f.h);
    f.hot = hit;
    if (hit) f.clickFraction = (gx - left) / f.w;
    // The arrows fill a strip half the field's height wide at the right end: with h = 0.02 it is
    // the last 0.01, upper half up, lower half down.
    if (f.enabled && f.buddy > 0 && gx > left + f.w - f.h / 2 && gx < left + f.w) {
      if (gy > top && gy < top + f.h / 2) {
        StepUp(i);
        f.hot = 0;
        steppedField = f.id;
      } else if (gy > top + f.h / 2 && gy < top + f.h) {
        StepDown(i);
        f.hot = 0;
        steppedField = f.id;
      }
    }
    if (hit && steppedField == f.id) {
      // The arrows step the value; the keys stay with the commands.
      f.editing = 0;
      f.clickFraction = 0;
      lastHit = f.id;
    } else if (hit) {
      // Saved only when editing begins, so a second click that merely moves the caret does not
      // replace the text Esc returns to.
      if (!f.editing) f.textBeforeEditing = f.text;
      f.editing = 1;
      // The caret goes before the first character whose left half lies right of the click.
      const float c = 0.01f / f.w;
      const int32_t n = f.text.length;
      f.cursor = n;
      for (int32_t m = 0; m <= n; ++m) {
        // Text starts at a tenth of the width and each character takes 0.01 units. For w = 0.1, c
        // is 0.1, and a click at 0.33 looks for the first m with m * 0.1 + 0.1 > 0.28, which is 2.
        if (static_cast<float>(m) * c + 0.1f > f.clickFraction - c / 2) {
          f.cursor = m;
          break;
        }
      }
      f.clickFraction = 0;
      lastHit = f.id;
    } else {
      f.editing = 0;
    }
  }
  return lastHit;
}

// Asks sliders last, whereas PressTest asks them before check boxes. Within a kind the last hit
// gives the id, not the first. A hit ends the search after its kind, so the kinds behind it are
// not updated in that call.
int32_t GuiControls::HoverTest(float gx, float gy) {
  int32_t id = 0;
  for (int i = 0; i < buttonCount; ++i) {
    PushButton& b = buttons[i];
    b.hot = b.visible && b.enabled && StrictlyInside(gx, gy, b.x + b.orgX, b.y + b.orgY, b.w, b.h);
    if (b.hot) id = b.id;
  }
  if (id) return id;
  bool any = false;
  for (int i = 0; i < checkBoxCount; ++i) {
    CheckBox& c = checkBoxes[i];
    c.hot = c.visible && c.enabled && StrictlyInside(gx, gy, c.x + c.orgX, c.y + c.orgY, c.w, c.h);
    if (c.hot) id = c.id, any = true;
  }
  if (any) return id;
  for (int i = 0; i < fieldCount; ++i) {
    NumericField& f = fields[i];
    const float left = f.x + f.orgX;
    f.hot = f.enabled && StrictlyInside(gx, gy, left, f.y + f.orgY, f.w, f.h);
    if (f.hot) f.clickFraction = (gx - left) / f.w, id = f.id, any = true;
  }
  if (any) return id;
  for (int i = 0; i < sliderCount; ++i) {
    Slider& s = sliders[i];
    const float left = s.x + s.orgX;
    s.hot = s.visible && StrictlyInside(gx, gy, left, s.y + s.orgY, s.w, s.h);
    if (s.hot) s.rawPos = (gx - left) / s.w, id = s.id;
  }
  return id;
}

// pressedButton and steppedField survive the release; they describe the last press until PressTest
// clears them.
void GuiControls::ReleaseAll() {
  for (int i = 0; i < buttonCount; ++i) buttons[i].pressed = 0;
  activeSlider = 0;
}

void GuiControls::DragSlider(float gx, float gy) {
  for (int i = 0; i < sliderCount; ++i) {
    Slider& s = sliders[i];
    const float left = s.x + s.orgX;
    if (!s.visible || !StrictlyInside(gx, gy, left, s.y + s.orgY, s.w, s.h)) continue;
    s.rawPos = (gx - left) / s.w;
    s.hot = 1;
    // A drag that wanders onto another slider does not change its value. Off every slider the knob
    // keeps its place, and the grab lasts until ReleaseAll.
    if (s.id != 0 && s.id == activeSlider) UpdateSliderFromRaw(s);
    return;
  }
}

// ---------------------------------------------------------------------------------------------
// Keys and steps

int32_t GuiControls::KeyInput(int field, int32_t key) {
  if (field < 0 || field >= fieldCount) return 0;
  NumericField& f = fields[field];
  if (!f.editing || f.cursor < 0) return 0;
  // The caret advances only if the character went in, so a full text leaves it where it was. The
  // min covers a caret left beyond the end when SetFieldFloat or SetFieldInt wrote a shorter text
  // during editing.
  auto insert = [&f](char c) {
    if (f.text.Insert(std::min(f.cursor, f.text.length), c)) ++f.cursor;
  };
  if (key >= '0' && key <= '9') {
    insert(static_cast<char>(key));
  } else if (key == kKeyPeriod) {
    insert('.');
  } else if (key == kKeyMinus) {
    insert('-');
  } else if (key == kKeySpace) {
    insert(' ');
  } else if (key == kKeyRight) {
    ++f.cursor;
  } else if (key == kKeyLeft) {
    --f.cursor;
  } else if (key == kKeyDelete) {
    f.text.Erase(f.cursor);
  } else if (key == kKeyBackspace) {
    if (f.cursor > 0) f.text.Erase(--f.cursor);
  } else if (key == kKeyEnter) {
    f.editing = 0;
  } else if (key == kKeyEscape) {
    // Leaves the field as it was before the typing.
    f.text = f.textBeforeEditing;
    f.editing = 0;
  }
  // The arrow keys step without checking the ends, and Esc may bring back a shorter text; both
  // rely on this clamp.
  f.cursor = std::clamp(f.cursor, 0, f.text.length);
  // Keys that no branch handles report the id too, so an edited field takes every key stroke.
  return f.id;
}

namespace {

// Reads the leading integer and ignores the rest: "12.7" gives 12, and an empty text or a lone "-"
// gives 0.
int32_t ParseInt(const ControlText& t) {
  return static_cast<int32_t>(std::strtol(t.c_str(), nullptr, 10));
}

double ParseDecimal(const ControlText& t) { return std::strtod(t.c_str(), nullptr); }

void FormatInt(ControlText& t, int32_t value) {
  char buf[ControlText::kCapacity + 1];
  std::snprintf(buf, sizeof buf, "%d", value);
  t.Assign(buf);
}

void FormatDecimal(ControlText& t, double value, int32_t decimals) {
  char buf[ControlText::kCapacity + 1];
  // Values too large for the field are cut, never written past it.
  std::snprintf(buf, sizeof buf, "%.*f", std::clamp(decimals, 0, 9), value);
  t.Assign(buf);
}

}  // namespace

// Reads the text, adds one unit and formats it back, which also rounds typed digits. With 2
// decimals the unit is 0.01: "1.25" goes up to "1.26", and "1.2567" becomes 1.2667 and shows
// "1.27".
void GuiControls::Step(int field, int direction) {
  if (field < 0 || field >= fieldCount) return;
  NumericField& f = fields[field];
  if (f.integer) {
    const int32_t v = ParseInt(f.text);
    // Saturate instead of overflowing at the ends of the range.
    if ((direction > 0 && v == INT32_MAX) || (direction < 0 && v == INT32_MIN)) return;
    FormatInt(f.text, v + direction);
  } else {
    const double step = std::pow(10.0, -std::clamp(f.decimals, 0, 9));
    FormatDecimal(f.text, ParseDecimal(f.text) + direction * step, f.decimals);
  }
}

// ---------------------------------------------------------------------------------------------
// Values

float GuiControls::GetFieldFloat(int32_t id) const {
  const NumericField* f = FindField(id);
  // An unknown id and an empty text both give 0, so callers cannot tell them apart.
  return f ? static_cast<float>(ParseDecimal(f->text)) : 0.0f;
}

int32_t GuiControls::GetFieldInt(int32_t id) const {
  const NumericField* f = FindField(id);
  return f ? ParseInt(f->text) : 0;
}

void GuiControls::SetFieldFloat(float value, int32_t decimals, int32_t id) {
  for (int i = 0; i < fieldCount; ++i) {
    NumericField& f = fields[i];
    if (f.id != id) continue;
    FormatDecimal(f.text, value, decimals);
    // Remembered for Step, which then moves the last digit shown: 0.5 with 3 decimals reads
    // "0.500" and steps up to "0.501".
    f.decimals = decimals;
    f.integer = 0;
  }
}

void GuiControls::SetFieldInt(int32_t value, int32_t id) {
  for (int i = 0; i < fieldCount; ++i) {
    NumericField& f = fields[i];
    if (f.id != id) continue;
    FormatInt(f.text, value);
    f.integer = 1;
    f.decimals = 0;
  }
}

void GuiControls::SetFieldText(std::string_view text, int32_t id) {
  for (int i = 0; i < fieldCount; ++i)
    if (fields[i].id == id) {
      fields[i].text = text;
      fields[i].cursor = std::min(fields[i].cursor, fields[i].text.length);
    }
}

std::string_view GuiControls::GetFieldText(int32_t id) const {
  const NumericField* f = FindField(id);
  // The view points into the field's own characters, so use or copy it before the text changes.
  return f ? f->text.view() : std::string_view{};
}

float GuiControls::GetSliderValue(int32_t id) const {
  const Slider* s = FindSlider(id);
  return s ? s->value : 0.0f;
}

void GuiControls::SetSliderValue(int32_t id, float value) {
  for (int i = 0; i < sliderCount; ++i) {
    Slider& s = sliders[i];
    if (s.id != id) continue;
    // std::clamp needs its lower bound first, and a slider may be set up with min above max.
    s.value = std::clamp(value, std::min(s.min, s.max), std::max(s.min, s.max));
    // Inverse of the mapping in UpdateSliderFromRaw: 0.5 on a range of 0 to 2 puts the knob at 0.1
    // + 0.8 * 0.25 = 0.3. An empty range would divide by zero, so the knob goes to its left stop.
    s.sliderPos = s.max != s.min ? 0.1f + 0.8f * (s.value - s.min) / (s.max - s.min) : 0.1f;
  }
}

// Does not touch the rest of a radio group; whoever switches one on here must switch the others
// off.
void GuiControls::SetChecked(int32_t id, bool state) {
  for (int i = 0; i < checkBoxCount; ++i)
    if (checkBoxes[i].id == id) checkBoxes[i].checked = state;
}

bool GuiControls::IsChecked(int32_t id) const {
  const CheckBox* c = FindCheckBox(id);
  return c && c->checked;
}

// Sliders have no enabled flag, so a slider's id has no effect here and IsEnabled reports false
// for it.
void GuiControls::SetEnabled(int32_t id, bool state) {
  for (int i = 0; i < checkBoxCount; ++i)
    if (checkBoxes[i].id == id) checkBoxes[i].enabled = state;
  for (int i = 0; i < buttonCount; ++i)
    if (buttons[i].id == id) buttons[i].enabled = state;
  for (int i = 0; i < fieldCount; ++i)
    if (fields[i].id == id) {
      fields[i].enabled = state;
      // A field that can no longer be clicked cannot keep the keyboard either.
      if (!state) fields[i].editing = 0;
    }
}

bool GuiControls::IsEnabled(int32_t id) const {
  if (const CheckBox* c = FindCheckBox(id)) return c->enabled;
  if (const PushButton* b = FindButton(id)) return b->enabled;
  if (const NumericField* f = FindField(id)) return f->enabled;
  return false;
}

// The origin replaces the old one and each control's x and y stay as created, so repeated calls do
// not add up. A member added afterwards keeps its own origin until the next call.
void GuiControls::MoveGroup(int group, float originX, float originY) {
  if (group < 0 || group >= kGroupCount) return;
  ControlGroup& g = groups[group];
  g.originX = originX;
  g.originY = originY;
  for (int i = 0; i < g.memberCount; ++i) {
    const GroupMember m = g.members[i];
    auto place = [&](auto& control) {
      control.orgX = originX;
      control.orgY = originY;
    };
    switch (m.kind) {
      case ControlKind::Label:
        if (m.index < kLabelCount) place(labels[m.index]);
        break;
      case ControlKind::PushButton:
        if (m.index < buttonCount) place(buttons[m.index]);
        break;
      case ControlKind::CheckBox:
        if (m.index < checkBoxCount) place(checkBoxes[m.index]);
        break;
      case ControlKind::NumericField:
        if (m.index < fieldCount) place(fields[m.index]);
        break;
      case ControlKind::Slider:
        if (m.index < sliderCount) place(sliders[m.index]);
        break;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Lookup

namespace {
// The records sit in fixed arrays that never reallocate, so a returned pointer stays on the same
// slot as more controls are added.
template <typename T>
T* FindById(T* items, int32_t count, int32_t id) {
  for (int32_t i = 0; i < count; ++i)
    if (items[i].id == id) return &items[i];
  return nullptr;
}
}  // namespace

PushButton* GuiControls::FindButton(int32_t id) { return FindById(buttons, buttonCount, id); }
CheckBox* GuiControls::FindCheckBox(int32_t id) { return FindById(checkBoxes, checkBoxCount, id); }
NumericField* GuiControls::FindField(int32_t id) { return FindById(fields, fieldCount, id); }
Slider* GuiControls::FindSlider(int32_t id) { return FindById(sliders, sliderCount, id); }
const PushButton* GuiControls::FindButton(int32_t id) const {
  return FindById(buttons, buttonCount, id);
}
const CheckBox* GuiControls::FindCheckBox(int32_t id) const {
  return FindById(checkBoxes, checkBoxCount, id);
}
const NumericField* GuiControls::FindField(int32_t id) const {
  return FindById(fields, fieldCount, id);
}
const Slider* GuiControls::FindSlider(int32_t id) const {
  return FindById(sliders, sliderCount, id);
}

// KeyInput and the step functions take this index, not the id.
int GuiControls::FieldIndex(int32_t id) const {
  for (int i = 0; i < fieldCount; ++i)
    if (fields[i].id == id) return i;
  return -1;
}

int GuiControls::EditingField() const {
  for (int i = 0; i < fieldCount; ++i)
    if (fields[i].editing) return i;
  return -1;
}

}  // namespace varnex
