// Pointing in the views: hit tests, selection, free-hand PC, wheel edits, right-button proposal.
#include "document/mouse.h"

#include <algorithm>
#include <cmath>

#include "gui/window_manager.h"
#include "document/engine.h"
#include "model/pipeline.h"

namespace varnex {

namespace {

// Iterates the pick candidates: every trace, or the traces of the selected zone.
template <typename Test>
int FirstTrace(const Engine& e, Test test) {
  const PatternModel& m = e.model;
  const bool zoneOnly = m.tracePickScope == 2;
  const int count = zoneOnly ? std::min<int>(m.zoneTraceCount, kMaxTraces) : m.traceCount;
  for (int i = 0; i < count; ++i) {
    const int t = zoneOnly ? int(m.zoneTraces[i]) : i;
    if (t >= 0 && t < m.traceCount && test(t)) return t;
  }
  return -1;
}

bool DrawnPolesValid(const PatternModel& m) {
  return m.drawnPoleCount > 0 && m.drawnPoles && m.drawnPolePositions;
}

bool HasSelectedBaseTrace(const PatternModel& m) {
  return m.selectedTrace >= 0 && m.selectedTrace <= 3;
}

// Turns the selected base trace's direction by `angle` [rad].
void TurnSelectedBaseTrace(Engine& e, float angle) {
  PatternModel& m = e.model;
  if (!HasSelectedBaseTrace(m)) return;
  Trace& t = m.traces[m.selectedTrace];
  const float c = Cosf(angle), s = Sinf(angle);
  const float a = t.a * c + t.b * s, b = t.b * c - t.a * s;
  const float len = Sqrtf(double(a) * a + double(b) * b);
  if (!(len > 0)) return;
  t.a = a / len;
  t.b = b / len;
  e.requests.constructionChanged = 1;
}

// Shifts the selected base trace along its normal (-b, a) by `distance` pattern units.
void ShiftSelectedBaseTrace(Engine& e, float distance) {
  PatternModel& m = e.model;
  if (!HasSelectedBaseTrace(m)) return;
  Trace& t = m.traces[m.selectedTrace];
  const float len = Sqrtf(double(t.a) * t.a + double(t.b) * t.b);
  if (!(len > 0)) return;
  t.x0 += distance * -t.b / len;
  t.y0 += distance * t.a / len;
  e.requests.constructionChanged = 1;
}

int PickTraceIn(const Engine& e, int panel, float u, float v) {
  switch (panel) {
    case kGnomonicPanel: return PickTraceGnomonic(e, u, v);
    case kStereoPanel: return PickTraceSphere(e, u, v);
    case kFunkPanel: return PickTraceFunk(e, u, v);
    default: return -1;
  }
}

}  // namespace

Vector3d DirectionUnderCursor(const Engine& e, float u, float v) {
  return FromViewFrame(e.model.rotMx, StereoUnproject({2 * u - 1, 2 * v - 1}));
}

int PickTraceGnomonic(const Engine& e, float u, float v) {
  const PatternModel& m = e.model;
  const Vector2f p = GnomonicViewToPattern(u, v, e.gnomonicZoom, m.y_to_x);
  return FirstTrace(e, [&](int i) {
    const Trace& t = m.traces[i];
    // Offset along the axis the line is less steep against, so that it stays finite.
    const float o = std::fabs(t.a) > std::fabs(t.b) ? t.y0 + (t.b / t.a) * (p.x - t.x0) - p.y
                                                    : t.x0 + (t.a / t.b) * (p.y - t.y0) - p.x;
    return std::fabs(o) < kTracePickOffset;
  });
}

int PickPoleGnomonic(Engine& e, float u, float v) {
  PatternModel& m = e.model;
  int picked = -1;
  if (DrawnPolesValid(m)) {
    const Vector2f p = GnomonicViewToPattern(u, v, e.gnomonicZoom, m.y_to_x);
    int nearest = -1;
    float best = 0;
    for (int i = 0; i < m.drawnPoleCount; ++i) {
      const float dx = m.drawnPolePositions[i].x - p.x, dy = m.drawnPolePositions[i].y - p.y;
      const float d2 = dx * dx + dy * dy;
      if (nearest < 0 || d2 < best) {
        best = d2;
        nearest = i;
      }
    }
    if (best < kPolePickDistance2 && PassesPoleMultiplicity(e.model, nearest)) picked = nearest;
  }
  m.hoveredPole = picked;
  return picked;
}

int PickTraceSphere(const Engine& e, float u, float v) {
  const Vector3d d = DirectionUnderCursor(e, u, v);
  return FirstTrace(e, [&](int t) {
    return std::fabs(Dot(e.model.planeNormal[t], d)) < kSphereTracePick;
  });
}

int PickPoleSphere(const Engine& e, float u, float v) {
  const PatternModel& m = e.model;
  if (!DrawnPolesValid(m)) return -1;
  const Vector3d d = DirectionUnderCursor(e, u, v);
  int nearest = -1;
  float best = 0;
  for (int i = 0; i < m.drawnPoleCount; ++i) {
    const float c = std::min(1.0f, std::fabs(Dot(m.drawnPoles[i], d)));
    const float angleDeg = Acosf(c) * 180.0f / 3.141592f;
    if (nearest < 0 || angleDeg < best) {
      best = angleDeg;
      nearest = i;
    }
  }
  return best < kSpherePolePickDeg && PassesPoleMultiplicity(e.model, nearest) ? nearest : -1;
}

int PickTraceFunk(const Engine& e, float u, float v) {
  // The Funk panel shows plane normals: a trace is picked at its normal.
  const Vector3d d = DirectionUnderCursor(e, u, v);
  return FirstTrace(e, [&](int t) {
    return std::fabs(Dot(e.model.planeNormal[t], d)) > kFunkTracePick;
  });
}

int PickPoleFunk(const Engine& e, float u, float v) {
  const PatternModel& m = e.model;
  if (!DrawnPolesValid(m)) return -1;
  // A pole shows as the great circle of the planes of its zone.
  const Vector3d d = DirectionUnderCursor(e, u, v);
  int nearest = -1;
  float best = 0;
  for (int i = 0; i < m.drawnPoleCount; ++i) {
    if (!PassesPoleMultiplicity(e.model, i)) continue;
    const float c = std::fabs(Dot(m.drawnPoles[i], d));
    if (nearest < 0 || c < best) {
      best = c;
      nearest = i;
    }
  }
  return nearest >= 0 && best < kFunkPolePick ? nearest : -1;
}

void SelectTrace(Engine& e, int trace, bool inGnomonicPanel) {
  PatternModel& m = e.model;
  if (!(inGnomonicPanel && m.mode2D)) {
    m.previousTrace = m.selectedTrace;
    m.selectedTrace = trace;
  }
  m.bandProposal.reference = trace;
  e.selectionIsTrace = 1;
}

void SelectPole(Engine& e, int pole) {
  PatternModel& m = e.model;
  if (pole < 0) return;
  const bool declared = e.workMode == 1;
  if (declared ? pole >= e.poleCount : pole >= e.intersectionCount) return;
  m.previousPole = m.selectedPole;
  m.selectedPole = pole;
  e.selectionIsTrace = 0;
  if (declared) return;
  ProposeBandConnection(e.model, e);
  if (m.bandProposal.target >= 0) m.selectedTrace = m.bandProposal.target;
}

void UpdatePreviewTrace(Engine& e) {
  PatternModel& m = e.model;
  Trace preview{};
  // The candidate normal lands in the spare slot after the last trace; nothing is appended.
  if (AddTraceThroughPoles(e.model, e, m.selectedPole, m.previousPole, false, &preview) != kConstructionAdded)
    preview = {};
  m.previewTrace = preview;
}

void SetPcFreeHand(Engine& e, float u, float v) {
  if (!e.patternLoaded) return;
  PatternModel& m = e.model;
  const Vector2f p = GnomonicViewToPattern(u, v, e.gnomonicZoom, m.y_to_x);
  m.pc.x = p.x;
  m.pc.y = p.y;
  m.pcShown = PcToShown(m.pc, m.y_to_x);
  e.requests.pcChanged = 1;
}

void MoveBaseTraceToCursor(Engine& e, float u, float v) {
  if (!e.patternLoaded) return;
  PatternModel& m = e.model;
  if (!HasSelectedBaseTrace(m)) return;
  const Vector3d n = DirectionUnderCursor(e, u, v);
  if (n.z * n.z > 0.9999f) return;
  m.traces[m.selectedTrace] = TraceFromNormal(n, m.pc);
  e.requests.constructionChanged = 1;
}

void HoverPanel(Engine& e, int panel, float u, float v) {
  if (!e.patternLoaded) return;
  PatternModel& m = e.model;
  switch (panel) {
    case kGnomonicPanel:
      m.hoveredTrace = PickTraceGnomonic(e, u, v);
      PickPoleGnomonic(e, u, v);
      break;
    case kStereoPanel:
      m.hoveredTrace = PickTraceSphere(e, u, v);
      m.hoveredPole = PickPoleSphere(e, u, v);
      break;
    case kFunkPanel:
      m.hoveredTrace = PickTraceFunk(e, u, v);
      m.hoveredPole = PickPoleFunk(e, u, v);
      break;
    default:
      break;
  }
}

bool ApplyMouseWheel(Engine& e, int panel, uint32_t flags, int delta) {
  if (!e.patternLoaded) return false;
  PatternModel& m = e.model;
  const float f = float(delta);
  const bool shift = flags & kInputShift, ctrl = flags & kInputControl;
  switch (panel) {
    case kGnomonicPanel:
      if (e.freeHandPc) {
        m.pc.z = std::max(0.1f, m.pc.z - f / 12000);
        m.pcShown.z = m.pc.z * m.y_to_x;
        e.requests.pcChanged = 1;
        return true;
      }
      if (shift && ctrl) {
        e.gnomonicZoom = std::clamp(e.gnomonicZoom + f / 1200, 1.0f, 4.0f);
      } else if (shift) {
        ShiftSelectedBaseTrace(e, f / 400000);
      } else if (ctrl) {
        // Fine adjustment of the one measured band width; every other is derived from it.
        if (e.bandConnectionCount > 0) {
          float& theta = m.theta[e.bandConnections[0].reference];
          theta = std::max(0.0f, theta + f / 685000);
        }
      } else {
        TurnSelectedBaseTrace(e, f / 137800);
      }
      return false;
    case kFunkPanel:
      if (shift && !ctrl)
        ShiftSelectedBaseTrace(e, f / 200000);
      else
        TurnSelectedBaseTrace(e, f / 137800);
      return false;
    case kReciprocalPanel:
      if (shift && ctrl) {
        e.reciprocalZoom = std::clamp(e.reciprocalZoom + f / 1200, 0.8f, 4.0f);
      } else {
        // Turn about the view axis: the first two rows of rotMx rotate by g.
        const float g = -f / 9600;
        const float c = Cosf(g), s = Sinf(g);
        Matrix3d& r = m.rotMx;
        for (int col = 0; col < 3; ++col) {
          const float row0 = r(0, col), row1 = r(1, col);
          r(0, col) = row0 * c - row1 * s;
          r(1, col) = row0 * s + row1 * c;
        }
      }
      return false;
    default:
      return false;
  }
}

void RightButtonPick(Engine& e, int panel, float u, float v, uint32_t flags) {
  if (!e.initialised || !e.patternLoaded) return;
  PatternModel& m = e.model;
  const int t = PickTraceIn(e, panel, u, v);
  if (t >= 0) {
    if (flags & kInputControl) {
      m.bandProposal.target = t;
      m.selectedTrace = t;
    } else {
      m.bandProposal.direction = t;
    }
  }
  e.selectionIsTrace = 1;
}

}  // namespace varnex
