// The GL half of the image loading: the pattern texture from the working image and the master
// pattern texture from its staging bytes.
#pragma once

#include <GL/glew.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "io/pattern_image.h"

namespace varnex {

// Fills `texture` (square RGB8, clamp-to-edge, linear) from the working image: texel (i, j) is
// the blue byte of pixel (i, j), texels outside the image black. `texels` is the upload scratch
// (kept by the caller so a reload reuses it). Returns side, textureScale and y_to_x.
PatternTextureLayout UploadPatternTexture(GLuint texture, const ArgbImage& workingImage,
                                          std::vector<uint8_t>& texels);

// Uploads 1024 x 1024 grey RGB bytes (kMasterPatternStagingBytes) into `texture`.
void UploadMasterPatternTexture(GLuint texture, const uint8_t* staging);

// Decodes, checks for a square image, resamples into `staging` and uploads it. False (texture
// and staging untouched) when the file cannot be decoded or is not square.
bool LoadMasterPatternImage(const std::filesystem::path& path, GLuint texture, uint8_t* staging);

}  // namespace varnex
