// Texture uploads of the pattern and the master pattern.
#include "render/pattern_texture.h"

namespace varnex {

namespace {

void UploadGreyRgb(GLuint texture, int side, const uint8_t* bytes) {
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  // Rows are packed three bytes a texel; a side that is no multiple of four needs alignment 1.
  GLint alignment = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, side, side, 0, GL_RGB, GL_UNSIGNED_BYTE, bytes);
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  // A texture beyond the driver's limits leaves it empty; the pattern then shows black.
  while (glGetError() != GL_NO_ERROR) {
  }
  glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace

PatternTextureLayout UploadPatternTexture(GLuint texture, const ArgbImage& workingImage,
                                          std::vector<uint8_t>& texels) {
  const PatternTextureLayout layout = BuildPatternTexels(workingImage, texels);
  if (layout.side > 0) UploadGreyRgb(texture, layout.side, texels.data());
  return layout;
}

void UploadMasterPatternTexture(GLuint texture, const uint8_t* staging) {
  UploadGreyRgb(texture, kMasterPatternSide, staging);
}

bool LoadMasterPatternImage(const std::filesystem::path& path, GLuint texture, uint8_t* staging) {
  if (!LoadMasterPatternImage(path, staging)) return false;
  UploadMasterPatternTexture(texture, staging);
  return true;
}

}  // namespace varnex
