// The glyph atlas and the text operations, read back from the targets they draw into.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/gl_test_context.h"

using namespace varnex;

namespace {

RenderContext& Ctx() { return *rendertest::ContextOrFail(); }

// Coverage summed over one atlas cell.
int CellInk(const TextRenderer& text, int code) {
  const auto& px = text.AtlasPixels();
  const int x0 = (code % 16) * kAtlasCell, y0 = (code / 16) * kAtlasCell;
  int sum = 0;
  for (int y = y0; y < y0 + kAtlasCell; ++y)
    for (int x = x0; x < x0 + kAtlasCell; ++x) sum += px[size_t(y) * kAtlasSize + x];
  return sum;
}

TEST(GlyphAtlas, CellsHoldTheirCharacters) {
  const TextRenderer& text = Ctx().text;
  struct Case {
    const char* what;
    int code;
    bool inked;
  };
  const Case cases[] = {
    {"control codes are empty", 5, false},
    {"space", 32, false},
    {"A", 65, true},
    {"digit 7", 55, true},
    {"tilde", 126, true},
    {"DEL is empty", 127, false},
    {"alpha", kGlyphAlpha, true},
    {"beta", kGlyphBeta, true},
    {"gamma", kGlyphGamma, true},
    {"pi", 143, true},
    {"theta", kGlyphTheta, true},
    {"zeta", 153, true},
    {"brace of the symbol rows", 154, true},
    {"empty symbol cell", 158, false},
    {"empty symbol cell", 159, false},
    {"greater or equal", kGlyphGreaterEqual, true},
    {"degree", kGlyphDegree, true},
    {"inverted question mark", 191, true},
    {"upper cells are empty", 200, false},
    {"last cell", 255, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.code));
    if (c.inked)
      EXPECT_GT(CellInk(text, c.code), 255 * 15);
    else
      EXPECT_EQ(CellInk(text, c.code), 0);
  }
}

TEST(GlyphAtlas, GreekCellsAreNotTheLatinLetters) {
  const TextRenderer& text = Ctx().text;
  const auto& px = text.AtlasPixels();
  // alpha (128) against a (97), theta (144) against q (113): the glyphs differ in many texels.
  for (auto [greek, latin] : {std::pair{128, 97}, std::pair{144, 113}, std::pair{129, 98}}) {
    int differing = 0;
    for (int y = 0; y < kAtlasCell; ++y)
      for (int x = 0; x < kAtlasCell; ++x) {
        int a = px[size_t((greek / 16) * kAtlasCell + y) * kAtlasSize + (greek % 16) * kAtlasCell + x];
        int b = px[size_t((latin / 16) * kAtlasCell + y) * kAtlasSize + (latin % 16) * kAtlasCell + x];
        if (std::abs(a - b) > 100) ++differing;
      }
    EXPECT_GT(differing, 20) << greek << " vs " << latin;
  }
  EXPECT_EQ(GlyphCodepoint(kGlyphAlpha), U'\u03B1');
  EXPECT_EQ(GlyphCodepoint(kGlyphTheta), U'\u03B8');
  EXPECT_EQ(GlyphCodepoint(kGlyphGreaterEqual), U'\u2265');
  EXPECT_EQ(GlyphCodepoint(kGlyphDegree), U'\u00B0');
}

struct Region {
  int x0, y0, x1, y1;  // pixels, y from the top, half-open
};

// Lit pixels (any channel above 60) of an RGB image read top row first.
int LitPixels(const std::vector<uint8_t>& rgb, int width, Region r) {
  int n = 0;
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x) {
      rendertest::Rgb p = rendertest::PixelAt(rgb, width, x, y);
      if (p.r > 60 || p.g > 60 || p.b > 60) ++n;
    }
  return n;
}

void ClearWindowTarget(RenderContext& ctx) {
  ctx.windowTarget.Bind();
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// "Aα" drawn into the window target: ink in the cells of A and α, nothing elsewhere, and the
// colour shown with red and blue exchanged (the text programs do not exchange).
TEST(Text, DrawTextShowsGlyphsInTheirCells) {
  RenderContext& ctx = Ctx();
  const int w = rendertest::kWindowWidth, h = rendertest::kWindowHeight;
  ClearWindowTarget(ctx);
  glUseProgram(ctx.shaders[Program::TextProjected]);
  // (0, w/800, 0, h/800) over the whole 640 x 480 target: units of 800 pixels from the top-left.
  glUniform4f(ctx.shaders.Uniform(Program::TextProjected, Uniform::projection), 0.0f, 640.0f / 800,
              0.0f, 480.0f / 800);
  const float size = 40.0f / 800;  // 40-pixel cells, characters 20 pixels apart
  ctx.text.DrawText("A\x80", 10.0f / 800, 20.0f / 800, size, Colour{1.0f, 0.5f, 0.0f});
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  std::vector<uint8_t> shot;
  ctx.Screenshot(w, h, shot);
  const int litA = LitPixels(shot, w, {10, 20, 30, 60});
  const int litAlpha = LitPixels(shot, w, {30, 20, 50, 60});
  EXPECT_GT(litA, 40);
  EXPECT_GT(litAlpha, 40);
  EXPECT_EQ(LitPixels(shot, w, {0, 0, w, 18}), 0);       // above the text
  EXPECT_EQ(LitPixels(shot, w, {0, 62, w, h}), 0);       // below it
  EXPECT_EQ(LitPixels(shot, w, {60, 0, w, h}), 0);       // right of it
  // Brightest pixel of the A: colour (1, 0.5, 0) is shown as (0, 0.5, 1).
  rendertest::Rgb best{0, 0, 0};
  for (int y = 20; y < 60; ++y)
    for (int x = 10; x < 30; ++x) {
      rendertest::Rgb p = rendertest::PixelAt(shot, w, x, y);
      if (p.b > best.b) best = p;
    }
  EXPECT_GT(best.b, 200);
  EXPECT_NEAR(best.g, best.b / 2, 20);
  EXPECT_LT(best.r, 10);
}

TEST(Text, SizeZeroDrawsNothingAndLongTextsStopAt256) {
  RenderContext& ctx = Ctx();
  ClearWindowTarget(ctx);
  glUseProgram(ctx.shaders[Program::TextProjected]);
  // x in units of 1/1000 of the 640-pixel width: 0.64 pixel per unit.
  glUniform4f(ctx.shaders.Uniform(Program::TextProjected, Uniform::projection), 0.0f, 1000.0f, 0.0f,
              1000.0f);
  ctx.text.DrawText("MMMM", 10, 10, 0, Colour{1, 1, 1});
  std::vector<uint8_t> shot;
  ctx.Screenshot(640, 480, shot);
  EXPECT_EQ(LitPixels(shot, 640, {0, 0, 640, 480}), 0);

  // 300 characters 2 units (1.28 px) apart, each 4 units (2.6 x 1.9 px) big, at y 48 px: the
  // 256th ends near x 329.
  const std::string text(300, 'M');
  ctx.text.DrawText(text, 0, 100, 4, Colour{1, 1, 1});
  ctx.Screenshot(640, 480, shot);
  EXPECT_GT(LitPixels(shot, 640, {250, 44, 320, 54}), 20);  // characters 195-250
  EXPECT_EQ(LitPixels(shot, 640, {335, 0, 640, 480}), 0);   // from character 261 on
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(Text, QueueIndicesBuildsTheTripleWithBarsAndSpaces) {
  TextRenderer& text = Ctx().text;
  struct Case {
    const char* name;
    int i, j, k;
    const char *opening, *closing;
    std::vector<float> codes;
    float advance;  // in units of size
  };
  const Case cases[] = {
    {"(1 -1 0)", 1, -1, 0, "(", ")", {'(', '1', ' ', -'1', ' ', '0', ')'}, 0.5f * 5 + 0.3f * 2},
    {"[1 1 1]", 1, 1, 1, "[", "]", {'[', '1', ' ', '1', ' ', '1', ']'}, 0.5f * 5 + 0.3f * 2},
    {"[0 0 -12]", 0, 0, -12, "[", "]", {'[', '0', ' ', '0', ' ', -'1', -'2', ']'}, 0.5f * 6 + 0.3f * 2},
    {"closing with a suffix", 2, 0, 0, "[", "]:", {'[', '2', ' ', '0', ' ', '0', ']', ':'}, 0.5f * 6 + 0.6f},
    {"no closing keeps the space", 3, 4, 5, "", "", {'3', ' ', '4', ' ', '5', ' '}, 0.5f * 3 + 0.9f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    text.plainCount = 10;  // appends after what is queued
    text.QueueIndices(c.i, c.j, c.k, 0.25f, -0.5f, 0.1f, c.opening, c.closing, Colour{1, 0, 0});
    ASSERT_EQ(text.plainCount, 10 + int(c.codes.size()));
    const GlyphVertex* g = text.PlainGlyphs() + 10;
    float x = 0.25f;
    for (size_t n = 0; n < c.codes.size(); ++n) {
      EXPECT_EQ(g[n].code, c.codes[n]) << n;
      EXPECT_NEAR(g[n].x, x, 1e-6) << n;
      EXPECT_EQ(g[n].y, -0.5f);
      EXPECT_EQ(g[n].size, 0.1f);
      EXPECT_EQ(g[n].a, 1.0f);
      x += (g[n].code == 32.0f ? 0.3f : 0.5f) * 0.1f;
    }
    EXPECT_NEAR(x - 0.25f, c.advance * 0.1f, 1e-6);
  }
  text.plainCount = 3;
  text.QueueIndices(-1001, 1, 1, 0, 0, 0.1f, "[", "]", Colour{});
  EXPECT_EQ(text.plainCount, 3);
  text.plainCount = 16285;  // full
  text.QueueIndices(1, 1, 1, 0, 0, 0.1f, "[", "]", Colour{});
  EXPECT_EQ(text.plainCount, 16285);
  text.plainCount = 0;
}

TEST(Text, DrawIndicesReturnsTheAdvance) {
  RenderContext& ctx = Ctx();
  ctx.viewTarget.Bind();
  EXPECT_NEAR(ctx.text.DrawIndices(1, 1, 1, 0, 0, 0.2f, "[", "]", Colour{1, 1, 1}),
              (0.5f + 3 * 0.5f + 2 * 0.3f + 0.5f) * 0.2f, 1e-6);
  EXPECT_EQ(ctx.text.DrawIndices(1, 1, 1, 0, 0, 0.0f, "[", "]", Colour{1, 1, 1}), 0.0f);
  EXPECT_EQ(ctx.text.DrawIndices(-1001, 1, 1, 0, 0, 0.2f, "[", "]", Colour{1, 1, 1}), 0.0f);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Lit pixels in the top rows of a digit's cell: the overbar of a negative index.
TEST(Text, NegativeDigitsCarryAnOverbar) {
  RenderContext& ctx = Ctx();
  struct Case {
    int index;
    bool bar;
  };
  for (const Case c : {Case{-1, true}, Case{1, false}, Case{-7, true}, Case{7, false}}) {
    SCOPED_TRACE(c.index);
    ClearWindowTarget(ctx);
    // Device (-1, -1) is the top-left; size 0.5 device units = 160 x 120 pixels of the target.
    const float size = 0.5f;
    ctx.text.DrawIndices(c.index, 0, 0, -1.0f, -1.0f, size, "", "", Colour{1, 1, 1});
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    std::vector<uint8_t> shot;
    ctx.Screenshot(640, 480, shot);
    // The first glyph's cell covers columns 0-159 and rows 0-119; the bar lies in rows 0-13
    // and columns 16-112, the digit's ink in the left 55 % of the cell.
    const int barPixels = LitPixels(shot, 640, {92, 3, 110, 12});
    if (c.bar)
      EXPECT_GT(barPixels, 18 * 9 * 9 / 10);
    else
      EXPECT_EQ(barPixels, 0);
  }
}

TEST(Text, FlushDrawsEveryQueuedText) {
  RenderContext& ctx = Ctx();
  ClearWindowTarget(ctx);
  glUseProgram(ctx.shaders[Program::TextProjected]);
  glUniform4f(ctx.shaders.Uniform(Program::TextProjected, Uniform::projection), 0.0f, 640.0f / 800,
              0.0f, 480.0f / 800);
  ctx.text.projectedCount = 0;
  const float size = 40.0f / 800;
  ctx.text.QueueText("H", 10.0f / 800, 10.0f / 800, size, Colour{1, 1, 1});
  ctx.text.QueueText("H", 10.0f / 800, 300.0f / 800, size, Colour{1, 1, 1});
  EXPECT_EQ(ctx.text.projectedCount, 2);
  std::vector<uint8_t> shot;
  ctx.Screenshot(640, 480, shot);
  EXPECT_EQ(LitPixels(shot, 640, {0, 0, 640, 480}), 0);  // nothing before the flush
  ctx.text.FlushText();
  ctx.Screenshot(640, 480, shot);
  EXPECT_GT(LitPixels(shot, 640, {10, 10, 30, 50}), 40);
  EXPECT_GT(LitPixels(shot, 640, {10, 300, 30, 340}), 40);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  ctx.text.projectedCount = 0;
}

}  // namespace
