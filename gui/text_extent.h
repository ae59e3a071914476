// How much room a panel's text takes, measured as the canvas font lays it out: every character
// advances half the text size and its cell is one size tall (no kerning). Places and sizes are in
// units of 800 pixels from the panel's top-left corner, title bar included.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>

#include "gui/help_about.h"
#include "gui/window_manager.h"

namespace varnex {

// The advance of one character, as a fraction of the text size.
constexpr float kGlyphAdvance = 0.5f;

constexpr float TextAdvance(std::string_view text, float size) {
  return static_cast<float>(text.size()) * kGlyphAdvance * size;
}

// The right and bottom edges of everything added, then the panel content that shows it all.
struct TextExtent {
  float right = 0, bottom = 0;

  void Add(std::string_view text, float x, float y, float size) {
    if (text.empty() || size <= 0) return;
    right = std::max(right, x + TextAdvance(text, size));
    bottom = std::max(bottom, y + size);
  }
  void Add(std::span<const PanelTextLine> lines) {
    for (const PanelTextLine& l : lines) Add(l.text, l.x, l.y, l.size);
  }
  // Content size in pixels (the bar not included), with a few pixels' margin right and below.
  PanelSize ContentPx(int32_t barHeight) const {
    constexpr int32_t kMargin = 6;
    if (right <= 0 && bottom <= 0) return {};
    return {static_cast<int32_t>(std::ceil(right * 800.0f)) + kMargin,
            std::max(0, static_cast<int32_t>(std::ceil(bottom * 800.0f)) + kMargin - barHeight)};
  }
};

}  // namespace varnex
