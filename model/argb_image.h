// A decoded image in memory: 32-bit ARGB pixels, and the channel helpers the pattern code uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varnex {

// The working image's larger side, and so the pattern texture's side, stays within this.
constexpr int32_t kMaxWorkingImageSide = 8192;

// Pixels 0xAARRGGBB, row-major from the top row, no padding.
struct ArgbImage {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;

  bool empty() const { return width <= 0 || height <= 0; }
  uint32_t At(int32_t x, int32_t y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

constexpr uint32_t Argb(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
  return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}
constexpr uint8_t BlueOf(uint32_t argb) { return uint8_t(argb & 0xFF); }

}  // namespace varnex
