// The recompute pipeline: replay of the construction log, the pairwise crossings, the band widths
// derived through zones, and the check of the bands against a lattice solution.
#include "model/pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "crystal/lattice_types.h"
#include "model/engine.h"

namespace varnex {

namespace {

// Two crossings closer than about 0.08 degree (either sign) are one.
constexpr float kSameCrossingCos = 0.999999f;
// A trace passes through a crossing when its plane is within about 0.11 degree of the zone axis.
constexpr float kOnZoneSin = 0.002f;
// Tolerance of the band check, 1/Å.
constexpr float kBandMatch = 0.001f;
constexpr int kBandCoefficientLimit = 30;

// A usable direction: finite and (close to) unit length. Zero vectors come from coincident inputs,
// non-finite ones from corrupted tables.
bool IsUnitDirection(const Vector3d& v) {
  float q = v.x * v.x + v.y * v.y + v.z * v.z;
  return q > 0.5f && q < 1.5f;
}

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

int ComputeIntersections(Engine& e) {
  PatternModel& m = e.model;
  const int n = std::clamp(m.traceCount, 0, kMaxTraces);
  Vector3d* dirs = m.intersections.data();
  DirectionGrid& grid = e.crossingGrid;
  grid.Clear();
  int count = 0;

  // 1. Pairwise crossings in pair order, each merged into the first earlier crossing within
  // |cos| > 0.999999. The grid only narrows the candidates of that test.
  // In a construction consecutive pairs (i, l), (i, l + 1) often meet at the same zone axis, so
  // the crossing that absorbed the previous pair is tried first.
  int32_t last = -1;
  for (int i = 0; i < n && count < kMaxIntersections; ++i) {
    for (int l = i + 1; l < n; ++l) {
      Vector3d z = Normalize(Cross(m.planeNormal[i], m.planeNormal[l]));
      if (!IsUnitDirection(z)) continue;   // coincident or corrupted planes cross nowhere
      if (last >= 0 && DirectionGrid::IsNear(z, dirs[last], kSameCrossingCos)) continue;
      const int32_t near = grid.FindNear(z, dirs, kSameCrossingCos);
      if (near >= 0) {
        last = near;
        continue;
      }
      dirs[count] = z;
      grid.Insert(z, count);
      if (++count == kMaxIntersections) break;
    }
  }

  // 2. The traces through each crossing. Each test forms (nx zx + ny zy) + nz zz, the order of
  // Dot(), so the vector and scalar paths agree bit for bit; padding lanes hold NaN normals,
  // which never pass.
  constexpr int kStep = 8;
  constexpr int kPadded = (kMaxTraces + kStep - 1) / kStep * kStep;
  alignas(16) float nx[kPadded], ny[kPadded], nz[kPadded];
  const int padded = (n + kStep - 1) / kStep * kStep;
  for (int a = 0; a < padded; ++a) {
    const Vector3d v = a < n ? m.planeNormal[a] : Vector3d{NAN, NAN, NAN};
    nx[a] = v.x;
    ny[a] = v.y;
    nz[a] = v.z;
  }
  for (int k = 0; k < count; ++k) {
    const Vector3d z = dirs[k];
    IntersectionTraces& list = m.intersectionTraces[k];
    int c = 0;
#if defined(__SSE2__)
    const __m128 zx = _mm_set1_ps(z.x), zy = _mm_set1_ps(z.y), zz = _mm_set1_ps(z.z);
    const __m128 limit = _mm_set1_ps(kOnZoneSin);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    for (int a0 = 0; a0 < padded; a0 += kStep) {
      unsigned bits = 0;
      for (int h = 0; h < kStep; h += 4) {
        __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(nx + a0 + h), zx),
                                         _mm_mul_ps(_mm_load_ps(ny + a0 + h), zy)),
                              _mm_mul_ps(_mm_load_ps(nz + a0 + h), zz));
        bits |= unsigned(_mm_movemask_ps(_mm_cmplt_ps(_mm_and_ps(d, absMask), limit))) << h;
      }
      for (; bits; bits &= bits - 1)
        if (c < kMaxTracesPerIntersection) list.traces[c++] = a0 + __builtin_ctz(bits);
    }
#else
    for (int a = 0; a < n; ++a)
      if (std::fabs(nx[a] * z.x + ny[a] * z.y + nz[a] * z.z) < kOnZoneSin && c < kMaxTracesPerIntersection)
        list.traces[c++] = a;
#endif
    list.count = c;
    // 3. Gnomonic position, without the floor of SphereToGnomonic.
    e.intersectionPositions[k] = {m.pc.x + m.pc.z * (z.x / z.z), m.pc.y + m.pc.z * (z.y / z.z)};
  }
  e.intersectionCount = count;
  return count;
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
    const float g = 2 * Sinf(m.theta[b.reference]) / lambda;   // Bragg: 1/d = 2 sin(theta) / lambda
    const float gt = std::fabs(DerivedReciprocalLength(m, g, b.reference, b.direction, b.target));
    m.theta[b.target] = Asinf(lambda * gt / 2);
  }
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
bool Matches(const Vector3d& g, const Vector3d* b, int k1, int k2, int k3) {
  const Vector3d r = g - (b[0] * float(k1) + b[1] * float(k2) + b[2] * float(k3));
  return Length(r) < kBandMatch;
}

// Whether some integer combination with coefficients in -30..30 matches G. Instead of scanning
// the 61^3 combinations, the real coefficients c_i = G . a_i (a_i the dual basis) are solved
// for: a match k satisfies |c_i - k_i| = |(G - sum k B) . a_i| < 0.001 |a_i|, so only the
// integers within that distance of c_i (plus a margin for rounding) need the exact test.
bool IsLatticeVector(const Vector3d& g, const Vector3d* b, const double (*dual)[3], bool dualOk) {
  int lo[3], hi[3];
  for (int i = 0; i < 3; ++i) {
    lo[i] = -kBandCoefficientLimit;
    hi[i] = kBandCoefficientLimit;
    if (!dualOk) continue;
    const double* a = dual[i];
    const double c = g.x * a[0] + g.y * a[1] + g.z * a[2];
    const double radius = 1.1 * kBandMatch * std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]) + 1e-6;
    if (!std::isfinite(c) || !(radius < kBandCoefficientLimit)) continue;
    lo[i] = std::max(lo[i], int(std::ceil(c - radius)));
    hi[i] = std::min(hi[i], int(std::floor(c + radius)));
  }
  for (int k1 = lo[0]; k1 <= hi[0]; ++k1)
    for (int k2 = lo[1]; k2 <= hi[1]; ++k2)
      for (int k3 = lo[2]; k3 <= hi[2]; ++k3)
        if (Matches(g, b, k1, k2, k3)) return true;
  return false;
}

}  // namespace

int CheckBandsAgainstLattice(Engine& e, const Vector3d* reciprocal) {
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
    const Vector3d g = m.planeNormal[k] * (2 * Sinf(m.theta[k]) / lambda);
    if (IsLatticeVector(g, reciprocal, dual, dualOk)) {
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
  return CheckBandsAgainstLattice(e, b);
}

}  // namespace varnex
