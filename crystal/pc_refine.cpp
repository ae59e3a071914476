// The PC refined with the orientation and the cell of a lattice solution.
#include "crystal/pc_refine.h"

#include <algorithm>
#include <cmath>

#include "crystal/lattice_math.h"
#include "model/pattern_model.h"
#include "model/small_solve.h"

namespace varnex {

namespace {

using latmath::Cross;
using latmath::Dot;
using latmath::Norm;
using latmath::Scale;
using latmath::Unit;

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kDegree = 1 / 57.29577951308232;
// Parameters: the PC (3), a rotation (3) and at most six cell parameters.
constexpr int kPcParams = 3;
constexpr int kCellOffset = 6;
constexpr int kMaxParams = kCellOffset + 6;
constexpr int kMaxIterations = 60;
constexpr int kWeightRounds = 3;

// How the row's metric ties the six cell parameters to its free ones.
enum class CellKind { Cubic, Hexagonal, Rhombohedral, Tetragonal, Orthorhombic, Monoclinic, Triclinic };

CellKind KindOfRow(int row) {
  switch (row) {
    case kCubicP: case kCubicI: case kCubicF: return CellKind::Cubic;
    case kHexagonalP: return CellKind::Hexagonal;
    case kRhombohedral: return CellKind::Rhombohedral;
    case kTetragonalP: case kTetragonalI: return CellKind::Tetragonal;
    case kOrthorhombicP: case kOrthorhombicC: case kOrthorhombicI: case kOrthorhombicF:
      return CellKind::Orthorhombic;
    case kMonoclinicP: case kMonoclinicC: return CellKind::Monoclinic;
    default: return CellKind::Triclinic;
  }
}

int FreeCellParameters(CellKind k) {
  switch (k) {
    case CellKind::Cubic: return 1;
    case CellKind::Hexagonal: case CellKind::Rhombohedral: case CellKind::Tetragonal: return 2;
    case CellKind::Orthorhombic: return 3;
    case CellKind::Monoclinic: return 4;
    case CellKind::Triclinic: return 6;
  }
  return 6;
}

struct Mat3 {
  double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};

Vec3 Apply(const Mat3& r, const Vec3& v) {
  return {r.m[0][0] * v.x + r.m[0][1] * v.y + r.m[0][2] * v.z,
          r.m[1][0] * v.x + r.m[1][1] * v.y + r.m[1][2] * v.z,
          r.m[2][0] * v.x + r.m[2][1] * v.y + r.m[2][2] * v.z};
}

Mat3 Multiply(const Mat3& a, const Mat3& b) {
  Mat3 out;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0;
      for (int k = 0; k < 3; ++k) s += a.m[i][k] * b.m[k][j];
      out.m[i][j] = s;
    }
  return out;
}

// Rodrigues' formula: the rotation by |w| about w.
Mat3 RotationOf(double wx, double wy, double wz) {
  const double angle = std::sqrt(wx * wx + wy * wy + wz * wz);
  Mat3 r;
  if (angle < 1e-300) return r;
  const double x = wx / angle, y = wy / angle, z = wz / angle;
  const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  r.m[0][0] = c + x * x * t;
  r.m[0][1] = x * y * t - z * s;
  r.m[0][2] = x * z * t + y * s;
  r.m[1][0] = y * x * t + z * s;
  r.m[1][1] = c + y * y * t;
  r.m[1][2] = y * z * t - x * s;
  r.m[2][0] = z * x * t - y * s;
  r.m[2][1] = z * y * t + x * s;
  r.m[2][2] = c + z * z * t;
  return r;
}

// The cell, its metric and where the fit starts.
struct CellSetting {
  CellKind kind = CellKind::Triclinic;
  double gamma0 = kHalfPi;   // the hexagonal cell's fixed gamma (120 or 60 degrees)
  Mat3 r0;                   // crystal (a along x, b in the xy plane) to detector
  double q0[6] = {};         // free cell parameters at the start
};

// The six cell parameters (a, b, c [Å], alpha, beta, gamma [rad]) from the free ones.
void SixOf(const CellSetting& s, const double* q, double p[6]) {
  switch (s.kind) {
    case CellKind::Cubic: p[0] = p[1] = p[2] = q[0]; p[3] = p[4] = p[5] = kHalfPi; break;
    case CellKind::Hexagonal:
      p[0] = p[1] = q[0]; p[2] = q[1]; p[3] = p[4] = kHalfPi; p[5] = s.gamma0; break;
    case CellKind::Rhombohedral: p[0] = p[1] = p[2] = q[0]; p[3] = p[4] = p[5] = q[1]; break;
    case CellKind::Tetragonal: p[0] = p[1] = q[0]; p[2] = q[1]; p[3] = p[4] = p[5] = kHalfPi; break;
    case CellKind::Orthorhombic:
      p[0] = q[0]; p[1] = q[1]; p[2] = q[2]; p[3] = p[4] = p[5] = kHalfPi; break;
    case CellKind::Monoclinic:
      p[0] = q[0]; p[1] = q[1]; p[2] = q[2]; p[3] = p[5] = kHalfPi; p[4] = q[3]; break;
    case CellKind::Triclinic:
      for (int i = 0; i < 6; ++i) p[i] = q[i];
      break;
  }
}

// Reciprocal basis (rows b1, b2, b3) of the cell in its crystal frame; false when degenerate.
bool CrystalReciprocal(const double p[6], Vec3 recip[3]) {
  const double ca = std::cos(p[3]), cb = std::cos(p[4]), cg = std::cos(p[5]), sg = std::sin(p[5]);
  if (!(std::fabs(sg) > 1e-9)) return false;
  const double cy = (ca - cb * cg) / sg;
  const double zz = 1 - cb * cb - cy * cy;
  if (!(zz > 1e-12)) return false;
  const Vec3 real[3] = {{p[0], 0, 0}, {p[1] * cg, p[1] * sg, 0}, {p[2] * cb, p[2] * cy, p[2] * std::sqrt(zz)}};
  latmath::Dual(real, recip);
  return std::isfinite(recip[2].z);
}

// One trial: the PC and the detector-frame reciprocal basis.
struct Trial {
  double px = 0, py = 0, pz = 0;
  Vec3 g[3];
  bool ok = false;
};

Trial MakeTrial(const CellSetting& s, const double* params) {
  Trial t;
  t.px = params[0];
  t.py = params[1];
  t.pz = params[2];
  double p[6];
  SixOf(s, params + kCellOffset, p);
  Vec3 recip[3];
  if (!(t.pz > 0) || !CrystalReciprocal(p, recip)) return t;
  const Mat3 r = Multiply(RotationOf(params[3], params[4], params[5]), s.r0);
  for (int j = 0; j < 3; ++j) t.g[j] = Apply(r, recip[j]);
  t.ok = true;
  return t;
}

struct BandWork {
  double x0 = 0, y0 = 0, ta = 0, tb = 0;
  double h[3] = {};     // indices of the direction (smallest integers)
  double gMeasured = 0;
  double order = 0;     // the measured |g| is this multiple of |h|; 0: no width in the fit
  bool used = false;
};

// Unit normal of the plane through the source point and the trace, seen from (px, py, pz):
// (X0 - px, Y0 - py, pz) x (a, b, 0).
Vec3 NormalFrom(const BandWork& b, double px, double py, double pz) {
  return Unit({-pz * b.tb, pz * b.ta, (b.x0 - px) * b.tb - (b.y0 - py) * b.ta});
}

// The direction residual (n x g, |.| = sin of the angle, two degrees of freedom) and the
// relative width residual of one band; returns how many entries were written.
int Residuals(const BandWork& b, const Trial& t, double out[4], double* angle = nullptr) {
  const Vec3 g = latmath::Combine(t.g, b.h[0], b.h[1], b.h[2]);
  const double gLength = Norm(g);
  const Vec3 gUnit = Scale(g, 1 / gLength);
  Vec3 n = NormalFrom(b, t.px, t.py, t.pz);
  if (Dot(n, gUnit) < 0) n = Scale(n, -1);
  const Vec3 r = Cross(n, gUnit);
  out[0] = r.x;
  out[1] = r.y;
  out[2] = r.z;
  if (angle) *angle = std::asin(std::min(1.0, Norm(r)));
  if (b.order <= 0) return 3;
  out[3] = (b.order * gLength - b.gMeasured) / b.gMeasured;
  return 4;
}

struct Workspace {
  CellSetting setting;
  BandWork bands[kMaxTraces];
  int count = 0;
  double params[kMaxParams] = {};
  int nParams = 0;             // kCellOffset + free cell parameters
  bool active[kMaxParams] = {};
  double sigmaDirection = 0, sigmaWidth = 0;
  int iterations = 0;
};

double StepOf(int parameter, const double* params, const CellSetting& s) {
  if (parameter < kCellOffset) return 1e-6;
  const int q = parameter - kCellOffset;
  // Lengths come first among the free parameters of every kind; the rest are angles.
  const int lengths = s.kind == CellKind::Cubic ? 1
                      : s.kind == CellKind::Rhombohedral ? 1
                      : s.kind == CellKind::Hexagonal || s.kind == CellKind::Tetragonal ? 2
                      : 3;
  return q < lengths ? 1e-6 * std::max(1e-3, std::fabs(params[parameter])) : 1e-6;
}

// chi^2 of the weighted residuals at `params`; non-finite when the trial is degenerate.
double Chi2(const Workspace& w, const double* params) {
  const Trial t = MakeTrial(w.setting, params);
  if (!t.ok) return INFINITY;
  double sum = 0;
  for (int i = 0; i < w.count; ++i) {
    const BandWork& b = w.bands[i];
    if (!b.used) continue;
    double r[4];
    const int n = Residuals(b, t, r);
    for (int k = 0; k < 3; ++k) sum += r[k] * r[k] / (w.sigmaDirection * w.sigmaDirection);
    if (n == 4) sum += r[3] * r[3] / (w.sigmaWidth * w.sigmaWidth);
  }
  return std::isfinite(sum) ? sum : INFINITY;
}

// Normal equations J^T W J and J^T W r over the active parameters (central differences).
struct Normal {
  int n = 0;
  int index[kMaxParams] = {};
  double a[kMaxParams][kMaxParams] = {};
  double g[kMaxParams] = {};
  double chi2 = 0;
};

bool BuildNormal(const Workspace& w, Normal& eq) {
  eq = Normal{};
  for (int p = 0; p < w.nParams; ++p)
    if (w.active[p]) eq.index[eq.n++] = p;
  const Trial base = MakeTrial(w.setting, w.params);
  if (!base.ok) return false;
  Trial plus[kMaxParams], minus[kMaxParams];
  double step[kMaxParams];
  for (int j = 0; j < eq.n; ++j) {
    const int p = eq.index[j];
    step[j] = StepOf(p, w.params, w.setting);
    double q[kMaxParams];
    std::copy(w.params, w.params + kMaxParams, q);
    q[p] = w.params[p] + step[j];
    plus[j] = MakeTrial(w.setting, q);
    q[p] = w.params[p] - step[j];
    minus[j] = MakeTrial(w.setting, q);
    if (!plus[j].ok || !minus[j].ok) return false;
  }
  const double weight[4] = {1 / w.sigmaDirection, 1 / w.sigmaDirection, 1 / w.sigmaDirection,
                            1 / w.sigmaWidth};
  for (int i = 0; i < w.count; ++i) {
    const BandWork& b = w.bands[i];
    if (!b.used) continue;
    double r0[4], rp[4], rm[4], d[kMaxParams][4];
    const int m = Residuals(b, base, r0);
    for (int j = 0; j < eq.n; ++j) {
      Residuals(b, plus[j], rp);
      Residuals(b, minus[j], rm);
      for (int k = 0; k < m; ++k) d[j][k] = (rp[k] - rm[k]) / (2 * step[j]) * weight[k];
    }
    for (int k = 0; k < m; ++k) {
      const double rk = r0[k] * weight[k];
      eq.chi2 += rk * rk;
      for (int j = 0; j < eq.n; ++j) {
        eq.g[j] += d[j][k] * rk;
        for (int l = 0; l <= j; ++l) eq.a[j][l] += d[j][k] * d[l][k];
      }
    }
  }
  for (int j = 0; j < eq.n; ++j)
    for (int l = j + 1; l < eq.n; ++l) eq.a[j][l] = eq.a[l][j];
  return std::isfinite(eq.chi2);
}

// Cholesky solve of a x = b (n <= kMaxParams); false when a is not positive definite.
bool CholeskySolve(const double a[kMaxParams][kMaxParams], int n, const double* b, double* x) {
  SmallCholesky<kMaxParams> cholesky;
  if (!cholesky.Factor(a, n, 1e-300)) return false;
  cholesky.Solve(b, x);
  return true;
}

// Levenberg-Marquardt from w.params at the current weights. False when the equations are
// singular at the start.
bool Fit(Workspace& w) {
  double lambda = 1e-3;
  Normal eq;
  if (!BuildNormal(w, eq)) return false;
  for (int iter = 0; iter < kMaxIterations; ++iter) {
    ++w.iterations;
    double damped[kMaxParams][kMaxParams];
    double rhs[kMaxParams], delta[kMaxParams];
    for (int j = 0; j < eq.n; ++j) {
      for (int l = 0; l < eq.n; ++l) damped[j][l] = eq.a[j][l];
      damped[j][j] += lambda * std::max(eq.a[j][j], 1e-12);
      rhs[j] = -eq.g[j];
    }
    if (!CholeskySolve(damped, eq.n, rhs, delta)) {
      lambda *= 10;
      if (lambda > 1e12) return false;
      continue;
    }
    double trial[kMaxParams];
    std::copy(w.params, w.params + kMaxParams, trial);
    for (int j = 0; j < eq.n; ++j) trial[eq.index[j]] += delta[j];
    const double chi2 = Chi2(w, trial);
    if (chi2 < eq.chi2) {
      std::copy(trial, trial + kMaxParams, w.params);
      const double drop = eq.chi2 - chi2;
      lambda = std::max(lambda / 10, 1e-9);
      if (!BuildNormal(w, eq)) return false;
      if (drop < 1e-10 * (1 + chi2)) break;
    } else {
      lambda *= 10;
      if (lambda > 1e12) break;   // at the minimum within rounding
    }
  }
  return true;
}

// The integer direction h (largest |component| m = 1 .. kPcRefineMaxIndex) of the band's plane:
// among the candidates within maxAngle of the normal n, the one with the smallest m whose angle
// exceeds the best candidate's by at most `slack` (higher indices always come closer to any
// direction, so the closest is not the answer: (358) lies 2.1 degrees from (123)). False when
// none lies within maxAngle.
bool IndexNormal(const Vec3& n, const Vec3 real[3], const Vec3 recip[3], double maxAngle, double slack,
                 double h[3]) {
  const double c[3] = {Dot(real[0], n), Dot(real[1], n), Dot(real[2], n)};
  const double cMax = std::max({std::fabs(c[0]), std::fabs(c[1]), std::fabs(c[2])});
  if (!(cMax > 0)) return false;
  double angle[kPcRefineMaxIndex + 1];
  double best = INFINITY;
  for (int m = 1; m <= kPcRefineMaxIndex; ++m) {
    double r[3];
    for (int k = 0; k < 3; ++k) r[k] = std::round(c[k] * m / cMax);
    const Vec3 g = latmath::Combine(recip, r[0], r[1], r[2]);
    const double len = Norm(g);
    angle[m] = len > 0 ? std::acos(std::min(1.0, std::fabs(Dot(g, n)) / len)) : INFINITY;
    best = std::min(best, angle[m]);
  }
  if (!(best <= maxAngle)) return false;
  const double limit = std::min(maxAngle, best + slack);
  for (int m = 1; m <= kPcRefineMaxIndex; ++m) {
    if (!(angle[m] <= limit)) continue;
    for (int k = 0; k < 3; ++k) h[k] = std::round(c[k] * m / cMax);
    return true;
  }
  return false;
}

// Indexes every band on the trial's cell at its PC; returns how many are used.
int IndexBands(Workspace& w, double maxAngle) {
  const Trial t = MakeTrial(w.setting, w.params);
  if (!t.ok) return 0;
  Vec3 real[3];
  latmath::Dual(t.g, real);
  int used = 0;
  for (int i = 0; i < w.count; ++i) {
    BandWork& b = w.bands[i];
    const Vec3 n = NormalFrom(b, t.px, t.py, t.pz);
    b.used = IndexNormal(n, real, t.g, maxAngle, 3 * w.sigmaDirection, b.h);
    b.order = 0;
    if (!b.used) continue;
    ++used;
    if (b.gMeasured > 0) {
      const double g = Norm(latmath::Combine(t.g, b.h[0], b.h[1], b.h[2]));
      const double order = std::round(b.gMeasured / g);
      if (order >= 1 && std::fabs(order * g - b.gMeasured) < 0.1 * b.gMeasured) b.order = order;
    }
  }
  return used;
}

// The scatter of each kind of residual at the current parameters, with the floors.
void EstimateSigmas(Workspace& w, const PcRefineInput& in, double* rmsAngle, double* widthRms) {
  const Trial t = MakeTrial(w.setting, w.params);
  double dirSquares = 0, widthSquares = 0;
  int directions = 0, widths = 0;
  for (int i = 0; i < w.count; ++i) {
    const BandWork& b = w.bands[i];
    if (!b.used) continue;
    double r[4];
    const int n = Residuals(b, t, r);
    dirSquares += r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
    directions += 2;
    if (n == 4) {
      widthSquares += r[3] * r[3];
      ++widths;
    }
  }
  int free = 0;
  for (int p = 0; p < w.nParams; ++p) free += w.active[p];
  // The parameters share the degrees of freedom of both kinds in proportion to their counts.
  const double total = directions + widths;
  const double dirDof = std::max(1.0, directions - free * directions / total);
  const double widthDof = std::max(1.0, widths - free * widths / total);
  *rmsAngle = directions ? std::sqrt(dirSquares / (directions / 2.0)) : 0;
  *widthRms = widths ? std::sqrt(widthSquares / widths) : 0;
  w.sigmaDirection = std::max(in.directionSigma, std::sqrt(dirSquares / dirDof));
  w.sigmaWidth = std::max(in.widthSigma, widths ? std::sqrt(widthSquares / widthDof) : 0.0);
}

// The start: the basis made right-handed, turned so that the row's unique axis is where its
// metric puts it (c for tetragonal and hexagonal, b for monoclinic), the orientation and the
// free parameters.
bool PrepareSetting(const PcRefineInput& in, Workspace& w) {
  Vec3 a[3] = {in.realBasis[0], in.realBasis[1], in.realBasis[2]};
  if (latmath::Triple(a[0], a[1], a[2]) < 0)
    for (Vec3& v : a) v = Scale(v, -1);
  CellSetting& s = w.setting;
  s.kind = KindOfRow(in.row);
  auto lengthOf = [&](int i) { return Norm(a[i]); };
  auto angleOf = [&](int i, int j) { return latmath::AngleRad(a[i], a[j]); };
  auto rotateBy = [&](int shift) {   // cyclic, keeps the handedness
    const Vec3 b[3] = {a[0], a[1], a[2]};
    for (int i = 0; i < 3; ++i) a[i] = b[(i + shift) % 3];
  };
  if (s.kind == CellKind::Tetragonal || s.kind == CellKind::Hexagonal) {
    int unique = 2;
    double worst = -1;
    for (int i = 0; i < 3; ++i) {
      const double others = (lengthOf((i + 1) % 3) + lengthOf((i + 2) % 3)) / 2;
      const double off = std::fabs(lengthOf(i) - others) / others;
      if (off > worst) {
        worst = off;
        unique = i;
      }
    }
    rotateBy((unique + 1) % 3);   // the unique axis becomes c
  } else if (s.kind == CellKind::Monoclinic) {
    int unique = 1;
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
      const double off = std::max(std::fabs(angleOf(i, (i + 1) % 3) - kHalfPi),
                                  std::fabs(angleOf(i, (i + 2) % 3) - kHalfPi));
      if (off < best) {
        best = off;
        unique = i;
      }
    }
    rotateBy((unique + 2) % 3);   // the unique axis becomes b
  }
  const double len[3] = {lengthOf(0), lengthOf(1), lengthOf(2)};
  const double alpha = angleOf(1, 2), beta = angleOf(0, 2), gamma = angleOf(0, 1);
  if (!(len[0] > 0 && len[1] > 0 && len[2] > 0)) return false;
  const double mean = (len[0] + len[1] + len[2]) / 3;
  switch (s.kind) {
    case CellKind::Cubic: s.q0[0] = mean; break;
    case CellKind::Hexagonal:
      s.q0[0] = (len[0] + len[1]) / 2;
      s.q0[1] = len[2];
      s.gamma0 = std::fabs(gamma - 2 * kHalfPi / 3) < std::fabs(gamma - 4 * kHalfPi / 3) ? 2 * kHalfPi / 3
                                                                                        : 4 * kHalfPi / 3;
      break;
    case CellKind::Rhombohedral:
      s.q0[0] = mean;
      s.q0[1] = (alpha + beta + gamma) / 3;
      break;
    case CellKind::Tetragonal: s.q0[0] = (len[0] + len[1]) / 2; s.q0[1] = len[2]; break;
    case CellKind::Orthorhombic: std::copy(len, len + 3, s.q0); break;
    case CellKind::Monoclinic: std::copy(len, len + 3, s.q0); s.q0[3] = beta; break;
    case CellKind::Triclinic:
      std::copy(len, len + 3, s.q0);
      s.q0[3] = alpha;
      s.q0[4] = beta;
      s.q0[5] = gamma;
      break;
  }
  // Crystal frame: x along a, z along a x b; the detector images of x, y, z are r0's columns.
  const Vec3 x = Unit(a[0]);
  const Vec3 z = Unit(Cross(a[0], a[1]));
  const Vec3 y = Cross(z, x);
  const Vec3 cols[3] = {x, y, z};
  for (int j = 0; j < 3; ++j) {
    s.r0.m[0][j] = cols[j].x;
    s.r0.m[1][j] = cols[j].y;
    s.r0.m[2][j] = cols[j].z;
  }
  return std::isfinite(z.x) && std::isfinite(z.y) && std::isfinite(z.z) && Norm(z) > 0.5;
}

void Covariance(const Normal& eq, double sigma[kMaxParams]) {
  std::fill(sigma, sigma + kMaxParams, INFINITY);
  for (int j = 0; j < eq.n; ++j) {
    double e[kMaxParams] = {}, x[kMaxParams];
    e[j] = 1;
    if (!CholeskySolve(eq.a, eq.n, e, x)) return;
    sigma[eq.index[j]] = x[j] > 0 ? std::sqrt(x[j]) : INFINITY;
  }
}

// Refits with re-estimated weights, re-indexing on the way; fills the PC's sigmas.
bool RefineRounds(Workspace& w, const PcRefineInput& in, PcRefinement& out, double sigma[kMaxParams]) {
  for (int round = 0; round < kWeightRounds; ++round) {
    if (!Fit(w)) return false;
    EstimateSigmas(w, in, &out.rmsAngle, &out.widthRms);
    const double tolerance = std::min(kPcRefineIndexAngle, std::max(6 * w.sigmaDirection, 0.25 * kDegree));
    if (IndexBands(w, tolerance) < 5) return false;
  }
  if (!Fit(w)) return false;
  EstimateSigmas(w, in, &out.rmsAngle, &out.widthRms);
  Normal eq;
  if (!BuildNormal(w, eq)) return false;
  Covariance(eq, sigma);
  return true;
}

}  // namespace

PcRefinement RefinePcWithLattice(const PcRefineInput& in) {
  PcRefinement out;
  out.row = in.row;
  out.declared = in.pc;
  out.pc = in.pc;
  if (!in.bands || in.count <= 0 || !(in.pc.z > 0)) return out;
  Workspace w;
  if (!PrepareSetting(in, w)) return out;
  w.count = std::min(in.count, kMaxTraces);
  for (int i = 0; i < w.count; ++i) {
    const PcRefineBand& src = in.bands[i];
    BandWork& b = w.bands[i];
    b.x0 = src.trace.x0;
    b.y0 = src.trace.y0;
    b.ta = src.trace.a;
    b.tb = src.trace.b;
    b.gMeasured = std::isfinite(src.g) && src.g > 0 ? src.g : 0;
  }
  const int freeCell = FreeCellParameters(w.setting.kind);
  w.nParams = kCellOffset + freeCell;
  const double declared[3] = {in.pc.x, in.pc.y, in.pc.z};
  auto reset = [&] {
    std::fill(w.params, w.params + kMaxParams, 0.0);
    std::copy(declared, declared + 3, w.params);
    std::copy(w.setting.q0, w.setting.q0 + freeCell, w.params + kCellOffset);
  };
  reset();
  w.sigmaDirection = in.directionSigma;
  w.sigmaWidth = in.widthSigma;
  if (IndexBands(w, kPcRefineIndexAngle) < 5) return out;
  int widths = 0;
  for (int i = 0; i < w.count; ++i) widths += w.bands[i].used && w.bands[i].order > 0;
  std::fill(w.active, w.active + kMaxParams, false);
  std::fill(w.active, w.active + w.nParams, true);
  // Directions say nothing of the scale: without a measured width the first length stays.
  if (widths == 0) w.active[kCellOffset] = false;

  double sigma[kMaxParams];
  bool ok = RefineRounds(w, in, out, sigma);
  out.zDetermined = ok && sigma[2] <= kMaxPcSigma;
  if (!out.zDetermined) {
    // z kept at the declared value: refine x and y alone. Where the data cannot tell z, x and y
    // may lean on it: the same fit with z moved by kZProbe measures how far, and the declared
    // z's own uncertainty then adds to theirs; x and y that follow z closely are not
    // determinable either.
    auto fitWithZ = [&](double z, double* xy, double* sxy) {
      reset();
      w.params[2] = z;
      w.sigmaDirection = in.directionSigma;
      w.sigmaWidth = in.widthSigma;
      IndexBands(w, kPcRefineIndexAngle);
      w.active[2] = false;
      const bool fitted = RefineRounds(w, in, out, sxy);
      xy[0] = w.params[0];
      xy[1] = w.params[1];
      return fitted;
    };
    constexpr double kZProbe = 0.01;
    double probe[2], probeSigma[kMaxParams], xy[2];
    const bool probed = fitWithZ(declared[2] + kZProbe, probe, probeSigma);
    ok = fitWithZ(declared[2], xy, sigma) && probed;
    for (int k = 0; k < 2 && ok; ++k) {
      const double lean = (probe[k] - xy[k]) / kZProbe;
      if (std::fabs(lean) > kMaxPcLeanOnZ) sigma[k] = INFINITY;
      sigma[k] = std::sqrt(sigma[k] * sigma[k] + lean * lean * in.pcSigma * in.pcSigma);
    }
    sigma[2] = 0;
  }
  out.ran = ok;
  out.iterations = w.iterations;
  out.bands = 0;
  out.widths = 0;
  for (int i = 0; i < w.count; ++i) {
    out.bands += w.bands[i].used;
    out.widths += w.bands[i].used && w.bands[i].order > 0;
  }
  out.determined = ok && sigma[0] <= kMaxPcSigma && sigma[1] <= kMaxPcSigma;
  if (!out.determined) {
    out.zDetermined = false;
    return out;
  }
  out.pc = {float(w.params[0]), float(w.params[1]), float(w.params[2])};
  out.sigma = {float(sigma[0]), float(sigma[1]), float(sigma[2])};
  double p[6];
  SixOf(w.setting, w.params + kCellOffset, p);
  out.a = p[0];
  out.b = p[1];
  out.c = p[2];
  out.alpha = p[3];
  out.beta = p[4];
  out.gamma = p[5];
  return out;
}

}  // namespace varnex
