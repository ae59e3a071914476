// Kinematical Kikuchi patterns: reflectors, orientation chain, detector and master patterns.
#include "crystal/kikuchi_sim.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace varnex {

// Electron scattering factor of element Z at (sin(theta) / lambda)^2 [1/A^2], from
// crystal/cif_crystal.cpp (International Tables C 4.3.2.2 through gemmi).
double ElectronScatteringFactor(int atomicNumber, double stol2);

namespace {

constexpr double kPiD = 3.14159265358979323846;
constexpr double kDeg = kPiD / 180;

// Tests whether the lattice centring permits (hkl). F wants all three indices of one parity, so (1
// 1 1) and (2 0 0) pass and (1 0 0) fails. Remainders of negative indices may be negative, which
// does not disturb the comparisons with zero.
bool CentringAllows(char centring, int h, int k, int l) {
  auto even = [](int v) { return v % 2 == 0; };
  switch (centring) {
    case 'I': return even(h + k + l);
    case 'F': return even(h) == even(k) && even(k) == even(l);
    case 'A': return even(k + l);
    case 'B': return even(h + l);
    case 'C': return even(h + k);
    case 'R': return ((-h + k + l) % 3 + 3) % 3 == 0;
    default: return true;
  }
}

// One band's contribution at the signed angle x = asin(d . n) from its plane.
struct BandShape {
  double nx, ny, nz;    // unit normal
  double theta;
  double reach;         // |d . n| beyond which the band contributes nothing
  double soft, lineWidth;
  double weight;        // contrast of the band
};

// Precomputes what each band needs per pixel, so that the image loops do this once and not for
// every direction. Each reflector must have a non-zero length.
std::vector<BandShape> ShapesOf(const std::vector<Reflector>& reflectors, const BandLook& look) {
  std::vector<BandShape> shapes;
  for (const Reflector& r : reflectors) {
    BandShape s;
    s.nx = r.g[0] / r.length;
    s.ny = r.g[1] / r.length;
    s.nz = r.g[2] / r.length;
    s.theta = r.theta;
    // The floor keeps the divisor in the tanh terms away from zero for very small Bragg angles.
    s.soft = std::max(0.03 * r.theta, 2e-5);
    s.lineWidth = 0.1 * r.theta;
    // Eight widths past the edge both profiles have died away. For theta = 0.02 the line width is
    // 0.002 and the reach sin(0.036). The cap at 1.5 rad stays below a right angle, where the sine
    // would start to fall again.
    s.reach = std::sin(std::min(r.theta + 8 * std::max(s.soft, s.lineWidth), 1.5));
    // Weak reflectors still show: the square root of |F|^2, that is |F|.
    s.weight = look.contrast * std::sqrt(r.intensity);
    shapes.push_back(s);
  }
  return shapes;
}

// Sums the bands at the crystal direction `d`, which must be a unit vector for the dot product to
// be the sine of the angle to the plane.
double Intensity(const std::vector<BandShape>& shapes, const double d[3], const BandLook& look) {
  double sum = 0;
  for (const BandShape& s : shapes) {
    const double c = s.nx * d[0] + s.ny * d[1] + s.nz * d[2];
    // Besides saving time, this keeps the argument of asin inside -1..1, as the reach is below 1.
    if (std::fabs(c) >= s.reach) continue;
    const double x = std::asin(c);
    // A plateau with soft edges: about 1 between -theta and +theta, one half at either edge and 0
    // outside.
    const double top = 0.5 * (std::tanh((x + s.theta) / s.soft) - std::tanh((x - s.theta) / s.soft));
    const double up = (x - s.theta) / s.lineWidth, down = (x + s.theta) / s.lineWidth;
    // A bright line at x = +theta and a dark one at x = -theta, so the sign of the normal decides
    // which edge is bright. The lines are 20 line widths apart and do not overlap.
    const double lines = std::exp(-up * up) - std::exp(-down * down);
    sum += s.weight * (top + look.edgeLine * lines);
  }
  return sum;
}

}  // namespace

// Rows are the cell vectors in Å: a along x, b in the xy plane, c completing the cell. Angles are
// in degrees, and gamma must not be 0 or 180 because of the division by its sine. With b = 3 and
// gamma = 120, the second row is (-1.5, 2.598, 0).
void RealBasis(const CrystalModel& c, double basis[3][3]) {
  const double ca = std::cos(c.alpha * kDeg), cb = std::cos(c.beta * kDeg);
  const double cg = std::cos(c.gamma * kDeg), sg = std::sin(c.gamma * kDeg);
  const double cy = (ca - cb * cg) / sg;
  const double rows[3][3] = {{c.a, 0, 0},
                             {c.b * cg, c.b * sg, 0},
                             {c.c * cb, c.c * cy, c.c * std::sqrt(std::max(0.0, 1 - cb * cb - cy * cy))}};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) basis[i][k] = rows[i][k];
}

// Lists the reflectors up to `maxIndex`, strongest first, with intensities scaled so that the
// strongest is 1; `minIntensity` is therefore a fraction of it.
std::vector<Reflector> ReflectorsOf(const CrystalModel& crystal, double wavelength, int maxIndex,
                                    double minIntensity) {
  double a[3][3], recip[3][3];
  RealBasis(crystal, a);
  auto cross = [](const double* x, const double* y, double* out) {
    out[0] = x[1] * y[2] - x[2] * y[1];
    out[1] = x[2] * y[0] - x[0] * y[2];
    out[2] = x[0] * y[1] - x[1] * y[0];
  };
  // Cross products over the volume give the dual basis without a factor 2 pi, so |g| is 1/d and
  // Bragg's law below can use it directly.
  cross(a[1], a[2], recip[0]);
  cross(a[2], a[0], recip[1]);
  cross(a[0], a[1], recip[2]);
  const double volume = a[0][0] * recip[0][0] + a[0][1] * recip[0][1] + a[0][2] * recip[0][2];
  for (auto& row : recip)
    for (double& v : row) v /= volume;

  std::vector<Reflector> out;
  double strongest = 0;
  for (int h = -maxIndex; h <= maxIndex; ++h)
    for (int k = -maxIndex; k <= maxIndex; ++k)
      for (int l = -maxIndex; l <= maxIndex; ++l) {
        // One of each Friedel pair: the first non-zero index positive.
        const int first = h != 0 ? h : k != 0 ? k : l;
        // This also drops (0 0 0), whose zero length would break the normalisation in ShapesOf.
        if (first <= 0) continue;
        Reflector r;
        r.h = h, r.k = k, r.l = l;
        for (int c = 0; c < 3; ++c) r.g[c] = h * recip[0][c] + k * recip[1][c] + l * recip[2][c];
        r.length = std::sqrt(r.g[0] * r.g[0] + r.g[1] * r.g[1] + r.g[2] * r.g[2]);
        const double sine = wavelength * r.length / 2;
        // sin(theta) = lambda / 2d; a wavelength of 0.07 and d = 2 give 0.0175, about 1 degree.
        // Angles of 30 degrees and more are left out, as is a NaN from a degenerate cell.
        if (!(sine < 0.5)) continue;
        r.theta = std::asin(sine);
        const double stol2 = r.length * r.length / 4;
        // Without atoms there is no structure factor, so the centring alone decides the absences
        // and a smooth fall-off with angle stands in for the intensity.
        if (crystal.atoms.empty()) {
          if (!CentringAllows(crystal.centring, h, k, l)) continue;
          r.intensity = std::exp(-4 * stol2);
        } else {
          // With atoms the absences follow from the sum itself: equal atoms at (0 0 0) and (1/2
          // 1/2 1/2) have opposite phases when h + k + l is odd and cancel. The atoms must
          // therefore fill the whole cell.
          std::complex<double> f = 0;
          for (const CrystalAtom& at : crystal.atoms) {
            const double phase = 2 * kPiD * (h * at.fract[0] + k * at.fract[1] + l * at.fract[2]);
            const double amplitude =
                at.occupancy * ElectronScatteringFactor(at.atomicNumber, stol2) * std::exp(-at.bIso * stol2);
            f += amplitude * std::complex<double>(std::cos(phase), std::sin(phase));
          }
          // std::norm is the squared modulus, so this is |F|^2.
          r.intensity = std::norm(f);
        }
        strongest = std::max(strongest, r.intensity);
        out.push_back(r);
      }
  std::vector<Reflector> kept;
  for (Reflector& r : out) {
    r.intensity = strongest > 0 ? r.intensity / strongest : 0;
    // The fixed limit removes absent reflections that survive only as rounding residue, even when
    // `minIntensity` is 0.
    if (r.intensity >= minIntensity && r.intensity > 1e-9) kept.push_back(r);
  }
  // The tolerance and the stable sort keep equivalent reflections in loop order although their
  // sums differ by rounding.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Reflector& x, const Reflector& y) { return x.intensity > y.intensity + 1e-12; });
  return kept;
}

// Fills `O` row by row so that v_detector = O v_crystal, with the detector's y axis pointing down
// as image rows do.
void OrientationFromEuler(double phi1Deg, double PhiDeg, double phi2Deg, double sampleTiltDeg,
                          double detectorTiltDeg, double O[9]) {
  const double c1 = std::cos(phi1Deg * kDeg), s1 = std::sin(phi1Deg * kDeg);
  const double c = std::cos(PhiDeg * kDeg), s = std::sin(PhiDeg * kDeg);
  const double c2 = std::cos(phi2Deg * kDeg), s2 = std::sin(phi2Deg * kDeg);
  // Bunge, passive: v_crystal = g v_sample.
  const double g[3][3] = {{c1 * c2 - s1 * s2 * c, s1 * c2 + c1 * s2 * c, s2 * s},
                          {-c1 * s2 - s1 * c2 * c, -s1 * s2 + c1 * c2 * c, c2 * s},
                          {s1 * s, -c1 * s, c}};
  const double alpha = (sampleTiltDeg - detectorTiltDeg) * kDeg;
  // Rows: the up-pointing detector axes in sample coordinates.
  const double M[3][3] = {{0, 1, 0}, {-std::sin(alpha), 0, std::cos(alpha)}, {std::cos(alpha), 0, std::sin(alpha)}};
  // v_detector = F M g^T v_crystal, F = diag(1, -1, 1) turning the up-pointing y down.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double sum = 0;
      // Indexing g as [j][k] takes its transpose, which leads from the crystal back to the sample.
      for (int k = 0; k < 3; ++k) sum += M[i][k] * g[j][k];
      // The sign flip makes O a rotation combined with a reflection. Its transpose is still its
      // inverse, which SimulatePattern relies on.
      O[i * 3 + j] = (i == 1 ? -1 : 1) * sum;
    }
}

// Rebuilds the band shapes on each call, so it suits single directions; `d` must have unit length.
double KikuchiIntensity(const std::vector<Reflector>& reflectors, const double d[3], const BandLook& look) {
  return Intensity(ShapesOf(reflectors, look), d, look);
}

std::vector<float> SimulatePattern(const std::vector<Reflector>& reflectors, const double O[9],
                                   const Vector3d& pc, int width, int height, const BandLook& look) {
  const std::vector<BandShape> shapes = ShapesOf(reflectors, look);
  std::vector<float> image(size_t(width) * size_t(height));
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i) {
      // Both coordinates are divided by the width, which keeps pixels square; `pc` must be in the
      // same unit. In a 640 x 480 image Y ends near 0.75.
      const double X = (i + 0.5) / width, Y = (j + 0.5) / width;
      double v[3] = {X - pc.x, Y - pc.y, pc.z};
      const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      for (double& x : v) x /= n;
      // d = O^T v: the crystal direction.
      const double d[3] = {O[0] * v[0] + O[3] * v[1] + O[6] * v[2], O[1] * v[0] + O[4] * v[1] + O[7] * v[2],
                           O[2] * v[0] + O[5] * v[1] + O[8] * v[2]};
      // A smooth background, brightest a little below the PC, falling off towards the corners.
      const double dx = X - pc.x, dy = Y - (pc.y + 0.25 * pc.z);
      const double background = 0.45 + 0.55 * std::exp(-(dx * dx + dy * dy) / (2 * 0.45 * 0.45));
      // The constant 0.6 keeps areas between bands grey and leaves room for the dark lines; values
      // are not clamped to a range.
      image[size_t(j) * size_t(width) + size_t(i)] = float(background * (0.6 + Intensity(shapes, d, look)));
    }
  return image;
}

// Draws the hemisphere around the crystal's +z in a square of `side` pixels, without the
// detector's background.
std::vector<float> SimulateMasterPattern(const std::vector<Reflector>& reflectors, int side, const BandLook& look) {
  const std::vector<BandShape> shapes = ShapesOf(reflectors, look);
  std::vector<float> image(size_t(side) * size_t(side), 0.0f);
  for (int j = 0; j < side; ++j)
    for (int i = 0; i < side; ++i) {
      const double sx = 2 * (i + 0.5) / side - 1, sy = 2 * (j + 0.5) / side - 1;
      const double r2 = sx * sx + sy * sy;
      // Pixels outside the unit circle keep the initial 0; they would map to the lower hemisphere.
      // Inside, (0.5, 0) maps to the direction (0.8, 0, 0.6).
      if (r2 >= 1) continue;
      // Inverse stereographic projection onto the upper hemisphere.
      const double d[3] = {2 * sx / (1 + r2), 2 * sy / (1 + r2), (1 - r2) / (1 + r2)};
      image[size_t(j) * size_t(side) + size_t(i)] = float(0.6 + Intensity(shapes, d, look));
    }
  return image;
}

}  // namespace varnex
