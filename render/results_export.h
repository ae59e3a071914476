// Ctrl+S: the views rendered again off screen at 800 x 800, without panel frames (the round
// views through circlePanel without bar), read back and written as PNG files into
// folder/Results/name beside the pattern.
//
//   varnex::ResultsViews views;
//   views.gnomonic = [&] { gnomonic.DrawGnomonic(stroke); };   // into the bound viewTarget
//   varnex::ResultsReport r = exporter.ExportResults(render, engine, views);
//
// The drawing of each view belongs to its own module; the export only binds the targets, calls
// the drawing, composes and saves. A view without a drawing here is skipped (ResultsReport says
// which). Nothing is shown to the user.
#pragma once

#include <GL/glew.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "io/png_writer.h"
#include "io/results_files.h"
#include "document/engine.h"
#include "render/render_context.h"

namespace varnex {

// Each draws its view into the bound viewTarget (800 x 800 viewport), as its panel does. Empty:
// the view cannot be drawn here, and its file is skipped.
struct ResultsViews {
  std::function<void()> gnomonic;
  // stereoPatternTarget copied in (colour and depth), then the overlays with the "Declared" flag.
  std::function<void()> stereographic;
  // The Funk image (filtered when the panel shows it so) with its overlays; the drawing clears
  // the Funk stage's recompute request.
  std::function<void()> funk;
  std::function<void()> reciprocal;
  // The master pattern's Funk transform into funkTarget, mapped into viewTarget.
  std::function<void()> masterPatternFunk;
  // Samples the profiles of the first min(traceCount, 1024) traces into profileTarget, then
  // draws the selected trace's profile into viewTarget at the aspect width x heightWithBar.
  std::function<ProfileNumbers(int32_t width, int32_t heightWithBar)> profile;
};

struct ResultsReport {
  bool folderReady = false;
  std::vector<std::filesystem::path> written;
  std::vector<std::filesystem::path> failed;    // drawn but not written
  std::vector<std::string> skipped;             // suffixes of due views without a drawing
};

class ResultsExporter {
 public:
  // Writes the files PlanResults(engine) asks for. Needs a loaded pattern. Leaves windowTarget
  // bound; the next frame sets up its own state.
  ResultsReport ExportResults(RenderContext& ctx, const Engine& engine, const ResultsViews& views);

  // Level 0 of a 2D texture as a PNG: read back as floats with `channels` (1 red, or 3 red,
  // green, blue) a texel, then the 800 x 800 bitmap, scaled to int(W * scaleX) x int(H * scaleY).
  // False when the texture is empty or the file could not be written.
  bool SaveTextureAsPng(GLuint texture, const std::filesystem::path& path, int channels,
                        float scaleX, float scaleY);

 private:
  void ComposeRound(RenderContext& ctx, const Engine& engine);
  void Save(GLuint texture, const std::filesystem::path& path, float scaleY, ResultsReport& r);

  std::vector<float> texels_;
  PngScratch scratch_;
};

}  // namespace varnex
