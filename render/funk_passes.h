// The two whole-image passes the Funk and master-pattern views share: the Funk transform of an
// image in stereographic layout and the Sobel edge image. Each sets the state it relies on, then
// draws the one point of `pointVao` (the programs' geometry shader spans the viewport) into the
// bound target.
#pragma once

#include <GL/glew.h>

#include "model/geometry.h"
#include "render/render_context.h"

namespace varnex {

class ShaderLibrary;
enum class Program : int;

// The symmetrised transform of `texture` (3 x the mean of the non-zero samples along each great
// circle) with `program`, masterFunkStereo or masterFunkAngular. The matrix goes to the shader
// untransposed: its rotMx is M^T and turns view directions into crystal directions.
// The rows of an 800-row transform integrated at a time when a view spreads its integration
// over several timer ticks.
constexpr int kRefineRowsPerFrame = 100;

// With rows > 0 only the target rows first..first+rows-1 are cleared and written.
void DrawStereoFunk(const ShaderLibrary& shaders, GLuint pointVao, GLuint texture,
                    Program program, const Matrix3d& rotMx, int first = 0, int rows = 0);

// A rested view's transform integrated a band of rows at a time between frames, into a target of
// its own: the view keeps showing its resampled picture until every row is integrated, and a band
// starts only once the GL has integrated the previous one (a fence), so the bands run in the
// driver's threads while the window keeps handling input.
//
//   if (slices.Begin(800, GL_R32F) && slices.Ready()) {   // a timer tick
//     slices.Bind();  ...draw rows next..next+99...;  slices.Queued();
//   }
class RowSlices {
 public:
  RowSlices() = default;
  ~RowSlices();
  RowSlices(const RowSlices&) = delete;
  RowSlices& operator=(const RowSlices&) = delete;

  // The target, size x size of `format` (GL_RGB8 or GL_R32F), made when first needed. False when
  // it cannot be made.
  bool Begin(int size, GLenum format);
  // True when no band is queued or the last one queued has been integrated.
  bool Ready();
  // Binds the target (viewport on all of it).
  void Bind() const { target_.Bind(); }
  // After drawing a band: it is handed to the GL now, with a fence behind it.
  void Queued();
  // Copies the integrated rows into `to` (the same size) and leaves `to` bound.
  void CopyTo(const RenderTarget& to) const;

 private:
  RenderTarget target_;
  GLsync done_ = nullptr;
};

// The 5 x 5 Sobel edge image of `texture`'s red channel: dark edges on white.
void DrawSobelEdge(const ShaderLibrary& shaders, GLuint pointVao, GLuint texture);

}  // namespace varnex
