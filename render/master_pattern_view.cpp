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

  GLuint tex = 0, fbo = 0;
  glGenTextures(1, &tex);
  cacheTexture_ = Texture(tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, RenderContext::kDrawSize, RenderContext::kDrawSize, 0,
               GL_RGB, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenFramebuffers(1, &fbo);
  cacheFbo_ = Framebuffer(fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
  const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  cacheValid_ = false;
  return complete && shaders.Linked(Program::MasterFunkStereo) && shaders.Linked(Program::MasterFunkAngular) &&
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
  const int size = RenderContext::kDrawSize;
  const ImageKey key{model ? model->rotMx : Matrix3d::Identity(), debugOverlay, textureRevision};
  const bool cached = cacheFbo_.id() != 0;
  glDisable(GL_SCISSOR_TEST);
  if (cached && cacheValid_ && key == cacheKey_) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, cacheFbo_.id());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, ctx.viewTarget.fbo.id());
    glBlitFramebuffer(0, 0, size, size, 0, 0, size, size, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    ctx.viewTarget.Bind();
    return;
  }
  ctx.funkTarget.Bind();
  ComputeMasterFunk(ctx.masterPatternTexture.id(),
                    debugOverlay ? Program::MasterFunkAngular : Program::MasterFunkStereo, false);
  ctx.viewTarget.Bind();
  DrawEdgeImage(ctx.funkTarget.color.id());
  ++computedImages;
  if (cached) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, ctx.viewTarget.fbo.id());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, cacheFbo_.id());
    glBlitFramebuffer(0, 0, size, size, 0, 0, size, size, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    cacheKey_ = key;
    cacheValid_ = true;
    ctx.viewTarget.Bind();
  }
}

}  // namespace varnex
