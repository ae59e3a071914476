// Master-pattern view: transform, edge image, panel drawing.
#include "render/master_pattern_view.h"

#include "render/funk_passes.h"
#include "render/render_context.h"
#include "render/shader_library.h"

namespace varnex {

// Shows the Funk transform of a stereographic image as an edge picture and keeps the last one, so
// an unchanged view costs one blit. Create has to run before drawing, since it makes the cache
// target, the float transform target and the sphere map. DrawMasterPattern compares an ImageKey
// with the kept one and then copies, resamples the sphere map or integrates directly into
// transform_, from which the edge pass draws. Between frames AdvanceBuild extends the sphere map
// and AdvanceRefinement integrates a rested view band by band; the next DrawMasterPattern shows
// what they finished.
bool MasterPatternView::Create(const ShaderLibrary& shaders, GLuint pointVertexArray) {
  shaders_ = &shaders;
  pointVao_ = pointVertexArray;

  GLuint tex = 0, fbo = 0;
  glGenTextures(1, &tex);
  cacheTexture_ = Texture(tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, RenderContext::kDrawSize, RenderContext::kDrawSize, 0,
               GL_RGB, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenFramebuffers(1, &fbo);
  cacheFbo_ = Framebuffer(fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
  const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  cacheValid_ = false;

  // The transform in the view layout, of its own: the Funk view keeps its image in funkTarget.
  const bool transformComplete = transform_.Create(RenderContext::kDrawSize, RenderContext::kDrawSize, GL_R32F);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  sphere_.Create(shaders);
  mapStored_ = false;
  return complete && transformComplete && shaders.Linked(Program::MasterFunkStereo) && shaders.Linked(Program::MasterFunkAngular) &&
         shaders.Linked(Program::SobelEdge);
}

void MasterPatternView::ComputeMasterFunk(GLuint texture, Program program,
                                          bool identityOrientation, int first, int rows) {
  if (!shaders_) return;
  DrawStereoFunk(*shaders_, pointVao_, texture, program,
                 identityOrientation || !model ? Matrix3d::Identity() : model->rotMx, first, rows);
}

void MasterPatternView::DrawEdgeImage(GLuint texture) {
  if (shaders_) DrawSobelEdge(*shaders_, pointVao_, texture);
}

bool MasterPatternView::AdvanceRefinement(const RenderContext& ctx,
                                          std::chrono::steady_clock::time_point now) {
  const int size = RenderContext::kDrawSize;
  if (!buildInSlices || !RefinementDue(now) || refinedUnshown_) return false;
  // Only a view that shows the complete map for this orientation: a frame resamples it first.
  const Matrix3d rotMx = model ? model->rotMx : Matrix3d::Identity();
  // A turn since the last drawing stops the bands here. The drawing that follows resamples and
  // sets refineRow_ back to 0, so one target does not mix rows of two orientations.
  if (cacheKey_.coarse || cacheKey_.angular || !(cacheKey_.rotMx == rotMx)) return false;
  if (!refineSlices_.Begin(size, GL_R32F) || !refineSlices_.Ready()) return false;
  refineSlices_.Bind();
  // The last band is cut to the rows that remain when the image height is no multiple of
  // kRefineRowsPerFrame.
  const int rows = std::min(kRefineRowsPerFrame, size - refineRow_);
  ComputeMasterFunk(ctx.masterPatternTexture.id(), Program::MasterFunkStereo, false, refineRow_,
                    rows);
  refineSlices_.Queued();
  refineRow_ += rows;
  if (refineRow_ < size) return false;
  // The finished rows go into transform_ while the edge image on show stays as it was;
  // refinedUnshown_ makes the next drawing run the edge pass although its key is unchanged.
  refineSlices_.CopyTo(transform_);
  refined_ = true;
  refinedUnshown_ = true;
  ++refinements;
  return true;
}

bool MasterPatternView::AdvanceBuild() {
  return BuildPending() && sphere_.BuildRows(pointVao_, FunkSphere::kSliceRows);
}

void MasterPatternView::DrawMasterPattern(const RenderContext& ctx, bool debugOverlay) {
  const int size = RenderContext::kDrawSize;
  // The last field is true while the map is still being built. When the map completes it turns
  // false, so the key differs and the view is resampled even though nothing turned.
  const ImageKey key{model ? model->rotMx : Matrix3d::Identity(), debugOverlay, textureRevision,
                     !debugOverlay && BuildPending()};
  const bool cached = cacheFbo_.id() != 0;
  glDisable(GL_SCISSOR_TEST);
  const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
  const bool sameImage = cached && cacheValid_ && key == cacheKey_;
  // With slices switched off in the middle of a build, the pending map is asked for kSide rows at
  // once instead of one slice.
  const int sliceRows = buildInSlices ? FunkSphere::kSliceRows : FunkSphere::kSide;
  // Spread over the ticks (AdvanceRefinement) when built in slices.
  const bool refine = sameImage && !buildInSlices && RefinementDue(now);
  const bool showRefined = sameImage && refinedUnshown_;
  if (sameImage && !refine && !showRefined) {
    // Nothing changed: the kept edge image is copied texel for texel between two targets of equal
    // size, and no shader pass runs.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, cacheFbo_.id());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, ctx.viewTarget.fbo.id());
    glBlitFramebuffer(0, 0, size, size, 0, 0, size, size, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    ctx.viewTarget.Bind();
    return;
  }
  transform_.Bind();
  refinedUnshown_ = false;
  if (showRefined) {
    // transform_ holds the integration the ticks completed.
  } else if (refine) {
    // The view rested: the transform integrated for this very orientation replaces the
    // resampled one.
    ComputeMasterFunk(ctx.masterPatternTexture.id(), Program::MasterFunkStereo, false, 0, size);
    refineRow_ = size;
    refined_ = true;
    ++refinements;
  } else if (debugOverlay || !sphere_.Ready()) {
    ComputeMasterFunk(ctx.masterPatternTexture.id(),
                      debugOverlay ? Program::MasterFunkAngular : Program::MasterFunkStereo, false);
    // Both programs integrate directly here, so the picture counts as refined and no later
    // refinement comes due.
    refined_ = true;
    ++computedImages;
  } else {
    // A new upload raises textureRevision and so discards the map; a mere turn leaves the
    // revisions equal and reuses it.
    if (!mapStored_ || mapRevision_ != textureRevision) {
      if (buildInSlices) sphere_.BeginStereographicImage(pointVao_, ctx.masterPatternTexture.id());
      else sphere_.ComputeStereographicImage(pointVao_, ctx.masterPatternTexture.id());
      mapStored_ = true;
      mapRevision_ = textureRevision;
      ++computedImages;
    } else if (BuildPending()) {
      sphere_.BuildRows(pointVao_, sliceRows);
    }
    // Bound again because the map's own passes may have left another target bound.
    transform_.Bind();
    sphere_.Resample(pointVao_, model ? model->rotMx : Matrix3d::Identity(), 1, 0, 1);
    ++resampledImages;
    refined_ = false;
    refineRow_ = 0;
  }
  ctx.viewTarget.Bind();
  DrawEdgeImage(transform_.color.id());
  if (cached) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, ctx.viewTarget.fbo.id());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, cacheFbo_.id());
    glBlitFramebuffer(0, 0, size, size, 0, 0, size, size, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    cacheKey_ = key;
    // The key was made before the drawing, which may have begun or finished a map. After a new
    // upload built in slices it said false, yet the image came from a coarse map; storing true
    // lets the next frame copy it until the map is complete.
    cacheKey_.coarse = !debugOverlay && BuildPending();   // as the drawing left the map
    cacheValid_ = true;
    ctx.viewTarget.Bind();
  }
  // The rest before a refinement counts from the end of this image.
  if (!refine && !refined_) lastResampleTime_ = std::chrono::steady_clock::now();
}

}  // namespace varnex
