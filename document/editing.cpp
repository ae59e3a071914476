// Editing commands that need more of the session than the pattern model and the construction
// record: the construction step and undo, the lattice solution, key S, the PC fields, key T and
// the band-width automation.
#include "document/editing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "crystal/band_check.h"
#include "crystal/band_reflections.h"
#include "crystal/lattice_types.h"
#include "document/engine.h"
#include "model/pipeline.h"

namespace varnex {

namespace {

// The zone axes picked for the PC determination refer to poles and traces of the construction;
// any change of the construction invalidates them.
void ForgetPcZoneAxes(Engine& e) { e.pcCalibration.Reset(); }

}  // namespace

void AddConstructionStep(Engine& e) {
  PatternModel& m = e.model;
  if (e.connectionCount > kMaxConnections - 1) return;
  if (e.selectionIsTrace) {
    const int sel = m.selectedTrace, prev = m.previousTrace;
    if (sel == prev || sel < 0 || prev < 0 || sel >= m.traceCount || prev >= m.traceCount) return;
    if (AddPoleFromTraces(e.model, e, sel, prev, false) == kConstructionAdded)
      AppendConnection(e, kPoleAtCrossing, sel, prev);
    ValidateTables(e.model, e, *e.dialogs);
  } else {
    const int sel = m.selectedPole, prev = m.previousPole;
    if (sel == prev || sel < 0 || prev < 0 || sel >= e.poleCount || prev >= e.poleCount) return;
    e.requests.linesChanged = 1;
    Trace t;
    if (AddTraceThroughPoles(e.model, e, sel, prev, false, &t) == kConstructionAdded) {
      AppendConnection(e, kTraceThroughPoles, sel, prev);
      m.selectedTrace = m.previousTrace = m.traceCount;
      ForgetPcZoneAxes(e);
    }
    ValidateTables(e.model, e, *e.dialogs);
    e.requests.constructionChanged = 1;
  }
}

void ChooseLatticeSolution(Engine& e, int row, const BravaisSolution* solutions) {
  PatternModel& m = e.model;
  row = std::clamp(row, 0, kBravaisTypes - 1);
  m.selectedSolutionIndex = row;
  const BravaisSolution* s = solutions && solutions[row].found ? &solutions[row] : nullptr;
  m.selectedSolution = s;
  CheckBandsAgainstLattice(e.model, *e.dialogs, s, e.lattice.dataSigma);
}

void DoubleClickConstruction(Engine& e, int panel, float u, float v, float contentHeight,
                             const BravaisSolution* solutions) {
  if (!e.patternLoaded) return;
  if (panel == kLatticeSolutionsPanelId && e.latticeSearchEnabled) {
    const float scale = e.textScale > 0 ? e.textScale : 1;
    ChooseLatticeSolution(e, int(contentHeight * v / 800 / scale * 14), solutions);
    return;
  }
  if (panel == kFunkPanelId && !AddBaseTraceFromFunk(e.model, e, u, v)) return;
  if (e.workMode == 1) AddConstructionStep(e);
}

namespace {

// One log step fewer, whatever the work mode: Esc offers it in "Declared" mode only, while key T
// also removes traces in "All with" mode once "2D" is off.
void UndoStep(Engine& e) {
  PatternModel& m = e.model;
  ForgetPcZoneAxes(e);
  e.requests.linesChanged = 1;
  if (e.connectionCount > 0 && e.connections[e.connectionCount - 1].kind == kTraceThroughPoles &&
      m.traceCount > 0 && m.theta[m.traceCount - 1] > 0) {
    const int t = m.traceCount - 1;
    e.dialogs->ShowMessage(Format("A bandwidth is defined for trace %d.\nRemove it to proceed (key R)", t));
    m.selectedTrace = m.previousTrace = t;
    return;
  }
  // The trace this step takes away, if any: the one a "trace through poles" record built, or the
  // fourth base trace with the last seeded record. A band connection naming it would otherwise
  // stay and derive from whatever trace later takes its slot.
  int removed = -1;
  if (e.connectionCount > 0 && e.connections[e.connectionCount - 1].kind == kTraceThroughPoles)
    removed = m.traceCount - 1;
  else if (e.connectionCount <= 1)
    removed = m.traceCount - 1;
  if (removed >= 0) {
    const int records = std::clamp(e.bandConnectionCount, 0, kMaxBandConnections);
    for (int i = 0; i < records; ++i) {
      const BandConnection& b = e.bandConnections[i];
      if (b.reference == removed || b.direction == removed || b.target == removed) {
        e.dialogs->ShowMessage(
            Format("Trace %d is used by band connection %d.\nRemove the band widths first (key R)", removed, i));
        m.selectedTrace = m.previousTrace = removed;
        return;
      }
    }
  }
  const bool wasEmpty = e.connectionCount <= 0;
  if (!wasEmpty) e.connections[--e.connectionCount] = {};
  // The seeded steps belong to the fourth base trace: emptying the log takes that trace too.
  if ((wasEmpty || e.connectionCount == 0) && m.traceCount > 0) --m.traceCount;
  m.selectedPole = m.previousPole = m.selectedTrace = m.previousTrace = -1;
  e.requests.constructionChanged = 1;
}

}  // namespace

void UndoLastStep(Engine& e) {
  if (e.workMode == 1) UndoStep(e);
}

void SetThetaFromProfile(Engine& e) {
  PatternModel& m = e.model;
  if (e.bandConnectionCount > 0) return;
  const int t = e.workMode == 2 ? m.bandProposal.reference : m.selectedTrace;
  if (t < 0 || t >= m.traceCount) return;
  if (e.workingImage.empty()) {
    m.theta[t] = m.profileBandWidth[t] * kPi / 180;
    return;
  }
  // The width offered is the band-model fit of this trace; one that is not good is stored only
  // when the user agrees, and a profile without a band keeps the old derivative-peak width.
  const BandMeasurement& r = MeasureTrace(e, t);
  if (r.verdict != BandVerdict::kGood) {
    const std::string question =
        Format("The band width of trace %d is %s: ", t, BandVerdictText(r.verdict)) + r.reason +
        ".\nDo you wish to store it anyway?";
    if (!e.dialogs->AskYesNo(question)) return;
  }
  if (!StoreMeasuredWidth(e.model, e, t, r)) m.theta[t] = m.profileBandWidth[t] * kPi / 180;
}

void SetPcFromShown(Engine& e, float x, float y, float z) {
  if (!e.patternLoaded) return;
  PatternModel& m = e.model;
  m.pcShown = {x, y, z};
  // pc = (x, y H / W, z H / W); the image aspect stands in while no size is known.
  const float heightPerWidth = e.patternWidth > 0 && e.patternHeight > 0
                                   ? float(e.patternHeight) / float(e.patternWidth)
                                   : 1 / m.y_to_x;
  m.pc = {x, y * heightPerWidth, z * heightPerWidth};
  e.requests.pcChanged = 1;
}

void RemoveTracesFrom(Engine& e) {
  PatternModel& m = e.model;
  const int s = m.selectedTrace;
  if (s < 4 || s >= m.traceCount || m.mode2D) return;
  const std::string question =
      s == m.traceCount - 1
          ? Format("Trace nr %d will be removed.\nBands will also be removed.\nDo you wish to proceed?", s)
          : Format("Total of %d traces will be removed staring from trace nr %d.\nBands will also be removed.\nDo you wish to proceed?",
                   m.traceCount - s, s);
  if (!e.dialogs->AskYesNo(question)) return;
  ResetBandWidths(e.model, e, *e.dialogs, false);
  const int steps = e.connectionCount;
  for (int i = 0; i < steps && m.traceCount != s; ++i) {
    UndoStep(e);
    RebuildTraces(e.model, e);
  }
}

void AutomateNextBandWidth(Engine& e) {
  if (e.workMode != 2) return;
  // Nothing proposed: the automation has said why, and adding the proposal as it stands would
  // only repeat a band already defined in a second box.
  if (!e.zoneAxis.Propose(e.bandConnectionCount > 0, e.intersectionCount, *e.dialogs)) return;
  e.model.selectedTrace = e.model.bandProposal.target;
  AddNewBandWidth(e.model, e, *e.dialogs, e.clock);
}

void RejectAutomatedBandWidth(Engine& e) {
  RemoveLastBandConnection(e.model, e);
  e.zoneAxis.RejectLastProposal();
}

const BandMeasurement& MeasureTrace(Engine& e, int t) {
  static thread_local BandMeasureScratch scratch;   // static storage: no allocation in a frame
  e.measuredTrace = t;
  e.measuredBand = {};
  if (t >= 0 && t < e.model.traceCount && !e.workingImage.empty())
    e.measuredBand = MeasureTraceBand(e.workingImage, e.model.planeNormal[t], e.model.pc,
                                      e.model.wavelength, &e.bandCalibration, scratch, e.patternWidth);
  return e.measuredBand;
}

}  // namespace varnex
