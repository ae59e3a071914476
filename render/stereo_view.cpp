// The stereographic view as shader draws: one full-view quad for the pattern, one 256-point draw
// per great or small circle, one six-vertex quad per pole end, the labels through the text queues.
#include "render/stereo_view.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>

#include "crystal/lattice_types.h"
#include "model/trace_role.h"
#include "render/render_context.h"
#include "render/render_state.h"
#include "render/shader_library.h"
#include "render/text.h"

namespace varnex {

namespace {

// Draws the stereographic panel in three stages: the pattern into its own target, a copy of that
// target with circles, pole markers and labels on top, and the info lines. Create must run first,
// and model, style and the pattern texture must be set before drawing. The circles and markers
// share a few static vertex buffers and differ only in uniforms, so each helper selects its
// program and vertex array before it draws. The overlay works out once which traces are in scope,
// and both the trace and the band edge passes read that result.
constexpr float kInfoSize = 0.0225f;      // DrawText height
constexpr float kIndexSize = 0.045f;      // DrawIndices height (the same glyphs)
constexpr float kLabelSize = 0.037f;      // pole labels on the disc

// Text colours are written unexchanged and the screen exchanges red and blue, so a text shown
// as (r, g, b) is drawn with (b, g, r).
constexpr Colour kTextWhite{1, 1, 1, 1};
constexpr Colour kTextRedShown{0, 0, 1, 1};
constexpr Colour kTextBrownShown{0, 0.29f, 0.58f, 1};  // shown (0.58, 0.29, 0)

// Acts on the vertex array and the array buffer bound at the time, so both must be bound before
// the call. Stride and offset are in bytes.
void FloatAttribute(GLuint index, GLint components, GLsizei stride, size_t offset) {
  glEnableVertexAttribArray(index);
  glVertexAttribPointer(index, components, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<const void*>(offset));
}

Vector3d ToVector(const Vec3& v) { return {float(v.x), float(v.y), float(v.z)}; }

// Angle in degrees from a cosine; 0 when rounding pushed it beyond 1.
float AngleDegrees(float c) {
  if (std::fabs(c) > 1) return 0;
  return Acosf(c) * 180.0f / 3.141593f;
}

// Formats into a fixed frame-local buffer.
struct Line {
  // Format returns a view into this buffer, valid until the next Format on the same Line.
  // DrawStereoInfo therefore uses two of them, since the count is an argument of the text being
  // formatted.
  char s[96];
  template <typename... A>
  std::string_view Format(const char* fmt, A... args) {
    const int n = std::snprintf(s, sizeof s, fmt, args...);
    // snprintf reports the length it wanted, not the length it wrote, and a negative value on
    // error. A wanted length of 120 is cut to the 95 characters stored, and an error gives an
    // empty view.
    return {s, size_t(std::clamp(n, 0, int(sizeof s) - 1))};
  }
};

}  // namespace

std::array<float, 2 * kCirclePoints> StereoView::CirclePoints() {
  std::array<float, 2 * kCirclePoints> points{};
  for (int l = 0; l < kCirclePoints; ++l) {
    // Dividing by 255 for 256 points makes the last angle 6.283184, a full turn to within about
    // 0.000001. The last point so falls on the first, and a plain line strip closes.
    const double m = l * 2 * 3.141592 / 255;
    points[size_t(2 * l)] = float(std::sin(m));
    points[size_t(2 * l + 1)] = float(std::cos(m));
  }
  return points;
}

// Takes the dot product as a cosine, so both poles must have unit length. With view-frame poles
// (0.6, 0, 0.8) and (0.6, 0, -0.8), the second is flipped to (-0.6, 0, 0.8); the dot product is
// 0.28 and the angle 73.7 degrees. The result is not folded and can exceed 90.
float StereoView::PoleAngleDegrees(const Matrix3d& rotMx, const Vector3d& a, const Vector3d& b) {
  Vector3d va = ToViewFrame(rotMx, a), vb = ToViewFrame(rotMx, b);
  if (va.z < 0) va = -va;
  if (vb.z < 0) vb = -vb;
  return AngleDegrees(Dot(va, vb));
}

// A plane is the same whichever way its normal points, so an angle of 120 degrees between the
// normals is returned as 60.
float StereoView::PlaneAngleDegrees(const Vector3d& n1, const Vector3d& n2) {
  const float angle = AngleDegrees(Dot(n1, n2));
  return angle > 90 ? 180 - angle : angle;
}

// Keeps pointers to the shader library and the text renderer, so both must outlive their use by
// this view. The buffers are built whatever the link state is; the return value reports the three
// programs alone.
bool StereoView::Create(const ShaderLibrary& shaders, TextRenderer* text) {
  shaders_ = &shaders;
  text_ = text;
  GLuint ids[3];
  glGenVertexArrays(3, ids);
  quadVao_ = VertexArray(ids[0]);
  circleVao_ = VertexArray(ids[1]);
  markerVao_ = VertexArray(ids[2]);
  // The array is used twice: the vertex array names are already in their handles when the buffer
  // names overwrite them.
  glGenBuffers(3, ids);
  quadVbo_ = Buffer(ids[0]);
  circleVbo_ = Buffer(ids[1]);
  markerVbo_ = Buffer(ids[2]);

  // Two triangles over device -1..1.
  const QuadVertex quad[6] = {{-1, -1, 0, 0, 0}, {1, -1, 0, 1, 0}, {1, 1, 0, 1, 1},
                              {-1, -1, 0, 0, 0}, {1, 1, 0, 1, 1},  {-1, 1, 0, 0, 1}};
  // The vertex array remembers the buffer behind each attribute, so the draw methods bind only the
  // vertex array.
  glBindVertexArray(quadVao_.id());
  glBindBuffer(GL_ARRAY_BUFFER, quadVbo_.id());
  glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
  FloatAttribute(0, 3, sizeof(QuadVertex), 0);
  // The texture coordinate starts after three floats of position, at byte 12. A change to
  // QuadVertex must be carried over to these offsets.
  FloatAttribute(1, 2, sizeof(QuadVertex), 12);

  const std::array<float, 2 * kCirclePoints> circle = CirclePoints();
  glBindVertexArray(circleVao_.id());
  glBindBuffer(GL_ARRAY_BUFFER, circleVbo_.id());
  glBufferData(GL_ARRAY_BUFFER, sizeof circle, circle.data(), GL_STATIC_DRAW);
  FloatAttribute(0, 2, 8, 0);

  // The marker's texture coordinate follows (y, x) of the corner: its symbols lie transposed.
  const float h = 0.05f;
  // The corner (h, -h) gets the coordinate (0, 1): u grows with y and v with x, unlike in the quad
  // above.
  const QuadVertex marker[6] = {{-h, -h, 0, 0, 0}, {h, -h, 0, 0, 1}, {h, h, 0, 1, 1},
                                {-h, -h, 0, 0, 0}, {h, h, 0, 1, 1},  {-h, h, 0, 1, 0}};
  glBindVertexArray(markerVao_.id());
  glBindBuffer(GL_ARRAY_BUFFER, markerVbo_.id());
  glBufferData(GL_ARRAY_BUFFER, sizeof marker, marker, GL_STATIC_DRAW);
  FloatAttribute(0, 3, sizeof(QuadVertex), 0);
  FloatAttribute(1, 2, sizeof(QuadVertex), 12);

  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return shaders.Linked(Program::StereoPattern) && shaders.Linked(Program::StereoCircle) &&
         shaders.Linked(Program::StereoPoleMarker);
}

// Reads model and shaders_ without a test, so the public draw methods check them first. Uniform
// values belong to a program, which is why rotMx is set again for each one used.
GLuint StereoView::UseProgram(Program program) {
  const GLuint p = shaders_->Get(program);
  glUseProgram(p);
  // Uploaded untransposed: the shader's rotMx is M^T.
  glUniformMatrix3fv(shaders_->Uniform(program, Uniform::rotMx), 1, GL_FALSE, model->rotMx.m);
  return p;
}

// ---------------------------------------------------------------------------------------------
// The pattern.

void StereoView::RenderStereoPattern() {
  if (!model || !style || !shaders_) return;
  const PatternModel& m = *model;
  const Colour& bg = style->stereoBackground;
  PatternInputs in;
  in.rotMx = m.rotMx;
  in.pc = m.pc;
  in.y_to_x = m.y_to_x;
  in.textureScale = m.textureScale;
  in.brightness = m.patternBrightness;
  in.background = bg;
  in.texture = patternTexture;
  // The bound target is one of the inputs: an unchanged pattern must still be drawn when a
  // different framebuffer is bound.
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &in.framebuffer);
  in.revision = patternRevision;
  // A revision of 0 says nothing about the texture's content, so nothing is skipped then.
  // patternRendered_ covers the first call, when lastPattern_ holds no real draw. This return
  // comes before any GL state is set, so callers cannot count on the state left by a full draw.
  if (patternRevision != 0 && patternRendered_ && in == lastPattern_) return;
  lastPattern_ = in;
  patternRendered_ = true;
  ++patternRenders;

  glDisable(GL_SCISSOR_TEST);
  // The clear writes straight to the target, with red and blue exchanged here, while the shader
  // below receives the same background in plain order.
  glClearColor(bg.b, bg.g, bg.r, 0);
  glClearDepth(1);
  // glClear obeys the depth mask and the scissor box, so both are set before it; otherwise old
  // depth could survive and hide the new pattern.
  glDepthMask(GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

  const Program prog = Program::StereoPattern;
  UseProgram(prog);
  SamplePattern(*shaders_, prog, m, patternTexture);
  glUniform3f(shaders_->Uniform(prog, Uniform::bkgColor), bg.r, bg.g, bg.b);
  // Puts the pattern behind the circles, which have smaller depths and so pass the GL_LESS test
  // over it.
  glUniform1f(shaders_->Uniform(prog, Uniform::z_pos), 0.01f);
  glUniform1f(shaders_->Uniform(prog, Uniform::pattBrightness), m.patternBrightness);
  glBindVertexArray(quadVao_.id());
  glDrawArrays(GL_TRIANGLES, 0, 6);
  glBindVertexArray(0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glUseProgram(0);
}

void StereoView::DrawStereographic(const RenderTarget& stereoPattern, const RenderTarget& view,
                                   bool declaredMode) {
  // Colour and depth arrive unchanged, so the overlay is depth-tested against the pattern.
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, stereoPattern.fbo.id());
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, view.fbo.id());
  // A blit that includes depth must use GL_NEAREST; with linear filtering GL rejects the call. The
  // scissor test is switched off above because it would clip the copy.
  glBlitFramebuffer(0, 0, stereoPattern.width, stereoPattern.height, 0, 0, view.width,
                    view.height, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT, GL_NEAREST);
  // The overlay draws into whatever target is bound, so view has to be bound before it.
  view.Bind();
  DrawStereoOverlay(declaredMode);
}

// ---------------------------------------------------------------------------------------------
// The overlay.

void StereoView::DrawStereoOverlay(bool declaredMode) {
  // Cleared before the early return, so a call that draws nothing reports zeros instead of the
  // previous counts.
  drawnCircles = drawnPoleMarkers = queuedIndexLabels = 0;
  if (!model || !style || !shaders_) return;
  const PatternModel& m = *model;
  // Must precede the trace and band edge passes, which look up each trace in inScope_.
  FillTraceScope(*model, inScope_);
  glDisable(GL_SCISSOR_TEST);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glDepthMask(GL_TRUE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  if (m.showTraces) {
    DrawTraces();
    DrawPreviewTrace();
  }
  if (m.showBandEdges) DrawBandEdges();
  if (m.showPoles) {
    // From here on draw order decides what covers what: the lattice axes come after the poles and
    // lie over them. The depth test is not switched back on, so later passes that need it must
    // enable it.
    glDisable(GL_DEPTH_TEST);
    DrawPoles(declaredMode);
    DrawLatticeAxes();
  }
  // Indices have a meaning only in the cell of a chosen solution. The labels do not depend on
  // showPoles, so DrawPoleIndices switches the depth test off itself.
  if (m.selectedSolution && m.showIndices) DrawPoleIndices();
  glBindVertexArray(0);
  glUseProgram(0);
}

void StereoView::DrawTraces() {
  const PatternModel& m = *model;
  const StyleBlock& st = *style;
  const Program prog = Program::StereoCircle;
  UseProgram(prog);
  glUniform1f(shaders_->Uniform(prog, Uniform::dottedLine), 0);
  // With theta 0 the circle is a great circle, the trace plane itself. DrawBandEdges shares this
  // program, so both passes set theta and the dotted line value instead of relying on what the
  // other left.
  glUniform1f(shaders_->Uniform(prog, Uniform::theta), 0);
  const GLint colour = shaders_->Uniform(prog, Uniform::vertColor4);
  const GLint thickness = shaders_->Uniform(prog, Uniform::thickness);
  const GLint normal = shaders_->Uniform(prog, Uniform::traceNormal);
  glBindVertexArray(circleVao_.id());
  // The clamp keeps the index inside the fixed per-trace arrays, and a negative count draws
  // nothing.
  const int count = std::clamp(m.traceCount, 0, kMaxTraces);
  for (int g = 0; g < count; ++g) {
    if (!TraceInScope(g)) continue;
    const TraceRole role = RoleOfTrace(m, g);
    // The first four traces take the base colour and later ones the other colour; the role then
    // lets the selected and previous colours come in.
    const Colour c = TraceRoleColour(role, g < 4 ? st.baseTraces : st.otherTraces,
                                     st.selectedTrace, st.previousTrace);
    // Hovering doubles the width but leaves the colour alone, so a hovered trace still shows its
    // role.
    const float width = g == m.hoveredTrace || role != TraceRole::Plain ? 2 : 1;
    const Vector3d n = m.planeNormal[size_t(g)];
    glUniform4f(colour, c.r, c.g, c.b, 1);
    glUniform1f(thickness, width);
    glUniform3f(normal, n.x, n.y, n.z);
    glDrawArrays(GL_LINE_STRIP, 0, kCirclePoints);
    ++drawnCircles;
  }
}

void StereoView::DrawPreviewTrace() {
  const PatternModel& m = *model;
  const Trace& t = m.previewTrace;
  // Nothing is drawn when x0 equals a, when there is no previous pole, or when the previous pole
  // is the selected one, since one pole does not fix a plane.
  if (t.x0 == t.a || m.previousPole < 0 || m.previousPole == m.selectedPole) return;
  // The plane holds the ray from the origin to a point of the line and the line's direction in the
  // detector plane; their cross product is its normal. With pc (0.5, 0.5, 0.6), the point (0.7,
  // 0.5) and the direction (0, 1), it is the cross product of (0.2, 0, 0.6) and (0, 1, 0), which
  // gives (-0.6, 0, 0.2).
  const Vector3d n = Cross({t.x0 - m.pc.x, t.y0 - m.pc.y, m.pc.z}, {t.a, t.b, 0});
  const Program prog = Program::StereoCircle;
  UseProgram(prog);
  glUniform1f(shaders_->Uniform(prog, Uniform::dottedLine), 0);
  glUniform1f(shaders_->Uniform(prog, Uniform::theta), 0);
  glUniform1f(shaders_->Uniform(prog, Uniform::thickness), 1);
  glUniform4f(shaders_->Uniform(prog, Uniform::vertColor4), 1, 1, 0, 1);
  glUniform3f(shaders_->Uniform(prog, Uniform::traceNormal), n.x, n.y, n.z);
  glBindVertexArray(circleVao_.id());
  // Separate pairs: every second segment, a dashed circle.
  glDrawArrays(GL_LINES, 0, kCirclePoints);
  ++drawnCircles;
}

void StereoView::DrawBandEdges() {
  const PatternModel& m = *model;
  const StyleBlock& st = *style;
  const Program prog = Program::StereoCircle;
  UseProgram(prog);
  // Thickness, dotting and colour are the same for all band edges, so they are set once; the loop
  // changes only the normal and theta.
  glUniform1f(shaders_->Uniform(prog, Uniform::thickness), st.stereoBandThickness);
  glUniform1f(shaders_->Uniform(prog, Uniform::dottedLine), st.stereoBandDotted);
  glUniform4f(shaders_->Uniform(prog, Uniform::vertColor4), st.bandEdges.r, st.bandEdges.g,
              st.bandEdges.b, m.highlightFactor);
  const GLint normal = shaders_->Uniform(prog, Uniform::traceNormal);
  const GLint theta = shaders_->Uniform(prog, Uniform::theta);
  glBindVertexArray(circleVao_.id());
  const int count = std::clamp(m.traceCount, 0, kMaxTraces);
  for (int g = 0; g < count; ++g) {
    const float th = m.theta[size_t(g)];
    // theta is in radians. Near zero both edges would fall on the trace itself, and the negated
    // comparison also rejects a NaN.
    if (!TraceInScope(g) || !(th > 0.0001f)) continue;
    const Vector3d n = m.planeNormal[size_t(g)];
    glUniform3f(normal, n.x, n.y, n.z);
    // The two edges of the first-order band.
    glUniform1f(theta, th);
    glDrawArrays(GL_LINE_LOOP, 0, kCirclePoints);
    // The edges lie theta to either side of the trace plane. For 0.02 rad, about 1.15 degrees,
    // they are the circles at 88.85 and 91.15 degrees from the normal, and the band is 2.3 degrees
    // wide.
    glUniform1f(theta, -th);
    glDrawArrays(GL_LINE_LOOP, 0, kCirclePoints);
    drawnCircles += 2;
  }
}

// Needs the marker program in use and markerVao_ bound; DrawPoles and DrawLatticeAxes see to both
// and set the colours before calling.
void StereoView::DrawMarker(const Vector3d& pole) {
  const GLint p3 = shaders_->Uniform(Program::StereoPoleMarker, Uniform::pole3D);
  const GLint sign = shaders_->Uniform(Program::StereoPoleMarker, Uniform::sign);
  glUniform3f(p3, pole.x, pole.y, pole.z);
  // The pole and its antipode.
  glUniform1f(sign, 1);
  glDrawArrays(GL_TRIANGLES, 0, 6);
  glUniform1f(sign, -1);
  glDrawArrays(GL_TRIANGLES, 0, 6);
  // Counts poles, not quads: the two ends add one together.
  ++drawnPoleMarkers;
}

void StereoView::DrawPoles(bool declaredMode) {
  const PatternModel& m = *model;
  if (!m.drawnPoles) return;
  const Program prog = Program::StereoPoleMarker;
  UseProgram(prog);
  glUniform4f(shaders_->Uniform(prog, Uniform::focusCircleColor), 0, 1, 1, 1);  // shown yellow
  const GLint colour = shaders_->Uniform(prog, Uniform::poleColor4);
  const GLint symmetry = shaders_->Uniform(prog, Uniform::symmetryType);
  glBindVertexArray(markerVao_.id());
  const int count = std::clamp(m.drawnPoleCount, 0, kMaxPoles);
  const int marks = std::clamp(m.symmetryMarkCount, 0, kMaxSymmetryMarks);
  for (int i = 0; i < count; ++i) {
    // Skipped poles keep their index, so i still matches the hovered, selected and symmetry mark
    // numbers. DrawPoleIndices applies the same filter, which keeps labels and markers together.
    if (!PassesPoleMultiplicity(m, i)) continue;
    int order = 0;
    // There is no early exit, so if several marks name the same pole, the last one counts.
    if (declaredMode)
      for (int s = 0; s < marks; ++s)
        if (m.symmetryMarks[s].pole == i) order = m.symmetryMarks[s].order;
    // A crystal lattice allows rotation axes of order 2, 3, 4 and 6 only. Anything else, such as
    // 5, becomes 0, the value used for poles without a mark.
    if (order != 2 && order != 3 && order != 4 && order != 6) order = 0;
    glUniform1i(symmetry, order);
    // Travels in the alpha of the pole colour: 1 for the hovered pole, 0 for the others.
    // DrawLatticeAxes passes 1 for its ringed markers.
    const float focus = i == m.hoveredPole ? 1.0f : 0.0f;
    if (i == m.selectedPole || i == m.previousPole)
      glUniform4f(colour, 0, 0, 1, focus);  // written unexchanged: shown red
    else
      glUniform4f(colour, 1, 1, 1, focus);
    DrawMarker(m.drawnPoles[i]);
  }
}

// The axes drawn are the reciprocal ones, perpendicular to pairs of cell vectors. For a1 (2, 0,
// 0), a2 (1, 3, 0) and a3 (0, 0, 4), the first is a2 x a3 = (12, -4, 0), normalised to (0.949,
// -0.316, 0), which is not along a1. Leaving out the division by the cell volume changes at most
// the sign, and DrawMarker draws both ends anyway.
void StereoView::DrawLatticeAxes() {
  const PatternModel& m = *model;
  const BravaisSolution* s = m.selectedSolution;
  if (!s) return;
  const Vector3d a1 = ToVector(s->basis[0]), a2 = ToVector(s->basis[1]),
                 a3 = ToVector(s->basis[2]);
  // A zero first vector means there is no cell to show and would leave cross products of length
  // zero to normalise. The negated test also stops on a NaN.
  if (!(std::fabs(a1.x) + std::fabs(a1.y) + std::fabs(a1.z) > 0)) return;
  // Reciprocal basis b_i . a_j = delta_ij; only the directions are drawn.
  const Vector3d axes[3] = {Normalize(Cross(a2, a3)), Normalize(Cross(a3, a1)),
                            Normalize(Cross(a1, a2))};
  // Ring colours, unexchanged: shown red, green and light cyan. The green component 9 saturates
  // already at the ring's soft rim, so the green ring looks wider.
  const float rings[3][4] = {{0, 0, 1, 1}, {0, 9, 0, 1}, {1, 1, 0.4f, 1}};
  const Program prog = Program::StereoPoleMarker;
  UseProgram(prog);
  // Uniforms keep their values between draws, so the order set for the last pole has to be cleared
  // here.
  glUniform1i(shaders_->Uniform(prog, Uniform::symmetryType), 0);
  glUniform4f(shaders_->Uniform(prog, Uniform::poleColor4), 1, 1, 1, 1);
  const GLint ring = shaders_->Uniform(prog, Uniform::focusCircleColor);
  glBindVertexArray(markerVao_.id());
  for (int k = 0; k < 3; ++k) {
    glUniform4f(ring, rings[k][0], rings[k][1], rings[k][2], rings[k][3]);
    DrawMarker(axes[k]);
  }
}

void StereoView::DrawPoleIndices() {
  const PatternModel& m = *model;
  if (!text_ || !m.drawnPoles) return;
  glDisable(GL_DEPTH_TEST);
  // Empties the plain queue, so the flush below draws just the labels queued here.
  text_->plainCount = 0;
  const int count = std::clamp(m.drawnPoleCount, 0, kMaxPoles);
  for (int i = 0; i < count; ++i) {
    if (!PassesPoleMultiplicity(m, i)) continue;
    Vector3d w = ToViewFrame(m.rotMx, m.drawnPoles[i]);
    MillerIndex idx = m.poleIndices[size_t(i)];
    // The label belongs to the end of the direction on the upper view hemisphere.
    if (w.z < 0) {
      // Direction and indices change sign together: a pole [1 1 0] pointing away from the viewer
      // is labelled [-1 -1 0] at its opposite end.
      w = -w;
      idx = {-idx.h, -idx.k, -idx.l};
    }
    // The stereographic projection: w = (0.6, 0, 0.8) lands at x = 0.6 / 1.8 = 0.333. After the
    // flip w.z is not negative, so the divisor is at least 1 and the label of a unit direction
    // stays within the disc.
    text_->QueueIndices(idx.h, idx.k, idx.l, w.x / (1 + w.z), w.y / (1 + w.z), kLabelSize, "[",
                        "]", style->stereoIndices);
    ++queuedIndexLabels;
  }
  text_->FlushIndices();
}

// ---------------------------------------------------------------------------------------------
// The info lines.

void StereoView::DrawStereoInfo() {
  if (!model || !shaders_ || !text_) return;
  const PatternModel& m = *model;
  glDisable(GL_SCISSOR_TEST);
  glUseProgram(shaders_->Get(Program::TextProjected));
  // Lets DrawText positions run from 0 to 1 across the whole panel, whatever its pixel size.
  glUniform4f(shaders_->Uniform(Program::TextProjected, Uniform::projection), 0, 1, 0, 1);
  const bool chosen = m.selectedSolution != nullptr;
  const int traceCount = std::clamp(m.traceCount, 0, kMaxTraces);
  const int poleCount = std::clamp(m.drawnPoleCount, 0, kMaxPoles);
  // Indices are tested against the clamped counts, while the lines print the model's own counts.
  auto validTrace = [&](int t) { return t >= 0 && t < traceCount; };
  auto validPole = [&](int q) { return q >= 0 && q < poleCount && m.drawnPoles; };
  Line count, text;

  // Trace line.
  const int t = m.hoveredTrace != -1 ? m.hoveredTrace : m.selectedTrace;
  if (t != -1) count.Format("%d/%d", t, m.traceCount);
  else count.Format(" /%d", m.traceCount);
  if (chosen && validTrace(t)) {
    const MillerIndex& h = m.traceIndices[size_t(t)];
    // DrawIndices takes device units from -1 to 1, DrawText panel units from 0 to 1. Height 0.844
    // here is (0.844 + 1) / 2 = 0.922 there, so both branches put the line in the same place;
    // kIndexSize is twice kInfoSize for the same reason. Move the two values together.
    text_->DrawIndices(h.h, h.k, h.l, -1, 0.844f, kIndexSize, "(",
                       text.Format("):%s", count.s), kTextWhite);
  } else {
    text_->DrawText(text.Format("(hkl):%s", count.s), 0, 0.922f, kInfoSize, kTextWhite);
  }

  // Pole line.
  const int q = m.hoveredPole != -1 ? m.hoveredPole : m.selectedPole;
  if (q != -1) count.Format("%d/%d", q, m.drawnPoleCount);
  else count.Format(" /%d", m.drawnPoleCount);
  if (chosen && validPole(q)) {
    const MillerIndex& u = m.poleIndices[size_t(q)];
    text_->DrawIndices(u.h, u.k, u.l, -1, 0.792f, kIndexSize, "[",
                       text.Format("]:%s", count.s), kTextWhite);
  } else {
    text_->DrawText(text.Format("[uvw]:%s", count.s), 0, 0.896f, kInfoSize, kTextWhite);
  }

  // Angle between the selected and the previous pole, both taken to the upper view hemisphere.
  if (validPole(m.selectedPole) && validPole(m.previousPole)) {
    // Both indices were checked above, which also ensures that drawnPoles is not null.
    const float angle = PoleAngleDegrees(m.rotMx, m.drawnPoles[m.selectedPole],
                                         m.drawnPoles[m.previousPole]);
    if (chosen) {
      const MillerIndex& s = m.poleIndices[size_t(m.selectedPole)];
      const MillerIndex& p = m.poleIndices[size_t(m.previousPole)];
      // The returned width places the next part directly behind this one, however many digits the
      // indices have.
      const float w = text_->DrawIndices(s.h, s.k, s.l, -1, 0.896f, kIndexSize, "[", "]..",
                                         kTextWhite);
      text_->DrawIndices(p.h, p.k, p.l, -1 + w, 0.896f, kIndexSize, "[",
                         text.Format("]= %.1f\xB0", double(angle)), kTextWhite);
    } else {
      text_->DrawText(text.Format("[uvw]..[uvw]=%.1f\xB0", double(angle)), 0, 0.948f, kInfoSize,
                      kTextWhite);
    }
  }

  // Acute angle between the selected and the previous trace plane.
  if (validTrace(m.selectedTrace) && validTrace(m.previousTrace)) {
    const float angle = PlaneAngleDegrees(m.planeNormal[size_t(m.selectedTrace)],
                                          m.planeNormal[size_t(m.previousTrace)]);
    if (chosen) {
      const MillerIndex& p = m.traceIndices[size_t(m.previousTrace)];
      const MillerIndex& s = m.traceIndices[size_t(m.selectedTrace)];
      const float w1 = text_->DrawIndices(p.h, p.k, p.l, -1, 0.948f, kIndexSize, "(", ").",
                                          kTextBrownShown);
      const float w2 = text_->DrawIndices(s.h, s.k, s.l, -1 + w1, 0.948f, kIndexSize, ".(", ")",
                                          kTextRedShown);
      // The widths are in device units, twice as long as panel units, hence the halving. Widths of
      // 0.2 and 0.3 end at -0.5 in device units, which is 0.25 here.
      text_->DrawText(text.Format("=%.1f\xB0", double(angle)), (w1 + w2) / 2, 0.97265f, kInfoSize,
                      kTextWhite);
    } else {
      text_->DrawText("(hkl).", 0, 0.974f, kInfoSize, kTextBrownShown);
      // The placeholders never change, so fixed offsets serve here where the indexed line needs
      // measured widths.
      text_->DrawText(".(hkl)", 0.067f, 0.974f, kInfoSize, kTextRedShown);
      text_->DrawText(text.Format("=%.1f\xB0", double(angle)), 0.137f, 0.974f, kInfoSize,
                      kTextWhite);
    }
  }

  // Bragg angle and plane spacing of the hovered band (Bragg's law, first order).
  if (validTrace(m.hoveredTrace) && m.theta[size_t(m.hoveredTrace)] > 0) {
    const float theta = m.theta[size_t(m.hoveredTrace)];
    // Bragg's law solved for the spacing. The test above keeps theta positive, so the divisor does
    // not vanish at zero. A wavelength of 0.08 and a theta of 0.02 rad give d = 0.08 / 0.04 =
    // 2.000 and 1/d = 0.500, in the length unit of the wavelength.
    const float d = m.wavelength / (2 * Sinf(theta));
    text_->DrawText(text.Format("\x90=%.2f\xB0", double(RadToDeg(theta))), 0, 0.026f, kInfoSize,
                    kTextWhite);
    text_->DrawText(text.Format("1/d=%.3f", double(1 / d)), 0, 0.052f, kInfoSize, kTextWhite);
    text_->DrawText(text.Format("d=%.3f", double(d)), 0, 0.078f, kInfoSize, kTextWhite);
  }
  glBindVertexArray(0);
  glUseProgram(0);
}

}  // namespace varnex
