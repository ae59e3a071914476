// Images made by the tests themselves: grey, colour, palette and 16-bit TIFFs written with
// libtiff, simple pictures, and a patch that makes a TIFF header claim another size.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

// 8-bit grey pixels, row-major from the top.
struct ImageData {
  int width = 0, height = 0;
  std::vector<uint8_t> bytes;
};

inline ImageData Gradient(int w, int h) {
  ImageData d{w, h, std::vector<uint8_t>(size_t(w) * size_t(h))};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) d.bytes[size_t(y * w + x)] = uint8_t((x * 7 + y * 11) % 256);
  return d;
}

// Grey 0 at the left edge to 255 at the right edge.
inline ImageData HorizontalRamp(int w, int h) {
  ImageData d{w, h, std::vector<uint8_t>(size_t(w) * size_t(h))};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      d.bytes[size_t(y) * size_t(w) + size_t(x)] = uint8_t(w > 1 ? x * 255 / (w - 1) : 0);
  return d;
}

namespace detail {

inline TIFF* OpenForWrite(const std::filesystem::path& path, int w, int h, int bps, int spp,
                          uint16_t photometric) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) throw std::runtime_error("cannot write " + path.string());
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(w));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(bps));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(spp));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(h));
  return tif;
}

template <typename T>
void WriteRows(TIFF* tif, int w, int h, int spp, const std::vector<T>& samples) {
  std::vector<T> row(size_t(w) * size_t(spp));
  for (int y = 0; y < h; ++y) {
    std::memcpy(row.data(), samples.data() + size_t(y) * row.size(), row.size() * sizeof(T));
    TIFFWriteScanline(tif, row.data(), uint32_t(y), 0);
  }
  TIFFClose(tif);
}

}  // namespace detail

inline void WriteGreyTiff8(const std::filesystem::path& path, const ImageData& d) {
  detail::WriteRows(detail::OpenForWrite(path, d.width, d.height, 8, 1, PHOTOMETRIC_MINISBLACK),
                    d.width, d.height, 1, d.bytes);
}

inline void WriteRgbTiff8(const std::filesystem::path& path, int w, int h,
                          const std::vector<uint8_t>& rgb) {
  detail::WriteRows(detail::OpenForWrite(path, w, h, 8, 3, PHOTOMETRIC_RGB), w, h, 3, rgb);
}

inline void WriteTiff16(const std::filesystem::path& path, int w, int h, uint16_t photometric,
                        int spp, const std::vector<uint16_t>& samples) {
  detail::WriteRows(detail::OpenForWrite(path, w, h, 16, spp, photometric), w, h, spp, samples);
}

// The same 16-bit samples (interleaved per pixel) in 16 x 16 tiles and/or one plane per sample.
inline void WriteTiff16Layout(const std::filesystem::path& path, int w, int h, uint16_t photometric,
                              int spp, const std::vector<uint16_t>& samples, bool tiled,
                              bool separate) {
  TIFF* tif = detail::OpenForWrite(path, w, h, 16, spp, photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  auto sample = [&](int x, int y, int s) -> uint16_t {
    return x < w && y < h ? samples[(size_t(y) * size_t(w) + size_t(x)) * size_t(spp) + size_t(s)] : 0;
  };
  const int planes = separate ? spp : 1, perPixel = separate ? 1 : spp;
  if (tiled) {
    const int t = 16;
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, uint32_t(t));
    TIFFSetField(tif, TIFFTAG_TILELENGTH, uint32_t(t));
    std::vector<uint16_t> tile(size_t(t * t * perPixel));
    for (int p = 0; p < planes; ++p)
      for (int ty = 0; ty < h; ty += t)
        for (int tx = 0; tx < w; tx += t) {
          for (int y = 0; y < t; ++y)
            for (int x = 0; x < t; ++x)
              for (int s = 0; s < perPixel; ++s)
                tile[size_t((y * t + x) * perPixel + s)] = sample(tx + x, ty + y, separate ? p : s);
          TIFFWriteTile(tif, tile.data(), uint32_t(tx), uint32_t(ty), 0, uint16_t(p));
        }
  } else {
    std::vector<uint16_t> row(size_t(w * perPixel));
    for (int p = 0; p < planes; ++p)
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
          for (int s = 0; s < perPixel; ++s) row[size_t(x * perPixel + s)] = sample(x, y, separate ? p : s);
        TIFFWriteScanline(tif, row.data(), uint32_t(y), uint16_t(p));
      }
  }
  TIFFClose(tif);
}

inline void WritePaletteTiff(const std::filesystem::path& path, int w, int h,
                             const std::vector<uint8_t>& indices, std::vector<uint16_t> red,
                             std::vector<uint16_t> green, std::vector<uint16_t> blue) {
  TIFF* tif = detail::OpenForWrite(path, w, h, 8, 1, PHOTOMETRIC_PALETTE);
  TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
  detail::WriteRows(tif, w, h, 1, indices);
}

// Rewrites the width and height entries of the first IFD of a little-endian classic TIFF.
inline bool PatchTiffSize(std::string& bytes, uint32_t width, uint32_t height) {
  auto u16 = [&](size_t at) { uint16_t v; std::memcpy(&v, bytes.data() + at, 2); return v; };
  auto u32 = [&](size_t at) { uint32_t v; std::memcpy(&v, bytes.data() + at, 4); return v; };
  if (bytes.size() < 8 || bytes.compare(0, 4, std::string("II*\0", 4)) != 0) return false;
  size_t ifd = u32(4);
  if (ifd + 2 > bytes.size()) return false;
  int patched = 0;
  for (size_t e = ifd + 2, n = u16(ifd); n > 0 && e + 12 <= bytes.size(); --n, e += 12) {
    uint16_t tag = u16(e);
    if (tag != TIFFTAG_IMAGEWIDTH && tag != TIFFTAG_IMAGELENGTH) continue;
    const uint16_t longType = 4;
    const uint32_t one = 1, value = tag == TIFFTAG_IMAGEWIDTH ? width : height;
    std::memcpy(bytes.data() + e + 2, &longType, 2);
    std::memcpy(bytes.data() + e + 4, &one, 4);
    std::memcpy(bytes.data() + e + 8, &value, 4);
    ++patched;
  }
  return patched == 2;
}

// The same BMP stored top-down: negative height in the header, rows in reverse order. Handles
// uncompressed BITMAPINFOHEADER files; returns an empty string for anything else.
inline std::string TopDownBmp(const std::string& bmp) {
  auto u32 = [&](size_t at) { uint32_t v; std::memcpy(&v, bmp.data() + at, 4); return v; };
  auto u16 = [&](size_t at) { uint16_t v; std::memcpy(&v, bmp.data() + at, 2); return v; };
  if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M' || u32(14) < 40 || u32(30) != 0) return {};
  const uint32_t offset = u32(10);
  const int32_t w = int32_t(u32(18)), h = int32_t(u32(22));
  if (w <= 0 || h <= 0) return {};
  const size_t rowBytes = (size_t(w) * u16(28) + 31) / 32 * 4;
  if (offset + rowBytes * size_t(h) > bmp.size()) return {};
  std::string out = bmp;
  const int32_t negative = -h;
  std::memcpy(out.data() + 22, &negative, 4);
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(out.data() + offset + size_t(y) * rowBytes,
                bmp.data() + offset + size_t(h - 1 - y) * rowBytes, rowBytes);
  return out;
}

// A JPEG with a Huffman table segment placed after its start marker that declares 300 codes,
// more than the 256 a table can hold.
inline std::string JpegWithOversizedHuffmanTable(const std::string& jpeg) {
  std::string dht = "\xFF\xC4";
  const uint16_t length = uint16_t(2 + 1 + 16 + 300);
  dht.push_back(char(length >> 8));
  dht.push_back(char(length & 0xFF));
  dht.push_back('\x00');   // DC table 0
  std::string counts(16, '\0');
  counts[14] = char(45);
  counts[15] = char(255);
  dht += counts;
  for (int i = 0; i < 300; ++i) dht.push_back(char(i & 0xFF));
  return jpeg.substr(0, 2) + dht + jpeg.substr(2);
}

// IEEE half precision of a value in [0, 65504] (round to nearest is not needed here: the
// values used are exact in half precision).
inline uint16_t FloatToHalf(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  const uint32_t sign = (bits >> 16) & 0x8000;
  const int32_t exponent = int32_t((bits >> 23) & 0xFF) - 127 + 15;
  const uint32_t mantissa = bits & 0x7FFFFF;
  if ((bits & 0x7FFFFFFF) == 0) return uint16_t(sign);
  if (exponent <= 0) return uint16_t(sign | ((mantissa | 0x800000) >> (14 - exponent)));
  return uint16_t(sign | uint32_t(exponent) << 10 | mantissa >> 13);
}

// A grey TIFF with 16-bit floating-point samples (SampleFormat 3).
inline void WriteHalfFloatTiff(const std::filesystem::path& path, int w, int h,
                               const std::vector<float>& values) {
  TIFF* tif = detail::OpenForWrite(path, w, h, 16, 1, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, uint16_t(SAMPLEFORMAT_IEEEFP));
  std::vector<uint16_t> halves(values.size());
  for (size_t i = 0; i < values.size(); ++i) halves[i] = FloatToHalf(values[i]);
  detail::WriteRows(tif, w, h, 1, halves);
}

// An RGB TIFF with 16-bit samples, Deflate-compressed in strips of 16 rows: a small file of a
// large image (a smooth ramp compresses to almost nothing).
inline void WriteLargeDeflateRgb16(const std::filesystem::path& path, int w, int h) {
  TIFF* tif = detail::OpenForWrite(path, w, h, 16, 3, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(16));
  std::vector<uint16_t> row(size_t(w) * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x)
      row[size_t(x) * 3] = row[size_t(x) * 3 + 1] = row[size_t(x) * 3 + 2] = uint16_t(y * 8);
    TIFFWriteScanline(tif, row.data(), uint32_t(y), 0);
  }
  TIFFClose(tif);
}

}  // namespace testsupport
