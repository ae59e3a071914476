// Band profiles: GPU sampling and slope rows, the edge analysis and the panel's plot and texts.
#include "render/band_profile_view.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "render/panel_draw.h"
#include "render/render_context.h"
#include "render/render_state.h"
#include "render/shader_library.h"
#include "render/text.h"

namespace varnex {

namespace {

constexpr int kGridLines = 10;        // band-angle grid: ±1 … ±10 times theta
constexpr int kGridLinePoints = 30;   // 15 dashes a line
// Both the curves and the grid go through points_: a curve takes kProfileLength points, the grid 2
// sides x 10 lines x 30 points = 600, which the assertion below holds within the same capacity.
constexpr int kPlotPointCapacity = kProfileLength;
static_assert(2 * kGridLines * kGridLinePoints <= kPlotPointCapacity);

// A fixed buffer for one line of text. The returned view points into s, so it holds only until the
// next Format on the same object; the panel texts reuse one object and pass each view to DrawText
// before formatting again.
struct TextLine {
  char s[64];
  template <typename... A>
  std::string_view Format(const char* fmt, A... args) {
    // snprintf returns the length the full text would have had, or a negative value on an error.
    // The clamp turns 80 into the 63 characters that fit before the terminator, and an error into
    // an empty view.
    const int n = std::snprintf(s, sizeof s, fmt, args...);
    return {s, size_t(std::clamp(n, 0, int(sizeof s) - 1))};
  }
};

}  // namespace

// Needs a current GL context. The zeroed rows make a plot drawn before any sampling read zeros.
// The GL objects are created even when the result is false, which means that one of the three
// programs did not link.
bool BandProfiler::Create(const ShaderLibrary& shaders) {
  shaders_ = &shaders;
  profiles_.assign(size_t(kRows) * kProfileLength, 0.0f);
  derivatives_.assign(size_t(kRows) * kProfileLength, 0.0f);
  GLuint ids[2];
  glGenVertexArrays(2, ids);
  recordVao_ = VertexArray(ids[0]);
  plotVao_ = VertexArray(ids[1]);
  glGenBuffers(2, ids);
  recordVbo_ = Buffer(ids[0]);
  plotVbo_ = Buffer(ids[1]);

  glBindVertexArray(recordVao_.id());
  glBindBuffer(GL_ARRAY_BUFFER, recordVbo_.id());
  // Allocated once at full size; later uploads overwrite only the front with glBufferSubData,
  // which cannot grow the buffer.
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(sizeof(records_)), nullptr, GL_DYNAMIC_DRAW);
  glEnableVertexAttribArray(0);
  // The attribute takes the array buffer bound at this moment into the vertex array, so the buffer
  // has to be bound first. The four floats are the normal and the row number.
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(ProfileLineRecord), nullptr);

  glBindVertexArray(plotVao_.id());
  glBindBuffer(GL_ARRAY_BUFFER, plotVbo_.id());
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(sizeof(points_)), nullptr, GL_DYNAMIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);

  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return shaders.Linked(Program::ProfileSampler) && shaders.Linked(Program::ProfileDerivative) &&
         shaders.Linked(Program::ScreenLine);
}

// Record j describes trace j and carries j as its fourth value, so a subset of the records can be
// drawn in any order and still reach its own rows. Without a model there are no records.
int BandProfiler::BuildLineRecords() {
  if (!model) return 0;
  const int count = std::clamp(model->traceCount, 0, std::min(kRows, kMaxTraces));
  for (int j = 0; j < count; ++j) {
    const Vector3d& n = model->planeNormal[size_t(j)];
    records_[size_t(j)] = {n.x, n.y, n.z, float(j)};
  }
  return count;
}

// Draws one point per record into the framebuffer the caller has bound, then reads the first
// `count` rows back into profiles_. The clear empties the whole target, but rows of profiles_ from
// `count` on keep their earlier values.
void BandProfiler::SampleProfiles(const RenderContext& ctx, GLuint patternTexture,
                                  const ProfileLineRecord* records, int count) {
  (void)ctx;
  count = std::clamp(count, 0, kRows);
  // An enabled scissor would also limit the clear, and blending would mix the sampled values with
  // the clear colour.
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  sampledRows = count;
  if (count == 0 || !model) return;
  ++samplings;
  rowsSampled += count;

  const ShaderLibrary& sl = *shaders_;
  const Program p = Program::ProfileSampler;
  glUseProgram(sl.Get(p));
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, patternTexture);
  SetPatternSampling(sl, p, *model);
  glUniform1f(sl.Uniform(p, Uniform::thetaRange), thetaRange);
  glBindVertexArray(recordVao_.id());
  glBindBuffer(GL_ARRAY_BUFFER, recordVbo_.id());
  glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(count * sizeof(ProfileLineRecord)), records);
  glDrawArrays(GL_POINTS, 0, count);
  glBindVertexArray(0);
  glBindTexture(GL_TEXTURE_2D, 0);

  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  RenderContext::ReadPixels(0, 0, kProfileLength, count, GL_RED, GL_FLOAT, profiles_.data());
}

// Has to follow SampleProfiles with the same count: it reads that pass's texture and reuses its
// records. The slopes are computed on the GPU, read back, and analysed row by row on the CPU; the
// results go into the model, where the reciprocal view takes its profile widths from.
void BandProfiler::AnalyseProfiles(GLuint profileTexture, int count) {
  const int n = std::clamp(count, 0, kRows);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  if (n == 0 || !model) return;

  const ShaderLibrary& sl = *shaders_;
  const Program p = Program::ProfileDerivative;
  glUseProgram(sl.Get(p));
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, profileTexture);
  glUniform1i(sl.Uniform(p, Uniform::tex), 0);
  glUniform1i(sl.Uniform(p, Uniform::pts), DerivativeWindow(model->derivativeFilter));
  glUniform1f(sl.Uniform(p, Uniform::thetaRange), thetaRange);
  // The records of the sampling pass are still in the buffer; rows only need their numbers.
  glBindVertexArray(recordVao_.id());
  glDrawArrays(GL_POINTS, 0, n);
  glBindVertexArray(0);
  glBindTexture(GL_TEXTURE_2D, 0);

  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  RenderContext::ReadPixels(0, 0, kProfileLength, n, GL_RED, GL_FLOAT, derivatives_.data());

  for (int i = 0; i < n; ++i) {
    const ProfileResult r = AnalyseDerivativeRow(DerivativeRow(i));
    model->profileCentreOffset[size_t(i)] = r.centreOffsetDeg;
    model->profileBandWidth[size_t(i)] = r.halfWidthDeg;
    model->profileAmplitude[size_t(i)] = r.amplitude;
  }
}

// Each upload overwrites the buffer from its start, so a set of points must be drawn before the
// next is uploaded. A point is two floats: 4 points take 32 bytes.
void BandProfiler::UploadPoints(const float* xy, int count) {
  glBindBuffer(GL_ARRAY_BUFFER, plotVbo_.id());
  glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(2 * count * sizeof(float)), xy);
}

// Relies on DrawProfilePlot having made ScreenLine current, bound plotVao_ and set the plot size.
void BandProfiler::DrawLines(GLenum mode, int count, float thickness, float r, float g, float b) {
  const ShaderLibrary& sl = *shaders_;
  const Program p = Program::ScreenLine;
  glUniform1f(sl.Uniform(p, Uniform::thickness), thickness);
  glUniform2f(sl.Uniform(p, Uniform::windowSize), float(plotWidth_), float(plotHeight_));
  glUniform4f(sl.Uniform(p, Uniform::vertColor4), r, g, b, 1);
  glDrawArrays(mode, 0, count);
}

// Plots the stored row of the selected trace into the bound framebuffer without sampling anything.
// With no valid selection the target is left cleared and lastPlot reset, so no numbers of an
// earlier trace remain.
ProfilePlotResult BandProfiler::DrawProfilePlot(int panelWidth, int panelHeight) {
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0, 0, 0, 1);
  glClearDepth(1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  lastPlot = {};
  if (!model || model->selectedTrace < 0 || model->selectedTrace >= kRows) return lastPlot;
  const int selected = model->selectedTrace;

  BuildProfilePlot(ProfileRow(selected), DerivativeWindow(model->derivativeFilter), plot_);
  lastPlot = {plot_.amplitude, plot_.average, plot_.asymmetry};

  plotWidth_ = std::max(panelWidth, 1);
  plotHeight_ = std::max(panelHeight, 1);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glUseProgram(shaders_->Get(Program::ScreenLine));
  glBindVertexArray(plotVao_.id());

  // Colours as shown on screen.
  const float axes[8] = {-1, 0, 1, 0, 0, -1, 0, 1};
  UploadPoints(axes, 4);
  DrawLines(GL_LINES, 4, 2, 0.5f, 0.5f, 0.5f);

  if (plot_.edges.found) {
    // Degrees become device coordinates: an edge at half of kProfileThetaRange lies at 0.5.
    const float l = plot_.edges.leftDeg / kProfileThetaRange;
    const float r = plot_.edges.rightDeg / kProfileThetaRange;
    const float marks[8] = {l, -1, l, 1, r, -1, r, 1};
    UploadPoints(marks, 4);
    DrawLines(GL_LINES, 4, 2, 0, 1, 0);
  }

  // The profile; the band (a dip in the stored values) rises towards the top.
  for (int k = 0; k < kProfileLength; ++k) {
    // Sample 0 lies at x = -1 and the middle one at 0; the last ends 2 / kProfileLength short of
    // the right edge.
    points_[size_t(2 * k)] = (float(k) / kProfileLength - 0.5f) * 2;
    points_[size_t(2 * k + 1)] = 2 * plot_.normalised[k] - 1;
  }
  UploadPoints(points_.data(), kProfileLength);
  DrawLines(GL_LINE_STRIP, kProfileLength, 2.5f, 0.7f, 0.7f, 0.7f);

  const float dRange = plot_.derivativeMax - plot_.derivativeMin;
  // A flat derivative has no range to scale by and is left out. Otherwise only the y values are
  // rewritten, the x values of the profile curve still being in place; the minimum lands at -1 and
  // the maximum at 1.
  if (dRange > 0) {
    for (int k = 0; k < kProfileLength; ++k)
      points_[size_t(2 * k + 1)] = 2 * (plot_.derivative[k] - plot_.derivativeMin) / dRange - 1;
    UploadPoints(points_.data(), kProfileLength);
    DrawLines(GL_LINE_STRIP, kProfileLength, 2.5f, 1, 0, 0);
  }

  // Band-angle grid: dashed lines at multiples of the trace's theta.
  const float thetaDeg = model->theta[size_t(std::min(selected, kMaxTraces - 1))] * 180 / 3.141593f;
  int n = 0;
  for (int l = 1; l <= kGridLines; ++l) {
    for (const float side : {1.0f, -1.0f}) {
      const float x = side * float(l) * thetaDeg / kProfileThetaRange;
      for (int m = 0; m < kGridLinePoints; ++m) {
        points_[size_t(2 * n)] = x;
        // The points step by 1/15 from -1 to 14/15. GL_LINES joins them in pairs, which leaves a
        // gap as long as each dash.
        points_[size_t(2 * n + 1)] = float(m) / 15 - 1;
        ++n;
      }
    }
  }
  UploadPoints(points_.data(), n);
  DrawLines(GL_LINES, n, 2.5f, 0.5f, 0.5f, 0.5f);

  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glDisable(GL_BLEND);
  return lastPlot;
}

// The view target is bound after the update because UpdateProfiles binds the profile target, and
// for a full update the derivative target too. PendingDue lets rows that were put off while traces
// moved be sampled without a new request.
ProfilePlotResult BandProfiler::UpdateAndPlot(RenderContext& ctx, bool profileDue, int panelWidth,
                                              int panelHeight) {
  if ((profileDue || PendingDue(std::chrono::steady_clock::now())) && model) UpdateProfiles(ctx);
  ctx.viewTarget.Bind();
  return DrawProfilePlot(panelWidth, panelHeight);
}

// y moves down only after a line that is drawn, so omitted lines leave no gap. The numbers come
// from lastPlot, so the plot has to be drawn first.
void BandProfiler::DrawPanelTexts(TextRenderer& text, int barHeight, float textScale) const {
  const Colour white{1, 1, 1, 1};
  const float s = textScale * 0.017f * 1.01f;
  const float x = 0.01f;
  if (!model || model->selectedTrace < 0) {
    text.DrawText("No trace selected", x, 0.04f, 2 * s, white);
    return;
  }
  const int t = model->selectedTrace;
  // Starts one and a half bar heights down, in units of 800 pixels: a bar of 32 pixels gives 0.06.
  float y = float(barHeight) / 800 * 1.5f;
  TextLine line;
  if (model->selectedSolution && t < kMaxTraces) {
    const MillerIndex& h = model->traceIndices[size_t(t)];
    text.DrawText(line.Format("(%d %d %d)", h.h, h.k, h.l), x, y, s, white);
    y += s;
  }
  text.DrawText(line.Format("I ampl %.3f", double(lastPlot.amplitude)), x, y, s, white);
  y += s;
  text.DrawText(line.Format("\x90 aver %.3f", double(lastPlot.average)), x, y, s, white);
  y += s;
  text.DrawText(line.Format("\x90 asym %.3f", double(lastPlot.asymmetry)), x, y, s, white);
  y += s;
  text.DrawText(line.Format("Trace ID %d", t), x, y, s, white);
  y += s;
  if (measured && measured->verdict != BandVerdict::kNotMeasured) {
    // Green for a good band, orange otherwise; text colours are passed as (b, g, r).
    const Colour verdictColour = measured->verdict == BandVerdict::kGood ? Colour{0.4f, 1, 0.4f, 1}
                                                                         : Colour{0.3f, 0.75f, 1, 1};
    // The fitted angle appears only with a positive order; the verdict below it is shown for every
    // measured band.
    if (measured->order > 0) {
      text.DrawText(line.Format("\x90 fit %.3f+-%.3f n=%d", double(measured->thetaDeg),
                                double(measured->thetaSigmaDeg), measured->order),
                    x, y, s, white);
      y += s;
    }
    text.DrawText(BandVerdictText(measured->verdict), x, y, s, verdictColour);
  }
}

// Plots into the view target at the panel's size, then draws that texture into the panel and
// writes the texts over it. If the panel is not found, nothing is sampled, even when profileDue is
// set.
void BandProfiler::DrawBandProfile(RenderContext& ctx, const WindowManager& wm, bool profileDue,
                                   float textScale) {
  const CanvasWindow* w = wm.Find(kProfilePanel);
  if (!w) return;
  UpdateAndPlot(ctx, profileDue, w->width, w->height);
  if (!BindPanelViewport(ctx, wm, kProfilePanel)) return;
  // DrawFrame leaves the text program with the panel's frame (units of 800 pixels from the
  // panel's top-left corner).
  DrawFrame(ctx, wm, ctx.viewTarget.color.id(), Program::RectPanel, kProfilePanel);
  DrawPanelTexts(ctx.text, wm.barHeight, textScale);
}

}  // namespace varnex
