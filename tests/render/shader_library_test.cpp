// Every program of the library compiles and links on the software renderer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "render/gl_test_context.h"
#include "render/shader_library.h"

using namespace varnex;

namespace {

RenderContext& Ctx() { return *rendertest::ContextOrFail(); }

TEST(ShaderLibrary, EveryProgramCompilesAndLinks) {
  RenderContext& ctx = Ctx();
  for (int i = 0; i < kProgramCount; ++i) {
    const Program p = static_cast<Program>(i);
    SCOPED_TRACE(ProgramName(p));
    EXPECT_TRUE(ctx.shaders.Linked(p));
    EXPECT_NE(ctx.shaders.Get(p), 0u);
    GLint status = GL_FALSE;
    glGetProgramiv(ctx.shaders.Get(p), GL_LINK_STATUS, &status);
    EXPECT_EQ(status, GL_TRUE);
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(ShaderLibrary, ProgramsAreNamedAndLinkedInTheDocumentedOrder) {
  const char* expected[] = {
    "stereoPattern", "stereoCircle", "stereoPoleMarker", "gnomonicPole", "gnomonicTrace",
    "gnomonicConic", "funkStereo", "stereoPoleDot", "stereoBandRing", "funkZoom", "zoomDisplay",
    "stereoGreatCircle", "masterFunkStereo", "masterFunkAngular", "sphere3d", "line3d",
    "circlePanel", "rectPanel", "screenLine", "sobelEdge", "profileSampler", "profileDerivative",
    "textProjected", "textPlain", "buttonBox", "comboBox", "checkRadio", "slider", "panelBox",
    "present"};
  ASSERT_EQ(std::size(expected), size_t(kProgramCount));
  for (int i = 0; i < kProgramCount; ++i)
    EXPECT_STREQ(ProgramName(static_cast<Program>(i)), expected[i]);
}

// The uniforms callers look up by name must survive linking where the program uses them.
TEST(ShaderLibrary, UniformsCallersSetAreActive) {
  RenderContext& ctx = Ctx();
  struct Case {
    Program program;
    const char* uniform;
  };
  const Case cases[] = {
    {Program::StereoPattern, "rotMx"},        {Program::StereoPattern, "pattBrightness"},
    {Program::StereoPattern, "bkgColor"},     {Program::StereoPattern, "z_pos"},
    {Program::StereoCircle, "traceNormal"},   {Program::StereoCircle, "thickness"},
    {Program::StereoCircle, "vertColor4"},    {Program::StereoCircle, "dottedLine"},
    {Program::StereoPoleMarker, "sign"},      {Program::StereoPoleMarker, "symmetryType"},
    {Program::StereoPoleMarker, "focusCircleColor"},
    {Program::GnomonicPole, "scalePatt"},     {Program::GnomonicTrace, "scalePatt"},
    {Program::GnomonicConic, "traceNormalTheta"}, {Program::GnomonicConic, "PC"},
    {Program::FunkStereo, "minmax"},          {Program::FunkZoom, "polePos"},
    {Program::ZoomDisplay, "circleXY_D"},     {Program::ZoomDisplay, "minmaxRGB"},
    {Program::StereoPoleDot, "rotMx"},        {Program::StereoBandRing, "rotMx"},
    {Program::StereoGreatCircle, "rotMx"},    {Program::MasterFunkStereo, "tex"},
    {Program::MasterFunkAngular, "rotMx"},    {Program::Sphere3d, "sphereScale"},
    {Program::Sphere3d, "translation"},       {Program::Sphere3d, "color"},
    {Program::Line3d, "lineVertex"},          {Program::CirclePanel, "barThick"},
    {Program::CirclePanel, "closeButton"},    {Program::RectPanel, "ratio"},
    {Program::RectPanel, "barColor"},         {Program::ScreenLine, "windowSize"},
    {Program::SobelEdge, "tex"},              {Program::ProfileSampler, "thetaRange"},
    {Program::ProfileDerivative, "pts"},      {Program::TextProjected, "projection"},
    {Program::ButtonBox, "buttonColor"},      {Program::ButtonBox, "orgXY"},
    {Program::ComboBox, "cursPos"},           {Program::ComboBox, "buddy"},
    {Program::CheckRadio, "radioButton"},     {Program::Slider, "sliderPos"},
    {Program::PanelBox, "projection"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(ProgramName(c.program)) + "." + c.uniform);
    EXPECT_GE(ctx.shaders.Uniform(c.program, c.uniform), 0);
  }
}

// A broken program is reported and left unusable, and the library stays intact.
TEST(ShaderLibrary, BrokenFragmentSourceFailsAloneAndIsReported) {
  RenderContext& ctx = Ctx();
  const char* vs = "layout(location = 0) in vec3 p;\nvoid main() { gl_Position = vec4(p, 1.0); }\n";
  const char* fs = "out vec4 c;\nvoid main() { c = undefinedThing; }\n";
  testing::internal::CaptureStderr();
  bool ok = true;
  GLuint program = ShaderLibrary::LinkProgram(vs, "", fs, "brokenTest", &ok);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(ok);
  EXPECT_NE(program, 0u);
  EXPECT_NE(log.find("brokenTest"), std::string::npos) << log;
  EXPECT_NE(log.find("fragment"), std::string::npos) << log;
  glDeleteProgram(program);
  EXPECT_TRUE(ctx.shaders.Linked(Program::TextPlain));
  bool okGood = false;
  GLuint good = ShaderLibrary::LinkProgram(vs, nullptr, "out vec4 c;\nvoid main() { c = vec4(1.0); }\n",
                                           "goodTest", &okGood);
  EXPECT_TRUE(okGood);
  glDeleteProgram(good);
  while (glGetError() != GL_NO_ERROR) {
  }
}

}  // namespace
