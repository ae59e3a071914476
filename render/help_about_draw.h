// The "Help" and "About" panels: black content, the frame with its bar and close button, and
// the lines of text at their fixed places.
#pragma once

#include <cstdint>

#include "gui/help_about.h"
#include "gui/window_manager.h"
#include "render/render_context.h"

namespace varnex {

// `pc` and the working image's size feed the Bazinga readout.
void DrawHelpPanel(RenderContext& ctx, const WindowManager& wm, bool bazingaMode,
                   const BazingaReadout& readout, const Vector3d& pc, int32_t imageWidth,
                   int32_t imageHeight);
void DrawAboutPanel(RenderContext& ctx, const WindowManager& wm);
// The Help panel's second page: the key and mouse reference.
void DrawKeyReferencePanel(RenderContext& ctx, const WindowManager& wm);

}  // namespace varnex
