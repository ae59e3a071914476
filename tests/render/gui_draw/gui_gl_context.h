// One hidden window and one RenderContext shared by the drawing tests of the in-canvas GUI. The
// canvas is large enough for the panels' default places.
#pragma once

#include <cstdint>
#include <vector>

#include "support/gl_test_context.h"

namespace guitest {

constexpr int kCanvasWidth = 1800, kCanvasHeight = 1000;
constexpr testsupport::GlContextSize kContextSize{64, 64, kCanvasWidth, kCanvasHeight};

// Null when no GL context could be made.
inline varnex::RenderContext* SharedContext() { return testsupport::SharedGlContext(kContextSize); }
inline int SharedContextStatus() { return testsupport::SharedGlContextStatus(kContextSize); }

using Pixel = testsupport::Rgb;

// What the screen shows (read back top row first, red and blue as presented).
class Shot {
 public:
  explicit Shot(varnex::RenderContext& ctx) { ctx.Screenshot(kCanvasWidth, kCanvasHeight, rgb_); }
  Pixel At(int x, int y) const { return testsupport::PixelAt(rgb_, kCanvasWidth, x, y); }
  // Pixels of the rectangle [x0, x1) x [y0, y1) with every channel at least / at most `level`.
  int CountBright(int x0, int y0, int x1, int y1, int level = 200) const;
  int CountDark(int x0, int y0, int x1, int y1, int level = 60) const;
  // Pixels within `tol` of the colour.
  int CountNear(int x0, int y0, int x1, int y1, Pixel c, int tol = 12) const;

 private:
  std::vector<uint8_t> rgb_;
};

}  // namespace guitest
