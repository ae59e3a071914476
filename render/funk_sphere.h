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
  // The equal-area radius of the map's edge, and of the disc that is computed.
  static float Radius();
  static float UsedRadius();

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
  void Draw(GLuint pointVao, Program program, GLuint texture) const;

  const ShaderLibrary* shaders_ = nullptr;
  RenderTarget map_;
  bool ready_ = false;
};

}  // namespace varnex
