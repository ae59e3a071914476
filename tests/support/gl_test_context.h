// The hidden window and the one RenderContext a GL test program draws on (SDL's offscreen driver
// needs no display), and the pixels of the images read back from it.
#pragma once

#include <cstdint>
#include <vector>

#include "render/render_context.h"

namespace testsupport {

// The hidden window's client area and the size windowTarget is made with.
struct GlContextSize {
  int windowWidth, windowHeight;
  int screenWidth, screenHeight;
};

// What the GL tests run with, set before the first GL context of the program is made (a value
// already in the environment is kept): Mesa's shader cache in the build folder. Set here rather
// than by ctest because the test properties gtest_discover_tests passes on keep only the first
// variable of an ENVIRONMENT list. The rasteriser threads stay at Mesa's default (one per core):
// with two, a window test takes twice as long for the same CPU time.
void SetGlTestEnvironment();

// Made on first use, with the size of that first call (a program keeps to one size); null when
// no GL context could be made.
varnex::RenderContext* SharedGlContext(const GlContextSize& size);
// 0 once the context is made, RenderContext::CreateContext's status when that failed, -100 when
// not even the hidden window's GL context could be made.
int SharedGlContextStatus(const GlContextSize& size);

// RGB of pixel (x, y), y from the top, of an image read top row first.
struct Rgb {
  int r, g, b;
};
inline Rgb PixelAt(const std::vector<uint8_t>& rgb, int width, int x, int y) {
  const uint8_t* p = rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3;
  return {p[0], p[1], p[2]};
}

}  // namespace testsupport
