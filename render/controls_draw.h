// Draws the in-canvas controls: the group boxes, separators, push buttons, numeric fields, check
// boxes, labels and the slider, by replaying the draw list that gui/ builds from the records.
#pragma once

#include "gui/control_draw_list.h"
#include "gui/controls.h"
#include "render/gl_handle.h"
#include "render/render_context.h"

namespace varnex {

class ControlRenderer {
 public:
  // Creates the vertex arrays and buffers, sized once for the largest list. Needs a current GL
  // context.
  void Create();

  // Draws into the bound target (the windowTarget with the viewport on the client area) for a
  // canvas of W x H pixels. Fields that are not edited get their caret reset (see BuildDrawList).
  void DrawControls(RenderContext& ctx, GuiControls& controls, int canvasWidth, int canvasHeight);

  // The list of the last frame (tests look at what was drawn).
  const ControlDrawList& LastList() const { return list_; }

 private:
  void DrawShapes(RenderContext& ctx, int from, int to);

  ControlDrawList list_;
  VertexArray shapeVao_, lineVao_;
  Buffer shapeVbo_, lineVbo_;
};

}  // namespace varnex
