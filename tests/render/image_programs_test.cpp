// The per-pixel integrations: Funk transform of a flat pattern and the Sobel edge filter.
#include <gtest/gtest.h>

#include <vector>

#include "render/gl_test_context.h"

using namespace varnex;

namespace {

RenderContext& Ctx() { return *rendertest::ContextOrFail(); }

void DrawPoint(RenderContext& ctx) {
  glBindVertexArray(ctx.pointVertexArray.id());
  glDrawArrays(GL_POINTS, 0, 1);
  glBindVertexArray(0);
}

// A flat grey pattern: planes parallel to the detector never meet it (value 0); planes through
// the pattern centre average the grey over their samples on the pattern.
TEST(ImagePrograms, FunkTransformOfAFlatPattern) {
  RenderContext& ctx = Ctx();
  const uint8_t grey[16 * 3] = {128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128,
                                128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128,
                                128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128,
                                128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128};
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, ctx.patternTexture.id());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, 4, 4, 0, GL_RGB, GL_UNSIGNED_BYTE, grey);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

  ctx.funkTarget.Bind();
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  const GLuint p = ctx.shaders[Program::FunkStereo];
  glUseProgram(p);
  const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  glUniformMatrix3fv(glGetUniformLocation(p, "rotMx"), 1, GL_FALSE, id);
  glUniform1i(glGetUniformLocation(p, "tex"), 0);
  glUniform1f(glGetUniformLocation(p, "textureScale"), 1.0f);
  glUniform1f(glGetUniformLocation(p, "y_to_x"), 1.0f);
  glUniform3f(glGetUniformLocation(p, "PC"), 0.5f, 0.5f, 0.5f);
  glUniform2f(glGetUniformLocation(p, "minmax"), 0.0f, 1.0f);
  glUniform1f(glGetUniformLocation(p, "pattBrightness"), 1.0f);
  DrawPoint(ctx);
  glDisable(GL_DEPTH_TEST);
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  std::vector<float> red;
  RenderContext::ReadRed(ctx.funkTarget, red);
  auto at = [&](int x, int y) { return red[size_t(y) * 800 + x]; };
  EXPECT_NEAR(at(400, 400), 0.0f, 1e-6);  // normal on the view axis: the plane misses the pattern
  // Near the rim the normal lies in the detector plane: the plane runs through the pattern
  // centre and sees the grey on many of its 400 samples, but the count starts at 1.
  for (auto [x, y] : {std::pair{790, 400}, std::pair{400, 10}, std::pair{120, 120}}) {
    EXPECT_GT(at(x, y), 0.45f) << x << "," << y;
    EXPECT_LT(at(x, y), 128.0f / 255.0f) << x << "," << y;
  }
}

// A step from 0.5 to 1 at column 128: dark at the step, white on the flat parts.
TEST(ImagePrograms, SobelEdgeDarkensTheStepOnly) {
  RenderContext& ctx = Ctx();
  ctx.zoomRawTarget.Bind();
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0.5f, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  glScissor(128, 0, 128, 256);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);

  ctx.zoomEdgeTarget.Bind();
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  const GLuint p = ctx.shaders[Program::SobelEdge];
  glUseProgram(p);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, ctx.zoomRawTarget.color.id());
  glUniform1i(glGetUniformLocation(p, "tex"), 0);
  DrawPoint(ctx);
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  std::vector<float> red;
  RenderContext::ReadRed(ctx.zoomEdgeTarget, red);
  auto at = [&](int x, int y) { return red[size_t(y) * 256 + x]; };
  for (int y : {20, 128, 230}) {
    EXPECT_NEAR(at(60, y), 1.0f, 1e-4) << y;
    EXPECT_NEAR(at(200, y), 1.0f, 1e-4) << y;
    EXPECT_LT(at(128, y), 0.0f) << y;  // 1 - 1.5 * 1.56: a strong edge saturates below black
  }
}

}  // namespace
