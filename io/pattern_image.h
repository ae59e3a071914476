// Pattern and master-pattern images without GL: decoding (libtiff for TIFF, stb_image for BMP,
// PNG, JPEG and GIF) into 32-bit ARGB, the enlarged working copy of the pattern, and the grey
// texel bytes that the pattern and master-pattern textures are filled from.
//
// The grey level of a pixel is its blue channel, as the textures have always taken it: the blue
// byte is the first byte of a 32-bit ARGB pixel in memory. A grey image keeps its grey level; a
// colour image is reduced to its blue channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "model/argb_image.h"

namespace varnex {

// Decoding refuses images beyond these sizes (a corrupt header often claims absurd ones).
constexpr int32_t kMaxDecodedSide = 16384;
constexpr int64_t kMaxDecodedPixels = int64_t(64) << 20;          // 256 MiB of ARGB
constexpr std::uintmax_t kMaxImageFileBytes = std::uintmax_t(1) << 30;

constexpr int32_t kMasterPatternSide = 1024;
constexpr std::size_t kMasterPatternStagingBytes =
    std::size_t(kMasterPatternSide) * kMasterPatternSide * 3;

// Decodes the first page / frame of a TIFF (8-, 16- and 32-bit grey, RGB, palette and whatever
// else libtiff's RGBA reader accepts), BMP, PNG, JPEG or GIF, recognised by content, not by the
// name. Samples deeper than 8 bits are scaled to 0..255 from the image's own range (its smallest
// to its largest sample), so 12-bit camera data is not black. False on any failure, with `why`
// (when given) saying what went wrong in a few words; `out` is then left empty.
bool DecodeImageFile(const std::filesystem::path& path, ArgbImage& out, std::string* why = nullptr);
bool DecodeImageBytes(std::string_view bytes, ArgbImage& out, std::string* why = nullptr);

// The message shown when a chosen pattern file cannot be decoded: name.extension + text.
std::string NotValidImageMessage(std::string_view name, std::string_view extension);

// Enlargement factor k of the working image, from the source width alone: small patterns are
// enlarged so that the pattern views sample them smoothly.
int32_t EnlargementFactor(int32_t width);

// The source enlarged k times with bilinear interpolation (pixel centres aligned, edges clamped);
// k = 1 copies.
ArgbImage EnlargeBilinear(const ArgbImage& source, int32_t k);

// Decoded image, enlargement and the size limit of the working image in one: false (and `why`)
// when the image cannot be decoded or its working image would exceed kMaxWorkingImageSide.
bool DecodePatternImage(const std::filesystem::path& path, ArgbImage& decoded,
                        std::string* why = nullptr);

// The numbers published with the pattern texture.
struct PatternTextureLayout {
  int32_t side = 0;          // patternTextureSide
  float textureScale = 1;    // larger side of the working image / side
  float y_to_x = 1;          // width / height of the working image
  bool operator==(const PatternTextureLayout&) const = default;
};

// Side: the first of 4, 8, ..., 2048 strictly greater than the larger side m; m itself from 2048 on.
PatternTextureLayout PatternTextureLayoutFor(int32_t width, int32_t height);

// Fills `texels` with side x side RGB bytes (rows packed, no alignment) from the working image:
// texel (i, j) = blue of pixel (i, j) in all three channels, row 0 the image's top row, texels
// outside the image black. Upload with a row alignment of 1.
PatternTextureLayout BuildPatternTexels(const ArgbImage& workingImage,
                                        std::vector<uint8_t>& texels);

// The GL-free half of the master-pattern load: decodes the file, refuses an image that is not
// square, resamples it to 1024 x 1024 with a bicubic (Catmull-Rom) filter and writes its blue
// channel as grey RGB into `staging` (kMasterPatternStagingBytes, 3072 bytes a row). On failure
// `staging` is left as it was.
bool LoadMasterPatternImage(const std::filesystem::path& path, uint8_t* staging);
// The resampling step alone, on a decoded square image.
bool ResampleMasterPattern(const ArgbImage& square, uint8_t* staging);

}  // namespace varnex
