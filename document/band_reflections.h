// What a measured band width is compared with and what it is stored as: the nearest reflection
// of a known cell, the correction fitted against such a cell, and key S's store of a width.
#pragma once

#include "model/band_measure.h"
#include "document/engine.h"

namespace varnex {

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
bool StoreMeasuredWidth(Engine& e, int t, const BandMeasurement& m);

// Measures trace t of the loaded pattern on the CPU with the engine's calibration, keeps the
// result in measuredTrace / measuredBand and returns it.
const BandMeasurement& MeasureTrace(Engine& e, int t);

}  // namespace varnex
