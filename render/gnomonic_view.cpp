// The gnomonic view as shader draws: one draw for the pattern, one for all traces, one per band
// edge and order, one for all poles, the index labels through the plain text queue, and a few
// overlay batches.
#include "render/gnomonic_view.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "model/trace_role.h"
#include "render/shader_library.h"
#include "render/text.h"

namespace varnex {

namespace {

// Renders the gnomonic view in painter's order into the target already bound. Create must run
// first, with a current context, to build one vertex array and buffer per kind of geometry. Each
// DrawGnomonic then reads the model and style afresh, fills the trace scope that the trace and
// band edge passes share, and runs the passes from pattern to overlays. Traces and poles are
// packed into CPU records and uploaded in one go, band edges reuse one fixed arc with new
// uniforms, and overlay segments collect in a small batch that is flushed once per style.
constexpr float kPreviewColour[3] = {1.0f, 0.9f, 0.0f};   // orange, as shown
constexpr float kStrokeColour[3] = {1.0f, 0.5f, 0.5f};    // light red, as shown
constexpr float kWhite[3] = {1, 1, 1};

void SetColour(TraceRecord& r, const Colour& c) {
  r.red = c.r;
  r.green = c.g;
  r.blue = c.b;
}

// Records into the currently bound vertex array and reads from the current GL_ARRAY_BUFFER, so
// both must be bound before the call. Stride and offset are in bytes.
void FloatAttribute(GLuint index, GLint components, GLsizei stride, size_t offset) {
  glEnableVertexAttribArray(index);
  glVertexAttribPointer(index, components, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<const void*>(offset));
}

}  // namespace

// The angle runs from 0.157 rad (9 degrees) at l = 0 to about 2.984 rad (171 degrees) at l = 127,
// so the points go from (0.156, 0.988) to (0.156, -0.988) with x positive throughout.
std::array<float, 2 * kEdgeArcPoints> GnomonicView::EdgeArc() {
  std::array<float, 2 * kEdgeArcPoints> arc{};
  for (int l = 0; l < kEdgeArcPoints; ++l) {
    const double m = l * 0.9 * 3.141592 / 127 + 0.1570796;
    arc[size_t(2 * l)] = float(std::sin(m));
    arc[size_t(2 * l + 1)] = float(std::cos(m));
  }
  return arc;
}

// A program that failed to link changes only the return value: the buffers and vertex arrays are
// set up either way. The library and text renderer are kept as plain pointers, so both must
// outlive the drawing.
bool GnomonicView::Create(const ShaderLibrary& shaders, TextRenderer* text) {
  shaders_ = &shaders;
  text_ = text;
  const bool imageOk = shaders.Linked(Program::GnomonicImage);
  const bool overlayOk = shaders.Linked(Program::GnomonicOverlay);

  GLuint ids[5];
  glGenVertexArrays(5, ids);
  // Each handle takes ownership of its name. Move assignment swaps, so if Create runs again the
  // temporary carries the old name away and deletes it.
  pointVao_ = VertexArray(ids[0]);
  traceVao_ = VertexArray(ids[1]);
  poleVao_ = VertexArray(ids[2]);
  arcVao_ = VertexArray(ids[3]);
  overlayVao_ = VertexArray(ids[4]);
  glGenBuffers(5, ids);
  pointVbo_ = Buffer(ids[0]);
  traceVbo_ = Buffer(ids[1]);
  poleVbo_ = Buffer(ids[2]);
  arcVbo_ = Buffer(ids[3]);
  overlayVbo_ = Buffer(ids[4]);

  const float origin[3] = {0, 0, 0};
  glBindVertexArray(pointVao_.id());
  glBindBuffer(GL_ARRAY_BUFFER, pointVbo_.id());
  glBufferData(GL_ARRAY_BUFFER, sizeof origin, origin, GL_STATIC_DRAW);
  FloatAttribute(0, 3, 12, 0);

  glBindVertexArray(traceVao_.id());
  glBindBuffer(GL_ARRAY_BUFFER, traceVbo_.id());
  // Storage is reserved once for the largest trace count; DrawTraces clamps to the same limit, so
  // its partial upload cannot run past the end.
  glBufferData(GL_ARRAY_BUFFER, sizeof traceRecords_, nullptr, GL_DYNAMIC_DRAW);
  FloatAttribute(0, 4, sizeof(TraceRecord), 0);
  // Byte offsets follow TraceRecord: four floats of line come first, so colour starts at 16 and
  // width at 28. A change to the struct's field order has to be repeated here.
  FloatAttribute(1, 3, sizeof(TraceRecord), 16);
  FloatAttribute(2, 1, sizeof(TraceRecord), 28);

  glBindVertexArray(poleVao_.id());
  glBindBuffer(GL_ARRAY_BUFFER, poleVbo_.id());
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(sizeof(PoleRecord) * kMaxPoles), nullptr,
               GL_DYNAMIC_DRAW);
  FloatAttribute(0, 4, sizeof(PoleRecord), 0);

  const std::array<float, 2 * kEdgeArcPoints> arc = EdgeArc();
  glBindVertexArray(arcVao_.id());
  glBindBuffer(GL_ARRAY_BUFFER, arcVbo_.id());
  glBufferData(GL_ARRAY_BUFFER, sizeof arc, arc.data(), GL_STATIC_DRAW);
  FloatAttribute(0, 2, 8, 0);

  glBindVertexArray(overlayVao_.id());
  glBindBuffer(GL_ARRAY_BUFFER, overlayVbo_.id());
  glBufferData(GL_ARRAY_BUFFER, sizeof overlayPoints_, nullptr, GL_DYNAMIC_DRAW);
  FloatAttribute(0, 2, 8, 0);

  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return imageOk && overlayOk && shaders.Linked(Program::GnomonicTrace) &&
         shaders.Linked(Program::GnomonicConic) && shaders.Linked(Program::GnomonicPole);
}

// Valid only after DrawGnomonic has filled inScope_ for the current model. The index is not
// checked, so callers keep it below kMaxTraces.
bool GnomonicView::TraceInScope(int trace) const { return inScope_[size_t(trace)] != 0; }

void GnomonicView::DrawGnomonic(const GnomonicStroke& stroke) {
  // Reset ahead of the early return, so a draw skipped for want of a model, style or shaders
  // reports zeros instead of the previous frame's counts.
  drawnTraceRecords = drawnPoleRecords = drawnEdgeArcs = queuedIndexLabels = 0;
  if (!model || !style || !shaders_) return;
  const PatternModel& m = *model;

  // Pick scope: every trace, or those through the selected pole.
  FillTraceScope(m, inScope_);

  DrawPattern();
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glDepthMask(GL_TRUE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  if (m.showTraces) DrawTraces();
  if (m.showBandEdges) DrawBandEdges();
  if (m.showPoles) DrawPoles();
  if (m.selectedSolution && m.showIndices) DrawPoleIndices();
  DrawOverlays(stroke);
  glBindVertexArray(0);
  glUseProgram(0);
  glFlush();
}

void GnomonicView::DrawPattern() {
  const PatternModel& m = *model;
  const Colour& bg = style->gnomonicBackground;
  // Stored in reverse so that the screen's red/blue exchange shows the colour as stored.
  glClearColor(bg.b, bg.g, bg.r, 1);
  glClearDepth(1);
  // glClear leaves the depth buffer untouched while depth writes are masked off, so the mask has
  // to be on first.
  glDepthMask(GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // With the depth test off GL writes no depth either, so the buffer still holds 1 after the
  // pattern and cannot hide the traces that follow.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);

  const ShaderLibrary& sl = *shaders_;
  const Program p = Program::GnomonicImage;
  glUseProgram(sl[p]);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, patternTexture);
  // Filtering is stored in the texture object, not the program, so it must be set, and later put
  // back, while the texture is bound.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glUniform1i(sl.Uniform(p, Uniform::tex), 0);
  glUniform2f(sl.Uniform(p, Uniform::scalePatt), gnomonicScale, m.y_to_x);
  glUniform1f(sl.Uniform(p, Uniform::textureScale), m.textureScale);
  glUniform1f(sl.Uniform(p, Uniform::pattBrightness), m.patternBrightness);
  glBindVertexArray(pointVao_.id());
  glDrawArrays(GL_POINTS, 0, 1);
  // The other views sample the same texture with linear filtering.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glBindTexture(GL_TEXTURE_2D, 0);
}

// Packs one record per trace, in model order, and draws them all as points in a single call.
// Traces out of scope keep their record with width 0, so drawnTraceRecords counts them too.
void GnomonicView::DrawTraces() {
  const PatternModel& m = *model;
  const StyleBlock& st = *style;
  const int count = std::clamp(m.traceCount, 0, kMaxTraces);
  for (int i = 0; i < count; ++i) {
    TraceRecord& r = traceRecords_[size_t(i)];
    const Trace& t = m.traces[size_t(i)];
    r.x0 = t.x0;
    r.y0 = t.y0;
    r.a = t.a;
    r.b = t.b;
    SetColour(r, i < 4 ? st.baseTraces : st.otherTraces);
    r.width = 0;
    if (!TraceInScope(i)) continue;
    r.width = 1;
    // Widths build up in order: 1 in scope, 2 with a role, 2.5 when hovered. Hovering changes the
    // width only, so a selected trace under the mouse keeps its role colour.
    if (const TraceRole role = RoleOfTrace(m, i); role != TraceRole::Plain) {
      SetColour(r, TraceRoleColour(role, {}, st.selectedTrace, st.previousTrace));
      r.width = 2;
    }
    if (i == m.hoveredTrace) r.width = 2.5f;
  }
  drawnTraceRecords = count;
  if (count == 0) return;

  const GLuint p = shaders_->Get(Program::GnomonicTrace);
  glUseProgram(p);
  glUniform2f(shaders_->Uniform(Program::GnomonicTrace, Uniform::scalePatt), gnomonicScale, m.y_to_x);
  glBindVertexArray(traceVao_.id());
  // The vertex array does not remember the GL_ARRAY_BUFFER binding, and glBufferSubData writes to
  // whichever buffer is bound there.
  glBindBuffer(GL_ARRAY_BUFFER, traceVbo_.id());
  glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(sizeof(TraceRecord) * size_t(count)),
                  traceRecords_.data());
  glDrawArrays(GL_POINTS, 0, count);
}

// Draws the same 128 point arc for each band edge; only the normal and angle uniform changes
// between draws, which is why its location is looked up once before the loop.
void GnomonicView::DrawBandEdges() {
  const PatternModel& m = *model;
  const StyleBlock& st = *style;
  const Program prog = Program::GnomonicConic;
  const GLuint p = shaders_->Get(prog);
  glUseProgram(p);
  glUniform2f(shaders_->Uniform(prog, Uniform::scalePatt), gnomonicScale, m.y_to_x);
  glUniform4f(shaders_->Uniform(prog, Uniform::vertColor4), st.bandEdges.r, st.bandEdges.g,
              st.bandEdges.b, m.highlightFactor);
  glUniform1f(shaders_->Uniform(prog, Uniform::thickness), st.gnomonicBandThickness);
  glUniform1f(shaders_->Uniform(prog, Uniform::dottedLine), st.gnomonicBandDotted);
  glUniform3f(shaders_->Uniform(prog, Uniform::PC), m.pc.x, m.pc.y, m.pc.z);
  const GLint normalTheta = shaders_->Uniform(prog, Uniform::traceNormalTheta);
  glBindVertexArray(arcVao_.id());
  const int count = std::clamp(m.traceCount, 0, kMaxTraces);
  for (int g = 0; g < count; ++g) {
    const float theta = m.theta[size_t(g)];
    // Written as a negated comparison so that a NaN angle is skipped along with zero and negative
    // ones.
    if (!TraceInScope(g) || !(theta > 0)) continue;
    const Vector3d n = m.planeNormal[size_t(g)];
    const uint8_t orders = m.ordersOfReflection[size_t(g)];
    for (int k = 1; k <= kMaxOrders; ++k) {
      // Bit k - 1 stands for order k: a mask of 5 draws orders 1 and 3, which is four arcs. With
      // theta = 0.4, order 2 gives s = 0.78 and an angle of 0.89, while order 3 gives 1.17 and is
      // dropped.
      if (!(orders & (1u << (k - 1)))) continue;
      // Bragg's law for order k: sin(theta_k) = k sin(theta); beyond 1 the order does not exist.
      const double s = k * std::sin(double(theta));
      if (s > 1) continue;
      const float thetaK = float(std::asin(s));
      glUniform4f(normalTheta, n.x, n.y, n.z, thetaK);
      glDrawArrays(GL_LINE_STRIP, 0, kEdgeArcPoints);
      // The second edge of the band is the same arc and angle about the opposite normal.
      glUniform4f(normalTheta, -n.x, -n.y, -n.z, thetaK);
      glDrawArrays(GL_LINE_STRIP, 0, kEdgeArcPoints);
      drawnEdgeArcs += 2;
    }
  }
}

// Turns the depth test off and leaves it off. Poles that fail the multiplicity test are left out
// of the records entirely, unlike traces out of scope.
void GnomonicView::DrawPoles() {
  const PatternModel& m = *model;
  glDisable(GL_DEPTH_TEST);
  const int count = std::clamp(m.drawnPoleCount, 0, kMaxPoles);
  int n = 0;
  if (m.drawnPolePositions) {
    for (int i = 0; i < count; ++i) {
      if (!PassesPoleMultiplicity(m, i)) continue;
      const Vector2f pos = m.drawnPolePositions[i];
      // Records are packed without gaps, so n trails i: if poles 0 and 2 pass, they land in
      // records 0 and 1. Selection and hover must therefore be compared with i, not n.
      PoleRecord& r = poleRecords_[size_t(n++)];
      r.x = pos.x;
      r.y = pos.y;
      r.type = (i == m.selectedPole || i == m.previousPole) ? 2.0f : 0.0f;
      r.focus = i == m.hoveredPole ? 1.0f : 0.0f;
    }
  }
  drawnPoleRecords = n;
  if (n == 0) return;
  const GLuint p = shaders_->Get(Program::GnomonicPole);
  glUseProgram(p);
  glUniform2f(shaders_->Uniform(Program::GnomonicPole, Uniform::scalePatt), gnomonicScale, m.y_to_x);
  glBindVertexArray(poleVao_.id());
  glBindBuffer(GL_ARRAY_BUFFER, poleVbo_.id());
  glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(sizeof(PoleRecord) * size_t(n)),
                  poleRecords_.data());
  glDrawArrays(GL_POINTS, 0, n);
}

// Applies the same multiplicity test as DrawPoles, so a label is queued only for a pole that
// passes there too. It turns the depth test off itself because DrawPoles may not have run.
void GnomonicView::DrawPoleIndices() {
  const PatternModel& m = *model;
  if (!text_ || !m.drawnPoles || !m.drawnPolePositions) return;
  glDisable(GL_DEPTH_TEST);
  // Empties the plain queue so that the flush below draws only this view's labels.
  text_->plainCount = 0;
  const int count = std::clamp(m.drawnPoleCount, 0, kMaxPoles);
  const Colour& c = style->stereoIndices;
  for (int i = 0; i < count; ++i) {
    if (!PassesPoleMultiplicity(m, i)) continue;
    MillerIndex idx = m.poleIndices[size_t(i)];
    // A pole below the detector plane is the opposite direction of the one indexed.
    if (m.drawnPoles[i].z < 0) idx = {-idx.h, -idx.k, -idx.l};
    const Vector2f pos = m.drawnPolePositions[i];
    // Moves the pattern centre to the origin and scales: at scale 2, x from 0 to 1 becomes -1 to
    // 1. The vertical centre is 0.5 / y_to_x, so with y_to_x = 1.25 it is 0.4, and y = 0 becomes
    // -0.8.
    const float x = (pos.x - 0.5f) * gnomonicScale;
    const float y = (pos.y - 0.5f / m.y_to_x) * gnomonicScale;
    text_->QueueIndices(idx.h, idx.k, idx.l, x, y, 0.037f, "[", "]", c);
    ++queuedIndexLabels;
  }
  text_->FlushIndices();
}

void GnomonicView::OverlayLine(float x1, float y1, float x2, float y2) {
  // overlayCount_ counts points, two per segment and two floats each, so a batch holds eight
  // segments. A segment that does not fit is dropped without notice.
  if (overlayCount_ + 2 > kMaxOverlayPoints) return;
  float* p = overlayPoints_.data() + 2 * overlayCount_;
  p[0] = x1;
  p[1] = y1;
  p[2] = x2;
  p[3] = y2;
  overlayCount_ += 2;
}

// Width, colour and dash are uniforms and apply to the whole batch, so segments of another style
// need their own flush. Emptying the batch at the end lets the next style start from zero.
void GnomonicView::FlushOverlay(float width, float r, float g, float b, bool dashed) {
  if (overlayCount_ == 0) return;
  const ShaderLibrary& sl = *shaders_;
  const Program p = Program::GnomonicOverlay;
  glUseProgram(sl[p]);
  glUniform2f(sl.Uniform(p, Uniform::scalePatt), gnomonicScale, model->y_to_x);
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  glUniform2f(sl.Uniform(p, Uniform::viewSize), float(viewport[2]), float(viewport[3]));
  glUniform1f(sl.Uniform(p, Uniform::lineWidth), width);
  glUniform4f(sl.Uniform(p, Uniform::vertColor4), r, g, b, 1);
  glUniform1f(sl.Uniform(p, Uniform::dashPattern), dashed ? 1.0f : 0.0f);
  glBindVertexArray(overlayVao_.id());
  glBindBuffer(GL_ARRAY_BUFFER, overlayVbo_.id());
  glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(sizeof(float) * 2 * size_t(overlayCount_)),
                  overlayPoints_.data());
  glDrawArrays(GL_LINES, 0, overlayCount_);
  overlayCount_ = 0;
}

void GnomonicView::DrawOverlays(const GnomonicStroke& stroke) {
  const PatternModel& m = *model;
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  overlayCount_ = 0;

  const Trace& pv = m.previewTrace;
  if (pv.x0 != 0 && pv.y0 != 0 && pv.a != 0 && pv.b != 0) {
    // A line has no ends of its own, so three direction vectors are laid off on either side of the
    // base point: x0 = 0.5 with a = 1 runs from -2.5 to 3.5.
    OverlayLine(pv.x0 - 3 * pv.a, pv.y0 - 3 * pv.b, pv.x0 + 3 * pv.a, pv.y0 + 3 * pv.b);
    FlushOverlay(2, kPreviewColour[0], kPreviewColour[1], kPreviewColour[2], true);
  }

  const Vector3d pc = m.pc;
  OverlayLine(pc.x - 0.01f, pc.y, pc.x + 0.01f, pc.y);
  OverlayLine(pc.x, pc.y - 0.01f, pc.x, pc.y + 0.01f);
  if (m.selectedTrace >= 0 && m.selectedTrace < 4 && m.selectedTrace < m.traceCount) {
    // The foot of the perpendicular from the PC onto the selected base trace.
    const Trace& t = m.traces[size_t(m.selectedTrace)];
    const float len = std::sqrt(t.a * t.a + t.b * t.b);
    if (len > 0) {
      const float ux = t.a / len, uy = t.b / len;
      // s is the distance along the unit direction from the base point to the foot. For a line
      // through (0, 0.5) with direction (2, 0) and the PC at (0.4, 0.2), ux is 1, s is 0.4 and the
      // foot is (0.4, 0.5).
      const float s = ux * (pc.x - t.x0) + uy * (pc.y - t.y0);
      OverlayLine(pc.x, pc.y, t.x0 + s * ux, t.y0 + s * uy);
    }
  }
  FlushOverlay(1, kWhite[0], kWhite[1], kWhite[2], false);

  // Edit mode takes precedence over the stroke, which is not drawn while it is on. Otherwise the
  // stroke has to exceed 0.05 on at least one axis: (0.30, 0.30) to (0.34, 0.33) draws nothing.
  if (m.pcEditMode) {
    OverlayLine(pc.x - 0.04f, pc.y, pc.x + 0.04f, pc.y);
    OverlayLine(pc.x, pc.y - 0.04f, pc.x, pc.y + 0.04f);
    FlushOverlay(3, kWhite[0], kWhite[1], kWhite[2], false);
  } else if (std::fabs(stroke.x2 - stroke.x1) > 0.05f || std::fabs(stroke.y2 - stroke.y1) > 0.05f) {
    OverlayLine(stroke.x1, stroke.y1, stroke.x2, stroke.y2);
    FlushOverlay(2, kStrokeColour[0], kStrokeColour[1], kStrokeColour[2], false);
  }
}

}  // namespace varnex
