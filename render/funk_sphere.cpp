// The Funk transform's sphere map: the integration passes into it and the view resampling.
#include "render/funk_sphere.h"

#include <cmath>

#include "render/render_state.h"
#include "render/shader_library.h"

namespace varnex {

// Three texels beyond the rim: the filtered look-up reaches one.
float FunkSphere::Radius() { return std::sqrt(2.0f) / (1.0f - 6.0f / float(kSide)); }
float FunkSphere::UsedRadius() { return std::sqrt(2.0f) + 2.5f * 2 * Radius() / float(kSide); }

bool FunkSphere::Create(const ShaderLibrary& shaders) {
  shaders_ = &shaders;
  const bool complete = map_.Create(kSide, kSide, GL_R32F);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // The look-up interpolates between the map's texels.
  glBindTexture(GL_TEXTURE_2D, map_.color.id());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glBindTexture(GL_TEXTURE_2D, 0);
  ready_ = complete && shaders.Linked(Program::FunkSpherePattern) &&
           shaders.Linked(Program::FunkSphereMaster) && shaders.Linked(Program::FunkResample);
  return ready_;
}

void FunkSphere::Draw(GLuint pointVao, Program program, GLuint texture) const {
  const ShaderLibrary& sl = *shaders_;
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glUseProgram(sl[program]);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glUniform1i(sl.Uniform(program, Uniform::tex), 0);
  glUniform1f(sl.Uniform(program, Uniform::mapRadius), Radius());
  // The resampling reads the map as it is and needs no integration limit.
  if (program != Program::FunkResample)
    glUniform1f(sl.Uniform(program, Uniform::usedRadius), UsedRadius());
  glBindVertexArray(pointVao);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glBindVertexArray(0);
  glBindTexture(GL_TEXTURE_2D, 0);
}

void FunkSphere::ComputePattern(GLuint pointVao, GLuint patternTexture, const PatternModel& m) {
  if (!ready_) return;
  map_.Bind();
  const ShaderLibrary& sl = *shaders_;
  const Program p = Program::FunkSpherePattern;
  glUseProgram(sl[p]);
  // The pattern is sampled with the filtering of the view's own transform.
  SamplePattern(sl, p, m, patternTexture);
  Draw(pointVao, p, patternTexture);
}

void FunkSphere::ComputeStereographicImage(GLuint pointVao, GLuint imageTexture) {
  if (!ready_) return;
  map_.Bind();
  Draw(pointVao, Program::FunkSphereMaster, imageTexture);
}

void FunkSphere::Resample(GLuint pointVao, const Matrix3d& rotMx, float brightness, float lower,
                          float upper) const {
  ResampleWindow(pointVao, rotMx, brightness, lower, upper, {0, 0}, 1);
}

void FunkSphere::ResampleWindow(GLuint pointVao, const Matrix3d& rotMx, float brightness,
                                float lower, float upper, Vector2f centre, float scale) const {
  if (!ready_) return;
  const ShaderLibrary& sl = *shaders_;
  const Program p = Program::FunkResample;
  glUseProgram(sl[p]);
  glUniformMatrix3fv(sl.Uniform(p, Uniform::rotMx), 1, GL_FALSE, rotMx.m);
  glUniform1f(sl.Uniform(p, Uniform::pattBrightness), brightness);
  glUniform2f(sl.Uniform(p, Uniform::minmax), lower, upper);
  glUniform2f(sl.Uniform(p, Uniform::windowCentre), centre.x, centre.y);
  glUniform1f(sl.Uniform(p, Uniform::windowScale), scale);
  Draw(pointVao, p, map_.color.id());
}

}  // namespace varnex
