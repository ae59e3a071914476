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
  // The row's metric tested against the free (triclinic) fit: the cell refined under the row's
  // constraints, the rise of chi^2 over the free fit and its F test at the data's scatter.
  int32_t freeParameters = 0;  // cell parameters the row leaves free (cubic 1 ... triclinic 6)
  double chi2Rise = 0;         // chi^2 of the constrained fit minus that of the free fit
  double pValue = 0;           // upper tail of F(6 - freeParameters, 3 n - 9); 1 for triclinic
  uint8_t consistent = 0;      // pValue at or above kConsistencyLevel
  int32_t rank = 0;            // 1 = the highest-symmetry consistent row, 0 = not ranked
  // No measured width set the scale: a, b, c and the volume are in an arbitrary unit, and only
  // the ratios and the angles mean anything.
  uint8_t scaleUnknown = 0;
  // Found only at a PC shifted within its sigma (the cell is that lattice at the declared PC):
  // the shift, pattern widths.
  uint8_t pcShifted = 0;
  Vec3 pcShift;
};

// A row whose F test gives a smaller p-value fits significantly worse than the free cell.
constexpr double kConsistencyLevel = 0.01;

}  // namespace varnex
