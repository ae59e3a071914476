// The "Gnomonic projection" view: the pattern as recorded, with the traces, the band edges of
// every order, the poles and their [uvw] labels, the preview trace, the PC and the stroke being
// drawn, rendered into the bound 800 x 800 target.
//
// Depth order (smaller in front): pattern 0, traces -0.05, band edges -0.15, poles -0.2 (drawn with
// the depth test off, so above everything), overlays last with the depth test off.
#pragma once

#include <GL/glew.h>

#include <array>

#include "document/engine.h"
#include "model/pattern_model.h"
#include "render/gl_handle.h"

namespace varnex {

class ShaderLibrary;
class TextRenderer;

// One trace for gnomonicTrace: the line (x0, y0, a, b), its colour as shown, its width
// (0 = not drawn).
struct TraceRecord {
  float x0, y0, a, b, red, green, blue, width;
};
static_assert(sizeof(TraceRecord) == 32);

// One pole for gnomonicPole: pattern position, type (0 plain, 2 selected) and focus (0 or 1).
struct PoleRecord {
  float x, y, type, focus;
};
static_assert(sizeof(PoleRecord) == 16);

// The line being drawn with the mouse, pattern units.
struct GnomonicStroke {
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

constexpr int kEdgeArcPoints = 128;

class GnomonicView {
 public:
  // Buffers and the two programs of the pattern quad and the overlays; on the current context,
  // after the shader library is built. False when a program failed to link.
  bool Create(const ShaderLibrary& shaders, TextRenderer* text);

  // Draws into the bound target (800 x 800 viewport): clears it to the gnomonic background first.
  void DrawGnomonic(const GnomonicStroke& stroke);

  // Refreshed by the frame every frame.
  const PatternModel* model = nullptr;
  const StyleBlock* style = nullptr;
  GLuint patternTexture = 0;

  // s: with 2 the pattern width fills the view.
  float gnomonicScale = 2;

  // What the last draw submitted, for tests and the frame's counters.
  int drawnTraceRecords = 0;
  int drawnPoleRecords = 0;
  int drawnEdgeArcs = 0;
  int queuedIndexLabels = 0;

  // Arc point L (0..127): the 162 degree arc from 9 to 171 degrees measured from +y.
  static std::array<float, 2 * kEdgeArcPoints> EdgeArc();

 private:
  void DrawPattern();
  void DrawTraces();
  void DrawBandEdges();
  void DrawPoles();
  void DrawPoleIndices();
  void DrawOverlays(const GnomonicStroke& stroke);
  // Appends one segment to the overlay batch.
  void OverlayLine(float x1, float y1, float x2, float y2);
  void FlushOverlay(float width, float r, float g, float b, bool dashed);
  bool TraceInScope(int trace) const;

  const ShaderLibrary* shaders_ = nullptr;
  TextRenderer* text_ = nullptr;
  VertexArray pointVao_, traceVao_, poleVao_, arcVao_, overlayVao_;
  Buffer pointVbo_, traceVbo_, poleVbo_, arcVbo_, overlayVbo_;

  static constexpr int kMaxOverlayPoints = 16;
  std::array<TraceRecord, kMaxTraces> traceRecords_{};
  FixedArray<PoleRecord, kMaxPoles> poleRecords_;
  std::array<float, 2 * kMaxOverlayPoints> overlayPoints_{};
  int overlayCount_ = 0;
  std::array<uint8_t, kMaxTraces> inScope_{};
};

}  // namespace varnex
