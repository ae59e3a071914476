// The stereographic Funk transform and the Sobel edge image as single-point draws.
#include "render/funk_passes.h"

#include "render/shader_library.h"

namespace varnex {

void ScissorRows(int width, int first, int rows) {
  if (rows > 0) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, first, width, rows);
  } else {
    glDisable(GL_SCISSOR_TEST);
  }
}

void DrawStereoFunk(const ShaderLibrary& shaders, GLuint pointVao, GLuint texture,
                    Program program, const Matrix3d& rotMx, int first, int rows) {
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  ScissorRows(viewport[2], first, rows);
  glDisable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glDepthMask(GL_TRUE);
  glClearColor(0, 0, 0, 1);
  glClearDepth(1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glUseProgram(shaders.Get(program));
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glUniform1i(shaders.Uniform(program, "tex"), 0);
  glUniform2f(shaders.Uniform(program, "minmax"), 0, 1);
  glUniform1f(shaders.Uniform(program, "pattBrightness"), 1);
  glUniformMatrix3fv(shaders.Uniform(program, "rotMx"), 1, GL_FALSE, rotMx.m);
  glBindVertexArray(pointVao);
  glDrawArrays(GL_POINTS, 0, 1);
  glBindVertexArray(0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_SCISSOR_TEST);
}

void DrawSobelEdge(const ShaderLibrary& shaders, GLuint pointVao, GLuint texture) {
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  glClearColor(0, 0, 0, 1);
  glClearDepth(1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  const Program program = Program::SobelEdge;
  glUseProgram(shaders.Get(program));
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  // The kernel steps one texel at a time and wants each texel as it is.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glUniform1i(shaders.Uniform(program, "tex"), 0);
  glBindVertexArray(pointVao);
  glDrawArrays(GL_POINTS, 0, 1);
  glBindVertexArray(0);
  glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace varnex
