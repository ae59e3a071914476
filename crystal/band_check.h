// The bands against a lattice solution: which band widths no lattice vector explains, the cell the
// PC fit takes and the reciprocal basis of a cell.
#pragma once

#include "crystal/lattice_params.h"
#include "model/geometry.h"

namespace varnex {

struct PatternModel;
struct BravaisSolution;
class Dialogs;

// Flags every band whose G = n 2 sin(theta) / lambda is no integer combination (coefficients
// -30..30) of the reciprocal basis within 3 max(relativeSigma, 1 %) |G| (and never below
// 0.001 1/Å); a message reports their number. `reciprocal` null clears all flags.
// Returns the number of unexplained bands with a width.
int CheckBandsAgainstLattice(PatternModel& m, Dialogs& dialogs, const Vector3d* reciprocal,
                             double relativeSigma = 0);
// The same with a lattice solution, at the relative scatter of the data (the solution's rms, or
// `searchSigma`, the widths' scatter estimated by the last search, when larger); a solution that
// is null or not found clears all flags.
int CheckBandsAgainstLattice(PatternModel& m, Dialogs& dialogs, const BravaisSolution* solution,
                             double searchSigma);

// The metric of the PC fit: the cell of the chosen lattice solution (whose basis also gives the
// [uvw] of the corner pick, so metric and indices share their axes), or the project's lattice
// parameters `project` while no found solution is chosen.
LatticeParams PcFitLattice(const PatternModel& m, const LatticeParams& project);

// Reciprocal basis b1, b2, b3 of a real-space cell (a_i . b_j = delta_ij), as floats.
void ReciprocalBasis(const BravaisSolution& s, Vector3d out[3]);

}  // namespace varnex
