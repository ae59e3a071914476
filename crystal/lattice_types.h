// Records shared by the shortest-vector stage, the lattice search, indexing and the views.
#pragma once

#include <cstdint>

namespace varnex {

constexpr int kBravaisTypes = 14;
constexpr int kMaxShortestVectors = 200;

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

struct BravaisSolution {
  uint16_t found = 0;
  char symbol[4] = "";      // "cP" ... "aP"; the monoclinic C row carries "mA", "mB", "mC" or "err"
  Vec3 basis[3];            // real-space cell vectors a, b, c [Å]
  double a = 0, b = 0, c = 0;
  double alpha = 0, beta = 0, gamma = 0;  // radians
  double volume = 0;
  double angleDeviation = 0;   // degrees
  double lengthDeviation = 0;  // fraction
};

}  // namespace varnex
