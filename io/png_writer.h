// PNG files of the results export, without GL: float texels read back from a view become an
// 800 x 800 RGB bitmap in the screen's channel order, which is scaled (bicubic) to the file's
// size, encoded and written in one piece.
//
//   varnex::PngScratch scratch;                       // keep it: its buffers are reused
//   varnex::WriteTexelsAsPng(texels, 800, 800, 3, 1, 1, "/data/Results/scan1/scan1_gnomonic.png",
//                            scratch);
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace varnex {

// 8-bit RGB, rows top first, packed.
struct RgbImage {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
  const uint8_t* At(int32_t x, int32_t y) const {
    return &pixels[(size_t(y) * size_t(width) + size_t(x)) * 3];
  }
};

// The side of the bitmap every export starts from.
constexpr int32_t kExportBitmapSide = 800;
// The files' sides stay within this (a very narrow profile panel would ask for a tall strip).
constexpr int32_t kMaxExportSide = 16384;

// Texel (column j, row i) of a texWidth x texHeight image with `channels` (1 or 3) floats a texel
// becomes pixel (j, i) of the 800 x 800 bitmap, row 0 at the top. The views write colours as
// (blue, green, red), so the first component is the file's blue and the third its red; one
// channel is grey. Values are 255 * v truncated and clamped to 0..255. Pixels beyond the texture
// are black.
void TexelsToExportBitmap(const float* texels, int32_t texWidth, int32_t texHeight,
                          int32_t channels, RgbImage& out);

// The file's size for a texture of texWidth x texHeight drawn at scaleX, scaleY:
// int(texWidth * scaleX) x int(texHeight * scaleY), each kept within 1 .. kMaxExportSide.
void ExportImageSize(int32_t texWidth, int32_t texHeight, float scaleX, float scaleY,
                     int32_t& width, int32_t& height);

// The whole of `in` resampled to width x height with a bicubic (Catmull-Rom) filter, edges
// clamped; an equal size copies.
void ScaleBicubic(const RgbImage& in, int32_t width, int32_t height, RgbImage& out);

// 8-bit RGB PNG bytes of the image; false when it cannot be encoded.
bool EncodePng(const RgbImage& image, std::string& bytes);

struct PngScratch {
  RgbImage bitmap, scaled;
  std::string encoded;
};

// The steps above in order, then the file replaced atomically (a sibling written, flushed and
// renamed over it), so a failed export never leaves a cut-off image. False on any failure.
bool WriteTexelsAsPng(const float* texels, int32_t texWidth, int32_t texHeight, int32_t channels,
                      float scaleX, float scaleY, const std::filesystem::path& path,
                      PngScratch& scratch);

}  // namespace varnex
