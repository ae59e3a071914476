// Reflections of a known cell, the band-width calibration and the store of a measured width.
#include "crystal/band_reflections.h"

#include <cmath>

#include "model/construction.h"
#include "model/pattern_model.h"

namespace varnex {

namespace {
constexpr double kDegD = 3.14159265358979323846 / 180;
}

NearestReflection NearestCellReflection(const LatticeParams& cell, float wavelength,
                                        float thetaDeg, int order) {
  NearestReflection best;
  const double a = cell.a, b = cell.b, c = cell.c;
  const double ca = std::cos(cell.alpha), cb = std::cos(cell.beta), cg = std::cos(cell.gamma);
  const double sa = std::sin(cell.alpha), sb = std::sin(cell.beta), sg = std::sin(cell.gamma);
  const double v2 = 1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg;   // (V / abc)^2
  if (!(a > 0 && b > 0 && c > 0 && v2 > 1e-9) || order < 1) return best;
  // Reciprocal metric (1/d^2 = h G* h), the triclinic formula.
  const double g11 = sa * sa / (a * a * v2), g22 = sb * sb / (b * b * v2), g33 = sg * sg / (c * c * v2);
  const double g12 = (ca * cb - cg) / (a * b * v2), g13 = (cg * ca - cb) / (a * c * v2),
               g23 = (cb * cg - ca) / (b * c * v2);
  const double target = std::sin(thetaDeg * kDegD);
  double bestDiff = 1e300;
  constexpr int kRange = 6;
  for (int h = -kRange; h <= kRange; ++h)
    for (int k = -kRange; k <= kRange; ++k)
      for (int l = 0; l <= kRange; ++l) {
        if (l == 0 && (k < 0 || (k == 0 && h <= 0))) continue;   // one of each ± pair
        const double inv2 = g11 * h * h + g22 * k * k + g33 * l * l + 2 * (g12 * h * k + g13 * h * l + g23 * k * l);
        if (!(inv2 > 0)) continue;
        const double s = wavelength * std::sqrt(inv2) / 2;   // sin θ of (hkl)
        if (s >= 1) continue;
        // The band of order n shows (hkl) when (hkl) is n times the band's plane: its own
        // Bragg angle is what the measured edges show.
        const double diff = std::fabs(s - target);
        if (diff < bestDiff - 1e-12) {
          bestDiff = diff;
          best = {h, k, l, float(std::asin(s) / kDegD)};
        }
      }
  return best;
}

bool FitBandCalibration(const CalibrationPoint* p, int n, BandCalibration& out) {
  if (n < 3) return false;
  double sw = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (int i = 0; i < n; ++i) {
    const double w = 1 / std::max(p[i].sigmaDeg * p[i].sigmaDeg, 1e-8);
    sw += w;
    sx += w * p[i].measuredDeg;
    sy += w * p[i].braggDeg;
    sxx += w * p[i].measuredDeg * p[i].measuredDeg;
    sxy += w * p[i].measuredDeg * p[i].braggDeg;
  }
  const double det = sw * sxx - sx * sx;
  BandCalibration c;
  double chi2 = 0;
  if (det > 1e-9 * sw * sxx) {
    c.factor = (sw * sxy - sx * sy) / det;
    c.offsetDeg = (sxx * sy - sx * sxy) / det;
    for (int i = 0; i < n; ++i) {
      const double r = p[i].braggDeg - c.factor * p[i].measuredDeg - c.offsetDeg;
      chi2 += r * r / std::max(p[i].sigmaDeg * p[i].sigmaDeg, 1e-8);
    }
    const double s2 = chi2 / std::max(n - 2, 1);
    c.factorSigma = std::sqrt(sw / det * s2);
    c.offsetSigmaDeg = std::sqrt(sxx / det * s2);
    c.correlation = -sx / std::sqrt(sw * sxx);
  } else {
    c.factor = sxy / sxx;
    c.offsetDeg = 0;
    for (int i = 0; i < n; ++i) {
      const double r = p[i].braggDeg - c.factor * p[i].measuredDeg;
      chi2 += r * r / std::max(p[i].sigmaDeg * p[i].sigmaDeg, 1e-8);
    }
    c.factorSigma = std::sqrt(chi2 / std::max(n - 1, 1) / sxx);
  }
  if (!(c.factor > 0.5 && c.factor < 2.0 && std::fabs(c.offsetDeg) < 1.0)) return false;
  c.bands = n;
  c.enabled = out.enabled;
  out = c;
  return true;
}

bool StoreMeasuredWidth(PatternModel& pm, const Construction& c, int t, const BandMeasurement& m) {
  if (c.bandConnectionCount > 0 || t < 0 || t >= pm.traceCount || m.order < 1 || m.order > 8 ||
      !(m.thetaDeg > 0))
    return false;
  // theta is the first-order Bragg angle of the trace's band: edges of order k lie at
  // asin(k sin theta), and the lattice takes k times its vector. Edges measured as order k are
  // stored as that first-order angle with bit k set, so the views draw them where they were found.
  const float firstOrder =
      m.order == 1 ? m.thetaDeg
                   : std::asin(std::sin(m.thetaDeg * kPi / 180) / float(m.order)) * 180 / kPi;
  pm.theta[t] = firstOrder * kPi / 180;
  pm.ordersOfReflection[t] = uint8_t(1u << (m.order - 1));
  pm.profileBandWidth[t] = m.thetaDeg;
  pm.profileCentreOffset[t] = m.centreOffsetDeg;
  return true;
}

}  // namespace varnex
