// Master-pattern view: transform, edge image, panel drawing.
#include "render/master_pattern_view.h"

#include "render/render_context.h"
#include "render/shader_library.h"

namespace varnex {

bool MasterPatternView::Create(const ShaderLibrary& shaders) {
  shaders_ = &shaders;
  GLuint vao = 0, vbo = 0;
  glGenVertexArrays(1, &vao);
  glGenBuffers(1, &vbo);
  pointVao_ = VertexArray(vao);
  pointVbo_ = Buffer(vbo);
  const float origin[3] = {0, 0, 0};
  glBindVertexArray(vao);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBufferData(GL_ARRAY_BUFFER, sizeof origin, origin, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return shaders.Linked(Program::MasterFunkStereo) && shaders.Linked(Program::MasterFunkAngular) &&
         shaders.Linked(Program::SobelEdge);
}

void MasterPatternView::ComputeMasterFunk(GLuint texture, Program program,
                                          bool identityOrientation) {
  if (!shaders_) return;
  const ShaderLibrary& s = *shaders_;
  glDisable(GL_BLEND);
  glDisable(GL_SCISSOR_TEST);
  glDepthMask(GL_TRUE);
  glClearColor(0, 0, 0, 1);
  glClearDepth(1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glBindVertexArray(pointVao_.id());
  glUseProgram(s.Get(program));
  glUniform1i(s.Uniform(program, "tex"), 0);
  glUniform2f(s.Uniform(program, "minmax"), 0, 1);
  glUniform1f(s.Uniform(program, "pattBrightness"), 1);
  // Untransposed: the shader's rotMx is M^T and turns view directions into crystal directions.
  const Matrix3d identity = Matrix3d::Identity();
  const Matrix3d& m = identityOrientation || !model ? identity : model->rotMx;
  glUniformMatrix3fv(s.Uniform(program, "rotMx"), 1, GL_FALSE, m.m);
  glDrawArrays(GL_POINTS, 0, 1);
  glBindTexture(GL_TEXTURE_2D, 0);
}

void MasterPatternView::DrawEdgeImage(GLuint texture) {
  if (!shaders_) return;
  const ShaderLibrary& s = *shaders_;
  glDisable(GL_BLEND);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_DEPTH_TEST);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glBindVertexArray(pointVao_.id());
  glUseProgram(s.Get(Program::SobelEdge));
  glUniform1i(s.Uniform(Program::SobelEdge, "tex"), 0);
  glDrawArrays(GL_POINTS, 0, 1);
  glBindTexture(GL_TEXTURE_2D, 0);
}

void MasterPatternView::DrawMasterPattern(const RenderContext& ctx, bool debugOverlay) {
  ctx.funkTarget.Bind();
  ComputeMasterFunk(ctx.masterPatternTexture.id(),
                    debugOverlay ? Program::MasterFunkAngular : Program::MasterFunkStereo, false);
  ctx.viewTarget.Bind();
  DrawEdgeImage(ctx.funkTarget.color.id());
}

}  // namespace varnex
