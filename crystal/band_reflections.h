// What a measured band width is compared with and what it is stored as: the nearest reflection
// of a known cell, the correction fitted against such a cell, and key S's store of a width.
#pragma once

#include "crystal/lattice_params.h"
#include "model/band_measure.h"

namespace varnex {

struct Construction;
struct PatternModel;

// The reflection (hkl) of the cell (|h|, |k|, |l| <= 6, not reduced: (2 2 0) stands for itself)
// whose Bragg angle of order `order` (sin θ = order λ / 2d of the plane (hkl) / order, that is
// the reflection order x (hkl)) lies nearest to thetaDeg; all zero when the cell is degenerate.
struct NearestReflection {
  int h = 0, k = 0, l = 0;
  float thetaDeg = 0;   // Bragg angle of (hkl) [deg]
};
NearestReflection NearestCellReflection(const LatticeParams& cell, float wavelength,
                                        float thetaDeg, int order);

// One band of the known phase: measured θ, the Bragg angle it should have, and σ of θ [deg].
struct CalibrationPoint {
  double measuredDeg, braggDeg, sigmaDeg;
};
// Weighted straight-line fit braggDeg = factor measuredDeg + offset, with standard
// uncertainties from the scatter; false with fewer than three points or a degenerate spread
// (a single θ: then only the factor is fitted, the offset is 0).
bool FitBandCalibration(const CalibrationPoint* points, int count, BandCalibration& out);

// Key S's store of a measured width into trace t: theta and the order mask of the measured
// order. False (nothing changed) without a width, for an unknown trace or while band
// connections exist (derived widths depend on the measured one).
bool StoreMeasuredWidth(PatternModel& pm, const Construction& c, int t, const BandMeasurement& m);

}  // namespace varnex
