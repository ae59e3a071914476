// The Funk transform's sphere map: the integration passes into it and the view resampling.
#include "render/funk_sphere.h"

#include <algorithm>
#include <cmath>

#include "render/render_state.h"
#include "render/shader_library.h"

namespace varnex {

// Three texels beyond the rim: the filtered look-up reaches one.
float FunkSphere::Radius() { return std::sqrt(2.0f) / (1.0f - 6.0f / float(kSide)); }
float FunkSphere::UsedRadius() { return std::sqrt(2.0f) + 2.5f * 2 * Radius() / float(kSide); }

namespace {

void SampleLinear(GLuint texture) {
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace

FunkSphere::~FunkSphere() {
  if (sliceDone_) glDeleteSync(sliceDone_);
}

bool FunkSphere::Create(const ShaderLibrary& shaders) {
  shaders_ = &shaders;
  const bool complete = map_.Create(kSide, kSide, GL_R32F) &&
                        coarse_.Create(kCoarseSide, kCoarseSide, GL_R32F);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // The look-up interpolates between the map's texels.
  SampleLinear(map_.color.id());
  SampleLinear(coarse_.color.id());
  nextRow_ = kSide;
  ready_ = complete && shaders.Linked(Program::FunkSpherePattern) &&
           shaders.Linked(Program::FunkSphereMaster) && shaders.Linked(Program::FunkResample);
  return ready_;
}

void FunkSphere::Draw(GLuint pointVao, Program program, GLuint texture, float usedRadius,
                      int first, int rows) const {
  const ShaderLibrary& sl = *shaders_;
  if (rows > 0) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, first, kSide, rows);
  } else {
    glDisable(GL_SCISSOR_TEST);
  }
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glUseProgram(sl[program]);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glUniform1i(sl.Uniform(program, Uniform::tex), 0);
  glUniform1f(sl.Uniform(program, Uniform::mapRadius), Radius());
  // The resampling reads the map as it is and needs no integration limit.
  if (program != Program::FunkResample)
    glUniform1f(sl.Uniform(program, Uniform::usedRadius), usedRadius);
  glBindVertexArray(pointVao);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glBindVertexArray(0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_SCISSOR_TEST);
}

void FunkSphere::UseSource() const {
  const ShaderLibrary& sl = *shaders_;
  glUseProgram(sl[source_]);
  if (source_ != Program::FunkSpherePattern) return;
  // The pattern is sampled with the filtering of the view's own transform.
  SampleLinear(sourceTexture_);
  glUniform1f(sl.Uniform(source_, Uniform::textureScale), sourceTextureScale_);
  glUniform1f(sl.Uniform(source_, Uniform::y_to_x), sourceYToX_);
  glUniform3f(sl.Uniform(source_, Uniform::PC), sourcePc_.x, sourcePc_.y, sourcePc_.z);
}

void FunkSphere::ComputePattern(GLuint pointVao, GLuint patternTexture, const PatternModel& m) {
  if (!ready_) return;
  source_ = Program::FunkSpherePattern;
  sourceTexture_ = patternTexture;
  sourcePc_ = m.pc;
  sourceTextureScale_ = m.textureScale;
  sourceYToX_ = m.y_to_x;
  nextRow_ = 0;
  BuildRows(pointVao, kSide);
}

void FunkSphere::ComputeStereographicImage(GLuint pointVao, GLuint imageTexture) {
  if (!ready_) return;
  source_ = Program::FunkSphereMaster;
  sourceTexture_ = imageTexture;
  nextRow_ = 0;
  BuildRows(pointVao, kSide);
}

// The coarse map integrates its whole square: its texels are eight of the full map's wide, and
// the look-up near the rim interpolates towards texels past the used disc.
void FunkSphere::BeginPattern(GLuint pointVao, GLuint patternTexture, const PatternModel& m) {
  if (!ready_) return;
  source_ = Program::FunkSpherePattern;
  sourceTexture_ = patternTexture;
  sourcePc_ = m.pc;
  sourceTextureScale_ = m.textureScale;
  sourceYToX_ = m.y_to_x;
  coarse_.Bind();
  UseSource();
  Draw(pointVao, source_, sourceTexture_, 2 * Radius());
  nextRow_ = 0;
}

void FunkSphere::BeginStereographicImage(GLuint pointVao, GLuint imageTexture) {
  if (!ready_) return;
  source_ = Program::FunkSphereMaster;
  sourceTexture_ = imageTexture;
  coarse_.Bind();
  UseSource();
  Draw(pointVao, source_, sourceTexture_, 2 * Radius());
  nextRow_ = 0;
}

bool FunkSphere::BuildRows(GLuint pointVao, int rows) {
  if (!ready_) return false;
  if (nextRow_ >= kSide) return true;
  const int n = std::min(std::max(rows, 1), kSide - nextRow_);
  if (sliceDone_) {
    // The rest of the map at once is integrated after the slice anyway; a slice waits its turn.
    if (n < kSide - nextRow_ && glClientWaitSync(sliceDone_, 0, 0) == GL_TIMEOUT_EXPIRED)
      return false;
    glDeleteSync(sliceDone_);
    sliceDone_ = nullptr;
  }
  map_.Bind();
  UseSource();
  Draw(pointVao, source_, sourceTexture_, UsedRadius(), nextRow_, n);
  // Integrated from now on, between frames, not queued until a frame needs the map.
  sliceDone_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  glFlush();
  nextRow_ += n;
  return Complete();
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
  Draw(pointVao, p, Complete() ? map_.color.id() : coarse_.color.id(), UsedRadius());
}

}  // namespace varnex
