// Drawing of the two text panels.
#include "render/help_about_draw.h"

#include <span>

#include "render/panel_draw.h"

namespace varnex {

namespace {

void DrawTextPanel(RenderContext& ctx, const WindowManager& wm, int32_t id,
                   std::span<const PanelTextLine> lines) {
  ctx.viewTarget.Bind();
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  if (!BindPanelViewport(ctx, wm, id)) return;
  // Leaves the text projection in units of 800 pixels from the panel's top-left corner.
  DrawFrame(ctx, wm, ctx.viewTarget.color.id(), Program::RectPanel, id);
  for (const PanelTextLine& l : lines)
    ctx.text.DrawText(l.text, l.x, l.y, l.size, {l.color[0], l.color[1], l.color[2], 1});
}

}  // namespace

void DrawHelpPanel(RenderContext& ctx, const WindowManager& wm, bool bazingaMode,
                   const BazingaReadout& readout, const Vector3d& pc, int32_t imageWidth,
                   int32_t imageHeight) {
  static HelpPanelText text;   // filled in place every frame, never reallocated
  BuildHelpPanelText(bazingaMode, readout, pc, imageWidth, imageHeight, text);
  DrawTextPanel(ctx, wm, kHelpPanel, {text.lines, static_cast<size_t>(text.count)});
}

void DrawKeyReferencePanel(RenderContext& ctx, const WindowManager& wm) {
  DrawTextPanel(ctx, wm, kHelpPanel, KeyReferencePanelLines());
}

void DrawAboutPanel(RenderContext& ctx, const WindowManager& wm) {
  DrawTextPanel(ctx, wm, kAboutPanel, AboutPanelLines());
}

}  // namespace varnex
