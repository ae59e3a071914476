// Export bitmaps from float texels, bicubic scaling and PNG encoding (stb_image_write).
#include "io/png_writer.h"

#include <algorithm>
#include <cmath>

#include "io/key_value_file.h"

// stb is compiled into this file with internal linkage, so it cannot collide with other users.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#if __has_include(<stb/stb_image_write.h>)
#include <stb/stb_image_resize.h>
#include <stb/stb_image_write.h>
#else
#include <stb_image_resize.h>
#include <stb_image_write.h>
#endif
#pragma GCC diagnostic pop

namespace varnex {

namespace {

// Turns a float texture into a PNG file in four stages: a fixed 800 x 800 byte bitmap, a bicubic
// resize to the file's size, PNG encoding in memory, and replacement of the target file.
// WriteTexelsAsPng runs them in that order and gives up at the first failure, so the target is
// touched only once the whole PNG exists. The stages pass their results on through the caller's
// PngScratch, so one scratch must not serve two exports at the same time.
uint8_t ToByte(float v) {
  // int(255 * v) as the export has always stored it, kept within a byte (NaN reads as 0).
  const float scaled = 255.0f * v;
  // The comparison is negated because any comparison with NaN is false: `scaled <= 0` would let
  // NaN through to the int conversion, which is undefined for it.
  if (!(scaled > 0)) return 0;
  if (scaled >= 255) return 255;
  return uint8_t(int(scaled));
}

// Output callback for stb: `context` is the std::string that EncodePng passes in, and appending
// keeps successive pieces in order.
void AppendBytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), size_t(size));
}

}  // namespace

void TexelsToExportBitmap(const float* texels, int32_t texWidth, int32_t texHeight,
                          int32_t channels, RgbImage& out) {
  const int32_t n = kExportBitmapSide;
  out.width = out.height = n;
  out.pixels.assign(size_t(n) * size_t(n) * 3, 0);
  // The bitmap is already sized and black at this point, so null texels or another channel count
  // still leave a well-formed image.
  if (!texels || (channels != 1 && channels != 3)) return;
  const int32_t rows = std::min(texHeight, n), cols = std::min(texWidth, n);
  for (int32_t i = 0; i < rows; ++i) {
    for (int32_t j = 0; j < cols; ++j) {
      // The source row stride is texWidth even when the texture is wider than the bitmap and its
      // right part is cut off; the target stride is n.
      const float* t = texels + (size_t(i) * size_t(texWidth) + size_t(j)) * size_t(channels);
      uint8_t* p = &out.pixels[(size_t(i) * size_t(n) + size_t(j)) * 3];
      const float blue = t[0];
      const float green = channels == 3 ? t[1] : t[0];
      const float red = channels == 3 ? t[2] : t[0];
      p[0] = ToByte(red);
      p[1] = ToByte(green);
      p[2] = ToByte(blue);
    }
  }
}

void ExportImageSize(int32_t texWidth, int32_t texHeight, float scaleX, float scaleY,
                     int32_t& width, int32_t& height) {
  auto side = [](int32_t texels, float scale) {
    // A ratio such as 820 / 800 is not exact in float: a product a hair below a whole number
    // still means that number.
    const double s = std::floor(double(texels) * double(scale) + 1e-3);
    // Negated so that a NaN scale also gives 1. With the margin above, a product of 819.9999
    // becomes 820, while 819.5 still becomes 819.
    if (!(s >= 1)) return int32_t(1);
    return int32_t(std::min(s, double(kMaxExportSide)));
  };
  width = side(texWidth, scaleX);
  height = side(texHeight, scaleY);
}

// `out` is resized before `in` is read, so the two must be different images.
void ScaleBicubic(const RgbImage& in, int32_t width, int32_t height, RgbImage& out) {
  out.width = width;
  out.height = height;
  out.pixels.resize(size_t(width) * size_t(height) * 3);
  if (in.width == width && in.height == height) {
    std::copy(in.pixels.begin(), in.pixels.end(), out.pixels.begin());
    return;
  }
  // The linear colour space makes the filter work on the stored byte values, without an sRGB
  // conversion.
  stbir_resize_uint8_generic(in.pixels.data(), in.width, in.height, in.width * 3,
                             out.pixels.data(), width, height, width * 3, 3,
                             STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP,
                             STBIR_FILTER_CATMULLROM, STBIR_COLORSPACE_LINEAR, nullptr);
}

bool EncodePng(const RgbImage& image, std::string& bytes) {
  bytes.clear();
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() < size_t(image.width) * size_t(image.height) * 3)
    return false;
  return stbi_write_png_to_func(AppendBytes, &bytes, image.width, image.height, 3,
                                image.pixels.data(), image.width * 3) != 0 &&
         !bytes.empty();
}

bool WriteTexelsAsPng(const float* texels, int32_t texWidth, int32_t texHeight, int32_t channels,
                      float scaleX, float scaleY, const std::filesystem::path& path,
                      PngScratch& scratch) {
  if (!texels || texWidth <= 0 || texHeight <= 0) return false;
  TexelsToExportBitmap(texels, texWidth, texHeight, channels, scratch.bitmap);
  int32_t width = 0, height = 0;
  ExportImageSize(texWidth, texHeight, scaleX, scaleY, width, height);
  ScaleBicubic(scratch.bitmap, width, height, scratch.scaled);
  if (!EncodePng(scratch.scaled, scratch.encoded)) return false;
  return ReplaceFileAtomically(path, scratch.encoded);
}

}  // namespace varnex
