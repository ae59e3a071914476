// The "Master pattern" view: the Funk transform (spherical Radon transform) of a stereographic
// image of the upper hemisphere, turned by rotMx like the stereographic and Funk views, shown as
// its edge image so that it compares with the edge-filtered transform of the measured pattern.
//
// The stereographic image: texture coordinate (s + 1) / 2, s = (d.x, d.y) / (1 + d.z), holds the
// intensity in crystal direction d (d.z >= 0); only the unit disc |s| < 1 counts.
#pragma once

#include <GL/glew.h>

#include <chrono>

#include "model/pattern_model.h"
#include "render/funk_passes.h"
#include "render/funk_sphere.h"
#include "render/gl_handle.h"
#include "render/picture_key.h"
#include "render/render_context.h"

namespace varnex {

class RenderContext;
class ShaderLibrary;
enum class Program : int;

class MasterPatternView {
 public:
  // On the current context after the shader library; draws its passes from the context's
  // single-point vertex array. False when one of its programs did not link.
  bool Create(const ShaderLibrary& shaders, GLuint pointVertexArray);

  // The transform of the stereographic image `texture` into the bound target (its whole
  // viewport), with `program` masterFunkStereo or masterFunkAngular; turned by the model's rotMx
  // unless identityOrientation (or while there is no model).
  // With rows > 0 only the target rows first..first+rows-1.
  void ComputeMasterFunk(GLuint texture, Program program, bool identityOrientation, int first = 0,
                         int rows = 0);

  // The 5 x 5 Sobel edge image of `texture`'s red channel into the bound target: dark edges on
  // white.
  void DrawEdgeImage(GLuint texture);

  // Panel 1006: the transform of the master-pattern texture into the view's own float image (the
  // angular map when debugOverlay), then its edge image into viewTarget. The transform is
  // integrated once per texture upload into a sphere map; a turn only resamples it. The edge
  // image is kept; while rotMx, the map and textureRevision stay the same it is copied instead
  // of recomputed. The Funk view's funkTarget is left alone. Leaves viewTarget bound.
  void DrawMasterPattern(const RenderContext& ctx, bool debugOverlay);

  // Refreshed by the frame every frame.
  const PatternModel* model = nullptr;
  // Counts the uploads into the master-pattern texture (the frame raises it).
  uint32_t textureRevision = 0;
  // Times DrawMasterPattern integrated the transform (the sphere map, or the angular map), and
  // times it resampled the sphere map for a new orientation, for tests and the bench.
  int computedImages = 0, resampledImages = 0;
  // Resampled images replaced by the directly integrated transform once the view rested.
  int refinements = 0;
  static constexpr std::chrono::milliseconds kRestBeforeRefine{200};
  std::chrono::milliseconds restBeforeRefine = kRestBeforeRefine;
  // True when the kept image is a resampled one that has rested long enough: the next
  // DrawMasterPattern integrates the transform directly, so the settled picture is exactly the
  // integrated one.
  bool RefinementDue(std::chrono::steady_clock::time_point now) const {
    return cacheValid_ && !refined_ && !BuildPending() && now - lastResampleTime_ >= restBeforeRefine;
  }
  // Build the sphere map over several frames (FunkSphere::kSliceRows rows each), the view
  // resampled from a coarse map meanwhile and again once the map is complete; the rested view's
  // integration on the timer ticks, kRefineRowsPerFrame rows each (AdvanceRefinement). Off: each
  // in one frame.
  bool buildInSlices = false;
  // The sphere map is still being built, by AdvanceBuild (and by a DrawMasterPattern for a new
  // orientation).
  bool BuildPending() const { return mapStored_ && !sphere_.Complete(); }
  // One slice of a map being built, between frames (the timer tick): the kept image stays until
  // the map is complete. True when this slice completed it; the next DrawMasterPattern
  // resamples it.
  bool AdvanceBuild();
  // With buildInSlices, a rested view's integration runs on the timer ticks, kRefineRowsPerFrame
  // rows a call once the previous band is done, into a target of their own: the view shows its
  // resampled picture until all rows are there. True when this call completed it; the next
  // DrawMasterPattern shows it.
  bool AdvanceRefinement(const RenderContext& ctx, std::chrono::steady_clock::time_point now);
  int BuildRowsLeft() const { return sphere_.RowsLeft(); }

  // The view's own state that its picture follows besides the model: the texture, the image and
  // the map kept, the rested integration and whether it is due at `now`.
  void AddPictureState(PictureKey& key, std::chrono::steady_clock::time_point now) const {
    key.Add(textureRevision);
    key.Add(cacheKey_);
    key.Add(mapRevision_);
    key.Add(refineRow_);
    const bool flags[] = {cacheValid_,    mapStored_,         refined_,     refinedUnshown_,
                          BuildPending(), RefinementDue(now), buildInSlices};
    key.Add(flags);
  }

 private:
  struct ImageKey {
    Matrix3d rotMx;
    bool angular = false;
    uint32_t revision = 0;
    bool coarse = false;   // resampled from the coarse map of a map being built
    bool operator==(const ImageKey&) const = default;
  };

  const ShaderLibrary* shaders_ = nullptr;
  GLuint pointVao_ = 0;   // RenderContext::pointVertexArray
  // The last edge image (800 x 800 RGB) and what it was made from.
  Framebuffer cacheFbo_;
  Texture cacheTexture_;
  bool cacheValid_ = false;
  ImageKey cacheKey_;
  // The transform in the view layout (800 x 800 float) and the sphere map it is resampled from.
  RenderTarget transform_;
  FunkSphere sphere_;
  bool mapStored_ = false, refined_ = false;
  int refineRow_ = 0;   // the rows below it hold the integrated transform
  RowSlices refineSlices_;        // where the ticks integrate a rested view
  bool refinedUnshown_ = false;   // transform_ holds the ticks' integration, not yet drawn
  std::chrono::steady_clock::time_point lastResampleTime_{};
  uint32_t mapRevision_ = 0;
};

}  // namespace varnex
