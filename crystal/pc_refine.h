// The pattern centre refined together with the orientation and the cell of a lattice solution,
// from the directions of the traced bands (and the measured widths, for the scale and where the
// directions alone leave the PC open).
//
// Why the lattice fixes the PC: a shift of the PC by (dx, dy, dz) maps every viewing direction
// (X - px, Y - py, pz) linearly, so the plane normals of the traces see one linear map too. A
// free triclinic cell absorbs any linear map, so the PC cannot be told from its directions; a
// cell with metric constraints (cubic a = b = c, right angles, ...) cannot follow the map, and
// the constraints it breaks measure the shift. The count: the shape of a cell modulo rotation and
// scale has five degrees of freedom; the PC adds three. Cubic, hexagonal, rhombohedral,
// tetragonal and orthorhombic cells leave at most two free, so their directions fix the PC;
// monoclinic and triclinic cells need measured widths as well (the lengths fix the metric). This
// is the PC refinement with the lattice parameters as EBSD-CONOGRAPH does it.
//
// The fit: Levenberg-Marquardt on the angle between each band's plane normal, seen from the
// trial PC, and the reciprocal vector its (hkl) gives in the trial cell and orientation (and on
// the relative misfit of each measured |g|). The scatter of each kind of residual is estimated
// from the fit (with floors) and the fit repeated with those weights; the PC's standard
// uncertainty comes from the covariance. A component whose uncertainty exceeds kMaxPcSigma is not
// determinable from the data: z is then kept at the declared value and only x, y are refined,
// their uncertainty including how far they follow z within the declared z's uncertainty; when x
// or y are not determinable either (or follow z closely) there is no refined PC.
#pragma once

#include <cstdint>

#include "crystal/lattice_types.h"
#include "model/geometry.h"

namespace varnex {

// Above this standard uncertainty (pattern widths) a PC component counts as not determinable.
constexpr double kMaxPcSigma = 0.01;
// With z kept, x or y moving by more than this per unit of z counts as not determinable.
constexpr double kMaxPcLeanOnZ = 0.25;
// A band whose normal lies further than this from every low-index direction of the start cell
// (at the declared PC) is left out of the fit.
constexpr double kPcRefineIndexAngle = 2.0 / 57.29577951308232;
constexpr int kPcRefineMaxIndex = 12;

// One band: its trace on the pattern (pattern units) and, when its width was measured (not
// derived along a zone), its reciprocal length |g| = 2 sin(theta) / lambda [1/Å].
struct PcRefineBand {
  Trace trace;
  double g = 0;
};

struct PcRefineInput {
  const PcRefineBand* bands = nullptr;
  int32_t count = 0;
  Vector3d pc{0.5f, 0.5f, 0.6f};   // declared, pattern units
  int32_t row = kTriclinic;         // the Bravais row whose metric constrains the cell
  Vec3 realBasis[3];                // the row's cell at the declared PC, detector frame [Å]
  // Floors of the residual scatter: a direction (radians) and a width (relative).
  double directionSigma = 0.1 / 57.29577951308232;
  double widthSigma = 0.1 / 57.29577951308232;
  // Standard uncertainty of the declared PC (pattern widths): what z keeps when the data cannot
  // refine it.
  double pcSigma = 0.005;
};

struct PcRefinement {
  bool ran = false;           // there were enough indexed bands to fit
  bool determined = false;    // x and y refined (false: no refined PC; `pc` is the declared one)
  bool zDetermined = false;   // z refined too (false: z kept at the declared value)
  int32_t row = -1;
  int32_t bands = 0;          // bands whose direction entered the fit
  int32_t widths = 0;         // of them, with a measured width in the fit
  Vector3d declared{};        // pattern units
  Vector3d pc{};              // refined, pattern units
  Vector3d sigma{};           // standard uncertainties, pattern units (z: 0 when kept)
  double rmsAngle = 0;        // of the direction residuals [rad]
  double widthRms = 0;        // of the relative width residuals
  double a = 0, b = 0, c = 0, alpha = 0, beta = 0, gamma = 0;   // refined cell [Å, rad]
  int32_t iterations = 0;
};

// Refines the PC with the orientation and the cell of `input.row` (see above). Allocates nothing.
PcRefinement RefinePcWithLattice(const PcRefineInput& input);

}  // namespace varnex
