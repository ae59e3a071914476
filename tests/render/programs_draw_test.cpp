// Each program draws without a GL error, and a few pictures land where the views expect them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "render/gl_test_context.h"

using namespace varnex;

namespace {

RenderContext& Ctx() { return *rendertest::ContextOrFail(); }

// A scratch vertex array whose attributes 0, 1, 2 read vec4, vec4 and float from one buffer of
// vertices of nine floats.
struct ScratchVertices {
  GLuint vao = 0, vbo = 0;
  explicit ScratchVertices(const std::vector<float>& data) {
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.size() * sizeof(float)), data.data(), GL_STATIC_DRAW);
    const GLsizei stride = 9 * sizeof(float);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(16));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 1, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(32));
  }
  ~ScratchVertices() {
    glBindVertexArray(0);
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
  }
};

void SetIdentityRot(GLuint p) {
  const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  glUniformMatrix3fv(glGetUniformLocation(p, "rotMx"), 1, GL_FALSE, id);
}

TEST(Programs, EveryProgramDrawsWithoutGlError) {
  RenderContext& ctx = Ctx();
  struct Case {
    Program program;
    GLenum primitive;
    int count;
  };
  const Case cases[] = {
    {Program::StereoPattern, GL_TRIANGLES, 3},    {Program::StereoCircle, GL_LINE_STRIP, 4},
    {Program::StereoPoleMarker, GL_TRIANGLES, 3}, {Program::GnomonicPole, GL_POINTS, 4},
    {Program::GnomonicTrace, GL_POINTS, 4},       {Program::GnomonicConic, GL_LINE_STRIP, 4},
    {Program::FunkStereo, GL_POINTS, 1},          {Program::StereoPoleDot, GL_POINTS, 4},
    {Program::StereoBandRing, GL_POINTS, 4},      {Program::FunkZoom, GL_POINTS, 1},
    {Program::ZoomDisplay, GL_POINTS, 1},         {Program::StereoGreatCircle, GL_LINES, 4},
    {Program::MasterFunkStereo, GL_POINTS, 1},    {Program::MasterFunkAngular, GL_POINTS, 1},
    {Program::Sphere3d, GL_TRIANGLES, 3},         {Program::Line3d, GL_POINTS, 1},
    {Program::CirclePanel, GL_POINTS, 1},         {Program::RectPanel, GL_POINTS, 1},
    {Program::ScreenLine, GL_LINE_STRIP, 4},      {Program::SobelEdge, GL_POINTS, 1},
    {Program::ProfileSampler, GL_POINTS, 2},      {Program::ProfileDerivative, GL_POINTS, 2},
    {Program::TextProjected, GL_POINTS, 4},       {Program::TextPlain, GL_POINTS, 4},
    {Program::ButtonBox, GL_POINTS, 4},           {Program::ComboBox, GL_POINTS, 4},
    {Program::CheckRadio, GL_POINTS, 4},          {Program::Slider, GL_POINTS, 4},
    {Program::PanelBox, GL_POINTS, 4},            {Program::Present, GL_POINTS, 1},
    {Program::GnomonicImage, GL_POINTS, 1},       {Program::GnomonicOverlay, GL_LINES, 4},
    {Program::FunkCopy, GL_TRIANGLE_STRIP, 4},    {Program::FunkSpherePattern, GL_TRIANGLE_STRIP, 4},
    {Program::FunkSphereMaster, GL_TRIANGLE_STRIP, 4}, {Program::FunkResample, GL_TRIANGLE_STRIP, 4},
  };
  static_assert(std::size(cases) == size_t(kProgramCount));
  std::vector<float> data;
  for (int v = 0; v < 4; ++v) {
    const float a = 0.3f * float(v + 1);
    const float vertex[9] = {0.2f * a, 0.3f, 0.9f, float(v), 1, 0.5f, 0.25f, 1, 0.1f * a};
    data.insert(data.end(), vertex, vertex + 9);
  }
  ScratchVertices vertices(data);
  ctx.viewTarget.Bind();
  // A GL error does not depend on how many pixels a draw covers: the view's corner takes the
  // draws, so that the transforms' and samplers' full-view quads cost a fraction of the view.
  glViewport(0, 0, 100, 100);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, ctx.zoomDisplayTarget.color.id());
  for (const Case& c : cases) {
    SCOPED_TRACE(ProgramName(c.program));
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const GLuint p = ctx.shaders[c.program];
    glUseProgram(p);
    SetIdentityRot(p);
    glDrawArrays(c.primitive, 0, c.count);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
  glFinish();
  glViewport(0, 0, 800, 800);
}

// Pixel (x, y) of the 800 x 800 view, y from the top, as stored (no exchange).
rendertest::Rgb ViewPixel(const std::vector<uint8_t>& rgba, int x, int y) {
  const uint8_t* p = rgba.data() + (size_t(y) * 800 + x) * 4;
  return {p[0], p[1], p[2]};
}

void ClearView(RenderContext& ctx) {
  ctx.viewTarget.Bind();
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_DEPTH_TEST);
}

// A horizontal trace through the pattern's middle lies on row 400 of the gnomonic view, in the
// colour passed (written exchanged in memory).
TEST(Programs, GnomonicTraceCrossesTheMiddleOfTheView) {
  RenderContext& ctx = Ctx();
  ClearView(ctx);
  const float yToX = 4.0f / 3.0f;
  // x0, y0, a, b | r, g, b, - | width
  std::vector<float> data = {0.5f, 0.5f / yToX, 1, 0, 1, 0.5f, 0, 0, 4};
  ScratchVertices vertices(data);
  const GLuint p = ctx.shaders[Program::GnomonicTrace];
  glUseProgram(p);
  glUniform2f(glGetUniformLocation(p, "scalePatt"), 2.0f, yToX);
  glDrawArrays(GL_POINTS, 0, 1);
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  std::vector<uint8_t> rgba;
  RenderContext::ReadRgba(ctx.viewTarget, rgba);
  for (int x : {5, 400, 795}) {
    rendertest::Rgb on = ViewPixel(rgba, x, 400);
    EXPECT_GT(on.b, 200) << x;            // red 1 stored in the blue channel
    EXPECT_NEAR(on.g, on.b / 2, 20) << x;
    EXPECT_LT(on.r, 10) << x;
    rendertest::Rgb off = ViewPixel(rgba, x, 380);
    EXPECT_EQ(off.r + off.g + off.b, 0) << x;
  }
}

// Great circles in the stereographic layout: the plane x = 0 is the vertical diameter, the
// equator (normal along the view axis) the rim of the disc.
TEST(Programs, StereoCircleDrawsGreatCirclesWhereTheyProject) {
  RenderContext& ctx = Ctx();
  std::vector<float> circle;
  for (int l = 0; l < 256; ++l) {
    const float m = float(l) * 2.0f * 3.141592f / 255.0f;
    const float v[9] = {std::sin(m), std::cos(m), 0, 0, 0, 0, 0, 0, 0};
    circle.insert(circle.end(), v, v + 9);
  }
  ScratchVertices vertices(circle);
  const GLuint p = ctx.shaders[Program::StereoCircle];
  struct Case {
    const char* name;
    float nx, ny, nz;
    int litX, litY, darkX, darkY;
  };
  const Case cases[] = {
    {"plane x = 0", 1, 0, 0, 400, 200, 300, 200},
    {"plane y = 0", 0, 1, 0, 600, 400, 600, 300},
    {"equator", 0, 0, 1, 1, 400, 400, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearView(ctx);
    glUseProgram(p);
    SetIdentityRot(p);
    glUniform3f(glGetUniformLocation(p, "traceNormal"), c.nx, c.ny, c.nz);
    glUniform1f(glGetUniformLocation(p, "theta"), 0.0f);
    glUniform1f(glGetUniformLocation(p, "thickness"), 2.0f);
    glUniform1f(glGetUniformLocation(p, "dottedLine"), 0.0f);
    glUniform4f(glGetUniformLocation(p, "vertColor4"), 1, 1, 1, 1);
    glDrawArrays(GL_LINE_STRIP, 0, 256);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    std::vector<uint8_t> rgba;
    RenderContext::ReadRgba(ctx.viewTarget, rgba);
    int lit = 0;
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx)
        lit = std::max(lit, int(ViewPixel(rgba, std::clamp(c.litX + dx, 0, 799),
                                          std::clamp(c.litY + dy, 0, 799)).g));
    EXPECT_GT(lit, 150);
    EXPECT_EQ(ViewPixel(rgba, c.darkX, c.darkY).g, 0);
  }
}

// The frame of a rectangular panel: the front panel's bar is shown blue-grey, the content is
// the texture, the grip light grey.
TEST(Programs, RectPanelShowsBarContentAndGrip) {
  RenderContext& ctx = Ctx();
  // Content: the zoom display target filled with memory green.
  ctx.zoomDisplayTarget.Bind();
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // Panel of 200 x 100 content pixels plus a 20-pixel bar at the top-left of the window target.
  ctx.windowTarget.Bind();
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glViewport(0, 0, 200, 120);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  const GLuint p = ctx.shaders[Program::RectPanel];
  glUseProgram(p);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, ctx.zoomDisplayTarget.color.id());
  glUniform1i(glGetUniformLocation(p, "tex"), 0);
  glUniform1f(glGetUniformLocation(p, "barThick"), 20.0f / 100.0f);
  glUniform3f(glGetUniformLocation(p, "barColor"), 0.3f, 0.3f, 0.8f);
  glUniform1f(glGetUniformLocation(p, "ratio"), 2.0f);
  glUniform1f(glGetUniformLocation(p, "closeButton"), 1.0f);
  glBindVertexArray(ctx.pointVertexArray.id());
  glDrawArrays(GL_POINTS, 0, 1);
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  std::vector<uint8_t> shot;
  ctx.Screenshot(200, 120, shot);
  struct Case {
    const char* what;
    int x, y, r, g, b;
  };
  const Case cases[] = {
    {"bar", 50, 10, 77, 77, 204},
    {"content", 100, 60, 0, 255, 0},
    {"grip", 195, 115, 179, 179, 179},
    {"close cross centre", 190, 10, 255, 255, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rendertest::Rgb px = rendertest::PixelAt(shot, 200, c.x, c.y);
    EXPECT_NEAR(px.r, c.r, 3);
    EXPECT_NEAR(px.g, c.g, 3);
    EXPECT_NEAR(px.b, c.b, 3);
  }
}

}  // namespace
