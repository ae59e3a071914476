// Which band profiles a frame samples: all of them when what every profile depends on changed or
// when no trace moved (an explicit request), otherwise only those of the traces that moved
// (turning a base trace moves it and the traces built from it), in one draw and one read-back;
// while the moves go on, only the selected trace's, and the others once they rest.
#include <algorithm>
#include <chrono>

#include "render/band_profile_view.h"
#include "render/render_context.h"
#include "render/render_state.h"
#include "render/shader_library.h"

namespace varnex {

void BandProfiler::UpdateProfiles(RenderContext& ctx) {
  const int count = BuildLineRecords();
  const PatternModel& m = *model;
  const SamplingInputs in{m.pc,
                          m.y_to_x,
                          m.textureScale,
                          thetaRange,
                          ctx.patternTexture.id(),
                          patternRevision,
                          DerivativeWindow(m.derivativeFilter)};
  const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
  bool all = patternRevision == 0 || !samplingStored_ || !(in == lastSampling_);
  int moved = 0, first = kRows, last = -1;
  if (!all) {
    for (int j = 0; j < count; ++j) {
      const Vector3d n = m.planeNormal[size_t(j)];
      const Vector3d& was = sampledNormals_[size_t(j)];
      if (rowSampled_[size_t(j)] && n.x == was.x && n.y == was.y && n.z == was.z) continue;
      movedRecords_[size_t(moved++)] = records_[size_t(j)];
      first = std::min(first, j);
      last = std::max(last, j);
    }
  }
  // A request with nothing moved (a new selection, an explicit refresh) samples every row.
  if (moved == 0) all = true;
  if (all) {
    ctx.profileTarget.Bind();
    SampleProfiles(ctx, ctx.patternTexture.id(), records_.data(), count);
    ctx.derivativeTarget.Bind();
    AnalyseProfiles(ctx.profileTarget.color.id(), count);
    for (int j = 0; j < kRows; ++j) {
      rowSampled_[size_t(j)] = j < count;
      if (j < count) sampledNormals_[size_t(j)] = m.planeNormal[size_t(j)];
    }
    pendingRows_ = false;
  } else {
    // While traces keep moving (another move within the rest time) only the selected trace's
    // row, the one the panel plots, follows at once; the other moved rows once the moves rest.
    const bool continuing = movedBefore_ && now - lastMove_ < restBeforeDeferred;
    const bool resting = pendingRows_ && !continuing;
    if (!resting) {
      lastMove_ = now;
      movedBefore_ = true;
    }
    pendingRows_ = false;
    if (continuing && moved > 1) {
      const int selected = m.selectedTrace;
      int keep = 0;
      for (int k = 0; k < moved; ++k)
        if (int(movedRecords_[size_t(k)].row) == selected)
          movedRecords_[size_t(keep++)] = movedRecords_[size_t(k)];
      pendingRows_ = moved > keep;
      moved = keep;
      first = last = selected;
    }
    if (moved > 0) SampleMovedRows(ctx, moved, first, last);
    for (int k = 0; k < moved; ++k) {
      const size_t j = size_t(movedRecords_[size_t(k)].row);
      rowSampled_[j] = 1;
      sampledNormals_[j] = m.planeNormal[j];
    }
  }
  sampledRows = count;
  lastSampling_ = in;
  samplingStored_ = true;
}

void BandProfiler::SampleMovedRows(RenderContext& ctx, int movedCount, int firstRow, int lastRow) {
  ctx.profileTarget.Bind();
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  const ShaderLibrary& sl = *shaders_;
  const Program p = Program::ProfileSampler;
  glUseProgram(sl.Get(p));
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, ctx.patternTexture.id());
  SetPatternSampling(sl, p, *model);
  glUniform1f(sl.Uniform(p, Uniform::thetaRange), thetaRange);
  glBindVertexArray(recordVao_.id());
  glBindBuffer(GL_ARRAY_BUFFER, recordVbo_.id());
  // Each record carries its row number, so the moved rows land where they belong.
  glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(movedCount * sizeof(ProfileLineRecord)),
                  movedRecords_.data());
  glDrawArrays(GL_POINTS, 0, movedCount);
  glBindVertexArray(0);
  glBindTexture(GL_TEXTURE_2D, 0);
  ++samplings;
  rowsSampled += movedCount;

  const int rows = lastRow - firstRow + 1;
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  RenderContext::ReadPixels(0, firstRow, kProfileLength, rows, GL_RED, GL_FLOAT,
                            profiles_.data() + size_t(firstRow) * kProfileLength);
  // The slopes of the moved rows as the derivative pass computes them.
  const int pts = DerivativeWindow(model->derivativeFilter);
  for (int k = 0; k < movedCount; ++k) {
    const int j = int(movedRecords_[size_t(k)].row);
    float* d = derivatives_.data() + size_t(j) * kProfileLength;
    ProfileDerivativeRow(ProfileRow(j), pts, d);
    const ProfileResult r = AnalyseDerivativeRow(d);
    model->profileCentreOffset[size_t(j)] = r.centreOffsetDeg;
    model->profileBandWidth[size_t(j)] = r.halfWidthDeg;
    model->profileAmplitude[size_t(j)] = r.amplitude;
  }
}

}  // namespace varnex
