// The shortest-vector stage and the lattice search written out step by step as first described:
// quadratic scans, selection sort, distance tests, and each fault of the first description behind
// a switch. The tests compare the engine with it (same results where the engine only reaches
// them faster) and show each mend failing here when its switch is off.
#pragma once

#include <vector>

#include "crystal/lattice_types.h"
#include "model/geometry.h"

namespace latticetest {

struct LiteralOptions {
  bool doublePrecision = true;          // off: the shortest-vector stage in single precision
  bool appendUntilIndependent = true;   // off: only the three widest bands are appended
  bool g2OffG1 = true;                  // off: g2 is simply the second shortest vector
  int coefficientRange = 2;             // 1: lattice vectors from -1..1 combinations only
  bool monoclinicFacesWithAxis = true;  // off: only face (b + c)/2 counts as monoclinic centring
  bool everyOrthogonalCell = true;      // off: the last orthogonal cell of each volume only
};

// The mends all off: the first description taken literally.
inline LiteralOptions AsFirstDescribed() {
  return {false, false, false, 1, false, false};
}

std::vector<varnex::ShortestVector> LiteralShortestVectors(const varnex::Vector3d* planeNormal,
                                                           const uint8_t* orders,
                                                           const float* theta, int traceCount,
                                                           float lambda,
                                                           const LiteralOptions& options);

// Returns false when no reciprocal basis could be chosen (all 14 rows then not found).
bool LiteralLatticeSearch(const std::vector<varnex::ShortestVector>& shortest, double tolA,
                          double tolL, const LiteralOptions& options,
                          varnex::BravaisSolution solutions[varnex::kBravaisTypes]);

}  // namespace latticetest
