// The start of a pass and the pattern-sampling uniforms.
#include "render/render_state.h"

namespace varnex {

// Sets the fixed state a pass draws with and hands the pattern's sampling uniforms to a program.
// BeginPass puts the scissor in place before it clears, so a pass over a band of rows leaves the
// rest of the target untouched. The uniform setters write to the program in use, so
// glUseProgram(p) has to come before them.
void BeginPass(const Colour& clear, DepthTest depth, int first, int rows) {
  if (rows > 0) {
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, first, viewport[2], rows);
  } else {
    glDisable(GL_SCISSOR_TEST);
  }
  glDisable(GL_BLEND);
  if (depth == DepthTest::Less) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  // glClear obeys the depth mask: if earlier drawing had left it off, the old depth values would
  // survive the clear.
  glDepthMask(GL_TRUE);
  glClearColor(clear.r, clear.g, clear.b, clear.a);
  glClearDepth(1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void SetPatternSampling(const ShaderLibrary& shaders, Program p, const PatternModel& m) {
  glUniform1i(shaders.Uniform(p, Uniform::tex), 0);
  glUniform1f(shaders.Uniform(p, Uniform::textureScale), m.textureScale);
  glUniform1f(shaders.Uniform(p, Uniform::y_to_x), m.y_to_x);
  glUniform3f(shaders.Uniform(p, Uniform::PC), m.pc.x, m.pc.y, m.pc.z);
}

void SamplePattern(const ShaderLibrary& shaders, Program p, const PatternModel& m, GLuint texture) {
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  SetPatternSampling(shaders, p, m);
}

}  // namespace varnex
