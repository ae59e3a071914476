// One hidden window and one RenderContext shared by the GL tests of this program.
#pragma once

#include <cstdint>
#include <vector>

#include "render/render_context.h"

namespace rendertest {

constexpr int kWindowWidth = 160, kWindowHeight = 120;  // the hidden window's client area
constexpr int kScreenWidth = 640, kScreenHeight = 480;  // the size windowTarget is made with

// Creates the context on first use; null when no GL context could be made.
varnex::RenderContext* SharedContext();
int SharedContextStatus();

// RGB of pixel (x, y), y from the top, of an image read top row first.
struct Rgb {
  int r, g, b;
};
inline Rgb PixelAt(const std::vector<uint8_t>& rgb, int width, int x, int y) {
  const uint8_t* p = rgb.data() + (size_t(y) * width + x) * 3;
  return {p[0], p[1], p[2]};
}

}  // namespace rendertest
