// The "Funk transform" and "Funk zoom" views. The Funk (spherical Radon) transform maps every
// plane through the pattern centre to the mean pattern intensity along its great circle: a
// Kikuchi band becomes a bright spot at its plane normal, a zone axis the great circle of the
// normals of its zone. The transform is laid out like the stereographic view (pixel p stands for
// the plane of normal M^T v(p)); the zoom shows it in a window of +-0.1 stereographic units
// around one trace's normal, where the band's two edges appear as a circle.
//
// Depth order of the overlay (smaller in front): transform 0, zone circles -0.1, then with the
// depth test off the trace normals, offset marks, band rings and labels.
#pragma once

#include <GL/glew.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

#include "document/engine.h"
#include "model/pattern_model.h"
#include "render/funk_passes.h"
#include "render/funk_sphere.h"
#include "render/gl_handle.h"
#include "render/picture_key.h"
#include "render/render_context.h"

namespace varnex {

class ShaderLibrary;
class TextRenderer;
class RenderContext;
enum class Program : int;

// One point record of stereoPoleDot, stereoBandRing and stereoGreatCircle: unit vector, colour,
// size (dot size, ring radius or line width).
struct SphereRecord {
  float x, y, z, r, g, b, size;
};
static_assert(sizeof(SphereRecord) == 28);

// The normalisation of the transform, adjusted over the frames after a reset.
struct FunkRange {
  float lower = 0, upper = 1, probe = 0, previousUpper = 1;
  uint8_t adjusting = 1;
};

// A value range of a zoom image.
struct ValueRange {
  float lower = 0, upper = 1;
};

// The darkest circle found in the zoom's edge image: radius and centre offset, in the zoom's
// -1..1 coordinates.
struct EdgeCircle {
  float radius = 0, rowOffset = 0, columnOffset = 0;
  bool found = false;
};

class FunkView {
 public:
  static constexpr int kSize = 800;
  static constexpr int kZoomSize = 256;

  bool Create(const ShaderLibrary& shaders, TextRenderer* text);

  // Panel 1002 up to the composition: the transform (edge-filtered when `filtered`) with the
  // overlay, left in ctx.viewTarget. `reset` restarts the normalisation (funkResetRequest).
  // The transform is integrated once per pattern, PC and layout into the sphere map; the view in
  // ctx.funkTarget is resampled from it when the orientation, brightness or range changed, and
  // its edge image is kept until the view changes. The range settles in the first frame, from
  // one read-back. With symmetry marks the transform of the stereographic pattern is computed
  // directly, whenever that image changed.
  void DrawFunkTransform(RenderContext& ctx, bool filtered, bool reset);
  // Panel 1003 up to the composition: the zoom of the selected trace (or of zoomCentre) left in
  // ctx.zoomDisplayTarget. `search`: look for the band-edge circle in the edge image.
  void DrawFunkZoom(RenderContext& ctx, bool filtered, bool search);

  // Into the bound 800 x 800 target; with rows > 0 only target rows first..first+rows-1.
  void ComputeFunk(GLuint texture, bool reset, int first = 0, int rows = 0);
  // The symmetrised transform of an image in stereographic layout (the master pattern, or the
  // pattern in stereographic projection): 3 x the mean of the non-zero samples.
  void ComputeMasterFunk(GLuint texture, Program program, bool identityOrientation);
  // Dark edges on white of `texture`, into the bound target.
  void DrawEdgeImage(GLuint texture);
  void DrawFunkOverlay();

  // Into the bound 256 x 256 target; with `range` the image's (smallest value above 1e-6,
  // largest value). trace -1: centred on zoomCentre.
  void ComputeZoom(GLuint texture, ValueRange* range, int trace);
  // On the edge image in `target`: its range over the interior pixels, and with `search` the
  // darkest circle, drawn into the image at the range's lower value.
  void FindEdgeCircle(const RenderTarget& target, ValueRange* range, bool search);
  // The zoom image of `texture` in the viridis map, with the normal and band-edge circle.
  void DrawZoomDisplay(GLuint texture, const ValueRange* range);

  // Refreshed by the frame every frame.
  const PatternModel* model = nullptr;
  const StyleBlock* style = nullptr;
  GLuint patternTexture = 0;
  // Per-trace band-centre offsets of the band profile [deg], or null while there are none.
  const float* centreOffsets = nullptr;

  // Bumped by the frame at every upload of the pattern texture. While it is 0 the transform and
  // the zoom are recomputed every frame; otherwise only when one of their inputs changed (and
  // while the range is still adjusting).
  uint32_t patternRevision = 0;
  // StereoView::patternRenders: the symmetrised transform follows the stereographic pattern.
  uint32_t stereoRenders = 0;

  FunkRange funkRange;
  Vector2f zoomCentre{};   // device point; a trace pick in the panel moves it to the cursor
  EdgeCircle edgeCircle;

  // What the last overlay submitted, and how many transforms and zooms were computed, for tests.
  int drawnZoneCircles = 0, drawnTraceDots = 0, drawnOffsetMarks = 0, drawnBandRings = 0;
  int transformsComputed = 0, zoomsComputed = 0;
  // View images resampled from the sphere map without computing the transform, resampled views
  // replaced by the directly integrated transform once the view rested, and edge images
  // computed (the others are copies of the kept one).
  int resamplesDrawn = 0, refinements = 0, edgeImagesComputed = 0;
  // Edge images of the zoom searched for their circle (each with a read-back), and zooms looked
  // up in the sphere map while the view turns.
  int zoomEdgeImagesComputed = 0, zoomPreviews = 0;
  // True when the zoom shows a look-up that has rested long enough: the next DrawFunkZoom
  // integrates it.
  bool ZoomRefinementDue(std::chrono::steady_clock::time_point now) const {
    return zoomPreview_ && now - lastZoomPreviewTime_ >= restBeforeRefine;
  }

  // How long the view rests after a turn before the resampled view is replaced by the directly
  // integrated transform (so the settled picture is exactly the integrated one).
  static constexpr std::chrono::milliseconds kRestBeforeRefine{200};
  std::chrono::milliseconds restBeforeRefine = kRestBeforeRefine;
  // True when the view shows a resampled transform that has rested long enough to be refined:
  // the next DrawFunkTransform integrates it directly.
  bool RefinementDue(std::chrono::steady_clock::time_point now) const {
    return resampleStored_ && !refined_ && !BuildPending() &&
           now - lastResampleTime_ >= restBeforeRefine;
  }

  // Build the sphere map over several frames (kSliceRows rows each) instead of in the frame that
  // needs it: the view is first resampled from a coarse map, the range settled on it for the
  // meantime; once the map is complete the range is settled on it (as a whole build settles it)
  // and the view resampled again. The rested view's integration is spread over the timer ticks
  // (kRefineRows rows each, AdvanceRefinement). Off: each in one frame.
  bool buildInSlices = false;
  static constexpr int kRefineRows = kRefineRowsPerFrame;
  // The sphere map is still being built: AdvanceBuild (or the next DrawFunkTransform)
  // integrates more of it.
  bool BuildPending() const { return sphereStored_ && !sphere_.Complete(); }
  // One slice of a map being built, between frames (the timer tick): nothing on screen changes
  // until the map is complete. True when this slice completed it; the next DrawFunkTransform
  // then settles the range on it and resamples the view.
  bool AdvanceBuild();
  // With buildInSlices, a rested view's integration runs on the timer ticks: each call integrates
  // the next kRefineRows rows into a target of their own once the previous band is done, and the
  // view shows the resampled picture until all rows are there. True when this call completed
  // it (the rows are in ctx.funkTarget); the next DrawFunkTransform shows it.
  bool AdvanceRefinement(RenderContext& ctx, std::chrono::steady_clock::time_point now);

  // The view's own state that the Funk panel's and the zoom's pictures follow besides the model,
  // the pattern and the flags the frame passes: the range, the map and the images kept, the rested
  // integrations and whether one is due at `now`. Drawing again with the same state and inputs
  // gives the same pictures.
  void AddPictureState(PictureKey& key, std::chrono::steady_clock::time_point now) const {
    key.Add(funkRange);
    key.Add(zoomCentre);
    key.Add(edgeCircle);
    key.Add(stereoRenders);
    key.Add(patternRevision);
    key.Add(lastTransform_);
    key.Add(lastZoom_);
    key.Add(lastSphere_);
    key.Add(lastResample_);
    key.Add(previewRange_);
    key.Add(zoomRange_);
    key.Add(zoomEdgeRange_);
    key.Add(mapRevision_);
    key.Add(transformRevision_);
    key.Add(edgeRevision_);
    key.Add(refineRow_);
    const bool flags[] = {transformStored_, zoomStored_,     sphereStored_,   resampleStored_,
                          refined_,         previewSettled_, edgeStored_,     zoomEdgeStored_,
                          zoomEdgeSearch_,  zoomPreview_,    BuildPending(),  RefinementDue(now),
                          ZoomRefinementDue(now), buildInSlices};
    key.Add(flags);
  }

 private:
  bool TraceInScope(int trace) const { return inScope_[size_t(trace)] != 0; }
  void DrawZoneCircles();
  void DrawTraceDots();
  void DrawOffsetMarks();
  void DrawBandRings();
  void DrawTraceIndices();
  void DrawRecords(Program program, GLuint vao, GLuint vbo, GLenum mode, int count,
                   const SphereRecord* records);
  GLuint UseProgram(Program program);
  // The stereographic point of the upper end of trace t's normal.
  Vector2f NormalPoint(int trace) const;

  // What a stored transform or zoom image depends on.
  struct Inputs {
    Matrix3d rotMx;
    Vector3d pc;
    float y_to_x = 0, textureScale = 0, brightness = 0;
    GLuint texture = 0;
    uint32_t revision = 0, stereo = 0;
    bool symmetrised = false;
    float a = 0, b = 0;   // the range of the transform, the centre of the zoom
    int trace = -1;       // the trace the zoom centres on, -1 for zoomCentre
    bool operator==(const Inputs&) const = default;
  };
  Inputs CurrentInputs() const;
  // Whether the zoom's inputs a differ from b only by a turn of the view or a move of the same
  // trace (its normal turned), which may be looked up in the sphere map first.
  static bool MovedOnly(const Inputs& a, const Inputs& b);
  // Whether the sphere map holds the transform of the current pattern, PC and layout.
  bool MapHoldsPattern() const;
  // The bound zoom image's range: smallest value above 1e-6, largest value (one read-back).
  void ZoomRange(ValueRange* range);
  // The stored transform in the float target as grey into the bound target.
  void CopyTransform(GLuint texture);
  // The transform into ctx.funkTarget: computed directly (symmetry marks) or from the sphere map.
  void UpdateDirectTransform(RenderContext& ctx, bool reset, bool symmetrised);
  void UpdateSphereTransform(RenderContext& ctx, bool reset);
  // The edge image of ctx.funkTarget into ctx.viewTarget, computed only when the transform changed.
  void DrawTransformEdges(RenderContext& ctx);

  // What the sphere map and the view resampled from it depend on.
  struct SphereInputs {
    Vector3d pc;
    float y_to_x = 0, textureScale = 0;
    GLuint texture = 0;
    uint32_t revision = 0;
    bool operator==(const SphereInputs&) const = default;
  };
  struct ResampleInputs {
    Matrix3d rotMx;
    float brightness = 0, lower = 0, upper = 0;
    uint32_t map = 0;
    bool operator==(const ResampleInputs&) const = default;
  };

  const ShaderLibrary* shaders_ = nullptr;
  TextRenderer* text_ = nullptr;
  Inputs lastTransform_{}, lastZoom_{};
  bool transformStored_ = false, zoomStored_ = false;
  FunkSphere sphere_;
  SphereInputs lastSphere_{};
  ResampleInputs lastResample_{};
  bool sphereStored_ = false, resampleStored_ = false, refined_ = false;
  int refineRow_ = 0;   // the rows below it hold the integrated transform
  RowSlices refineSlices_;   // where the ticks integrate a rested view
  // While the map builds after a reset: the range settled on the coarse map's view.
  FunkRange previewRange_{};
  bool previewSettled_ = false;
  std::chrono::steady_clock::time_point lastResampleTime_{};
  uint32_t mapRevision_ = 0;
  // Raised at every write into funkTarget; the edge image remembers the one it was made from.
  uint32_t transformRevision_ = 0, edgeRevision_ = 0;
  bool edgeStored_ = false;
  RenderTarget edgeCache_;
  ValueRange zoomRange_, zoomEdgeRange_;
  bool zoomEdgeStored_ = false, zoomEdgeSearch_ = false, zoomPreview_ = false;
  std::chrono::steady_clock::time_point lastZoomPreviewTime_{};
  VertexArray pointVao_, circleVao_, dotVao_, ringVao_, segmentVao_;
  Buffer pointVbo_, circleVbo_, dotVbo_, ringVbo_, segmentVbo_;
  std::array<uint8_t, kMaxTraces> inScope_{};
  std::vector<SphereRecord> dots_, rings_, segments_;   // sized once in Create
  std::vector<float> readBack_;                         // 800 x 800
  std::vector<float> zoomBack_;                         // 256 x 256
};

}  // namespace varnex
