// PNG files of the export: channel order, clamping, rows, the scaled size, and the atomic write,
// checked by decoding the written files.
#include "io/png_writer.h"

#include <gtest/gtest.h>

#include <vector>

#include "io/io_test_util.h"
#include "io/pattern_image.h"
#include "support/test_support.h"

namespace varnex {
namespace {

namespace fs = std::filesystem;

uint8_t Red(uint32_t argb) { return uint8_t(argb >> 16); }
uint8_t Green(uint32_t argb) { return uint8_t(argb >> 8); }
uint8_t Blue(uint32_t argb) { return uint8_t(argb); }

// 800 x 800 texels, three floats each: the top half (b, g, r) = (0.2, 0.4, 0.8), the bottom half
// (1, 0, 0), and texel (5, 3) out of range.
std::vector<float> TwoBands() {
  std::vector<float> t(800 * 800 * 3);
  for (int i = 0; i < 800; ++i)
    for (int j = 0; j < 800; ++j) {
      float* p = &t[(size_t(i) * 800 + size_t(j)) * 3];
      if (i < 400) {
        p[0] = 0.2f, p[1] = 0.4f, p[2] = 0.8f;
      } else {
        p[0] = 1, p[1] = 0, p[2] = 0;
      }
    }
  float* odd = &t[(3 * 800 + 5) * 3];
  odd[0] = 1.7f, odd[1] = -0.3f, odd[2] = 0.999f;
  return t;
}

TEST(PngWriter, FirstComponentIsBlueRowZeroOnTopValuesClamped) {
  const fs::path dir = testsupport::ScratchDir();
  const std::vector<float> t = TwoBands();
  PngScratch scratch;
  ASSERT_TRUE(WriteTexelsAsPng(t.data(), 800, 800, 3, 1, 1, dir / "a.png", scratch));
  ArgbImage img;
  ASSERT_TRUE(DecodeImageFile(dir / "a.png", img));
  ASSERT_EQ(img.width, 800);
  ASSERT_EQ(img.height, 800);
  const struct {
    int x, y;
    uint8_t r, g, b;
  } cases[] = {
      // x    y    red  green blue    int(255 v), first component in blue
      {0, 0, 204, 102, 51},
      {799, 399, 204, 102, 51},
      {0, 400, 0, 0, 255},
      {799, 799, 0, 0, 255},
      {5, 3, 254, 0, 255},   // 1.7 and -0.3 kept within a byte
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
    const uint32_t p = img.At(c.x, c.y);
    EXPECT_EQ(Red(p), c.r);
    EXPECT_EQ(Green(p), c.g);
    EXPECT_EQ(Blue(p), c.b);
  }
}

TEST(PngWriter, OneChannelIsGrey) {
  std::vector<float> t(800 * 800, 0.5f);
  RgbImage bmp;
  TexelsToExportBitmap(t.data(), 800, 800, 1, bmp);
  const uint8_t* p = bmp.At(123, 456);
  EXPECT_EQ(p[0], 127);
  EXPECT_EQ(p[1], 127);
  EXPECT_EQ(p[2], 127);
}

TEST(PngWriter, ASmallerTextureLeavesTheRestBlackAndReadsWithItsOwnStride) {
  // 10 x 4 texels, each texel's red (third component) = column / 10.
  std::vector<float> t(10 * 4 * 3, 0);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 10; ++j) t[(size_t(i) * 10 + size_t(j)) * 3 + 2] = float(j) / 10;
  RgbImage bmp;
  TexelsToExportBitmap(t.data(), 10, 4, 3, bmp);
  EXPECT_EQ(bmp.width, 800);
  EXPECT_EQ(bmp.At(9, 3)[0], 229);
  EXPECT_EQ(bmp.At(5, 2)[0], 127);
  EXPECT_EQ(bmp.At(10, 0)[0], 0);
  EXPECT_EQ(bmp.At(0, 4)[0], 0);
}

TEST(PngWriter, ProfileImageIsSquashedToThePanelAspect) {
  const fs::path dir = testsupport::ScratchDir();
  const std::vector<float> t = TwoBands();
  PngScratch scratch;
  ASSERT_TRUE(WriteTexelsAsPng(t.data(), 800, 800, 3, 1, 220.0f / 400, dir / "p.png", scratch));
  ArgbImage img;
  ASSERT_TRUE(DecodeImageFile(dir / "p.png", img));
  EXPECT_EQ(img.width, 800);
  EXPECT_EQ(img.height, 440);
  // The whole 800 x 800 source is drawn: its halves meet at the middle of the shorter image.
  EXPECT_EQ(Blue(img.At(400, 100)), 51);
  EXPECT_EQ(Red(img.At(400, 100)), 204);
  EXPECT_EQ(Blue(img.At(400, 339)), 255);
  EXPECT_EQ(Red(img.At(400, 339)), 0);
}

TEST(PngWriter, OverwritesInOnePieceAndFailsWithoutDamage) {
  const fs::path dir = testsupport::ScratchDir();
  std::vector<float> t(800 * 800 * 3, 1.0f);
  PngScratch scratch;
  ASSERT_TRUE(WriteTexelsAsPng(t.data(), 800, 800, 3, 1, 1, dir / "x.png", scratch));
  std::fill(t.begin(), t.end(), 0.0f);
  ASSERT_TRUE(WriteTexelsAsPng(t.data(), 800, 800, 3, 1, 1, dir / "x.png", scratch));
  ArgbImage img;
  ASSERT_TRUE(DecodeImageFile(dir / "x.png", img));
  EXPECT_EQ(img.At(10, 10) & 0xFFFFFF, 0u);
  // Only the file itself is left: no temporary sibling.
  int entries = 0;
  for (const auto& e : fs::directory_iterator(dir)) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1);
  // A folder that does not exist: refused, nothing written.
  EXPECT_FALSE(WriteTexelsAsPng(t.data(), 800, 800, 3, 1, 1, dir / "no" / "x.png", scratch));
  EXPECT_FALSE(fs::exists(dir / "no"));
}

}  // namespace
}  // namespace varnex
