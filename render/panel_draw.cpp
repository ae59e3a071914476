// Panel frames and titles.
#include "render/panel_draw.h"

namespace varnex {

namespace {

// Puts panels together on the window target: a frame program draws the view image with its bar,
// text goes on top, and blits move finished pictures. DrawPanel runs the whole chain:
// BindPanelViewport chooses target and viewport, the panel's kind chooses the circular or
// rectangular program, and DrawTitle comes last. The frame functions draw into whatever viewport
// is current, so binding must come first. Blending and the depth test stay off afterwards, and the
// text program keeps the projection it was last given.
void DrawFrameProgram(RenderContext& ctx, const WindowManager& wm, GLuint texture,
                      Program program, int32_t id, bool withBar, bool withRatio) {
  const FrameUniforms u = wm.FrameUniformsFor(id, withBar);
  const ShaderLibrary& sl = ctx.shaders;
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  // Filtering belongs to the texture object, not to the draw call. Linear smooths the image where
  // panel and image sizes differ, and has to be undone after the draw.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glBindVertexArray(ctx.pointVertexArray.id());
  glUseProgram(sl.Get(program));
  glUniform1i(sl.Uniform(program, Uniform::tex), 0);
  glUniform3f(sl.Uniform(program, Uniform::barColor), u.barColor[0], u.barColor[1], u.barColor[2]);
  glUniform1f(sl.Uniform(program, Uniform::closeButton), u.closeButton);
  glUniform1f(sl.Uniform(program, Uniform::barThick), u.barThick);
  if (withRatio) glUniform1f(sl.Uniform(program, Uniform::ratio), u.ratio);
  // A single point is submitted; spreading it over the viewport is the program's work.
  glDrawArrays(GL_POINTS, 0, 1);
  // The views sample their own images texel by texel.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindVertexArray(0);
}

}  // namespace

bool BindPanelViewport(RenderContext& ctx, const WindowManager& wm, int32_t id) {
  const CanvasWindow* w = wm.Find(id);
  if (!w) return false;
  if (ctx.panelTarget) {
    glBindFramebuffer(GL_FRAMEBUFFER, ctx.panelTarget->fbo.id());
    // A panel of 400 x 400 at (100, 50) with a bar of 20 gets the viewport (0, 0, 400, 420) here
    // and (100, 50, 400, 420) on the window target.
    glViewport(0, 0, w->width, w->height + wm.barHeight);
    return true;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, ctx.windowTarget.fbo.id());
  glViewport(w->x, w->y, w->width, w->height + wm.barHeight);
  return true;
}

void ComposePanelPicture(RenderContext& ctx, const WindowManager& wm, const RenderTarget& picture,
                         int32_t id) {
  const CanvasWindow* w = wm.Find(id);
  if (!w) return;
  const int width = w->width, height = w->height + wm.barHeight;
  // Blits obey the scissor test, so a rectangle left over from earlier drawing would cut the copy.
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, picture.fbo.id());
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, ctx.windowTarget.fbo.id());
  glBlitFramebuffer(0, 0, width, height, w->x, w->y, w->x + width, w->y + height,
                    GL_COLOR_BUFFER_BIT, GL_NEAREST);
  // Binds reading and drawing together; otherwise later reads would still come from the kept
  // picture.
  glBindFramebuffer(GL_FRAMEBUFFER, ctx.windowTarget.fbo.id());
}

void DrawFrame(RenderContext& ctx, const WindowManager& wm, GLuint texture, Program program,
               int32_t id) {
  // An unknown id ends here, before the window manager is asked for its uniforms.
  if (!wm.Find(id)) return;
  DrawFrameProgram(ctx, wm, texture, program, id, true, true);
  DrawTitle(ctx, wm, id);
}

void DrawCircularFrame(RenderContext& ctx, const WindowManager& wm, GLuint texture,
                       Program program, int32_t id, bool withBar) {
  if (!wm.Find(id)) return;
  DrawFrameProgram(ctx, wm, texture, program, id, withBar, false);
  if (withBar) DrawTitle(ctx, wm, id);
}

void DrawTitle(RenderContext& ctx, const WindowManager& wm, int32_t id) {
  const CanvasWindow* w = wm.Find(id);
  if (!w) return;
  const TitleLayout t = wm.TitleLayoutFor(id);
  const ShaderLibrary& sl = ctx.shaders;
  glUseProgram(sl.Get(Program::TextProjected));
  // The projection stays set after the title, so text drawn next lands in this panel's frame until
  // UseCanvasText or another title replaces it.
  glUniform4f(sl.Uniform(Program::TextProjected, Uniform::projection), t.projection[0], t.projection[1],
              t.projection[2], t.projection[3]);
  ctx.text.DrawText(w->title, t.x, t.y, t.size, {t.color[0], t.color[1], t.color[2], 1});
}

void ClearShowing(const Colour& c) {
  glDisable(GL_SCISSOR_TEST);
  // Red and blue trade places: to show pure red (1, 0, 0) the target is cleared to (0, 0, 1).
  glClearColor(c.b, c.g, c.r, 1);
  glClearDepth(1);
  // glClear leaves depth alone while depth writes are masked, so they are switched on first.
  glDepthMask(GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void BindCanvas(RenderContext& ctx, int width, int height) {
  ctx.windowTarget.Bind();
  // Set after Bind, so that the client area counts whatever viewport Bind chose.
  glViewport(0, 0, width, height);
}

void BeginPanelDrawing() { glDisable(GL_SCISSOR_TEST); }

// Starts execution of the queued commands without waiting for them to finish.
void FlushDrawing() { glFlush(); }

void UseCanvasText(RenderContext& ctx, int clientWidth, int clientHeight) {
  const ShaderLibrary& sl = ctx.shaders;
  glUseProgram(sl.Get(Program::TextProjected));
  // A client area of 1200 x 800 gives (0, 1.5, 0, 1).
  glUniform4f(sl.Uniform(Program::TextProjected, Uniform::projection), 0, float(clientWidth) / 800, 0,
              float(clientHeight) / 800);
}

void CopyTarget(const RenderTarget& from, const RenderTarget& to) {
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, from.fbo.id());
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to.fbo.id());
  // Targets of different sizes would be stretched without smoothing, hence the demand for equal
  // sizes.
  glBlitFramebuffer(0, 0, from.width, from.height, 0, 0, to.width, to.height, GL_COLOR_BUFFER_BIT,
                    GL_NEAREST);
  to.Bind();
}

void DrawPanel(RenderContext& ctx, const WindowManager& wm, GLuint texture, int32_t id) {
  // Without this return an unknown panel would be drawn into the target bound before.
  if (!BindPanelViewport(ctx, wm, id)) return;
  if (WindowManager::FrameOf(id) == PanelFrame::Circle)
    DrawCircularFrame(ctx, wm, texture, Program::CirclePanel, id, true);
  else
    DrawFrame(ctx, wm, texture, Program::RectPanel, id);
}

}  // namespace varnex
