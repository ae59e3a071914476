// When the canvas needs a frame without an event: the timer tick asks, and an idle window paints
// nothing. Everything a frame shows follows from the engine's state; what changes that state
// arrives as an event (which repaints), except what this checks: uploads and edit requests not
// yet consumed, the running animations, and views that settle over several frames.
#include <chrono>

#include "app/planes_band.h"

namespace varnex {

namespace {
constexpr double kBlinkMs = 3000;  // key B's blink
}  // namespace

bool CPlanesBand::FrameDue() const {
  const Engine& e = engine;
  if (!renderingReady) return false;
  if (frameCount == 0) return true;
  if (e.patternTexturePending || e.masterPatternTexturePending) return true;
  const RecomputeRequests& r = e.requests;
  if (r.constructionChanged || r.linesChanged || r.pcChanged || r.profileChanged) return true;
  if (!e.patternLoaded) return false;
  // A note that has run out, or a backup's canvas note that came or went on the tick.
  if (noteDrawn_ && Note().empty()) return true;
  if (e.canvasNote != drawnCanvasNote_) return true;
  if (e.clock.rotationRunning || e.model.markAnimation >= 1) return true;
  if (!e.clock.blink.Stopped()) {
    // The blink runs for 3 s; one more frame puts the highlight back to full.
    Stopwatch blink = e.clock.blink;
    if (blink.LapMilliseconds() < kBlinkMs || e.model.highlightFactor != 1) return true;
  }
  // A range waits for the sphere map being built (the ticks build it; its completion asks).
  if (sphereMapCompleted_) return true;
  if (e.view.showFunk && (funkResetRequest || (funk.funkRange.adjusting && !funk.BuildPending())))
    return true;
  // A turned Funk view that has rested gets its directly integrated transform (on the ticks when
  // built in slices, whose completion asks for the frame).
  const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
  if (e.view.showFunk && !funk.buildInSlices && funk.RefinementDue(now)) return true;
  if (e.view.showMasterPattern && !masterPattern.buildInSlices && masterPattern.RefinementDue(now))
    return true;
  if (e.view.showZoom && funk.ZoomRefinementDue(now)) return true;
  if (e.view.showProfile && profiler.PendingDue(now)) return true;
  return false;
}

// The sphere maps being built get a slice each tick, and so does a rested view's integration,
// without a frame: nothing on screen changes until one is complete, which then asks for the frame
// that shows it. One rested view at a time: the master pattern's waits while the Funk view's runs.
void CPlanesBand::AdvanceSphereMaps() {
  const Engine& e = engine;
  if (!renderingReady || !e.patternLoaded) return;
  if (e.view.showFunk && funk.AdvanceBuild()) sphereMapCompleted_ = true;
  if (e.view.showMasterPattern && masterPattern.AdvanceBuild()) sphereMapCompleted_ = true;
  const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
  if (e.view.showFunk && funk.RefinementDue(now)) {
    if (funk.AdvanceRefinement(render, now)) sphereMapCompleted_ = true;
  } else if (e.view.showMasterPattern && masterPattern.AdvanceRefinement(render, now)) {
    sphereMapCompleted_ = true;
  }
}

bool CPlanesBand::TickWorkPending() const {
  const Engine& e = engine;
  if (!renderingReady || !e.patternLoaded) return false;
  const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
  const bool funkWork =
      funk.BuildPending() || (funk.buildInSlices && funk.RefinementDue(now));
  const bool masterWork = masterPattern.BuildPending() ||
                          (masterPattern.buildInSlices && masterPattern.RefinementDue(now));
  return (e.view.showFunk && funkWork) || (e.view.showMasterPattern && masterWork);
}

}  // namespace varnex
