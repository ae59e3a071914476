// Editing operations on the construction, the band widths, the base traces, the marks and the PC.
#include "document/editing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "crystal/band_check.h"
#include "crystal/lattice_types.h"
#include "document/band_reflections.h"
#include "document/engine.h"
#include "model/pipeline.h"

namespace varnex {

namespace {

template <typename... Args>
std::string Format(const char* format, Args... args) {
  char text[256];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// The zone axes picked for the PC determination refer to poles and traces of the construction;
// any change of the construction invalidates them.
void ForgetPcZoneAxes(Engine& e) { e.pcCalibration.Reset(); }

void AppendConnection(Engine& e, uint16_t kind, int first, int second) {
  if (e.connectionCount >= kMaxConnections) return;
  e.connections[e.connectionCount++] = {kind, uint16_t(first), uint16_t(second)};
}

// Not a number, infinite or subnormal; zero is a valid value.
bool IsCorruptFloat(float v) {
  return v != 0 && !std::isnormal(v);
}

}  // namespace

void SeedConstruction(Engine& e) {
  if (e.connectionCount != 0) return;
  // The complete quadrilateral of T0..T3: its six vertices, the three diagonals through opposite
  // vertices, and the three crossings of the diagonals.
  static constexpr Connection kSeed[] = {
      {kPoleAtCrossing, 0, 1},    {kPoleAtCrossing, 0, 2},    {kPoleAtCrossing, 0, 3},
      {kPoleAtCrossing, 1, 2},    {kPoleAtCrossing, 1, 3},    {kPoleAtCrossing, 2, 3},
      {kTraceThroughPoles, 0, 5}, {kTraceThroughPoles, 2, 3}, {kTraceThroughPoles, 1, 4},
      {kPoleAtCrossing, 4, 5},    {kPoleAtCrossing, 5, 6},    {kPoleAtCrossing, 4, 6},
  };
  for (const Connection& c : kSeed) AppendConnection(e, c.kind, c.first, c.second);
}

bool AddBaseTraceFromFunk(Engine& e, float u, float v) {
  PatternModel& m = e.model;
  if (m.traceCount > 4) return true;
  const Vector3d w = StereoUnproject({2 * u - 1, 2 * v - 1});
  const Vector3d n = FromViewFrame(m.rotMx, w);
  if (n.z * n.z > 0.9999f) return false;
  if (m.traceCount <= 3) {
    m.traces[m.traceCount++] = TraceFromNormal(n, m.pc);
  }
  if (m.traceCount == 4) SeedConstruction(e);
  return true;
}

bool AddDrawnBaseTrace(Engine& e, const Vector2f& start, const Vector2f& current) {
  PatternModel& m = e.model;
  if (m.traceCount >= kMaxTraces) return false;
  const Vector3d dir = Normalize({start.x - current.x, start.y - current.y, 0});
  if (dir.x == 0 && dir.y == 0) return false;
  m.traces[m.traceCount++] = {start.x, start.y, dir.x, dir.y};
  if (m.traceCount == 4) SeedConstruction(e);
  if (m.traceCount <= 4) {
    e.traceDrag = {};
    m.selectedTrace = m.traceCount - 1;
  }
  e.requests.constructionChanged = 1;
  return true;
}

void AddConstructionStep(Engine& e) {
  PatternModel& m = e.model;
  if (e.connectionCount > kMaxConnections - 1) return;
  if (e.selectionIsTrace) {
    const int sel = m.selectedTrace, prev = m.previousTrace;
    if (sel == prev || sel < 0 || prev < 0 || sel >= m.traceCount || prev >= m.traceCount) return;
    if (AddPoleFromTraces(e.model, e, sel, prev, false) == kConstructionAdded)
      AppendConnection(e, kPoleAtCrossing, sel, prev);
    ValidateTables(e);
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
    ValidateTables(e);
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
  if (panel == kFunkPanelId && !AddBaseTraceFromFunk(e, u, v)) return;
  if (e.workMode == 1) AddConstructionStep(e);
}

int ValidateTables(const Engine& e) {
  const PatternModel& m = e.model;
  int shown = 0;
  const int records = std::clamp(e.connectionCount, 0, kMaxConnections);
  for (int c = 0; c < records; ++c) {
    const Connection& r = e.connections[c];
    if (r.kind == kPoleAtCrossing && (r.first >= m.traceCount || r.second >= m.traceCount)) {
      e.dialogs->ShowMessage("WaRNiNG !!!\nConnection table is corrupted.\nLine number is invalid.");
      ++shown;
      break;
    }
    if (r.kind == kTraceThroughPoles && (r.first >= e.poleCount || r.second >= e.poleCount)) {
      e.dialogs->ShowMessage(
          "WaRNiNG !!!\nConnection table is corrupted.\nIntersection number is invalid.");
      return shown + 1;
    }
  }
  for (const Trace& t : m.traces) {
    if (IsCorruptFloat(t.x0) || IsCorruptFloat(t.y0) || IsCorruptFloat(t.a) || IsCorruptFloat(t.b)) {
      e.dialogs->ShowMessage("WaRNiNG !!!\nData in lines table is corrupted.");
      ++shown;
      break;
    }
  }
  for (const Vector2f& p : e.polePositions) {
    if (IsCorruptFloat(p.x) || IsCorruptFloat(p.y)) {
      e.dialogs->ShowMessage("WaRNiNG !!!\nData in intersection table is corrupted.");
      ++shown;
      break;
    }
  }
  return shown;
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

int AddNewBandWidth(Engine& e) {
  PatternModel& m = e.model;
  const int r = m.bandProposal.reference, d = m.bandProposal.direction, t = m.bandProposal.target;
  if (r < 0 || d < 0 || t < 0) return -1;
  // The width is read before the range test; an index beyond the tables is refused first.
  const bool inTables = r < kMaxTraces && d < kMaxTraces && t < kMaxTraces;
  if (inTables && m.theta[r] == 0) {
    e.dialogs->ShowMessage("AddNewBandWidth: band width for calculation is 0");
    return 2;
  }
  if (r == d || r == t || d == t) {
    e.dialogs->ShowMessage("AddNewBandWidth: lines incorrectly selected ");
    return 3;
  }
  if (!inTables || r >= m.traceCount || d >= m.traceCount || t >= m.traceCount) {
    e.dialogs->ShowMessage("AddNewBandWidth: improper line number value");
    return 4;
  }
  const int records = std::clamp(e.bandConnectionCount, 0, kMaxBandConnections);
  if (records > 0) {
    bool defined = e.bandConnections[0].reference == t;
    for (int i = 0; i < records && !defined; ++i) defined = e.bandConnections[i].target == t;
    if (defined) {
      e.dialogs->ShowMessage("AddNewBandWidth: Selected line for calculation is already definded");
      return -5;
    }
  }
  const Vector3d za = Normalize(Cross(m.planeNormal[r], m.planeNormal[d]));
  const Vector3d zb = Normalize(Cross(m.planeNormal[r], m.planeNormal[t]));
  if (std::fabs(Dot(za, zb)) < 0.999999f) {
    e.dialogs->ShowMessage("AddNewBandWidth: Planes doesn't belong to the same pole");
    return 7;
  }
  // The table is full: refused without a change (no text is defined for this case).
  if (records >= kMaxBandConnections) return 8;
  if (records == 0) {
    const float kept = m.theta[r];
    m.theta.Fill(0);
    m.theta[r] = kept;
  }
  e.bandConnections[records] = {uint16_t(r), uint16_t(d), uint16_t(t)};
  e.bandConnectionCount = records + 1;
  DeriveBandWidths(e.model, e);
  e.clock.blink.Start();
  return 0;
}

void RemoveLastBandConnection(Engine& e) {
  if (e.bandConnectionCount <= 0) return;
  BandConnection& last = e.bandConnections[--e.bandConnectionCount];
  if (last.target < kMaxTraces) e.model.theta[last.target] = 0;
  last = {};
}

void ResetBandWidths(Engine& e, bool ask) {
  if (ask && !e.dialogs->AskYesNo("Are you sure ?")) return;
  PatternModel& m = e.model;
  m.theta.Fill(0);
  m.ordersOfReflection.Fill(1);
  e.bandConnectionCount = 0;
  m.selectedSolution = nullptr;
  m.selectedSolutionIndex = -1;
}

void RemoveBands(Engine& e) {
  PatternModel& m = e.model;
  const int s = m.selectedTrace;
  if (s < 0 || s >= kMaxTraces || !(m.theta[s] >= 0.0001f) || m.mode2D) return;
  const int records = std::clamp(e.bandConnectionCount, 0, kMaxBandConnections);
  if (records > 0 && e.bandConnections[0].reference == s) {
    if (e.dialogs->AskYesNo(Format(
            "You have seleced first bandwidth nr %d.\nAll bandwiths will be reset.\nDo you wish to proceed?", s)))
      ResetBandWidths(e, true);
    return;
  }
  if (records == 0) {
    m.theta[s] = 0;
    return;
  }

  // Breadth-first over "derived from": every record whose reference is a removed band goes, and
  // its target with it. Each trace is queued once, so a cyclic table cannot loop.
  uint8_t marked[kMaxBandConnections] = {};
  uint8_t queued[kMaxTraces] = {};
  int16_t queue[kMaxTraces];
  int head = 0, tail = 0;
  queue[tail++] = int16_t(s);
  queued[s] = 1;
  while (head < tail) {
    const int x = queue[head++];
    for (int i = 0; i < records; ++i) {
      const BandConnection& b = e.bandConnections[i];
      if (b.reference != x) continue;
      marked[i] = 1;
      if (b.target < kMaxTraces && !queued[b.target]) {
        queued[b.target] = 1;
        queue[tail++] = int16_t(b.target);
      }
    }
  }
  const int c = head;
  const std::string question =
      c == 1 ? Format("Band nr %d will be removed.\nDo you wish to proceed?", s)
             : Format("Total of %d bands will be removed staring from band nr %d.\nDo you wish to proceed?", c, s);
  if (!e.dialogs->AskYesNo(question)) return;

  for (int i = 0; i < records; ++i)
    if (e.bandConnections[i].target == s) {
      marked[i] = 1;
      break;
    }
  const int ref0 = e.bandConnections[0].reference;
  const float kept = ref0 < kMaxTraces ? m.theta[ref0] : 0.0f;
  int kept_records = 0;
  for (int i = 0; i < records; ++i)
    if (!marked[i]) e.bandConnections[kept_records++] = e.bandConnections[i];
  for (int i = kept_records; i < records; ++i) e.bandConnections[i] = {};
  ResetBandWidths(e, false);
  if (ref0 < kMaxTraces) m.theta[ref0] = kept;
  e.bandConnectionCount = kept_records;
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
  if (!StoreMeasuredWidth(e, t, r)) m.theta[t] = m.profileBandWidth[t] * kPi / 180;
}

void NudgeBaseTrace(Engine& e, int dx, int dy, int focusedPanel) {
  PatternModel& m = e.model;
  const int t = m.selectedTrace;
  if (t < 0 || t > 3 || t >= m.traceCount || focusedPanel != kFunkPanelId) return;
  e.requests.constructionChanged = 1;
  Vector3d n = m.planeNormal[t];
  if (n.z < 0) n = -n;
  Vector2f s{n.x / (std::fabs(n.z) + 1), n.y / (std::fabs(n.z) + 1)};
  s.x += float(dx) * 0.0005f;
  s.y += float(dy) * 0.0005f;
  const Vector3d moved = StereoUnproject(s);
  m.planeNormal[t] = moved;
  if (moved.z * moved.z > 0.9999f) return;
  m.traces[t] = TraceFromNormal(moved, m.pc);
}

void AddSymmetryMark(Engine& e, int order) {
  PatternModel& m = e.model;
  if (e.selectionIsTrace || m.selectedPole < 0) return;
  if (order == 0) {
    if (m.symmetryMarkCount > 0) m.symmetryMarks[--m.symmetryMarkCount] = {0, 0};
    return;
  }
  if (order != 2 && order != 3 && order != 4 && order != 6) return;
  if (m.symmetryMarkCount >= kMaxSymmetryMarks) return;
  for (int i = 0; i < m.symmetryMarkCount; ++i)
    if (m.symmetryMarks[i].pole == m.selectedPole) return;
  m.symmetryMarks[m.symmetryMarkCount++] = {order, m.selectedPole};
  m.markAnimation = 1;
  e.clock.mark.Start();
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
  ResetBandWidths(e, false);
  const int steps = e.connectionCount;
  for (int i = 0; i < steps && m.traceCount != s; ++i) {
    UndoStep(e);
    RebuildTraces(e.model, e);
  }
}

void ToggleOrder(Engine& e, int bit) {
  PatternModel& m = e.model;
  if (m.selectedTrace < 0 || m.selectedTrace >= kMaxTraces || bit < 0 || bit > 7) return;
  m.ordersOfReflection[m.selectedTrace] ^= uint8_t(1u << bit);
}

void AutomateNextBandWidth(Engine& e) {
  if (e.workMode != 2) return;
  // Nothing proposed: the automation has said why, and adding the proposal as it stands would
  // only repeat a band already defined in a second box.
  if (!e.zoneAxis.Propose(e.bandConnectionCount > 0, e.intersectionCount, *e.dialogs)) return;
  e.model.selectedTrace = e.model.bandProposal.target;
  AddNewBandWidth(e);
}

void RejectAutomatedBandWidth(Engine& e) {
  RemoveLastBandConnection(e);
  e.zoneAxis.RejectLastProposal();
}

}  // namespace varnex
