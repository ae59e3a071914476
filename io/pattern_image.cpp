// Image decoding, bilinear enlargement, pattern texels and the bicubic master-pattern resample.
#include "io/pattern_image.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>

// stb is compiled into this file only, with internal linkage, so no other user of stb in the
// program can collide with it.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_BMP
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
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

void SetWhy(std::string* why, std::string text) {
  if (why) *why = std::move(text);
}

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
  DeepSampleScaler(double lo, double hi, double fullScale) : lo_(lo), hi_(hi), full_(fullScale) {}
  uint8_t operator()(double v) const {
    double t = hi_ > lo_ ? (v - lo_) / (hi_ - lo_) : (full_ > 0 ? v / full_ : 0);
    return uint8_t(std::lround(std::clamp(t, 0.0, 1.0) * 255.0));
  }

 private:
  double lo_, hi_, full_;
};

// ---- TIFF -------------------------------------------------------------------------------------

struct MemoryStream {
  std::string_view bytes;
  uint64_t pos = 0;
};

tmsize_t MemRead(thandle_t h, void* buf, tmsize_t size) {
  auto* s = static_cast<MemoryStream*>(h);
  if (size <= 0 || s->pos >= s->bytes.size()) return 0;
  uint64_t n = std::min<uint64_t>(uint64_t(size), s->bytes.size() - s->pos);
  std::memcpy(buf, s->bytes.data() + s->pos, size_t(n));
  s->pos += n;
  return tmsize_t(n);
}
tmsize_t MemWrite(thandle_t, void*, tmsize_t) { return 0; }
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto* s = static_cast<MemoryStream*>(h);
  uint64_t base = whence == SEEK_CUR ? s->pos : whence == SEEK_END ? s->bytes.size() : 0;
  s->pos = base + off;   // reads beyond the end return nothing
  return s->pos;
}
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemoryStream*>(h)->bytes.size(); }
int MemMap(thandle_t, void**, toff_t*) { return 0; }
void MemUnmap(thandle_t, void*, toff_t) {}

// libtiff reports through callbacks; keep the first error for `why` and print nothing.
int TiffError(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
  auto* first = static_cast<std::string*>(user);
  if (first->empty()) {
    char text[256];
    std::vsnprintf(text, sizeof text, fmt, ap);
    *first = text;
  }
  return 1;
}
int TiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};

bool IsTiff(std::string_view b) {
  return b.size() >= 4 && ((b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0) ||
                           (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43)));
}

// Grey or RGB images with 16- or 32-bit samples, which libtiff's RGBA reader would cut to their
// high byte. Samples are gathered as doubles, then scaled from their own range.
bool ReadDeepTiff(TIFF* tif, uint32_t w, uint32_t h, uint16_t bps, uint16_t spp, uint16_t photometric,
                  uint16_t sampleFormat, uint16_t planar, ArgbImage& out, std::string* why) {
  const int channels = photometric == PHOTOMETRIC_RGB ? 3 : 1;
  if (spp < channels) {
    SetWhy(why, "the TIFF has too few samples per pixel");
    return false;
  }
  const bool separate = planar == PLANARCONFIG_SEPARATE;
  const size_t pixels = size_t(w) * h;
  std::vector<double> values(pixels * size_t(channels));
  auto sampleAt = [&](const uint8_t* p, size_t index) -> double {
    if (bps == 16) {
      uint16_t v;
      std::memcpy(&v, p + index * 2, 2);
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
  const int planes = separate ? channels : 1;
  const size_t stride = separate ? 1 : spp;   // samples between pixels in one buffer

  if (TIFFIsTiled(tif)) {
    uint32_t tw = 0, th = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
    tmsize_t tileBytes = TIFFTileSize(tif);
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
          for (uint32_t y = ty; y < std::min(h, ty + th); ++y)
            for (uint32_t x = tx; x < std::min(w, tx + tw); ++x) {
              size_t at = (size_t(y - ty) * tw + (x - tx)) * stride;
              for (int c = 0; c < channels; ++c) {
                if (separate && c != plane) continue;
                values[(size_t(y) * w + x) * channels + c] = sampleAt(tile.data(), at + (separate ? 0 : c));
              }
            }
        }
  } else {
    tmsize_t lineBytes = TIFFScanlineSize(tif);
    if (lineBytes <= 0 || uint64_t(lineBytes) < uint64_t(w) * stride * (bps / 8)) {
      SetWhy(why, "the TIFF rows are malformed");
      return false;
    }
    std::vector<uint8_t> line(static_cast<size_t>(lineBytes));
    for (int plane = 0; plane < planes; ++plane)
      for (uint32_t y = 0; y < h; ++y) {
        if (TIFFReadScanline(tif, line.data(), y, uint16_t(plane)) < 0) {
          SetWhy(why, "the TIFF is truncated or damaged");
          return false;
        }
        for (uint32_t x = 0; x < w; ++x)
          for (int c = 0; c < channels; ++c) {
            if (separate && c != plane) continue;
            values[(size_t(y) * w + x) * channels + c] = sampleAt(line.data(), x * stride + (separate ? 0 : c));
          }
      }
  }

  auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  double fullScale = sampleFormat == SAMPLEFORMAT_IEEEFP ? 1.0 : std::ldexp(1.0, bps) - 1;
  DeepSampleScaler scale(*lo, *hi, fullScale);
  const bool invert = photometric == PHOTOMETRIC_MINISWHITE;
  out.width = int32_t(w);
  out.height = int32_t(h);
  out.pixels.resize(pixels);
  for (size_t i = 0; i < pixels; ++i) {
    uint8_t rgb[3];
    for (int c = 0; c < 3; ++c) {
      uint8_t v = scale(values[i * channels + (channels == 3 ? c : 0)]);
      rgb[c] = invert ? uint8_t(255 - v) : v;
    }
    out.pixels[i] = Argb(255, rgb[0], rgb[1], rgb[2]);
  }
  return true;
}

bool DecodeTiff(std::string_view bytes, ArgbImage& out, std::string* why) {
  MemoryStream stream{bytes, 0};
  std::string tiffError;
  std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                        TIFFOpenOptionsFree);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), TiffError, &tiffError);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), TiffWarning, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t(kMaxDecodedPixels) * 4);
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpenExt("pattern", "rm", &stream, MemRead, MemWrite,
                                                          MemSeek, MemClose, MemSize, MemMap, MemUnmap,
                                                          options.get()));
  auto fail = [&](const std::string& text) {
    SetWhy(why, tiffError.empty() ? text : text + ": " + tiffError);
    return false;
  };
  if (!tif) return fail("the TIFF header is damaged");
  uint32_t w = 0, h = 0;
  uint16_t bps = 1, spp = 1, photometric = PHOTOMETRIC_MINISBLACK, sampleFormat = SAMPLEFORMAT_UINT,
           planar = PLANARCONFIG_CONTIG;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &sampleFormat);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
  if (!TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric))
    photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  if (!SizeAcceptable(w, h, why)) return false;

  const bool greyOrRgb = photometric == PHOTOMETRIC_MINISBLACK ||
                         photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_RGB;
  const bool deep = bps == 16 || (bps == 32 && sampleFormat != SAMPLEFORMAT_COMPLEXINT &&
                                  sampleFormat != SAMPLEFORMAT_COMPLEXIEEEFP);
  if (greyOrRgb && deep) {
    if (!ReadDeepTiff(tif.get(), w, h, bps, spp, photometric, sampleFormat, planar, out, why)) {
      if (!tiffError.empty() && why) *why += ": " + tiffError;
      out = {};
      return false;
    }
    return true;
  }

  char message[1024] = {};
  if (!TIFFRGBAImageOK(tif.get(), message)) return fail(std::string("unsupported TIFF: ") + message);
  std::vector<uint32_t> raster(size_t(w) * h);
  if (!TIFFReadRGBAImageOriented(tif.get(), w, h, raster.data(), ORIENTATION_TOPLEFT, 1))
    return fail("the TIFF is truncated or damaged");
  out.width = int32_t(w);
  out.height = int32_t(h);
  out.pixels.resize(raster.size());
  for (size_t i = 0; i < raster.size(); ++i) {
    uint32_t p = raster[i];
    out.pixels[i] = Argb(uint8_t(TIFFGetA(p)), uint8_t(TIFFGetR(p)), uint8_t(TIFFGetG(p)),
                         uint8_t(TIFFGetB(p)));
  }
  return true;
}

// ---- BMP, PNG, JPEG, GIF ----------------------------------------------------------------------

// stb_image reads past the end of a BMP or JPEG as zeros and reports success with a partly black
// picture; PNG and GIF fail on their own checks. A cut-off file must not pass for a pattern.
bool LooksTruncated(std::string_view b) {
  auto u16 = [&](size_t at) { return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8; };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M') {
    if (b.size() < 26) return true;
    const uint32_t dataOffset = u32(10), headerSize = u32(14);
    int64_t w, h, bpp, compression = 0;
    if (headerSize == 12) {   // OS/2 core header
      w = u16(18), h = u16(20), bpp = b.size() >= 26 ? u16(24) : 0;
    } else {
      if (b.size() < 34) return true;
      w = int32_t(u32(18)), h = int32_t(u32(22)), bpp = u16(28), compression = u32(30);
    }
    const bool uncompressed = compression == 0 || compression == 3 || compression == 6;
    if (!uncompressed || w <= 0 || bpp <= 0) return false;   // left to the decoder
    const int64_t rowBytes = (w * bpp + 31) / 32 * 4;
    return int64_t(b.size()) < int64_t(dataOffset) + rowBytes * (h < 0 ? -h : h);
  }
  if (b.size() >= 3 && uint8_t(b[0]) == 0xFF && uint8_t(b[1]) == 0xD8 && uint8_t(b[2]) == 0xFF) {
    const size_t scan = b.find("\xFF\xDA");
    const size_t end = b.rfind("\xFF\xD9");
    return scan == std::string_view::npos || end == std::string_view::npos || end < scan;
  }
  return false;
}

bool DecodeWithStb(std::string_view bytes, ArgbImage& out, std::string* why) {
  if (bytes.size() > size_t(std::numeric_limits<int>::max())) {
    SetWhy(why, "the file is too large");
    return false;
  }
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int length = int(bytes.size());
  int w = 0, h = 0, n = 0;
  if (!stbi_info_from_memory(data, length, &w, &h, &n)) {
    SetWhy(why, "not a TIFF, BMP, PNG, JPEG or GIF image");
    return false;
  }
  if (!SizeAcceptable(w, h, why)) return false;
  if (LooksTruncated(bytes)) {
    SetWhy(why, "the image is truncated");
    return false;
  }

  auto failed = [&] {
    const char* reason = stbi_failure_reason();
    SetWhy(why, std::string("the image is damaged") + (reason ? std::string(" (") + reason + ")" : ""));
    return false;
  };
  const size_t pixels = size_t(w) * size_t(h);
  if (stbi_is_16_bit_from_memory(data, length)) {
    std::unique_ptr<stbi_us, void (*)(void*)> img(stbi_load_16_from_memory(data, length, &w, &h, &n, 4),
                                                  stbi_image_free);
    if (!img) return failed();
    uint16_t lo = 0xFFFF, hi = 0;
    for (size_t i = 0; i < pixels; ++i)
      for (int c = 0; c < 3; ++c) {
        lo = std::min(lo, img.get()[i * 4 + c]);
        hi = std::max(hi, img.get()[i * 4 + c]);
      }
    DeepSampleScaler scale(lo, hi, 65535);
    out.pixels.resize(pixels);
    for (size_t i = 0; i < pixels; ++i) {
      const stbi_us* p = img.get() + i * 4;
      out.pixels[i] = Argb(uint8_t(p[3] >> 8), scale(p[0]), scale(p[1]), scale(p[2]));
    }
  } else {
    std::unique_ptr<stbi_uc, void (*)(void*)> img(stbi_load_from_memory(data, length, &w, &h, &n, 4),
                                                  stbi_image_free);
    if (!img) return failed();
    out.pixels.resize(pixels);
    for (size_t i = 0; i < pixels; ++i) {
      const stbi_uc* p = img.get() + i * 4;
      out.pixels[i] = Argb(p[3], p[0], p[1], p[2]);
    }
  }
  out.width = w;
  out.height = h;
  return true;
}

}  // namespace

bool DecodeImageBytes(std::string_view bytes, ArgbImage& out, std::string* why) {
  out = {};
  if (bytes.empty()) {
    SetWhy(why, "the file is empty");
    return false;
  }
  bool ok = IsTiff(bytes) ? DecodeTiff(bytes, out, why) : DecodeWithStb(bytes, out, why);
  if (!ok) out = {};
  return ok;
}

bool DecodeImageFile(const std::filesystem::path& path, ArgbImage& out, std::string* why) {
  out = {};
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    SetWhy(why, std::filesystem::exists(path, ec) ? "not a regular file" : "no such file");
    return false;
  }
  std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) {
    SetWhy(why, "cannot read the file");
    return false;
  }
  if (size > kMaxImageFileBytes) {
    SetWhy(why, "the file is too large");
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  std::string bytes(size_t(size), '\0');
  if (!in || !in.read(bytes.data(), std::streamsize(size))) {
    SetWhy(why, "cannot read the file");
    return false;
  }
  return DecodeImageBytes(bytes, out, why);
}

std::string NotValidImageMessage(std::string_view name, std::string_view extension) {
  std::string text(name);
  text += '.';
  text += extension;
  text += " is not valid image file";
  return text;
}

int32_t EnlargementFactor(int32_t width) { return width < 150 ? 4 : width < 300 ? 2 : 1; }

ArgbImage EnlargeBilinear(const ArgbImage& source, int32_t k) {
  if (k <= 1 || source.empty()) return source;
  ArgbImage out;
  out.width = source.width * k;
  out.height = source.height * k;
  out.pixels.resize(size_t(out.width) * size_t(out.height));
  // Destination pixel centre d + 0.5 maps to source position (d + 0.5) / k - 0.5; positions
  // beyond the outer pixel centres take the edge pixel.
  struct Tap {
    int32_t i0, i1;
    int32_t w1;   // weight of i1 in 1/256
  };
  auto taps = [k](int32_t n, int32_t d) {
    double s = (d + 0.5) / k - 0.5;
    if (s <= 0) return Tap{0, 0, 0};
    if (s >= n - 1) return Tap{n - 1, n - 1, 0};
    int32_t i0 = int32_t(s);
    return Tap{i0, i0 + 1, int32_t(std::lround((s - i0) * 256))};
  };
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
        int32_t v = (top * (256 - ty.w1) + bottom * ty.w1 + (1 << 15)) >> 16;
        result |= uint32_t(v) << shift;
      }
      out.pixels[size_t(y) * size_t(out.width) + size_t(x)] = result;
    }
  }
  return out;
}

bool DecodePatternImage(const std::filesystem::path& path, ArgbImage& decoded, std::string* why) {
  if (!DecodeImageFile(path, decoded, why)) return false;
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
  layout.side = m;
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
  texels.assign(side * side * 3, 0);
  for (int32_t j = 0; j < workingImage.height; ++j) {
    uint8_t* row = texels.data() + size_t(j) * side * 3;
    for (int32_t i = 0; i < workingImage.width; ++i) {
      uint8_t grey = BlueOf(workingImage.At(i, j));
      row[size_t(i) * 3] = row[size_t(i) * 3 + 1] = row[size_t(i) * 3 + 2] = grey;
    }
  }
  return layout;
}

bool ResampleMasterPattern(const ArgbImage& square, uint8_t* staging) {
  if (square.empty() || square.width != square.height || !staging) return false;
  std::vector<uint8_t> blue(square.pixels.size());
  for (size_t i = 0; i < blue.size(); ++i) blue[i] = BlueOf(square.pixels[i]);
  std::vector<uint8_t> resampled(size_t(kMasterPatternSide) * kMasterPatternSide);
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

bool LoadMasterPatternImage(const std::filesystem::path& path, uint8_t* staging) {
  ArgbImage image;
  if (path.empty() || !DecodeImageFile(path, image)) return false;
  return ResampleMasterPattern(image, staging);
}

}  // namespace varnex
