// The "Reciprocal lattice" view: every measured band as the reciprocal-lattice vectors
// g = k (2 sin theta / lambda) n of its shown orders k and their Friedel mates, drawn as small lit
// spheres around the origin and turned by rotMx; the reciprocal cell of the chosen lattice
// solution; in the "2D" mode the reciprocal net of the selected zone and the construction behind
// the proposed band width.
//
// Layout: a reciprocal vector g [1/Å] is drawn at device M g * zoom / extent (M = rotMx as stored,
// row-major), so the longest vector of the frame reaches zoom / 1.2 of the half view. Device
// y = -1 is the top row; a panel point (u, v), 0 to 1 from the top-left, is the device point
// (2u - 1, 2v - 1). Depth 0.1 * z: smaller z is in front.
//
// Colours: sphere3d and line3d write their "color" as given and the screen exchanges red and
// blue, so every style colour is passed reversed (b, g, r) and is shown as stored.
#pragma once

#include <GL/glew.h>

#include <array>
#include <cstdint>
#include <memory>

#include "document/engine.h"
#include "model/geometry.h"
#include "model/pattern_model.h"
#include "model/view_geometry.h"
#include "render/gl_handle.h"

namespace varnex {

class Dialogs;
class LatticeCalculator;
class ShaderLibrary;
struct BravaisSolution;

constexpr int kSphereRings = 33;        // latitude rings, north pole to south pole
constexpr int kSphereMeridians = 17;    // the last repeats the first
constexpr int kSphereVertexCount = kSphereRings * kSphereMeridians;   // 561
constexpr int kSphereTriangleCount = 992;
constexpr int kSphereFloats = 6 * kSphereVertexCount;                  // position, normal
constexpr int kSphereIndexCount = 3 * kSphereTriangleCount;

class ReciprocalView {
 public:
  ReciprocalView();

  // The unit sphere of 561 vertices (position, normal) and 992 triangles. False, after the
  // message "Spehere data memory error", when its storage could not be had.
  bool BuildSphereMesh(Dialogs* dialogs);

  // Mesh (built here when not yet) and vertex arrays on the current context, after the shader
  // library. False when the mesh is missing or a program did not link.
  bool Create(const ShaderLibrary& shaders, Dialogs* dialogs);

  // The scene into the bound 800 x 800 target. solutionIndex: the chosen row, -1 none.
  // profileWidthMode: the points use the band-profile widths instead of the Bragg angles.
  void DrawReciprocal(int solutionIndex, bool profileWidthMode);

  // The cell edges drawn for solution `row`: the reciprocal basis of its real-space cell, with
  // the vectors of centred faces doubled so that the cell's corners are reciprocal-lattice points.
  // `primitive`: the primitive reciprocal basis of the search (null: not known). False when the
  // cell is degenerate.
  static bool ConventionalReciprocalCell(const BravaisSolution& solution, int row,
                                         const Vector3d* primitive, Vector3d cell[3]);

  // Refreshed by the frame every frame.
  const PatternModel* model = nullptr;
  const StyleBlock* style = nullptr;
  const LatticeCalculator* lattice = nullptr;   // for the centring of oC and mC cells
  float zoom = 1;      // 0.8 to 4

  // What the last draw showed (PickReciprocalPoint follows it) and the net it fitted.
  ReciprocalPicture picture;
  ZoneNet net;

  // What the last draw submitted, for tests.
  int drawnSpheres = 0;
  int drawnEdges = 0;
  int drawnNetLines = 0;

  const float* SphereVertices() const { return sphereVertices_.get(); }
  const uint32_t* SphereIndices() const { return sphereIndices_.get(); }

 private:
  // Steps 4 to 6 of DrawReciprocal: the points of the traces in the pick scope, the cell of the
  // chosen solution (the lines' blending stays on), the "2D" net and proposal construction.
  void DrawTracePoints(bool profileWidthMode);
  void DrawCell(int solutionIndex);
  void DrawZoneConstruction();
  void SphereAt(const Vector3d& g);
  void LineBetween(const Vector3d& a, const Vector3d& b);
  void UseSphereProgram();
  void UseLineProgram();
  void SetColor(GLint location, float r, float g, float b);

  const ShaderLibrary* shaders_ = nullptr;
  std::unique_ptr<float[]> sphereVertices_;
  std::unique_ptr<uint32_t[]> sphereIndices_;
  bool meshReady_ = false;
  VertexArray sphereVao_, lineVao_;
  Buffer sphereVbo_, sphereIbo_, lineVbo_;

  // Uniform locations of the current draw.
  GLint sphereTranslation_ = -1, sphereColor_ = -1, sphereScale_ = -1;
  GLint lineVertex_ = -1, lineColor_ = -1, lineThickness_ = -1;
};

}  // namespace varnex
