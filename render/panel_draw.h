// Composites a panel into the windowTarget: its view image with the title bar, the close cross,
// the grip and the title text, through the rectPanel and circlePanel programs.
#pragma once

#include <GL/glew.h>

#include <cstdint>

#include "gui/window_manager.h"
#include "render/render_context.h"

namespace varnex {

// Binds the windowTarget and sets the viewport to the panel, bar included: (x, y, width,
// height + barHeight) in canvas pixels, row 0 at the top. With ctx.panelTarget set, binds that
// picture instead, the viewport at its origin (the same pixels, shifted). False for an unknown id.
bool BindPanelViewport(RenderContext& ctx, const WindowManager& wm, int32_t id);

// A panel's kept picture (width x height + barHeight, made with ctx.panelTarget) into the
// windowTarget at the panel's place: one copy, clipped to the target. Leaves windowTarget bound.
void ComposePanelPicture(RenderContext& ctx, const WindowManager& wm, const RenderTarget& picture,
                         int32_t id);

// Expect the caller to have bound the target and set the viewport to the panel (above).
// DrawFrame uses a rectangular frame and always draws the title; DrawCircularFrame draws bar,
// grip and title only with `withBar` (the export draws the bare disc).
void DrawFrame(RenderContext& ctx, const WindowManager& wm, GLuint texture, Program program,
               int32_t id);
void DrawCircularFrame(RenderContext& ctx, const WindowManager& wm, GLuint texture,
                       Program program, int32_t id, bool withBar);
// The title at the bar's top-left corner, white, size 0.02. Leaves the text program's
// "projection" at (0, width / 800, 0, (height + barHeight) / 800).
void DrawTitle(RenderContext& ctx, const WindowManager& wm, int32_t id);

// The whole composition of one panel with the frame program its kind uses.
void DrawPanel(RenderContext& ctx, const WindowManager& wm, GLuint texture, int32_t id);

// The canvas's drawing state, so that the window's frame needs no GL calls of its own.
// Clears the bound target (colour and depth, no scissor) to the clear colour that shows `c` on
// screen: the presentation exchanges red and blue.
void ClearShowing(const Colour& c);
// Binds the window target with the viewport on the client area, width x height.
void BindCanvas(RenderContext& ctx, int width, int height);
// The state every panel's drawing starts from: no scissor.
void BeginPanelDrawing();
// Hands what was drawn so far to the GL, between panels.
void FlushDrawing();
// Selects the text program with the canvas projection (client pixels / 800), for text drawn on
// the window target.
void UseCanvasText(RenderContext& ctx, int clientWidth, int clientHeight);
// Copies the colour of `from` into `to` (the same size) and leaves `to` bound.
void CopyTarget(const RenderTarget& from, const RenderTarget& to);

}  // namespace varnex
