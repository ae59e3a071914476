// Pointing in the views: the hit tests of traces and poles and what a pick selects.
#include "model/picks.h"

#include <algorithm>
#include <cmath>

#include "model/construction.h"
#include "model/pattern_model.h"
#include "model/pipeline.h"

namespace varnex {

namespace {

// Iterates the pick candidates: every trace, or the traces of the selected zone.
template <typename Test>
int FirstTrace(const PatternModel& m, Test test) {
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

}  // namespace

Vector3d DirectionUnderCursor(const PatternModel& m, float u, float v) {
  return FromViewFrame(m.rotMx, StereoUnproject({2 * u - 1, 2 * v - 1}));
}

int PickTraceGnomonic(const PatternModel& m, float zoom, float u, float v) {
  const Vector2f p = GnomonicViewToPattern(u, v, zoom, m.y_to_x);
  return FirstTrace(m, [&](int i) {
    const Trace& t = m.traces[i];
    // Offset along the axis the line is less steep against, so that it stays finite.
    const float o = std::fabs(t.a) > std::fabs(t.b) ? t.y0 + (t.b / t.a) * (p.x - t.x0) - p.y
                                                    : t.x0 + (t.a / t.b) * (p.y - t.y0) - p.x;
    return std::fabs(o) < kTracePickOffset;
  });
}

int PickPoleGnomonic(PatternModel& m, float zoom, float u, float v) {
  int picked = -1;
  if (DrawnPolesValid(m)) {
    const Vector2f p = GnomonicViewToPattern(u, v, zoom, m.y_to_x);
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
    if (best < kPolePickDistance2 && PassesPoleMultiplicity(m, nearest)) picked = nearest;
  }
  m.hoveredPole = picked;
  return picked;
}

int PickTraceSphere(const PatternModel& m, float u, float v) {
  const Vector3d d = DirectionUnderCursor(m, u, v);
  return FirstTrace(m, [&](int t) {
    return std::fabs(Dot(m.planeNormal[t], d)) < kSphereTracePick;
  });
}

int PickPoleSphere(const PatternModel& m, float u, float v) {
  if (!DrawnPolesValid(m)) return -1;
  const Vector3d d = DirectionUnderCursor(m, u, v);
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
  return best < kSpherePolePickDeg && PassesPoleMultiplicity(m, nearest) ? nearest : -1;
}

int PickTraceFunk(const PatternModel& m, float u, float v) {
  // The Funk panel shows plane normals: a trace is picked at its normal.
  const Vector3d d = DirectionUnderCursor(m, u, v);
  return FirstTrace(m, [&](int t) {
    return std::fabs(Dot(m.planeNormal[t], d)) > kFunkTracePick;
  });
}

int PickPoleFunk(const PatternModel& m, float u, float v) {
  if (!DrawnPolesValid(m)) return -1;
  // A pole shows as the great circle of the planes of its zone.
  const Vector3d d = DirectionUnderCursor(m, u, v);
  int nearest = -1;
  float best = 0;
  for (int i = 0; i < m.drawnPoleCount; ++i) {
    if (!PassesPoleMultiplicity(m, i)) continue;
    const float c = std::fabs(Dot(m.drawnPoles[i], d));
    if (nearest < 0 || c < best) {
      best = c;
      nearest = i;
    }
  }
  return nearest >= 0 && best < kFunkPolePick ? nearest : -1;
}

void SelectTrace(PatternModel& m, Construction& c, int trace, bool inGnomonicPanel) {
  if (!(inGnomonicPanel && m.mode2D)) {
    m.previousTrace = m.selectedTrace;
    m.selectedTrace = trace;
  }
  m.bandProposal.reference = trace;
  c.selectionIsTrace = 1;
}

void SelectPole(PatternModel& m, Construction& c, int pole) {
  if (pole < 0) return;
  const bool declared = c.workMode == 1;
  if (declared ? pole >= c.poleCount : pole >= c.intersectionCount) return;
  m.previousPole = m.selectedPole;
  m.selectedPole = pole;
  c.selectionIsTrace = 0;
  if (declared) return;
  ProposeBandConnection(m, c);
  if (m.bandProposal.target >= 0) m.selectedTrace = m.bandProposal.target;
}

void UpdatePreviewTrace(PatternModel& m, Construction& c) {
  Trace preview{};
  // The candidate normal lands in the spare slot after the last trace; nothing is appended.
  if (AddTraceThroughPoles(m, c, m.selectedPole, m.previousPole, false, &preview) != kConstructionAdded)
    preview = {};
  m.previewTrace = preview;
}

}  // namespace varnex
