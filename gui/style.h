// The colours and line settings the views draw with.
#pragma once

#include "model/colour.h"

namespace varnex {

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
