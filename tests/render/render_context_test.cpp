// Render targets, the presentation's row order and colour exchange, and the screenshot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/gl_test_context.h"

using namespace varnex;
using rendertest::PixelAt;

namespace {

RenderContext& Ctx() { return *rendertest::ContextOrFail(); }

TEST(RenderContext, CreatesWithStatusZeroAndBindsWindowTarget) {
  ASSERT_EQ(rendertest::SharedContextStatus(), 0);
  RenderContext& ctx = Ctx();
  EXPECT_EQ(ctx.windowTarget.width, rendertest::kScreenWidth);
  EXPECT_EQ(ctx.windowTarget.height, rendertest::kScreenHeight);
  EXPECT_EQ(ctx.drawSize[0], 800);
  EXPECT_EQ(ctx.drawSize[1], 800);
  EXPECT_NE(ctx.patternTexture.id(), 0u);
  EXPECT_NE(ctx.masterPatternTexture.id(), 0u);
  EXPECT_NE(ctx.pointVertexArray.id(), 0u);
}

TEST(RenderContext, ErrorMessageCarriesTheCode) {
  EXPECT_EQ(ContextErrorMessage(2), "OpenGL cannot be initialized. Error code: 2");
  EXPECT_EQ(ContextErrorMessage(-1), "OpenGL cannot be initialized. Error code: -1");
}

TEST(RenderContext, TargetsHaveTheirSizesFormatsAndDepth) {
  RenderContext& ctx = Ctx();
  struct Case {
    const char* name;
    const RenderTarget* target;
    int size;
    GLint format;  // 0: the driver's choice
    bool depth;
  };
  const Case cases[] = {
    // name                  target                     size  format     depth
    {"viewTarget",          &ctx.viewTarget,           800,  GL_RGB8,   true},
    {"funkTarget",          &ctx.funkTarget,           800,  GL_R32F,   true},
    {"exportTarget",        &ctx.exportTarget,         800,  GL_RGB8,   true},
    {"stereoPatternTarget", &ctx.stereoPatternTarget,  800,  0,         true},
    {"zoomEdgeTarget",      &ctx.zoomEdgeTarget,       256,  GL_R32F,   false},
    {"zoomRawTarget",       &ctx.zoomRawTarget,        256,  GL_R32F,   false},
    {"zoomDisplayTarget",   &ctx.zoomDisplayTarget,    256,  GL_RGB8,   false},
    {"profileTarget",       &ctx.profileTarget,        1024, GL_R32F,   false},
    {"derivativeTarget",    &ctx.derivativeTarget,     1024, GL_R32F,   false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.target->width, c.size);
    EXPECT_EQ(c.target->height, c.size);
    glBindTexture(GL_TEXTURE_2D, c.target->color.id());
    GLint w = 0, h = 0, format = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    EXPECT_EQ(w, c.size);
    EXPECT_EQ(h, c.size);
    if (c.format) {
      EXPECT_EQ(format, c.format);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, c.target->fbo.id());
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    GLint depthType = GL_NONE;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &depthType);
    EXPECT_EQ(depthType != GL_NONE, c.depth);
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Draws a horizontal band from device y0 to y1 (y = -1 is the top) with screenLine.
void DrawBand(RenderContext& ctx, float y0, float y1, float r, float g, float b) {
  const float mid = (y0 + y1) / 2;
  const float points[4] = {-1.0f, mid, 1.0f, mid};
  GLuint vao = 0, vbo = 0;
  glGenVertexArrays(1, &vao);
  glGenBuffers(1, &vbo);
  glBindVertexArray(vao);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBufferData(GL_ARRAY_BUFFER, sizeof points, points, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
  const GLuint p = ctx.shaders[Program::ScreenLine];
  glUseProgram(p);
  // windowSize (2, 2) makes the half width `thickness` device units.
  glUniform2f(glGetUniformLocation(p, "windowSize"), 2.0f, 2.0f);
  glUniform1f(glGetUniformLocation(p, "thickness"), (y1 - y0) / 2);
  glUniform4f(glGetUniformLocation(p, "vertColor4"), r, g, b, 1.0f);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);  // the soft profile's alpha is not wanted here
  glDrawArrays(GL_LINES, 0, 2);
  glBindVertexArray(0);
  glDeleteBuffers(1, &vbo);
  glDeleteVertexArrays(1, &vao);
}

// A colour given to a shader as (r, g, b) appears on the screen as (r, g, b); a constant written
// into the target unexchanged appears with red and blue exchanged; row 0 is the top.
TEST(RenderContext, ScreenshotShowsUniformColoursAsGivenTopRowFirst) {
  RenderContext& ctx = Ctx();
  const int w = rendertest::kWindowWidth, h = rendertest::kWindowHeight;
  ctx.windowTarget.Bind();
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // Device y of the target spans its full height (480 rows); the client shows rows 0..119.
  const float rowToDevice = 2.0f / rendertest::kScreenHeight;
  DrawBand(ctx, -1.0f, -1.0f + 40 * rowToDevice, 1.0f, 0.0f, 0.0f);           // rows 0-39
  DrawBand(ctx, -1.0f + 40 * rowToDevice, -1.0f + 80 * rowToDevice, 0.3f, 0.3f, 0.8f);  // 40-79
  // A constant (0, 0, 1) written as it is: shown red.
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 80, w, 20);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  std::vector<uint8_t> shot;
  ctx.Screenshot(w, h, shot);
  ASSERT_EQ(shot.size(), size_t(w * h * 3));
  struct Case {
    const char* what;
    int row;
    int r, g, b;
  };
  const Case cases[] = {
    {"red uniform, top rows", 10, 255, 0, 0},
    {"blue-grey uniform", 60, 77, 77, 204},
    {"constant (0, 0, 1)", 90, 255, 0, 0},
    {"untouched", 110, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int x : {0, w / 2, w - 1}) {
      rendertest::Rgb p = PixelAt(shot, w, x, c.row);
      EXPECT_NEAR(p.r, c.r, 2);
      EXPECT_NEAR(p.g, c.g, 2);
      EXPECT_NEAR(p.b, c.b, 2);
    }
  }
}

// The back buffer after PresentFrame holds exactly what the screenshot returns.
TEST(RenderContext, PresentFrameShowsWhatTheScreenshotReturns) {
  RenderContext& ctx = Ctx();
  const int w = rendertest::kWindowWidth, h = rendertest::kWindowHeight;
  ctx.windowTarget.Bind();
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  // A memory-blue square at the top-left (rows 0-29, columns 0-49) and green at the bottom right
  // of the client area.
  glScissor(0, 0, 50, 30);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glScissor(w - 40, h - 20, 40, 20);
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);

  std::vector<uint8_t> shot, screen;
  ctx.Screenshot(w, h, shot);
  ctx.PresentFrame(w, h);
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  // PresentFrame leaves windowTarget bound for the next frame.
  GLint bound = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(GLuint(bound), ctx.windowTarget.fbo.id());
  RenderContext::ReadBackBuffer(w, h, screen);
  ASSERT_EQ(screen.size(), shot.size());
  int mismatches = 0, first = -1;
  for (size_t i = 0; i < shot.size(); ++i)
    if (screen[i] != shot[i] && mismatches++ == 0) first = int(i);
  EXPECT_EQ(mismatches, 0) << "first at pixel " << first / 3 % w << "," << first / 3 / w
                           << " screen " << int(screen[first]) << " shot " << int(shot[first]);
  rendertest::Rgb topLeft = PixelAt(screen, w, 5, 5);
  EXPECT_EQ(topLeft.r, 255);
  EXPECT_EQ(topLeft.b, 0);
  rendertest::Rgb bottomRight = PixelAt(screen, w, w - 5, h - 5);
  EXPECT_EQ(bottomRight.g, 255);
  rendertest::Rgb middle = PixelAt(screen, w, w / 2, h / 2);
  EXPECT_EQ(middle.r + middle.g + middle.b, 0);
}

}  // namespace
