// Fuzzes the image decoder: any bytes either decode into a consistent image within the size
// limits or are refused with a reason and an empty image; a decoded image also enlarges and
// yields its texels.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "io/pattern_image.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace varnex;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ArgbImage image;
  std::string why;
  if (!DecodeImageBytes(bytes, image, &why)) {
    Check(!why.empty());
    Check(image.empty() && image.pixels.empty());
    return 0;
  }
  Check(image.width > 0 && image.height > 0);
  Check(image.width <= kMaxDecodedSide && image.height <= kMaxDecodedSide);
  Check(image.pixels.size() == size_t(image.width) * size_t(image.height));
  // Keep the per-input work small: only modest images go through the rest.
  if (int64_t(image.width) * image.height > 256 * 256) return 0;
  // The loader refuses patterns whose working image would exceed its side limit (a 1 x 14000
  // picture enlarged four times); their texels are never built.
  if (int64_t(std::max(image.width, image.height)) * EnlargementFactor(image.width) >
      kMaxWorkingImageSide)
    return 0;
  ArgbImage working = EnlargeBilinear(image, EnlargementFactor(image.width));
  Check(working.pixels.size() == size_t(working.width) * size_t(working.height));
  std::vector<uint8_t> texels;
  PatternTextureLayout layout = BuildPatternTexels(working, texels);
  Check(texels.size() == size_t(layout.side) * size_t(layout.side) * 3);
  Check(layout.textureScale > 0 && layout.textureScale <= 1);
  return 0;
}
