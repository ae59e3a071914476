// Synthetic Kikuchi patterns for tests: a known crystal lattice, orientation and PC turned into the
// construction a user would make (four base traces, the seeded quadrilateral, further traces of
// low-index planes through existing poles, poles at their crossings), with the true Bragg angle of
// every band, or with one measured band and band connections along zones.
//
// Frames and conventions:
// - `cell` gives the real-space cell (a, b, c in Å, alpha, beta, gamma in degrees) in the usual
//   setting: a along x, b in the xy plane, c completing a right-handed cell.
// - `orientation` maps crystal-frame vectors to detector-frame vectors: v_det = orientation · v.
// - `centring` selects which reciprocal vectors exist (reflection conditions of the conventional
//   cell): 'P' all, 'I' h+k+l even, 'F' h, k, l unmixed, 'A' k+l even, 'B' h+l even, 'C' h+k even,
//   'R' -h+k+l = 3n (rhombohedral, obverse, hexagonal axes). A plane's band belongs to the
//   shortest allowed reciprocal vector along its normal.
// The generator writes directly into the engine (traces, construction log, theta, band
// connections, PC, wavelength, patternLoaded) and leaves it rebuilt (RebuildTraces has run).
#pragma once

#include <cmath>
#include <vector>

#include "document/engine.h"
#include "model/geometry.h"
#include "model/pattern_model.h"

namespace testsupport {

struct CellParameters {
  double a = 4, b = 4, c = 4;              // Å
  double alpha = 90, beta = 90, gamma = 90;  // degrees
};

struct SyntheticOptions {
  CellParameters cell;
  char centring = 'P';
  varnex::Matrix3d orientation = varnex::Matrix3d::Identity();
  varnex::Vector3d pc{0.5f, 0.5f, 0.6f};
  float y_to_x = 1;
  float accVolt = 20;         // kV
  int maxIndex = 4;           // candidate planes have |h|, |k|, |l| <= maxIndex
  int maxTraces = 24;         // the base traces and the seeded ones count
  int maxPoles = 600;
  // false: every trace gets its true Bragg angle. true: only `measuredTrace` does, and the other
  // widths are declared as band connections along zones (targets with no suitable zone keep 0).
  bool bandConnections = false;
  int measuredTrace = 0;
};

struct SyntheticPattern {
  // Detector-frame real-space basis a1, a2, a3 [Å] and reciprocal basis b1, b2, b3 [1/Å]
  // (a_i . b_j = delta_ij).
  varnex::Vector3d realBasis[3];
  varnex::Vector3d reciprocalBasis[3];
  double realBasisD[3][3];        // the same in double, rows a1, a2, a3
  // Per trace, in trace order: its Miller indices (of the allowed reciprocal vector, sign
  // arbitrary) and its true Bragg angle [rad].
  std::vector<varnex::MillerIndex> hkl;
  std::vector<float> trueTheta;
  // Per declared pole, in pole order: its zone axis [uvw] on the real basis (gcd 1).
  std::vector<varnex::MillerIndex> uvw;
  int traceCount = 0;
  int poleCount = 0;
  int bandConnectionCount = 0;
};

// Builds the pattern into `e` (which it resets first). The result always has the four base
// traces and the seeded construction (9 poles, 7 traces) when four visible, independent planes
// exist; later traces are added while `maxTraces` and visible candidates allow.
SyntheticPattern BuildSyntheticPattern(varnex::Engine& e, const SyntheticOptions& options);

// Detector-frame unit plane normal of (hkl) for the options' lattice and orientation.
varnex::Vector3d PlaneNormalOf(const SyntheticOptions& options, const varnex::MillerIndex& hkl);

// A rotation matrix from Euler angles (Bunge, degrees): phi1 about z, Phi about x, phi2 about z.
varnex::Matrix3d EulerOrientation(double phi1, double Phi, double phi2);

// The rotation by `deg` degrees about x.
inline varnex::Matrix3d RotationX(float deg) {
  const float a = varnex::DegToRad(deg), c = std::cos(a), s = std::sin(a);
  varnex::Matrix3d m;
  m.m[4] = c;
  m.m[5] = -s;
  m.m[7] = s;
  m.m[8] = c;
  return m;
}

}  // namespace testsupport
