// The check of the bands against a lattice solution and the cells it uses.
#include "crystal/band_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "crystal/lattice_types.h"
#include "model/dialogs.h"
#include "model/pattern_model.h"
#include "model/reflection_order.h"

namespace varnex {

namespace {

// Tolerance of the band check: an absolute floor in 1/Å, and a multiple of the relative scatter
// of the data (never below 1 %) times |G|.
constexpr float kBandMatch = 0.001f;
constexpr double kBandMatchSigmas = 3.0;
constexpr double kBandMatchMinSigma = 0.01;
constexpr int kBandCoefficientLimit = 30;

}  // namespace

LatticeParams PcFitLattice(const PatternModel& m, const LatticeParams& project) {
  const BravaisSolution* s = m.selectedSolution;
  if (!s || !s->found) return project;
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

int CheckBandsAgainstLattice(PatternModel& m, Dialogs& dialogs, const Vector3d* reciprocal,
                             double relativeSigma) {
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
    dialogs.ShowMessage(text);
  }
  return wrong;
}

int CheckBandsAgainstLattice(PatternModel& m, Dialogs& dialogs, const BravaisSolution* solution,
                             double searchSigma) {
  if (!solution || !solution->found)
    return CheckBandsAgainstLattice(m, dialogs, static_cast<const Vector3d*>(nullptr));
  Vector3d b[3];
  ReciprocalBasis(*solution, b);
  // The data's scatter: the solution's misfit, or the widths' scatter of the last search's fit
  // when larger (bands beyond 3 sigma of a 1 % misfit are left out of the rms).
  return CheckBandsAgainstLattice(m, dialogs, b, std::max(solution->rms, searchSigma));
}

}  // namespace varnex
