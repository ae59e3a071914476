// The Funk transform's sphere map: the integration passes into it and the view resampling.
#include "render/funk_sphere.h"

#include <algorithm>
#include <cmath>

#include "embedded_shaders.h"
#include "render/shader_library.h"

namespace varnex {

namespace {

// Links the full-view strip (no vertex data) with a fragment stage that uses the sphere helpers.
GLuint LinkSphereProgram(const char* fragment, const char* name, bool* ok) {
  bool vOk = false, fOk = false;
  const char* vs[] = {shaders::funk_copy_vert};
  const char* fs[] = {shaders::sphere_lib, fragment};
  const GLuint v = ShaderLibrary::CompileStage(ShaderLibrary::Stage::Vertex, vs, 1, name, &vOk);
  const GLuint f = ShaderLibrary::CompileStage(ShaderLibrary::Stage::Fragment, fs, 2, name, &fOk);
  const GLuint program = glCreateProgram();
  glAttachShader(program, v);
  glAttachShader(program, f);
  glLinkProgram(program);
  GLint status = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &status);
  glDetachShader(program, v);
  glDetachShader(program, f);
  glDeleteShader(v);
  glDeleteShader(f);
  *ok = vOk && fOk && status == GL_TRUE;
  return program;
}

}  // namespace

// Three texels beyond the rim: the filtered look-up reaches one.
float FunkSphere::Radius() { return std::sqrt(2.0f) / (1.0f - 6.0f / float(kSide)); }
float FunkSphere::UsedRadius() { return std::sqrt(2.0f) + 2.5f * 2 * Radius() / float(kSide); }

void FunkSphere::SampleLinear(GLuint texture) {
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glBindTexture(GL_TEXTURE_2D, 0);
}

bool FunkSphere::Create() {
  const bool complete = map_.Create(kSide, kSide, GL_R32F) &&
                        coarse_.Create(kCoarseSide, kCoarseSide, GL_R32F);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // The look-up interpolates between the map's texels.
  SampleLinear(map_.color.id());
  SampleLinear(coarse_.color.id());
  nextRow_ = kSide;
  bool a = false, b = false, c = false;
  patternProgram_ =
      ProgramObject(LinkSphereProgram(shaders::funk_sphere_pattern_frag, "funkSpherePattern", &a));
  masterProgram_ =
      ProgramObject(LinkSphereProgram(shaders::funk_sphere_master_frag, "funkSphereMaster", &b));
  resampleProgram_ =
      ProgramObject(LinkSphereProgram(shaders::funk_resample_frag, "funkResample", &c));
  ready_ = complete && a && b && c;
  return ready_;
}

void FunkSphere::Draw(GLuint pointVao, GLuint program, GLuint texture, float usedRadius,
                      int first, int rows) const {
  if (rows > 0) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, first, kSide, rows);
  } else {
    glDisable(GL_SCISSOR_TEST);
  }
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glUseProgram(program);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glUniform1i(glGetUniformLocation(program, "tex"), 0);
  glUniform1f(glGetUniformLocation(program, "mapRadius"), Radius());
  glUniform1f(glGetUniformLocation(program, "usedRadius"), usedRadius);
  glBindVertexArray(pointVao);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glBindVertexArray(0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_SCISSOR_TEST);
}

void FunkSphere::SetPatternSource(GLuint patternTexture, const PatternModel& m) {
  const GLuint p = patternProgram_.id();
  glUseProgram(p);
  glUniform1f(glGetUniformLocation(p, "textureScale"), m.textureScale);
  glUniform1f(glGetUniformLocation(p, "y_to_x"), m.y_to_x);
  glUniform3f(glGetUniformLocation(p, "PC"), m.pc.x, m.pc.y, m.pc.z);
  sourceProgram_ = p;
  sourceTexture_ = patternTexture;
}

void FunkSphere::ComputePattern(GLuint pointVao, GLuint patternTexture, const PatternModel& m) {
  if (!ready_) return;
  SetPatternSource(patternTexture, m);
  nextRow_ = 0;
  BuildRows(pointVao, kSide);
}

void FunkSphere::ComputeStereographicImage(GLuint pointVao, GLuint imageTexture) {
  if (!ready_) return;
  sourceProgram_ = masterProgram_.id();
  sourceTexture_ = imageTexture;
  nextRow_ = 0;
  BuildRows(pointVao, kSide);
}

// The coarse map integrates its whole square: its texels are four of the full map's wide, and
// the look-up near the rim interpolates towards texels past the used disc.
void FunkSphere::BeginPattern(GLuint pointVao, GLuint patternTexture, const PatternModel& m) {
  if (!ready_) return;
  SetPatternSource(patternTexture, m);
  SampleLinear(patternTexture);   // the pattern is sampled with the filtering of the view's own transform
  coarse_.Bind();
  Draw(pointVao, sourceProgram_, sourceTexture_, 2 * Radius());
  nextRow_ = 0;
}

void FunkSphere::BeginStereographicImage(GLuint pointVao, GLuint imageTexture) {
  if (!ready_) return;
  sourceProgram_ = masterProgram_.id();
  sourceTexture_ = imageTexture;
  coarse_.Bind();
  Draw(pointVao, sourceProgram_, sourceTexture_, 2 * Radius());
  nextRow_ = 0;
}

FunkSphere::~FunkSphere() {
  if (sliceDone_) glDeleteSync(sliceDone_);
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
  // The pattern is sampled with the filtering of the view's own transform.
  if (sourceProgram_ == patternProgram_.id()) SampleLinear(sourceTexture_);
  map_.Bind();
  Draw(pointVao, sourceProgram_, sourceTexture_, UsedRadius(), nextRow_, n);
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
  const GLuint p = resampleProgram_.id();
  glUseProgram(p);
  glUniformMatrix3fv(glGetUniformLocation(p, "rotMx"), 1, GL_FALSE, rotMx.m);
  glUniform1f(glGetUniformLocation(p, "pattBrightness"), brightness);
  glUniform2f(glGetUniformLocation(p, "minmax"), lower, upper);
  glUniform2f(glGetUniformLocation(p, "windowCentre"), centre.x, centre.y);
  glUniform1f(glGetUniformLocation(p, "windowScale"), scale);
  Draw(pointVao, p, Complete() ? map_.color.id() : coarse_.color.id(), UsedRadius());
}

}  // namespace varnex
