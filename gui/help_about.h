// The text of the "Help" and "About" panels as data: each line with its place, size and colour.
// Places are in units of 800 pixels from the panel's top-left corner, title bar included, so the
// text does not scale with the panel: a small panel cuts the lines at its edges.
#pragma once

#include <cstdint>
#include <span>

#include "model/geometry.h"

namespace varnex {

struct PanelTextLine {
  static constexpr int kCapacity = 128;
  char text[kCapacity] = {};
  float x = 0, y = 0, size = 0;
  float color[3] = {1, 1, 1};   // as passed to the text program (shown as third, second, first)
};

// Top of the content area: the title bar's height in those units.
constexpr float kPanelTextTop = 20.0f / 800.0f;

constexpr int kAboutLineCount = 21;
constexpr int kHelpArtLines = 25;
constexpr int kHelpLineCount = 1 + kHelpArtLines;
constexpr int kBazingaLineCount = 10;

// The About panel, in drawing order.
std::span<const PanelTextLine> AboutPanelLines();
// Pixels from the panel's top (title bar included) to just below the About text's last line. The
// panel's default 350-pixel content would cut the licences off, so "About" opens it this tall.
int32_t AboutTextExtentPx();

// Debug values of the experimental Help face. Nothing computes them: they keep their start values.
struct BazingaReadout {
  int32_t counter = -1;
  float execTimeMs = 0;
  float amplitude = 0;
  float amplitudeMax = 0;
  Vector3d vector{};
  int32_t matches = 0;
  float deviation = 0;
  float amplitude2 = 0;
};

// The Help panel's second page: the key and mouse reference in two columns, headings pale,
// entries white.
std::span<const PanelTextLine> KeyReferencePanelLines();
// The content size (pixels, title bar not included) that shows all of it.
int32_t KeyReferenceWidthPx();
int32_t KeyReferenceHeightPx();

struct HelpPanelText {
  PanelTextLine lines[kHelpLineCount];
  int32_t count = 0;
};

// The Help panel: "Under construction !!!" with a drawing in characters, or in Bazinga mode the
// readout. `pc` is the engine's PC; the readout shows it as the "X=", "Y=", "Z=" fields do, with
// y and z scaled by width / height of the working image.
void BuildHelpPanelText(bool bazingaMode, const BazingaReadout& readout, const Vector3d& pc,
                        int32_t imageWidth, int32_t imageHeight, HelpPanelText& out);

}  // namespace varnex
