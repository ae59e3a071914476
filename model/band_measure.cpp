// Band-width measurement: the CPU profile of one trace and the fit of the band model to it.
#include "model/band_measure.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "model/small_solve.h"

namespace varnex {

namespace {

constexpr double kPiD = 3.14159265358979323846;
constexpr double kDeg = kPiD / 180;

// The fit works on the 1024 columns merged four by four: 256 bins of 0.047° (the edges are
// then placed on the 1024 columns).
constexpr int kMerge = 4;
constexpr int kBins = kProfileLength / kMerge;
constexpr double kBinDeg = 2.0 * kProfileThetaRange / kBins;
constexpr int kMaxOrders = 3;
constexpr int kMaxParams = 5 + kMaxOrders;   // c, θ, σ, b0, b1, A1..AK
constexpr double kMinSpacing = 0.7, kMaxSpacing = 10;   // plane spacings the range allows [Å]
constexpr double kOuterEdgeDeg = 5.6;
// A half width less certain than this (relative standard uncertainty) is called weak.
constexpr double kWeakRelativeSigma = 0.04;
// A band fewer pixels across than this is weak: its edges lie within a pixel or two of each other.
constexpr double kMinPixelsAcross = 3;
// Edges blurred by more than this fraction of the half width are not resolved.
constexpr double kResolvedBlur = 0.45;
// A plateau lower than this fraction of the background is no band (the background's own
// curvature across ±6° is of that order).
constexpr double kMinContrast = 0.03;   // edges must lie this far inside the ±6° profile

// 1 / sqrt(x) for x > 0 by three Newton steps from the bit-level estimate (relative error at
// float precision); unlike std::sqrt it leaves errno alone, so the loop around it vectorises.
inline float InverseSqrt(float x) {
  float y = std::bit_cast<float>(0x5f375a86u - (std::bit_cast<uint32_t>(x) >> 1));
  const float half = 0.5f * x;
  y = y * (1.5f - half * y * y);
  y = y * (1.5f - half * y * y);
  y = y * (1.5f - half * y * y);
  return y;
}

double BinAngle(int k) { return -kProfileThetaRange + (k + 0.5) * kBinDeg; }

// Φ and φ of the unit normal distribution from a table, linear in between (each entry holds
// its value and the step to the next one).
struct NormalTable {
  static constexpr int kSteps = 64;     // per unit
  static constexpr int kHalf = 8 * kSteps;
  struct Entry {
    double cdf, cdfStep, pdf, pdfStep;
  };
  std::array<Entry, 2 * kHalf + 2> entries{};
  NormalTable() {
    std::array<double, 2 * kHalf + 2> cdf{}, pdf{};
    for (int i = 0; i <= 2 * kHalf + 1; ++i) {
      const double u = double(i - kHalf) / kSteps;
      cdf[size_t(i)] = 0.5 * std::erfc(-u / std::sqrt(2.0));
      pdf[size_t(i)] = std::exp(-0.5 * u * u) / std::sqrt(2 * kPiD);
    }
    for (size_t i = 0; i + 1 < cdf.size(); ++i)
      entries[i] = {cdf[i], cdf[i + 1] - cdf[i], pdf[i], pdf[i + 1] - pdf[i]};
  }
  void Eval(double u, double& phiCdf, double& phiPdf) const {
    double t = u * kSteps + kHalf;
    if (t <= 0) {
      phiCdf = 0;
      phiPdf = 0;
      return;
    }
    if (t >= 2 * kHalf) {
      phiCdf = 1;
      phiPdf = 0;
      return;
    }
    const int i = int(t);
    const double f = t - i;
    const Entry& e = entries[size_t(i)];
    phiCdf = e.cdf + f * e.cdfStep;
    phiPdf = e.pdf + f * e.pdfStep;
  }
};

const NormalTable& Normal() {
  static const NormalTable table;
  return table;
}

struct Profile {
  int n = 0;                 // bins used
  double x[kBins], y[kBins], w[kBins];
  double scale = 1, offset = 0;   // y = (mean - offset) / scale
};

// Parameters of one hypothesis.
struct Fit {
  int orders = 1;
  double p[kMaxParams] = {};   // c, θ (deg), σ (deg), b0, b1, A1..AK
  double rss = 0, aic = 0;
  double cov[kMaxParams][kMaxParams] = {};
  bool ok = false;
  int Params() const { return 5 + orders; }
};

// Edge of order k [deg]: sin θk = k sin θ.
double OrderAngle(double thetaDeg, int k, double* derivative = nullptr) {
  const double s = std::min(0.999999, k * std::sin(thetaDeg * kDeg));
  const double ang = std::asin(s) / kDeg;
  if (derivative) *derivative = k * std::cos(thetaDeg * kDeg) / std::sqrt(1 - s * s);
  return ang;
}

int OrdersInRange(double thetaDeg, double sigmaDeg) {
  int k = 1;
  while (k < kMaxOrders && k * std::sin(thetaDeg * kDeg) < std::sin(kOuterEdgeDeg * kDeg) &&
         OrderAngle(thetaDeg, k + 1) + 2 * sigmaDeg < kOuterEdgeDeg)
    ++k;
  return k;
}

// The blurred steps of one order over rows [from, to): both edges, or (when the other edge lies
// beyond the table's range there, where its step is exactly 0 or 1 and its density 0) the left
// (side -1) or right (side +1) edge alone.
struct Step {
  double c, edge, dEdge, a, inverseSigma;
  int column;   // of the order's amplitude
};

template <int kSide>
void BlurredRows(const Profile& pr, const Step& s, int from, int to, double* model,
                 double (*jac)[kMaxParams], bool shape) {
  const NormalTable& nt = Normal();
  for (int i = from; i < to; ++i) {
    const double x = pr.x[i];
    const double up = (x - s.c + s.edge) * s.inverseSigma, um = (x - s.c - s.edge) * s.inverseSigma;
    double cp = 1, pp = 0, cm = 0, pm = 0;
    if (kSide <= 0) nt.Eval(up, cp, pp);
    if (kSide >= 0) nt.Eval(um, cm, pm);
    const double e = cp - cm;
    model[i] += s.a * e;
    if (!jac) continue;
    double* row = jac[i];
    row[s.column] = e;
    if (!shape) continue;
    row[0] += s.a * ((-pp + pm) * s.inverseSigma);
    row[1] += s.a * (s.dEdge * (pp + pm) * s.inverseSigma);
    row[2] += s.a * ((-up * pp + um * pm) * s.inverseSigma);
  }
}

// The model and, when jac is given, the Jacobian rows (d model / d p). The blurred steps are
// evaluated only within 8 sigma (and a margin) of each edge, inside which the normal table is not
// saturated; between the edges a step is exactly 1 and outside exactly 0, as the table gives there.
// With `shape` false only the columns of the linear parameters are filled.
void Evaluate(const Profile& pr, const Fit& f, double* model, double (*jac)[kMaxParams],
              bool shape = true) {
  const double c = f.p[0], theta = f.p[1], sigma = f.p[2];
  for (int i = 0; i < pr.n; ++i) {
    const double x = pr.x[i];
    model[i] = f.p[3] + f.p[4] * x;
    if (jac) {
      double* row = jac[i];
      row[0] = row[1] = row[2] = 0;
      row[3] = 1;
      row[4] = x;
      for (int k = 0; k < kMaxOrders; ++k) row[5 + k] = 0;
    }
  }
  const double* const xs = pr.x;
  const auto firstAtOrAbove = [&](double v) { return int(std::lower_bound(xs, xs + pr.n, v) - xs); };
  const auto firstAbove = [&](double v) { return int(std::upper_bound(xs, xs + pr.n, v) - xs); };
  const double reach = 8.05 * sigma, inverseSigma = 1 / sigma;
  for (int k = 0; k < f.orders; ++k) {
    Step s{c, 0, 0, f.p[5 + k], inverseSigma, 5 + k};
    s.edge = OrderAngle(theta, k + 1, &s.dEdge);
    const int l0 = firstAtOrAbove(c - s.edge - reach), l1 = firstAbove(c - s.edge + reach);
    const int r0 = firstAtOrAbove(c + s.edge - reach), r1 = firstAbove(c + s.edge + reach);
    if (l1 >= r0) {
      BlurredRows<0>(pr, s, l0, r1, model, jac, shape);
      continue;
    }
    BlurredRows<-1>(pr, s, l0, l1, model, jac, shape);
    for (int i = l1; i < r0; ++i) {
      model[i] += s.a;
      if (jac) jac[i][5 + k] = 1;
    }
    BlurredRows<1>(pr, s, r0, r1, model, jac, shape);
  }
}

// Solves the n x n system a x = b (a symmetric positive definite); false if singular.
bool SolveSymmetric(const double (*a)[kMaxParams], const double* b, double* x, int n) {
  SmallCholesky<kMaxParams> cholesky;
  if (!cholesky.Factor(a, n, 1e-300)) return false;
  cholesky.Solve(b, x);
  return true;
}

bool Invert(const double (*a)[kMaxParams], double (*inv)[kMaxParams], int n) {
  SmallCholesky<kMaxParams> cholesky;
  if (!cholesky.Factor(a, n, 1e-300)) return false;
  cholesky.Inverse(inv);
  return true;
}

// The model and Jacobian of the last evaluation, kept so that an accepted step needs no second
// evaluation.
struct Evaluation {
  double model[kBins];
  double jac[kBins][kMaxParams];
  double rss = 0;
};

double EvaluateRss(const Profile& pr, const Fit& f, Evaluation& ev, bool shape = true) {
  Evaluate(pr, f, ev.model, ev.jac, shape);
  double rss = 0;
  for (int i = 0; i < pr.n; ++i) {
    const double r = pr.y[i] - ev.model[i], w = pr.w[i];
    rss += w * r * r;
  }
  ev.rss = rss;
  return rss;
}

// The sums of the normal equations for a fixed parameter count (fully unrolled).
template <int kNp, int kFirst>
void Accumulate(const Profile& pr, const Evaluation& ev, double a[kMaxParams][kMaxParams], double* g) {
  constexpr int n = kNp - kFirst;
  double acc[n][n] = {}, gg[n] = {};
  for (int i = 0; i < pr.n; ++i) {
    const double r = pr.y[i] - ev.model[i], w = pr.w[i];
    const double* jac = ev.jac[i];
    for (int p = kFirst; p < kNp; ++p) {
      const double jp = w * jac[p];
      gg[p - kFirst] += jp * r;
      for (int q = kFirst; q <= p; ++q) acc[p - kFirst][q - kFirst] += jp * jac[q];
    }
  }
  for (int p = 0; p < n; ++p) {
    g[p] = gg[p];
    for (int q = 0; q <= p; ++q) a[p][q] = a[q][p] = acc[p][q];
  }
}

// The normal equations of the weighted least squares over the parameters from `first` (0 or 3)
// on, from an evaluation already made.
void NormalEquations(const Profile& pr, const Fit& f, int first, const Evaluation& ev,
                     double a[kMaxParams][kMaxParams], double* g) {
  for (int i = 0; i < kMaxParams; ++i) {
    g[i] = 0;
    for (int j = 0; j < kMaxParams; ++j) a[i][j] = 0;
  }
  const int np = f.Params();
  if (first == 0) {
    if (np == 6) Accumulate<6, 0>(pr, ev, a, g);
    else if (np == 7) Accumulate<7, 0>(pr, ev, a, g);
    else Accumulate<8, 0>(pr, ev, a, g);
  } else {
    if (np == 6) Accumulate<6, 3>(pr, ev, a, g);
    else if (np == 7) Accumulate<7, 3>(pr, ev, a, g);
    else Accumulate<8, 3>(pr, ev, a, g);
  }
}

// The linear parameters (background and amplitudes) for the current c, θ, σ.
void SolveLinear(const Profile& pr, Fit& f) {
  double a[kMaxParams][kMaxParams], g[kMaxParams], d[kMaxParams] = {};
  static thread_local Evaluation ev;
  for (int k = 3; k < f.Params(); ++k) f.p[k] = 0;
  EvaluateRss(pr, f, ev, false);
  NormalEquations(pr, f, 3, ev, a, g);
  const int n = f.Params() - 3;
  for (int i = 0; i < n; ++i) a[i][i] += 1e-9 * (1 + a[i][i]);
  if (SolveSymmetric(a, g, d, n))
    for (int i = 0; i < n; ++i) f.p[3 + i] = d[i];
  // The model is linear in these parameters: its new values from the steps already evaluated.
  double rss = 0;
  for (int i = 0; i < pr.n; ++i) {
    const double* row = ev.jac[i];
    double m = f.p[3] + f.p[4] * pr.x[i];
    for (int k = 0; k < f.orders; ++k) m += f.p[5 + k] * row[5 + k];
    rss += pr.w[i] * (pr.y[i] - m) * (pr.y[i] - m);
  }
  f.rss = rss;
}

void Clamp(Fit& f, double thetaLo, double thetaHi) {
  f.p[0] = std::clamp(f.p[0], -0.8, 0.8);
  f.p[1] = std::clamp(f.p[1], thetaLo, thetaHi);
  f.p[2] = std::clamp(f.p[2], 0.015, 1.5);
}

// Levenberg-Marquardt over every parameter.
void Refine(const Profile& pr, Fit& f, double thetaLo, double thetaHi, int iterations) {
  const int np = f.Params();
  double lambda = 1e-3;
  double a[kMaxParams][kMaxParams], g[kMaxParams];
  static thread_local Evaluation evStore[2];
  Evaluation* ev = &evStore[0];
  Evaluation* trialEv = &evStore[1];
  f.rss = EvaluateRss(pr, f, *ev);
  NormalEquations(pr, f, 0, *ev, a, g);
  for (int it = 0; it < iterations; ++it) {
    bool improved = false;
    for (int attempt = 0; attempt < 6 && !improved; ++attempt) {
      double m[kMaxParams][kMaxParams], d[kMaxParams] = {};
      for (int i = 0; i < np; ++i)
        for (int j = 0; j < np; ++j) m[i][j] = a[i][j] + (i == j ? lambda * (a[i][i] + 1e-12) : 0);
      if (!SolveSymmetric(m, g, d, np)) {
        lambda *= 10;
        continue;
      }
      Fit trial = f;
      for (int i = 0; i < np; ++i) trial.p[i] += d[i];
      Clamp(trial, thetaLo, thetaHi);
      const double rss = EvaluateRss(pr, trial, *trialEv);
      if (rss < f.rss) {
        const double gain = (f.rss - rss) / std::max(f.rss, 1e-300);
        f = trial;
        std::swap(ev, trialEv);
        f.rss = ev->rss;
        NormalEquations(pr, f, 0, *ev, a, g);
        lambda = std::max(lambda * 0.3, 1e-7);
        improved = true;
        if (gain < 1e-3) it = iterations;
      } else {
        lambda *= 8;
      }
    }
    if (!improved) break;
  }
  const int dof = std::max(pr.n - np, 1);
  const double s2 = f.rss / dof;
  double inv[kMaxParams][kMaxParams] = {};
  f.ok = Invert(a, inv, np);
  for (int i = 0; i < np; ++i)
    for (int j = 0; j < np; ++j) f.cov[i][j] = inv[i][j] * s2;
  f.aic = pr.n * std::log(std::max(f.rss, 1e-300) / pr.n) + 2 * np;
}

void SetReason(BandMeasurement& r, const char* text) {
  std::snprintf(r.reason, sizeof r.reason, "%s", text);
}

// Half width from the derivative peaks of the 1024-column profile, the panel's old rule.
float DerivativeHalfWidth(const float* mean, const float* weight) {
  float row[kProfileLength], d[kProfileLength];
  for (int c = 0; c < kProfileLength; ++c) row[c] = weight[c] > 0 ? -mean[c] : 0.0f;
  ProfileDerivativeRow(row, DerivativeWindow(5), d);
  const ProfileResult r = AnalyseDerivativeRow(d);
  return r.amplitude > 0 ? r.halfWidthDeg : 0.0f;
}

// The steepest rise left of the centre and the steepest fall right of it, each searched near
// the edges of the fitted plateau (from `inside` within them to `outside` beyond): the columns of
// the sliding least-squares slope over pts columns, refined to a fraction of a column.
bool SlopeEdges(const float* mean, const float* weight, int pts, double centre, double half,
                double inside, double outside, double& left, double& right) {
  float row[kProfileLength], d[kProfileLength];
  int last = -1;
  for (int c = 0; c < kProfileLength; ++c) {
    if (weight[c] > 0) last = c;
    row[c] = last >= 0 ? mean[last] : 0.0f;
  }
  for (int c = 0; c < kProfileLength && weight[c] <= 0; ++c) row[c] = 0;
  int first = 0;
  while (first < kProfileLength && !(weight[first] > 0)) ++first;
  if (first == kProfileLength) return false;
  for (int c = 0; c < first; ++c) row[c] = mean[first];
  const double perColumn = 2.0 * kProfileThetaRange / kProfileLength;
  auto column = [&](double deg) { return int(std::floor((deg + kProfileThetaRange) / perColumn)); };
  auto extreme = [&](double from, double to, double sign, double& at) {
    const int lo = std::max(column(from), pts / 2 + 2), hi = std::min(column(to), kProfileLength - pts / 2 - 3);
    if (lo > hi) return false;
    for (int c = lo - 1; c <= hi + 1; ++c) d[c] = RegressionSlope(row + (c - pts / 2), pts);
    int best = -1;
    double value = 0;
    for (int c = lo; c <= hi; ++c)
      if (sign * d[c] > value) {
        value = sign * d[c];
        best = c;
      }
    if (best < 0 || best == lo || best == hi) return false;
    const double l = sign * d[best - 1], m = value, r = sign * d[best + 1];
    const double den = l - 2 * m + r;
    const double shift = den < 0 ? std::clamp(0.5 * (l - r) / den, -0.5, 0.5) : 0.0;
    at = ProfileSampleAngle(best) + shift * perColumn;
    return true;
  };
  return extreme(centre - half - outside, centre - half + inside, 1, left) &&
         extreme(centre + half - inside, centre + half + outside, -1, right);
}

// a[c] replaced by the mean of the columns' step function over [c - width / 2, c + width / 2]
// (column c covers [c - 0.5, c + 0.5]); nothing for widths up to one column.
void BoxAverage(float* a, double width) {
  if (!(width > 1)) return;
  static thread_local double prefix[kProfileLength + 1];
  prefix[0] = 0;
  for (int c = 0; c < kProfileLength; ++c) prefix[c + 1] = prefix[c] + a[c];
  const auto integral = [](double x) {   // from the left end of column 0 to x
    const double u = std::clamp(x + 0.5, 0.0, double(kProfileLength));
    const int i = std::min(int(u), kProfileLength - 1);
    return prefix[i] + (u - i) * (prefix[i + 1] - prefix[i]);
  };
  const double half = 0.5 * width;
  for (int c = 0; c < kProfileLength; ++c) a[c] = float((integral(c + half) - integral(c - half)) / width);
}

}  // namespace

const char* BandVerdictText(BandVerdict verdict) {
  switch (verdict) {
    case BandVerdict::kGood: return "good";
    case BandVerdict::kWeak: return "weak";
    case BandVerdict::kAmbiguousOrder: return "ambiguous order";
    case BandVerdict::kNoBand: return "no band";
    case BandVerdict::kNotMeasured: break;
  }
  return "";
}

void BraggAngleRange(float wavelength, float& minDeg, float& maxDeg) {
  minDeg = float(std::asin(wavelength / (2 * kMaxSpacing)) / kDeg);
  maxDeg = float(std::asin(std::min(1.0, wavelength / (2 * kMinSpacing))) / kDeg);
  maxDeg = std::min(maxDeg, float(kOuterEdgeDeg - 0.3));
}

void SampleBandProfile(const ArgbImage& image, const Vector3d& normal, const Vector3d& pc,
                       BandProfileBins& bins) {
  bins.footprintColumns = 0;
  // The sums are made in local columns with one spare column at the end (for the pixels outside
  // the strip); the same additions in the same order as into the bins themselves.
  static thread_local float sum[kProfileLength + 1], weight[kProfileLength + 1];
  std::fill(std::begin(sum), std::end(sum), 0.0f);
  std::fill(std::begin(weight), std::end(weight), 0.0f);
  const auto store = [&] {
    std::copy(sum, sum + kProfileLength, bins.sum);
    std::copy(weight, weight + kProfileLength, bins.weight);
  };
  if (image.empty()) return store();
  const Vector3d n = Normalize(normal);
  const int w = image.width, h = image.height;
  const float unit = 1.0f / float(w);   // pattern units per pixel
  const float z = pc.z, z2 = z * z;
  const float sMax = std::sin(DegToRad(kProfileThetaRange)), sMax2 = sMax * sMax;
  const float toColumn = float(180 / kPiD) * kProfileCentre / kProfileThetaRange;
  // The strip |n . v| <= sMax |v| crosses each row (or column, for a trace nearer horizontal) in
  // an interval of the linear function n . v, bounded with the row's largest |v|.
  const bool byRows = std::fabs(n.x) >= std::fabs(n.y);
  static thread_local float runWeightStore[kMaxWorkingImageSide];
  static thread_local int runColumnStore[kMaxWorkingImageSide];
  float* const runWeight = runWeightStore;
  int* const runColumn = runColumnStore;
  const int lines = byRows ? h : w, along = byRows ? w : h;
  const float a = byRows ? n.x : n.y;                // slope of n . v along the line
  const float pAlong = byRows ? pc.x : pc.y;
  const float farAlong = std::max(std::fabs(pAlong), std::fabs(float(along) * unit - pAlong));
  double inverseDistanceSum = 0, pixels = 0;   // of 1 / |v| over the strip, for the footprint
  for (int l = 0; l < lines; ++l) {
    const float across = (float(l) + 0.5f) * unit - (byRows ? pc.y : pc.x);
    const float base = (byRows ? n.y : n.x) * across + n.z * z;   // n . v at along = p
    const float rMax = std::sqrt(farAlong * farAlong + across * across + z2);
    int lo = 0, hi = along - 1;
    const float quad = a * a - sMax * sMax;
    if (quad > 1e-4f) {
      // (a t + base)² <= sMax² (t² + across² + z²) with t = along - p: between the two roots.
      const float k = across * across + z2;
      const float disc = a * a * base * base - quad * (base * base - sMax * sMax * k);
      if (disc < 0) continue;
      const float root = std::sqrt(disc);
      const float t0 = (-a * base - root) / quad, t1 = (-a * base + root) / quad;
      const float u0 = (t0 + pAlong) / unit - 1.5f, u1 = (t1 + pAlong) / unit + 0.5f;
      if (u1 < 0 || u0 > float(along - 1)) continue;
      lo = std::max(0, int(std::floor(u0)));
      hi = std::min(along - 1, int(std::ceil(u1)));
    } else if (std::fabs(a) > 1e-6f) {
      float t0 = (-base - sMax * rMax) / a, t1 = (-base + sMax * rMax) / a;
      if (t0 > t1) std::swap(t0, t1);
      const float u0 = (t0 + pAlong) / unit - 0.5f, u1 = (t1 + pAlong) / unit - 0.5f;
      if (u1 < 0 || u0 > float(along - 1)) continue;
      lo = std::max(0, int(std::floor(u0)));
      hi = std::min(along - 1, int(std::ceil(u1)));
    } else if (std::fabs(base) > sMax * rMax) {
      continue;
    }
    // Per pixel: s = n . v / |v| = sin θ; θ = asin s to 5th order (|s| <= 0.105: error below
    // 1e-6 rad); weight (z / |v|)³. First the columns and weights of the run (a loop the compiler
    // vectorises), then their sums.
    const float across2 = across * across + z2;
    for (int k = lo; k <= hi; ++k) {
      const float t = (float(k) + 0.5f) * unit - pAlong;
      const float inv = InverseSqrt(t * t + across2);
      const float sn = (a * t + base) * inv;
      const float sn2 = sn * sn;
      const float theta = sn * (1 + sn2 * (1.0f / 6 + sn2 * (3.0f / 40)));
      const float zi = z * inv;
      runWeight[k] = zi * zi * zi;
      const int inside = sn * sn < sMax2;   // 1 or 0, no branch: the loop vectorises
      runColumn[k] = inside * int(theta * toColumn + kProfileCentre) + inside - 1;
    }
    // 1 / |v| at the run's middle stands for the run's pixels.
    const float tMid = (float(lo + hi) * 0.5f + 0.5f) * unit - pAlong;
    inverseDistanceSum += double(hi - lo + 1) / std::sqrt(double(tMid * tMid + across2));
    pixels += hi - lo + 1;
    // Pixels outside the strip go to the spare column kProfileLength (no branch in the loop).
    const uint32_t* pixel = image.pixels.data() + (byRows ? size_t(l) * size_t(w) : size_t(l));
    const size_t step = byRows ? 1 : size_t(w);
    for (int k = lo; k <= hi; ++k) {
      const size_t c = std::min(size_t(unsigned(runColumn[k])), size_t(kProfileLength));
      sum[c] += runWeight[k] * float(BlueOf(pixel[size_t(k) * step])) * (1.0f / 255);
      weight[c] += runWeight[k];
    }
  }
  // A pixel covers an extent of θ, not a point: across the trace about unit |n_xy| / |v| (the
  // box of the same variance as the square pixel's footprint). Put into the one column of its
  // centre, the pixels of a trace running nearly along the grid fill every few columns only and
  // leave the rest thin, which puts false steps into the profile; spread over the footprint
  // (the same box for both sums, so the means stay means) they tile it.
  store();
  if (pixels > 0) {
    const double footprint = double(toColumn) * double(unit) * std::hypot(double(n.x), double(n.y)) *
                             inverseDistanceSum / pixels;
    bins.footprintColumns = float(footprint);
    BoxAverage(bins.sum, footprint);
    BoxAverage(bins.weight, footprint);
  }
}

void BandProfileRow(const BandProfileBins& bins, float* row) {
  for (int c = 0; c < kProfileLength; ++c)
    row[c] = bins.weight[c] > 0 ? -(bins.sum[c] / bins.weight[c]) : 0.0f;
}

namespace {

// Merges the columns into bins and normalises the intensities to unit spread; false (with the
// reason in r) when the profile leaves the pattern or is flat.
bool BinProfile(const float* mean, const float* weight, Profile& pr, BandMeasurement& r) {
  double wMax = 0;
  int inner = 0, innerFilled = 0;
  for (int k = 0; k < kBins; ++k) {
    double s = 0, ws = 0;
    for (int c = k * kMerge; c < (k + 1) * kMerge; ++c) {
      s += double(mean[c]) * weight[c];
      ws += weight[c];
    }
    const double x = BinAngle(k);
    if (std::fabs(x) < 3) {
      ++inner;
      innerFilled += ws > 0;
    }
    if (!(ws > 0)) continue;
    pr.x[pr.n] = x;
    pr.y[pr.n] = s / ws;
    pr.w[pr.n] = ws;
    wMax = std::max(wMax, ws);
    ++pr.n;
  }
  if (pr.n < kBins / 2 || innerFilled < inner * 9 / 10) {
    SetReason(r, "the profile leaves the pattern");
    return false;
  }
  double mu = 0, sw = 0;
  for (int i = 0; i < pr.n; ++i) {
    pr.w[i] /= wMax;
    mu += pr.w[i] * pr.y[i];
    sw += pr.w[i];
  }
  mu /= sw;
  double var = 0;
  for (int i = 0; i < pr.n; ++i) var += pr.w[i] * (pr.y[i] - mu) * (pr.y[i] - mu);
  const double spread = std::sqrt(var / sw);
  if (!(spread > 1e-6)) {
    SetReason(r, "the profile is flat");
    return false;
  }
  pr.offset = mu;
  pr.scale = spread;
  for (int i = 0; i < pr.n; ++i) pr.y[i] = (pr.y[i] - mu) / spread;

  return true;
}

// Smoothed derivative of the profile on the full bin grid (gaps take the nearest value); rising
// intensity is positive.
void SmoothedDerivative(const Profile& pr, double* deriv) {
  double full[kBins];
  int j = 0;
  for (int k = 0; k < kBins; ++k) {
    while (j + 1 < pr.n && std::fabs(pr.x[j + 1] - BinAngle(k)) <= std::fabs(pr.x[j] - BinAngle(k))) ++j;
    full[k] = pr.y[j];
  }
  constexpr int kHalfWindow = 4;
  constexpr double kSmooth = 1.5;   // bins
  double taps[2 * kHalfWindow + 1];
  for (int t = -kHalfWindow; t <= kHalfWindow; ++t)
    taps[t + kHalfWindow] = -t * std::exp(-0.5 * t * t / (kSmooth * kSmooth));   // s = sum t f(k + t)
  for (int k = 0; k < kBins; ++k) {
    double s = 0;
    for (int t = -kHalfWindow; t <= kHalfWindow; ++t)
      s += taps[t + kHalfWindow] * full[std::clamp(k - t, 0, kBins - 1)];
    deriv[k] = s;   // rising intensity: positive
  }
}

struct EdgeCandidate {
  double score, halfDeg, centre;
};

// The four strongest rising-left / falling-right edge pairs of the derivative, strongest first.
int EdgePairCandidates(const double* deriv, double thetaMin, EdgeCandidate* cand) {
  // The strongest rising-left / falling-right pair for each half width (in half bins).
  constexpr int kWidths = kBins;   // half widths 0.5 .. 127.5 bins
  double best[kWidths];
  double bestCentre[kWidths];
  std::fill(std::begin(best), std::end(best), -1e300);
  const int maxShift = int(0.5 / kBinDeg);
  for (int left = 0; left < kBins / 2; ++left)
    for (int shift = -maxShift; shift <= maxShift; ++shift) {
      const int right = kBins - 1 - left + shift;
      if (right <= left + 1 || right >= kBins) continue;
      const int halfIndex = right - left;   // 2 x half width in bins
      const double halfDeg = halfIndex * kBinDeg / 2;
      if (halfDeg < thetaMin || halfDeg > kOuterEdgeDeg || halfIndex >= kWidths) continue;
      const double s = deriv[left] - deriv[right];
      if (s > best[halfIndex]) {
        best[halfIndex] = s;
        bestCentre[halfIndex] = (BinAngle(left) + BinAngle(right)) / 2;
      }
    }
  int candidates = 0;
  for (int i = 1; i + 1 < kWidths; ++i) {
    if (best[i] <= 0 || best[i] < best[i - 1] || best[i] < best[i + 1]) continue;
    const EdgeCandidate c{best[i], i * kBinDeg / 2, bestCentre[i]};
    if (candidates == 4 && cand[3].score >= c.score) continue;
    int at = candidates < 4 ? candidates++ : 3;
    cand[at] = c;
    while (at > 0 && cand[at].score > cand[at - 1].score) {
      std::swap(cand[at], cand[at - 1]);
      --at;
    }
  }
  return candidates;
}

constexpr int kMaxHypotheses = 4 * kMaxOrders;

// Each candidate pair as the edges of order 1, 2 or 3 of a band in the voltage's Bragg-angle range,
// with its linear parameters solved; returns the number of distinct hypotheses.
int StartHypotheses(const Profile& pr, const EdgeCandidate* cand, int candidates, double thetaMin,
                    double thetaMax, Fit* fits) {
  int hypotheses = 0;
  for (int i = 0; i < candidates; ++i)
    for (int n = 1; n <= kMaxOrders; ++n) {
      const double theta = std::asin(std::sin(cand[i].halfDeg * kDeg) / n) / kDeg;
      if (theta < thetaMin || theta > thetaMax) continue;
      bool seen = false;
      for (int h = 0; h < hypotheses; ++h)
        seen = seen || std::fabs(fits[h].p[1] - theta) < 0.03 * theta;
      if (seen) continue;
      Fit& f = fits[hypotheses++];
      f.p[0] = cand[i].centre;
      f.p[1] = theta;
      f.p[2] = 0.12;
      f.orders = OrdersInRange(theta, f.p[2]);
      SolveLinear(pr, f);
      f.aic = pr.n * std::log(std::max(f.rss, 1e-300) / pr.n) + 2 * f.Params();
    }
  return hypotheses;
}

// Refines the four most promising hypotheses (a fundamental that is no bright band of its own
// is ruled out) and ranks them by AIC in rank; returns how many were refined.
int RefineBestHypotheses(const Profile& pr, Fit* fits, int hypotheses, double thetaMin, double thetaMax,
                         int* rank) {
  for (int h = 0; h < hypotheses; ++h) rank[h] = h;
  const auto sortByAic = [fits](int* first, int count) {   // insertion sort of a few indices
    for (int i = 1; i < count; ++i)
      for (int j = i; j > 0 && fits[first[j]].aic < fits[first[j - 1]].aic; --j) std::swap(first[j], first[j - 1]);
  };
  sortByAic(rank, hypotheses);
  const int refined = std::min(hypotheses, 4);
  for (int h = 0; h < refined; ++h) {
    Fit& g = fits[rank[h]];
    Refine(pr, g, thetaMin * 0.95, thetaMax * 1.05, 12);
    // The fundamental must be a bright band of its own.
    const double a1 = g.p[5], sa1 = std::sqrt(std::max(g.cov[5][5], 0.0));
    if (!g.ok || !(a1 > 2 * sa1) || a1 <= 0) g.aic = 1e300;
  }
  sortByAic(rank, refined);
  return refined;
}

// The edge pair where the profile falls fastest, over four window lengths (0.22° to 0.48°): their
// median replaces thetaOrder and centre and their spread is returned in slopeSpread, when at least
// three windows find it. Returns the number of windows that did.
int MedianSlopeEdges(const float* mean, const float* weight, const Fit& f, double& centre,
                     double& thetaOrder, double& slopeSpread) {
  int slopeFound = 0;
  constexpr int kWindows[] = {19, 25, 33, 41};
  double halves[4], centres[4];
  for (const int pts : kWindows) {
    double left = 0, right = 0;
    if (SlopeEdges(mean, weight, pts, centre, thetaOrder, 0.5 * f.p[2] + 0.05, 2 * f.p[2] + 0.15,
                   left, right)) {
      halves[slopeFound] = (right - left) / 2;
      centres[slopeFound++] = (right + left) / 2;
    }
  }
  if (slopeFound >= 3) {
    const auto sortFew = [slopeFound](double* v) {   // at most four values
      for (int i = 1; i < slopeFound; ++i)
        for (int j = i; j > 0 && v[j] < v[j - 1]; --j) std::swap(v[j], v[j - 1]);
    };
    sortFew(halves);
    sortFew(centres);
    const double med = slopeFound == 4 ? (halves[1] + halves[2]) / 2 : halves[1];
    slopeSpread = (halves[slopeFound - 1] - halves[0]) / 2;
    centre = slopeFound == 4 ? (centres[1] + centres[2]) / 2 : centres[1];
    thetaOrder = med;
  }
  return slopeFound;
}

// The calibrated angle and its uncertainty (the factor's, the offset's and their correlation added).
void ApplyCalibration(const BandCalibration& calibration, double thetaOrder, double sigmaTheta,
                      double& corrected, double& sigma) {
  corrected = calibration.Apply(thetaOrder);
  const BandCalibration& k = calibration;
  const double fs = k.factorSigma * thetaOrder;
  sigma = std::sqrt(std::max(0.0, k.factor * k.factor * sigmaTheta * sigmaTheta + fs * fs +
                                      k.offsetSigmaDeg * k.offsetSigmaDeg +
                                      2 * k.correlation * fs * k.offsetSigmaDeg));
}

// What the fit's figures say of the band: the verdict and its reason, the first that applies.
struct BandEvidence {
  const Fit* fit;           // the best hypothesis
  const Fit* second;        // the next, when refined
  double significance;      // of the measured order's edges
  double shared;            // bins per recorded pixel
  double thetaOrder, footprintDeg, relSigma, thetaMin, thetaMax;
  bool resolved;
  int slopeFound;
};

void JudgeBand(const BandEvidence& ev, BandMeasurement& r) {
  const Fit& f = *ev.fit;
  const Fit* second = ev.second;
  const double significance = ev.significance, shared = ev.shared, thetaOrder = ev.thetaOrder;
  const double footprintDeg = ev.footprintDeg, relSigma = ev.relSigma;
  const double thetaMin = ev.thetaMin, thetaMax = ev.thetaMax;
  const bool resolved = ev.resolved;
  const int slopeFound = ev.slopeFound;
  char text[sizeof r.reason];
  if (significance < 4) {
    r.verdict = BandVerdict::kNoBand;
    std::snprintf(text, sizeof text, "the band stands only %.1f standard deviations above the noise",
                  significance);
  } else if (r.contrast < kMinContrast) {
    r.verdict = BandVerdict::kNoBand;
    std::snprintf(text, sizeof text, "the band's contrast (%.1f %% of the background) is too low to be a band",
                  100.0 * r.contrast);
  } else if (second && second->aic < f.aic + 6 * shared && std::fabs(second->p[1] - f.p[1]) > 0.15 * f.p[1]) {
    r.verdict = BandVerdict::kAmbiguousOrder;
    std::snprintf(text, sizeof text,
                  "the edges fit a band of %.3f deg about as well as one of %.3f deg",
                  f.p[1], second->p[1]);
  } else if (2 * thetaOrder < kMinPixelsAcross * footprintDeg) {
    r.verdict = BandVerdict::kWeak;
    std::snprintf(text, sizeof text, "the band is only %.1f pixels wide, too few to place its edges",
                  2 * thetaOrder / footprintDeg);
  } else if (resolved && slopeFound < 3) {
    r.verdict = BandVerdict::kWeak;
    std::snprintf(text, sizeof text, "the steepest slopes do not lie near the fitted edges");
  } else if (!resolved) {
    r.verdict = BandVerdict::kWeak;
    std::snprintf(text, sizeof text, "the edges are blurred over %.2f deg, too much of the band to place them",
                  f.p[2]);
  } else if (relSigma > kWeakRelativeSigma) {
    r.verdict = BandVerdict::kWeak;
    std::snprintf(text, sizeof text, "the half width is uncertain by %.1f %%", 100 * relSigma);
  } else if (f.p[1] <= thetaMin * 0.96 || f.p[1] >= thetaMax * 1.04) {
    r.verdict = BandVerdict::kWeak;
    std::snprintf(text, sizeof text, "the half width lies at the end of the Bragg-angle range");
  } else if (std::fabs(f.p[0]) > 0.75) {
    r.verdict = BandVerdict::kWeak;
    std::snprintf(text, sizeof text, "the band centre lies %.2f deg off the trace", f.p[0]);
  } else {
    r.verdict = BandVerdict::kGood;
    text[0] = 0;
  }
  SetReason(r, text);
}

}  // namespace

BandMeasurement FitBandProfile(const float* mean, const float* weight, float wavelength,
                               const BandCalibration* calibration, float sharedColumns) {
  BandMeasurement r;
  r.verdict = BandVerdict::kNoBand;
  r.derivativeThetaDeg = DerivativeHalfWidth(mean, weight);

  // Merge columns into bins; normalise the intensities to unit spread.
  Profile pr;
  if (!BinProfile(mean, weight, pr, r)) return r;

  float thetaMinF, thetaMaxF;
  BraggAngleRange(wavelength, thetaMinF, thetaMaxF);
  const double thetaMin = thetaMinF, thetaMax = thetaMaxF;

  // Smoothed derivative on the full bin grid (gaps take the nearest value).
  double deriv[kBins];
  SmoothedDerivative(pr, deriv);

  // The strongest rising-left / falling-right pair for each half width (in half bins).
  EdgeCandidate cand[4];
  const int candidates = EdgePairCandidates(deriv, thetaMin, cand);
  if (candidates == 0) {
    SetReason(r, "no pair of band edges in the profile");
    return r;
  }

  // Hypotheses: each candidate pair as the edges of order 1, 2 or 3 of a band in the range.
  Fit fits[kMaxHypotheses];
  const int hypotheses = StartHypotheses(pr, cand, candidates, thetaMin, thetaMax, fits);
  if (hypotheses == 0) {
    SetReason(r, "the edges found lie outside the Bragg-angle range of the voltage");
    return r;
  }
  // Refine the four most promising.
  int rank[kMaxHypotheses];
  const int refined = RefineBestHypotheses(pr, fits, hypotheses, thetaMin, thetaMax, rank);
  const Fit& f = fits[rank[0]];
  const Fit* second = refined > 1 && fits[rank[1]].aic < 1e299 ? &fits[rank[1]] : nullptr;
  if (f.aic >= 1e299) {
    SetReason(r, "no bright band between the edges");
    return r;
  }

  // The order whose edges carry the most signal.
  int order = 1;
  double bestSignificance = 0;
  for (int k = 0; k < f.orders; ++k) {
    const double a = f.p[5 + k], sa = std::sqrt(std::max(f.cov[5 + k][5 + k], 1e-300));
    if (a > 0 && a / sa > bestSignificance) {
      bestSignificance = a / sa;
      order = k + 1;
    }
  }
  double dOrder = 1;
  double thetaOrder = OrderAngle(f.p[1], order, &dOrder);
  double centre = f.p[0];
  // Resolved edges: the Kossel-cone edges are where the profile falls fastest; the half height
  // of a dynamical band, rounded and often asymmetric, lies inside them. The slope is taken over
  // four window lengths (0.22° to 0.48°); their median is the edge pair, their spread a part of
  // its uncertainty.
  // Edges blurred over a large part of the band cannot be told from its rounded top: their
  // half height then lies well inside the Kossel-cone edges (on silicon some 10 %).
  const bool resolved = f.p[2] < kResolvedBlur * thetaOrder;
  double slopeSpread = 0;
  const int slopeFound =
      resolved ? MedianSlopeEdges(mean, weight, f, centre, thetaOrder, slopeSpread) : 0;
  // Bins that hold the same pixels are not independent: the fit's variances (and its
  // information differences) would count each pixel that many times.
  const double shared = std::max(1.0, double(sharedColumns) / kMerge);
  const double footprintDeg = double(sharedColumns) * 2 * kProfileThetaRange / kProfileLength;
  const double sigmaTheta = std::hypot(std::sqrt(std::max(f.cov[1][1], 0.0) * shared) * dOrder, slopeSpread);
  const double amplitude = f.p[5 + order - 1] * pr.scale;
  const double background = f.p[3] * pr.scale + pr.offset;
  const double significance =
      f.p[5 + order - 1] / std::sqrt(std::max(f.cov[5 + order - 1][5 + order - 1] * shared, 1e-300));

  r.order = order;
  r.rawThetaDeg = float(thetaOrder);
  double corrected = thetaOrder;
  double sigma = sigmaTheta;
  if (calibration && calibration->Active())
    ApplyCalibration(*calibration, thetaOrder, sigmaTheta, corrected, sigma);
  r.thetaDeg = float(corrected);
  r.thetaSigmaDeg = float(sigma);
  r.firstOrderThetaDeg = float(std::asin(std::sin(corrected * kDeg) / order) / kDeg);
  r.centreOffsetDeg = float(centre);
  r.blurDeg = float(f.p[2]);
  r.contrast = float(background > 1e-6 ? amplitude / background : amplitude);

  const BandEvidence evidence{&f, second, significance, shared, thetaOrder, footprintDeg,
                              sigmaTheta / thetaOrder, thetaMin, thetaMax, resolved, slopeFound};
  JudgeBand(evidence, r);
  return r;
}

BandMeasurement MeasureTraceBand(const ArgbImage& image, const Vector3d& normal, const Vector3d& pc,
                                 float wavelength, const BandCalibration* calibration,
                                 BandMeasureScratch& scratch, int sourceWidth) {
  SampleBandProfile(image, normal, pc, scratch.bins);
  for (int c = 0; c < kProfileLength; ++c)
    scratch.mean[c] = scratch.bins.weight[c] > 0 ? scratch.bins.sum[c] / scratch.bins.weight[c] : 0.0f;
  // An enlarged copy interpolates the recorded pixels: those are what neighbouring columns share.
  const float enlargement = sourceWidth > 0 ? float(image.width) / float(sourceWidth) : 1.0f;
  return FitBandProfile(scratch.mean, scratch.bins.weight, wavelength, calibration,
                        scratch.bins.footprintColumns * std::max(enlargement, 1.0f));
}

}  // namespace varnex
