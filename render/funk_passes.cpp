// The stereographic Funk transform and the Sobel edge image as single-point draws.
#include "render/funk_passes.h"

#include "render/render_state.h"
#include "render/shader_library.h"

namespace varnex {

void DrawStereoFunk(const ShaderLibrary& shaders, GLuint pointVao, GLuint texture,
                    Program program, const Matrix3d& rotMx, int first, int rows) {
  BeginPass({0, 0, 0, 1}, DepthTest::Less, first, rows);
  glUseProgram(shaders.Get(program));
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glUniform1i(shaders.Uniform(program, Uniform::tex), 0);
  // The pattern's own transform takes a range and a brightness (both neutral here: it is
  // normalised later); the master pattern's programs have neither.
  if (shaders.Has(program, Uniform::minmax)) {
    glUniform2f(shaders.Uniform(program, Uniform::minmax), 0, 1);
    glUniform1f(shaders.Uniform(program, Uniform::pattBrightness), 1);
  }
  glUniformMatrix3fv(shaders.Uniform(program, Uniform::rotMx), 1, GL_FALSE, rotMx.m);
  glBindVertexArray(pointVao);
  glDrawArrays(GL_POINTS, 0, 1);
  glBindVertexArray(0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_SCISSOR_TEST);
}

void DrawSobelEdge(const ShaderLibrary& shaders, GLuint pointVao, GLuint texture) {
  BeginPass({0, 0, 0, 1}, DepthTest::Off);
  const Program program = Program::SobelEdge;
  glUseProgram(shaders.Get(program));
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  // The kernel steps one texel at a time and wants each texel as it is.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glUniform1i(shaders.Uniform(program, Uniform::tex), 0);
  glBindVertexArray(pointVao);
  glDrawArrays(GL_POINTS, 0, 1);
  glBindVertexArray(0);
  glBindTexture(GL_TEXTURE_2D, 0);
}

RowSlices::~RowSlices() {
  if (done_) glDeleteSync(done_);
}

bool RowSlices::Begin(int size, GLenum format) {
  if (target_.fbo.id() != 0 && target_.width == size) return true;
  if (target_.Create(size, size, format)) return true;
  target_.width = target_.height = 0;
  return false;
}

bool RowSlices::Ready() {
  if (!done_) return true;
  if (glClientWaitSync(done_, 0, 0) == GL_TIMEOUT_EXPIRED) return false;
  glDeleteSync(done_);
  done_ = nullptr;
  return true;
}

void RowSlices::Queued() {
  if (done_) glDeleteSync(done_);
  done_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  glFlush();
}

void RowSlices::CopyTo(const RenderTarget& to) const {
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, target_.fbo.id());
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to.fbo.id());
  glBlitFramebuffer(0, 0, target_.width, target_.height, 0, 0, to.width, to.height,
                    GL_COLOR_BUFFER_BIT, GL_NEAREST);
  to.Bind();
}

}  // namespace varnex
