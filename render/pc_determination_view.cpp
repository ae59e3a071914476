// The "PC determination" panel.
#include "render/pc_determination_view.h"

#include "crystal/band_check.h"
#include "gui/text_extent.h"
#include "document/lattice_pc.h"
#include "model/pipeline.h"
#include "render/panel_draw.h"
#include "render/render_context.h"
#include "render/text.h"

namespace varnex {

// Prints the zone-axis fit and the lattice refinement as lines of text over a black panel.
// DrawPcDetermination computes the fit, clears the view target, composes it with frame and title,
// and then prints both blocks of lines. The frame has to come before the text, because drawing the
// title leaves the projection in which the lines are placed. PcDeterminationTextPx measures with
// the same origin and spacing, so the two must change together.
void DrawPcDeterminationLines(TextRenderer& text, const PcFitLines& lines, int firstLine) {
  const Colour white{1, 1, 1, 1};
  float y = kPcDeterminationTextTop + float(firstLine) * kPcDeterminationTextSize;
  for (int i = 0; i < lines.count; ++i) {
    text.DrawText(lines[i], kPcDeterminationTextX, y, kPcDeterminationTextSize, white);
    y += kPcDeterminationTextSize;
  }
}

PanelSize PcDeterminationTextPx(int32_t barHeight) {
  // The widest line the report writes: the four angles of the construction.
  constexpr std::string_view kWidest = "a1,a2,b1,b2= -100.000, -100.000, -100.000, -100.000";
  TextExtent extent;
  // The fit's lines and, under them, those of the PC refined with the lattice.
  const float lastTop =
      kPcDeterminationTextTop + float(kPcFitMaxLines + kPcRefinementLines - 1) * kPcDeterminationTextSize;
  // Measuring the widest text on the lowest possible line gives the full width and the full height
  // in one step.
  extent.Add(kWidest, kPcDeterminationTextX, lastTop, kPcDeterminationTextSize);
  return extent.ContentPx(barHeight);
}

bool DrawPcDetermination(RenderContext& ctx, const WindowManager& wm, Engine& engine,
                         PcFitReport* reportOut) {
  // Outside mode 2, or without the panel, neither the fit nor any GL call runs.
  if (engine.workMode != 2 || !wm.Find(kPcDeterminationPanel)) return false;
  const PcFitReport report = engine.pcCalibration.ComputePcDetermination(engine.model, PcFitLattice(engine.model, engine.latticeParams));

  ctx.viewTarget.Bind();
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0, 0, 0, 1);
  glClearDepth(1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (!BindPanelViewport(ctx, wm, kPcDeterminationPanel)) return false;
  DrawFrame(ctx, wm, ctx.viewTarget.color.id(), Program::RectPanel, kPcDeterminationPanel);
  DrawPcDeterminationLines(ctx.text, report.lines);
  // Starts right below the fit: after 5 fit lines the first of these has its top at 0.025 + 5 *
  // 0.022 = 0.135.
  DrawPcDeterminationLines(ctx.text, PcRefinementLines(engine), report.lines.count);
  if (reportOut) *reportOut = report;
  return true;
}

}  // namespace varnex
