// Editing rules of the construction, the band widths, the base traces, the marks and the orders:
// each changes the pattern model and the construction record and sets request flags; the next
// frame recomputes.
#include "model/editing_rules.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "model/construction.h"
#include "model/dialogs.h"
#include "model/pattern_model.h"
#include "model/pipeline.h"
#include "model/stopwatch.h"

namespace varnex {

namespace {

// Not a number, infinite or subnormal; zero is a valid value.
bool IsCorruptFloat(float v) {
  // NaN compares unequal to 0 and so reaches the second test. The zero test is needed because
  // isnormal is false for zero too. 1e-40f, a subnormal, counts as corrupt, while -0.0f passes.
  return v != 0 && !std::isnormal(v);
}

}  // namespace

// A full table drops the record without telling the caller.
void AppendConnection(Construction& c, uint16_t kind, int first, int second) {
  if (c.connectionCount >= kMaxConnections) return;
  c.connections[c.connectionCount++] = {kind, uint16_t(first), uint16_t(second)};
}

// Does nothing unless the table is empty, so callers may repeat it without duplicating records.
void SeedConstruction(Construction& c) {
  if (c.connectionCount != 0) return;
  // The complete quadrilateral of T0..T3: its six vertices, the three diagonals through opposite
  // vertices, and the three crossings of the diagonals.
  static constexpr Connection kSeed[] = {
      {kPoleAtCrossing, 0, 1},    {kPoleAtCrossing, 0, 2},    {kPoleAtCrossing, 0, 3},
      {kPoleAtCrossing, 1, 2},    {kPoleAtCrossing, 1, 3},    {kPoleAtCrossing, 2, 3},
      {kTraceThroughPoles, 0, 5}, {kTraceThroughPoles, 2, 3}, {kTraceThroughPoles, 1, 4},
      {kPoleAtCrossing, 4, 5},    {kPoleAtCrossing, 5, 6},    {kPoleAtCrossing, 4, 6},
  };
  // The order matters because later records name earlier results by number. Pole 0 is T0 x T1 and
  // pole 5 is T2 x T3, so {0, 5} joins opposite vertices and makes trace 4, which the last three
  // records then use.
  for (const Connection& k : kSeed) AppendConnection(c, k.kind, k.first, k.second);
}

// Maps u and v from 0..1 to -1..1, so (0.5, 0.5) becomes the disc centre, then turns the
// unprojected direction into a plane normal. False means only that the normal was refused; with
// more than four traces it returns true and changes nothing.
bool AddBaseTraceFromFunk(PatternModel& m, Construction& c, float u, float v) {
  if (m.traceCount > 4) return true;
  const Vector3d w = StereoUnproject({2 * u - 1, 2 * v - 1});
  const Vector3d n = FromViewFrame(m.rotMx, w);
  // A plane whose normal is within about 0.6 degrees of the z axis is almost parallel to the
  // pattern plane and has no usable trace on it.
  if (n.z * n.z > 0.9999f) return false;
  if (m.traceCount <= 3) {
    m.traces[m.traceCount++] = TraceFromNormal(n, m.pc);
  }
  // Also reached when four traces already existed, which refills a connection table that has been
  // emptied.
  if (m.traceCount == 4) SeedConstruction(c);
  return true;
}

bool AddDrawnBaseTrace(PatternModel& m, Construction& c, DragPoints& drag, const Vector2f& start,
                       const Vector2f& current) {
  if (m.traceCount >= kMaxTraces) return false;
  const Vector3d dir = Normalize({start.x - current.x, start.y - current.y, 0});
  // A drag without length has no direction. It is refused before the count grows.
  if (dir.x == 0 && dir.y == 0) return false;
  // The line is kept as a point and a unit direction: start (10, 5) and current (7, 1) give
  // direction (0.6, 0.8).
  m.traces[m.traceCount++] = {start.x, start.y, dir.x, dir.y};
  if (m.traceCount == 4) SeedConstruction(c);
  if (m.traceCount <= 4) {
    drag = {};
    m.selectedTrace = m.traceCount - 1;
  }
  c.requests.constructionChanged = 1;
  return true;
}

// Returns the number of messages shown, 0 when no check failed. Each kind of damage is reported
// once, at its first occurrence.
int ValidateTables(const PatternModel& m, const Construction& c, Dialogs& dialogs) {
  int shown = 0;
  // The count may itself be damaged, so it is clamped before it bounds the loop.
  const int records = std::clamp(c.connectionCount, 0, kMaxConnections);
  for (int i = 0; i < records; ++i) {
    const Connection& r = c.connections[i];
    if (r.kind == kPoleAtCrossing && (r.first >= m.traceCount || r.second >= m.traceCount)) {
      dialogs.ShowMessage("WaRNiNG !!!\nConnection table is corrupted.\nLine number is invalid.");
      ++shown;
      break;
    }
    if (r.kind == kTraceThroughPoles && (r.first >= c.poleCount || r.second >= c.poleCount)) {
      dialogs.ShowMessage(
          "WaRNiNG !!!\nConnection table is corrupted.\nIntersection number is invalid.");
      // This case skips the coordinate checks below, whereas a bad line number only ends the
      // record loop.
      return shown + 1;
    }
  }
  for (const Trace& t : m.traces) {
    if (IsCorruptFloat(t.x0) || IsCorruptFloat(t.y0) || IsCorruptFloat(t.a) || IsCorruptFloat(t.b)) {
      dialogs.ShowMessage("WaRNiNG !!!\nData in lines table is corrupted.");
      ++shown;
      break;
    }
  }
  for (const Vector2f& p : c.polePositions) {
    if (IsCorruptFloat(p.x) || IsCorruptFloat(p.y)) {
      dialogs.ShowMessage("WaRNiNG !!!\nData in intersection table is corrupted.");
      ++shown;
      break;
    }
  }
  return shown;
}

// Adds a record that derives the target's width from the reference's. The model and the table stay
// unchanged until every test has passed; 0 means success, and the order of the tests decides which
// refusal is reported.
int AddNewBandWidth(PatternModel& m, Construction& c, Dialogs& dialogs, FrameClock& clock) {
  const int r = m.bandProposal.reference, d = m.bandProposal.direction, t = m.bandProposal.target;
  if (r < 0 || d < 0 || t < 0) return -1;
  // The width is read before the range test; an index beyond the tables is refused first.
  const bool inTables = r < kMaxTraces && d < kMaxTraces && t < kMaxTraces;
  if (inTables && m.theta[r] == 0) {
    dialogs.ShowMessage("AddNewBandWidth: band width for calculation is 0");
    return 2;
  }
  if (r == d || r == t || d == t) {
    dialogs.ShowMessage("AddNewBandWidth: lines incorrectly selected ");
    return 3;
  }
  if (!inTables || r >= m.traceCount || d >= m.traceCount || t >= m.traceCount) {
    dialogs.ShowMessage("AddNewBandWidth: improper line number value");
    return 4;
  }
  const int records = std::clamp(c.bandConnectionCount, 0, kMaxBandConnections);
  if (records > 0) {
    // The first record's reference is the root width from which the others derive, so it may not
    // become a target. With {0, 1, 2} stored, target 0 is refused here and target 2 by the loop.
    bool defined = c.bandConnections[0].reference == t;
    for (int i = 0; i < records && !defined; ++i) defined = c.bandConnections[i].target == t;
    if (defined) {
      dialogs.ShowMessage("AddNewBandWidth: Selected line for calculation is already definded");
      return -5;
    }
  }
  const Vector3d za = Normalize(Cross(m.planeNormal[r], m.planeNormal[d]));
  const Vector3d zb = Normalize(Cross(m.planeNormal[r], m.planeNormal[t]));
  // Each cross product is the direction shared by two planes; all three planes meet in one
  // direction when these are parallel. The sign depends on the normals, hence fabs. The limit
  // allows about 0.08 degrees.
  if (std::fabs(Dot(za, zb)) < 0.999999f) {
    dialogs.ShowMessage("AddNewBandWidth: Planes doesn't belong to the same pole");
    return 7;
  }
  // The table is full: refused without a change (no text is defined for this case).
  if (records >= kMaxBandConnections) return 8;
  // The first record makes its reference the root, so every other width is cleared.
  if (records == 0) {
    const float kept = m.theta[r];
    m.theta.Fill(0);
    m.theta[r] = kept;
  }
  c.bandConnections[records] = {uint16_t(r), uint16_t(d), uint16_t(t)};
  c.bandConnectionCount = records + 1;
  DeriveBandWidths(m, c);
  clock.blink.Start();
  return 0;
}

void RemoveLastBandConnection(PatternModel& m, Construction& c) {
  if (c.bandConnectionCount <= 0) return;
  BandConnection& last = c.bandConnections[--c.bandConnectionCount];
  // Only this target loses its width; the root keeps its own even when the table becomes empty.
  if (last.target < kMaxTraces) m.theta[last.target] = 0;
  last = {};
}

void ResetBandWidths(PatternModel& m, Construction& c, Dialogs& dialogs, bool ask) {
  if (ask && !dialogs.AskYesNo("Are you sure ?")) return;
  m.theta.Fill(0);
  m.ordersOfReflection.Fill(1);
  // Only the count is reset. The records stay in place, which RemoveBands relies on.
  c.bandConnectionCount = 0;
  m.selectedSolution = nullptr;
  m.selectedSolutionIndex = -1;
}

void RemoveBands(PatternModel& m, Construction& c, Dialogs& dialogs) {
  const int s = m.selectedTrace;
  // Written as a negated comparison so that a NaN width is refused as well.
  if (s < 0 || s >= kMaxTraces || !(m.theta[s] >= 0.0001f) || m.mode2D) return;
  const int records = std::clamp(c.bandConnectionCount, 0, kMaxBandConnections);
  // Removing the root takes everything with it. The reset asks a second question, and a No to
  // either keeps all bands.
  if (records > 0 && c.bandConnections[0].reference == s) {
    if (dialogs.AskYesNo(Format(
            "You have seleced first bandwidth nr %d.\nAll bandwiths will be reset.\nDo you wish to proceed?", s)))
      ResetBandWidths(m, c, dialogs, true);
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
      const BandConnection& b = c.bandConnections[i];
      if (b.reference != x) continue;
      marked[i] = 1;
      if (b.target < kMaxTraces && !queued[b.target]) {
        queued[b.target] = 1;
        queue[tail++] = int16_t(b.target);
      }
    }
  }
  // Every queued trace has been taken out, so head counts the selected band and all its
  // descendants. With {0, 1, 2}, {2, 1, 3}, {0, 1, 4} and band 2 selected, bands 2 and 3 go and
  // removed is 2.
  const int removed = head;
  const std::string question =
      removed == 1 ? Format("Band nr %d will be removed.\nDo you wish to proceed?", s)
                   : Format("Total of %d bands will be removed staring from band nr %d.\nDo you wish to proceed?", removed, s);
  if (!dialogs.AskYesNo(question)) return;

  // The search follows references only, so the record that defines the selected band itself is
  // marked here.
  for (int i = 0; i < records; ++i)
    if (c.bandConnections[i].target == s) {
      marked[i] = 1;
      break;
    }
  // Read before compaction and reset overwrite the first record and the widths.
  const int ref0 = c.bandConnections[0].reference;
  const float kept = ref0 < kMaxTraces ? m.theta[ref0] : 0.0f;
  int kept_records = 0;
  for (int i = 0; i < records; ++i)
    if (!marked[i]) c.bandConnections[kept_records++] = c.bandConnections[i];
  for (int i = kept_records; i < records; ++i) c.bandConnections[i] = {};
  ResetBandWidths(m, c, dialogs, false);
  if (ref0 < kMaxTraces) m.theta[ref0] = kept;
  // Must follow the reset, which zeroes the count. Of the widths, only the root's has been
  // restored at this point.
  c.bandConnectionCount = kept_records;
}

void NudgeBaseTrace(PatternModel& m, Construction& c, int dx, int dy, int focusedPanel) {
  const int t = m.selectedTrace;
  if (t < 0 || t > 3 || t >= m.traceCount || focusedPanel != kFunkPanelId) return;
  c.requests.constructionChanged = 1;
  Vector3d n = m.planeNormal[t];
  // The opposite normal describes the same plane; using the one with z >= 0 keeps the projected
  // point inside the unit disc.
  if (n.z < 0) n = -n;
  // Stereographic projection: n = (0.6, 0, 0.8) gives s.x = 0.6 / 1.8 = 0.333, and dx = 10 then
  // moves it to 0.338.
  Vector2f s{n.x / (std::fabs(n.z) + 1), n.y / (std::fabs(n.z) + 1)};
  s.x += float(dx) * 0.0005f;
  s.y += float(dy) * 0.0005f;
  const Vector3d moved = StereoUnproject(s);
  m.planeNormal[t] = moved;
  // Near the z axis the trace keeps its previous line, although the normal has already moved.
  if (moved.z * moved.z > 0.9999f) return;
  m.traces[t] = TraceFromNormal(moved, m.pc);
}

void AddSymmetryMark(PatternModel& m, const Construction& c, FrameClock& clock, int order) {
  if (c.selectionIsTrace || m.selectedPole < 0) return;
  // Order 0 removes the newest mark, whichever pole is selected.
  if (order == 0) {
    if (m.symmetryMarkCount > 0) m.symmetryMarks[--m.symmetryMarkCount] = {0, 0};
    return;
  }
  if (order != 2 && order != 3 && order != 4 && order != 6) return;
  if (m.symmetryMarkCount >= kMaxSymmetryMarks) return;
  // A pole carries one mark; a second order for it is ignored, not substituted.
  for (int i = 0; i < m.symmetryMarkCount; ++i)
    if (m.symmetryMarks[i].pole == m.selectedPole) return;
  m.symmetryMarks[m.symmetryMarkCount++] = {order, m.selectedPole};
  m.markAnimation = 1;
  clock.mark.Start();
}

void ToggleOrder(PatternModel& m, int bit) {
  if (m.selectedTrace < 0 || m.selectedTrace >= kMaxTraces || bit < 0 || bit > 7) return;
  // One bit per order: mask 1 with bit 2 becomes 5, and the same call again restores 1.
  m.ordersOfReflection[m.selectedTrace] ^= uint8_t(1u << bit);
}

}  // namespace varnex
