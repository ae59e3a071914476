// Band-profile arithmetic: slopes, edges and the CPU form of the profile sampling.
#include "model/band_profile.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace varnex {

namespace {

// Sample spacing of a 12° row in degrees.
constexpr float kDegreesPerSample = 2 * kProfileThetaRange / kProfileLength;

const std::array<float, kProfileLength>& AngleTable() {
  static const std::array<float, kProfileLength> table = [] {
    std::array<float, kProfileLength> t{};
    for (int c = 0; c < kProfileLength; ++c) t[size_t(c)] = ProfileSampleAngle(c);
    return t;
  }();
  return table;
}

}  // namespace

// Each angle is the middle of its column, so none is exactly 0: columns 511 and 512 give about
// -0.00586° and +0.00586°. BuildProfilePlot relies on this when it reads two zero angles as no
// edges.
float ProfileSampleAngle(int column) {
  return kProfileThetaRange * (float(2 * column + 1) / kProfileLength - 1.0f);
}

// The pointer refers to a static table, so it stays valid and must not be freed.
const float* ProfileAngles() { return AngleTable().data(); }

int DerivativeWindow(int derivativeFilter) {
  const int filter = std::clamp(derivativeFilter, 1, 10);
  // Truncation comes before the odd step: filter 6 gives 3 + 21 = 24, raised to 25, and filter 10
  // gives 3 + 37 = 40, raised to 41.
  int pts = 3 - int(std::trunc(double(filter - 1) * -4.222222));
  if (pts % 2 == 0) ++pts;
  return std::min(pts, kMaxDerivativeWindow);
}

float RegressionSlope(const float* samples, int pts) {
  const int h = pts / 2;
  float mean = 0;
  for (int i = 0; i < pts; ++i) mean += samples[i];
  mean /= float(pts);
  float num = 0, den = 0;
  for (int i = 0; i < pts; ++i) {
    // With pts odd the x values are symmetric about 0 and sum to 0, so only the samples need their
    // mean removed.
    const float x = kDegreesPerSample * float(i - h);
    num += x * (samples[i] - mean);
    den += x * x;
  }
  return den > 0 ? num / den : 0.0f;
}

void ProfileDerivativeRow(const float* profile, int pts, float* derivative) {
  const int h = pts / 2;
  for (int c = 0; c < kProfileLength; ++c) {
    derivative[c] = (c < h + 1 || c > kProfileLength - 1 - h)
                        ? 0.0f
                        : RegressionSlope(profile + (c - h), pts);
  }
}

BandEdges FindBandEdges(const float* v, float innerDeg, float outerDeg) {
  const int e = kProfileCentre;
  // The limit of 491 keeps the search in columns 21 to 1002, just inside the margins that the
  // longest window (41) leaves at 0; otherwise those zeros would count towards the five that
  // reject a row.
  const int f = std::min(e - 21, int(outerDeg * e / kProfileThetaRange));
  const int g = int(innerDeg * e / kProfileThetaRange);
  int zeros = 0;
  int left = e - f;
  for (int c = e - f; c <= e - g - 1; ++c) {
    if (v[c] == 0) ++zeros;
    // Scanning inwards with a strict comparison keeps the outermost column on a tie, here and on
    // the right.
    if (v[c] < v[left]) left = c;
  }
  int right = e + f - 1;
  for (int c = e + f - 1; c >= e + g + 1; --c) {
    if (v[c] == 0) ++zeros;
    if (v[c] > v[right]) right = c;
  }
  BandEdges edges;
  if (zeros >= 5 || e - g - 1 < e - f || e + g + 1 > e + f - 1) return edges;
  edges.minValue = v[left];
  edges.maxValue = v[right];
  edges.leftDeg = ProfileSampleAngle(left);
  edges.rightDeg = ProfileSampleAngle(right);
  edges.found = true;
  return edges;
}

ProfileResult AnalyseDerivativeRow(const float* derivative) {
  const BandEdges edges = FindBandEdges(derivative, 0, kProfileThetaRange);
  // These extremes cover the whole row, so a steeper fall right of the centre also counts: with a
  // row minimum of -10, the left edge must be below -9. Otherwise the amplitude is 0, though
  // offset and width are still reported.
  const auto [lo, hi] = std::minmax_element(derivative, derivative + kProfileLength);
  const bool trusted = edges.found && 0.9f * *lo > edges.minValue && edges.maxValue > 0.9f * *hi;
  ProfileResult r;
  r.centreOffsetDeg = (edges.leftDeg + edges.rightDeg) / 2;
  r.halfWidthDeg = std::fabs(edges.leftDeg - edges.rightDeg) / 2;
  r.amplitude = trusted ? edges.maxValue - edges.minValue : 0.0f;
  return r;
}

void BuildProfilePlot(const float* profile, int pts, ProfilePlot& plot) {
  const auto [lo, hi] = std::minmax_element(profile, profile + kProfileLength);
  const float low = *lo, range = *hi - *lo;
  for (int k = 0; k < kProfileLength; ++k)
    plot.normalised[k] = range > 0 ? (profile[k] - low) / range : 0.0f;

  const int h = (pts - 1) / 2;
  std::fill(plot.derivative, plot.derivative + kProfileLength, 0.0f);
  // Starts one column earlier than ProfileDerivativeRow, at the first window that fits in the row.
  // Slopes are of the normalised profile, so they don't share a scale with that row's.
  for (int k = h; k <= kProfileLength - 1 - h; ++k)
    plot.derivative[k] = RegressionSlope(plot.normalised + (k - h), pts);
  const auto [dlo, dhi] = std::minmax_element(plot.derivative, plot.derivative + kProfileLength);
  plot.derivativeMin = *dlo;
  plot.derivativeMax = *dhi;

  plot.edges = FindBandEdges(plot.derivative, 0, kProfileThetaRange);
  const BandEdges& b = plot.edges;
  plot.amplitude = (b.leftDeg == 0 && b.rightDeg == 0) ? 0.0f : b.maxValue - b.minValue;
  plot.average = (b.rightDeg - b.leftDeg) / 2;
  plot.asymmetry = (b.rightDeg + b.leftDeg) / 2;
}

void SampleProfileRow(const Vector3d& normal, const Vector3d& pc, float y_to_x,
                      PatternSampler sampler, const void* context, float* row) {
  // Circle frame of the normal: columns z, y, x with x the normal.
  const Vector3d x = Normalize(normal);
  // A normal along z has no x or y part to build an in-plane axis from, so fixed axes serve.
  Vector3d fy{1, 0, 0}, fz{0, 1, 0};
  if (x.x != 0 || x.y != 0) {
    fy = Normalize({x.y, -x.x, 0});
    fz = Normalize(Cross(x, fy));
  }
  static const std::array<std::array<float, 2>, kProfileCircleSamples> circle = [] {
    std::array<std::array<float, 2>, kProfileCircleSamples> c{};
    for (int k = 0; k < kProfileCircleSamples; ++k) {
      const float a = float(k) * (2.0f * 3.1415926592f / kProfileCircleSamples);
      c[size_t(k)] = {std::sin(a), std::cos(a)};
    }
    return c;
  }();
  for (int c = 0; c < kProfileLength; ++c) {
    const float theta = DegToRad(ProfileSampleAngle(c));
    const float tanTheta = std::tan(theta);
    float sum = 0;
    int count = 0;
    for (const auto& sc : circle) {
      // A unit vector in the plane plus tan θ along the normal points θ out of the plane once
      // normalised.
      const Vector3d d = Normalize(fz * sc[0] + fy * sc[1] + x * tanTheta);
      // Directions with z at or below 0 never meet the screen; dividing by z would mirror them
      // onto it or fail.
      if (d.z <= 0) continue;
      const float gx = d.x * pc.z / d.z + pc.x;
      const float gy = d.y * pc.z / d.z + pc.y;
      // gy is in image widths, so y_to_x turns it into a fraction of the height.
      if (gx > 0 && gx < 1 && gy * y_to_x > 0 && gy * y_to_x < 1) {
        sum += sampler(context, gx, gy);
        ++count;
      }
    }
    row[c] = count > 0 ? -(sum / float(count)) : 0.0f;
  }
}

}  // namespace varnex
