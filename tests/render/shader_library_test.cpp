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
    // Linked gives the library's own record, while the query below asks the driver. Starting
    // status at GL_FALSE keeps a failed query from passing as a success.
    EXPECT_TRUE(ctx.shaders.Linked(p));
    EXPECT_NE(ctx.shaders.Get(p), 0u);
    GLint status = GL_FALSE;
    glGetProgramiv(ctx.shaders.Get(p), GL_LINK_STATUS, &status);
    EXPECT_EQ(status, GL_TRUE);
  }
  // One check after the loop is enough, because GL keeps an error flag until it is read.
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Position in the list is the enum value: index 0 must be "stereoPattern" and index 35
// "funkResample". Inserting or moving a program in the enum therefore means changing this list at
// the same place.
TEST(ShaderLibrary, ProgramsAreNamedAndLinkedInTheDocumentedOrder) {
  const char* expected[] = {
    "stereoPattern", "stereoCircle", "stereoPoleMarker", "gnomonicPole", "gnomonicTrace",
    "gnomonicConic", "funkStereo", "stereoPoleDot", "stereoBandRing", "funkZoom", "zoomDisplay",
    "stereoGreatCircle", "masterFunkStereo", "masterFunkAngular", "sphere3d", "line3d",
    "circlePanel", "rectPanel", "screenLine", "sobelEdge", "profileSampler", "profileDerivative",
    "textProjected", "textPlain", "buttonBox", "comboBox", "checkRadio", "slider", "panelBox",
    "present", "gnomonicImage", "gnomonicOverlay", "funkCopy", "funkSpherePattern",
    "funkSphereMaster", "funkResample"};
  // This has to stop the test on a mismatch, since the loop indexes the list up to kProgramCount
  // and would read past the end of a shorter one.
  ASSERT_EQ(std::size(expected), size_t(kProgramCount));
  for (int i = 0; i < kProgramCount; ++i)
    EXPECT_STREQ(ProgramName(static_cast<Program>(i)), expected[i]);
}

// The uniforms callers look up by name must survive linking where the program uses them.
TEST(ShaderLibrary, UniformsCallersSetAreActive) {
  RenderContext& ctx = Ctx();
  struct Case {
    Program program;
    Uniform uniform;
  };
  // A GLSL compiler may drop a uniform that does not affect the result, even though it is
  // declared. An edit to a shader can thus make one of these pairs vanish without any compile or
  // link error.
  const Case cases[] = {
    {Program::StereoPattern, Uniform::rotMx},        {Program::StereoPattern, Uniform::pattBrightness},
    {Program::StereoPattern, Uniform::bkgColor},     {Program::StereoPattern, Uniform::z_pos},
    {Program::StereoCircle, Uniform::traceNormal},   {Program::StereoCircle, Uniform::thickness},
    {Program::StereoCircle, Uniform::vertColor4},    {Program::StereoCircle, Uniform::dottedLine},
    {Program::StereoPoleMarker, Uniform::sign},      {Program::StereoPoleMarker, Uniform::symmetryType},
    {Program::StereoPoleMarker, Uniform::focusCircleColor},
    {Program::GnomonicPole, Uniform::scalePatt},     {Program::GnomonicTrace, Uniform::scalePatt},
    {Program::GnomonicConic, Uniform::traceNormalTheta}, {Program::GnomonicConic, Uniform::PC},
    {Program::FunkStereo, Uniform::minmax},          {Program::FunkZoom, Uniform::polePos},
    {Program::ZoomDisplay, Uniform::circleXY_D},     {Program::ZoomDisplay, Uniform::minmaxRGB},
    {Program::StereoPoleDot, Uniform::rotMx},        {Program::StereoBandRing, Uniform::rotMx},
    {Program::StereoGreatCircle, Uniform::rotMx},    {Program::MasterFunkStereo, Uniform::tex},
    {Program::MasterFunkAngular, Uniform::rotMx},    {Program::Sphere3d, Uniform::sphereScale},
    {Program::Sphere3d, Uniform::translation},       {Program::Sphere3d, Uniform::color},
    {Program::Line3d, Uniform::lineVertex},          {Program::CirclePanel, Uniform::barThick},
    {Program::CirclePanel, Uniform::closeButton},    {Program::RectPanel, Uniform::ratio},
    {Program::RectPanel, Uniform::barColor},         {Program::ScreenLine, Uniform::windowSize},
    {Program::SobelEdge, Uniform::tex},              {Program::ProfileSampler, Uniform::thetaRange},
    {Program::ProfileDerivative, Uniform::pts},      {Program::TextProjected, Uniform::projection},
    {Program::ButtonBox, Uniform::buttonColor},      {Program::ButtonBox, Uniform::orgXY},
    {Program::ComboBox, Uniform::cursPos},           {Program::ComboBox, Uniform::buddy},
    {Program::CheckRadio, Uniform::radioButton},     {Program::Slider, Uniform::sliderPos},
    {Program::PanelBox, Uniform::projection},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(ProgramName(c.program)) + "." + UniformName(c.uniform));
    // EXPECT_TRUE carries on after a failure, so the lookup below still runs; with strictUniforms
    // set, a missing uniform would then end the whole test program.
    EXPECT_TRUE(ctx.shaders.Has(c.program, c.uniform));
    // Location 0 is valid; GL uses -1 for a uniform that is not active.
    EXPECT_GE(ctx.shaders.Uniform(c.program, c.uniform), 0);
  }
}

// Setting a uniform the program does not have is a fault: the GL tests stop on it, a user's run
// reports it once.
TEST(ShaderLibraryDeathTest, AMissingUniformStopsTheCheckedBuild) {
  ShaderLibrary& s = Ctx().shaders;
  // The flag belongs to the context's library, not to this test, so its value is kept and put back
  // once the lenient lookups are done.
  const bool was = s.strictUniforms;
  s.strictUniforms = true;
  // The statement runs in a child process, so the abort leaves this process and its library state
  // untouched, and the test can go on to the lenient mode.
  EXPECT_DEATH(s.Uniform(Program::Present, Uniform::rotMx), "program present has no uniform rotMx");
  s.strictUniforms = false;
  testing::internal::CaptureStderr();
  // The same lookup is made twice on purpose: both calls must return -1, but only the first may
  // write to the log. Capturing has to start before the first call.
  EXPECT_EQ(s.Uniform(Program::Present, Uniform::sphereScale), -1);
  EXPECT_EQ(s.Uniform(Program::Present, Uniform::sphereScale), -1);
  const std::string log = testing::internal::GetCapturedStderr();
  s.strictUniforms = was;
  const std::string line = "program present has no uniform sphereScale";
  EXPECT_NE(log.find(line), std::string::npos) << log;
  // The first and last match coincide only if the line occurs once. They would also coincide if it
  // were absent, which the check before this one rules out.
  EXPECT_EQ(log.find(line), log.rfind(line)) << "reported once: " << log;
  // A uniform the program does have must still be found after the failed lookups.
  EXPECT_GE(s.Uniform(Program::Present, Uniform::clientSize), 0);
}

// A broken program is reported and left unusable, and the library stays intact.
TEST(ShaderLibrary, BrokenFragmentSourceFailsAloneAndIsReported) {
  RenderContext& ctx = Ctx();
  // The sources have no version line, yet layout qualifiers and user-declared outputs need a newer
  // GLSL than the default, so LinkProgram has to supply it.
  const char* vs = "layout(location = 0) in vec3 p;\nvoid main() { gl_Position = vec4(p, 1.0); }\n";
  // Only the fragment stage is broken, through an undeclared name, so the log has to name that
  // stage as well as the program.
  const char* fs = "out vec4 c;\nvoid main() { c = undefinedThing; }\n";
  testing::internal::CaptureStderr();
  // It starts as true so that the false checked below must have been written by LinkProgram;
  // okGood starts the other way round for the same reason.
  bool ok = true;
  GLuint program = ShaderLibrary::LinkProgram(vs, "", fs, "brokenTest", &ok);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(ok);
  // Even a failed link returns a real program name. The caller owns it and must delete it, as this
  // test does for both programs.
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
  // Each glGetError call returns and clears one flag, so the loop empties them all. An error left
  // by the broken program would otherwise surface in the next test that expects GL_NO_ERROR.
  while (glGetError() != GL_NO_ERROR) {
  }
}

}  // namespace
