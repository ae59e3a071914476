// Pattern images: decoding of every format and bit depth, deep-sample scaling, the enlargement,
// the texture numbers and texels, the master-pattern resample, and refusal of broken files.
#include "io/pattern_image.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include "support/image_fixtures.h"
#include "support/test_support.h"

using namespace varnex;
using testsupport::ImageData;

namespace {

// Starts from the source tree rather than the working directory, so the samples are found wherever
// the test binary is run from.
std::filesystem::path DataFile(const char* name) { return testsupport::SourceDir() / "tests/data" / name; }

// Slurps the file unchanged, in binary mode. A file that cannot be opened yields an empty string
// and no error, so callers that need the data have to check for emptiness themselves.
std::string ReadBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces whatever the path held before, which lets a loop reuse one file name for every case.
// The length comes from the view, so embedded NUL bytes are written too.
void WriteBytes(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

// A refusal is recorded with EXPECT, which does not end the test: the image is returned
// regardless. Callers that index pixels afterwards therefore assert the width or height first.
ArgbImage Decode(const std::filesystem::path& p) {
  ArgbImage img;
  std::string why;
  EXPECT_TRUE(DecodeImageFile(p, img, &why)) << p << ": " << why;
  return img;
}

// One byte per pixel, in the order of the pixel array. For a grey image this is the whole picture,
// so tests pair it with AllGreyOpaque to show that red, green and alpha hide no difference.
std::vector<uint8_t> Blue(const ArgbImage& img) {
  std::vector<uint8_t> out(img.pixels.size());
  for (size_t i = 0; i < out.size(); ++i) out[i] = BlueOf(img.pixels[i]);
  return out;
}

// The linear stretch of [min, max] onto [0, 255], computed apart from the decoder.
std::vector<uint8_t> Stretch(const std::vector<uint8_t>& v) {
  // Needs at least two different values: an empty input has no element to dereference, and a flat
  // one divides by zero. Example: with a range of 10 to 210, the value 110 gives 255 x 100 / 200 =
  // 127.5, which lround takes to 128.
  auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  std::vector<uint8_t> out(v.size());
  for (size_t i = 0; i < v.size(); ++i)
    out[i] = uint8_t(std::lround(255.0 * (v[i] - *lo) / double(*hi - *lo)));
  return out;
}

// Stops at the first pixel that has unequal channels or is not fully opaque. An image without
// pixels passes, so the size has to be checked separately.
bool AllGreyOpaque(const ArgbImage& img) {
  for (uint32_t p : img.pixels) {
    // Pixels are packed as 0xAARRGGBB. The shift binds tighter than the mask, so p >> 8 & 0xFF
    // means (p >> 8) & 0xFF.
    uint8_t b = uint8_t(p & 0xFF), g = uint8_t(p >> 8 & 0xFF), r = uint8_t(p >> 16 & 0xFF), a = uint8_t(p >> 24);
    if (r != g || g != b || a != 255) return false;
  }
  return true;
}

}  // namespace

// The 8-bit TIFF serves as the reference. The other 8-bit containers must reproduce its greys
// exactly, while the 16-bit ones must match the reference after Stretch.
TEST(DecodeImage, RealNickelPatternReadsAlikeInEveryContainer) {
  const ArgbImage reference = Decode(DataFile("ni_r0c0_raw_8bit.tif"));
  ASSERT_EQ(reference.width, 60);
  ASSERT_EQ(reference.height, 60);
  ASSERT_TRUE(AllGreyOpaque(reference));
  const std::vector<uint8_t> ref = Blue(reference);
  // A flat reference would make Stretch divide by zero, and would also let almost any decoder pass
  // the comparison.
  ASSERT_NE(*std::min_element(ref.begin(), ref.end()), *std::max_element(ref.begin(), ref.end()));

  struct Case {
    const char* file;
    bool deep;   // 16-bit samples: stretched from their own range
  };
  const Case cases[] = {
      {"ni_r0c0_raw.bmp", false},        // 8-bit palette BMP, stored bottom-up
      {"ni_r0c0.gif", false},            // GIF, 256-colour palette
      {"ni_r0c0_raw_16bit.tif", true},   // 16-bit grey TIFF, value x 257
      {"ni_r0c0_16bit.png", true},       // 16-bit grey PNG
  };
  // The factor 257 of the 16-bit samples appears in both numerator and denominator of the stretch
  // and cancels, so stretching the 8-bit greys gives the values expected from the deep files.
  const std::vector<uint8_t> stretched = Stretch(ref);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ArgbImage img = Decode(DataFile(c.file));
    ASSERT_EQ(img.width, 60);
    ASSERT_EQ(img.height, 60);
    EXPECT_TRUE(AllGreyOpaque(img));
    EXPECT_EQ(Blue(img), c.deep ? stretched : ref);
  }
}

TEST(DecodeImage, Silicon16BitIsStretchedFromItsOwnRange) {
  const auto path = DataFile("si_in_raw_16bit.tif");
  ArgbImage img = Decode(path);
  ASSERT_EQ(img.width, 480);
  ASSERT_EQ(img.height, 480);
  // The samples as stored, read apart from the decoder: value16 = value8 x 257.
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  // Fatal on purpose: the scanline reads below would otherwise use a null handle.
  ASSERT_NE(tif, nullptr);
  std::vector<uint8_t> eight(480 * 480);
  // Holds exactly one scanline of 480 single 16-bit samples, the width asserted above. libtiff
  // hands the samples over in host byte order, so they can be used as numbers straight away.
  std::vector<uint16_t> row(480);
  for (uint32_t y = 0; y < 480; ++y) {
    ASSERT_EQ(TIFFReadScanline(tif, row.data(), y, 0), 1);
    for (int x = 0; x < 480; ++x) {
      // Makes the division below exact. Since 255 x 257 = 65535, the 16-bit range maps onto 0 to
      // 255 without remainder for such samples; any other sample would be silently rounded down.
      ASSERT_EQ(row[size_t(x)] % 257, 0);
      eight[y * 480 + size_t(x)] = uint8_t(row[size_t(x)] / 257);
    }
  }
  TIFFClose(tif);
  EXPECT_EQ(Blue(img), Stretch(eight));
}

TEST(DecodeImage, DeepSamplesUseTheirOwnRange) {
  struct Case {
    const char* name;
    uint16_t photometric;
    int samples;
    std::vector<uint16_t> values;   // per pixel and sample, 2 x 2 pixels
    std::vector<uint32_t> expected; // ARGB
  };
  // Traced values: in the range 100 to 4000, 2050 gives 255 x 1950 / 3900 = 127.5, hence 128. In
  // the RGB case the range is 0 to 1000 for all channels together, so the second pixel (500, 1000,
  // 0) becomes (128, 255, 0). The flat case has no range to stretch and falls back to the plain
  // 16-to-8-bit scale: 0x8080 / 257 = 128.
  const Case cases[] = {
      {"12-bit camera range is not black", PHOTOMETRIC_MINISBLACK, 1,
       {100, 4000, 2050, 4000},
       {Argb(255, 0, 0, 0), Argb(255, 255, 255, 255), Argb(255, 128, 128, 128), Argb(255, 255, 255, 255)}},
      {"min-is-white inverts after scaling", PHOTOMETRIC_MINISWHITE, 1,
       {0, 1000, 1000, 0},
       {Argb(255, 255, 255, 255), Argb(255, 0, 0, 0), Argb(255, 0, 0, 0), Argb(255, 255, 255, 255)}},
      {"RGB shares one range over all channels", PHOTOMETRIC_RGB, 3,
       {0, 0, 0, 500, 1000, 0, 0, 0, 1000, 1000, 1000, 1000},
       {Argb(255, 0, 0, 0), Argb(255, 128, 255, 0), Argb(255, 0, 0, 255), Argb(255, 255, 255, 255)}},
      {"a flat image keeps its level", PHOTOMETRIC_MINISBLACK, 1,
       {0x8080, 0x8080, 0x8080, 0x8080},
       {Argb(255, 128, 128, 128), Argb(255, 128, 128, 128), Argb(255, 128, 128, 128),
        Argb(255, 128, 128, 128)}},
  };
  const auto dir = testsupport::ScratchDir();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / "deep.tif";
    testsupport::WriteTiff16(path, 2, 2, c.photometric, c.samples, c.values);
    EXPECT_EQ(Decode(path).pixels, c.expected);
  }
}

// Writes the same samples as strips, tiles, separate planes and tiled separate planes, for one and
// three channels. The strip version is the reference, and every other layout has to decode to
// identical pixels.
TEST(DecodeImage, DeepTiffLayoutsReadAlike) {
  // 20 x 18 pixels: two partial tiles in each direction.
  const int w = 20, h = 18;
  const auto dir = testsupport::ScratchDir();
  for (int spp : {1, 3}) {
    const uint16_t photometric = spp == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    std::vector<uint16_t> samples(size_t(w * h * spp));
    // Values run from 300 to at most 2999 and wrap at 2700 steps, so neighbouring samples differ
    // and a misplaced tile or swapped plane changes the result.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint16_t(300 + (i * 37) % 2700);
    testsupport::WriteTiff16(dir / "strips.tif", w, h, photometric, spp, samples);
    const ArgbImage reference = Decode(dir / "strips.tif");
    ASSERT_EQ(reference.width, w);
    const std::vector<uint8_t> blue = Blue(reference);
    // Proves that the reference itself was stretched before it is used as a yardstick. Merely
    // keeping the high byte of samples up to 2999 would give no value above 11.
    ASSERT_EQ(*std::min_element(blue.begin(), blue.end()), 0);
    ASSERT_EQ(*std::max_element(blue.begin(), blue.end()), 255);
    struct Layout {
      const char* name;
      bool tiled, separate;
    };
    const Layout layouts[] = {{"tiles", true, false}, {"planes", false, true}, {"tiled planes", true, true}};
    for (const Layout& l : layouts) {
      SCOPED_TRACE(std::string(l.name) + (spp == 3 ? " RGB" : " grey"));
      const auto path = dir / "layout.tif";
      testsupport::WriteTiff16Layout(path, w, h, photometric, spp, samples, l.tiled, l.separate);
      // Reads the layout back from the written file. If the fixture had quietly produced ordinary
      // strips, the pixel comparison would pass without exercising the tile or plane path.
      TIFF* tif = TIFFOpen(path.c_str(), "r");
      ASSERT_NE(tif, nullptr);
      // Zero is neither of the two planar configuration values, so a file without the tag counts
      // as not separate instead of leaving the variable undefined.
      uint16_t planar = 0;
      TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &planar);
      EXPECT_EQ(TIFFIsTiled(tif) != 0, l.tiled);
      EXPECT_EQ(planar == PLANARCONFIG_SEPARATE, l.separate);
      TIFFClose(tif);
      EXPECT_EQ(Decode(path).pixels, reference.pixels);
    }
  }
}

TEST(DecodeImage, PaletteAndColourTiffsKeepTheirColours) {
  const auto dir = testsupport::ScratchDir();
  // A palette that is not grey: index i -> red i, green 255 - i, blue 2i (mod 256).
  std::vector<uint16_t> red(256), green(256), blue(256);
  // TIFF colour maps hold 16-bit entries. Multiplying by 257 repeats the byte in both halves (200
  // becomes 0xC8C8), so the decoder gets 200 back whether it divides by 257 or takes the high
  // byte.
  for (int i = 0; i < 256; ++i) {
    red[size_t(i)] = uint16_t(i * 257);
    green[size_t(i)] = uint16_t((255 - i) * 257);
    blue[size_t(i)] = uint16_t((2 * i % 256) * 257);
  }
  const std::vector<uint8_t> indices = {0, 10, 200, 255, 77, 128};
  testsupport::WritePaletteTiff(dir / "palette.tif", 3, 2, indices, red, green, blue);
  ArgbImage pal = Decode(dir / "palette.tif");
  ASSERT_EQ(pal.width, 3);
  ASSERT_EQ(pal.height, 2);
  for (size_t i = 0; i < indices.size(); ++i) {
    int k = indices[i];
    // The three channels follow different rules, so swapped channels or a grey conversion would
    // show. Index 200, for example, must give red 200, green 55 and blue 400 mod 256 = 144.
    EXPECT_EQ(pal.pixels[i], Argb(255, uint8_t(k), uint8_t(255 - k), uint8_t(2 * k % 256))) << i;
  }

  // The pure red, green and blue pixels expose a wrong channel order, and the last pixel one that
  // has three distinct small values.
  const std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};
  testsupport::WriteRgbTiff8(dir / "rgb.tif", 2, 2, rgb);
  EXPECT_EQ(Decode(dir / "rgb.tif").pixels,
            (std::vector<uint32_t>{Argb(255, 255, 0, 0), Argb(255, 0, 255, 0), Argb(255, 0, 0, 255),
                                   Argb(255, 10, 20, 30)}));
}

TEST(DecodeImage, PngAndJpegWrittenHere) {
  const auto dir = testsupport::ScratchDir();
  // Width and height differ, so exchanged dimensions or a wrong row stride cannot go unnoticed.
  ImageData grey = testsupport::Gradient(37, 23);
  ASSERT_TRUE(stbi_write_png((dir / "g.png").c_str(), grey.width, grey.height, 1, grey.bytes.data(),
                             grey.width));
  ASSERT_TRUE(stbi_write_jpg((dir / "g.jpg").c_str(), grey.width, grey.height, 1, grey.bytes.data(), 95));
  ArgbImage png = Decode(dir / "g.png");
  ASSERT_EQ(png.width, 37);
  ASSERT_EQ(png.height, 23);
  // PNG is lossless and 8-bit samples are not stretched, so the bytes must match exactly.
  EXPECT_EQ(Blue(png), grey.bytes);
  EXPECT_TRUE(AllGreyOpaque(png));

  ArgbImage jpg = Decode(dir / "g.jpg");
  ASSERT_EQ(jpg.width, 37);
  ASSERT_EQ(jpg.height, 23);
  std::vector<uint8_t> b = Blue(jpg);
  int worst = 0;
  // Tracks the largest deviation of a single pixel instead of an average, so one badly decoded
  // block is enough to fail. The size checks above keep the two arrays the same length.
  for (size_t i = 0; i < b.size(); ++i) worst = std::max(worst, std::abs(int(b[i]) - int(grey.bytes[i])));
  EXPECT_LE(worst, 12);   // lossy, but the same picture
}

TEST(DecodeImage, BrokenFilesAreRefusedWithAReason) {
  const auto dir = testsupport::ScratchDir();
  const std::string tif8 = ReadBytes(DataFile("ni_r0c0_raw_8bit.tif"));
  const std::string tif16 = ReadBytes(DataFile("ni_r0c0_raw_16bit.tif"));
  const std::string bmp = ReadBytes(DataFile("ni_r0c0_raw.bmp"));
  const std::string png = ReadBytes(DataFile("ni_r0c0_16bit.png"));
  const std::string gif = ReadBytes(DataFile("ni_r0c0.gif"));
  // ReadBytes reports a missing sample only as an empty string, which would be refused as well and
  // make the cases below pass for the wrong reason.
  ASSERT_FALSE(tif8.empty());
  const ImageData picture = testsupport::Gradient(64, 48);
  ASSERT_TRUE(stbi_write_jpg((dir / "whole.jpg").c_str(), picture.width, picture.height, 1,
                             picture.bytes.data(), 90));
  const std::string jpeg = ReadBytes(dir / "whole.jpg");
  ArgbImage whole;
  // The uncut JPEG has to decode, so that the refusal of its shortened copy can be put down to the
  // cut.
  ASSERT_TRUE(DecodeImageBytes(jpeg, whole));

  // Header of the 8-bit TIFF with its width and height entries set to 100000.
  std::string hugeTiff = tif8;
  {
    ArgbImage probe;
    // Same precaution for the TIFF: it must be readable before its size entries are changed.
    ASSERT_TRUE(DecodeImageBytes(hugeTiff, probe));
    bool patched = testsupport::PatchTiffSize(hugeTiff, 100000, 100000);
    // Without this check a patch that found no entries would leave an intact file, and the case
    // would fail as if the decoder were at fault.
    ASSERT_TRUE(patched);
  }
  std::string hugeBmp = bmp;   // BITMAPINFOHEADER width at offset 18, height at 22
  // Together the two fields claim 2^40 pixels, although the data behind them is still that of a 60
  // x 60 picture. BMP fields are little-endian and memcpy copies host order, so the patch relies
  // on a little-endian host.
  const int32_t big = 1 << 20;
  std::memcpy(hugeBmp.data() + 18, &big, 4);
  std::memcpy(hugeBmp.data() + 22, &big, 4);
  std::string zeroBmp = bmp;
  const int32_t zero = 0;
  std::memcpy(zeroBmp.data() + 18, &zero, 4);

  struct Case {
    const char* name;
    std::string bytes;
  };
  // The TIFF magic is built with an explicit length because a plain C string would end before its
  // NUL byte. Eight bytes of the PNG are exactly its signature, with no chunk after it.
  const Case cases[] = {
      {"empty file", ""},
      {"text", "Software version=1.2.0\r\n"},
      {"TIFF magic only", std::string("II*\0", 4)},
      {"truncated 8-bit TIFF", tif8.substr(0, tif8.size() / 2)},
      {"truncated 16-bit TIFF", tif16.substr(0, tif16.size() / 2)},
      {"TIFF claiming 100000 x 100000", hugeTiff},
      {"truncated BMP", bmp.substr(0, 200)},
      {"BMP claiming 2^20 x 2^20", hugeBmp},
      {"BMP of width 0", zeroBmp},
      {"truncated PNG", png.substr(0, png.size() / 2)},
      {"truncated GIF", gif.substr(0, 40)},
      {"PNG signature only", png.substr(0, 8)},
      {"truncated JPEG", jpeg.substr(0, jpeg.size() * 2 / 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The extension belongs to none of the formats, so it gives no hint of the content. Each case
    // overwrites the file of the one before.
    const auto path = dir / "broken.img";
    WriteBytes(path, c.bytes);
    ArgbImage img;
    img.width = 5;   // must be emptied
    std::string why;
    EXPECT_FALSE(DecodeImageFile(path, img, &why));
    EXPECT_FALSE(why.empty());
    EXPECT_TRUE(img.empty());
    EXPECT_TRUE(img.pixels.empty());
  }

  ArgbImage img;
  std::string why;
  EXPECT_FALSE(DecodeImageFile(dir / "absent.tif", img, &why));
  EXPECT_EQ(why, "no such file");
  // A folder exists but is no image file, and is told apart from a missing path by its message.
  // Both texts are compared in full, so rewording them breaks this test.
  EXPECT_FALSE(DecodeImageFile(dir, img, &why));
  EXPECT_EQ(why, "not a regular file");
}

// Valid but less common forms are read like their plain twins; hostile or cut files are refused
// with a reason, never shown with made-up rows.
TEST(DecodeImage, HostileAndUnusualImages) {
  const auto dir = testsupport::ScratchDir();
  const std::string bmp = ReadBytes(DataFile("ni_r0c0_raw.bmp"));
  const std::string gif = ReadBytes(DataFile("ni_r0c0.gif"));
  const ImageData picture = testsupport::Gradient(64, 48);
  ASSERT_TRUE(stbi_write_jpg((dir / "whole.jpg").c_str(), picture.width, picture.height, 1,
                             picture.bytes.data(), 90));
  const std::string jpeg = ReadBytes(dir / "whole.jpg");
  const ArgbImage bottomUp = Decode(DataFile("ni_r0c0_raw.bmp"));

  // A top-down BMP is the same picture.
  const std::string topDown = testsupport::TopDownBmp(bmp);
  // An empty string would mean that the fixture could not build the top-down copy; stopping here
  // keeps that apart from a decoder failure.
  ASSERT_FALSE(topDown.empty());
  ArgbImage img;
  std::string why;
  ASSERT_TRUE(DecodeImageBytes(topDown, img, &why)) << why;
  EXPECT_EQ(img.width, bottomUp.width);
  EXPECT_EQ(img.height, bottomUp.height);
  EXPECT_EQ(img.pixels, bottomUp.pixels);

  // Half floats: a ramp 0 .. 1 in steps of 1/64 (exact in half precision) reads as the linear
  // grey ramp, not as the integers of its bit patterns.
  const int w = 65, h = 3;
  // The ramp spans 0 to 1, so x = 32 must read as 255 x 32 / 64 = 127.5, hence 128. Taken as
  // integers, the half-precision patterns of 0.5 and 1 are 14336 and 15360, and the same pixel
  // would come out near 238.
  std::vector<float> values(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) values[size_t(y * w + x)] = float(x) / 64.0f;
  testsupport::WriteHalfFloatTiff(dir / "half.tif", w, h, values);
  const ArgbImage half = Decode(dir / "half.tif");
  ASSERT_EQ(half.width, w);
  for (int x = 0; x < w; ++x)
    EXPECT_EQ(BlueOf(half.At(x, 1)), uint8_t(std::lround(255.0 * x / 64))) << "column " << x;

  // A compression field that names no method stb knows (found by fuzzing: stb read it as
  // uncompressed and spent half a minute on 18 million pixels of a 104-byte file).
  std::string oddCompression = bmp;
  // Offset 30 is the compression field: 14 bytes of file header plus 16 bytes into the info
  // header. In decimal the value is 2858776008, the number the expected reason quotes.
  const uint32_t bogus = 0xAA6575C8u;
  std::memcpy(oddCompression.data() + 30, &bogus, 4);

  struct Refused {
    const char* name;
    std::string bytes;
    const char* why;   // a piece of the reason
  };
  // Besides being refused, each file must be refused for the right cause. The GIF and JPEG cuts
  // lie at different depths, and the JPEG loses only its last 40 bytes, which include the end
  // marker, so a decoder that fills in the remaining rows would be caught.
  const Refused refused[] = {
      {"BMP with an unknown compression", oddCompression, "unsupported BMP compression 2858776008"},
      {"JPEG with a Huffman table of 300 codes", testsupport::JpegWithOversizedHuffmanTable(jpeg),
       "JPEG is damaged"},
      {"GIF cut inside its picture", gif.substr(0, gif.size() * 2 / 3), "truncated"},
      {"GIF cut after its colour table", gif.substr(0, 800), "truncated"},
      {"JPEG cut before its end", jpeg.substr(0, jpeg.size() - 40), "truncated"},
      {"top-down BMP cut short", topDown.substr(0, topDown.size() - 100), "truncated"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.name);
    ArgbImage out;
    std::string reason;
    EXPECT_FALSE(DecodeImageBytes(c.bytes, out, &reason));
    // Only a fragment has to occur, so the message may carry more detail around it.
    EXPECT_NE(reason.find(c.why), std::string::npos) << reason;
    EXPECT_TRUE(out.pixels.empty());
  }
}

// With an empty extension the dot is dropped as well, as the last case shows.
TEST(PatternImage, NotValidImageMessageIsNameDotExtension) {
  EXPECT_EQ(NotValidImageMessage("grain7", "tif"), "grain7.tif is not valid image file");
  EXPECT_EQ(NotValidImageMessage("notes", "txt"), "notes.txt is not valid image file");
  EXPECT_EQ(NotValidImageMessage("pattern", ""), "pattern is not valid image file");
}

// The cases sit on both sides of each threshold: widths up to 149 give 4, 150 to 299 give 2, and
// 300 or more give 1. Height is not even a parameter, so a narrow, tall pattern is enlarged by its
// width's factor.
TEST(PatternImage, EnlargementFactorDependsOnTheWidthAlone) {
  struct Case {
    int32_t width, k;
  };
  const Case cases[] = {{1, 4}, {60, 4}, {149, 4}, {150, 2}, {299, 2}, {300, 1}, {480, 1}, {5000, 1}};
  for (const Case& c : cases) EXPECT_EQ(EnlargementFactor(c.width), c.k) << c.width;
}

TEST(PatternImage, TextureLayout) {
  struct Case {
    int32_t w, h;
    int32_t side;
    float scale, yToX;
  };
  // With m the larger dimension, the side is the next power of two strictly above m, so 1024 goes
  // to 2048; from 2048 on it is m. The scale is m / side and y_to_x is width / height. For 480 x
  // 1600 that means m = 1600, side 2048, scale 1600 / 2048 = 0.78125 and ratio 480 / 1600 = 0.3.
  const Case cases[] = {
      // working image   side    textureScale  y_to_x
      {640, 480,          1024,   0.625f,       1.3333334f},
      {1024, 1024,        2048,   0.5f,         1.0f},
      {400, 400,          512,    0.78125f,     1.0f},      // a 100 x 100 pattern, k = 4
      {480, 1600,         2048,   0.78125f,     0.3f},      // a 120 x 400 pattern, k = 4
      {1023, 10,          1024,   1023 / 1024.f, 102.3f},
      {2047, 2047,        2048,   2047 / 2048.f, 1.0f},
      {2048, 100,         2048,   1.0f,         20.48f},    // from 2048 on the side is m itself
      {2500, 2500,        2500,   1.0f,         1.0f},
      {3, 1,              4,      0.75f,        3.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    PatternTextureLayout l = PatternTextureLayoutFor(c.w, c.h);
    EXPECT_EQ(l.side, c.side);
    EXPECT_FLOAT_EQ(l.textureScale, c.scale);
    EXPECT_FLOAT_EQ(l.y_to_x, c.yToX);
  }
}

TEST(PatternImage, BilinearEnlargementInterpolatesBetweenPixelCentres) {
  ArgbImage src;
  src.width = 2;
  src.height = 1;
  src.pixels = {Argb(255, 0, 0, 0), Argb(255, 200, 100, 100)};
  // The source has a single row, so the vertical position is clamped and both output rows must be
  // equal. Horizontally, destination x maps to (x + 0.5) / 2 - 0.5; at x = 1 that is 0.25, giving
  // red 200 x 0.25 = 50.
  ArgbImage out = EnlargeBilinear(src, 2);
  ASSERT_EQ(out.width, 4);
  ASSERT_EQ(out.height, 2);
  // Destination centres at source positions -0.25, 0.25, 0.75, 1.25: clamp, 1/4, 3/4, clamp.
  const std::vector<uint32_t> row = {Argb(255, 0, 0, 0), Argb(255, 50, 25, 25), Argb(255, 150, 75, 75),
                                     Argb(255, 200, 100, 100)};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(out.At(x, y), row[size_t(x)]) << x << "," << y;

  // k = 1 is a copy; a 120 x 400 image becomes 480 x 1600 with k = 4 and stays flat when flat.
  EXPECT_EQ(EnlargeBilinear(src, 1).pixels, src.pixels);
  ArgbImage flat;
  flat.width = 120;
  flat.height = 400;
  flat.pixels.assign(120 * 400, Argb(255, 9, 8, 7));
  // Interpolating between equal colours must return that colour, so this also catches weights that
  // do not add up to one or a rounding that drifts by a level.
  ArgbImage big = EnlargeBilinear(flat, EnlargementFactor(flat.width));
  EXPECT_EQ(big.width, 480);
  EXPECT_EQ(big.height, 1600);
  EXPECT_TRUE(std::all_of(big.pixels.begin(), big.pixels.end(),
                          [](uint32_t p) { return p == Argb(255, 9, 8, 7); }));
}

TEST(PatternImage, TexelsTakeTheBlueChannelRowByRow) {
  ArgbImage img;
  img.width = 5;
  img.height = 3;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 5; ++i) img.pixels.push_back(Argb(255, 250, 251, uint8_t(10 * j + i)));
  // Starts with the wrong size and a non-zero fill, so the call has to resize the buffer and clear
  // old content. Red and green of the image are 250 and 251 while blue stays at 24 or below, which
  // exposes a wrong channel.
  std::vector<uint8_t> texels(7, 99);
  PatternTextureLayout l = BuildPatternTexels(img, texels);
  ASSERT_EQ(l, PatternTextureLayoutFor(5, 3));
  ASSERT_EQ(l.side, 8);
  ASSERT_EQ(texels.size(), 8u * 8u * 3u);
  for (int j = 0; j < 8; ++j)
    for (int i = 0; i < 8; ++i) {
      // The image occupies the first 5 columns and 3 rows of the 8 x 8 texture, and the rest is
      // zero. Each texel repeats the blue value in its three bytes: at column 4, row 2 all three
      // are 24.
      const uint8_t expected = (i < 5 && j < 3) ? uint8_t(10 * j + i) : 0;
      for (int c = 0; c < 3; ++c) EXPECT_EQ(texels[size_t((j * 8 + i) * 3 + c)], expected) << i << "," << j;
    }

  // A colour image whose blue channel is black is a black pattern.
  ArgbImage redGreen;
  redGreen.width = redGreen.height = 4;
  redGreen.pixels.assign(16, Argb(255, 255, 255, 0));
  // The buffer still holds the non-zero texels of the previous image and the side is 8 again, so
  // stale values would survive if the call did not overwrite them.
  BuildPatternTexels(redGreen, texels);
  EXPECT_TRUE(std::all_of(texels.begin(), texels.end(), [](uint8_t v) { return v == 0; }));
}

TEST(MasterPattern, SquareImagesAreResampledTo1024) {
  const auto dir = testsupport::ScratchDir();
  // 1000 x 1000, grey rising from left to right; 1000 x 999 is refused.
  testsupport::WriteGreyTiff8(dir / "mp.tif", testsupport::HorizontalRamp(1000, 1000));
  testsupport::WriteGreyTiff8(dir / "mp_999.tif", testsupport::HorizontalRamp(1000, 999));
  // The loader receives a bare pointer and cannot check the size, so the buffer must have the full
  // staging size. The fill value 7 acts as a marker: after the three refused loads every byte must
  // still be 7.
  std::vector<uint8_t> staging(kMasterPatternStagingBytes, 7);
  EXPECT_FALSE(LoadMasterPatternImage(dir / "mp_999.tif", staging.data()));
  EXPECT_FALSE(LoadMasterPatternImage(dir / "absent.tif", staging.data()));
  EXPECT_FALSE(LoadMasterPatternImage("", staging.data()));
  EXPECT_TRUE(std::all_of(staging.begin(), staging.end(), [](uint8_t v) { return v == 7; }));

  ASSERT_TRUE(LoadMasterPatternImage(dir / "mp.tif", staging.data()));
  // Rows are 1024 texels of three bytes with no padding; the result is widened to int so that
  // comparisons and differences are done on signed numbers.
  auto at = [&](int x, int y, int c) { return int(staging[size_t((y * 1024 + x) * 3 + c)]); };
  // The first, a middle and the last row are enough to notice an image that was filled only in
  // part, since the ramp is the same in every row.
  for (int y : {0, 511, 1023}) {
    for (int x = 0; x < 1024; ++x) {
      ASSERT_EQ(at(x, y, 0), at(x, y, 1));
      ASSERT_EQ(at(x, y, 0), at(x, y, 2));
      if (x > 0) {
        ASSERT_GE(at(x, y, 0), at(x - 1, y, 0)) << x;   // the ramp stays a ramp
      }
    }
    // The small tolerances leave room for the resampling at the borders. Column 512 lies halfway
    // along the ramp and therefore has to be close to 128.
    EXPECT_LE(at(0, y, 0), 2);
    EXPECT_GE(at(1023, y, 0), 253);
    EXPECT_NEAR(at(512, y, 0), 128, 2);
  }
}

TEST(PatternImage, WorkingImageSizeIsLimited) {
  const auto dir = testsupport::ScratchDir();
  // 100 wide is enlarged 4 times: 3000 rows would make a 12000-row working image.
  testsupport::WriteGreyTiff8(dir / "tall.tif", testsupport::HorizontalRamp(100, 3000));
  testsupport::WriteGreyTiff8(dir / "ok.tif", testsupport::HorizontalRamp(100, 2000));
  ArgbImage img;
  std::string why;
  // The limit applies to the enlarged size, not the stored one: 3000 rows x 4 is refused, while
  // 2000 x 4 = 8000 rows is accepted below.
  EXPECT_FALSE(DecodePatternImage(dir / "tall.tif", img, &why));
  EXPECT_FALSE(why.empty());
  EXPECT_TRUE(img.empty());
  EXPECT_TRUE(DecodePatternImage(dir / "ok.tif", img, &why)) << why;
  // The height is still 2000 and not 8000: DecodePatternImage checks the size the enlargement
  // would give but returns the image as decoded, so enlarging remains a separate step.
  EXPECT_EQ(img.height, 2000);
}
