// The pattern and master-pattern textures hold what the loader's images say, read back from GL.
#include "render/pattern_texture.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/platform_sdl.h"
#include "render/gl_handle.h"
#include "support/gl_test_context.h"

using namespace varnex;

namespace {

std::vector<uint8_t> ReadTexture(GLuint texture, int* side) {
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, side);
  std::vector<uint8_t> rgb(size_t(*side) * size_t(*side) * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return rgb;
}

TEST(PatternTexture, TexelsAreTheBlueBytesWithBlackOutsideTheImage) {
  testsupport::SetGlTestEnvironment();
  if (!CreateHiddenGlContext(64, 64)) GTEST_SKIP() << "no GL context";
  glewExperimental = GL_TRUE;
  glewInit();
  GLuint id = 0;
  glGenTextures(1, &id);
  Texture texture(id);

  // A 5 x 3 colour image: the grey is the blue channel, red and green play no part. Side 8 is
  // the first power of two above 5; 5 x 3 RGB rows are no multiple of four bytes.
  ArgbImage image;
  image.width = 5;
  image.height = 3;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 5; ++i)
      image.pixels.push_back(Argb(255, uint8_t(200 - i), uint8_t(7 * j), uint8_t(10 * i + 60 * j + 1)));
  std::vector<uint8_t> scratch;
  const PatternTextureLayout layout = UploadPatternTexture(texture.id(), image, scratch);
  EXPECT_EQ(layout.side, 8);
  EXPECT_FLOAT_EQ(layout.textureScale, 5.0f / 8);
  EXPECT_FLOAT_EQ(layout.y_to_x, 5.0f / 3);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  int side = 0;
  const std::vector<uint8_t> rgb = ReadTexture(texture.id(), &side);
  ASSERT_EQ(side, 8);
  for (int j = 0; j < 8; ++j) {
    for (int i = 0; i < 8; ++i) {
      SCOPED_TRACE(testing::Message() << i << ", " << j);
      const uint8_t* t = rgb.data() + (size_t(j) * 8 + size_t(i)) * 3;
      const int expected = (i < 5 && j < 3) ? 10 * i + 60 * j + 1 : 0;
      EXPECT_EQ(t[0], expected);
      EXPECT_EQ(t[1], expected);
      EXPECT_EQ(t[2], expected);
    }
  }

  // The master pattern: 1024 x 1024 as staged.
  std::vector<uint8_t> staging(kMasterPatternStagingBytes);
  for (size_t i = 0; i < staging.size(); ++i) staging[i] = uint8_t((i / 3) % 251);
  UploadMasterPatternTexture(texture.id(), staging.data());
  const std::vector<uint8_t> master = ReadTexture(texture.id(), &side);
  EXPECT_EQ(side, kMasterPatternSide);
  EXPECT_EQ(master, staging);
}

}  // namespace
