// Records shared by the shortest-vector stage, the lattice search, indexing and the views.
#pragma once

#include <cstdint>

namespace varnex {

constexpr int kBravaisTypes = 14;
constexpr int kMaxShortestVectors = 2000;

// Double-precision vector of the lattice search.
struct Vec3 {
  double x = 0, y = 0, z = 0;
};

// One reciprocal-lattice vector: plane spacing d [Å] and unit direction u (g = u / d).
struct ShortestVector {
  double d = 0;
  Vec3 u;
};

// Solution rows, in the order of the "Lattice solutions" table.
enum BravaisRow : int {
  kCubicP, kCubicI, kCubicF, kHexagonalP, kRhombohedral, kTetragonalP, kTetragonalI,
  kOrthorhombicP, kOrthorhombicC, kOrthorhombicI, kOrthorhombicF, kMonoclinicP, kMonoclinicC,
  kTriclinic
};

// Standard uncertainties of the six cell parameters (lengths in Å, angles in radians).
struct CellSigma {
  double a = 0, b = 0, c = 0;
  double alpha = 0, beta = 0, gamma = 0;
};

struct BravaisSolution {
  uint16_t found = 0;
  char symbol[4] = "";      // "cP" ... "aP"; the monoclinic C row carries "mA", "mB", "mC" or "err"
  Vec3 basis[3];            // real-space cell vectors a, b, c [Å]
  double a = 0, b = 0, c = 0;
  double alpha = 0, beta = 0, gamma = 0;  // radians
  double volume = 0;
  double angleDeviation = 0;   // degrees
  double lengthDeviation = 0;  // fraction

  // Least-squares refinement against every measured band (zero until refined).
  CellSigma sigma;             // standard uncertainties from the covariance of the fit
  double rms = 0;              // RMS misfit of the indexed bands, relative to |g|
  int32_t indexed = 0;         // bands indexed by the cell
  double fom = 0;              // de Wolff-type figure of merit; larger is better
  int32_t rank = 0;            // 1 = best figure of merit among the found solutions, 0 = not ranked
};

}  // namespace varnex
