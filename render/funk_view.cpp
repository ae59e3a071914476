// The Funk transform and its zoom as shader draws, with the normalisation read-back and the
// band-edge circle search of the zoom on the CPU.
#include "render/funk_view.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "model/trace_role.h"
#include "render/funk_passes.h"
#include "render/funk_range.h"
#include "render/render_context.h"
#include "render/render_state.h"
#include "render/shader_library.h"
#include "render/stereo_view.h"
#include "render/text.h"

namespace varnex {

namespace {

// Size of the zero-filled vertex buffer behind the image passes. It must cover the largest draw
// made with pointVao_ here, the four-vertex strip in CopyTransform; the other passes draw a single
// point. Since every vertex is the same zero position, the shaders cannot take any shape from this
// buffer.
constexpr int kPointVertices = 10;
// Worst case of DrawBandRings, one ring for each trace and order. The fill loops write without a
// bounds test and rely on these capacities together with their clamp of traceCount to kMaxTraces.
constexpr int kRingCapacity = kMaxTraces * kMaxOrders;
constexpr int kSegmentCapacity = 2 * kMaxTraces;
constexpr float kLabelSize = 0.037f;
constexpr float kMaxMarkedOffset = 0.25f;   // offsets beyond it are clipped and flagged

void FloatAttribute(GLuint index, GLint components, GLsizei stride, size_t offset) {
  glEnableVertexAttribArray(index);
  glVertexAttribPointer(index, components, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<const void*>(offset));
}

// Byte offsets follow SphereRecord: position in bytes 0 to 11, colour in 12 to 23, size in 24 to
// 27. A change to the struct has to be repeated here, as the compiler checks only its total of 28
// bytes.
void RecordAttributes() {
  FloatAttribute(0, 3, sizeof(SphereRecord), 0);
  FloatAttribute(1, 3, sizeof(SphereRecord), 12);
  FloatAttribute(2, 1, sizeof(SphereRecord), 24);
}

SphereRecord Record(const Vector3d& v, const Colour& c, float size) {
  return {v.x, v.y, v.z, c.r, c.g, c.b, size};
}

}  // namespace

// Needs a current GL context, and keeps plain pointers to shaders and text, so both must outlive
// the view. The result reports only whether the listed programs linked; a failed edge cache merely
// makes DrawTransformEdges compute its image every time.
bool FunkView::Create(const ShaderLibrary& shaders, TextRenderer* text) {
  shaders_ = &shaders;
  text_ = text;
  dots_.assign(kMaxTraces, SphereRecord{});
  rings_.assign(kRingCapacity, SphereRecord{});
  segments_.assign(kSegmentCapacity, SphereRecord{});
  // Sized once here so that the read-backs can write straight into existing storage; their width,
  // height and format have to match these counts.
  readBack_.assign(size_t(kSize) * kSize, 0.0f);
  zoomBack_.assign(size_t(kZoomSize) * kZoomSize, 0.0f);

  GLuint ids[5];
  glGenVertexArrays(5, ids);
  pointVao_ = VertexArray(ids[0]);
  circleVao_ = VertexArray(ids[1]);
  dotVao_ = VertexArray(ids[2]);
  ringVao_ = VertexArray(ids[3]);
  segmentVao_ = VertexArray(ids[4]);
  glGenBuffers(5, ids);
  pointVbo_ = Buffer(ids[0]);
  circleVbo_ = Buffer(ids[1]);
  dotVbo_ = Buffer(ids[2]);
  ringVbo_ = Buffer(ids[3]);
  segmentVbo_ = Buffer(ids[4]);

  const float zeros[3 * kPointVertices] = {};
  glBindVertexArray(pointVao_.id());
  glBindBuffer(GL_ARRAY_BUFFER, pointVbo_.id());
  glBufferData(GL_ARRAY_BUFFER, sizeof zeros, zeros, GL_STATIC_DRAW);
  FloatAttribute(0, 3, 12, 0);

  const std::array<float, 2 * kCirclePoints> circle = StereoView::CirclePoints();
  glBindVertexArray(circleVao_.id());
  glBindBuffer(GL_ARRAY_BUFFER, circleVbo_.id());
  glBufferData(GL_ARRAY_BUFFER, sizeof circle, circle.data(), GL_STATIC_DRAW);
  FloatAttribute(0, 2, 8, 0);

  glBindVertexArray(dotVao_.id());
  glBindBuffer(GL_ARRAY_BUFFER, dotVbo_.id());
  // Passing null reserves storage without filling it. DrawRecords later overwrites the front of
  // the buffer, so the size given here is the upper limit for its record count.
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(sizeof(SphereRecord) * kMaxTraces), nullptr,
               GL_DYNAMIC_DRAW);
  RecordAttributes();
  glBindVertexArray(ringVao_.id());
  glBindBuffer(GL_ARRAY_BUFFER, ringVbo_.id());
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(sizeof(SphereRecord) * kRingCapacity), nullptr,
               GL_DYNAMIC_DRAW);
  RecordAttributes();
  glBindVertexArray(segmentVao_.id());
  glBindBuffer(GL_ARRAY_BUFFER, segmentVbo_.id());
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(sizeof(SphereRecord) * kSegmentCapacity), nullptr,
               GL_STATIC_DRAW);
  RecordAttributes();
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);

  // The kept edge image of the transform (800 x 800 RGB, like the view image).
  if (!edgeCache_.Create(kSize, kSize, GL_RGB8)) edgeCache_ = RenderTarget();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  sphere_.Create(shaders);

  bool ok = true;
  for (Program p : {Program::FunkCopy, Program::FunkStereo, Program::FunkZoom, Program::ZoomDisplay,
                    Program::SobelEdge, Program::StereoCircle, Program::StereoPoleDot,
                    Program::StereoBandRing, Program::StereoGreatCircle,
                    Program::MasterFunkStereo})
    ok = ok && shaders.Linked(p);
  return ok;
}

// Uploads the view rotation on every use, since the programs hold their own uniform values and the
// model may have turned since the last draw. It reads model unchecked, which leaves the null test
// to the callers.
GLuint FunkView::UseProgram(Program program) {
  const GLuint p = shaders_->Get(program);
  glUseProgram(p);
  glUniformMatrix3fv(shaders_->Uniform(program, Uniform::rotMx), 1, GL_FALSE, model->rotMx.m);
  return p;
}

// ---------------------------------------------------------------------------------------------
// The transform.

void FunkView::ComputeFunk(GLuint texture, bool reset, int first, int rows) {
  if (!model || !shaders_) return;
  const PatternModel& m = *model;
  FunkRange& r = funkRange;
  // A fresh range means bounds 0 and 1, the probe at 0 and adjusting on, so the steps at the end
  // of this method start over.
  if (reset) r = FunkRange{};
  BeginPass({0, 0, 0, 1}, DepthTest::Less, first, rows);

  const Program prog = Program::FunkStereo;
  UseProgram(prog);
  SamplePattern(*shaders_, prog, m, texture);
  const float b = m.patternBrightness;
  glUniform1f(shaders_->Uniform(prog, Uniform::pattBrightness), b);
  // A dimmed pattern is shown on the plain range.
  if (b > 0.99f) glUniform2f(shaders_->Uniform(prog, Uniform::minmax), r.lower, r.upper);
  else glUniform2f(shaders_->Uniform(prog, Uniform::minmax), 0, 1);
  glBindVertexArray(pointVao_.id());
  glDrawArrays(GL_POINTS, 0, 1);
  glBindVertexArray(0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_SCISSOR_TEST);

  // The image just read was drawn with the old bounds, so new bounds show only from the next draw
  // on. The read-back covers the whole target, while the row-wise calls of AdvanceRefinement come
  // only with a settled range and leave here.
  if (!r.adjusting) return;
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  RenderContext::ReadPixels(0, 0, kSize, kSize, GL_RED, GL_FLOAT, readBack_.data());
  int below = 0;
  float top = 0;
  for (float v : readBack_) {
    // Exact zeros are left out of the count, so empty pixels do not hold the lower bound down.
    // With 800 x 800 = 640000 pixels the limit of 0.1 % is 640: at 639 counted pixels the bound
    // still moves up to the probe, at 640 it stays.
    if (v > 0 && v < r.probe) ++below;
    top = std::max(top, v);
  }
  // The lower bound climbs while fewer than 0.1 % of the pixels lie between 0 and it; the upper
  // bound moves until the brightest pixel maps to 1.
  if (double(below) / (double(kSize) * kSize) < 0.001) {
    r.lower = r.probe;
    r.probe += 0.01f;
  }
  // A fifth of the remaining error is corrected per frame. If the brightest pixel reads 0.8, an
  // upper bound of 1 drops by 0.04 to 0.96, which brightens the next image; at exactly 1 the bound
  // no longer moves.
  r.upper = r.upper - (1 - top) * 0.2f;
  // The adjustment ends once the upper bound lies within 0.0001 of its last recorded value. The
  // lower bound has no part in this test.
  if (std::fabs(r.upper - r.previousUpper) > 0.0001f) r.previousUpper = r.upper;
  else r.adjusting = 0;
}

void FunkView::ComputeMasterFunk(GLuint texture, Program program, bool identityOrientation) {
  if (!model || !shaders_) return;
  DrawStereoFunk(*shaders_, pointVao_.id(), texture, program,
                 identityOrientation ? Matrix3d::Identity() : model->rotMx);
}

void FunkView::DrawEdgeImage(GLuint texture) {
  if (shaders_) DrawSobelEdge(*shaders_, pointVao_.id(), texture);
}

// Fills only what the transform and the zoom have in common. The callers add the rest: the
// transform puts its range into a and b, the zoom its centre and its trace. The model must not be
// null.
FunkView::Inputs FunkView::CurrentInputs() const {
  const PatternModel& m = *model;
  Inputs in;
  in.rotMx = m.rotMx;
  in.pc = m.pc;
  in.y_to_x = m.y_to_x;
  in.textureScale = m.textureScale;
  in.brightness = m.patternBrightness;
  in.texture = patternTexture;
  in.revision = patternRevision;
  return in;
}

// Source and target pixels correspond one to one, so nearest filtering passes the values on
// unblended. The filter setting is stored in the texture object and stays in force after this
// call.
void FunkView::CopyTransform(GLuint texture) {
  BeginPass({0, 0, 0, 1}, DepthTest::Off);
  glUseProgram(shaders_->Get(Program::FunkCopy));
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glUniform1i(shaders_->Uniform(Program::FunkCopy, Uniform::tex), 0);
  glBindVertexArray(pointVao_.id());
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glBindVertexArray(0);
  glBindTexture(GL_TEXTURE_2D, 0);
}

void FunkView::UpdateDirectTransform(RenderContext& ctx, bool reset, bool symmetrised) {
  Inputs in = CurrentInputs();
  in.symmetrised = symmetrised;
  // Fields that do not affect the chosen path are set to zero, so that their changes cause no new
  // transform. The range matters only to the direct path, the count of stereographic renders only
  // to the symmetrised one.
  in.stereo = in.symmetrised ? stereoRenders : 0;
  in.a = in.symmetrised ? 0 : funkRange.lower;
  in.b = in.symmetrised ? 0 : funkRange.upper;
  const bool adjusting = !in.symmetrised && funkRange.adjusting;
  if (!(reset || patternRevision == 0 || !transformStored_ || adjusting || !(in == lastTransform_)))
    return;
  ctx.funkTarget.Bind();
  if (in.symmetrised)
    // With a declared symmetry the transform is taken of the pattern's stereographic image.
    // That image is already in the view frame, so its transform is taken unturned: turning it
    // by rotMx once more would put every band's spot away from its normal.
    ComputeMasterFunk(ctx.stereoPatternTarget.color.id(), Program::MasterFunkStereo, true);
  else
    ComputeFunk(patternTexture, reset);
  // The inputs were captured before ComputeFunk moved the range. After the last adjusting frame
  // the stored bounds therefore still differ from the current ones if that step changed them, and
  // the next frame draws once more with the final bounds.
  lastTransform_ = in;
  transformStored_ = true;
  resampleStored_ = false;   // the float target no longer holds the resampled view
  ++transformsComputed;
  ++transformRevision_;
}

// The map depends on neither orientation nor brightness, so turning the view costs only a
// Resample. One call can resample twice: first over the plain range 0 to 1 to measure the values,
// then with the resulting bounds for the picture.
void FunkView::UpdateSphereTransform(RenderContext& ctx, bool reset) {
  const PatternModel& m = *model;
  const SphereInputs s{m.pc, m.y_to_x, m.textureScale, patternTexture, patternRevision};
  if (reset) funkRange = FunkRange{};
  // Without slices a single call is given all rows of the map, which also finishes a map that was
  // begun in slices before the switch was turned off.
  const int sliceRows = buildInSlices ? FunkSphere::kSliceRows : FunkSphere::kSide;
  if (reset || patternRevision == 0 || !sphereStored_ || !(s == lastSphere_)) {
    if (buildInSlices) sphere_.BeginPattern(pointVao_.id(), patternTexture, m);
    else sphere_.ComputePattern(pointVao_.id(), patternTexture, m);
    lastSphere_ = s;
    sphereStored_ = true;
    // A new map needs its own provisional range; the one settled on the previous coarse map would
    // otherwise be used again while the range is adjusting.
    previewSettled_ = false;
    ++mapRevision_;
    ++transformsComputed;
  } else if (!sphere_.Complete()) {
    // The next rows; the view is resampled again once the map is complete.
    if (sphere_.BuildRows(pointVao_.id(), sliceRows)) ++mapRevision_;
  }
  const bool complete = sphere_.Complete();
  const float b = m.patternBrightness;
  ctx.funkTarget.Bind();
  // While the map is incomplete this runs once per map and fills only previewRange_. funkRange
  // goes on adjusting, so the block runs again on the complete map and settles the real range
  // there.
  if (funkRange.adjusting && (complete || !previewSettled_)) {
    // The whole adjustment on one read-back of the view before its range mapping: on the full
    // map, or for the meantime on the coarse one.
    sphere_.Resample(pointVao_.id(), m.rotMx, b, 0, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    RenderContext::ReadPixels(0, 0, kSize, kSize, GL_RED, GL_FLOAT, readBack_.data());
    if (complete) {
      SettleFunkRange(readBack_.data(), kSize * kSize, b > 0.99f, funkRange);
    } else {
      previewRange_ = FunkRange{};
      SettleFunkRange(readBack_.data(), kSize * kSize, b > 0.99f, previewRange_);
      previewSettled_ = true;
    }
    // The target now holds unmapped values. Clearing the flag keeps the early return below from
    // leaving them as the picture, even if all resample inputs are the same as before.
    resampleStored_ = false;
  }
  // A dimmed pattern is shown on the plain range.
  const FunkRange& range = funkRange.adjusting && !complete ? previewRange_ : funkRange;
  const float lower = b > 0.99f ? range.lower : 0.0f, upper = b > 0.99f ? range.upper : 1.0f;
  // The map revision is among the inputs because finishing a build changes the picture although
  // orientation and range may be the same. The coarse map and the complete one thus count as two
  // different sources.
  const ResampleInputs r{m.rotMx, b, lower, upper, mapRevision_};
  const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
  // An unchanged view leaves lastResampleTime_ alone, so the rest period is measured from the last
  // real resample. Once refined_ is set RefinementDue is false, and the integration happens only
  // once per resting view.
  if (resampleStored_ && r == lastResample_) {
    // Spread over the ticks (AdvanceRefinement) when built in slices.
    if (buildInSlices || !RefinementDue(now)) return;
    // The view rested: the transform integrated for this very orientation replaces the
    // resampled one (the same range, which no longer adjusts).
    ComputeFunk(patternTexture, false, 0, kSize);
    refineRow_ = kSize;
    refined_ = true;
    ++refinements;
    ++transformRevision_;
    return;
  }
  sphere_.Resample(pointVao_.id(), m.rotMx, b, lower, upper);
  lastResample_ = r;
  lastResampleTime_ = now;
  resampleStored_ = true;
  // Rows already integrated belong to the earlier orientation or range, so the progress goes back
  // to zero and the next refinement starts at the first row.
  refined_ = false;
  refineRow_ = 0;
  transformStored_ = false;   // the direct transform is no longer in the float target
  ++resamplesDrawn;
  ++transformRevision_;
}

void FunkView::DrawTransformEdges(RenderContext& ctx) {
  const int n = kSize;
  // A scissor rectangle left over from a row-wise pass would also cut the clear and the blits
  // below.
  glDisable(GL_SCISSOR_TEST);
  if (edgeStored_ && edgeRevision_ == transformRevision_ && edgeCache_.fbo.id() != 0) {
    ctx.viewTarget.Bind();
    // The blit brings back colour only, while the zone circles are tested against depth. Without
    // this clear, depths from an earlier overlay could reject them. The mask is switched on first
    // because glClear obeys it.
    glClearDepth(1);
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, edgeCache_.fbo.id());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, ctx.viewTarget.fbo.id());
    glBlitFramebuffer(0, 0, n, n, 0, 0, n, n, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // The blit left different framebuffers bound for reading and drawing; binding the view target
    // again gives the overlay a single target.
    ctx.viewTarget.Bind();
    return;
  }
  ctx.viewTarget.Bind();
  DrawEdgeImage(ctx.funkTarget.color.id());
  ++edgeImagesComputed;
  if (edgeCache_.fbo.id() == 0) return;
  // The image is copied before the overlay is drawn, so the cache holds edges alone and can serve
  // later frames with other circles, dots or labels.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, ctx.viewTarget.fbo.id());
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, edgeCache_.fbo.id());
  glBlitFramebuffer(0, 0, n, n, 0, 0, n, n, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  ctx.viewTarget.Bind();
  edgeRevision_ = transformRevision_;
  edgeStored_ = true;
}

// Works in three stages: bring the float transform in funkTarget up to date, turn it into a
// picture in viewTarget as grey or as edges, then draw the overlay on top. The first two may reuse
// earlier results, while the overlay is drawn anew on every call.
void FunkView::DrawFunkTransform(RenderContext& ctx, bool filtered, bool reset) {
  if (!model || !shaders_) return;
  const bool symmetrised = model->symmetryMarkCount > 0;
  if (symmetrised || !sphere_.Ready()) UpdateDirectTransform(ctx, reset, symmetrised);
  else UpdateSphereTransform(ctx, reset);
  if (filtered) {
    DrawTransformEdges(ctx);
  } else {
    ctx.viewTarget.Bind();
    CopyTransform(ctx.funkTarget.color.id());
  }
  DrawFunkOverlay();
}

// ---------------------------------------------------------------------------------------------
// The overlay.

void FunkView::DrawFunkOverlay() {
  // Reset ahead of the early return, so that a call that draws nothing reports zeros and not the
  // counts of the last overlay.
  drawnZoneCircles = drawnTraceDots = drawnOffsetMarks = drawnBandRings = 0;
  if (!model || !style || !shaders_) return;
  const PatternModel& m = *model;
  // Has to come before the drawing methods below, which look up each trace in inScope_ and do not
  // refresh it themselves.
  FillTraceScope(*model, inScope_);
  glDisable(GL_SCISSOR_TEST);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // Depth testing is on for the zone circles alone. With GL_LESS, where circles of equal depth
  // cross, the one drawn first keeps the pixel.
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glDepthMask(GL_TRUE);
  if (m.showPoles) DrawZoneCircles();
  glDisable(GL_DEPTH_TEST);
  if (m.showTraces) {
    DrawTraceDots();
    DrawOffsetMarks();
  }
  if (m.showBandEdges) DrawBandRings();
  if (m.selectedSolution && m.showIndices) DrawTraceIndices();
  glBindVertexArray(0);
  glUseProgram(0);
}

void FunkView::DrawZoneCircles() {
  const PatternModel& m = *model;
  const StyleBlock& st = *style;
  const Program prog = Program::StereoCircle;
  UseProgram(prog);
  glUniform1f(shaders_->Uniform(prog, Uniform::theta), 0);
  const GLint colour = shaders_->Uniform(prog, Uniform::vertColor4);
  const GLint thickness = shaders_->Uniform(prog, Uniform::thickness);
  const GLint dotted = shaders_->Uniform(prog, Uniform::dottedLine);
  const GLint normal = shaders_->Uniform(prog, Uniform::traceNormal);
  glBindVertexArray(circleVao_.id());
  // A missing pole array counts as zero poles, which also makes the later search for a matching
  // pole an empty loop.
  const int count = m.drawnPoles ? std::clamp(m.drawnPoleCount, 0, kMaxPoles) : 0;
  for (int i = 0; i < count; ++i) {
    if (!PassesPoleMultiplicity(m, i)) continue;
    const Vector3d p = m.drawnPoles[i];
    const bool selected = i == m.selectedPole || i == m.previousPole;
    const Colour c = selected ? Colour{1, 0, 0, 1} : st.funkTraces;
    glUniform4f(colour, c.r, c.g, c.b, 1);
    glUniform1f(dotted, selected ? 0 : st.funkBandDotted);
    glUniform1f(thickness, st.funkBandThickness * (i == m.hoveredPole ? 2 : 1));
    glUniform3f(normal, p.x, p.y, p.z);
    glDrawArrays(GL_LINE_STRIP, 0, kCirclePoints);
    ++drawnZoneCircles;
  }
  // The zone of the two selected traces, unless a drawn pole already stands for it.
  const int s = m.selectedTrace, q = m.previousTrace;
  const int traceCount = std::clamp(m.traceCount, 0, kMaxTraces);
  if (q < 0 || q == s || s < 0 || s >= traceCount || q >= traceCount) return;
  // The cross product of two plane normals is the direction the planes share, their zone axis.
  // Parallel planes share no single direction, and the length test that follows leaves them out.
  const Vector3d z = Normalize(Cross(m.planeNormal[size_t(s)], m.planeNormal[size_t(q)]));
  if (Length(z) == 0) return;
  for (int i = 0; i < count; ++i)
    if (std::fabs(Dot(m.drawnPoles[i], z)) > 0.9999999f) return;
  glUniform4f(colour, 1, 0, 0, 1);
  glUniform1f(dotted, 1);
  glUniform1f(thickness, 2);
  glUniform3f(normal, z.x, z.y, z.z);
  glDrawArrays(GL_LINE_STRIP, 0, kCirclePoints);
  ++drawnZoneCircles;
}

// The caller guarantees that count fits the storage reserved for vbo in Create and that vao reads
// from this same buffer. Only the first count records are uploaded and drawn; older data behind
// them remains unused.
void FunkView::DrawRecords(Program program, GLuint vao, GLuint vbo, GLenum mode, int count,
                           const SphereRecord* records) {
  if (count <= 0) return;
  UseProgram(program);
  glBindVertexArray(vao);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(sizeof(SphereRecord) * size_t(count)), records);
  glDrawArrays(mode, 0, count);
}

void FunkView::DrawTraceDots() {
  const PatternModel& m = *model;
  const StyleBlock& st = *style;
  const int traceCount = std::clamp(m.traceCount, 0, kMaxTraces);
  int n = 0;
  for (int g = 0; g < traceCount; ++g) {
    if (!TraceInScope(g)) continue;
    const Colour c = TraceRoleColour(RoleOfTrace(m, g), g < 4 ? st.baseTraces : st.otherTraces,
                                     st.selectedTrace, st.previousTrace);
    dots_[size_t(n++)] = Record(m.planeNormal[size_t(g)], c, g == m.hoveredTrace ? 3.0f : 2.0f);
  }
  DrawRecords(Program::StereoPoleDot, dotVao_.id(), dotVbo_.id(), GL_POINTS, n, dots_.data());
  drawnTraceDots = n;
}

void FunkView::DrawOffsetMarks() {
  if (!centreOffsets) return;
  const PatternModel& m = *model;
  const int traceCount = std::clamp(m.traceCount, 0, kMaxTraces);
  int n = 0;
  for (int g = 0; g < traceCount; ++g) {
    if (!TraceInScope(g)) continue;
    Vector3d normal = m.planeNormal[size_t(g)];
    // The end of the normal that faces the viewer is marked. Flipping the normal leaves the
    // direction term for the end point unchanged, because the normal enters it twice, so the
    // length takes the sign s as well. The mark then is the exact mirror image, through the
    // sphere's centre, of the unflipped one.
    const float s = ToViewFrame(m.rotMx, normal).z > 0 ? 1.0f : -1.0f;
    normal = normal * s;
    const float o = centreOffsets[g];
    // An offset beyond the limit is drawn at the limit, on its own side, and flagged.
    const bool clipped = !(std::fabs(o) < kMaxMarkedOffset);
    const float length = 1.1f * s * (clipped ? std::copysign(kMaxMarkedOffset, o) : o);
    // The bracket is the z axis with its part along the normal removed, sign reversed, so the mark
    // leaves at a right angle to the normal. For the normal (0.6, 0, 0.8) it is (0.48, 0, -0.36),
    // and a length of 0.11 ends at about (0.653, 0, 0.760). A normal along z gives a mark of no
    // length.
    const Vector3d end = normal + (normal * normal.z - Vector3d{0, 0, 1}) * length;
    const Colour c = clipped ? Colour{0, 1, 1, 1} : Colour{0, 0, 0, 1};
    segments_[size_t(n++)] = Record(normal, c, 1);
    segments_[size_t(n++)] = Record(end, c, 1);
  }
  DrawRecords(Program::StereoGreatCircle, segmentVao_.id(), segmentVbo_.id(), GL_LINES, n,
              segments_.data());
  drawnOffsetMarks = n / 2;
}

void FunkView::DrawBandRings() {
  const PatternModel& m = *model;
  const int traceCount = std::clamp(m.traceCount, 0, kMaxTraces);
  int n = 0;
  for (int g = 0; g < traceCount; ++g) {
    const float theta = m.theta[size_t(g)];
    // The negated test drops a NaN angle along with zero and negative ones.
    if (!TraceInScope(g) || !(theta > 0)) continue;
    const uint8_t orders = m.ordersOfReflection[size_t(g)];
    for (int k = 1; k <= kMaxOrders; ++k) {
      // Bit k - 1 stands for order k, so a mask of binary 101 draws orders 1 and 3. The mask is
      // one byte and has room for eight orders.
      if (!(orders & (1u << (k - 1)))) continue;
      // Bragg's law for order k: sin(theta_k) = k sin(theta); beyond 1 the order does not exist.
      const double sk = k * std::sin(double(theta));
      // For theta = 20 degrees the sine is 0.342: order 2 gives 0.684 and a ring of about 43.2
      // degrees, order 3 gives 1.026 and is skipped. Without the test the arcsine would be taken
      // outside its domain.
      if (sk > 1) continue;
      rings_[size_t(n++)] = Record(m.planeNormal[size_t(g)], {0, 0.6f, 0, 1}, Asinf(sk));
    }
  }
  DrawRecords(Program::StereoBandRing, ringVao_.id(), ringVbo_.id(), GL_POINTS, n, rings_.data());
  drawnBandRings = n;
}

void FunkView::DrawTraceIndices() {
  const PatternModel& m = *model;
  if (!text_) return;
  text_->plainCount = 0;
  const int traceCount = std::clamp(m.traceCount, 0, kMaxTraces);
  for (int g = 0; g < traceCount; ++g) {
    if (!TraceInScope(g)) continue;
    Vector3d w = ToViewFrame(m.rotMx, m.planeNormal[size_t(g)]);
    if (w.z < 0) w = -w;   // a plane's indices stand for both ends of its normal
    const MillerIndex& h = m.traceIndices[size_t(g)];
    // Stereographic projection of the upper end. After the flip w.z is not negative, so the
    // divisor is at least 1 and the label stays within the unit disc.
    text_->QueueIndices(h.h, h.k, h.l, w.x / (1 + w.z), w.y / (1 + w.z), kLabelSize, "(", ")",
                        {0, 0, 0, 1});
  }
  text_->FlushIndices();
}

// ---------------------------------------------------------------------------------------------
// The zoom.

Vector2f FunkView::NormalPoint(int trace) const {
  // The trace must be a valid index. Both ends of a normal lead to the same point: (0.6, 0, -0.8)
  // is turned to its upper end and gives x = -0.6 / 1.8 = -0.333.
  const Vector3d w = ToViewFrame(model->rotMx, model->planeNormal[size_t(trace)]);
  const float s = w.z < 0 ? -1.0f : 1.0f;
  return {s * w.x / (std::fabs(w.z) + 1), s * w.y / (std::fabs(w.z) + 1)};
}

void FunkView::ComputeZoom(GLuint texture, ValueRange* range, int trace) {
  if (!model || !shaders_) return;
  const PatternModel& m = *model;
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  const bool valid = trace >= 0 && trace < std::clamp(m.traceCount, 0, kMaxTraces);
  // An index outside the current traces falls back to the free centre. DrawFunkZoom makes the same
  // choice for the inputs it stores, and the two have to agree or the stored key would describe
  // another window.
  const Vector2f c = valid ? NormalPoint(trace) : zoomCentre;
  const Program prog = Program::FunkZoom;
  UseProgram(prog);
  SamplePattern(*shaders_, prog, m, texture);
  glUniform1f(shaders_->Uniform(prog, Uniform::pattBrightness), m.patternBrightness);
  glUniform2f(shaders_->Uniform(prog, Uniform::polePos), c.x, c.y);
  glBindVertexArray(pointVao_.id());
  glDrawArrays(GL_POINTS, 0, 1);
  glBindVertexArray(0);
  glBindTexture(GL_TEXTURE_2D, 0);
  if (range) ZoomRange(range);
}

bool FunkView::MovedOnly(const Inputs& a, const Inputs& b) {
  // A new centre picked under the same orientation is computed at once.
  if (a.rotMx == b.rotMx && (a.trace < 0 || a.trace != b.trace)) return false;
  // Copies the permitted differences from b into x and compares everything else as a whole. A
  // field added to Inputs therefore counts as more than a move until it is listed here.
  Inputs x = a;
  x.rotMx = b.rotMx;
  x.a = b.a;
  x.b = b.b;
  return x == b;
}

// Called repeatedly, it works through the target in bands of kRefineRows rows, from refineRow_
// upwards. A resample in between sets that row back to zero, so the bands of one finished image
// share the same view.
bool FunkView::AdvanceRefinement(RenderContext& ctx, std::chrono::steady_clock::time_point now) {
  if (!buildInSlices || !RefinementDue(now) || !model) return false;
  // Only a view that shows the complete map on its settled range: a frame resamples it first.
  if (funkRange.adjusting || lastResample_.map != mapRevision_ ||
      !(lastResample_.rotMx == model->rotMx))
    return false;
  // A band that is still being worked on ends the call without progress, and a later tick tries
  // the same rows again.
  if (!refineSlices_.Begin(kSize, GL_R32F) || !refineSlices_.Ready()) return false;
  refineSlices_.Bind();
  const int rows = std::min(kRefineRows, kSize - refineRow_);
  ComputeFunk(patternTexture, false, refineRow_, rows);
  refineSlices_.Queued();
  refineRow_ += rows;
  if (refineRow_ < kSize) return false;
  // Copied only when all rows are done, so a half-integrated image never reaches the view. Raising
  // transformRevision_ afterwards makes the kept edge image out of date.
  refineSlices_.CopyTo(ctx.funkTarget);
  refined_ = true;
  ++refinements;
  ++transformRevision_;
  return true;
}

bool FunkView::AdvanceBuild() {
  if (!BuildPending()) return false;
  if (!sphere_.BuildRows(pointVao_.id(), FunkSphere::kSliceRows)) return false;
  // The higher revision no longer matches the one in lastResample_, which is what makes the next
  // DrawFunkTransform resample the view.
  ++mapRevision_;
  return true;
}

bool FunkView::MapHoldsPattern() const {
  const PatternModel& m = *model;
  const SphereInputs s{m.pc, m.y_to_x, m.textureScale, patternTexture, patternRevision};
  return sphere_.Complete() && sphereStored_ && s == lastSphere_;
}

void FunkView::ZoomRange(ValueRange* range) {
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  // The viewport decides how much is read, and the cap at kZoomSize keeps a larger one from
  // overrunning zoomBack_.
  const int w = std::min(vp[2], kZoomSize), h = std::min(vp[3], kZoomSize);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  RenderContext::ReadPixels(vp[0], vp[1], w, h, GL_RED, GL_FLOAT, zoomBack_.data());
  ValueRange r{0, 0};
  bool any = false;
  for (int i = 0; i < w * h; ++i) {
    const float v = zoomBack_[size_t(i)];
    // Values up to 1e-6 count as empty; otherwise a single blank pixel would pull the lower bound
    // to zero. The flag any lets the first real value replace the initial 0, and with no such
    // value the lower bound remains 0.
    if (v > 0.000001f && (!any || v < r.lower)) r.lower = v, any = true;
    r.upper = std::max(r.upper, v);
  }
  *range = r;
}

void FunkView::FindEdgeCircle(const RenderTarget& target, ValueRange* range, bool search) {
  const int n = kZoomSize;
  glBindFramebuffer(GL_FRAMEBUFFER, target.fbo.id());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  RenderContext::ReadPixels(0, 0, n, n, GL_RED, GL_FLOAT, zoomBack_.data());
  float* img = zoomBack_.data();
  ValueRange r{0, 0};
  bool any = false;
  // The outermost pixels are left out because a Sobel filter has no complete neighbourhood there.
  for (int y = 1; y < n - 1; ++y)
    for (int x = 1; x < n - 1; ++x) {
      const float v = img[y * n + x];
      if (v > 0.000001f && (!any || v < r.lower)) r.lower = v, any = true;
      r.upper = std::max(r.upper, v);
    }
  if (range) *range = r;
  if (!search) return;
  // Maps -1..1 to pixel indices: with 256 pixels 0 becomes 128 and 0.5 becomes 192. The value 1
  // would give 256, one past the end, and is clamped to 255.
  auto pixel = [n](float c) { return std::clamp(int(c * float(n) / 2 + float(n) / 2), 0, n - 1); };
  // One sample every 2 degrees, tabulated because the search tries about 34 radii at 121 centres
  // each, roughly 740000 pixel look-ups.
  float cosA[180], sinA[180];
  for (int a = 0; a < 180; ++a) {
    cosA[a] = Cosf(DegToRad(float(2 * a)));
    sinA[a] = Sinf(DegToRad(float(2 * a)));
  }
  // The band's edges are the darkest circle: the largest sum of 1 - value along it.
  float best = -1;
  EdgeCircle found;
  for (int ei = 0; 0.12f + 0.02f * float(ei) < 0.8f; ++ei) {
    const float e = 0.12f + 0.02f * float(ei);
    for (int hi = 0; hi <= 10; ++hi) {
      const float h = -0.1f + 0.02f * float(hi);
      for (int li = 0; li <= 10; ++li) {
        const float l = -0.1f + 0.02f * float(li);
        // White pixels add 0 and black ones 1, so a fully dark circle scores 180. Every radius
        // uses the same number of samples, so the sums compare directly without dividing by the
        // circumference.
        float sum = 0;
        for (int a = 0; a < 180; ++a)
          sum += 1 - img[pixel(cosA[a] * e + h) * n + pixel(sinA[a] * e + l)];
        // The strict comparison keeps the first of several equal circles, which is the one with
        // the smallest radius. Starting at -1 lets even an all-white image with a sum of 0 yield a
        // result.
        if (sum > best) {
          best = sum;
          found = {e, h, l, true};
        }
      }
    }
  }
  edgeCircle = found;
  // Drawn after the search and after the range was taken, so the line influences neither. Steps of
  // half a degree leave no gaps: the largest radius, about 0.78, is 100 pixels and has a
  // circumference of some 627 pixels, fewer than the 720 points.
  for (int i = 0; i < 720; ++i) {
    const float a = float(i) * kPi / 360;
    img[pixel(Cosf(a) * found.radius + found.rowOffset) * n +
        pixel(Sinf(a) * found.radius + found.columnOffset)] = r.lower;
  }
  glBindTexture(GL_TEXTURE_2D, target.color.id());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, n, n, GL_RED, GL_FLOAT, img);
  glBindTexture(GL_TEXTURE_2D, 0);
}

void FunkView::DrawZoomDisplay(GLuint texture, const ValueRange* range) {
  if (!model || !shaders_) return;
  const PatternModel& m = *model;
  const ValueRange r = range ? *range : ValueRange{};
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  const int t = m.selectedTrace;
  Vector2f pole = zoomCentre;
  // No trace: no band circle (drawn far outside the window).
  float circle[3] = {pole.x + 100, pole.y + 100, 0};
  if (t >= 0 && t < std::clamp(m.traceCount, 0, kMaxTraces)) {
    // With band edges hidden the angle is 0, both edges fall on the normal and the circle's radius
    // becomes 0.
    const float a = m.showBandEdges ? m.theta[size_t(t)] : 0.0f;
    Vector3d w = ToViewFrame(m.rotMx, m.planeNormal[size_t(t)]);
    if (w.z < 0) w = -w;
    pole = {w.x / (w.z + 1), w.y / (w.z + 1)};
    // Rounding can push w.z slightly above 1, where the arccosine is undefined.
    const float alpha = Acosf(std::clamp(w.z, -1.0f, 1.0f));
    // A direction at angle x from the view axis projects to the radius tan(x / 2). With alpha = 60
    // and a = 10 degrees the edges lie at 0.700 and 0.466, which gives a centre distance of 0.583
    // and a radius of 0.117. The centre is thus not the projected normal, which lies at 0.577.
    const float f = Tanf((alpha + a) / 2), b = Tanf((alpha - a) / 2);
    // Centre and radius of the band-edge circle: the stereographic images of the two edges
    // along the normal's meridian.
    const float len = std::hypot(w.x, w.y);
    // A normal along the view axis has no meridian. Any direction will do then, as the centre
    // distance is practically 0 as well.
    const float ux = len > 1e-6f ? w.x / len : 1.0f, uy = len > 1e-6f ? w.y / len : 0.0f;
    circle[0] = ux * std::fabs(b + f) / 2;
    circle[1] = uy * std::fabs(b + f) / 2;
    circle[2] = std::fabs(b - f) / 2;
  }
  const Program prog = Program::ZoomDisplay;
  glUseProgram(shaders_->Get(prog));
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glUniform1i(shaders_->Uniform(prog, Uniform::tex), 0);
  glUniform3f(shaders_->Uniform(prog, Uniform::minmaxRGB), r.lower, r.upper, 0);
  glUniform2f(shaders_->Uniform(prog, Uniform::polePos), pole.x, pole.y);
  glUniform3f(shaders_->Uniform(prog, Uniform::circleXY_D), circle[0], circle[1], circle[2]);
  glBindVertexArray(pointVao_.id());
  glDrawArrays(GL_POINTS, 0, 1);
  glBindVertexArray(0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glUseProgram(0);
}

// Runs from the raw zoom through an optional edge image to the coloured display. The raw stage has
// three outcomes: keep the stored image, look up a quick preview in the sphere map, or integrate.
void FunkView::DrawFunkZoom(RenderContext& ctx, bool filtered, bool search) {
  if (!model) return;
  const int t = model->selectedTrace;
  const bool valid = t >= 0 && t < std::clamp(model->traceCount, 0, kMaxTraces);
  const Vector2f c = valid ? NormalPoint(t) : zoomCentre;
  Inputs in = CurrentInputs();
  in.a = c.x;
  in.b = c.y;
  in.trace = valid ? t : -1;
  // The raw zoom and its range are kept in zoomRawTarget until an input changes. While the view
  // turns or the zoomed trace moves and the sphere map holds this pattern's transform, the zoom
  // is looked up in the map; once it has rested it is integrated.
  bool rawChanged = false;
  const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
  const bool changed = patternRevision == 0 || !zoomStored_ || !(in == lastZoom_);
  // A preview requires an earlier integrated zoom, so the first zoom after Create is integrated
  // even while the view is turning.
  if (changed && zoomStored_ && patternRevision != 0 && MovedOnly(in, lastZoom_) && MapHoldsPattern()) {
    ctx.zoomRawTarget.Bind();
    // The plain range 0 to 1 leaves the values unmapped, so that ZoomRange can measure them from
    // the target that is still bound.
    sphere_.ResampleWindow(pointVao_.id(), model->rotMx, model->patternBrightness, 0, 1, c, 0.1f);
    ZoomRange(&zoomRange_);
    lastZoom_ = in;
    rawChanged = true;
    zoomPreview_ = true;
    // Every further move restarts the rest period, which puts off the integration until the view
    // has stopped.
    lastZoomPreviewTime_ = now;
    ++zoomPreviews;
  } else if (changed || ZoomRefinementDue(now)) {
    ctx.zoomRawTarget.Bind();
    ComputeZoom(patternTexture, &zoomRange_, t);
    lastZoom_ = in;
    zoomStored_ = true;
    zoomPreview_ = false;
    rawChanged = true;
    ++zoomsComputed;
  }
  if (filtered) {
    // The edge image with its circle and range is kept in zoomEdgeTarget while the raw zoom and
    // the search switch stay the same.
    if (rawChanged || patternRevision == 0 || !zoomEdgeStored_ || zoomEdgeSearch_ != search) {
      ctx.zoomEdgeTarget.Bind();
      DrawEdgeImage(ctx.zoomRawTarget.color.id());
      FindEdgeCircle(ctx.zoomEdgeTarget, &zoomEdgeRange_, search);
      zoomEdgeStored_ = true;
      zoomEdgeSearch_ = search;
      ++zoomEdgeImagesComputed;
    }
    ctx.zoomDisplayTarget.Bind();
    DrawZoomDisplay(ctx.zoomEdgeTarget.color.id(), &zoomEdgeRange_);
  } else {
    ctx.zoomDisplayTarget.Bind();
    DrawZoomDisplay(ctx.zoomRawTarget.color.id(), &zoomRange_);
  }
}

}  // namespace varnex
