// The "Stereographic projection" view: the pattern on the unit sphere, seen along the view axis
// of rotMx and mapped stereographically onto the disc that fills the 800 x 800 view image, with
// the traces as great circles, the first-order band edges as small circles, the poles (and their
// antipodes), the lattice axes of the chosen solution, the [uvw] labels, and the info lines of the
// panel.
//
// Layout: the view-frame direction w = M v (ToViewFrame) is drawn at device (w.x, w.y) / (1 + w.z);
// a panel point (px, py), 0 to 1 from the top-left corner, is the device point (2px - 1, 2py - 1).
//
// Depth order (smaller in front): pattern 0.01, great circles -0.1, band edges -0.11, poles and
// labels on top with the depth test off.
#pragma once

#include <GL/glew.h>

#include <array>
#include <cstdint>

#include "document/engine.h"
#include "model/pattern_model.h"
#include "render/gl_handle.h"

namespace varnex {

class ShaderLibrary;
class TextRenderer;
struct RenderTarget;
enum class Program : int;

constexpr int kCirclePoints = 256;     // (sin M, cos M), the last point closes the circle

// One vertex of the full-view quad and of the marker quad: position and texture coordinate.
struct QuadVertex {
  float x, y, z, u, v;
};
static_assert(sizeof(QuadVertex) == 20);

class StereoView {
 public:
  // Vertex buffers of the quads and the circle; on the current context after the shader library
  // is built. False when one of the three programs did not link.
  bool Create(const ShaderLibrary& shaders, TextRenderer* text);

  // The pattern alone in stereographic projection, into the bound target (800 x 800 viewport);
  // run once per frame, the stereographic and Funk panels start from it. With patternRevision
  // set it leaves the target alone when nothing it depends on changed since its last draw there.
  void RenderStereoPattern();

  // Panel 1001 before composition: copies `stereoPattern` (colour and depth) into `view` and draws
  // the overlay on it. Leaves `view` bound with an 800 x 800 viewport.
  void DrawStereographic(const RenderTarget& stereoPattern, const RenderTarget& view,
                         bool declaredMode);

  // Traces, preview trace, band edges, poles, lattice axes and pole labels into the bound target.
  // declaredMode: the "Declared" work mode, whose poles show their symmetry marks.
  void DrawStereoOverlay(bool declaredMode);

  // The info lines of the panel (trace and pole counts, angles, Bragg angle and spacing), into
  // the current viewport, which is the panel's rectangle.
  void DrawStereoInfo();

  // Angle [deg] between two detector-frame poles, each taken to its upper view-hemisphere end.
  static float PoleAngleDegrees(const Matrix3d& rotMx, const Vector3d& a, const Vector3d& b);
  // Acute angle [deg] between two planes of unit normals n1 and n2.
  static float PlaneAngleDegrees(const Vector3d& n1, const Vector3d& n2);
  // Unit circle points (sin M, cos M), M = L x 2 x 3.141592 / 255.
  static std::array<float, 2 * kCirclePoints> CirclePoints();

  // Refreshed by the frame every frame.
  const PatternModel* model = nullptr;
  const StyleBlock* style = nullptr;
  GLuint patternTexture = 0;

  // Bumped by the frame at every upload of the pattern texture. While it is 0 the stereographic
  // pattern is redrawn every frame; otherwise only when one of its inputs changed.
  uint32_t patternRevision = 0;
  // Redraws of the stereographic pattern so far (the Funk view's symmetrised transform follows).
  uint32_t patternRenders = 0;

  // What the last overlay submitted, for tests.
  int drawnCircles = 0;
  int drawnPoleMarkers = 0;
  int queuedIndexLabels = 0;

 private:
  bool TraceInScope(int trace) const { return inScope_[size_t(trace)] != 0; }
  void DrawTraces();
  void DrawPreviewTrace();
  void DrawBandEdges();
  void DrawPoles(bool declaredMode);
  void DrawLatticeAxes();
  void DrawPoleIndices();
  void DrawMarker(const Vector3d& pole);
  // Leaves the named program in use with rotMx set.
  GLuint UseProgram(Program program);

  // Everything the stereographic pattern depends on, including the target it went to.
  struct PatternInputs {
    Matrix3d rotMx;
    Vector3d pc;
    float y_to_x = 0, textureScale = 0, brightness = 0;
    Colour background;
    GLuint texture = 0;
    GLint framebuffer = -1;
    uint32_t revision = 0;
    bool operator==(const PatternInputs&) const = default;
  };

  const ShaderLibrary* shaders_ = nullptr;
  TextRenderer* text_ = nullptr;
  PatternInputs lastPattern_{};
  bool patternRendered_ = false;
  VertexArray quadVao_, circleVao_, markerVao_;
  Buffer quadVbo_, circleVbo_, markerVbo_;
  std::array<uint8_t, kMaxTraces> inScope_{};
};

}  // namespace varnex
