// The panels' kept pictures. Each panel is drawn into a picture of its own (content, frame, title
// and the texts over it), which the frame copies into the window target at the panel's place. A
// panel is drawn again only when one of the inputs its picture follows changed since its last
// drawing; otherwise its kept picture is copied as it is (one pass) and nothing of it is drawn.
//
// The inputs are written each frame, after the compute stages, into a few blocks (the scene without
// the sphere views' orientation, the orientation, the Funk view's state, the master pattern's, the
// band profile's); a block that differs from the previous frame's marks every panel that reads it.
// A panel's frame (its size, title and bar) is compared with its own last drawing. Blocks and keys
// are reserved once: a frame allocates nothing.
#include <algorithm>
#include <cstddef>

#include "app/planes_band.h"
#include "crystal/band_check.h"
#include "crystal/lattice_calculator.h"
#include "document/lattice_pc.h"
#include "document/panel_commands.h"
#include "render/panel_draw.h"

namespace varnex {

namespace {

constexpr uint8_t Bit(int block) { return uint8_t(1u << block); }

// Room for the scene block: the model with its arrays, and the engine's arrays the panels read.
constexpr size_t kSceneBytes =
    sizeof(PatternModel) + sizeof(Engine) +
    size_t(kMaxTraces) * (sizeof(Trace) + 2 * sizeof(float) + sizeof(Vector3d) +
                          sizeof(MillerIndex) + 3 * sizeof(uint8_t) + sizeof(uint16_t)) +
    size_t(kProfileSlots) * 3 * sizeof(float) +
    size_t(kMaxIntersections) * (sizeof(Vector3d) + sizeof(IntersectionTraces)) +
    size_t(kMaxIntersectionPositions) * sizeof(Vector2f) +
    size_t(kMaxPoles) * (2 * sizeof(Vector2f) + 2 * sizeof(Vector3d) + sizeof(MillerIndex)) +
    size_t(kMaxConnections) * sizeof(Connection) +
    size_t(kMaxBandConnections) * sizeof(BandConnection) + sizeof(LatticeCalculator) + 8192;
constexpr size_t kBlockBytes = 64 * 1024;
constexpr size_t kFrameKeyBytes = 1024;

}  // namespace

uint8_t CPlanesBand::PanelInputs(int32_t id) {
  const uint8_t scene = Bit(kSceneInputs), turn = Bit(kTurnInputs), funk = Bit(kFunkInputs);
  switch (id) {
    case kStereoPanel:
    case kReciprocalPanel:
      return scene | turn;
    case kFunkPanel:
    case kFunkZoomPanel:
      return scene | turn | funk;
    // Its rested integration waits while the Funk view's runs.
    case kMasterPatternPanel:
      return scene | turn | funk | Bit(kMasterInputs);
    case kProfilePanel:
      return scene | Bit(kProfileInputs);
    case kLatticeSolutionsPanel:
      return Bit(kTableInputs);
    case kHelpPanel:
      return Bit(kHelpInputs);
    case kAboutPanel:   // its frame only
      return 0;
    default:   // the gnomonic panel, the PC determination
      return scene;
  }
}

void CPlanesBand::ReservePanelPictures() {
  for (size_t b = 0; b < kInputBlockCount; ++b) {
    const size_t bytes = b == kSceneInputs ? kSceneBytes : kBlockBytes;
    frameInputs_[b].Reserve(bytes);
    previousInputs_[b].Reserve(bytes);
  }
  for (PanelPicture& p : pictures_) {
    p.frame.Reserve(kFrameKeyBytes);
    p.nextFrame.Reserve(kFrameKeyBytes);
  }
}

void CPlanesBand::WriteSceneInputs(PictureKey& key) const {
  const Engine& e = engine;
  const PatternModel& m = e.model;
  // The model's own fields (its arrays live outside it), without the sphere views' orientation.
  const size_t modelAt = key.size();
  key.AddBytes(&m, sizeof m);
  key.ZeroAt(modelAt + size_t(reinterpret_cast<const std::byte*>(&m.rotMx) -
                              reinterpret_cast<const std::byte*>(&m)),
             sizeof m.rotMx);
  const int traces = std::clamp(int(m.traceCount), 0, kMaxTraces);
  key.AddEntries(m.traces.data(), traces);
  key.AddEntries(m.theta.data(), traces);
  key.AddEntries(m.planeNormal.data(), traces);
  key.AddEntries(m.traceIndices.data(), traces);
  key.AddEntries(m.ordersOfReflection.data(), traces);
  key.AddEntries(m.incorrectBand.data(), traces);
  key.AddEntries(m.zoneTraces.data(), std::clamp(int(m.zoneTraceCount), 0, kMaxTraces));
  const int slots = std::min(traces, kProfileSlots);
  key.AddEntries(m.profileBandWidth.data(), slots);
  key.AddEntries(m.profileCentreOffset.data(), slots);
  key.AddEntries(m.profileAmplitude.data(), slots);
  const int crossings = std::clamp(int(e.intersectionCount), 0, kMaxIntersections);
  key.AddEntries(m.intersections.data(), crossings);
  key.AddEntries(m.intersectionTraces.data(), crossings);
  key.AddEntries(e.intersectionPositions.data(),
                 std::clamp(int(e.intersectionCount), 0, kMaxIntersectionPositions));
  const int drawn = std::clamp(int(m.drawnPoleCount), 0, kMaxPoles);
  key.AddEntries(m.drawnPoles, drawn);
  key.AddEntries(m.drawnPolePositions, drawn);
  key.AddEntries(m.poleIndices.data(), drawn);
  if (m.selectedSolution) key.Add(*m.selectedSolution);
  const int poles = std::clamp(int(e.poleCount), 0, kMaxPoles);
  key.AddEntries(e.poles.data(), poles);
  key.AddEntries(e.polePositions.data(), poles);
  key.AddEntries(e.connections.data(), std::clamp(int(e.connectionCount), 0, kMaxConnections));
  key.AddEntries(e.bandConnections.data(),
                 std::clamp(int(e.bandConnectionCount), 0, kMaxBandConnections));
  key.AddEntries(e.searchTheta.data(), traces);
  key.AddEntries(e.provisionalWidth.data(), traces);
  // The engine's settings and the state of the session the panels show.
  key.Add(e.style);
  key.Add(e.view);
  key.Add(e.traceDrag);
  key.Add(e.workMode);
  key.Add(e.accVolt);
  key.Add(e.latticeParams);
  key.Add(e.selectionIsTrace);
  key.Add(e.latticeSearchEnabled);
  key.Add(e.freeHandPc);
  key.Add(e.reciprocalOption);
  key.Add(e.gnomonicZoom);
  key.Add(e.reciprocalZoom);
  key.Add(e.textScale);
  key.Add(e.pcReadoutConvention);
  key.Add(e.refinePcWithLattice);
  key.Add(e.pcRefinement);
  key.Add(e.workingImage.width);
  key.Add(e.workingImage.height);
  key.Add(e.lattice.solutions);
  key.Add(PcFitLattice(m, e.latticeParams));
  key.Add(PcRefinementLines(e));
  key.Add(e.patternLoaded);
  key.Add(patternRevision);
  key.Add(render.patternTexture.id());
}

// The lattice solutions table: the solutions, the selected row, the note under the table.
void CPlanesBand::WriteTableInputs(PictureKey& key) const {
  const Engine& e = engine;
  key.Add(e.lattice.solutions);
  key.Add(e.model.selectedSolutionIndex);
  key.Add(e.latticeSearchEnabled);
  key.Add(e.textScale);
  char why[120];
  EmptyLatticeTableNote(e, why, sizeof why);
  key.AddText(why);
  const char* notes[kMaxLatticeNotes] = {};
  const int noteCount = e.latticeSearchEnabled ? LatticeNotes(e.lattice, notes) : 0;
  for (int i = 0; i < noteCount; ++i) key.AddText(notes[i] ? notes[i] : "");
}

void CPlanesBand::CaptureFrameInputs() {
  const auto now = std::chrono::steady_clock::now();
  for (size_t b = 0; b < kInputBlockCount; ++b) {
    previousInputs_[b].swap(frameInputs_[b]);
    frameInputs_[b].Clear();
  }
  WriteSceneInputs(frameInputs_[kSceneInputs]);
  WriteTableInputs(frameInputs_[kTableInputs]);
  PictureKey& help = frameInputs_[kHelpInputs];
  help.Add(helpPage);
  help.Add(engine.view.bazingaMode);
  help.Add(engine.model.pc);
  help.Add(engine.workingImage.width);
  help.Add(engine.workingImage.height);
  PictureKey& turn = frameInputs_[kTurnInputs];
  turn.Add(engine.model.rotMx);
  turn.Add(stereo.patternRenders);
  funk.AddPictureState(frameInputs_[kFunkInputs], now);
  frameInputs_[kFunkInputs].Add(funkResetRequest);
  masterPattern.AddPictureState(frameInputs_[kMasterInputs], now);
  // The band profile measures the selected trace while it draws (its fit is only shown there).
  PictureKey& profile = frameInputs_[kProfileInputs];
  profiler.AddPictureState(profile, now);
  profile.Add(engine.measuredTrace);
  profile.Add(engine.measuredBand);
  profile.Add(engine.clock.profileDue);
  uint8_t changed = 0;
  for (size_t b = 0; b < kInputBlockCount; ++b)
    if (!(frameInputs_[b] == previousInputs_[b])) changed |= Bit(int(b));
  for (size_t i = 0; i < kPanelViewCount; ++i)
    if (PanelInputs(kPanelViews[i].id) & changed) pictures_[i].changed = true;
}

bool CPlanesBand::PanelPictureKept(PanelPicture& p, int32_t id, const CanvasWindow& w) {
  const WindowManager& wm = engine.windowManager;
  PictureKey& frame = p.nextFrame;
  frame.Clear();
  frame.Add(w.width);
  frame.Add(w.height);
  frame.Add(w.closable);
  frame.Add(wm.barHeight);
  frame.Add(wm.FrameUniformsFor(id));
  frame.AddText(w.title);
  return p.kept && !p.changed && p.frame == frame && p.target.width == w.width &&
         p.target.height == w.height + wm.barHeight;
}

bool CPlanesBand::BeginPanelPicture(PanelPicture& p, const CanvasWindow& w) {
  const int width = w.width, height = w.height + engine.windowManager.barHeight;
  p.kept = false;
  if (width <= 0 || height <= 0) return false;
  if (p.target.fbo.id() == 0 || p.target.width != width || p.target.height != height) {
    // Made like the window target (its format, a depth buffer): the panel is drawn as it would be
    // there, and the picture is copied into it as it is.
    if (!p.target.Create(width, height, GL_RGBA8, true)) {
      p.target.width = p.target.height = 0;   // tried again at the next drawing
      return false;
    }
  }
  render.panelTarget = &p.target;
  return true;
}

void CPlanesBand::EndPanelPicture(PanelPicture& p) {
  render.panelTarget = nullptr;
  p.frame.swap(p.nextFrame);
  p.kept = true;
  p.changed = false;
}

}  // namespace varnex
