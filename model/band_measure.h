// Band-width measurement on the CPU: the profile across one trace's band taken from the working
// image, and a least-squares fit of a band model to it.
//
// The profile is the mean intensity over the small circles θ away from the trace's great circle,
// θ from -6° to +6° in 1024 columns, the same circles and the same weighting as the GPU's sampling
// pass: the GPU averages points spaced evenly in azimuth along each circle, which on the pattern
// is a density proportional to cos³ψ per unit area (ψ the angle of the pixel's direction from the
// screen normal; dΩ = cos³ψ dA / z²). Here every pixel of the ±6° strip is put into the column of
// its own θ with that weight, so one pass over the strip gives all 1024 columns.
//
// The band model (intensity against the angle x across the band):
//   I(x) = b0 + b1 x + Σk Ak [Φ((x - c + θk) / σ) - Φ((x - c - θk) / σ)],  sin θk = k sin θ,
// a plateau between edges at ±θ (and those of the orders k = 2, 3 at ±θk, each with its own
// amplitude) blurred by a Gaussian of width σ, on a sloping background. The edges are where the
// blurred plateau is at half height, so θ is not pulled inwards as the peak of the derivative is
// when the blur is comparable with the band (a narrow band on a small pattern), and the edges of
// order 2 or 3, or the dark and bright lines beside the edges, are not taken for the band's own.
// The fit starts from the strongest pairs of derivative peaks whose half distance, or its half or
// third, is a Bragg angle the voltage allows (plane spacings 0.7 to 10 Å), each tried as order
// 1, 2 and 3, and keeps the hypothesis with the best information criterion.
//
//   BandMeasureScratch scratch;
//   BandMeasurement r = MeasureTraceBand(engine.workingImage, normal, pc, model.wavelength,
//                                        nullptr, scratch);
//   if (r.verdict == BandVerdict::kGood) theta = DegToRad(r.thetaDeg);   // order r.order
#pragma once

#include <cstdint>

#include "model/argb_image.h"
#include "model/band_profile.h"
#include "model/geometry.h"

namespace varnex {

enum class BandVerdict : uint8_t {
  kNotMeasured = 0,
  kGood,
  kWeak,             // a band, but its width is uncertain
  kAmbiguousOrder,   // the edges fit as two different orders about equally well
  kNoBand,           // nothing band-like in the profile
};

// "good", "weak", "ambiguous order", "no band" ("" when not measured).
const char* BandVerdictText(BandVerdict verdict);

// A correction found on a pattern of a known phase: θ_corrected = factor θ + offset.
struct BandCalibration {
  bool enabled = false;          // the switch; off means no correction
  double factor = 1, offsetDeg = 0;
  double factorSigma = 0, offsetSigmaDeg = 0;
  double correlation = 0;        // of factor and offset (strongly negative for a narrow θ range)
  int bands = 0;                 // bands the correction was fitted to (0: none stored)
  bool Active() const { return enabled && bands > 0; }
  double Apply(double thetaDeg) const { return Active() ? factor * thetaDeg + offsetDeg : thetaDeg; }
};

struct BandMeasurement {
  BandVerdict verdict = BandVerdict::kNotMeasured;
  char reason[120] = {};          // why the verdict is not good (empty when good)
  int order = 0;                  // the order whose edges the profile shows most strongly
  float thetaDeg = 0;             // Bragg angle of that order's edges (calibrated when active)
  float thetaSigmaDeg = 0;        // its standard uncertainty
  float firstOrderThetaDeg = 0;   // asin(sin θ / order)
  float rawThetaDeg = 0;          // θ before the calibration
  float centreOffsetDeg = 0;      // band centre from the trace [deg]
  float contrast = 0;             // plateau height of the measured order over the background mean
  float blurDeg = 0;              // the Gaussian edge width σ
  float derivativeThetaDeg = 0;   // half width from the derivative peaks (the old rule), 0 if none
};

// Sums and weights of the 1024 profile columns; column c stands for θc (ProfileSampleAngle).
struct BandProfileBins {
  float sum[kProfileLength];
  float weight[kProfileLength];
  float footprintColumns = 0;   // the extent of θ each pixel was spread over [columns]
};

// The profile of the trace with plane normal `normal` from `image` (the working image; grey =
// blue / 255; pattern units: the image width is 1), PC in pattern units. Each pixel is spread
// over the extent of θ it covers, so that the profile is an area average.
void SampleBandProfile(const ArgbImage& image, const Vector3d& normal, const Vector3d& pc,
                       BandProfileBins& bins);

// The bins as a profile row in the GPU's form: the negated mean, 0 where no pixel fell.
void BandProfileRow(const BandProfileBins& bins, float* row);

// The Bragg-angle range [deg] the wavelength allows for plane spacings 0.7 to 10 Å.
void BraggAngleRange(float wavelength, float& minDeg, float& maxDeg);

// Fits the band model to the mean intensities (bright band = high values) of the 1024 columns;
// columns with weight 0 are ignored. The calibration, when given and active, corrects θ.
// `sharedColumns`: the width over which neighbouring columns hold the same pixels (the
// footprint of SampleBandProfile; 1 for independent columns), so that the uncertainties count
// each pixel once. `noiseReach`: over how many such footprints the noise itself is correlated
// (1 for the recorded pixels; more where they were interpolated).
BandMeasurement FitBandProfile(const float* mean, const float* weight, float wavelength,
                               const BandCalibration* calibration, float sharedColumns = 1,
                               float noiseReach = 1);

// Sampling and fit together; `scratch` holds the bins (no allocation).
struct BandMeasureScratch {
  BandProfileBins bins;
  float mean[kProfileLength];
};
// `sourceWidth`: the width of the pattern as recorded when `image` is its enlarged working copy
// (0: `image` itself), whose pixels carry the information.
BandMeasurement MeasureTraceBand(const ArgbImage& image, const Vector3d& normal, const Vector3d& pc,
                                 float wavelength, const BandCalibration* calibration,
                                 BandMeasureScratch& scratch, int sourceWidth = 0);

}  // namespace varnex
