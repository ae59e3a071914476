// The recompute pipeline: replay of the construction log and the band widths derived through
// zones. The pairwise crossings are in crossings.cpp; the check of the bands against a lattice
// solution is crystal/band_check.cpp.
#include "model/pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "model/construction.h"
#include "model/reflection_order.h"

namespace varnex {

namespace {

// The far-away line that stands for a plane without a finite trace.
Trace FarAwayTrace(const Vector3d& pc) { return TraceFromNormal({0, 0, 1}, pc); }

}  // namespace

int AddPoleFromTraces(PatternModel& m, Construction& c, int first, int second, bool force) {
  if (c.poleCount >= kMaxPoles) return kConstructionImpossible;
  Vector3d p{};
  const bool valid = first >= 0 && second >= 0 && first < m.traceCount && second < m.traceCount;
  if (valid) p = PoleFromNormals(m.planeNormal[first], m.planeNormal[second]);
  if (!force) {
    if (!valid || !IsUnitDirection(p)) return kConstructionImpossible;
    if (!IsNewDirection(p, c.poles.data(), c.poleCount)) return kConstructionDuplicate;
  }
  c.poles[c.poleCount] = p;
  c.polePositions[c.poleCount] = SphereToGnomonic(p, m.pc);
  ++c.poleCount;
  return kConstructionAdded;
}

int AddTraceThroughPoles(PatternModel& m, Construction& c, int first, int second, bool force,
                         Trace* out) {
  if (m.traceCount >= kMaxTraces) return kConstructionImpossible;
  Vector3d n{};
  const bool valid = first >= 0 && second >= 0 && first < c.poleCount && second < c.poleCount;
  if (valid) n = PlaneFromPoles(c.poles[first], c.poles[second]);
  if (!force) {
    if (!valid || !IsUnitDirection(n)) return kConstructionImpossible;
    if (!IsNewDirection(n, m.planeNormal.data(), m.traceCount)) return kConstructionDuplicate;
  }
  m.planeNormal[m.traceCount] = n;
  Trace t = IsUnitDirection(n) ? TraceFromNormal(n, m.pc) : FarAwayTrace(m.pc);
  if (out) *out = t;
  return kConstructionAdded;
}

void RebuildTraces(PatternModel& m, Construction& c) {
  if (m.traceCount > 4) m.traceCount = 4;
  if (m.traceCount < 0) m.traceCount = 0;
  c.poleCount = 0;
  ValidateRotMx(m.rotMx);
  for (int i = 0; i < 4; ++i) CentreTraceAnchor(m.traces[i], m.y_to_x);
  for (int i = 0; i < 4; ++i) m.planeNormal[i] = TraceNormal(m.traces[i], m.pc);

  const int records = std::clamp(c.connectionCount, 0, kMaxConnections);
  for (int i = 0; i < records; ++i) {
    const Connection& rec = c.connections[i];
    if (rec.kind == kPoleAtCrossing) {
      AddPoleFromTraces(m, c, rec.first, rec.second, true);
    } else if (rec.kind == kTraceThroughPoles) {
      Trace t;
      if (AddTraceThroughPoles(m, c, rec.first, rec.second, true, &t) == kConstructionAdded)
        m.traces[m.traceCount++] = t;
    }
  }
}

float DerivedReciprocalLength(const PatternModel& m, float g, int r, int d, int t) {
  const Vector3d gr = m.planeNormal[r] * g;
  const Vector3d nd = m.planeNormal[d];
  const Vector3d nt = m.planeNormal[t];
  // Zone-plane basis: u along G_r, v = Z x u with Z the zone axis.
  const Vector3d z = Normalize(Cross(gr, nd));
  const Vector3d u = gr / Length(gr);
  const Vector3d v = Cross(z, u);
  const float h = Dot(u, gr), G = Dot(v, gr);
  const float C = Dot(u, nd), F = Dot(v, nd);
  const float A = Dot(u, nt), E = Dot(v, nt);
  // G_r + s n_d = q n_t, solved in the zone plane by eliminating s with the larger of C, F.
  if (std::fabs(C) > std::fabs(F)) return (G - F * h / C) / (E - A * F / C);
  return (h - C * G / F) / (A - E * C / F);
}

void DeriveBandWidths(PatternModel& m, Construction& c) {
  const int records = std::clamp(c.bandConnectionCount, 0, kMaxBandConnections);
  if (records == 0) return;
  const int ref0 = c.bandConnections[0].reference;
  const float kept = ref0 < kMaxTraces ? m.theta[ref0] : 0.0f;
  m.theta.Fill(0);
  if (ref0 < kMaxTraces) m.theta[ref0] = kept;
  const float lambda = m.wavelength;
  for (int i = 0; i < records; ++i) {
    const BandConnection& b = c.bandConnections[i];
    // A record naming a trace that no longer exists (the log was undone below it) derives nothing.
    if (b.reference >= m.traceCount || b.direction >= m.traceCount || b.target >= m.traceCount)
      continue;
    // Bragg: g = n 2 sin(theta) / lambda with n the band's order of reflection (a band whose mask
    // is empty counts as first order here).
    const float nr = float(std::max(1, ReflectionOrder(m.ordersOfReflection[b.reference])));
    const float nt = float(std::max(1, ReflectionOrder(m.ordersOfReflection[b.target])));
    const float g = nr * 2 * Sinf(m.theta[b.reference]) / lambda;
    const float gt = std::fabs(DerivedReciprocalLength(m, g, b.reference, b.direction, b.target));
    const float s = lambda * gt / (2 * nt);
    // Degenerate geometry (a direction band parallel to the target, a placeholder trace) gives no
    // width rather than a non-finite one.
    m.theta[b.target] = std::isfinite(s) && s > 0 && s < 1 ? Asinf(s) : 0.0f;
  }
}

int ProvisionalBandWidths(const PatternModel& m, float* theta, uint8_t* provisional,
                          bool* scaleKnown) {
  const int traces = std::clamp(m.traceCount, 0, kMaxTraces);
  int withWidth = 0, reference = -1;
  for (int t = 0; t < traces; ++t) {
    theta[t] = m.theta[t];
    provisional[t] = 0;
    if (m.theta[t] > 1e-5f && m.ordersOfReflection[t] != 0) {
      ++withWidth;
      if (reference < 0) reference = t;
    }
  }
  *scaleKnown = withWidth > 0;
  if (withWidth >= kMaxProvisionalTraces) return 0;
  const int n = std::min(traces, kMaxProvisionalTraces);
  if (n < 3) return 0;
  const float lambda = m.wavelength;
  // Only the reference keeps its width: the other measured widths are for the scale, and their
  // errors would shear the shape.
  uint8_t known[kMaxProvisionalTraces] = {};
  if (reference >= 0 && reference < n) known[reference] = 1;
  for (int t = n; t < traces; ++t) theta[t] = 0;
  int derived = 0;
  if (reference < 0 || reference >= n) {
    reference = 0;
    while (reference < n && m.ordersOfReflection[reference] == 0) ++reference;
    if (reference == n) {
      for (int t = 0; t < traces; ++t) theta[t] = m.theta[t];
      return 0;
    }
    theta[reference] = kProvisionalTheta;
    provisional[reference] = 1;
    known[reference] = 1;
    derived = 1;
  }
  // Breadth first from the reference: each round derives the bands that share a zone with a band
  // known before the round, so that every width comes by the shortest chain of zones.
  for (bool grew = true; grew;) {
    grew = false;
    uint8_t before[kMaxProvisionalTraces];
    std::memcpy(before, known, sizeof before);
    for (int t = 0; t < n; ++t) {
      if (known[t] || m.ordersOfReflection[t] == 0) continue;
      for (int r = 0; r < n && !known[t]; ++r) {
        if (!before[r] || r == t) continue;
        const Vector3d axis = Cross(m.planeNormal[r], m.planeNormal[t]);
        const float sine = Length(axis);
        if (!(sine > 0.02f)) continue;   // (nearly) the same plane
        const Vector3d z = axis / sine;
        for (int d = 0; d < traces; ++d) {
          if (d == r || d == t || std::fabs(Dot(m.planeNormal[d], z)) >= kOnZoneSin) continue;
          if (Length(Cross(m.planeNormal[d], m.planeNormal[t])) < 0.02f ||
              Length(Cross(m.planeNormal[d], m.planeNormal[r])) < 0.02f)
            continue;
          const float nr = float(std::max(1, ReflectionOrder(m.ordersOfReflection[r])));
          const float nt = float(std::max(1, ReflectionOrder(m.ordersOfReflection[t])));
          const float g = nr * 2 * Sinf(theta[r]) / lambda;
          const float s = lambda * std::fabs(DerivedReciprocalLength(m, g, r, d, t)) / (2 * nt);
          if (!(std::isfinite(s) && s > 0 && s < 1)) continue;
          theta[t] = Asinf(s);
          provisional[t] = 1;
          known[t] = 1;
          ++derived;
          grew = true;
          break;
        }
      }
    }
  }
  if (derived == 0) {
    for (int t = 0; t < traces; ++t) theta[t] = m.theta[t];
    return 0;
  }
  return derived;
}

bool SelectedPoleDirection(const PatternModel& m, const Construction& c, Vector3d* out) {
  const int s = m.selectedPole;
  if (s < 0) return false;
  if (c.workMode == 2) {
    if (s >= c.intersectionCount) return false;
    *out = m.intersections[s];
  } else {
    if (s >= c.poleCount) return false;
    *out = c.poles[s];
  }
  return true;
}

int ListTracesAtIntersection(PatternModel& m, Construction& c) {
  Vector3d z;
  int count = 0;
  if (SelectedPoleDirection(m, c, &z)) {
    for (int a = 0; a < m.traceCount; ++a)
      if (std::fabs(Dot(m.planeNormal[a], z)) < kOnZoneSin) m.zoneTraces[count++] = uint16_t(a);
  }
  m.zoneTraceCount = count;
  return count;
}

void ProposeBandConnection(PatternModel& m, Construction& c) {
  uint16_t previous[kMaxTraces];
  const int previousCount = m.zoneTraceCount;
  std::memcpy(previous, m.zoneTraces.data(), sizeof(uint16_t) * size_t(previousCount));
  const int count = ListTracesAtIntersection(m, c);
  m.bandProposal = {};
  if (count <= 2) return;

  auto inNew = [&](int t) {
    for (int i = 0; i < count; ++i)
      if (m.zoneTraces[i] == t) return true;
    return false;
  };
  int reference = -1;
  for (int i = 0; i < previousCount; ++i)
    if (inNew(previous[i]) && m.theta[previous[i]] > 0.001f) reference = previous[i];
  for (int i = 0; i < count && reference < 0; ++i)
    if (m.theta[m.zoneTraces[i]] > 0.001f) reference = m.zoneTraces[i];
  if (reference < 0) return;

  int target = -1, direction = -1;
  for (int i = 0; i < count && target < 0; ++i)
    if (m.theta[m.zoneTraces[i]] < 0.0001f) target = m.zoneTraces[i];
  for (int i = 0; i < count && direction < 0; ++i)
    if (m.zoneTraces[i] != reference && m.zoneTraces[i] != target) direction = m.zoneTraces[i];
  if (target < 0) return;
  m.bandProposal = {reference, direction, target};
}

}  // namespace varnex
