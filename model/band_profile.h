// The arithmetic of the band profiles: a profile is the mean pattern intensity along the small
// circles θ away from a trace's great circle, θ from -6° to +6° in 1024 samples, stored negated
// (a bright band is a dip). Its sliding least-squares slope has the band's left edge at the
// strongest falling slope left of the centre and the right edge at the strongest rising slope
// right of it; half the distance between the two is the band's half width.
//
// The renderer samples and differentiates every trace's row on the GPU and hands the derivative
// rows to AnalyseDerivativeRow; the plot of the selected trace recomputes its derivative here.
// SampleProfileRow is the same sampling on the CPU, for checks against the GPU and for tools.
#pragma once

#include <cstdint>

#include "model/geometry.h"

namespace varnex {

constexpr int kProfileLength = 1024;          // samples per profile row
constexpr int kProfileCentre = 512;           // the column where θ crosses 0
constexpr float kProfileThetaRange = 6;       // thetaRange: half range of every profile [deg]
constexpr int kMaxDerivativeWindow = 41;      // pts for derivativeFilter 10
constexpr int kProfileCircleSamples = 2880;   // points along each small circle

// θc of column c [deg]: 6 × ((2c + 1) / 1024 - 1), the centre of the column's angle interval.
float ProfileSampleAngle(int column);
// The 1024 angles, built once.
const float* ProfileAngles();

// Window length of the slope filter for `derivativeFilter` 1..10: 3, 7, 11, 15, 19, 25, 29, 33,
// 37, 41 (odd, at most 41). Values outside 1..10 are clamped to it first.
int DerivativeWindow(int derivativeFilter);

// Least-squares slope of pts samples against x_i = 12 (i - pts/2) / 1024 degrees.
float RegressionSlope(const float* samples, int pts);

// The sliding slope as the GPU's derivative pass computes it: column c gets the slope of the pts
// samples centred on c, and 0 where the window would reach the row's first or last samples
// (c < pts/2 + 1 or c > 1023 - pts/2).
void ProfileDerivativeRow(const float* profile, int pts, float* derivative);

struct BandEdges {
  float minValue = 0, maxValue = 0;     // strongest falling and rising slope
  float leftDeg = 0, rightDeg = 0;      // their angles θc (aL, aR)
  bool found = false;
};

// Searches the derivative row for the smallest value in columns 512 - f .. 511 - g and the
// largest in 511 + f .. 513 + g (f, g from outer and inner [deg], f at most 491). Rows with five
// or more exact zeros in the searched columns (the circles left the pattern) give no edges: all
// zero and found false.
BandEdges FindBandEdges(const float* derivative, float innerDeg, float outerDeg);

// What the analysis stores per trace.
struct ProfileResult {
  float centreOffsetDeg = 0;   // (aL + aR) / 2
  float halfWidthDeg = 0;      // |aL - aR| / 2
  float amplitude = 0;         // edge contrast vmax - vmin, 0 when the edges are not trusted
};

// The edges of one derivative row and whether they are the row's dominant slopes (each within
// 90 % of the row's extreme of its sign).
ProfileResult AnalyseDerivativeRow(const float* derivative);

// The selected trace's plot: the profile normalised to 0..1 by its own range (a flat row becomes
// all 0), its derivative (entries (pts - 1) / 2 .. 1023 - (pts - 1) / 2, the rest 0) and edges.
struct ProfilePlot {
  float normalised[kProfileLength];
  float derivative[kProfileLength];
  float derivativeMin = 0, derivativeMax = 0;
  BandEdges edges;
  float amplitude = 0;   // vmax - vmin, 0 when no edges were found
  float average = 0;     // (aR - aL) / 2: the half width
  float asymmetry = 0;   // (aR + aL) / 2: the centre offset
};
void BuildProfilePlot(const float* profile, int pts, ProfilePlot& plot);

// Grey value of the pattern at pattern coordinates (x, y) (x along the width, y down, both in
// units of the width), as the pattern texture would give it.
using PatternSampler = float (*)(const void* context, float x, float y);

// One profile row on the CPU, as the GPU's sampling pass computes it: for column c the negated
// mean of the pattern over the 2880 points of the small circle θc away from the great circle of
// `normal` that project onto the pattern (0 when none does).
void SampleProfileRow(const Vector3d& normal, const Vector3d& pc, float y_to_x,
                      PatternSampler sampler, const void* context, float* row);

}  // namespace varnex
