// Band sets of known crystals for the lattice tests: the low-index lattice planes a user would
// trace on a pattern, each with its detector-frame normal and true Bragg angle, at a given
// orientation; and the crystals of the 14 Bravais types the tests run over.
#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "crystal/lattice_calculator.h"
#include "crystal/lattice_types.h"
#include "model/geometry.h"

namespace latticetest {

struct Crystal {
  const char* name;
  varnex::BravaisRow row;
  char centring;     // 'P', 'I', 'F', 'A', 'B', 'C' on the conventional cell
  double a, b, c;    // Å
  double alpha, beta, gamma;   // degrees
};

// One crystal of each Bravais type plus the awkward cases of the search.
const std::vector<Crystal>& TestCrystals();

// The test crystal whose name starts with `prefix` (throws when there is none).
const Crystal& Named(const char* prefix);

struct BandSet {
  std::vector<varnex::Vector3d> normal;
  std::vector<float> theta;
  std::vector<uint8_t> orders;
  varnex::Vec3 realBasis[3];   // detector frame, conventional cell
  int count() const { return int(normal.size()); }
};

struct BandOptions {
  int maxBands = 40;
  int maxIndex = 5;
  double maxNormalZ = 0.7;      // planes whose trace crosses the pattern: |n_z| below this
  float wavelength = 0.08588f;  // 20 kV
  double widthNoise = 0;        // relative noise on 1/d (Gaussian sigma)
  double directionNoiseDeg = 0; // noise on each normal (Gaussian sigma per tangent axis)
  bool shuffle = true;
  // Pattern geometry: when set, each plane is drawn as its trace on the pattern seen from `pc`,
  // kept only when the trace crosses the pattern, turned by `traceAngleNoiseDeg` (Gaussian) and
  // read back as a normal with the pattern centre displaced by `pcNoise` (Gaussian per
  // component, one draw per band set: every band sees the same wrong PC).
  bool patternGeometry = false;
  varnex::Vector3d pc{0.5f, 0.5f, 0.6f};
  double pcNoise = 0;
  varnex::Vector3d pcOffset{0, 0, 0};   // added to the PC the normals are read back with
  double traceAngleNoiseDeg = 0;
};

// Conventional real-space basis of the cell: a along x, b in the xy plane.
void ConventionalBasis(const Crystal& c, varnex::Vec3 basis[3]);
// A uniformly random rotation (rows are the detector-frame images of x, y, z).
void RandomRotation(std::mt19937& rng, double m[3][3]);
// The distinct lattice planes of the crystal, shortest reciprocal vector along each normal, the
// maxBands widest that are visible, in random order.
BandSet MakeBands(const Crystal& c, const double rotation[3][3], const BandOptions& options,
                  std::mt19937& rng);

// The bands' shortest vectors, then, when more than two were found, the lattice search at the
// given tolerances (degrees, fraction); returns the number of vectors.
int RunSearch(varnex::LatticeCalculator& calc, const BandSet& bands, float wavelength, double tolA = 1.0,
              double tolL = 0.02);
// Symmetry rank of a row's crystal system: a solution of higher rank than the truth's is a false
// claim of symmetry (tetragonal and rhombohedral are not ordered against each other).
int SystemRank(int row);

// Vector arithmetic of the checks, written out here so the tests do not lean on the engine's own.
constexpr double kDeg = 57.29577951308232;
inline double Dot3(const varnex::Vec3& a, const varnex::Vec3& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline varnex::Vec3 Cross3(const varnex::Vec3& a, const varnex::Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Len(const varnex::Vec3& a) { return std::sqrt(Dot3(a, a)); }
// Angle between two vectors in degrees.
inline double Angle(const varnex::Vec3& a, const varnex::Vec3& b) {
  return std::acos(std::clamp(Dot3(a, b) / (Len(a) * Len(b)), -1.0, 1.0)) * kDeg;
}

}  // namespace latticetest
