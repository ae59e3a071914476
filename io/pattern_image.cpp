// Image decoding, bilinear enlargement, pattern texels and the bicubic master-pattern resample.
#include "io/pattern_image.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <png.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <new>

// stb is compiled into this file only, with internal linkage, so no other user of stb in the
// program can collide with it.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_BMP
// The macro is expanded inside stb's code, outside this namespace, so the constant is named in
// full and has to be declared before stb is included.
#define STBI_MAX_DIMENSIONS varnex::kMaxDecodedSide
#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#if __has_include(<stb/stb_image.h>)
#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>
#else
#include <stb_image.h>
#include <stb_image_resize.h>
#endif
#pragma GCC diagnostic pop

namespace varnex {
namespace {

// Callers that want no explanation pass a null `why`, so the decoders can report without testing
// the pointer each time.
void SetWhy(std::string* why, std::string text) {
  if (why) *why = std::move(text);
}

// Takes 64-bit sides so that signed sizes from file headers arrive unaltered. The side limits are
// tested before the product, so w * h is formed only from two bounded numbers. The decoders call
// this before they allocate pixel memory.
bool SizeAcceptable(int64_t w, int64_t h, std::string* why) {
  if (w <= 0 || h <= 0) {
    SetWhy(why, "the image has no pixels");
    return false;
  }
  if (w > kMaxDecodedSide || h > kMaxDecodedSide || w * h > kMaxDecodedPixels) {
    SetWhy(why, "the image is too large (" + std::to_string(w) + " x " + std::to_string(h) + ")");
    return false;
  }
  return true;
}

// Deep samples to 8 bits by the linear map of [smallest, largest] onto [0, 255]; a flat image
// keeps its level's high byte.
class DeepSampleScaler {
 public:
  // `fullScale` matters only when lo equals hi, where the range would give a division by zero.
  DeepSampleScaler(double lo, double hi, double fullScale) : lo_(lo), hi_(hi), full_(fullScale) {}
  // With lo 1000 and hi 5000, the sample 2000 gives t = 0.25, then 63.75, which rounds to 64. The
  // clamp keeps the result within a byte, also for a flat image whose level is negative or above
  // full scale.
  uint8_t operator()(double v) const {
    double t = hi_ > lo_ ? (v - lo_) / (hi_ - lo_) : (full_ > 0 ? v / full_ : 0);
    return uint8_t(std::lround(std::clamp(t, 0.0, 1.0) * 255.0));
  }

 private:
  double lo_, hi_, full_;
};

// ---- TIFF -------------------------------------------------------------------------------------

struct MemoryStream {
  // A view, not a copy: the caller's bytes have to outlive the TIFF handle that reads through this
  // struct.
  std::string_view bytes;
  uint64_t pos = 0;
};

tmsize_t MemRead(thandle_t h, void* buf, tmsize_t size) {
  auto* s = static_cast<MemoryStream*>(h);
  // A position at or past the end reads nothing. This test comes before the subtraction below,
  // which would otherwise wrap around, since both operands are unsigned.
  if (size <= 0 || s->pos >= s->bytes.size()) return 0;
  uint64_t n = std::min<uint64_t>(uint64_t(size), s->bytes.size() - s->pos);
  std::memcpy(buf, s->bytes.data() + s->pos, size_t(n));
  s->pos += n;
  return tmsize_t(n);
}
// The handle is opened for reading, so this callback exists because libtiff wants a full set; it
// reports that nothing was written.
tmsize_t MemWrite(thandle_t, void*, tmsize_t) { return 0; }
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto* s = static_cast<MemoryStream*>(h);
  // Offsets are unsigned 64-bit numbers. A backward step arrives as a huge value, and the addition
  // below wraps round to the intended position.
  uint64_t base = whence == SEEK_CUR ? s->pos : whence == SEEK_END ? s->bytes.size() : 0;
  s->pos = base + off;   // reads beyond the end return nothing
  return s->pos;
}
// There is nothing to release: the stream is a local variable of DecodeTiff.
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemoryStream*>(h)->bytes.size(); }
// Zero tells libtiff that mapping is not available, so it fetches data through MemRead instead.
int MemMap(thandle_t, void**, toff_t*) { return 0; }
void MemUnmap(thandle_t, void*, toff_t) {}

// libtiff reports through callbacks; keep the first error for `why` and print nothing.
int TiffError(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
  auto* first = static_cast<std::string*>(user);
  // Later errors are often consequences of the first, so only an empty string is filled.
  if (first->empty()) {
    // vsnprintf cuts longer messages to 255 characters and a terminator.
    char text[256];
    std::vsnprintf(text, sizeof text, fmt, ap);
    *first = text;
  }
  // A non-zero result marks the message as handled, so libtiff does not pass it on to its global
  // handler, which could print it.
  return 1;
}
int TiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};

// The two letters give the byte order, II little-endian and MM big-endian, and the 16-bit version
// follows in that order: 42 for classic TIFF, 43 for BigTIFF. The length is tested first, so the
// indexing stays inside the view.
bool IsTiff(std::string_view b) {
  return b.size() >= 4 && ((b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0) ||
                           (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43)));
}

// IEEE half precision to float (SampleFormat 3 with 16 bits per sample).
float HalfToFloat(uint16_t h) {
  const uint32_t sign = uint32_t(h & 0x8000) << 16;
  const uint32_t exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
  uint32_t bits;
  if (exponent == 0) {
    if (mantissa == 0) {
      bits = sign;
    } else {   // subnormal: normalise
      // The mantissa is shifted until its leading one reaches bit 10, which becomes the implicit
      // one of a float, and e counts the extra shifts. The smallest value, mantissa 1, takes ten
      // shifts, so e = 9 and the exponent is 127 - 15 - 9 = 103, which is 2^-24.
      int e = -1;
      uint32_t m = mantissa;
      do {
        ++e;
        m <<= 1;
      } while ((m & 0x400) == 0);
      bits = sign | uint32_t(127 - 15 - e) << 23 | (m & 0x3FF) << 13;
    }
  } else if (exponent == 31) {
    // The all-ones exponent means infinity or NaN and stays all ones in the wider format.
    // ReadDeepTiff's sampleAt turns both into 0.
    bits = sign | 0x7F800000u | mantissa << 13;
  } else {
    // The exponent bias changes from 15 to 127 and the mantissa gains 13 low zero bits. For 1.0,
    // stored as 0x3C00, the exponent 15 becomes 127 and the result is 0x3F800000.
    bits = sign | (exponent + 127 - 15) << 23 | mantissa << 13;
  }
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Grey or RGB images with 16- or 32-bit samples, which libtiff's RGBA reader would cut to their
// high byte. Two passes over the rows (or tiles): the first finds the smallest and largest
// sample, the second scales each row straight into the 32-bit output, so the memory is the
// output plus one row or tile whatever the sample depth.
bool ReadDeepTiff(TIFF* tif, uint32_t w, uint32_t h, uint16_t bps, uint16_t spp, uint16_t photometric,
                  uint16_t sampleFormat, uint16_t planar, ArgbImage& out, std::string* why) {
  // Samples beyond these channels, such as alpha, are skipped, and the output is opaque. Having
  // more samples than channels is fine; having fewer would send the reads below past the pixel.
  const int channels = photometric == PHOTOMETRIC_RGB ? 3 : 1;
  if (spp < channels) {
    SetWhy(why, "the TIFF has too few samples per pixel");
    return false;
  }
  if (sampleFormat == SAMPLEFORMAT_IEEEFP && bps != 16 && bps != 32) {
    SetWhy(why, "unsupported TIFF: floating-point samples of " + std::to_string(bps) + " bits");
    return false;
  }
  const bool separate = planar == PLANARCONFIG_SEPARATE;
  // Fetches one sample as a double, which holds each 16- and 32-bit integer exactly. libtiff has
  // already put the bytes in host order. Infinities and NaN count as 0, because a single one would
  // otherwise spoil the smallest and largest values that set the scale.
  auto sampleAt = [&](const uint8_t* p, size_t index) -> double {
    if (bps == 16) {
      uint16_t v;
      std::memcpy(&v, p + index * 2, 2);
      if (sampleFormat == SAMPLEFORMAT_IEEEFP) {
        const float f = HalfToFloat(v);
        return std::isfinite(f) ? double(f) : 0.0;
      }
      return sampleFormat == SAMPLEFORMAT_INT ? double(int16_t(v)) : double(v);
    }
    if (sampleFormat == SAMPLEFORMAT_IEEEFP) {
      float v;
      std::memcpy(&v, p + index * 4, 4);
      return std::isfinite(v) ? double(v) : 0.0;
    }
    uint32_t v;
    std::memcpy(&v, p + index * 4, 4);
    return sampleFormat == SAMPLEFORMAT_INT ? double(int32_t(v)) : double(v);
  };
  // Planar files keep each channel in its own plane, with neighbouring pixels one sample apart.
  // Interleaved files have one pass with all samples together: RGB plus alpha gives planes = 1 and
  // stride = 4.
  const int planes = separate ? channels : 1;
  const size_t stride = separate ? 1 : spp;   // samples between pixels in one buffer

  // Calls visit(x, y, channel, value) for every sample of the image, block by block.
  auto forEachSample = [&](auto&& visit) -> bool {
    if (TIFFIsTiled(tif)) {
      uint32_t tw = 0, th = 0;
      TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
      TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
      tmsize_t tileBytes = TIFFTileSize(tif);
      // The buffer is sized by libtiff but indexed by tile width, height and stride, so the two
      // have to agree before a sample is read.
      if (tw == 0 || th == 0 || tileBytes <= 0 ||
          uint64_t(tileBytes) < uint64_t(tw) * th * stride * (bps / 8)) {
        SetWhy(why, "the TIFF tiles are malformed");
        return false;
      }
      std::vector<uint8_t> tile(static_cast<size_t>(tileBytes));
      for (int plane = 0; plane < planes; ++plane)
        for (uint32_t ty = 0; ty < h; ty += th)
          for (uint32_t tx = 0; tx < w; tx += tw) {
            if (TIFFReadTile(tif, tile.data(), tx, ty, 0, uint16_t(plane)) < 0) {
              SetWhy(why, "the TIFF is truncated or damaged");
              return false;
            }
            // Tiles on the right and bottom edges are stored at full size with padding. With w =
            // 100 and tw = 64 the second tile supplies only x = 64 to 99.
            for (uint32_t y = ty; y < std::min(h, ty + th); ++y)
              for (uint32_t x = tx; x < std::min(w, tx + tw); ++x) {
                // Rows inside a tile are always tw pixels apart, even where the image ends
                // earlier.
                size_t at = (size_t(y - ty) * tw + (x - tx)) * stride;
                for (int c = 0; c < channels; ++c) {
                  // A planar buffer holds one channel, so only the matching c is visited, at
                  // offset 0 within the pixel.
                  if (separate && c != plane) continue;
                  visit(x, y, c, sampleAt(tile.data(), at + (separate ? 0 : c)));
                }
              }
          }
      return true;
    }
    tmsize_t lineBytes = TIFFScanlineSize(tif);
    // A row shorter than the image width would make sampleAt read beyond the line buffer.
    if (lineBytes <= 0 || uint64_t(lineBytes) < uint64_t(w) * stride * (bps / 8)) {
      SetWhy(why, "the TIFF rows are malformed");
      return false;
    }
    std::vector<uint8_t> line(static_cast<size_t>(lineBytes));
    // Rows are requested in ascending order within each plane, because compressed strips can only
    // be decoded from their start onwards. The second pass begins again at row 0.
    for (int plane = 0; plane < planes; ++plane)
      for (uint32_t y = 0; y < h; ++y) {
        if (TIFFReadScanline(tif, line.data(), y, uint16_t(plane)) < 0) {
          SetWhy(why, "the TIFF is truncated or damaged");
          return false;
        }
        for (uint32_t x = 0; x < w; ++x)
          for (int c = 0; c < channels; ++c) {
            if (separate && c != plane) continue;
            visit(x, y, c, sampleAt(line.data(), x * stride + (separate ? 0 : c)));
          }
      }
    return true;
  };

  // Starting from an inverted infinite range lets the first sample set both ends. DecodeTiff has
  // refused empty images, so there is at least one sample. Colour channels share a single range,
  // which keeps their proportions to one another.
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  if (!forEachSample([&](uint32_t, uint32_t, int, double v) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }))
    return false;
  // Used for flat images alone: 65535 for 16-bit integers, and 1.0 for floating point, where white
  // is taken as 1.
  const double fullScale = sampleFormat == SAMPLEFORMAT_IEEEFP ? 1.0 : std::ldexp(1.0, bps) - 1;
  DeepSampleScaler scale(lo, hi, fullScale);
  // In this photometric mode 0 means white. Inverting after the scaling turns the smallest sample
  // into 255.
  const bool invert = photometric == PHOTOMETRIC_MINISWHITE;
  out.width = int32_t(w);
  out.height = int32_t(h);
  // Opaque black is the starting point because the RGB case below inserts one channel per visit,
  // and with planar files the three visits to a pixel lie a whole plane apart.
  out.pixels.assign(size_t(w) * h, 0xFF000000u);
  if (!forEachSample([&](uint32_t x, uint32_t y, int c, double v) {
        uint8_t level = scale(v);
        if (invert) level = uint8_t(255 - level);
        uint32_t& p = out.pixels[size_t(y) * w + x];
        if (channels == 1) {
          p = Argb(255, level, level, level);
        } else {
          // Channel 0 goes to bit 16, 1 to bit 8 and 2 to bit 0, and the mask leaves the other
          // channels as they are. A red level of 0x40 turns 0xFF000000 into 0xFF400000.
          const int shift = 16 - 8 * c;   // red, green, blue
          p = (p & ~(0xFFu << shift)) | uint32_t(level) << shift;
        }
      }))
    return false;
  return true;
}

// Reads the tags, checks the size, then takes one of two routes: deep grey or RGB samples go to
// ReadDeepTiff, and the rest goes through libtiff's own RGBA conversion. The stream, error text
// and options are declared before the handle, so they still exist when the handle is closed on
// return.
bool DecodeTiff(std::string_view bytes, ArgbImage& out, std::string* why) {
  MemoryStream stream{bytes, 0};
  std::string tiffError;
  std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                        TIFFOpenOptionsFree);
  // The handlers belong to this one handle, so other users of libtiff in the process keep theirs.
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), TiffError, &tiffError);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), TiffWarning, nullptr);
  // Caps any one allocation by libtiff at four bytes for each pixel of the largest accepted image,
  // so damaged tags cannot request more.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t(kMaxDecodedPixels) * 4);
  // In the mode string, r opens for reading and m turns off memory mapping.
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpenExt("pattern", "rm", &stream, MemRead, MemWrite,
                                                          MemSeek, MemClose, MemSize, MemMap, MemUnmap,
                                                          options.get()));
  // Appends libtiff's first message, if there was one, to the general text.
  auto fail = [&](const std::string& text) {
    SetWhy(why, tiffError.empty() ? text : text + ": " + tiffError);
    return false;
  };
  if (!tif) return fail("the TIFF header is damaged");
  uint32_t w = 0, h = 0;
  uint16_t bps = 1, spp = 1, photometric = PHOTOMETRIC_MINISBLACK, sampleFormat = SAMPLEFORMAT_UINT,
           planar = PLANARCONFIG_CONTIG;
  // If a size tag is absent the variable stays 0, and SizeAcceptable then refuses the image as
  // having no pixels.
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &sampleFormat);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
  // Without a photometric tag the sample count decides: three or more samples are read as RGB,
  // fewer as grey with 0 as black.
  if (!TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric))
    photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  if (!SizeAcceptable(w, h, why)) return false;

  const bool greyOrRgb = photometric == PHOTOMETRIC_MINISBLACK ||
                         photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_RGB;
  // The 32-bit complex formats hold a pair of numbers in each sample, so they cannot be scaled as
  // single values and are left to the RGBA route, which accepts or refuses them.
  const bool deep = bps == 16 || (bps == 32 && sampleFormat != SAMPLEFORMAT_COMPLEXINT &&
                                  sampleFormat != SAMPLEFORMAT_COMPLEXIEEEFP);
  if (greyOrRgb && deep) {
    if (!ReadDeepTiff(tif.get(), w, h, bps, spp, photometric, sampleFormat, planar, out, why)) {
      if (!tiffError.empty() && why) *why += ": " + tiffError;
      // The second pass may have failed partway, leaving a partly filled picture.
      out = {};
      return false;
    }
    return true;
  }

  char message[1024] = {};
  // Asks beforehand whether the conversion is supported, so an unusual format gets its reason in
  // the message instead of being reported as damage.
  if (!TIFFRGBAImageOK(tif.get(), message)) return fail(std::string("unsupported TIFF: ") + message);
  // libtiff's ABGR words are turned into ARGB where they lie: 4 bytes a pixel in all.
  out.pixels.resize(size_t(w) * h);
  // Top-left orientation puts the top row first, as ArgbImage is filled elsewhere here. The final
  // 1 makes libtiff stop at the first error rather than return a picture with gaps.
  if (!TIFFReadRGBAImageOriented(tif.get(), w, h, out.pixels.data(), ORIENTATION_TOPLEFT, 1))
    return fail("the TIFF is truncated or damaged");
  out.width = int32_t(w);
  out.height = int32_t(h);
  for (uint32_t& p : out.pixels)
    p = Argb(uint8_t(TIFFGetA(p)), uint8_t(TIFFGetR(p)), uint8_t(TIFFGetG(p)), uint8_t(TIFFGetB(p)));
  return true;
}

// ---- PNG (libpng) ---------------------------------------------------------------------------

struct PngInput {
  // PngRead keeps pos at or below the size of bytes, which its unsigned subtraction relies on.
  std::string_view bytes;
  size_t pos = 0;
};

void PngRead(png_structp png, png_bytep data, size_t length) {
  auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
  // png_error does not return: it reaches PngFail and jumps back into DecodePng, so the copy below
  // runs only when enough bytes remain.
  if (length > in->bytes.size() - in->pos) png_error(png, "the PNG is truncated");
  std::memcpy(data, in->bytes.data() + in->pos, length);
  in->pos += length;
}

struct PngError {
  std::string text;
};

// libpng requires that its error function never returns. The text is stored first, and control
// then resumes at the setjmp in DecodePng.
[[noreturn]] void PngFail(png_structp png, png_const_charp message) {
  auto* e = static_cast<PngError*>(png_get_error_ptr(png));
  if (e && e->text.empty()) e->text = message ? message : "";
  png_longjmp(png, 1);
}
void PngWarn(png_structp, png_const_charp) {}

bool IsPng(std::string_view b) { return b.size() >= 8 && std::memcmp(b.data(), "\x89PNG\r\n\x1a\n", 8) == 0; }

// Any PNG: palette, grey and low bit depths expanded, transparency to alpha, 16-bit samples kept
// and scaled from the image's own range.
bool DecodePng(std::string_view bytes, ArgbImage& out, std::string* why) {
  PngError error;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, PngFail, PngWarn);
  if (!png) {
    SetWhy(why, "not enough memory to read the PNG");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  PngInput input{bytes, 0};
  // Everything that must outlive a longjmp lives outside the setjmp frame's locals.
  std::vector<uint8_t> rows;
  std::vector<png_bytep> rowPointers;
  // Changed after setjmp and read after a possible longjmp; without volatile its value would then
  // be indeterminate.
  volatile bool ok = false;
  // setjmp yields 0 on the direct call and 1 when PngFail jumps back, which leads to the message
  // branch and then to the common clean-up.
  if (info && setjmp(png_jmpbuf(png)) == 0) {
    png_set_read_fn(png, &input, PngRead);
    // The limits have to be in place before png_read_info, which is where libpng meets the
    // header's size and the leading chunks.
    png_set_user_limits(png, kMaxDecodedSide, kMaxDecodedSide);
    png_set_chunk_malloc_max(png, 64u << 20);
    png_read_info(png, info);
    const uint32_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    if (SizeAcceptable(w, h, why)) {
      // The depth as stored in the file, taken before the conversions are set up; it selects 8 or
      // 16 bits in the steps that follow.
      const int depth = png_get_bit_depth(png, info);
      png_set_expand(png);            // palette to RGB, grey below 8 bits to 8, tRNS to alpha
      png_set_gray_to_rgb(png);
      // PNG stores 16-bit samples high byte first, while the loops below read them as native
      // integers.
      if (depth == 16) png_set_swap(png);   // host order (little-endian)
      // Adds opaque alpha only to images that have none after the expansion, so each pixel ends up
      // with four samples.
      png_set_add_alpha(png, depth == 16 ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
      // Lets png_read_image run all the passes of an interlaced file. Like the other conversions
      // it has to be requested before png_read_update_info.
      png_set_interlace_handling(png);
      png_read_update_info(png, info);
      const size_t rowBytes = png_get_rowbytes(png, info);
      const size_t pixelBytes = depth == 16 ? 8 : 4;
      // The loops below assume four samples per pixel. A width of 100 has to give 400 bytes a row,
      // or 800 with 16-bit samples.
      if (rowBytes == size_t(w) * pixelBytes) {
        rows.resize(rowBytes * h);
        rowPointers.resize(h);
        for (uint32_t y = 0; y < h; ++y) rowPointers[y] = rows.data() + size_t(y) * rowBytes;
        png_read_image(png, rowPointers.data());
        // Reads the chunks after the pixels too. An error there jumps out before ok is set, so the
        // image is refused.
        png_read_end(png, nullptr);
        out.width = int32_t(w);
        out.height = int32_t(h);
        out.pixels.resize(size_t(w) * h);
        if (depth == 16) {
          const auto* s16 = reinterpret_cast<const uint16_t*>(rows.data());
          // The range covers red, green and blue together and leaves alpha out, since an opaque
          // alpha of 65535 would otherwise always be the largest value. Alpha is cut to its high
          // byte instead.
          uint16_t lo = 0xFFFF, hi = 0;
          for (size_t i = 0; i < out.pixels.size(); ++i)
            for (int c = 0; c < 3; ++c) {
              lo = std::min(lo, s16[i * 4 + c]);
              hi = std::max(hi, s16[i * 4 + c]);
            }
          DeepSampleScaler scale(lo, hi, 65535);
          for (size_t i = 0; i < out.pixels.size(); ++i) {
            const uint16_t* q = s16 + i * 4;
            out.pixels[i] = Argb(uint8_t(q[3] >> 8), scale(q[0]), scale(q[1]), scale(q[2]));
          }
        } else {
          for (size_t i = 0; i < out.pixels.size(); ++i) {
            const uint8_t* q = rows.data() + i * 4;
            out.pixels[i] = Argb(q[3], q[0], q[1], q[2]);
          }
        }
        ok = true;
      } else {
        SetWhy(why, "the PNG has a pixel layout that cannot be read");
      }
    }
  } else if (why && why->empty()) {
    // For a file cut short this gives "the PNG is damaged (the PNG is truncated)".
    SetWhy(why, "the PNG is damaged" + (error.text.empty() ? std::string() : " (" + error.text + ")"));
  }
  // Both the normal route and the jump from PngFail pass here, so the structures are freed once in
  // either case.
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  if (!ok) out = {};
  return ok;
}

// ---- JPEG (libjpeg-turbo) ------------------------------------------------------------------

struct JpegError {
  // Has to stay the first member: libjpeg keeps only a pointer to it, and the callbacks cast that
  // pointer back to JpegError.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  bool truncated = false;
  char text[JMSG_LENGTH_MAX] = {};
};

// Replaces libjpeg's default handler, which ends the process. The message is formatted before the
// jump, while the error details are still in place.
[[noreturn]] void JpegFail(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->text);
  std::longjmp(e->jump, 1);
}

// Warnings are not printed; data that ends early is remembered, since the decoder would fill the
// rest of the picture with grey and call it a success.
void JpegMessage(j_common_ptr cinfo, int level) {
  auto* e = reinterpret_cast<JpegError*>(cinfo->err);
  // Negative levels are warnings; trace messages have levels from 0 up and are ignored.
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) e->truncated = true;
}

bool IsJpeg(std::string_view b) {
  return b.size() >= 3 && uint8_t(b[0]) == 0xFF && uint8_t(b[1]) == 0xD8 && uint8_t(b[2]) == 0xFF;
}

bool DecodeJpeg(std::string_view bytes, ArgbImage& out, std::string* why) {
  jpeg_decompress_struct cinfo{};
  JpegError error;
  cinfo.err = jpeg_std_error(&error.mgr);
  error.mgr.error_exit = JpegFail;
  error.mgr.emit_message = JpegMessage;
  // Declared before setjmp so that a longjmp does not skip over its construction or destruction.
  std::vector<uint8_t> row;
  // Reached a second time when JpegFail jumps here. cinfo starts zeroed, so destroying it also
  // works if its creation failed.
  if (setjmp(error.jump) != 0) {
    jpeg_destroy_decompress(&cinfo);
    out = {};
    SetWhy(why, std::string("the JPEG is damaged (") + error.text + ")");
    return false;
  }
  jpeg_create_decompress(&cinfo);
  // Sets libjpeg's memory limit to 512 MiB. This has to follow jpeg_create_decompress, which
  // creates the memory manager.
  cinfo.mem->max_memory_to_use = long(512) << 20;
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  if (!SizeAcceptable(cinfo.image_width, cinfo.image_height, why)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // libjpeg converts YCCK to CMYK but neither of them to RGB, so these files are requested as CMYK
  // and converted in the row loop.
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&cinfo);
  const uint32_t w = cinfo.output_width, h = cinfo.output_height;
  const int n = cinfo.output_components;
  out.width = int32_t(w);
  out.height = int32_t(h);
  out.pixels.resize(size_t(w) * h);
  row.resize(size_t(w) * size_t(n));
  while (cinfo.output_scanline < h) {
    JSAMPROW rows[1] = {row.data()};
    // Taken before the read, because jpeg_read_scanlines advances output_scanline.
    const uint32_t y = cinfo.output_scanline;
    if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) break;
    uint32_t* dst = out.pixels.data() + size_t(y) * w;
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* q = row.data() + size_t(x) * n;
      if (n == 1) {
        dst[x] = Argb(255, q[0], q[0], q[0]);
      } else if (cmyk) {   // Adobe's inverted CMYK, as its files store it
        // Inverted values mean that 255 is no ink, so each colour is simply dimmed by the black
        // channel: 200 with black 128 gives 200 * 128 / 255 = 100. The product is at most 65025,
        // and the quotient fits a byte.
        dst[x] = Argb(255, uint8_t(q[0] * q[3] / 255), uint8_t(q[1] * q[3] / 255),
                      uint8_t(q[2] * q[3] / 255));
      } else {
        dst[x] = Argb(255, q[0], q[1], q[2]);
      }
    }
  }
  const bool whole = cinfo.output_scanline == h && !error.truncated;
  // Finishing is allowed only after all rows were read; otherwise libjpeg raises an error.
  // Finishing also reads on to the end marker and may discover there that the data stops early,
  // which is why the flag is tested again below.
  if (whole) jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  if (!whole || error.truncated) {
    out = {};
    SetWhy(why, "the image is truncated");
    return false;
  }
  return true;
}

// ---- GIF (giflib) --------------------------------------------------------------------------

struct GifInput {
  std::string_view bytes;
  size_t pos = 0;
};

int GifRead(GifFileType* gif, GifByteType* buffer, int length) {
  auto* in = static_cast<GifInput*>(gif->UserData);
  // A negative length counts as 0, and near the end fewer bytes are returned, which giflib takes
  // as a failed read. pos never passes the size, so the subtraction cannot wrap.
  const size_t n = std::min(size_t(std::max(length, 0)), in->bytes.size() - in->pos);
  std::memcpy(buffer, in->bytes.data() + in->pos, n);
  in->pos += n;
  return int(n);
}

bool IsGif(std::string_view b) {
  return b.size() >= 6 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a");
}

// The first frame on the logical screen; a frame cut short is refused rather than shown with
// empty rows.
bool DecodeGif(std::string_view bytes, ArgbImage& out, std::string* why) {
  GifInput input{bytes, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&input, GifRead, &error);
  if (!gif) {
    SetWhy(why, std::string("the GIF is damaged (") + GifErrorString(error) + ")");
    return false;
  }
  // After a successful open each way out has to close the handle, either here directly or through
  // fail.
  auto close = [&] { DGifCloseFile(gif, &error); };
  auto fail = [&](const std::string& text) {
    close();
    out = {};
    SetWhy(why, text);
    return false;
  };
  const int sw = gif->SWidth, sh = gif->SHeight;
  // The logical screen, not the frame, sets the size of the output.
  if (!SizeAcceptable(sw, sh, why)) {
    close();
    return false;
  }
  // Colour indices run from 0 to 255, so -1 matches none of them.
  int transparent = -1;
  std::vector<GifPixelType> line;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return fail("the GIF is truncated or damaged");
    if (type == TERMINATE_RECORD_TYPE) return fail("the GIF holds no image");
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return fail("the GIF is truncated or damaged");
      // ext[0] is the block's length, bit 0 of ext[1] says whether a transparent colour is given,
      // and ext[4] is its index. The bytes 4, 1, 0, 0, 5 make index 5 transparent.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4 && (ext[1] & 1)) transparent = ext[4];
      // The remaining sub-blocks have to be consumed up to the null that ends them, or the next
      // record would be read from the middle of this extension.
      while (ext) {
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return fail("the GIF is truncated or damaged");
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) return fail("the GIF is truncated or damaged");
    const GifImageDesc& d = gif->Image;
    // A frame's own colour table takes precedence over the table shared by the whole file.
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map || map->ColorCount <= 0) return fail("the GIF has no colour table");
    // Limits the row buffer allocated below. A frame may still extend past the screen; the loops
    // clip what lies outside.
    if (d.Width <= 0 || d.Height <= 0 || d.Left < 0 || d.Top < 0 || d.Width > kMaxDecodedSide ||
        d.Height > kMaxDecodedSide)
      return fail("the GIF frame has an impossible size");
    out.width = sw;
    out.height = sh;
    uint32_t background = 0xFF000000u;
    // The background index refers to the shared table, and without a matching entry the background
    // stays opaque black.
    if (gif->SColorMap && gif->SBackGroundColor < gif->SColorMap->ColorCount) {
      const GifColorType& c = gif->SColorMap->Colors[gif->SBackGroundColor];
      background = Argb(255, c.Red, c.Green, c.Blue);
    }
    out.pixels.assign(size_t(sw) * sh, background);
    line.resize(size_t(d.Width));
    // Interlaced frames arrive in four passes of rows.
    static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    const int passes = d.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      // With ten interlaced rows the passes deliver 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7
      // and 9. Other frames go straight from top to bottom.
      for (int y = d.Interlace ? kStart[pass] : 0; y < d.Height; y += d.Interlace ? kStep[pass] : 1) {
        if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR)
          return fail("the image is truncated");
        const int64_t row = int64_t(d.Top) + y;
        // The row has already been read, because the compressed data is one continuous stream;
        // only the drawing is skipped. Later rows still have to be read to detect a truncated
        // frame.
        if (row >= sh) continue;
        for (int x = 0; x < d.Width; ++x) {
          const int64_t col = int64_t(d.Left) + x;
          if (col >= sw) break;
          const int index = line[size_t(x)];
          // Transparent pixels leave the background visible, as do indices beyond the colour
          // table.
          if (index == transparent) continue;
          if (index >= map->ColorCount) continue;
          const GifColorType& c = map->Colors[index];
          out.pixels[size_t(row) * size_t(sw) + size_t(col)] = Argb(255, c.Red, c.Green, c.Blue);
        }
      }
    }
    // The table and frame description used above belong to the handle, so it is closed only after
    // the last pixel. Returning here ends the search at the first frame.
    close();
    return true;
  }
}

// ---- BMP (stb_image) -----------------------------------------------------------------------

// The BMP header's size; a negative height is a top-down image of that many rows.
bool BmpSize(std::string_view b, int64_t& w, int64_t& h, int64_t& bpp, int64_t& compression,
             uint32_t& dataOffset) {
  // Fields are little-endian. Going through uint8_t prevents bytes from 0x80 up from being
  // sign-extended where char is signed.
  auto u16 = [&](size_t at) { return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8; };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  // The 14-byte file header plus the 12-byte core header make 26. The longer header needs 34 bytes
  // here, because the compression field occupies bytes 30 to 33.
  if (b.size() < 26) return false;
  dataOffset = u32(10);
  const uint32_t headerSize = u32(14);
  compression = 0;
  if (headerSize == 12) {   // OS/2 core header
    w = u16(18), h = u16(20), bpp = u16(24);
  } else {
    if (b.size() < 34) return false;
    // Width and height are signed 32-bit fields here. Held as int64_t, even the most negative
    // height can be negated without overflow.
    w = int32_t(u32(18)), h = int32_t(u32(22)), bpp = u16(28), compression = u32(30);
  }
  return true;
}

// Uncompressed pixels (BI_RGB, BI_BITFIELDS, BI_ALPHABITFIELDS): stb reads any other value as if
// it were one of these, so a damaged field would make it read millions of pixels from nothing.
bool BmpCompressionKnown(int64_t compression) {
  return compression == 0 || compression == 3 || compression == 6;
}

// stb_image reads past the end of a BMP as zeros and reports success with a partly black
// picture: a cut-off file must not pass for a pattern.
bool BmpTruncated(std::string_view b) {
  int64_t w, h, bpp, compression;
  uint32_t dataOffset;
  if (!BmpSize(b, w, h, bpp, compression, dataOffset)) return true;
  if (!BmpCompressionKnown(compression) || w <= 0 || bpp <= 0) return false;   // refused elsewhere
  // Rows are padded to a multiple of four bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32
  // = 4 words, so 16 bytes.
  const int64_t rowBytes = (w * bpp + 31) / 32 * 4;
  return int64_t(b.size()) < int64_t(dataOffset) + rowBytes * (h < 0 ? -h : h);
}

bool DecodeBmp(std::string_view bytes, ArgbImage& out, std::string* why) {
  // stb takes the length as an int, so a larger size would not survive the cast below.
  if (bytes.size() > size_t(std::numeric_limits<int>::max())) {
    SetWhy(why, "the file is too large");
    return false;
  }
  int64_t hw, hh, bpp, compression;
  uint32_t dataOffset;
  if (!BmpSize(bytes, hw, hh, bpp, compression, dataOffset)) {
    SetWhy(why, "the image is truncated");
    return false;
  }
  // stb's size query reports a top-down image's negative height as is: take it from the header.
  if (!SizeAcceptable(hw, hh < 0 ? -hh : hh, why)) return false;
  if (!BmpCompressionKnown(compression)) {
    SetWhy(why, "unsupported BMP compression " + std::to_string(compression));
    return false;
  }
  if (BmpTruncated(bytes)) {
    SetWhy(why, "the image is truncated");
    return false;
  }
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  int w = 0, h = 0, n = 0;
  // Asking for 4 channels gives RGBA whatever the file holds, and the deleter returns the buffer
  // to stb on each way out.
  std::unique_ptr<stbi_uc, void (*)(void*)> img(
      stbi_load_from_memory(data, int(bytes.size()), &w, &h, &n, 4), stbi_image_free);
  if (!img) {
    const char* reason = stbi_failure_reason();
    SetWhy(why, std::string("the image is damaged") + (reason ? std::string(" (") + reason + ")" : ""));
    return false;
  }
  // Uses the size stb reports, since that is what governs its buffer and the loop below.
  if (!SizeAcceptable(w, h, why)) return false;
  const size_t pixels = size_t(w) * size_t(h);
  out.pixels.resize(pixels);
  for (size_t i = 0; i < pixels; ++i) {
    const stbi_uc* p = img.get() + i * 4;
    out.pixels[i] = Argb(p[3], p[0], p[1], p[2]);
  }
  out.width = w;
  out.height = h;
  return true;
}

// The content decides, not the file name. The signatures differ in their first byte, so the order
// of the tests does not affect the result.
bool DecodeOther(std::string_view bytes, ArgbImage& out, std::string* why) {
  if (IsPng(bytes)) return DecodePng(bytes, out, why);
  if (IsJpeg(bytes)) return DecodeJpeg(bytes, out, why);
  if (IsGif(bytes)) return DecodeGif(bytes, out, why);
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return DecodeBmp(bytes, out, why);
  SetWhy(why, "not a TIFF, BMP, PNG, JPEG or GIF image");
  return false;
}

}  // namespace

// Entry point for data already in memory. A false result leaves the output empty, and allocation
// failures thrown in the decoders end here as ordinary refusals.
bool DecodeImageBytes(std::string_view bytes, ArgbImage& out, std::string* why) {
  out = {};
  if (bytes.empty()) {
    SetWhy(why, "the file is empty");
    return false;
  }
  bool ok = false;
  try {
    ok = IsTiff(bytes) ? DecodeTiff(bytes, out, why) : DecodeOther(bytes, out, why);
  } catch (const std::bad_alloc&) {
    // A large image on a machine short of memory: refused like any image that cannot be read.
    out = {};
    SetWhy(why, "there is not enough memory to decode the image");
    return false;
  }
  if (!ok) {
    out = {};
    // The decoders' texts may quote bytes of the file (a chunk name, a tag): shown escaped.
    if (why) {
      std::string shown;
      for (unsigned char c : *why) {
        if (c >= 0x20 && c < 0x7F) {
          shown.push_back(char(c));
        } else {
          char hex[8];
          // The byte 0x07 becomes the four characters \x07, which fit the buffer with their
          // terminator.
          std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(c));
          shown += hex;
        }
      }
      *why = std::move(shown);
    }
  }
  return ok;
}

bool DecodeImageFile(const std::filesystem::path& path, ArgbImage& out, std::string* why) {
  out = {};
  // O_NONBLOCK: a FIFO under the name must not wait for a writer; fstat then refuses anything
  // that is not a regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    // errno is examined immediately, before another call can overwrite it.
    SetWhy(why, errno == ENOENT || errno == ENOTDIR ? "no such file" : "cannot read the file");
    return false;
  }
  struct stat st {};
  // The open descriptor is checked, not the path, so the type and size belong to the very file
  // that is read below.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    SetWhy(why, "not a regular file");
    return false;
  }
  if (std::uintmax_t(st.st_size) > kMaxImageFileBytes) {
    ::close(fd);
    SetWhy(why, "the file is too large");
    return false;
  }
  std::string bytes;
  try {
    // The descriptor has no owner that would close it, so a failed allocation is caught here
    // rather than left to the caller.
    bytes.resize(size_t(st.st_size));
  } catch (const std::bad_alloc&) {
    ::close(fd);
    SetWhy(why, "there is not enough memory to read the file");
    return false;
  }
  size_t got = 0;
  while (got < bytes.size()) {
    // read may deliver less than requested, so the loop continues from what has arrived and
    // repeats a call interrupted by a signal.
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  ::close(fd);
  // Fewer bytes than fstat announced means a read error or a file that shrank meanwhile; a partial
  // buffer is not decoded.
  if (got != bytes.size()) {
    SetWhy(why, "cannot read the file");
    return false;
  }
  return DecodeImageBytes(bytes, out, why);
}

std::string NotValidImageMessage(std::string_view name, std::string_view extension) {
  // A file without extension is named as it is ("pat", not "pat.").
  std::string text(name);
  // The name "pat" with the extension "bmp" gives "pat.bmp is not valid image file".
  if (!extension.empty()) {
    text += '.';
    text += extension;
  }
  text += " is not valid image file";
  return text;
}

// Only the width counts: 149 gives 4 and so 596 pixels, 150 gives 2 and 300, 299 gives 2 and 598,
// and from 300 on the image keeps its size.
int32_t EnlargementFactor(int32_t width) { return width < 150 ? 4 : width < 300 ? 2 : 1; }

ArgbImage EnlargeBilinear(const ArgbImage& source, int32_t k) {
  // A factor of 1 or less, or an empty source, returns an unchanged copy.
  if (k <= 1 || source.empty()) return source;
  ArgbImage out;
  out.width = source.width * k;
  out.height = source.height * k;
  out.pixels.resize(size_t(out.width) * size_t(out.height));
  // Destination pixel centre d + 0.5 maps to source position (d + 0.5) / k - 0.5; positions
  // beyond the outer pixel centres take the edge pixel.
  struct Tap {
    // The two source pixels on either side of a position; i0 has the weight 256 - w1.
    int32_t i0, i1;
    int32_t w1;   // weight of i1 in 1/256
  };
  auto taps = [k](int32_t n, int32_t d) {
    // With k = 4, destination pixel 5 maps to 5.5 / 4 - 0.5 = 0.875, so i0 = 0, i1 = 1 and w1 =
    // 224. Pixel 1 maps to -0.125 and takes source pixel 0 alone.
    double s = (d + 0.5) / k - 0.5;
    if (s <= 0) return Tap{0, 0, 0};
    if (s >= n - 1) return Tap{n - 1, n - 1, 0};
    // The cast rounds down because s is positive here, and s < n - 1 guarantees that i0 + 1 is a
    // valid index. A source one pixel wide never gets this far.
    int32_t i0 = int32_t(s);
    return Tap{i0, i0 + 1, int32_t(std::lround((s - i0) * 256))};
  };
  // Horizontal positions are the same in each row, so they are computed once.
  std::vector<Tap> xTaps(size_t(out.width));
  for (int32_t x = 0; x < out.width; ++x) xTaps[size_t(x)] = taps(source.width, x);
  for (int32_t y = 0; y < out.height; ++y) {
    Tap ty = taps(source.height, y);
    for (int32_t x = 0; x < out.width; ++x) {
      const Tap& tx = xTaps[size_t(x)];
      uint32_t p00 = source.At(tx.i0, ty.i0), p10 = source.At(tx.i1, ty.i0);
      uint32_t p01 = source.At(tx.i0, ty.i1), p11 = source.At(tx.i1, ty.i1);
      uint32_t result = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        int32_t c00 = int32_t(p00 >> shift & 0xFF), c10 = int32_t(p10 >> shift & 0xFF);
        int32_t c01 = int32_t(p01 >> shift & 0xFF), c11 = int32_t(p11 >> shift & 0xFF);
        int32_t top = c00 * (256 - tx.w1) + c10 * tx.w1;
        int32_t bottom = c01 * (256 - tx.w1) + c11 * tx.w1;
        // The two weights multiply to a total of 65536, removed by the shift, and 1 << 15 rounds
        // to nearest. The sum stays below 2^24 and the result within 255, so no channel spills
        // into the next.
        int32_t v = (top * (256 - ty.w1) + bottom * ty.w1 + (1 << 15)) >> 16;
        result |= uint32_t(v) << shift;
      }
      out.pixels[size_t(y) * size_t(out.width) + size_t(x)] = result;
    }
  }
  return out;
}

// Delivers the image at its decoded size but refuses it if the enlarged size would exceed the
// limit. A 100 x 1000 image has factor 4 from its width, so 4000 is what gets compared.
bool DecodePatternImage(const std::filesystem::path& path, ArgbImage& decoded, std::string* why) {
  if (!DecodeImageFile(path, decoded, why)) return false;
  // 64-bit, so that the multiplication by the side below is not done in 32 bits.
  int64_t k = EnlargementFactor(decoded.width);
  if (std::max(decoded.width, decoded.height) * k > kMaxWorkingImageSide) {
    SetWhy(why, "the image is too large for a pattern (" + std::to_string(decoded.width) + " x " +
                    std::to_string(decoded.height) + ")");
    decoded = {};
    return false;
  }
  return true;
}

PatternTextureLayout PatternTextureLayoutFor(int32_t width, int32_t height) {
  PatternTextureLayout layout;
  if (width <= 0 || height <= 0) return layout;
  const int32_t m = std::max(width, height);
  // Fallback for images of 2048 or more on the longer side, for which the loop finds no larger
  // power of two; textureScale is then 1.
  layout.side = m;
  // Takes the first power of two strictly greater than the longer side: 600 gives 1024 and a
  // textureScale of 0.5859375, while 256 gives 512, not 256.
  for (int32_t side = 4; side <= 2048; side *= 2)
    if (side > m) {
      layout.side = side;
      break;
    }
  layout.y_to_x = float(width) / float(height);
  layout.textureScale = float(m) / float(layout.side);
  return layout;
}

PatternTextureLayout BuildPatternTexels(const ArgbImage& workingImage, std::vector<uint8_t>& texels) {
  PatternTextureLayout layout = PatternTextureLayoutFor(workingImage.width, workingImage.height);
  const size_t side = size_t(layout.side);
  // The image occupies the top-left corner of the square, and the remaining texels stay black. The
  // side is never less than the longer image side, so rows and columns fit.
  texels.assign(side * side * 3, 0);
  for (int32_t j = 0; j < workingImage.height; ++j) {
    uint8_t* row = texels.data() + size_t(j) * side * 3;
    for (int32_t i = 0; i < workingImage.width; ++i) {
      // Blue alone stands for the grey level; red, green and alpha are not consulted.
      uint8_t grey = BlueOf(workingImage.At(i, j));
      row[size_t(i) * 3] = row[size_t(i) * 3 + 1] = row[size_t(i) * 3 + 2] = grey;
    }
  }
  return layout;
}

// `staging` has to hold kMasterPatternSide squared times 3 bytes. It is written only after the
// resize has succeeded, so a failure leaves its contents untouched.
bool ResampleMasterPattern(const ArgbImage& square, uint8_t* staging) {
  if (square.empty() || square.width != square.height || !staging) return false;
  std::vector<uint8_t> blue(square.pixels.size());
  for (size_t i = 0; i < blue.size(); ++i) blue[i] = BlueOf(square.pixels[i]);
  std::vector<uint8_t> resampled(size_t(kMasterPatternSide) * kMasterPatternSide);
  // Works on one channel with a stride of one byte per pixel. The linear colour space keeps stb
  // from applying a gamma curve, and clamped edges repeat the border pixels where the bicubic
  // filter reaches outside the image.
  if (!stbir_resize_uint8_generic(blue.data(), square.width, square.height, square.width,
                                  resampled.data(), kMasterPatternSide, kMasterPatternSide,
                                  kMasterPatternSide, 1, STBIR_ALPHA_CHANNEL_NONE, 0,
                                  STBIR_EDGE_CLAMP, STBIR_FILTER_CATMULLROM,
                                  STBIR_COLORSPACE_LINEAR, nullptr))
    return false;
  for (size_t i = 0; i < resampled.size(); ++i)
    staging[i * 3] = staging[i * 3 + 1] = staging[i * 3 + 2] = resampled[i];
  return true;
}

// Reports failure without a reason. An image that decodes but is not square is refused by
// ResampleMasterPattern.
bool LoadMasterPatternImage(const std::filesystem::path& path, uint8_t* staging) {
  ArgbImage image;
  if (path.empty() || !DecodeImageFile(path, image)) return false;
  return ResampleMasterPattern(image, staging);
}

}  // namespace varnex
