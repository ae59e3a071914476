// One hidden window and one RenderContext shared by the drawing tests of the in-canvas GUI. The
// canvas is large enough for the panels' default places.
#pragma once

#include <cstdint>
#include <vector>

#include "render/render_context.h"

namespace guitest {

constexpr int kCanvasWidth = 1800, kCanvasHeight = 1000;

// Creates the context on first use; null when no GL context could be made.
varnex::RenderContext* SharedContext();
int SharedContextStatus();

struct Pixel {
  int r, g, b;
};

// What the screen shows (read back top row first, red and blue as presented).
class Shot {
 public:
  explicit Shot(varnex::RenderContext& ctx) { ctx.Screenshot(kCanvasWidth, kCanvasHeight, rgb_); }
  Pixel At(int x, int y) const {
    const uint8_t* p = rgb_.data() + (size_t(y) * kCanvasWidth + size_t(x)) * 3;
    return {p[0], p[1], p[2]};
  }
  // Pixels of the rectangle [x0, x1) x [y0, y1) with every channel at least / at most `level`.
  int CountBright(int x0, int y0, int x1, int y1, int level = 200) const;
  int CountDark(int x0, int y0, int x1, int y1, int level = 60) const;
  // Pixels within `tol` of the colour.
  int CountNear(int x0, int y0, int x1, int y1, Pixel c, int tol = 12) const;

 private:
  std::vector<uint8_t> rgb_;
};

}  // namespace guitest
