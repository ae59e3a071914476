// Band sets of known crystals for the lattice tests.
#include "lattice_fixtures.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>

namespace latticetest {

using varnex::Vec3;

namespace {

constexpr double kRad = 3.14159265358979323846 / 180;

// Also turns indices into a lattice vector: with a reciprocal basis as b and (h, k, l) as weights,
// the result is the G vector of that plane.
Vec3 Comb(const Vec3 b[3], double x, double y, double z) {
  return {x * b[0].x + y * b[1].x + z * b[2].x, x * b[0].y + y * b[1].y + z * b[2].y,
          x * b[0].z + y * b[1].z + z * b[2].z};
}
Vec3 CrossV(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double DotV(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Reflection conditions of the centred conventional cells.
bool Allowed(char centring, int h, int k, int l) {
  // The indices may be negative. The tests compare remainders with 0 and use the lowest bit, so
  // the sign does not matter: -3 % 2 is -1, still not 0. Letters without a case, 'P' among them,
  // extinguish nothing.
  switch (centring) {
    case 'I': return (h + k + l) % 2 == 0;
    case 'F': return ((h & 1) == (k & 1)) && ((k & 1) == (l & 1));
    case 'A': return (k + l) % 2 == 0;
    case 'B': return (h + l) % 2 == 0;
    case 'C': return (h + k) % 2 == 0;
    default: return true;
  }
}

}  // namespace

const std::vector<Crystal>& TestCrystals() {
  using namespace varnex;
  // Built on the first call and kept for the whole run, so references to its entries stay valid.
  // The row need not repeat the centring letter: "monoclinic I" expects the mC row, because an
  // I-centred monoclinic lattice is also C-centred in another cell.
  static const std::vector<Crystal> crystals = {
      // name                           row              cen  a       b       c       alpha  beta    gamma
      {"alpha-Po",                      kCubicP,         'P', 3.359,  3.359,  3.359,  90,    90,     90},
      {"alpha-Fe",                      kCubicI,         'I', 2.8665, 2.8665, 2.8665, 90,    90,     90},
      {"Si",                            kCubicF,         'F', 5.431,  5.431,  5.431,  90,    90,     90},
      {"Mg",                            kHexagonalP,     'P', 3.209,  3.209,  5.211,  90,    90,     120},
      {"Bi (rhombohedral cell)",        kRhombohedral,   'P', 4.7459, 4.7459, 4.7459, 57.23, 57.23,  57.23},
      {"cassiterite",                   kTetragonalP,    'P', 4.737,  4.737,  3.186,  90,    90,     90},
      {"beta-Sn",                       kTetragonalI,    'I', 5.8318, 5.8318, 3.1818, 90,    90,     90},
      {"forsterite",                    kOrthorhombicP,  'P', 4.756,  10.207, 5.980,  90,    90,     90},
      {"alpha-U (b > sqrt3 a)",         kOrthorhombicC,  'C', 2.854,  5.869,  4.955,  90,    90,     90},
      {"orthorhombic I",                kOrthorhombicI,  'I', 3.9,    4.7,    6.2,    90,    90,     90},
      {"alpha-S (long c)",              kOrthorhombicF,  'F', 10.46,  12.87,  24.49,  90,    90,     90},
      {"Mg2Cu (pseudo-hexagonal F)",    kOrthorhombicF,  'F', 5.284,  9.07,   18.25,  90,    90,     90},
      {"monazite",                      kMonoclinicP,    'P', 6.79,   7.02,   6.47,   90,    103.4,  90},
      {"sanidine",                      kMonoclinicC,    'C', 8.56,   13.03,  7.18,   90,    116.0,  90},
      {"monoclinic I",                  kMonoclinicC,    'I', 5.0,    8.0,    6.0,    90,    95.0,   90},
      {"chalcanthite",                  kTriclinic,      'P', 6.12,   10.69,  5.96,   97.6,  107.2,  77.3},
  };
  return crystals;
}

const Crystal& Named(const char* prefix) {
  // The first match in table order wins, so "Mg" gives magnesium and not Mg2Cu further down. A
  // prefix that matches nothing throws, with the prefix as the message.
  for (const Crystal& c : TestCrystals())
    if (std::string(c.name).rfind(prefix, 0) == 0) return c;
  throw std::runtime_error(prefix);
}

// Puts a along x and b in the xy plane; c then follows from the angles. Gamma must not be 0 or 180
// degrees, as its sine is a divisor.
void ConventionalBasis(const Crystal& c, Vec3 basis[3]) {
  const double ca = std::cos(c.alpha * kRad), cb = std::cos(c.beta * kRad),
               cg = std::cos(c.gamma * kRad), sg = std::sin(c.gamma * kRad);
  basis[0] = {c.a, 0, 0};
  basis[1] = {c.b * cg, c.b * sg, 0};
  // Solves b . c = |b||c| cos(alpha) for the y part of the unit vector along c. For monazite alpha
  // and gamma are 90, so cy is 0 and c is about (-1.50, 0, 6.29). Angles that cannot form a cell
  // make the square root below NaN.
  const double cy = (ca - cb * cg) / sg;
  basis[2] = {c.c * cb, c.c * cy, c.c * std::sqrt(1 - cb * cb - cy * cy)};
}

void RandomRotation(std::mt19937& rng, double m[3][3]) {
  // A uniformly distributed unit quaternion (Shoemake).
  std::uniform_real_distribution<double> u(0, 1);
  const double u1 = u(rng), u2 = u(rng), u3 = u(rng);
  const double twoPi = 2 * 3.14159265358979323846;
  // w and x share the squared length 1 - u1, y and z share u1, so the quaternion has unit length
  // and the matrix needs no normalizing.
  const double w = std::sqrt(1 - u1) * std::sin(twoPi * u2), x = std::sqrt(1 - u1) * std::cos(twoPi * u2),
               y = std::sqrt(u1) * std::sin(twoPi * u3), z = std::sqrt(u1) * std::cos(twoPi * u3);
  m[0][0] = 1 - 2 * (y * y + z * z); m[0][1] = 2 * (x * y - z * w);     m[0][2] = 2 * (x * z + y * w);
  m[1][0] = 2 * (x * y + z * w);     m[1][1] = 1 - 2 * (x * x + z * z); m[1][2] = 2 * (y * z - x * w);
  m[2][0] = 2 * (x * z - y * w);     m[2][1] = 2 * (y * z + x * w);     m[2][2] = 1 - 2 * (x * x + y * y);
}

// Lists the planes of the rotated cell, keeps those with the shortest G vectors and adds the
// requested noise. normal, theta and orders grow together, one entry per band, while realBasis
// keeps the exact cell. The options decide how many random numbers are drawn, so one seed gives
// different noise under different options.
BandSet MakeBands(const Crystal& crystal, const double rot[3][3], const BandOptions& o,
                  std::mt19937& rng) {
  BandSet set;
  Vec3 conv[3];
  ConventionalBasis(crystal, conv);
  for (int i = 0; i < 3; ++i) {
    const Vec3& v = conv[i];
    set.realBasis[i] = {rot[0][0] * v.x + rot[0][1] * v.y + rot[0][2] * v.z,
                        rot[1][0] * v.x + rot[1][1] * v.y + rot[1][2] * v.z,
                        rot[2][0] * v.x + rot[2][1] * v.y + rot[2][2] * v.z};
  }
  const Vec3* a = set.realBasis;
  // Dividing by the signed volume gives a_i . b_j = 1 for i = j and 0 otherwise, without a factor
  // 2 pi, so |G| is 1/d.
  const double vol = DotV(a[0], CrossV(a[1], a[2]));
  Vec3 rec[3] = {CrossV(a[1], a[2]), CrossV(a[2], a[0]), CrossV(a[0], a[1])};
  for (Vec3& r : rec) r = {r.x / vol, r.y / vol, r.z / vol};

  struct Plane { double g; Vec3 n; };
  std::vector<Plane> planes;
  const int H = o.maxIndex;
  for (int h = -H; h <= H; ++h)
    for (int k = -H; k <= H; ++k)
      for (int l = -H; l <= H; ++l) {
        // Drops multiples such as (2 2 0), which has the normal of (1 1 0), and also (0 0 0),
        // whose gcd is 0.
        if (std::gcd(std::gcd(std::abs(h), std::abs(k)), std::abs(l)) != 1) continue;
        // One plane per normal direction (h k l and -h -k -l are one plane).
        if (h < 0 || (h == 0 && (k < 0 || (k == 0 && l < 0)))) continue;
        // The smallest multiple that the centring allows sets the band's width: in an F cell (1 0
        // 0) becomes (2 0 0), while (1 1 1) stays. The loop ends at n = 2 at the latest, since
        // all-even indices pass every condition.
        int n = 1;
        while (!Allowed(crystal.centring, n * h, n * k, n * l)) ++n;
        Vec3 g = Comb(rec, n * h, n * k, n * l);
        double len = std::sqrt(DotV(g, g));
        Vec3 u{g.x / len, g.y / len, g.z / len};
        if (!o.patternGeometry && std::fabs(u.z) >= o.maxNormalZ) continue;
        planes.push_back({len, u});
      }
  std::normal_distribution<double> gauss(0, 1);
  varnex::Vector3d measuredPc = o.pc;
  if (o.patternGeometry) {
    // Drawn once per set, so all bands share the same PC error.
    measuredPc = {float(o.pc.x + o.pcOffset.x + o.pcNoise * gauss(rng)),
                  float(o.pc.y + o.pcOffset.y + o.pcNoise * gauss(rng)),
                  float(o.pc.z + o.pcOffset.z + o.pcNoise * gauss(rng))};
    // Keep the planes whose trace crosses the pattern, re-measured through the wrong PC.
    std::vector<Plane> seen;
    for (const Plane& p : planes) {
      const varnex::Vector3d n{float(p.n.x), float(p.n.y), float(p.n.z)};
      bool parallel = false;
      varnex::Trace t = varnex::TraceFromNormal(n, o.pc, &parallel);
      if (parallel) continue;
      // Crosses the unit square: the corners lie on both sides of the line.
      int sides = 0;
      // Bit 1 marks a corner on the positive side, bit 2 one on the other side or on the line; 3
      // means both occur. For a vertical line at x = 0.5 the corners at x = 0 and x = 1 differ, so
      // it is kept.
      for (int c = 0; c < 4; ++c) {
        const double cx = c & 1, cy = c >> 1;
        const double side = (cx - t.x0) * t.b - (cy - t.y0) * t.a;
        sides |= side > 0 ? 1 : 2;
      }
      if (sides != 3) continue;
      const double turn = o.traceAngleNoiseDeg * kRad * gauss(rng);
      const double ca = std::cos(turn), sa = std::sin(turn);
      // Turns the direction about the trace's own point, which stays where it was.
      t = {t.x0, t.y0, float(ca * t.a - sa * t.b), float(sa * t.a + ca * t.b)};
      varnex::Vector3d m = varnex::TraceNormal(t, measuredPc);
      // Keep the sign of the true normal (a band is one plane either way).
      if (m.x * n.x + m.y * n.y + m.z * n.z < 0) m = -m;
      seen.push_back({p.g, {m.x, m.y, m.z}});
    }
    planes = seen;
  }
  // Must come before the cut, which would otherwise favour low h instead of short vectors. The
  // shuffle comes after it and changes only the order, not the choice.
  std::stable_sort(planes.begin(), planes.end(), [](const Plane& x, const Plane& y) { return x.g < y.g; });
  if (int(planes.size()) > o.maxBands) planes.resize(o.maxBands);
  if (o.shuffle) std::shuffle(planes.begin(), planes.end(), rng);
  for (const Plane& p : planes) {
    Vec3 n = p.n;
    if (o.directionNoiseDeg > 0) {
      // Two tangent directions of the normal.
      Vec3 t1 = std::fabs(n.x) < 0.9 ? CrossV(n, {1, 0, 0}) : CrossV(n, {0, 1, 0});
      // The axis chosen above is never close to n, so this length stays above 0.4 and the division
      // is harmless.
      double l1 = std::sqrt(DotV(t1, t1));
      t1 = {t1.x / l1, t1.y / l1, t1.z / l1};
      Vec3 t2 = CrossV(n, t1);
      double e1 = gauss(rng) * o.directionNoiseDeg * kRad, e2 = gauss(rng) * o.directionNoiseDeg * kRad;
      n = {n.x + e1 * t1.x + e2 * t2.x, n.y + e1 * t1.y + e2 * t2.y, n.z + e1 * t1.z + e2 * t2.z};
      double ln = std::sqrt(DotV(n, n));
      n = {n.x / ln, n.y / ln, n.z / ln};
    }
    // The noise is relative, so 0.01 scatters each length by about 1 %. Coming after the cut, it
    // cannot change which planes were chosen.
    double g = p.g * (1 + (o.widthNoise > 0 ? gauss(rng) * o.widthNoise : 0));
    set.normal.push_back({float(n.x), float(n.y), float(n.z)});
    // Bragg's law with the wavelength in the options: for silicon (1 1 1), g is 0.319, and at
    // 0.0859 Å theta is about 0.0137 rad.
    set.theta.push_back(float(std::asin(double(o.wavelength) * g / 2)));
    // Bit 0 means first order, also where G is a multiple such as (2 0 0), because theta was
    // computed from that full length.
    set.orders.push_back(1);
  }
  return set;
}

// The search works on what ShortestVectors left in calc, so that call comes first. With fewer than
// three vectors no search runs; check the returned count before reading solutions. The wavelength
// must be the one the bands were made with.
int RunSearch(varnex::LatticeCalculator& calc, const BandSet& bands, float wavelength, double tolA,
              double tolL) {
  const int n = calc.ShortestVectors(bands.normal.data(), bands.orders.data(), bands.theta.data(),
                                     bands.count(), wavelength);
  if (n > 2) calc.LatticeSearch(tolA, tolL);
  return n;
}

// Higher symmetry gives a higher number. Equal ranks need not mean the same system: rhombohedral
// and tetragonal rows both give 3. Triclinic and unknown rows give 0.
int SystemRank(int row) {
  using namespace varnex;
  switch (row) {
    case kCubicP: case kCubicI: case kCubicF: return 5;
    case kHexagonalP: return 4;
    case kRhombohedral: case kTetragonalP: case kTetragonalI: return 3;
    case kOrthorhombicP: case kOrthorhombicC: case kOrthorhombicI: case kOrthorhombicF: return 2;
    case kMonoclinicP: case kMonoclinicC: return 1;
    default: return 0;
  }
}

}  // namespace latticetest
