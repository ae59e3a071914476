// The glyph atlas (FreeType + fontconfig) and the text queues.
#include "render/text.h"

#include "gui/text_extent.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace varnex {
namespace {

// The letters a-p and q-z { | } ~ of a symbol font, as Unicode: cells 128-159.
constexpr char32_t kSymbolCells[32] = {
  // a       b       c       d       e       f       g       h
  0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3, 0x03B7,
  // i       j       k       l       m       n       o       p
  0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF, 0x03C0,
  // q       r       s       t       u       v       w       x
  0x03B8, 0x03C1, 0x03C3, 0x03C4, 0x03C5, 0x03D6, 0x03C9, 0x03BE,
  // y       z       {       |       }       ~       (empty)
  0x03C8, 0x03B6, U'{',   U'|',   U'}',   U'~',   0,      0,
};

// Pixel size of the font in the 26-pixel cells: its advance (0.6 em) is about half a cell, the
// width the text layout gives every character.
constexpr int kFontPixels = 24;
// Measured in pixels down from the top of the cell: the baseline at 18 leaves 26 - 18 = 8 rows for
// descenders.
constexpr int kBaselineInCell = 18;        // text rows
constexpr int kSymbolBaselineInCell = 16;  // the symbol rows sit two pixels higher

// The font file fontconfig picks for `family`, optionally one that has `needed`.
std::string MatchFont(const char* family, char32_t needed, int* index) {
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
  if (!pattern) return {};
  if (needed) {
    FcCharSet* set = FcCharSetCreate();
    FcCharSetAddChar(set, needed);
    // The pattern keeps its own reference to the set, so the one made here can be released
    // straight away.
    FcPatternAddCharSet(pattern, FC_CHARSET, set);
    FcCharSetDestroy(set);
  }
  // Both substitutions have to come before FcFontMatch: they apply the configured aliases and fill
  // in the properties that the pattern leaves open.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  // The result is the nearest font, not necessarily the family asked for or one holding `needed`.
  // FaceFor therefore checks the glyph again after opening the file.
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  std::string file;
  if (match) {
    FcChar8* path = nullptr;
    // The path belongs to `match`, so it is copied into the string before the pattern is
    // destroyed.
    if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
      file = reinterpret_cast<const char*>(path);
    *index = 0;
    // The index picks a face inside a collection file; 0 stays when the pattern names none.
    FcPatternGetInteger(match, FC_INDEX, 0, index);
    FcPatternDestroy(match);
  }
  return file;
}

// Owns the FreeType library and the faces opened from it. faces_ and files_ grow in step, and
// their order is the order of preference: the primary font first, then fallbacks as characters
// called for them.
class FontSet {
 public:
  // Faces go before the library, because FT_Done_FreeType destroys the faces that still belong to
  // it and their handles would then dangle.
  ~FontSet() {
    for (FT_Face f : faces_) FT_Done_Face(f);
    if (library_) FT_Done_FreeType(library_);
  }

  bool Open() {
    if (FT_Init_FreeType(&library_) != 0) return false;
    FcInit();
    return Add(MatchFont("DejaVu Sans Mono:style=Book", 0, &index_), index_) != nullptr;
  }

  // The primary face when it has the character, else a fallback fontconfig finds for it.
  FT_Face FaceFor(char32_t c) {
    // Glyph index 0 means the face lacks the character. A fallback opened for one character is
    // searched here for later ones too, which saves another fontconfig query.
    for (FT_Face f : faces_)
      if (FT_Get_Char_Index(f, c) != 0) return f;
    int index = 0;
    std::string file = MatchFont("monospace", c, &index);
    // A file already in the list had its face tried by the loop above, so opening it again is
    // pointless and the character stays without a glyph.
    if (file.empty() || std::find(files_.begin(), files_.end(), file) != files_.end())
      return nullptr;
    FT_Face f = Add(file, index);
    // The nearest match may still lack the character. The face then remains in the set, but the
    // caller gets null.
    return f && FT_Get_Char_Index(f, c) != 0 ? f : nullptr;
  }

 private:
  FT_Face Add(const std::string& file, int index) {
    if (file.empty()) return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Face(library_, file.c_str(), index, &face) != 0) return nullptr;
    // A width of 0 means the same as the height, so the em is 24 pixels both ways and a 0.6 em
    // advance is 14.4 pixels.
    FT_Set_Pixel_Sizes(face, 0, kFontPixels);
    faces_.push_back(face);
    files_.push_back(file);
    return face;
  }

  FT_Library library_ = nullptr;
  std::vector<FT_Face> faces_;
  std::vector<std::string> files_;
  int index_ = 0;
};

// Draws one glyph with its pen at (penX, baseline), clipped to the cell, taking the maximum
// coverage so that "≥" can be drawn over the cell it shares.
void RenderGlyph(FontSet& fonts, char32_t c, int cellX, int cellY, int baseline, uint8_t* atlas) {
  FT_Face face = fonts.FaceFor(c);
  // A character without a face leaves its cell as it was, which is blank after the atlas has been
  // cleared.
  if (!face || FT_Load_Char(face, c, FT_LOAD_RENDER) != 0) return;
  const FT_Bitmap& bm = face->glyph->bitmap;
  const int left = cellX + face->glyph->bitmap_left;
  // bitmap_top counts upwards from the baseline while atlas rows count downwards, hence the
  // subtraction: with baseline 18 and bitmap_top 17 the glyph starts one row below the top of the
  // cell.
  const int top = cellY + baseline - face->glyph->bitmap_top;
  for (unsigned by = 0; by < bm.rows; ++by) {
    const int y = top + int(by);
    // Clipping to the cell keeps an oversized glyph out of its neighbours and, for the border
    // cells, keeps the write inside the pixel array.
    if (y < cellY || y >= cellY + kAtlasCell) continue;
    for (unsigned bx = 0; bx < bm.width; ++bx) {
      const int x = left + int(bx);
      if (x < cellX || x >= cellX + kAtlasCell) continue;
      // The pitch is the length of a row in bytes and can exceed the width, so rows are stepped by
      // it and not by bm.width.
      uint8_t v = bm.buffer[by * unsigned(bm.pitch < 0 ? -bm.pitch : bm.pitch) + bx];
      uint8_t& dst = atlas[y * kAtlasSize + x];
      dst = std::max(dst, v);
    }
  }
}

}  // namespace

// For example, 144 gives kSymbolCells[16], which is U+03B8 (θ), and 176 gives U+00B0 (°). Codes
// 127, 158 and 159 and those outside 32-191 give 0.
char32_t GlyphCodepoint(int code) {
  if (code >= 32 && code < 127) return char32_t(code);
  if (code >= 128 && code < 160) return kSymbolCells[code - 128];
  if (code == kGlyphGreaterEqual) return U'\u2265';
  if (code > 160 && code < 192) return char32_t(code);  // Latin-1
  return 0;
}

bool TextRenderer::BuildFontAtlas(const ShaderLibrary& shaders) {
  shaders_ = &shaders;
  pixels_.fill(0);
  FontSet fonts;
  const bool haveFont = fonts.Open();
  if (!haveFont) std::fprintf(stderr, "varnex: no monospace font found for the text atlas\n");
  if (haveFont) {
    for (int code = 32; code < 192; ++code) {
      // Code 144 lands in row 9, column 0, so its cell starts at pixel (0, 234).
      const int row = code / 16, col = code % 16;
      const bool symbol = row == 8 || row == 9;
      if (char32_t c = GlyphCodepoint(code); c && code != kGlyphGreaterEqual)
        RenderGlyph(fonts, c, col * kAtlasCell, row * kAtlasCell,
                    symbol ? kSymbolBaselineInCell : kBaselineInCell, pixels_.data());
    }
    // Code 160 is row 10, column 0. It is left out of the loop and drawn here with the text
    // baseline.
    RenderGlyph(fonts, U'\u2265', 0, 10 * kAtlasCell, kBaselineInCell, pixels_.data());
  }

  GLuint tex = 0;
  glGenTextures(1, &tex);
  atlas_ = Texture(tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // The upload also happens without a font; the texture is then all zero and text draws as nothing
  // visible, but the GL objects exist.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, kAtlasSize, kAtlasSize, 0, GL_RED, GL_UNSIGNED_BYTE,
               pixels_.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);

  GLuint vao = 0, vbo = 0;
  glGenVertexArrays(1, &vao);
  glGenBuffers(1, &vbo);
  vao_ = VertexArray(vao);
  vbo_ = Buffer(vbo);
  glBindVertexArray(vao);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  // Storage for a full queue, 16384 x 32 = 524288 bytes, is reserved once. Draw only rewrites its
  // front part, so a count above kGlyphCapacity would not fit.
  glBufferData(GL_ARRAY_BUFFER, sizeof(GlyphVertex) * kGlyphCapacity, nullptr, GL_DYNAMIC_DRAW);
  glEnableVertexAttribArray(0);
  // The attributes follow GlyphVertex: code at byte 0, x, y and size at byte 4, the colour with
  // alpha at byte 16. A change to the struct has to be repeated here.
  glVertexAttribPointer(0, 1, GL_FLOAT, GL_FALSE, sizeof(GlyphVertex), nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(GlyphVertex),
                        reinterpret_cast<const void*>(4));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(GlyphVertex),
                        reinterpret_cast<const void*>(16));
  glBindVertexArray(0);
  return haveFont;
}

// Writes from `start` up to `capacity`, cuts what does not fit and returns the new end. The cast
// to unsigned char matters: byte 0x90 must become 144, since a negative code would mean an
// overbar.
int TextRenderer::AppendText(GlyphVertex* out, int start, int capacity, std::string_view text,
                             float x, float y, float size, const Colour& colour) const {
  int n = start;
  for (size_t i = 0; i < text.size() && n < capacity; ++i)
    out[n++] = {float(static_cast<unsigned char>(text[i])), x + float(i) * kGlyphAdvance * size, y, size,
                colour.r, colour.g, colour.b, 1.0f};
  return n;
}

// Works in two passes, the codes first and the positions afterwards, because `closing` can still
// replace a code already written and spaces are narrower than other glyphs.
int TextRenderer::AppendIndices(GlyphVertex* out, int start, int capacity, int i, int j, int k, float x,
                                float y, float size, std::string_view opening,
                                std::string_view closing, const Colour& colour,
                                float* advance) const {
  *advance = 0;
  if (i < -1000) return start;
  int n = start;
  auto push = [&](float code) {
    if (n < capacity) out[n++].code = code;
  };
  for (char c : opening) push(float(static_cast<unsigned char>(c)));
  const int values[3] = {i, j, k};
  for (int v : values) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%d", v);
    bool negative = false;
    // -12 is pushed as -49 and -50, the negated codes of '1' and '2', so both digits carry the
    // overbar.
    for (const char* d = digits; *d; ++d) {
      if (*d == '-') {
        negative = true;  // no minus glyph: the digits carry an overbar instead
        continue;
      }
      push(negative ? -float(*d) : float(*d));
    }
    push(32.0f);
  }
  if (!closing.empty()) {
    // This overwrites the space after the third number. (1 -1 0) becomes the codes 40, 49, 32,
    // -49, 32, 48, 41.
    if (n > start) out[n - 1].code = float(static_cast<unsigned char>(closing[0]));
    for (size_t c = 1; c < closing.size(); ++c) push(float(static_cast<unsigned char>(closing[c])));
  }
  float pen = x;
  for (int g = start; g < n; ++g) {
    GlyphVertex& gv = out[g];
    gv.x = pen;
    gv.y = y;
    gv.size = size;
    gv.r = colour.r;
    gv.g = colour.g;
    gv.b = colour.b;
    gv.a = 1.0f;
    // In that example five glyphs of 0.5 and two spaces of 0.3 make an advance of 3.1 x size, or
    // 62 at size 20.
    pen += (gv.code == 32.0f ? 0.3f : 0.5f) * size;
  }
  *advance = pen - x;
  return n;
}

// Shared by the queues and the immediate draws. It does nothing before BuildFontAtlas has set
// shaders_, and it leaves depth testing off and blending on for whatever is drawn next.
void TextRenderer::Draw(Program program, const GlyphVertex* glyphs, int count) {
  if (count <= 0 || !shaders_) return;
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, atlas_.id());
  glBindVertexArray(vao_.id());
  glUseProgram(shaders_->Get(program));
  glUniform1i(shaders_->Uniform(program, Uniform::tex), 0);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_.id());
  const GLsizeiptr bytes = GLsizeiptr(sizeof(GlyphVertex)) * count;
  // Invalidating the whole buffer lets the driver hand out new storage instead of waiting for an
  // earlier draw that still reads the old glyphs.
  if (void* dst = glMapBufferRange(GL_ARRAY_BUFFER, 0, bytes,
                                   GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT)) {
    std::memcpy(dst, glyphs, size_t(bytes));
    glUnmapBuffer(GL_ARRAY_BUFFER);
    glDrawArrays(GL_POINTS, 0, count);
  }
  glBindVertexArray(0);
}

void TextRenderer::DrawText(std::string_view text, float x, float y, float size,
                            const Colour& colour) {
  if (size == 0) return;
  const int n = AppendText(immediate_.data(), 0, kMaxTextLength,
                           text.substr(0, std::min<size_t>(text.size(), kMaxTextLength)), x, y,
                           size, colour);
  Draw(Program::TextProjected, immediate_.data(), n);
}

void TextRenderer::QueueText(std::string_view text, float x, float y, float size,
                             const Colour& colour) {
  projectedCount = AppendText(projected_.data(), projectedCount, kGlyphCapacity, text, x, y, size,
                              colour);
}

// The count is not reset, so the queue can be drawn again or read back. Starting a new one means
// setting projectedCount to 0; plainCount behaves the same way.
void TextRenderer::FlushText() { Draw(Program::TextProjected, projected_.data(), projectedCount); }

void TextRenderer::QueueIndices(int i, int j, int k, float x, float y, float size,
                                std::string_view opening, std::string_view closing,
                                const Colour& colour) {
  // Three ints need at most 30 digits and 3 spaces, so 100 free slots hold a label whole as long
  // as its brackets are short.
  if (plainCount > kGlyphCapacity - 100) return;
  float advance = 0;
  plainCount = AppendIndices(plain_.data(), plainCount, kGlyphCapacity, i, j, k, x, y, size, opening, closing,
                             colour, &advance);
}

void TextRenderer::FlushIndices() { Draw(Program::TextPlain, plain_.data(), plainCount); }

float TextRenderer::DrawIndices(int i, int j, int k, float x, float y, float size,
                                std::string_view opening, std::string_view closing,
                                const Colour& colour) {
  if (size == 0) return 0;
  // The immediate array is small; texts longer than it are cut.
  opening = opening.substr(0, std::min<size_t>(opening.size(), 200));
  // 200 + 200 characters and 33 for the numbers stay below the 512 glyphs of the array.
  closing = closing.substr(0, std::min<size_t>(closing.size(), 200));
  float advance = 0;
  const int n = AppendIndices(immediate_.data(), 0, int(immediate_.size()), i, j, k, x, y, size, opening, closing, colour,
                              &advance);
  Draw(Program::TextPlain, immediate_.data(), n);
  return advance;
}

}  // namespace varnex
