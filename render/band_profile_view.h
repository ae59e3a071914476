// The "Band profile" panel: every trace's intensity profile across its band sampled on the GPU
// (one 1024-sample row per trace in profileTarget), differentiated by the sliding least-squares
// slope (derivativeTarget), the two edges found per row and stored in the pattern model
// (profileCentreOffset, profileBandWidth, profileAmplitude); and the plot of the selected trace
// with its derivative, edges and band-angle grid, with the results printed beside it.
//
//   profiler.Create(ctx.shaders);                   // once, after the shader library
//   profiler.model = &engine.model;
//   profiler.DrawBandProfile(ctx, wm, profileDue, textScale);
//
// The profiles are sampled only when profileDue is set; the plot is redrawn every frame from the
// last read-back.
#pragma once

#include <GL/glew.h>

#include <array>
#include <chrono>
#include <vector>

#include "gui/window_manager.h"
#include "model/band_measure.h"
#include "model/band_profile.h"
#include "model/pattern_model.h"
#include "render/gl_handle.h"
#include "render/picture_key.h"

namespace varnex {

class RenderContext;
class ShaderLibrary;
class TextRenderer;

// One row record: plane normal and row number.
struct ProfileLineRecord {
  float x, y, z, row;
};
static_assert(sizeof(ProfileLineRecord) == 16);

// What DrawProfilePlot returns and the panel prints.
struct ProfilePlotResult {
  float amplitude = 0, average = 0, asymmetry = 0;
};

class BandProfiler {
 public:
  static constexpr int kRows = kProfileLength;   // one row per trace, at most 1024 traces

  // Vertex arrays and buffers (16 KiB records, 8 KiB plot points) and the two read-back arrays;
  // on the current context, after the shader library is built.
  bool Create(const ShaderLibrary& shaders);

  // Drawing stage of the panel: samples and analyses the profiles when `profileDue`, draws the
  // plot into viewTarget, composes it into the panel's place in windowTarget with its frame and
  // title, and prints the results. Leaves windowTarget bound with the panel's viewport.
  void DrawBandProfile(RenderContext& ctx, const WindowManager& wm, bool profileDue,
                       float textScale);

  // The two halves of DrawBandProfile around the frame composition, for callers that compose
  // the panel themselves: UpdateAndPlot ends with viewTarget bound and drawn; DrawPanelTexts
  // expects the text frame of the panel (the projection DrawFrame leaves set).
  ProfilePlotResult UpdateAndPlot(RenderContext& ctx, bool profileDue, int panelWidth,
                                  int panelHeight);
  void DrawPanelTexts(TextRenderer& text, int barHeight, float textScale) const;

  // The steps, each into the target the caller bound.
  // Fills the line records from planeNormal; returns their count (min(traceCount, 1024)).
  int BuildLineRecords();
  // Into profileTarget (bound, 1024 x 1024): clears it, draws `count` records with
  // profileSampler and reads the count rows back.
  void SampleProfiles(const RenderContext& ctx, GLuint patternTexture,
                      const ProfileLineRecord* records, int count);
  // Into derivativeTarget (bound): the slope rows from `profileTexture`, read back; then the
  // edges of every row into the model's per-trace results.
  void AnalyseProfiles(GLuint profileTexture, int count);
  // Into viewTarget (bound, 800 x 800): the selected trace's plot.
  ProfilePlotResult DrawProfilePlot(int panelWidth, int panelHeight);

  PatternModel* model = nullptr;
  // The band-model fit of the selected trace (what key S stores), printed under the results;
  // null when none is at hand.
  const BandMeasurement* measured = nullptr;
  float thetaRange = kProfileThetaRange;

  // The read-backs: row j is trace j (rows beyond the last sampled count keep old values).
  const float* ProfileRow(int row) const { return profiles_.data() + size_t(row) * kProfileLength; }
  const float* DerivativeRow(int row) const {
    return derivatives_.data() + size_t(row) * kProfileLength;
  }
  int sampledRows = 0;                 // rows read back by the last sampling
  int samplings = 0;                   // profile samplings so far, for tests and the bench
  int rowsSampled = 0;                 // rows drawn by them
  // Bumped by the frame at every upload of the pattern texture. While it is 0 every sampling
  // samples all rows; otherwise only the rows of traces that moved since the last sampling,
  // unless the pattern, PC, layout or derivative window changed.
  uint32_t patternRevision = 0;
  // Moves of traces within this time of the previous one sample only the selected trace's row;
  // the other moved rows are sampled once the moves rested that long (PendingDue).
  static constexpr std::chrono::milliseconds kRestBeforeDeferred{200};
  std::chrono::milliseconds restBeforeDeferred = kRestBeforeDeferred;
  bool PendingDue(std::chrono::steady_clock::time_point now) const {
    return pendingRows_ && now - lastMove_ >= restBeforeDeferred;
  }
  ProfilePlotResult lastPlot;          // the last plot's results, printed by DrawPanelTexts
  const ProfilePlot& Plot() const { return plot_; }
  // The profiler's own state that the panel's picture follows besides the model: the sampling
  // kept, the rows still to sample and whether they are due at `now`, the plot's results.
  void AddPictureState(PictureKey& key, std::chrono::steady_clock::time_point now) const {
    key.Add(patternRevision);
    key.Add(lastSampling_);
    key.Add(rowSampled_);
    key.Add(lastPlot);
    key.Add(plot_);
    const bool flags[] = {samplingStored_, pendingRows_, movedBefore_, PendingDue(now)};
    key.Add(flags);
  }

 private:
  // The sampling of a frame in which the profiles are due (see patternRevision).
  void UpdateProfiles(RenderContext& ctx);
  // Only the moved rows: one draw into profileTarget (the other rows stay), one read-back of the
  // rows from the first to the last moved one, their slopes and edges on the CPU.
  void SampleMovedRows(RenderContext& ctx, int movedCount, int firstRow, int lastRow);

  struct SamplingInputs {
    Vector3d pc;
    float y_to_x = 0, textureScale = 0, thetaRange = 0;
    GLuint texture = 0;
    uint32_t revision = 0;
    int pts = 0;
    bool operator==(const SamplingInputs&) const = default;
  };
  SamplingInputs lastSampling_{};
  bool samplingStored_ = false, pendingRows_ = false, movedBefore_ = false;
  std::chrono::steady_clock::time_point lastMove_{};
  std::array<uint8_t, kRows> rowSampled_{};
  std::array<Vector3d, kRows> sampledNormals_{};
  std::array<ProfileLineRecord, kRows> movedRecords_{};

  void UploadPoints(const float* xy, int count);
  void DrawLines(GLenum mode, int count, float thickness, float r, float g, float b);

  const ShaderLibrary* shaders_ = nullptr;
  VertexArray recordVao_, plotVao_;
  Buffer recordVbo_, plotVbo_;
  int plotWidth_ = 800, plotHeight_ = 800;
  std::array<ProfileLineRecord, kRows> records_{};
  std::vector<float> profiles_, derivatives_;   // kRows x kProfileLength each, sized in Create
  std::array<float, 2 * kProfileLength> points_{};
  ProfilePlot plot_{};
};

}  // namespace varnex
