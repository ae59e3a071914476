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
// A band's plateau must stand this many standard uncertainties above the noise, over a straight
// background and over a curved one.
constexpr double kMinSignificance = 4;
// A plateau lower than this fraction of the background is no band: a grey level or two of an
// 8-bit pattern. (A background curved across the ±6°, which a weak plateau is most easily
// confused with, is told apart by its own test.)
constexpr double kMinContrast = 0.02;
// The band of order 1 between edges claimed as of order 2 or 3 must stand out more clearly: the
// model with more orders has more freedom, and what a wide band's rounded top or its lines leave
// between edges at half its width is a plateau of 1–3 %.
constexpr double kMinFundamentalContrast = 0.03;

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

// Four bins at a time (a vector of the compiler's, lowered to whatever the target has): the band
// model's blurred steps are evaluated in float, whose rounding (~1e-7) lies far below the noise
// of any profile.
using Float4 = float __attribute__((vector_size(16)));
using Int4 = int32_t __attribute__((vector_size(16)));
constexpr int kBlocks = kBins / 4;

inline Float4 Select(Int4 mask, Float4 a, Float4 b) {   // a where mask is set, else b
  return std::bit_cast<Float4>((mask & std::bit_cast<Int4>(a)) | (~mask & std::bit_cast<Int4>(b)));
}

inline double HorizontalSum(Float4 v) { return double(v[0]) + double(v[1]) + double(v[2]) + double(v[3]); }

// e^v for -90 <= v <= 0: v = n ln 2 + r, |r| <= ln 2 / 2, a polynomial for e^r (relative error
// ~1e-7) and 2^n put into the exponent.
inline Float4 ExpNonPositive(Float4 v) {
  constexpr float kRound = 12582912.0f;   // 1.5 * 2^23: adding it rounds to an integer
  const Float4 t = v * 1.44269504f + kRound;
  const Float4 n = t - kRound;
  const Int4 exponent = (std::bit_cast<Int4>(t) - std::bit_cast<int32_t>(kRound)) << 23;
  const Float4 r = (v - n * 0.693359375f) - n * -2.12194440e-4f;   // ln 2 in two parts
  Float4 p = r * 1.9875691500e-4f + 1.3981999507e-3f;
  p = p * r + 8.3334519073e-3f;
  p = p * r + 4.1665795894e-2f;
  p = p * r + 1.6666665459e-1f;
  p = p * r + 5.0000001201e-1f;
  p = p * (r * r) + r + 1.0f;
  return std::bit_cast<Float4>(std::bit_cast<Int4>(p) + exponent);
}

// Φ and φ of the unit normal distribution: Φ(-a) = erfc(a / √2) / 2 by the rational
// approximation of Abramowitz and Stegun 7.1.26 (absolute error below 1e-7), sharing φ's
// exponential.
inline void NormalCdfPdf(Float4 u, Float4& cdf, Float4& pdf) {
  const Int4 negative = u < 0.0f;
  Float4 a = std::bit_cast<Float4>(std::bit_cast<Int4>(u) & 0x7fffffff);
  a = Select(a < 12.0f, a, Float4{} + 12.0f);   // beyond: Φ is 0 or 1 and φ 0 in float
  const Float4 e = ExpNonPositive(-0.5f * a * a);
  pdf = 0.398942280f * e;
  const Float4 t = 1.0f / (1.0f + (0.3275911f * 0.707106781f) * a);
  Float4 q = t * 1.061405429f - 1.453152027f;
  q = q * t + 1.421413741f;
  q = q * t - 0.284496736f;
  q = q * t + 0.254829592f;
  q = 0.5f * (q * t) * e;   // Φ(-a)
  cdf = Select(negative, q, 1.0f - q);
}
struct Profile {
  int n = 0;                 // bins used
  double x[kBins], y[kBins], w[kBins];
  double scale = 1, offset = 0;   // y = (mean - offset) / scale
  // The same in blocks of four, in float; past n, x and y are 0 and the weight 0.
  Float4 x4[kBlocks] = {}, y4[kBlocks] = {}, w4[kBlocks] = {};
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

// How far from an edge its blurred step is evaluated [σ]: beyond, Φ differs from 0 or 1 by less
// than 2e-8, under half a float's step at 1, and φ is below 1e-7.
constexpr double kReachSigmas = 5.5;

// The blurred steps of one order over rows [from, to): both edges, or (when the other edge lies
// more than kReachSigmas away there, where its step is 0 or 1) the left (side -1) or right
// (side +1) edge alone.
struct Step {
  double left, right;   // the edges c - θk, c + θk
  double a, dEdge, inverseSigma;
  int column;           // of the order's amplitude
};

// The model and Jacobian of an evaluation, by columns (d model / d p), four bins a block; the
// blocks past the profile's end hold finite values of weight 0.
struct Evaluation {
  Float4 model[kBlocks];
  Float4 jac[kMaxParams][kBlocks];
  double rss = 0;
};

template <int kSide>
void BlurredRows(const Profile& pr, const Step& s, int from, int to, Evaluation& ev, bool shape) {
  const float left = float(s.left), right = float(s.right), inverseSigma = float(s.inverseSigma);
  const float a = float(s.a), aSigma = float(s.a * s.inverseSigma);
  const float aEdge = float(s.a * s.dEdge * s.inverseSigma);
  Float4* const amplitude = ev.jac[s.column];
  for (int b = from / 4; b * 4 < to; ++b) {
    const Int4 row = Int4{0, 1, 2, 3} + 4 * b;
    const Int4 in = (row >= from) & (row < to);
    const Float4 x = pr.x4[b];
    const Float4 up = (x - left) * inverseSigma, um = (x - right) * inverseSigma;
    Float4 cp = Float4{} + 1.0f, pp{}, cm{}, pm{};
    if (kSide <= 0) NormalCdfPdf(up, cp, pp);
    if (kSide >= 0) NormalCdfPdf(um, cm, pm);
    const Float4 e = Select(in, cp - cm, Float4{});
    ev.model[b] += a * e;
    amplitude[b] = Select(in, e, amplitude[b]);
    if (!shape) continue;
    pp = Select(in, pp, Float4{});
    pm = Select(in, pm, Float4{});
    ev.jac[0][b] += aSigma * (pm - pp);
    ev.jac[1][b] += aEdge * (pp + pm);
    ev.jac[2][b] += aSigma * (um * pm - up * pp);
  }
}

// Rows [from, to) between the edges of one order, where its step is 1.
void PlateauRows(const Step& s, int from, int to, Evaluation& ev) {
  const float a = float(s.a);
  for (int b = from / 4; b * 4 < to; ++b) {
    const Int4 row = Int4{0, 1, 2, 3} + 4 * b;
    const Int4 in = (row >= from) & (row < to);
    ev.model[b] += Select(in, Float4{} + a, Float4{});
    ev.jac[s.column][b] = Select(in, Float4{} + 1.0f, ev.jac[s.column][b]);
  }
}

// The model and its Jacobian. The blurred steps are evaluated only within kReachSigmas of each
// edge; between the edges a step is 1 and outside 0. With `shape` false only the columns
// of the linear parameters are filled.
void Evaluate(const Profile& pr, const Fit& f, Evaluation& ev, bool shape = true) {
  const double c = f.p[0], theta = f.p[1], sigma = f.p[2];
  const float b0 = float(f.p[3]), b1 = float(f.p[4]);
  for (int b = 0; b < kBlocks; ++b) {
    ev.model[b] = b0 + b1 * pr.x4[b];
    ev.jac[3][b] = Float4{} + 1.0f;
    ev.jac[4][b] = pr.x4[b];
  }
  for (const int p : {0, 1, 2, 5, 6, 7}) std::fill(std::begin(ev.jac[p]), std::end(ev.jac[p]), Float4{});
  const double* const xs = pr.x;
  const auto firstAtOrAbove = [&](double v) { return int(std::lower_bound(xs, xs + pr.n, v) - xs); };
  const auto firstAbove = [&](double v) { return int(std::upper_bound(xs, xs + pr.n, v) - xs); };
  const double reach = kReachSigmas * sigma, inverseSigma = 1 / sigma;
  for (int k = 0; k < f.orders; ++k) {
    double dEdge = 0;
    const double edge = OrderAngle(theta, k + 1, &dEdge);
    const Step s{c - edge, c + edge, f.p[5 + k], dEdge, inverseSigma, 5 + k};
    const int l0 = firstAtOrAbove(s.left - reach), l1 = firstAbove(s.left + reach);
    const int r0 = firstAtOrAbove(s.right - reach), r1 = firstAbove(s.right + reach);
    if (l1 >= r0) {
      BlurredRows<0>(pr, s, l0, r1, ev, shape);
      continue;
    }
    BlurredRows<-1>(pr, s, l0, l1, ev, shape);
    PlateauRows(s, l1, r0, ev);
    BlurredRows<1>(pr, s, r0, r1, ev, shape);
  }
}

// Σ u v over the blocks, in float four lanes at a time (two sums for the pipeline).
double Dot(const Float4* u, const Float4* v, int blocks) {
  Float4 s0{}, s1{};
  int b = 0;
  for (; b + 1 < blocks; b += 2) {
    s0 += u[b] * v[b];
    s1 += u[b + 1] * v[b + 1];
  }
  if (b < blocks) s0 += u[b] * v[b];
  return HorizontalSum(s0 + s1);
}

int Blocks(const Profile& pr) { return (pr.n + 3) / 4; }

double WeightedRss(const Profile& pr, const Float4* model) {
  Float4 s{};
  for (int b = 0; b < Blocks(pr); ++b) {
    const Float4 r = pr.y4[b] - model[b];
    s += pr.w4[b] * r * r;
  }
  return HorizontalSum(s);
}

double EvaluateRss(const Profile& pr, const Fit& f, Evaluation& ev, bool shape = true) {
  Evaluate(pr, f, ev, shape);
  ev.rss = WeightedRss(pr, ev.model);
  return ev.rss;
}

// The normal equations of the weighted least squares over the parameters from `first` (0 or 3)
// on, from an evaluation already made.
void NormalEquations(const Profile& pr, const Fit& f, int first, const Evaluation& ev,
                     double a[kMaxParams][kMaxParams], double* g) {
  for (int i = 0; i < kMaxParams; ++i) {
    g[i] = 0;
    for (int j = 0; j < kMaxParams; ++j) a[i][j] = 0;
  }
  const int blocks = Blocks(pr);
  Float4 weightedResidual[kBlocks], weightedColumn[kBlocks];
  for (int b = 0; b < blocks; ++b) weightedResidual[b] = pr.w4[b] * (pr.y4[b] - ev.model[b]);
  for (int p = first; p < f.Params(); ++p) {
    for (int b = 0; b < blocks; ++b) weightedColumn[b] = pr.w4[b] * ev.jac[p][b];
    g[p - first] = Dot(ev.jac[p], weightedResidual, blocks);
    for (int q = first; q <= p; ++q)
      a[p - first][q - first] = a[q - first][p - first] = Dot(weightedColumn, ev.jac[q], blocks);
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
  Float4 model[kBlocks];
  for (int b = 0; b < Blocks(pr); ++b) {
    model[b] = float(f.p[3]) + float(f.p[4]) * pr.x4[b];
    for (int k = 0; k < f.orders; ++k) model[b] += float(f.p[5 + k]) * ev.jac[5 + k][b];
  }
  f.rss = WeightedRss(pr, model);
}
void Clamp(Fit& f, double thetaLo, double thetaHi) {
  f.p[0] = std::clamp(f.p[0], -0.8, 0.8);
  f.p[1] = std::clamp(f.p[1], thetaLo, thetaHi);
  f.p[2] = std::clamp(f.p[2], 0.015, 1.5);
}

// From this many accepted steps on, a hypothesis whose fundamental is darker than the background
// by more than kDarkFundamentalSigmas of its uncertainty is given up: it does not turn into the
// bright band of its own that it must be (on the real and synthetic patterns of the tests none
// did).
constexpr int kDarkFundamentalSteps = 2;
constexpr double kDarkFundamentalSigmas = 0.5;

// Whether the fundamental's amplitude (parameter 5) lies more than kDarkFundamentalSigmas below
// 0, from the normal equations `a` of the np parameters at the fit.
bool DarkFundamental(const Profile& pr, const Fit& f, const double (*a)[kMaxParams], int np) {
  if (!(f.p[5] < 0)) return false;
  SmallCholesky<kMaxParams> cholesky;
  if (!cholesky.Factor(a, np, 1e-300)) return false;
  double e[kMaxParams] = {}, column[kMaxParams] = {};
  e[5] = 1;
  cholesky.Solve(e, column);   // column 5 of the inverse
  const double variance = column[5] * f.rss / std::max(pr.n - np, 1);
  return f.p[5] < -kDarkFundamentalSigmas * std::sqrt(std::max(variance, 0.0));
}

// Levenberg-Marquardt over every parameter. Returns false when the hypothesis was given up (its
// fundamental dark, see kDarkFundamentalSteps); f is then not a fit.
bool Refine(const Profile& pr, Fit& f, double thetaLo, double thetaHi, int iterations) {
  const int np = f.Params();
  double lambda = 1e-3;
  double a[kMaxParams][kMaxParams], g[kMaxParams];
  static thread_local Evaluation evStore[2];
  Evaluation* ev = &evStore[0];
  Evaluation* trialEv = &evStore[1];
  f.rss = EvaluateRss(pr, f, *ev);
  NormalEquations(pr, f, 0, *ev, a, g);
  int accepted = 0;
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
        if (++accepted >= kDarkFundamentalSteps && DarkFundamental(pr, f, a, np)) return false;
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
  return true;
}

void SetReason(BandMeasurement& r, const char* text) {
  std::snprintf(r.reason, sizeof r.reason, "%s", text);
}

// The panel's derivative row (ProfileDerivativeRow: the least-squares slope over pts columns,
// 0 within pts / 2 + 1 columns of either end) with running sums, in double: the slope over an
// odd window is Σ j s[c + j] over Σ j² (times the column's angle), and that sum moves from one
// column to the next by the ends of the window and the window's plain sum.
void SlidingSlopeRow(const float* row, int pts, float* d) {
  const int h = pts / 2;
  double squares = 0;
  for (int j = 1; j <= h; ++j) squares += 2.0 * j * j;
  const double perSlope = 1 / (squares * (2.0 * kProfileThetaRange / kProfileLength));
  double moment = 0, plain = 0;   // Σ j s[c + j] and Σ s[c + j] over |j| <= h
  for (int j = -h; j <= h; ++j) {
    moment += j * double(row[h + 1 + j]);
    plain += double(row[h + 1 + j]);
  }
  std::fill(d, d + kProfileLength, 0.0f);
  for (int c = h + 1; c <= kProfileLength - 1 - h; ++c) {
    d[c] = float(moment * perSlope);
    if (c + h + 1 >= kProfileLength) break;
    const double leaving = row[c - h], entering = row[c + h + 1];
    plain += entering - leaving;
    moment += h * leaving + (h + 1) * entering - plain;
  }
}

// Half width from the derivative peaks of the 1024-column profile, the panel's old rule.
float DerivativeHalfWidth(const float* mean, const float* weight) {
  float row[kProfileLength], d[kProfileLength];
  for (int c = 0; c < kProfileLength; ++c) row[c] = weight[c] > 0 ? -mean[c] : 0.0f;
  SlidingSlopeRow(row, DerivativeWindow(5), d);
  const ProfileResult r = AnalyseDerivativeRow(d);
  return r.amplitude > 0 ? r.halfWidthDeg : 0.0f;
}

// The least-squares slope [per degree] of the 2 h + 1 columns centred on `s`: the odd window's
// abscissae sum to zero, so it is Σ j (s[j] - s[-j]) over Σ 2 j² (in columns), without the mean.
inline float CentredSlope(const float* s, int h) {
  double num = 0, den = 0;
  for (int j = 1; j <= h; ++j) {
    num += j * (double(s[j]) - double(s[-j]));
    den += 2.0 * j * j;
  }
  return float(num / (den * (2.0 * kProfileThetaRange / kProfileLength)));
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
    for (int c = lo - 1; c <= hi + 1; ++c) d[c] = CentredSlope(row + c, pts / 2);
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
  for (int i = 0; i < pr.n; ++i) {
    pr.y[i] = (pr.y[i] - mu) / spread;
    pr.x4[i / 4][i % 4] = float(pr.x[i]);
    pr.y4[i / 4][i % 4] = float(pr.y[i]);
    pr.w4[i / 4][i % 4] = float(pr.w[i]);
  }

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

// The order whose edges carry the most signal (the largest amplitude over its uncertainty).
int StrongestOrder(const Fit& f) {
  int order = 1;
  double best = 0;
  for (int k = 0; k < f.orders; ++k) {
    const double a = f.p[5 + k], sa = std::sqrt(std::max(f.cov[5 + k][5 + k], 1e-300));
    if (a > 0 && a / sa > best) {
      best = a / sa;
      order = k + 1;
    }
  }
  return order;
}

// Edges of order 2 or 3 are those of a band only when the band of order 1 between them is one:
// it must stand out as the measured band itself would have to (4 standard deviations, each
// recorded pixel counted once) and by 3 % of the background. A faint plateau of order 1 is what a
// wide band's rounded top or its excess line leaves between edges at half its width.
bool FundamentalCarriesHigherOrder(const Profile& pr, const Fit& g, double shared) {
  if (StrongestOrder(g) == 1) return true;
  const double a1 = g.p[5], sa1 = std::sqrt(std::max(g.cov[5][5] * shared, 1e-300));
  const double background = g.p[3] * pr.scale + pr.offset;
  const double contrast = background > 1e-6 ? a1 * pr.scale / background : a1 * pr.scale;
  return a1 >= kMinSignificance * sa1 && contrast >= kMinFundamentalContrast;
}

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
// is ruled out) and ranks them by AIC in rank; returns how many were refined. The strongest edge
// pair taken as the band's own edges (hypothesis 0 when StartHypotheses made it) is always among
// them: before refinement the plateaus of orders 2 and 3 of a narrower band can model a curved
// background and rank its subharmonics first, which all fail once refined.
int RefineBestHypotheses(const Profile& pr, Fit* fits, int hypotheses, double thetaMin, double thetaMax,
                         bool firstIsOwnEdges, double shared, int* rank) {
  for (int h = 0; h < hypotheses; ++h) rank[h] = h;
  const auto sortByAic = [fits](int* first, int count) {   // insertion sort of a few indices
    for (int i = 1; i < count; ++i)
      for (int j = i; j > 0 && fits[first[j]].aic < fits[first[j - 1]].aic; --j) std::swap(first[j], first[j - 1]);
  };
  sortByAic(rank, hypotheses);
  const int refined = std::min(hypotheses, 4);
  if (firstIsOwnEdges && std::find(rank, rank + refined, 0) == rank + refined) {
    int* const at = std::find(rank, rank + hypotheses, 0);
    std::rotate(rank + refined - 1, at, at + 1);   // hypothesis 0 takes the last place refined
  }
  for (int h = 0; h < refined; ++h) {
    Fit& g = fits[rank[h]];
    // The fundamental must be a bright band of its own.
    const bool kept = Refine(pr, g, thetaMin * 0.95, thetaMax * 1.05, 12);
    const double a1 = g.p[5], sa1 = std::sqrt(std::max(g.cov[5][5], 0.0));
    if (!kept || !g.ok || !(a1 > 2 * sa1) || a1 <= 0 || !FundamentalCarriesHigherOrder(pr, g, shared)) g.aic = 1e300;
  }
  sortByAic(rank, refined);
  return refined;
}

// The significance of order `order`'s plateau when the background may also curve (b0 + b1 x +
// b2 x² under the same edges): a plateau that a curved background explains away is none. The
// screen's intensity falls off from its bright middle, so on a raw pattern a background curved
// across the ±6° is what a weak wide plateau is most easily confused with.
double CurvedBackgroundSignificance(const Profile& pr, const Fit& f, int order, double shared) {
  static thread_local Evaluation ev;
  Evaluate(pr, f, ev, false);
  const auto plateau = [](int k, int i) { return double(ev.jac[5 + k][i / 4][i % 4]); };
  const int n = 3 + f.orders;
  double a[kMaxParams][kMaxParams] = {}, g[kMaxParams] = {}, basis[kMaxParams];
  for (int i = 0; i < pr.n; ++i) {
    const double x = pr.x[i], w = pr.w[i];
    basis[0] = 1;
    basis[1] = x;
    basis[2] = x * x / (kProfileThetaRange * kProfileThetaRange);
    for (int k = 0; k < f.orders; ++k) basis[3 + k] = plateau(k, i);
    for (int p = 0; p < n; ++p) {
      g[p] += w * basis[p] * pr.y[i];
      for (int q = 0; q < n; ++q) a[p][q] += w * basis[p] * basis[q];
    }
  }
  double inv[kMaxParams][kMaxParams] = {}, d[kMaxParams] = {};
  if (!SolveSymmetric(a, g, d, n) || !Invert(a, inv, n)) return 0;
  double rss = 0;
  for (int i = 0; i < pr.n; ++i) {
    double m = d[0] + d[1] * pr.x[i] + d[2] * pr.x[i] * pr.x[i] / (kProfileThetaRange * kProfileThetaRange);
    for (int k = 0; k < f.orders; ++k) m += d[3 + k] * plateau(k, i);
    rss += pr.w[i] * (pr.y[i] - m) * (pr.y[i] - m);
  }
  const double s2 = rss / std::max(pr.n - n - 3, 1);   // c, θ, σ were fitted too
  const int at = 3 + order - 1;
  return d[at] / std::sqrt(std::max(inv[at][at] * s2 * shared, 1e-300));
}

// The edge pair where the profile falls fastest, over four window lengths (0.22° to 0.48°): their
// median replaces thetaOrder and centre and their spread is returned in slopeSpread, when at least
// three windows find it. Returns the number of windows that did. Each edge is looked for from 1.5 σ
// inside the fitted one to 2 σ outside: where an excess or a deficiency line lies on the edge, the
// fitted blur is that of the line's steep flank, narrower than the edge itself, and the steepest
// slope may lie well inside the fitted edge.
int MedianSlopeEdges(const float* mean, const float* weight, const Fit& f, double& centre,
                     double& thetaOrder, double& slopeSpread) {
  int slopeFound = 0;
  constexpr int kWindows[] = {19, 25, 33, 41};
  double halves[4], centres[4];
  for (const int pts : kWindows) {
    double left = 0, right = 0;
    if (SlopeEdges(mean, weight, pts, centre, thetaOrder, 1.5 * f.p[2] + 0.05, 2 * f.p[2] + 0.15,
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
  double curvedSignificance;   // the same when the background may curve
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
  const double firstOrder = std::asin(std::sin(thetaOrder * kDeg) / std::max(r.order, 1)) / kDeg;
  char text[sizeof r.reason];
  if (significance < kMinSignificance) {
    r.verdict = BandVerdict::kNoBand;
    std::snprintf(text, sizeof text, "the band stands only %.1f standard deviations above the noise",
                  significance);
  } else if (ev.curvedSignificance < kMinSignificance) {
    r.verdict = BandVerdict::kNoBand;
    std::snprintf(text, sizeof text,
                  "a curved background explains the band: over one it stands only %.1f standard deviations",
                  ev.curvedSignificance);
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
  } else if (r.order > 1 && 2 * firstOrder < kMinPixelsAcross * footprintDeg) {
    // Edges of order 2 or 3 are told from the band's own by its plateau between them; under three
    // pixels across, that plateau is no more than the blur of the wider edges.
    r.verdict = BandVerdict::kWeak;
    std::snprintf(text, sizeof text,
                  "its band of order 1 would be only %.1f pixels wide, too few to tell the order of the edges",
                  2 * firstOrder / footprintDeg);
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
                               const BandCalibration* calibration, float sharedColumns, float noiseReach) {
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
  // Refine the four most promising (the strongest edge pair as order 1 among them).
  int rank[kMaxHypotheses];
  const bool firstIsOwnEdges =
      std::fabs(fits[0].p[1] - cand[0].halfDeg) < 1e-6 && fits[0].p[0] == cand[0].centre;
  // Bins that hold the same pixels are not independent: the fit's variances (and its
  // information differences) would count each pixel that many times.
  const double shared = std::max(1.0, double(sharedColumns) / kMerge) * std::max(double(noiseReach), 1.0);
  const int refined =
      RefineBestHypotheses(pr, fits, hypotheses, thetaMin, thetaMax, firstIsOwnEdges, shared, rank);
  const Fit& f = fits[rank[0]];
  const Fit* second = refined > 1 && fits[rank[1]].aic < 1e299 ? &fits[rank[1]] : nullptr;
  if (f.aic >= 1e299) {
    SetReason(r, "no bright band between the edges");
    return r;
  }

  const int order = StrongestOrder(f);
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

  // (Only asked when the band stands out over a straight background at all.)
  const double curvedSignificance =
      significance < kMinSignificance ? 0 : CurvedBackgroundSignificance(pr, f, order, shared);
  const BandEvidence evidence{&f, second, significance, curvedSignificance, shared,
                              thetaOrder, footprintDeg,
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
  // Its bilinear tent spreads each recorded pixel's noise over its neighbours: the noise of the
  // interpolated image is correlated over 1.5 recorded pixels (the integral of the tent's
  // autocorrelation over its value at 0), not one.
  const float enlargement = sourceWidth > 0 ? float(image.width) / float(sourceWidth) : 1.0f;
  return FitBandProfile(scratch.mean, scratch.bins.weight, wavelength, calibration,
                        scratch.bins.footprintColumns * std::max(enlargement, 1.0f), enlargement > 1 ? 1.5f : 1.0f);
}

}  // namespace varnex
