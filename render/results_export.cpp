// The results export: off-screen renders of the views, read back and saved as PNG files.
#include "render/results_export.h"

#include "document/results_plan.h"
#include "gui/window_manager.h"
#include "render/panel_draw.h"

namespace varnex {

namespace {

// Draws each due view into viewTarget, sends the round ones on through the circle panel into
// exportTarget, then reads the colour texture back and writes it as a PNG. The views share these
// targets, so each image is saved before the next one is drawn. Once the folder is ready, a due
// view ends up in one list of the report: written, failed or skipped.
constexpr Colour kWhite{1, 1, 1, 1};
constexpr float kProfileTextSize = 0.1f;

// Viewport and scissor do not belong to a framebuffer binding, so they are set with it; a scissor
// left from a band of rows would cut the image.
void BindView(RenderContext& ctx) {
  ctx.viewTarget.Bind();
  glViewport(0, 0, RenderContext::kDrawSize, RenderContext::kDrawSize);
  glDisable(GL_SCISSOR_TEST);
}

}  // namespace

bool ResultsExporter::SaveTextureAsPng(GLuint texture, const std::filesystem::path& path,
                                       int channels, float scaleX, float scaleY) {
  if (texture == 0 || (channels != 1 && channels != 3)) return false;
  glBindTexture(GL_TEXTURE_2D, texture);
  GLint w = 0, h = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
  if (w <= 0 || h <= 0) {
    glBindTexture(GL_TEXTURE_2D, 0);
    return false;
  }
  texels_.resize(size_t(w) * size_t(h) * size_t(channels));
  // A texel is 4 or 12 bytes, so rows need no padding at this alignment: 5 texels of one channel
  // take 20 bytes. An alignment of 8 would make that 24 and run past the end of texels_.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glGetTexImage(GL_TEXTURE_2D, 0, channels == 1 ? GL_RED : GL_RGB, GL_FLOAT, texels_.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return WriteTexelsAsPng(texels_.data(), w, h, channels, scaleX, scaleY, path, scratch_);
}

void ResultsExporter::Save(GLuint texture, const std::filesystem::path& path, float scaleY,
                           ResultsReport& r) {
  glFlush();
  (SaveTextureAsPng(texture, path, 3, 1, scaleY) ? r.written : r.failed).push_back(path);
}

// The round views as their panel shows them, without bar: viewTarget through circlePanel into
// exportTarget.
void ResultsExporter::ComposeRound(RenderContext& ctx, const Engine& engine) {
  // The view's texture is the input here, so the output needs a target of its own; sampling a
  // texture while drawing into it is undefined in GL.
  ctx.exportTarget.Bind();
  glViewport(0, 0, RenderContext::kDrawSize, RenderContext::kDrawSize);
  DrawCircularFrame(ctx, engine.windowManager, ctx.viewTarget.color.id(), Program::CirclePanel,
                    kStereoPanel, false);
}

ResultsReport ResultsExporter::ExportResults(RenderContext& ctx, const Engine& engine,
                                             const ResultsViews& views) {
  ResultsReport r;
  if (!ctx.created || !engine.patternLoaded) return r;
  r.folderReady = CreateResultsFolder(engine.pattern);
  if (!r.folderReady) return r;
  const PatternIdentity& p = engine.pattern;
  const ResultsPlan plan = PlanResults(engine);
  const GLuint view = ctx.viewTarget.color.id(), exported = ctx.exportTarget.color.id();

  auto square = [&](bool due, const std::function<void()>& draw, const char* suffix, bool round) {
    if (!due) return;
    if (!draw) {
      r.skipped.push_back(suffix);
      return;
    }
    // Bound again for each view, because ComposeRound leaves exportTarget bound after a round one.
    BindView(ctx);
    draw();
    if (round) ComposeRound(ctx, engine);
    Save(round ? exported : view, ResultFilePath(p, suffix), 1, r);
  };
  square(plan.gnomonic, views.gnomonic, kGnomonicSuffix, false);
  square(plan.stereographic, views.stereographic, kStereographicSuffix, true);
  square(plan.funk, views.funk, kFunkSuffix, true);
  square(plan.reciprocal, views.reciprocal, kReciprocalSuffix, false);
  square(plan.masterPatternFunk, views.masterPatternFunk, kMasterPatternFunkSuffix, false);

  if (plan.profile) {
    const std::string suffix = ProfileFileSuffix(engine.model);
    if (!views.profile) {
      r.skipped.push_back(suffix);
    } else {
      const PanelSize size = engine.windowManager.GetSize(kProfilePanel, true);
      BindView(ctx);
      const ProfileNumbers numbers = views.profile(size.width, size.height);
      // The profile drawing may switch target and viewport on its way, so both are set again
      // before the text goes on top.
      BindView(ctx);
      MillerIndex hkl;
      const bool indexed = SelectedTraceIndices(engine.model, hkl);
      const ProfileTextLines text = ProfileText(indexed, hkl, numbers);
      glDisable(GL_DEPTH_TEST);
      const ShaderLibrary& sl = ctx.shaders;
      glUseProgram(sl.Get(Program::TextProjected));
      glUniform4f(sl.Uniform(Program::TextProjected, Uniform::projection), 0, 1, 0, 1);
      // The projection above maps 0..1 to device -1..1 with y = 0 at the top. A bar height of 20
      // gives 1.5 * 20 / 800 = 0.0375, so the four lines are placed at 0.0375, 0.1375, 0.2375 and
      // 0.3375.
      const float y = 1.5f * float(engine.windowManager.barHeight) / RenderContext::kDrawSize;
      for (int i = 0; i < 4; ++i)
        ctx.text.DrawText(text.line[i], 0.01f, y + 0.1f * float(i), kProfileTextSize, kWhite);
      Save(view, ResultFilePath(p, suffix), ProfileScaleY(size.width, size.height), r);
    }
  }
  ctx.windowTarget.Bind();
  return r;
}

}  // namespace varnex
