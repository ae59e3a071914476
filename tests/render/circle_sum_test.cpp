// The sums of the pattern along great circles (Funk transform, sphere map) and small circles (band
// profiles) visit only the steps that can reach the pattern: over normals all round the sphere
// and a range of pattern centres, they count the same points and add the same values as the
// loop over every step does, and they visit far fewer steps.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "embedded_shaders.h"
#include "render/gl_handle.h"
#include "render/gl_test_context.h"
#include "render/shader_library.h"

using namespace varnex;

namespace {

constexpr int kW = 128, kH = 64;   // normals: longitude across, colatitude down
constexpr int kTexSide = 64;

constexpr const char* kVertex = R"(
void main() {
  vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
  gl_Position = vec4(p, 0.0, 1.0);
}
)";

// Per normal: (sum - the full loop's sum, count - its count, its count, steps visited + 10000
// when the visited steps wrap round the end of the loop).
constexpr const char* kFragment = R"(
uniform sampler2D tex;
uniform vec3 pc;
uniform float yToX;
uniform float tanTheta;
uniform int smallCircle;
uniform float bound;
uniform int halfTurn;
out vec4 fragColor;

// PatternSteps alone, for the z parts (A, B) = R (sin psi, cos psi), psi across, R down: (steps
// with A sin a + B cos a >= bound, or |...| >= bound over the half turn, outside the ranges; 0;
// steps that meet the bound; steps visited + 10000 when the ranges wrap round the loop's end).
vec4 Steps() {
  float psi = gl_FragCoord.x / float(SIZE_W) * 2.0 * 3.14159265;
  float R = 0.05 + gl_FragCoord.y / float(SIZE_H);
  float A = R * sin(psi), B = R * cos(psi);
  int n = halfTurn == 1 ? 400 : 2880;
  ivec4 r = PatternSteps(A, B, bound, n, halfTurn == 1);
  float period = halfTurn == 1 ? 3.14159265 : 2.0 * 3.14159265;
  float outside = 0.0, needed = 0.0;
  for (int k = 0; k < n; ++k) {
    float a = float(k) * period / float(n);
    float v = A * sin(a) + B * cos(a);
    if (halfTurn == 1) v = abs(v);
    if (v < bound) continue;
    needed += 1.0;
    if (!((k >= r.x && k < r.y) || (k >= r.z && k < r.w))) outside += 1.0;
  }
  bool wrapped = r.x == 0 && r.y > 0 && r.z < r.w;
  return vec4(outside, 0.0, needed, float(r.y - r.x + r.w - r.z) + (wrapped ? 10000.0 : 0.0));
}

void main() {
  if (smallCircle == 2) {
    fragColor = Steps();
    return;
  }
  float colat = gl_FragCoord.y / float(SIZE_H) * 3.14159265;
  float lon = gl_FragCoord.x / float(SIZE_W) * 2.0 * 3.14159265;
  vec3 n = vec3(sin(colat) * cos(lon), sin(colat) * sin(lon), cos(colat));
  mat3 frame = CircleFrame(n);
  vec2 got, full;
  ivec4 r;
  if (smallCircle == 0) {
    got = PatternCircleSum(tex, n, pc, yToX, 1.0);
    float sum = 0.0, count = 1.0;
    for (int k = 0; k < 400; ++k) AddGreatCirclePoint(tex, frame, k, pc, yToX, 1.0, sum, count);
    full = vec2(sum, count);
    r = GreatCircleSteps(frame, pc, yToX, 400);
  } else {
    got = SmallCircleSum(tex, n, tanTheta, pc, yToX, 1.0);
    float sum = 0.0, count = 0.0;
    for (int k = 0; k < 2880; ++k)
      AddSmallCirclePoint(tex, frame, k, tanTheta, pc, yToX, 1.0, sum, count);
    full = vec2(sum, count);
    float q = PatternConeCos(pc, yToX) * sqrt(1.0 + tanTheta * tanTheta) - frame[2].z * tanTheta;
    r = SmallCircleSteps(frame, tanTheta, pc, yToX, 2880,
                         PatternSteps(frame[0].z, frame[1].z, q, 2880, false));
  }
  bool wrapped = r.x == 0 && r.y > 0 && r.z < r.w;
  float visited = float(r.y - r.x + r.w - r.z);
  fragColor = vec4(got.x - full.x, got.y - full.y, full.y, visited + (wrapped ? 10000.0 : 0.0));
}
)";

class CircleSum : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!rendertest::ContextOrFail()) return;
    const std::string fragment = "#define SIZE_W " + std::to_string(kW) + "\n#define SIZE_H " +
                                 std::to_string(kH) + "\n" + shaders::sphere_lib + kFragment;
    bool ok = false;
    program_ = ProgramObject(ShaderLibrary::LinkProgram(kVertex, nullptr, fragment.c_str(),
                                                        "circleSumTest", &ok));
    ASSERT_TRUE(ok);
    // A pattern whose values all differ, so that a sample missed or added changes the sum.
    std::vector<float> texels(size_t(kTexSide) * kTexSide);
    for (size_t i = 0; i < texels.size(); ++i)
      texels[i] = 0.1f + 0.8f * float((i * 2654435761u) % 1000u) / 1000.0f;
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, kTexSide, kTexSide, 0, GL_RED, GL_FLOAT, texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glGenTextures(1, &target_);
    glBindTexture(GL_TEXTURE_2D, target_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, kW, kH, 0, GL_RGBA, GL_FLOAT, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_, 0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    glGenVertexArrays(1, &vao_);
  }
  void TearDown() override {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo_);
    glDeleteTextures(1, &target_);
    glDeleteTextures(1, &texture_);
    glDeleteVertexArrays(1, &vao_);
  }

  struct Result {
    int normals = 0, reached = 0, missed = 0, wrapped = 0;
    double visitedShare = 0;   // steps visited / steps of the whole loop
    float worstSum = 0, worstCount = 0;
    float worstExtra = 0;      // PatternSteps alone: most steps visited beyond those needed
  };

  // mode: 0 great circles, 1 small circles (tanTheta), 2 PatternSteps alone (bound, halfTurn).
  Result Run(float px, float py, float pz, float yToX, int mode, float tanTheta,
             float bound = 0, bool halfTurn = false) {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glViewport(0, 0, kW, kH);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    const GLuint p = program_.id();
    glUseProgram(p);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glUniform1i(glGetUniformLocation(p, "tex"), 0);
    glUniform3f(glGetUniformLocation(p, "pc"), px, py, pz);
    glUniform1f(glGetUniformLocation(p, "yToX"), yToX);
    glUniform1f(glGetUniformLocation(p, "tanTheta"), tanTheta);
    glUniform1i(glGetUniformLocation(p, "smallCircle"), mode);
    glUniform1f(glGetUniformLocation(p, "bound"), bound);
    glUniform1i(glGetUniformLocation(p, "halfTurn"), halfTurn ? 1 : 0);
    glBindVertexArray(vao_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    std::vector<float> out(size_t(kW) * kH * 4);
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_FLOAT, out.data());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    Result r;
    const bool fullTurn = mode == 1 || (mode == 2 && !halfTurn);
    const float steps = fullTurn ? 2880.0f : 400.0f, empty = mode == 0 ? 1.0f : 0.0f;
    for (size_t i = 0; i < out.size(); i += 4) {
      ++r.normals;
      r.worstSum = std::max(r.worstSum, std::fabs(out[i]));
      r.worstCount = std::max(r.worstCount, std::fabs(out[i + 1]));
      (out[i + 2] > empty ? r.reached : r.missed)++;
      float visited = out[i + 3];
      if (visited >= 10000.0f) {
        ++r.wrapped;
        visited -= 10000.0f;
      }
      r.visitedShare += double(visited / steps);
      r.worstExtra = std::max(r.worstExtra, visited - out[i + 2]);
    }
    r.visitedShare /= r.normals;
    return r;
  }

  ProgramObject program_;
  GLuint texture_ = 0, target_ = 0, fbo_ = 0, vao_ = 0;
};

struct Centre {
  const char* what;
  float x, y, z, yToX;
  bool narrow;         // the pattern's cone is narrow enough that most steps are skipped
  float greatShare;    // the great circles visit at most this share of the steps
  float smallShare;    // and the small circles up to 0.2 in tan theta (first, second, fourth)
};
// The shares are those of the circles' lines through the pattern with a little room; the cone
// round the pattern alone visits 0.27, 0.69, 0.03 and 0.21 of the steps of the first, second,
// fourth and fifth.
const Centre kCentres[] = {
  {"centred", 0.5f, 0.45f, 0.6f, 1.0f, true, 0.21f, 0.15f},
  {"off the pattern, wide", 1.3f, -0.2f, 0.4f, 0.75f, false, 0.08f, 0.4f},
  {"near the screen", 0.5f, 0.5f, 0.05f, 1.0f, false, 0.9f, 1.0f},
  {"far from the screen", 0.4f, 0.6f, 3.0f, 1.25f, true, 0.015f, 0.015f},
  {"behind the screen", 0.5f, 0.5f, -0.7f, 1.0f, true, 0.17f, 1.0f},
  {"on the screen", 0.5f, 0.5f, 0.0f, 1.0f, false, 1.0f, 1.0f},
};

TEST_F(CircleSum, GreatCirclesCountAndAddWhatTheWholeLoopDoes) {
  if (HasFatalFailure() || !program_.id()) return;
  for (const Centre& c : kCentres) {
    SCOPED_TRACE(c.what);
    const Result r = Run(c.x, c.y, c.z, c.yToX, 0, 0);
    EXPECT_EQ(r.worstCount, 0.0f);
    EXPECT_LE(r.worstSum, 0.01f);   // a sample missed or added moves it by 0.1 or more
    if (c.z == 0.0f) continue;   // every circle meets the PC's one point: nothing to skip
    EXPECT_GT(r.reached, r.normals / 10);
    EXPECT_LE(r.visitedShare, c.greatShare);
    if (c.narrow) {
      EXPECT_GT(r.missed, 0);
    }
  }
}

TEST_F(CircleSum, SmallCirclesCountAndAddWhatTheWholeLoopDoes) {
  if (HasFatalFailure() || !program_.id()) return;
  for (const Centre& c : {kCentres[0], kCentres[1], kCentres[3]})
    for (float tanTheta : {-0.15f, 0.0f, 0.2f}) {
      SCOPED_TRACE(testing::Message() << c.what << ", tan theta " << tanTheta);
      const Result r = Run(c.x, c.y, c.z, c.yToX, 1, tanTheta);
      EXPECT_EQ(r.worstCount, 0.0f);
      EXPECT_LE(r.worstSum, 0.01f);   // a sample missed or added moves it by 0.1 or more
      EXPECT_GT(r.reached, r.normals / 10);
      EXPECT_GT(r.missed, 0);
      EXPECT_LE(r.visitedShare, c.smallShare);
    }
}

// The circle frames put every arc at the same place of the loop; other frames' arcs, across the
// loop's end too, are covered as well.
TEST_F(CircleSum, StepRangesHoldEveryStepThatMeetsTheBound) {
  if (HasFatalFailure() || !program_.id()) return;
  for (bool halfTurn : {false, true})
    for (float bound : {-0.5f, 0.0f, 0.3f, 0.7f, 0.95f, 1.2f}) {
      SCOPED_TRACE(testing::Message() << (halfTurn ? "half turn" : "whole turn") << ", bound "
                                      << bound);
      const Result r = Run(0, 0, 1, 1, 2, 0, bound, halfTurn);
      EXPECT_EQ(r.worstSum, 0.0f) << "a step that meets the bound lies outside the ranges";
      // The ranges are the arc and a step or two each side, not more.
      EXPECT_LE(r.worstExtra, 6.0f);
      if (bound > 1.05f) {   // above every R
        EXPECT_EQ(r.reached, 0);
        EXPECT_EQ(r.visitedShare, 0.0);
      } else if (bound > 0.0f) {
        EXPECT_GT(r.reached, 0);
        EXPECT_GT(r.wrapped, 0) << "arcs across the loop's end are among the cases";
      } else {
        EXPECT_EQ(r.missed, 0);
      }
    }
}

}  // namespace
