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
  // A turned Funk view that has rested gets its directly integrated transform.
  const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
  if (e.view.showFunk && funk.RefinementDue(now)) return true;
  if (e.view.showMasterPattern && masterPattern.RefinementDue(now)) return true;
  if (e.view.showZoom && funk.ZoomRefinementDue(now)) return true;
  if (e.view.showProfile && profiler.PendingDue(now)) return true;
  return false;
}

// The sphere maps being built get a slice each tick, without a frame: nothing on screen changes
// until one is complete, which then asks for the frame that resamples it.
void CPlanesBand::AdvanceSphereMaps() {
  const Engine& e = engine;
  if (!renderingReady || !e.patternLoaded) return;
  if (e.view.showFunk && funk.AdvanceBuild()) sphereMapCompleted_ = true;
  if (e.view.showMasterPattern && masterPattern.AdvanceBuild()) sphereMapCompleted_ = true;
}

}  // namespace varnex
