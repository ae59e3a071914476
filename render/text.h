// Text on the canvas: one 16 x 16 glyph atlas (26-pixel cells, rendered once with FreeType) and
// glyph quads expanded from one vertex per character by a geometry stage.
//
// Texts are byte strings whose bytes are glyph codes: 32-127 ASCII, 161-191 Latin-1 (176 is
// "°"), 128-159 Greek in the order of the letters a-p, q-z of a symbol font (128 α, 129 β,
// 134 γ, 144 θ, ...), 160 "≥". Write them as "\x90 aver %.3f" (θ aver ...). Every character
// advances 0.5 x size; there is no kerning.
//
// Colours are shown as passed except that the text programs do not exchange red and blue: what
// the screen shows is (b, g, r) of the colour given.
#pragma once

#include <GL/glew.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "gui/style.h"
#include "render/gl_handle.h"
#include "render/shader_library.h"

namespace varnex {

// Eight floats: code (negative: digit with an overbar), x, y, size, r, g, b, a.
struct GlyphVertex {
  float code, x, y, size, r, g, b, a;
};
static_assert(sizeof(GlyphVertex) == 32);

constexpr int kAtlasSize = 416;       // 16 cells of 26 pixels
constexpr int kAtlasCell = 26;
constexpr int kGlyphCapacity = 16384;
constexpr int kMaxTextLength = 256;   // DrawText draws at most this many characters

// Glyph codes of the symbol cells.
constexpr unsigned char kGlyphAlpha = 128, kGlyphBeta = 129, kGlyphGamma = 134,
                        kGlyphTheta = 144, kGlyphGreaterEqual = 160, kGlyphDegree = 176;

// The Unicode character that cell `code` shows (0 for an empty cell).
char32_t GlyphCodepoint(int code);

class TextRenderer {
 public:
  // Renders the atlas (fontconfig "DejaVu Sans Mono", or the closest monospace font, with
  // per-character fallback), uploads it and creates the glyph buffer. Remembers the two text
  // programs. Returns false when no font could be loaded (the atlas is then empty).
  bool BuildFontAtlas(const ShaderLibrary& shaders);

  // Immediate text with textProjected; the caller has set its "projection" (or relies on the
  // last value). At most 256 characters; size 0 draws nothing.
  void DrawText(std::string_view text, float x, float y, float size, const Colour& colour);

  // Projected queue (GUI texts): append, then draw everything queued with one call.
  void QueueText(std::string_view text, float x, float y, float size, const Colour& colour);
  void FlushText();

  // Plain queue (index labels of the views, device coordinates): "(h k l)", "[u v w]".
  // Nothing is queued when `i` is below -1000 (a triple without indices) or the queue is full.
  // The closing text's first character replaces the space after the third number.
  void QueueIndices(int i, int j, int k, float x, float y, float size, std::string_view opening,
                    std::string_view closing, const Colour& colour);
  void FlushIndices();
  // Builds the same triple and draws it at once; returns its advance (0 when size is 0 or
  // nothing was drawn).
  float DrawIndices(int i, int j, int k, float x, float y, float size, std::string_view opening,
                    std::string_view closing, const Colour& colour);

  int projectedCount = 0;
  int plainCount = 0;

  GLuint AtlasTexture() const { return atlas_.id(); }
  // The queued glyphs (tests and the export read them back).
  const GlyphVertex* PlainGlyphs() const { return plain_.data(); }
  const GlyphVertex* ProjectedGlyphs() const { return projected_.data(); }
  // The atlas as rendered (416 x 416, top row first), for tests.
  const std::array<uint8_t, kAtlasSize * kAtlasSize>& AtlasPixels() const { return pixels_; }

 private:
  int AppendText(GlyphVertex* out, int start, int capacity, std::string_view text, float x,
                 float y, float size, const Colour& colour) const;
  // Returns the new end index, writes the advance.
  int AppendIndices(GlyphVertex* out, int start, int capacity, int i, int j, int k, float x, float y,
                    float size, std::string_view opening, std::string_view closing,
                    const Colour& colour, float* advance) const;
  void Draw(Program program, const GlyphVertex* glyphs, int count);

  std::array<uint8_t, kAtlasSize * kAtlasSize> pixels_{};
  Texture atlas_;
  VertexArray vao_;
  Buffer vbo_;
  const ShaderLibrary* shaders_ = nullptr;
  // The projected and plain queues get their own arrays, and the immediate draws a third, so
  // queued glyphs survive an immediate text in between.
  std::array<GlyphVertex, kGlyphCapacity> projected_{};
  std::array<GlyphVertex, kGlyphCapacity> plain_{};
  std::array<GlyphVertex, 512> immediate_{};
};

}  // namespace varnex
