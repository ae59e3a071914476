// Refinement of the reciprocal basis against every measured band, and the figures of each lattice
// solution: refined cell with standard uncertainties, misfit, bands indexed and a figure of merit.
//
// Each band gives an observed reciprocal vector g = n / d. On a basis b1, b2, b3 it is indexed by
// h_i = round(g . a_i) (a_i the dual basis) and predicted as h1 b1 + h2 b2 + h3 b3. The residual
// is split alike along and across the band normal (width and direction errors of about equal
// relative size), so each band weighs 1/(sigma |g|)^2 in all three components; the normal
// equations then separate into three 3 x 3 systems with one matrix, H^T W H.
#include <algorithm>
#include <cmath>

#include "crystal/lattice_calculator.h"
#include "crystal/lattice_math.h"
#include "model/small_solve.h"

namespace varnex {

using namespace latmath;

namespace {

constexpr double kDeg = 57.29577951308232;
constexpr double kPiD = 3.14159265358979323846;
// The widths' relative sigma in the robust start (see RefineFromBands).
constexpr double kStartSigma = 0.05;

// Inverse of a symmetric 3 x 3 matrix by its adjugate; false when (nearly) singular.
bool Inverse3(const double m[3][3], double inv[3][3]) {
  const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
  const double scale = std::fabs(m[0][0] * m[1][1] * m[2][2]);
  if (!(std::fabs(det) > 1e-12 * scale) || !std::isfinite(det)) return false;
  const double r = 1 / det;
  inv[0][0] = c00 * r;
  inv[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * r;
  inv[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * r;
  inv[1][0] = c01 * r;
  inv[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * r;
  inv[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * r;
  inv[2][0] = c02 * r;
  inv[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * r;
  inv[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * r;
  return true;
}

// Solves the symmetric positive system m x = b (n <= 9) by Cholesky, and gives m's inverse when
// asked; false when not definite.
bool SolveSymmetric(int n, const double m[9][9], const double b[9], double x[9], double inverse[9][9]) {
  SmallCholesky<9> cholesky;
  if (!cholesky.Factor(m, n)) return false;
  cholesky.Solve(b, x);
  if (inverse) cholesky.Inverse(inverse);
  return true;
}

Vec3 BandVector(const MeasuredBand& b) { return Scale(b.normal, 1.0 / b.d); }

// Round to the nearest integer (ties to even) by the 1.5 * 2^52 shift; indices stay far below 2^31.
inline double RoundShift(double x) {
  constexpr double kShift = 6755399441055744.0;
  return (x + kShift) - kShift;   // not folded: IEEE arithmetic, no fast-math
}

inline MillerIndex Index(const Vec3& g, const Vec3 dual[3]) {
  return {int32_t(RoundShift(Dot(g, dual[0]))), int32_t(RoundShift(Dot(g, dual[1]))),
          int32_t(RoundShift(Dot(g, dual[2])))};
}

// Squared misfit of g indexed h on basis b, in units of (sigma |g|)^2.
inline double Misfit2(const Vec3& g, double g2, const MillerIndex& h, const Vec3 b[3]) {
  const Vec3 p = Combine(b, h.h, h.k, h.l);
  return Norm2(Sub(g, p)) / (kBandSigma * kBandSigma * g2);
}


bool IsZero(const MillerIndex& h) { return h.h == 0 && h.k == 0 && h.l == 0; }

// Cell parameters of a basis: lengths and angles (radians).
void CellOf(const Vec3 a[3], double p[6]) {
  p[0] = Norm(a[0]);
  p[1] = Norm(a[1]);
  p[2] = Norm(a[2]);
  p[3] = AngleRad(a[1], a[2]);
  p[4] = AngleRad(a[0], a[2]);
  p[5] = AngleRad(a[0], a[1]);
}

// The metric a solution of this row must have: equal lengths averaged, fixed angles set.
void Symmetrize(int row, double p[6]) {
  const double right = kPiD / 2;
  switch (row) {
    case kCubicP: case kCubicI: case kCubicF: {
      const double m = (p[0] + p[1] + p[2]) / 3;
      p[0] = p[1] = p[2] = m;
      p[3] = p[4] = p[5] = right;
      break;
    }
    case kHexagonalP: {
      const double m = (p[0] + p[1]) / 2;
      p[0] = p[1] = m;
      p[3] = p[4] = right;
      p[5] = 2 * kPiD / 3;
      break;
    }
    case kRhombohedral: {
      const double m = (p[0] + p[1] + p[2]) / 3, al = (p[3] + p[4] + p[5]) / 3;
      p[0] = p[1] = p[2] = m;
      p[3] = p[4] = p[5] = al;
      break;
    }
    case kTetragonalP: case kTetragonalI: {
      const double m = (p[0] + p[1]) / 2;
      p[0] = p[1] = m;
      p[3] = p[4] = p[5] = right;
      break;
    }
    case kOrthorhombicP: case kOrthorhombicC: case kOrthorhombicI: case kOrthorhombicF:
      p[3] = p[4] = p[5] = right;
      break;
    case kMonoclinicP: case kMonoclinicC:
      // b unique: perpendicular to a and c.
      p[3] = p[5] = right;
      break;
    default: break;
  }
}

// Basis with the given parameters: a along x, b in the xy plane; c on the side `hand` (+1/-1).
void StandardBasis(const double p[6], double hand, Vec3 a[3]) {
  const double ca = std::cos(p[3]), cb = std::cos(p[4]), cg = std::cos(p[5]), sg = std::sin(p[5]);
  a[0] = {p[0], 0, 0};
  a[1] = {p[1] * cg, p[1] * sg, 0};
  const double cy = (ca - cb * cg) / sg;
  const double cz = std::sqrt(std::max(0.0, 1 - cb * cb - cy * cy));
  a[2] = {p[2] * cb, p[2] * cy, hand * p[2] * cz};
}

// The rotation R closest to M (polar decomposition by the iteration X <- (X + X^-T)/2).
void NearestRotation(double m[3][3]) {
  for (int it = 0; it < 30; ++it) {
    double t[3][3], inv[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) t[i][j] = m[j][i];
    // inverse of the transpose, through the general adjugate
    const double c00 = t[1][1] * t[2][2] - t[1][2] * t[2][1];
    const double c01 = t[1][2] * t[2][0] - t[1][0] * t[2][2];
    const double c02 = t[1][0] * t[2][1] - t[1][1] * t[2][0];
    const double det = t[0][0] * c00 + t[0][1] * c01 + t[0][2] * c02;
    if (!(std::fabs(det) > 1e-300)) return;
    const double r = 1 / det;
    inv[0][0] = c00 * r;
    inv[0][1] = (t[0][2] * t[2][1] - t[0][1] * t[2][2]) * r;
    inv[0][2] = (t[0][1] * t[1][2] - t[0][2] * t[1][1]) * r;
    inv[1][0] = c01 * r;
    inv[1][1] = (t[0][0] * t[2][2] - t[0][2] * t[2][0]) * r;
    inv[1][2] = (t[0][2] * t[1][0] - t[0][0] * t[1][2]) * r;
    inv[2][0] = c02 * r;
    inv[2][1] = (t[0][1] * t[2][0] - t[0][0] * t[2][1]) * r;
    inv[2][2] = (t[0][0] * t[1][1] - t[0][1] * t[1][0]) * r;
    double change = 0;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        const double v = (m[i][j] + inv[i][j]) / 2;
        change += std::fabs(v - m[i][j]);
        m[i][j] = v;
      }
    if (change < 1e-14) return;
  }
}

// Fit passes: the indices settle in 3 to 5; a band on the 3 sigma edge may flip for ever.
constexpr int kMaxPasses = 8;

int Multiplicity(int row) {
  switch (row) {
    case kCubicI: case kTetragonalI: case kOrthorhombicC: case kOrthorhombicI: case kMonoclinicC:
      return 2;
    case kCubicF: case kOrthorhombicF:
      return 4;
    default:
      return 1;
  }
}

}  // namespace

// Squared misfit of g indexed h on basis b: the part along g in units of sigmaAlong_ |g| (the
// width's error), the part across in units of sigmaAcross_ |g| (the direction's).
double LatticeCalculator::BandMisfit2(int i, const MillerIndex& h, const Vec3 b[3]) const {
  const Vec3& g = bandG_[i];
  const double g2 = bandG2_[i];
  const Vec3 r = Sub(g, Combine(b, h.h, h.k, h.l));
  const double along = Dot(r, g);
  const double a2 = along * along / g2;
  const double c2 = std::max(0.0, Norm2(r) - a2);
  return (a2 / (sigmaAlong_ * sigmaAlong_) + c2 / (sigmaAcross_ * sigmaAcross_)) / g2;
}

// Indexes the bands on `start` (first pass under `threshold` sigma, then 3 sigma), fits the basis
// to the indexed bands and repeats until the indices no longer change. Returns the number of
// bands indexed under 3 sigma by the final basis, 0 when the fit cannot be made.
int LatticeCalculator::IndexAndFit(const Vec3 start[3], double threshold, int passes,
                                   Refinement& out, int abandonBelow) {
  const int n = measuredCount;
  // Equal sigmas along and across: one weight per band, three 3 x 3 systems with one matrix.
  const bool isotropic = sigmaAlong_ == sigmaAcross_;
  const double isoFactor = (kBandSigma / sigmaAlong_) * (kBandSigma / sigmaAlong_);
  Vec3 b[3] = {start[0], start[1], start[2]};
  double ninv[3][3] = {};
  double bigInverse[9][9] = {};
  bool fitted = false;
  uint64_t hashes[2] = {1, 2};   // index sets of the two previous passes: a 2-cycle stops too
  for (int pass = 0; pass < passes; ++pass) {
    uint64_t hash = 1469598103934665603ull;
    const double limit = pass == 0 ? threshold : 3.0;
    Vec3 dual[3];
    Dual(b, dual);
    double nm[3][3] = {};
    Vec3 rhs[3] = {};
    double big[9][9] = {}, bigRhs[9] = {};
    int used = 0;
    bool same = pass > 0;
    const double limit2 = limit * limit;
    for (int i = 0; i < n; ++i) {
      const Vec3& g = bandG_[i];
      MillerIndex h = Index(g, dual);
      if (IsZero(h) || !((isotropic ? isoFactor * Misfit2(g, bandG2_[i], h, b) : BandMisfit2(i, h, b)) < limit2)) h = {};
      if (!(h == bandIndexPrev_[i])) same = false;
      bandIndex_[i] = h;
      // Unsigned arithmetic: a far-off start can give indices whose products overflow an int.
      hash = (hash ^ uint64_t(uint32_t(h.h) * 7919u + uint32_t(h.k) * 104729u + uint32_t(h.l) * 1299709u +
                              uint32_t(i))) * 1099511628211ull;
      if (IsZero(h)) continue;
      ++used;
      const double w = isoFactor * bandWeight_[i];
      const double hv[3] = {double(h.h), double(h.k), double(h.l)};
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) nm[r][c] += w * hv[r] * hv[c];
        rhs[r] = Add(rhs[r], Scale(g, w * hv[r]));
      }
      if (!isotropic) {
        // W = wA u u^T + wC (I - u u^T): block (r, s) of the 9 x 9 normal matrix gains h_r h_s W.
        const double g2 = bandG2_[i];
        const double wa = 1 / (sigmaAlong_ * sigmaAlong_ * g2), wc = 1 / (sigmaAcross_ * sigmaAcross_ * g2);
        const double gv[3] = {g.x, g.y, g.z};
        double wm[3][3];
        for (int c = 0; c < 3; ++c)
          for (int d = 0; d < 3; ++d) wm[c][d] = (wa - wc) * gv[c] * gv[d] / g2 + (c == d ? wc : 0);
        for (int r = 0; r < 3; ++r) {
          for (int q = 0; q < 3; ++q) {
            const double hh = hv[r] * hv[q];
            for (int c = 0; c < 3; ++c)
              for (int d = 0; d < 3; ++d) big[3 * r + c][3 * q + d] += hh * wm[c][d];
          }
          for (int c = 0; c < 3; ++c) bigRhs[3 * r + c] += hv[r] * wa * gv[c];
        }
      }
    }
    if (fitted && (same || hash == hashes[0])) break;
    hashes[0] = hashes[1];
    hashes[1] = hash;
    if (used < 4 || !Inverse3(nm, ninv)) return 0;
    // A start that still explains far fewer bands than the best so far after its first 3 sigma
    // pass will not overtake it.
    if (pass >= 1 && used < abandonBelow) return 0;
    // Converged also when the basis no longer moves (a band on the 3 sigma edge may flip).
    double moved = 0;
    double x9[9];
    if (!isotropic && !SolveSymmetric(9, big, bigRhs, x9, bigInverse)) return 0;
    for (int r = 0; r < 3; ++r) {
      const Vec3 next = isotropic ? Add(Add(Scale(rhs[0], ninv[r][0]), Scale(rhs[1], ninv[r][1])), Scale(rhs[2], ninv[r][2]))
                                  : Vec3{x9[3 * r], x9[3 * r + 1], x9[3 * r + 2]};
      moved = std::max(moved, Norm(Sub(next, b[r])) / Norm(next));
      b[r] = next;
    }
    for (int i = 0; i < n; ++i) bandIndexPrev_[i] = bandIndex_[i];
    const bool settled = fitted && moved < 0.02 * kBandSigma;
    fitted = true;
    if (settled) break;
  }
  if (!fitted) return 0;
  // Statistics of the final basis under 3 sigma.
  Vec3 dual[3];
  Dual(b, dual);
  int indexed = 0;
  double chi2 = 0, rel2 = 0, alongSum = 0;
  for (int i = 0; i < n; ++i) {
    const Vec3& g = bandG_[i];
    const MillerIndex h = Index(g, dual);
    if (IsZero(h)) continue;
    const double e2 = isotropic ? isoFactor * Misfit2(g, bandG2_[i], h, b) : BandMisfit2(i, h, b);
    if (!(e2 < 9.0)) continue;
    ++indexed;
    chi2 += e2;
    rel2 += Norm2(Sub(g, Combine(b, h.h, h.k, h.l))) / bandG2_[i];
    alongSum += [&] {
      const double a = Dot(Sub(g, Combine(b, h.h, h.k, h.l)), g);
      return a * a / (bandG2_[i] * bandG2_[i]);
    }();
  }
  out.done = true;
  for (int k = 0; k < 3; ++k) out.basis[k] = b[k];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out.normalInverse[r][c] = ninv[r][c];
  // Covariance of the basis at unit variance factor, in the order (vector r, component c).
  for (int i = 0; i < 9; ++i)
    for (int j = 0; j < 9; ++j)
      out.covariance[i][j] = isotropic ? (i % 3 == j % 3 ? ninv[i / 3][j / 3] : 0) : bigInverse[i][j];
  out.sigmaAlong = sigmaAlong_;
  out.sigmaAcross = sigmaAcross_;
  out.alongSquares = alongSum;
  out.acrossSquares = std::max(0.0, rel2 - alongSum);
  out.indexed = indexed;
  out.rms = indexed ? std::sqrt(rel2 / indexed) : 0;
  // chi^2 per degree of freedom; with residuals at rounding level it is no estimate of the
  // errors, which zone-derived widths can hide completely (they form an exactly consistent,
  // possibly sheared, lattice).
  out.varianceFactor = 3 * indexed > 9 ? chi2 / (3 * indexed - 9) : 1.0;
  return indexed;
}

// The free fit over every measured band: a robust start, the basis re-expressed on a coarser
// reciprocal lattice where the indices ask for one, then weighted by the sigmas its residuals
// show. A band no candidate explains is left out of the fit.
void LatticeCalculator::RefineFromBands() {
  refinement = Refinement{};
  const int n = measuredCount;
  if (n < 5) return;
  for (int i = 0; i < n; ++i) {
    bandG_[i] = BandVector(measuredBands[i]);
    bandG2_[i] = Norm2(bandG_[i]);
    bandWeight_[i] = 1 / (kBandSigma * kBandSigma * bandG2_[i]);
  }
  Refinement winner;
  if (!RobustStart(winner)) {
    sigmaAlong_ = sigmaAcross_ = kBandSigma;
    return;
  }
  CoarsenSublattice(winner);
  ReweightFromResiduals(winner);
  sigmaAlong_ = sigmaAcross_ = kBandSigma;
  refinement = winner;
}

// Candidate bases from the short vectors and the widest bands, ranked by a quick count of the
// bands they index; the best few refined, the one that indexes most bands (then with the
// smallest misfit) wins. False when none can be fitted.
bool LatticeCalculator::RobustStart(Refinement& winner) {
  const int n = measuredCount;
  constexpr int kPool = kPoolShortest + kPoolMeasured;
  Vec3 pool[kPool];
  int pooled = 0;
  const double distinct = std::cos(5.0 / kDeg);
  auto offer = [&](const Vec3& g) {
    const Vec3 u = Unit(g);
    for (int i = 0; i < pooled; ++i)
      if (std::fabs(Dot(u, Unit(pool[i]))) > distinct) return false;
    pool[pooled++] = g;
    return true;
  };
  for (int i = 0, taken = 0; i < shortestVectorCount && taken < kPoolShortest; ++i)
    if (offer(Scale(shortestVectors[i].u, 1.0 / shortestVectors[i].d))) ++taken;
  for (int i = 0; i < std::min(n, kPoolMeasured); ++i) offer(BandVector(measuredBands[i]));

  struct Candidate {
    int count = -1;
    int16_t i = 0, j = 0, k = 0;
  };
  Candidate best[kRefinedCandidates];
  const int quick = std::min(n, kQuickCountBands);
  for (int i = 0; i < pooled; ++i)
    for (int j = i + 1; j < pooled; ++j)
      for (int k = j + 1; k < pooled; ++k) {
        const Vec3 b[3] = {pool[i], pool[j], pool[k]};
        const double det = Triple(b[0], b[1], b[2]);
        if (!(std::fabs(det) > 0.1 * Norm(b[0]) * Norm(b[1]) * Norm(b[2]))) continue;
        Vec3 dual[3];
        Dual(b, dual);
        int count = 0;
        for (int q = 0; q < quick; ++q) {
          const MillerIndex h = Index(bandG_[q], dual);
          if (!IsZero(h) && Misfit2(bandG_[q], bandG2_[q], h, b) < 81.0) ++count;
        }
        // Keep the best few, earlier triples first among equal counts.
        int pos = kRefinedCandidates;
        while (pos > 0 && best[pos - 1].count < count) --pos;
        if (pos >= kRefinedCandidates) continue;
        for (int m = kRefinedCandidates - 1; m > pos; --m) best[m] = best[m - 1];
        best[pos] = {count, int16_t(i), int16_t(j), int16_t(k)};
      }

  Refinement trial;
  auto refineCandidates = [&](double along, double across) {
    winner = Refinement{};
    sigmaAlong_ = along;
    sigmaAcross_ = across;
    for (const Candidate& c : best) {
      if (c.count < 4) continue;
      const Vec3 start[3] = {pool[c.i], pool[c.j], pool[c.k]};
      // A start whose vectors all lie on the lattice already refined spans that lattice or a
      // sublattice of it: it can only converge to it again, or index fewer bands.
      if (winner.done) {
        Vec3 wd[3];
        Dual(winner.basis, wd);
        bool integral = true;
        for (int r = 0; r < 3 && integral; ++r)
          for (int k = 0; k < 3 && integral; ++k) {
            const double x = Dot(start[r], wd[k]);
            if (std::fabs(x - std::round(x)) > 0.15) integral = false;
          }
        if (integral) continue;
      }
      for (int i = 0; i < n; ++i) bandIndexPrev_[i] = {};
      if (IndexAndFit(start, 9.0, kMaxPasses, trial, winner.done ? winner.indexed * 3 / 4 : 0) == 0)
        continue;
      if (!winner.done || trial.indexed > winner.indexed ||
          (trial.indexed == winner.indexed && trial.rms < winner.rms))
        winner = trial;
    }
  };
  // The widths taken as good to a few percent (what a user measures on a real pattern: at 1 %
  // the 3 sigma indexing drops most bands of a few percent width error, and the fit follows a
  // false cell), the directions to 1 %. The rounds below estimate both from the residuals.
  refineCandidates(kStartSigma, kBandSigma);
  return winner.done;
}

void LatticeCalculator::CoarsenSublattice(Refinement& winner) {
  const int n = measuredCount;
  Refinement trial;
  // Indices confined to a sublattice (all of one parity class): the bands belong to a coarser
  // reciprocal lattice, i.e. a larger real cell; re-express the basis on it and refine again.
  for (int round = 0; round < 3; ++round) {
    Vec3 dual[3];
    Dual(winner.basis, dual);
    int parity = 0;
    for (int p = 1; p < 8 && !parity; ++p) {
      bool all = true;
      for (int i = 0; i < n && all; ++i) {
        const Vec3& g = bandG_[i];
        const MillerIndex h = Index(g, dual);
        if (IsZero(h) || !(Misfit2(g, bandG2_[i], h, winner.basis) < 9.0)) continue;
        const int s = ((p & 1) ? h.h : 0) + ((p & 2) ? h.k : 0) + ((p & 4) ? h.l : 0);
        if (s % 2 != 0) all = false;
      }
      if (all) parity = p;
    }
    if (!parity) break;
    // Generators of {h : p . h even}: 2 e_i for one i in p, and e_j + p_j e_i for the others.
    const int pi = (parity & 1) ? 0 : (parity & 2) ? 1 : 2;
    Vec3 coarse[3];
    for (int r = 0; r < 3; ++r) {
      if (r == pi) {
        coarse[r] = Scale(winner.basis[pi], 2);
      } else {
        const bool inP = (parity >> r) & 1;
        coarse[r] = inP ? Add(winner.basis[r], winner.basis[pi]) : winner.basis[r];
      }
    }
    for (int i = 0; i < n; ++i) bandIndexPrev_[i] = {};
    if (IndexAndFit(coarse, 3.0, kMaxPasses, trial) < winner.indexed) break;
    winner = trial;
  }
}

void LatticeCalculator::ReweightFromResiduals(Refinement& winner) {
  const int n = measuredCount;
  Refinement trial;
  // Shape from the directions, scale from the widths: the residuals along the band normals (the
  // widths' errors) and across them (the directions') give one sigma each, never below that of a
  // direction drawn to a fraction of a pixel (and across, of the PC's), and the fit is weighted
  // and the bands are indexed with them. The directions, usually far better than the widths, then fix the cell's shape.
  // A wrong PC turns all directions coherently; its sigma over the PC's distance is part of the
  // directions' floor.
  const double pcTerm = pcDistance > 0 ? pcSigma / pcDistance : 0;
  const double acrossFloor = std::hypot(directionSigma, pcTerm);
  for (int round = 0; round < 3; ++round) {
    const int m = winner.indexed;
    if (m < 5) break;
    const double along = std::sqrt(winner.alongSquares / std::max(1, m - 3));
    const double across = std::sqrt(winner.acrossSquares / std::max(1, 2 * m - 6));
    sigmaAlong_ = std::clamp(along, directionSigma, kMaxBandSigma);
    sigmaAcross_ = std::clamp(across, acrossFloor, kMaxBandSigma);
    if (sigmaAlong_ == kBandSigma && sigmaAcross_ == kBandSigma) sigmaAcross_ = std::nextafter(kBandSigma, 1.0);
    for (int i = 0; i < n; ++i) bandIndexPrev_[i] = {};
    if (IndexAndFit(winner.basis, 3.0, kMaxPasses, trial) < std::max(5, winner.indexed * 3 / 4)) break;
    winner = trial;
  }
}

// Refined cell of solution `row` with uncertainties propagated from the basis covariance, and
// how well the cell with the row's exact metric explains the bands.
void LatticeCalculator::SolutionFigures(int row) {
  BravaisSolution& s = solutions[row];
  const Vec3* b = refinement.done ? refinement.basis : reciprocalBasis;
  // The solution's vectors as integer combinations of the dual of b.
  double m[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = std::round(Dot(s.basis[i], b[j]));
  auto params = [&](const Vec3 basis[3], double p[6]) {
    Vec3 d[3], a[3];
    Dual(basis, d);
    for (int i = 0; i < 3; ++i) a[i] = Combine(d, m[i][0], m[i][1], m[i][2]);
    CellOf(a, p);
    Symmetrize(row, p);
  };
  double p0[6];
  params(b, p0);
  // d p / d b_jc by central differences; Cov(b_ic, b_jd) = s^2 (H^T W H)^-1_ij delta_cd.
  double jac[6][3][3];
  for (int j = 0; j < 3; ++j)
    for (int c = 0; c < 3; ++c) {
      Vec3 plus[3] = {b[0], b[1], b[2]}, minus[3] = {b[0], b[1], b[2]};
      const double h = 1e-6 * Norm(b[j]);
      double* pc = c == 0 ? &plus[j].x : c == 1 ? &plus[j].y : &plus[j].z;
      double* mc = c == 0 ? &minus[j].x : c == 1 ? &minus[j].y : &minus[j].z;
      *pc += h;
      *mc -= h;
      double pp[6], pm[6];
      params(plus, pp);
      params(minus, pm);
      for (int k = 0; k < 6; ++k) jac[k][j][c] = (pp[k] - pm[k]) / (2 * h);
    }
  double sig[6] = {0, 0, 0, 0, 0, 0};
  if (refinement.done) {
    for (int k = 0; k < 6; ++k) {
      double v = 0;
      for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j)
            v += jac[k][i][c] * refinement.normalInverse[i][j] * jac[k][j][c];
      sig[k] = std::sqrt(std::max(0.0, v * refinement.varianceFactor));
    }
  }
  s.a = p0[0];
  s.b = p0[1];
  s.c = p0[2];
  s.alpha = p0[3];
  s.beta = p0[4];
  s.gamma = p0[5];
  s.sigma = {sig[0], sig[1], sig[2], sig[3], sig[4], sig[5]};

  // The cell of exact metric in the solution's orientation: rotation nearest to sum a_i s_i^T.
  const double hand = Triple(s.basis[0], s.basis[1], s.basis[2]) < 0 ? -1 : 1;
  Vec3 stdBasis[3];
  StandardBasis(p0, hand, stdBasis);
  double rot[3][3] = {};
  for (int i = 0; i < 3; ++i) {
    const double sv[3] = {s.basis[i].x, s.basis[i].y, s.basis[i].z};
    const double tv[3] = {stdBasis[i].x, stdBasis[i].y, stdBasis[i].z};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) rot[r][c] += sv[r] * tv[c];
  }
  NearestRotation(rot);
  Vec3 ideal[3], idealRec[3];
  for (int i = 0; i < 3; ++i) {
    const Vec3& t = stdBasis[i];
    ideal[i] = {rot[0][0] * t.x + rot[0][1] * t.y + rot[0][2] * t.z,
                rot[1][0] * t.x + rot[1][1] * t.y + rot[1][2] * t.z,
                rot[2][0] * t.x + rot[2][1] * t.y + rot[2][2] * t.z};
  }
  s.volume = std::fabs(Triple(ideal[0], ideal[1], ideal[2]));
  Dual(ideal, idealRec);
  int indexed = 0;
  double rel2 = 0, eps = 0, gmax = 0;
  for (int i = 0; i < measuredCount; ++i) {
    const Vec3& g = bandG_[i];
    gmax = std::max(gmax, std::sqrt(bandG2_[i]));
    MillerIndex h = Index(g, ideal);
    if (IsZero(h)) continue;
    const double e2 = Misfit2(g, bandG2_[i], h, idealRec);
    if (!(e2 < 9.0)) continue;
    ++indexed;
    rel2 += e2 * kBandSigma * kBandSigma;
    eps += 2 * Norm(g) * Norm(Sub(g, Combine(idealRec, h.h, h.k, h.l)));
  }
  s.indexed = indexed;
  s.rms = indexed ? std::sqrt(rel2 / indexed) : 0;
  // de Wolff's M = Q_max / (2 <|dQ|> N), Q = 1/d^2, with N the number of lattice planes up to
  // Q_max, (2 pi / 3) g_max^3 V_primitive, and the misfit taken in three dimensions
  // (|dQ| ~ 2 |g| |dg|); scaled by the fraction of the bands indexed.
  const double vPrim = s.volume / Multiplicity(row);
  const double planes = std::max(1.0, 2 * kPiD / 3 * gmax * gmax * gmax * vPrim);
  const double meanEps = indexed ? eps / indexed : 0;
  const double fraction = measuredCount ? double(indexed) / measuredCount : 0;
  s.fom = indexed == 0 ? 0 : meanEps < 1e-12 * gmax * gmax ? 1e6 : fraction * gmax * gmax / (2 * meanEps * planes);
  s.fom = std::min(s.fom, 1e6);
}


namespace {

// Regularized incomplete beta function I_x(a, b), by the continued fraction of Lentz's method.
double BetaFraction(double a, double b, double x) {
  constexpr double kTiny = 1e-300;
  const double qab = a + b, qap = a + 1, qam = a - 1;
  double c = 1, d = 1 - qab * x / qap;
  if (std::fabs(d) < kTiny) d = kTiny;
  d = 1 / d;
  double h = d;
  for (int m = 1; m <= 300; ++m) {
    const int m2 = 2 * m;
    double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
    d = 1 + aa * d;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = 1 + aa / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1 / d;
    h *= d * c;
    aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
    d = 1 + aa * d;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = 1 + aa / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1 / d;
    const double step = d * c;
    h *= step;
    if (std::fabs(step - 1) < 1e-14) break;
  }
  return h;
}

double RegularizedBeta(double x, double a, double b) {
  if (!(x > 0)) return 0;
  if (!(x < 1)) return 1;
  const double front =
      std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) + b * std::log1p(-x));
  if (x < (a + 1) / (a + b + 2)) return front * BetaFraction(a, b, x) / a;
  return 1 - front * BetaFraction(b, a, 1 - x) / b;
}

}  // namespace

// Upper tail P(X > x) of the chi^2 distribution with k degrees of freedom (the regularized upper
// incomplete gamma function Q(k/2, x/2): series below a + 1, continued fraction above).
double ChiSquareTail(double x, double k) {
  if (!(x > 0)) return 1;
  if (!std::isfinite(x)) return 0;
  const double a = k / 2, z = x / 2;
  const double front = std::exp(-z + a * std::log(z) - std::lgamma(a));
  if (z < a + 1) {
    double term = 1 / a, sum = term;
    for (int n = 1; n < 500; ++n) {
      term *= z / (a + n);
      sum += term;
      if (std::fabs(term) < 1e-15 * std::fabs(sum)) break;
    }
    return std::max(0.0, 1 - front * sum);
  }
  constexpr double kTiny = 1e-300;
  double b = z + 1 - a, c = 1 / kTiny, d = 1 / b, h = d;
  for (int i = 1; i < 500; ++i) {
    const double an = -i * (i - a);
    b += 2;
    d = an * d + b;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = b + an / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1 / d;
    const double step = d * c;
    h *= step;
    if (std::fabs(step - 1) < 1e-15) break;
  }
  return front * h;
}

// Upper tail P(F > f) of the F distribution with d1 and d2 degrees of freedom.
double FDistributionTail(double f, double d1, double d2) {
  if (!(f > 0)) return 1;
  if (!std::isfinite(f)) return 0;
  return RegularizedBeta(d2 / (d2 + d1 * f), d2 / 2, d1 / 2);
}

namespace {

// Cell parameters a row leaves free, and the cell of given free parameters q.
int RowFreeParameters(int row) {
  switch (row) {
    case kCubicP: case kCubicI: case kCubicF: return 1;
    case kHexagonalP: case kRhombohedral: case kTetragonalP: case kTetragonalI: return 2;
    case kOrthorhombicP: case kOrthorhombicC: case kOrthorhombicI: case kOrthorhombicF: return 3;
    case kMonoclinicP: case kMonoclinicC: return 4;
    default: return 6;
  }
}

// Which free parameter each of a, b, c, alpha, beta, gamma takes (-1: fixed at its ideal value).
void RowParameterMap(int row, int map[6], double fixed[6]) {
  const double right = kPiD / 2;
  for (int k = 0; k < 6; ++k) {
    map[k] = -1;
    fixed[k] = right;
  }
  switch (row) {
    case kCubicP: case kCubicI: case kCubicF:
      map[0] = map[1] = map[2] = 0;
      break;
    case kHexagonalP:
      map[0] = map[1] = 0;
      map[2] = 1;
      fixed[5] = 2 * kPiD / 3;
      break;
    case kRhombohedral:
      map[0] = map[1] = map[2] = 0;
      map[3] = map[4] = map[5] = 1;
      break;
    case kTetragonalP: case kTetragonalI:
      map[0] = map[1] = 0;
      map[2] = 1;
      break;
    case kOrthorhombicP: case kOrthorhombicC: case kOrthorhombicI: case kOrthorhombicF:
      map[0] = 0;
      map[1] = 1;
      map[2] = 2;
      break;
    case kMonoclinicP: case kMonoclinicC:
      // b unique: beta, the angle between a and c, is free.
      map[0] = 0;
      map[1] = 1;
      map[2] = 2;
      map[4] = 3;
      break;
    default:
      for (int k = 0; k < 6; ++k) map[k] = k;
      break;
  }
}

// Rotation exp([w]x) (Rodrigues).
void RotationOf(const double w[3], double r[3][3]) {
  const double t = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
  double k[3] = {0, 0, 0};
  if (t > 0)
    for (int i = 0; i < 3; ++i) k[i] = w[i] / t;
  const double c = std::cos(t), s = std::sin(t), v = 1 - c;
  r[0][0] = c + k[0] * k[0] * v;
  r[0][1] = k[0] * k[1] * v - k[2] * s;
  r[0][2] = k[0] * k[2] * v + k[1] * s;
  r[1][0] = k[1] * k[0] * v + k[2] * s;
  r[1][1] = c + k[1] * k[1] * v;
  r[1][2] = k[1] * k[2] * v - k[0] * s;
  r[2][0] = k[2] * k[0] * v - k[1] * s;
  r[2][1] = k[2] * k[1] * v + k[0] * s;
  r[2][2] = c + k[2] * k[2] * v;
}

// The Cholesky factor L (C = L L^T) of the free basis's covariance in the order (component c,
// basis vector j): the refinement's covariance (vector r, component c at 3 r + c) times the
// random variance factor, plus `systematic` relative sigma on each component of each vector.
// False when C is not positive definite.
bool CovarianceFactor(const double covariance[9][9], const Vec3 b[3], double randomFactor,
                      double systematic, double lc[9][9]) {
  double cov[9][9] = {};
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 3; ++i) {
      for (int d = 0; d < 3; ++d)
        for (int j = 0; j < 3; ++j) cov[3 * c + i][3 * d + j] = randomFactor * covariance[3 * i + c][3 * j + d];
      cov[3 * c + i][3 * c + i] += systematic * systematic * Norm2(b[i]);
    }
  for (int i = 0; i < 9; ++i)
    for (int j = 0; j <= i; ++j) {
      double sum = cov[i][j];
      for (int k = 0; k < j; ++k) sum -= lc[i][k] * lc[j][k];
      if (i == j) {
        if (!(sum > 0)) return false;
        lc[i][i] = std::sqrt(sum);
      } else {
        lc[i][j] = sum / lc[j][j];
      }
    }
  return true;
}

Vec3 Apply(const double r[3][3], const Vec3& v) {
  return {r[0][0] * v.x + r[0][1] * v.y + r[0][2] * v.z, r[1][0] * v.x + r[1][1] * v.y + r[1][2] * v.z,
          r[2][0] * v.x + r[2][1] * v.y + r[2][2] * v.z};
}

}  // namespace

// The cell of `row` refined under its metric constraints. The free fit is linear in the primitive
// reciprocal basis B, so over the bands it indexed chi^2(B) = chi^2_free + sum_c dB_c^T Q dB_c
// exactly (Q = H^T W H, dB_c one Cartesian component of the three basis vectors' change): the
// constrained fit needs no pass over the bands. Parameters: the row's free cell parameters and
// a rotation. Returns false when the fit cannot be made; else the rise of chi^2, the cell and
// its standard uncertainties at variance factor scale2.
bool LatticeCalculator::ConstrainedFit(int row, double& chi2Rise, double p[6], double sigmaP[6],
                                       double randomFactor, double systematic) {
  const BravaisSolution& s = solutions[row];
  const Vec3* b = refinement.basis;
  double m[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = std::round(Dot(s.basis[i], b[j]));
  Vec3 prim[3], conv[3];
  Dual(b, prim);
  for (int i = 0; i < 3; ++i) conv[i] = Combine(prim, m[i][0], m[i][1], m[i][2]);
  if (!(std::fabs(Triple(conv[0], conv[1], conv[2])) > 0)) return false;
  double p0[6];
  CellOf(conv, p0);
  Symmetrize(row, p0);
  int map[6];
  double fixed[6];
  RowParameterMap(row, map, fixed);
  const int nq = RowFreeParameters(row);
  const int nx = nq + 3;
  double x[9] = {};
  for (int k = 0; k < 6; ++k)
    if (map[k] >= 0) x[map[k]] = p0[k];
  // Orientation of the ideal cell nearest the refined one.
  const double hand = Triple(conv[0], conv[1], conv[2]) < 0 ? -1 : 1;
  Vec3 start[3];
  StandardBasis(p0, hand, start);
  double r0[3][3] = {};
  for (int i = 0; i < 3; ++i) {
    const double sv[3] = {conv[i].x, conv[i].y, conv[i].z};
    const double tv[3] = {start[i].x, start[i].y, start[i].z};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) r0[r][c] += sv[r] * tv[c];
  }
  NearestRotation(r0);
  // Covariance of the free basis, 9 x 9 in the order (component c, basis vector j): the
  // refinement's (H^T W H)^-1 at the random variance factor, plus the systematic part that an
  // error of the PC gives every basis vector (relative sigma `systematic`, each component). The
  // residuals are L^-1 dB with C = L L^T, so that their squares sum to dB^T C^-1 dB.
  double lc[9][9] = {};
  if (!CovarianceFactor(refinement.covariance, b, randomFactor, systematic, lc)) return false;
  auto cellOf = [&](const double* xv, double out[6]) {
    for (int k = 0; k < 6; ++k) out[k] = map[k] >= 0 ? xv[map[k]] : fixed[k];
  };
  // Residuals e (9): L^T (B_prim(x) - B_free), per Cartesian component.
  auto residuals = [&](const double* xv, double e[9]) {
    double cell[6];
    cellOf(xv, cell);
    Vec3 a[3], rec[3];
    StandardBasis(cell, hand, a);
    double rw[3][3], rt[3][3];
    RotationOf(xv + nq, rw);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) rt[r][c] = rw[r][0] * r0[0][c] + rw[r][1] * r0[1][c] + rw[r][2] * r0[2][c];
    for (int i = 0; i < 3; ++i) a[i] = Apply(rt, a[i]);
    Dual(a, rec);
    Vec3 bp[3];
    for (int j = 0; j < 3; ++j) bp[j] = Add(Add(Scale(rec[0], m[0][j]), Scale(rec[1], m[1][j])), Scale(rec[2], m[2][j]));
    double d[9];
    for (int c = 0; c < 3; ++c)
      for (int j = 0; j < 3; ++j) {
        const Vec3 diff = Sub(bp[j], b[j]);
        d[3 * c + j] = c == 0 ? diff.x : c == 1 ? diff.y : diff.z;
      }
    for (int i = 0; i < 9; ++i) {
      double sum = d[i];
      for (int k = 0; k < i; ++k) sum -= lc[i][k] * e[k];
      e[i] = sum / lc[i][i];
    }
  };
  double e[9], chi2 = 0;
  residuals(x, e);
  for (double v : e) chi2 += v * v;
  double jtj[9][9], inverse[9][9];
  bool haveInverse = false;
  for (int it = 0; it < 12; ++it) {
    double jac[9][9];
    for (int k = 0; k < nx; ++k) {
      const double h = k < nq ? 1e-7 * std::max(1.0, std::fabs(x[k])) : 1e-7;
      double xp[9], xm[9], ep[9], em[9];
      for (int t = 0; t < nx; ++t) xp[t] = xm[t] = x[t];
      xp[k] += h;
      xm[k] -= h;
      residuals(xp, ep);
      residuals(xm, em);
      for (int r = 0; r < 9; ++r) jac[r][k] = (ep[r] - em[r]) / (2 * h);
    }
    double g[9] = {};
    for (int a = 0; a < nx; ++a) {
      for (int c = 0; c < nx; ++c) {
        double sum = 0;
        for (int r = 0; r < 9; ++r) sum += jac[r][a] * jac[r][c];
        jtj[a][c] = sum;
      }
      for (int r = 0; r < 9; ++r) g[a] -= jac[r][a] * e[r];
    }
    double step[9];
    haveInverse = SolveSymmetric(nx, jtj, g, step, inverse);
    if (!haveInverse) return false;
    double trial[9], et[9], chi2t = 0;
    for (int k = 0; k < nx; ++k) trial[k] = x[k] + step[k];
    residuals(trial, et);
    for (double v : et) chi2t += v * v;
    if (!(chi2t <= chi2)) break;
    const bool small = chi2 - chi2t <= 1e-10 * (1 + chi2);
    for (int k = 0; k < nx; ++k) x[k] = trial[k];
    for (int r = 0; r < 9; ++r) e[r] = et[r];
    chi2 = chi2t;
    if (small) break;
  }
  chi2Rise = chi2;
  cellOf(x, p);
  for (int k = 0; k < 6; ++k)
    sigmaP[k] = map[k] >= 0 && haveInverse ? std::sqrt(std::max(0.0, inverse[map[k]][map[k]])) : 0;
  return true;
}

namespace {

bool Determined(const BravaisSolution& s) {
  const double length[3] = {s.a, s.b, s.c};
  const double sigma[3] = {s.sigma.a, s.sigma.b, s.sigma.c};
  for (int k = 0; k < 3; ++k)
    if (!std::isfinite(length[k]) || !std::isfinite(sigma[k]) || sigma[k] > 0.5 * std::abs(length[k]))
      return false;
  return true;
}

}  // namespace

// Each found row refined under its metric and tested against the free fit. The free basis has
// the covariance of its refinement (at the residuals' variance, never below that of directions
// drawn to a fraction of a pixel) plus a systematic part from the PC's sigma over its distance,
// which shears the whole lattice alike and which the residuals cannot show. The constrained
// fit's chi^2 at that covariance follows chi^2(6 - k) for a row whose metric is right. Rank 1
// is the consistent row (p-value at least kConsistencyLevel) of highest symmetry, ties to the
// larger p-value; rows that fit significantly worse follow, by p-value.
void LatticeCalculator::RankSolutions() {
  // The fit's weights already use the sigmas estimated from its residuals, floors included: a
  // variance factor below 1 is data better than the floors.
  const double randomFactor = std::max(refinement.varianceFactor, 1.0);
  // The test allows the full delta / z of the PC's sigma (a false rejection of the true metric
  // costs more than a missed one); the reported sigmas take the part that distorts the cell.
  const double systematic = pcDistance > 0 ? pcSigma / pcDistance : 0;
  dataSigma = refinement.sigmaAlong * std::sqrt(randomFactor);
  directionScatter = refinement.sigmaAcross * std::sqrt(randomFactor);
  // Widths derived along zones carry no information of their own: with them the scale rests on
  // the few measured widths, each good to widthSigma.
  const int measured = std::max(1, int(measuredCount) - int(derivedWidthBands));
  const double scaleSigma = scale.fromWidths ? scale.sigma
                            : derivedWidthBands > 0 ? widthSigma / std::sqrt(double(measured))
                                                    : 0;
  for (int row = 0; row < kBravaisTypes; ++row) {
    BravaisSolution& s = solutions[row];
    if (!s.found) continue;
    s.freeParameters = RowFreeParameters(row);
    double rise = 0, p[6], sp[6];
    if (!ConstrainedFit(row, rise, p, sp, randomFactor, systematic)) {
      s.pValue = 0;
      s.consistent = 0;
      continue;
    }
    // The sigmas at the distorting part of the PC's error (sp keeps the test's when this fails).
    double riseReported, pReported[6];
    ConstrainedFit(row, riseReported, pReported, sp, randomFactor, kPcDistortion * systematic);
    s.chi2Rise = rise;
    const int d1 = 6 - s.freeParameters;
    s.pValue = d1 == 0 ? 1.0 : ChiSquareTail(rise, d1);
    s.consistent = s.pValue >= kConsistencyLevel;
    s.a = p[0];
    s.b = p[1];
    s.c = p[2];
    s.alpha = p[3];
    s.beta = p[4];
    s.gamma = p[5];
    auto withScale = [&](double sigma, double length) { return std::hypot(sigma, scaleSigma * length); };
    s.sigma = {withScale(sp[0], p[0]), withScale(sp[1], p[1]), withScale(sp[2], p[2]), sp[3], sp[4], sp[5]};
    // A cell whose lengths are known to no better than half themselves (a few widths along
    // nearly parallel zones can give thousands of angstrom) says nothing about the lattice: it
    // is kept in its row but never consistent and never ranked first.
    if (!Determined(s)) s.consistent = 0;
  }
  int order[kBravaisTypes];
  int count = 0;
  for (int row = 0; row < kBravaisTypes; ++row)
    if (solutions[row].found) order[count++] = row;
  auto before = [&](int x, int y) {
    const BravaisSolution& a = solutions[x];
    const BravaisSolution& b = solutions[y];
    if (Determined(a) != Determined(b)) return Determined(a);
    if (a.consistent != b.consistent) return a.consistent > b.consistent;
    if (a.consistent && a.freeParameters != b.freeParameters) return a.freeParameters < b.freeParameters;
    if (a.pValue != b.pValue) return a.pValue > b.pValue;
    return x < y;
  };
  for (int i = 1; i < count; ++i)
    for (int j = i; j > 0 && before(order[j], order[j - 1]); --j) std::swap(order[j], order[j - 1]);
  for (int i = 0; i < count; ++i) solutions[order[i]].rank = i + 1;
  bestRow = count > 0 && Determined(solutions[order[0]]) ? order[0] : -1;
}

namespace {

// A measured band is matched to a lattice vector along its normal within this angle.
constexpr double kScaleIndexAngle = 1.0 / kDeg;
constexpr int kMaxScaleIndex = 12;
constexpr int kMaxScaleOrder = 3;

int Gcd(int x, int y) {
  x = std::abs(x);
  y = std::abs(y);
  while (y) {
    const int t = x % y;
    x = y;
    y = t;
  }
  return x;
}

// |cos| of the angle between two vectors (either sign).
double AbsCos(const Vec3& x, const Vec3& y) {
  const double n = Norm(x) * Norm(y);
  return n > 0 ? std::fabs(Dot(x, y)) / n : 0;
}

}  // namespace

// The scale from the measured widths when the search's widths were derived along zones (their
// lengths follow the shape's zones from one arbitrary or measured width). Each measured band is
// matched to the free lattice's vector along its normal: the one the search indexed it with
// (its multiple k0 of the plane's shortest vector, as the zones made it), else the shortest
// vector within 1 degree of its normal. Its measured |g| over the plane's shortest |G| is
// k s, k = 1, 2 or 3 (the order the width shows) and s the scale sought. Every band and order
// proposes a scale; the one most bands agree with within 3 sigma of one width wins (ties: the
// orders nearest the zones' k0, then the larger s, i.e. the smaller cell), and s is the mean
// over the bands that agree. Its sigma: one width's (widthSigma, or the scatter of those that
// agree when larger) over the square root of their number, and the errors all widths share
// (widthSystematic). Returns s (1 when the search's widths keep their own scale).
double LatticeCalculator::EstimateScale() {
  scale = ScaleEstimate{};
  if (!refinement.done) return 1;
  if (derivedWidthBands == 0) {
    // Every width was measured: the fit's own scale, its 3 sigma indexing the rejection.
    scale.widths = refinement.indexed;
    scale.outliers = std::max(0, int(measuredCount) - int(refinement.indexed));
    return 1;
  }
  if (widthBandCount_ == 0) return 1;
  const Vec3* b = refinement.basis;
  Vec3 a[3];
  Dual(b, a);
  const double cosLimit = std::cos(kScaleIndexAngle);
  double lnRatio[kMaxTraces];
  int zoneK[kMaxTraces];
  int usable = 0;
  for (int w = 0; w < widthBandCount_; ++w) {
    const WidthBand& band = widthBands_[w];
    MillerIndex h{};
    int k0 = 1;
    for (int i = 0; i < measuredCount; ++i) {
      if (measuredBands[i].trace != band.trace) continue;
      const MillerIndex hi = Index(bandG_[i], a);
      if (IsZero(hi) || !(AbsCos(Combine(b, hi.h, hi.k, hi.l), band.normal) > cosLimit)) break;
      k0 = Gcd(Gcd(hi.h, hi.k), hi.l);
      h = {hi.h / k0, hi.k / k0, hi.l / k0};
      break;
    }
    if (IsZero(h)) {
      // Not in the search (or not indexed there): the shortest lattice vector along the normal.
      const double x[3] = {Dot(band.normal, a[0]), Dot(band.normal, a[1]), Dot(band.normal, a[2])};
      const double mx = std::max({std::fabs(x[0]), std::fabs(x[1]), std::fabs(x[2])});
      for (int l = 1; l <= kMaxScaleIndex && IsZero(h) && mx > 0; ++l) {
        const MillerIndex c{int32_t(std::lround(x[0] * l / mx)), int32_t(std::lround(x[1] * l / mx)),
                            int32_t(std::lround(x[2] * l / mx))};
        if (!IsZero(c) && AbsCos(Combine(b, c.h, c.k, c.l), band.normal) > cosLimit) {
          const int gcd = Gcd(Gcd(c.h, c.k), c.l);
          h = {c.h / gcd, c.k / gcd, c.l / gcd};
        }
      }
    }
    if (IsZero(h)) continue;
    lnRatio[usable] = std::log(band.g / Norm(Combine(b, h.h, h.k, h.l)));
    zoneK[usable] = k0;
    ++usable;
  }
  if (usable == 0) {
    // No measured band lies along a lattice vector of the shape: the scale stays unknown.
    scale.fromWidths = true;
    scale.outliers = widthBandCount_;
    return 1;
  }
  const double tau = 3 * widthSigma;
  struct Agreement {
    int count = 0;
    double penalty = 0, sum = 0, squares = 0;   // of ln(ratio / k) over the bands that agree
  };
  auto agree = [&](double c) {
    Agreement r;
    for (int v = 0; v < usable; ++v) {
      int bestK = 1;
      double bestDev = 1e300;
      for (int k = 1; k <= kMaxScaleOrder; ++k) {
        const double dev = lnRatio[v] - std::log(double(k)) - c;
        if (std::fabs(dev) < std::fabs(bestDev)) {
          bestDev = dev;
          bestK = k;
        }
      }
      if (!(std::fabs(bestDev) < tau)) continue;
      ++r.count;
      r.penalty += std::fabs(std::log(double(bestK) / zoneK[v]));
      const double value = lnRatio[v] - std::log(double(bestK));
      r.sum += value;
      r.squares += value * value;
    }
    return r;
  };
  double best = 0;
  Agreement bestAgreement;
  // Windows of +-3 sigma centred on each band's value or reaching from it either way: the
  // densest one holds the most bands that a common scale can explain.
  for (int u = 0; u < usable; ++u)
    for (int k = 1; k <= kMaxScaleOrder; ++k)
      for (double shift : {0.0, 0.999, -0.999}) {
      const double c = lnRatio[u] - std::log(double(k)) + shift * tau;
      const Agreement r = agree(c);
      const bool better = r.count > bestAgreement.count ||
                          (r.count == bestAgreement.count &&
                           (r.penalty < bestAgreement.penalty - 1e-9 ||
                            (std::fabs(r.penalty - bestAgreement.penalty) <= 1e-9 && c > best)));
      if (better) {
        best = c;
        bestAgreement = r;
      }
      }
  // The mean over the bands that agree, and once more over those that agree with the mean
  // (when no fewer do).
  for (int round = 0; round < 2 && bestAgreement.count > 0; ++round) {
    const Agreement r = agree(bestAgreement.sum / bestAgreement.count);
    if (r.count < bestAgreement.count) break;
    bestAgreement = r;
  }
  const int n = std::max(1, bestAgreement.count);
  const double mean = bestAgreement.sum / n;
  const double scatter =
      n >= 2 ? std::sqrt(std::max(0.0, bestAgreement.squares - n * mean * mean) / (n - 1)) : 0;
  scale.fromWidths = true;
  scale.widths = bestAgreement.count;
  scale.outliers = widthBandCount_ - bestAgreement.count;
  const double random = std::max(widthSigma, scatter) / std::sqrt(double(n));
  scale.sigma = std::hypot(random, widthSystematic);
  return std::exp(mean);
}

// Reciprocal vectors times s: every cell's lengths and their sigmas over s, volumes over s^3.
void LatticeCalculator::ApplyScale(double factor) {
  if (!(factor > 0) || factor == 1) return;
  const double r = 1 / factor;
  for (BravaisSolution& s : solutions) {
    if (!s.found) continue;
    for (Vec3& v : s.basis) v = Scale(v, r);
    s.a *= r;
    s.b *= r;
    s.c *= r;
    s.volume *= r * r * r;
    s.sigma.a *= r;
    s.sigma.b *= r;
    s.sigma.c *= r;
  }
  for (int k = 0; k < 3; ++k) {
    refinement.basis[k] = Scale(refinement.basis[k], factor);
    reciprocalBasis[k] = Scale(reciprocalBasis[k], factor);
    realBasis[k] = Scale(realBasis[k], r);
  }
  primitiveVolume *= r * r * r;
}

}  // namespace varnex
