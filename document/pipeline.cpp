// The recompute pipeline: replay of the construction log, the band widths derived through zones
// and the check of the bands against a lattice solution. The pairwise crossings are in
// crossings.cpp.
#include "document/pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "crystal/bragg.h"
#include "crystal/lattice_types.h"
#include "document/engine.h"

namespace varnex {

namespace {

// Tolerance of the band check: an absolute floor in 1/Å, and a multiple of the relative scatter
// of the data (never below 1 %) times |G|.
constexpr float kBandMatch = 0.001f;
constexpr double kBandMatchSigmas = 3.0;
constexpr double kBandMatchMinSigma = 0.01;
constexpr int kBandCoefficientLimit = 30;

// The far-away line that stands for a plane without a finite trace.
Trace FarAwayTrace(const Vector3d& pc) { return TraceFromNormal({0, 0, 1}, pc); }

}  // namespace

int AddPoleFromTraces(Engine& e, int first, int second, bool force) {
  PatternModel& m = e.model;
  if (e.poleCount >= kMaxPoles) return kConstructionImpossible;
  Vector3d p{};
  const bool valid = first >= 0 && second >= 0 && first < m.traceCount && second < m.traceCount;
  if (valid) p = PoleFromNormals(m.planeNormal[first], m.planeNormal[second]);
  if (!force) {
    if (!valid || !IsUnitDirection(p)) return kConstructionImpossible;
    if (!IsNewDirection(p, e.poles.data(), e.poleCount)) return kConstructionDuplicate;
  }
  e.poles[e.poleCount] = p;
  e.polePositions[e.poleCount] = SphereToGnomonic(p, m.pc);
  ++e.poleCount;
  return kConstructionAdded;
}

int AddTraceThroughPoles(Engine& e, int first, int second, bool force, Trace* out) {
  PatternModel& m = e.model;
  if (m.traceCount >= kMaxTraces) return kConstructionImpossible;
  Vector3d n{};
  const bool valid = first >= 0 && second >= 0 && first < e.poleCount && second < e.poleCount;
  if (valid) n = PlaneFromPoles(e.poles[first], e.poles[second]);
  if (!force) {
    if (!valid || !IsUnitDirection(n)) return kConstructionImpossible;
    if (!IsNewDirection(n, m.planeNormal.data(), m.traceCount)) return kConstructionDuplicate;
  }
  m.planeNormal[m.traceCount] = n;
  Trace t = IsUnitDirection(n) ? TraceFromNormal(n, m.pc) : FarAwayTrace(m.pc);
  if (out) *out = t;
  return kConstructionAdded;
}

void RebuildTraces(Engine& e) {
  PatternModel& m = e.model;
  if (m.traceCount > 4) m.traceCount = 4;
  if (m.traceCount < 0) m.traceCount = 0;
  e.poleCount = 0;
  ValidateRotMx(m.rotMx);
  for (int i = 0; i < 4; ++i) CentreTraceAnchor(m.traces[i], m.y_to_x);
  for (int i = 0; i < 4; ++i) m.planeNormal[i] = TraceNormal(m.traces[i], m.pc);

  const int records = std::clamp(e.connectionCount, 0, kMaxConnections);
  for (int c = 0; c < records; ++c) {
    const Connection& rec = e.connections[c];
    if (rec.kind == kPoleAtCrossing) {
      AddPoleFromTraces(e, rec.first, rec.second, true);
    } else if (rec.kind == kTraceThroughPoles) {
      Trace t;
      if (AddTraceThroughPoles(e, rec.first, rec.second, true, &t) == kConstructionAdded)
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

void DeriveBandWidths(Engine& e) {
  PatternModel& m = e.model;
  const int records = std::clamp(e.bandConnectionCount, 0, kMaxBandConnections);
  if (records == 0) return;
  const int ref0 = e.bandConnections[0].reference;
  const float kept = ref0 < kMaxTraces ? m.theta[ref0] : 0.0f;
  m.theta.Fill(0);
  if (ref0 < kMaxTraces) m.theta[ref0] = kept;
  const float lambda = m.wavelength;
  for (int c = 0; c < records; ++c) {
    const BandConnection& b = e.bandConnections[c];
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

int ProvisionalBandWidths(const Engine& e, float* theta, uint8_t* provisional, bool* scaleKnown) {
  const PatternModel& m = e.model;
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

bool SelectedPoleDirection(const Engine& e, Vector3d* out) {
  const int s = e.model.selectedPole;
  if (s < 0) return false;
  if (e.workMode == 2) {
    if (s >= e.intersectionCount) return false;
    *out = e.model.intersections[s];
  } else {
    if (s >= e.poleCount) return false;
    *out = e.poles[s];
  }
  return true;
}

int ListTracesAtIntersection(Engine& e) {
  PatternModel& m = e.model;
  Vector3d z;
  int count = 0;
  if (SelectedPoleDirection(e, &z)) {
    for (int a = 0; a < m.traceCount; ++a)
      if (std::fabs(Dot(m.planeNormal[a], z)) < kOnZoneSin) m.zoneTraces[count++] = uint16_t(a);
  }
  m.zoneTraceCount = count;
  return count;
}

void ProposeBandConnection(Engine& e) {
  PatternModel& m = e.model;
  uint16_t previous[kMaxTraces];
  const int previousCount = m.zoneTraceCount;
  std::memcpy(previous, m.zoneTraces.data(), sizeof(uint16_t) * size_t(previousCount));
  const int count = ListTracesAtIntersection(e);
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

LatticeParams PcFitLattice(const Engine& e) {
  const BravaisSolution* s = e.model.selectedSolution;
  if (!s || !s->found) return e.latticeParams;
  return {float(s->a), float(s->b), float(s->c), float(s->alpha), float(s->beta), float(s->gamma)};
}

void ReciprocalBasis(const BravaisSolution& s, Vector3d out[3]) {
  auto cross = [](const Vec3& a, const Vec3& b) {
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  };
  const Vec3& a1 = s.basis[0];
  const Vec3& a2 = s.basis[1];
  const Vec3& a3 = s.basis[2];
  const Vec3 c23 = cross(a2, a3), c31 = cross(a3, a1), c12 = cross(a1, a2);
  const double v = std::fabs(a1.x * c23.x + a1.y * c23.y + a1.z * c23.z);
  const Vec3* c[3] = {&c23, &c31, &c12};
  for (int i = 0; i < 3; ++i)
    out[i] = {float(c[i]->x / v), float(c[i]->y / v), float(c[i]->z / v)};
}

namespace {

// |G - (k1 B1 + k2 B2 + k3 B3)| < 0.001, evaluated the one way both the scan and the solver use.
bool Matches(const Vector3d& g, const Vector3d* b, int k1, int k2, int k3, float tolerance) {
  const Vector3d r = g - (b[0] * float(k1) + b[1] * float(k2) + b[2] * float(k3));
  return Length(r) < tolerance;
}

// Whether some integer combination with coefficients in -30..30 matches G. Instead of scanning
// the 61^3 combinations, the real coefficients c_i = G . a_i (a_i the dual basis) are solved
// for: a match k satisfies |c_i - k_i| = |(G - sum k B) . a_i| < 0.001 |a_i|, so only the
// integers within that distance of c_i (plus a margin for rounding) need the exact test.
bool IsLatticeVector(const Vector3d& g, const Vector3d* b, const double (*dual)[3], bool dualOk,
                     float tolerance) {
  int lo[3], hi[3];
  for (int i = 0; i < 3; ++i) {
    lo[i] = -kBandCoefficientLimit;
    hi[i] = kBandCoefficientLimit;
    if (!dualOk) continue;
    const double* a = dual[i];
    const double c = g.x * a[0] + g.y * a[1] + g.z * a[2];
    const double radius = 1.1 * tolerance * std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]) + 1e-6;
    if (!std::isfinite(c) || !(radius < kBandCoefficientLimit)) continue;
    lo[i] = std::max(lo[i], int(std::ceil(c - radius)));
    hi[i] = std::min(hi[i], int(std::floor(c + radius)));
  }
  for (int k1 = lo[0]; k1 <= hi[0]; ++k1)
    for (int k2 = lo[1]; k2 <= hi[1]; ++k2)
      for (int k3 = lo[2]; k3 <= hi[2]; ++k3)
        if (Matches(g, b, k1, k2, k3, tolerance)) return true;
  return false;
}

}  // namespace

int CheckBandsAgainstLattice(Engine& e, const Vector3d* reciprocal, double relativeSigma) {
  PatternModel& m = e.model;
  m.incorrectBand.Fill(0);
  if (!reciprocal) return 0;
  m.incorrectBand.Fill(1);

  // Dual (real-space) basis a_i = (b_j x b_k) / (b1 . (b2 x b3)), in double.
  double dual[3][3];
  bool dualOk = true;
  {
    const Vector3d* b = reciprocal;
    double B[3][3] = {{b[0].x, b[0].y, b[0].z}, {b[1].x, b[1].y, b[1].z}, {b[2].x, b[2].y, b[2].z}};
    auto crossInto = [](const double* p, const double* q, double* o) {
      o[0] = p[1] * q[2] - p[2] * q[1];
      o[1] = p[2] * q[0] - p[0] * q[2];
      o[2] = p[0] * q[1] - p[1] * q[0];
    };
    crossInto(B[1], B[2], dual[0]);
    crossInto(B[2], B[0], dual[1]);
    crossInto(B[0], B[1], dual[2]);
    const double v = B[0][0] * dual[0][0] + B[0][1] * dual[0][1] + B[0][2] * dual[0][2];
    dualOk = std::isfinite(v) && std::fabs(v) > 1e-12;
    for (auto& row : dual)
      for (double& x : row) x = dualOk ? x / v : 0;
  }

  const float lambda = m.wavelength;
  int withWidth = 0, explained = 0;
  const int n = std::clamp(m.traceCount, 0, kMaxTraces);
  for (int k = 0; k < n; ++k) {
    if (!(m.theta[k] > 0)) continue;
    ++withWidth;
    const float order = float(std::max(1, ReflectionOrder(m.ordersOfReflection[k])));
    const Vector3d g = m.planeNormal[k] * (order * 2 * Sinf(m.theta[k]) / lambda);
    const float tolerance = std::max(
        kBandMatch, float(kBandMatchSigmas * std::max(kBandMatchMinSigma, relativeSigma) * Length(g)));
    if (IsLatticeVector(g, reciprocal, dual, dualOk, tolerance)) {
      m.incorrectBand[k] = 0;
      ++explained;
    }
  }
  const int wrong = withWidth - explained;
  if (wrong != 0) {
    char text[64];
    std::snprintf(text, sizeof text, "Number of incorrect bands (dark red): %d\n", wrong);
    e.dialogs->ShowMessage(text);
  }
  return wrong;
}

int CheckBandsAgainstLattice(Engine& e, const BravaisSolution* solution) {
  if (!solution || !solution->found) return CheckBandsAgainstLattice(e, static_cast<const Vector3d*>(nullptr));
  Vector3d b[3];
  ReciprocalBasis(*solution, b);
  // The data's scatter: the solution's misfit, or the widths' scatter of the last search's fit
  // when larger (bands beyond 3 sigma of a 1 % misfit are left out of the rms).
  return CheckBandsAgainstLattice(e, b, std::max(solution->rms, e.lattice.dataSigma));
}

}  // namespace varnex
