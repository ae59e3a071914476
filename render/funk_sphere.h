// A Funk transform kept on the sphere. The value of a plane does not depend on how the view is
// turned, so the transform is integrated once per pattern, PC and image layout into an
// equal-area map of the plane normals' upper hemisphere (n and -n are the same plane), and every
// view of it (any rotMx, brightness and range) only looks its pixels up in that map.
//
//   sphere.Create(shaders);
//   sphere.ComputePattern(pointVao, patternTexture, model);   // the expensive pass
//   viewOrFloatTarget.Bind();
//   sphere.Resample(pointVao, rotMx, brightness, lower, upper);
//
// Or built over several frames, so that no frame waits for the whole map:
//   sphere.BeginPattern(pointVao, patternTexture, model);     // a coarse map, 1/64 of the work
//   ...each frame: sphere.BuildRows(pointVao, FunkSphere::kSliceRows) until it returns true
//   (Resample reads the coarse map until the full one is complete).
//
// Map layout: texel (i, j) of the kSide x kSide map stands for the equal-area point
// q = (2 ((i, j) + 0.5) / kSide - 1) x Radius() and so the unit normal with Lambert coordinates q;
// the map reaches a few texels past the hemisphere's rim (radius sqrt 2) so that the filtered
// look-up near the rim sees the right neighbours.
#pragma once

#include <GL/glew.h>

#include "model/geometry.h"
#include "model/pattern_model.h"
#include "render/gl_handle.h"
#include "render/render_context.h"

namespace varnex {

class FunkSphere {
 public:
  static constexpr int kSide = 1024;
  // The side of the coarse map a built-over-frames map is shown from first, and the rows of the
  // full map one BuildRows call of a frame integrates.
  static constexpr int kCoarseSide = 128;
  static constexpr int kSliceRows = 32;
  // The equal-area radius of the map's edge, and of the disc that is computed.
  static float Radius();
  static float UsedRadius();

  FunkSphere() = default;
  FunkSphere(const FunkSphere&) = delete;
  FunkSphere& operator=(const FunkSphere&) = delete;
  ~FunkSphere();

  // The map (single-channel float, filtered), on the current context after the shader library.
  // False when one of its programs did not link or the target is incomplete.
  bool Create(const ShaderLibrary& shaders);
  bool Ready() const { return ready_; }

  // The plain transform (mean intensity along each great circle) of the pattern texture for the
  // model's PC and layout; and the symmetrised transform of a stereographic image (3 x the mean
  // of its non-zero samples), as the master-pattern view shows it. Restore the caller's
  // framebuffer binding and viewport afterwards (both are left on the map).
  void ComputePattern(GLuint pointVao, GLuint patternTexture, const PatternModel& m);
  void ComputeStereographicImage(GLuint pointVao, GLuint imageTexture);
  // The same transforms built over several calls: the coarse map at once, then BuildRows. The
  // source texture must keep its content until the map is complete (the caller starts over when
  // it changes).
  void BeginPattern(GLuint pointVao, GLuint patternTexture, const PatternModel& m);
  void BeginStereographicImage(GLuint pointVao, GLuint imageTexture);
  // The next `rows` rows of the full map (all that remain when rows >= kSide); true once the
  // map is complete. Leaves the map bound, as the Compute calls do. A slice is not started while
  // the GL still integrates the previous one (the call then returns at once), so slices asked
  // for on every timer tick are integrated one after the other in the background.
  bool BuildRows(GLuint pointVao, int rows);
  // Every row of the full map holds the transform of the last source; until then Resample reads
  // the coarse map.
  bool Complete() const { return ready_ && nextRow_ >= kSide; }
  int RowsLeft() const { return kSide - nextRow_; }

  // Into the bound target, over its viewport (the 800 x 800 view layout): the value of the plane
  // of normal rotMx-from-view of every pixel, times `brightness`, mapped from (lower, upper) to
  // (0, 1), negative results 0.
  void Resample(GLuint pointVao, const Matrix3d& rotMx, float brightness, float lower,
                float upper) const;
  // The same for the stereographic window centre +- scale instead of the whole view.
  void ResampleWindow(GLuint pointVao, const Matrix3d& rotMx, float brightness, float lower,
                      float upper, Vector2f centre, float scale) const;

  GLuint MapTexture() const { return map_.color.id(); }

 private:
  // The full-map strip into the bound target with `program` (in use, its source uniforms set);
  // with rows > 0 only the target rows first..first+rows-1 are written. usedRadius: the disc
  // that is integrated.
  void Draw(GLuint pointVao, Program program, GLuint texture, float usedRadius, int first = 0,
            int rows = 0) const;
  // Selects the source program with its uniforms (and the pattern's filtering).
  void UseSource() const;

  const ShaderLibrary* shaders_ = nullptr;
  RenderTarget map_, coarse_;
  // What the rows are integrated from: the program, its texture and (the pattern) the model's
  // PC and layout; and the next row to integrate.
  Program source_{};
  GLuint sourceTexture_ = 0;
  Vector3d sourcePc_{};
  float sourceTextureScale_ = 0, sourceYToX_ = 0;
  int nextRow_ = kSide;
  // Signalled when the GL has integrated the last slice.
  GLsync sliceDone_ = nullptr;
  bool ready_ = false;
};

}  // namespace varnex
