// The colours and line settings the views draw with.
#pragma once

namespace varnex {

struct Colour {
  float r = 0, g = 0, b = 0, a = 1;
  bool operator==(const Colour&) const = default;
};

// Colours and line settings from "Gui_default.ini", handed to every view. Memory order matters:
// "RGBbands=" (bandEdges) comes before "RGBlineSelected=" although the file lists it later.
struct StyleBlock {
  Colour baseTraces, otherTraces, bandEdges, selectedTrace, previousTrace, stereoBackground,
      funkTraces, gnomonicBackground, stereoIndices;
  float stereoBandThickness = 1, stereoBandDotted = 0;
  float gnomonicBandThickness = 1, gnomonicBandDotted = 0;
  float funkBandThickness = 1, funkBandDotted = 0;
};

}  // namespace varnex
