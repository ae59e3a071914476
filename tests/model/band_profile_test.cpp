// Band-profile arithmetic: filter windows, slopes, edge search, trust and the half width measured
// on profiles sampled from a pattern with a band of known width.
#include "model/band_profile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace varnex;

namespace {

// A pattern with one bright band: intensity about 0.3 off the band, 0.95 on it, with soft edges (logistic,
// `softDeg` wide) at `halfWidthDeg` either side of the plane `normal`, its middle `offsetDeg` off
// the plane.
struct BandPattern {
  Vector3d normal;
  Vector3d pc;
  float halfWidthDeg = 2, offsetDeg = 0, softDeg = 0.1f;

  static float Sample(const void* self, float x, float y) {
    const BandPattern& b = *static_cast<const BandPattern*>(self);
    const Vector3d d = Normalize({x - b.pc.x, y - b.pc.y, b.pc.z});
    const float angle = RadToDeg(std::asin(std::clamp(Dot(d, b.normal), -1.0f, 1.0f)));
    const float inside = (b.halfWidthDeg - std::fabs(angle - b.offsetDeg)) / b.softDeg;
    // A gentle background slope, as on a recorded pattern: flat plateaus would give exact zero
    // slopes, which the edge search takes for circles that left the pattern.
    return 0.25f + 0.05f * x + 0.03f * y + 0.65f / (1 + std::exp(-inside));
  }
};

int ColumnOf(float thetaDeg) {
  return int(std::floor((thetaDeg / kProfileThetaRange + 1) * kProfileLength / 2));
}

}  // namespace

TEST(BandProfile, DerivativeWindowPerFilter) {
  const int expected[10] = {3, 7, 11, 15, 19, 25, 29, 33, 37, 41};
  for (int f = 1; f <= 10; ++f) EXPECT_EQ(DerivativeWindow(f), expected[f - 1]) << "filter " << f;
  // Filter 6 gives 25, not 23: the truncation makes 24, which is even.
  EXPECT_EQ(DerivativeWindow(6), 25);
  EXPECT_EQ(DerivativeWindow(0), 3);
  EXPECT_EQ(DerivativeWindow(42), 41);
}

TEST(BandProfile, SampleAnglesSpanSixDegreesEachSide) {
  EXPECT_NEAR(ProfileSampleAngle(0), -6 + 6.0f / 1024, 1e-6f);
  EXPECT_NEAR(ProfileSampleAngle(1023), 6 - 6.0f / 1024, 1e-6f);
  EXPECT_NEAR(ProfileSampleAngle(511), -6.0f / 1024, 1e-6f);
  EXPECT_NEAR(ProfileSampleAngle(512), 6.0f / 1024, 1e-6f);
  EXPECT_EQ(ProfileAngles()[300], ProfileSampleAngle(300));
}

TEST(BandProfile, RegressionSlopeInDegreesOfTheRow) {
  // y rises 2 per degree; a sample is 12 / 1024 degrees.
  float y[25];
  for (int i = 0; i < 25; ++i) y[i] = 5 + 2 * (12.0f / 1024) * float(i);
  EXPECT_NEAR(RegressionSlope(y, 25), 2, 1e-3f);
  // A symmetric bump has no slope at its top; noise-free constants none at all.
  const float bump[7] = {0, 1, 2, 3, 2, 1, 0};
  EXPECT_NEAR(RegressionSlope(bump, 7), 0, 1e-6f);
  const float flat[3] = {4, 4, 4};
  EXPECT_EQ(RegressionSlope(flat, 3), 0);
}

TEST(BandProfile, DerivativeRowZeroWhereTheWindowReachesTheEnds) {
  std::vector<float> profile(kProfileLength), d(kProfileLength, 7);
  for (int c = 0; c < kProfileLength; ++c) profile[size_t(c)] = 0.01f * float(c);
  ProfileDerivativeRow(profile.data(), 19, d.data());   // h = 9
  EXPECT_EQ(d[9], 0);
  EXPECT_NE(d[10], 0);
  EXPECT_NE(d[1014], 0);
  EXPECT_EQ(d[1015], 0);
  EXPECT_NEAR(d[500], 0.01f * 1024 / 12, 1e-2f);
}

TEST(BandProfile, FindBandEdgesTakesStrongestSlopeEachSide) {
  std::vector<float> d(kProfileLength, 0.01f);
  d[400] = -5;
  d[401] = -5;      // equal: the first one counts
  d[700] = 4;
  d[650] = 4;       // equal: the first one found from the right counts
  d[10] = -9;       // outside the searched columns
  d[1010] = 9;
  const BandEdges e = FindBandEdges(d.data(), 0, 6);
  ASSERT_TRUE(e.found);
  EXPECT_EQ(e.minValue, -5);
  EXPECT_EQ(e.maxValue, 4);
  EXPECT_FLOAT_EQ(e.leftDeg, ProfileSampleAngle(400));
  EXPECT_FLOAT_EQ(e.rightDeg, ProfileSampleAngle(700));
}

TEST(BandProfile, SearchStopsShortOfTheRowEnds) {
  std::vector<float> d(kProfileLength, 0.01f);
  d[20] = -9;      // first searched column is 21
  d[21] = -1;
  d[1003] = 9;     // last searched column is 1002
  d[1002] = 1;
  const BandEdges e = FindBandEdges(d.data(), 0, 6);
  EXPECT_FLOAT_EQ(e.leftDeg, ProfileSampleAngle(21));
  EXPECT_FLOAT_EQ(e.rightDeg, ProfileSampleAngle(1002));
}

TEST(BandProfile, FiveZerosInTheSearchGiveNoEdges) {
  std::vector<float> d(kProfileLength, 0.02f);
  d[300] = -3;
  d[720] = 3;
  for (int c = 100; c < 104; ++c) d[size_t(c)] = 0;   // four zeros: still edges
  EXPECT_TRUE(FindBandEdges(d.data(), 0, 6).found);
  d[900] = 0;                                         // the fifth, on the other side
  const BandEdges e = FindBandEdges(d.data(), 0, 6);
  EXPECT_FALSE(e.found);
  EXPECT_EQ(e.minValue, 0);
  EXPECT_EQ(e.maxValue, 0);
  EXPECT_EQ(e.leftDeg, 0);
  EXPECT_EQ(e.rightDeg, 0);
  const ProfileResult r = AnalyseDerivativeRow(d.data());
  EXPECT_EQ(r.centreOffsetDeg, 0);
  EXPECT_EQ(r.halfWidthDeg, 0);
  EXPECT_EQ(r.amplitude, 0);
}

TEST(BandProfile, WeakLeftEdgeIsStoredButNotTrusted) {
  std::vector<float> d(kProfileLength, 0.01f);
  d[5] = -10;          // the row's overall minimum, outside the search
  d[ColumnOf(-1.5f)] = -8.5f;   // 85 % of it
  d[ColumnOf(1.5f)] = 6;
  const ProfileResult r = AnalyseDerivativeRow(d.data());
  EXPECT_EQ(r.amplitude, 0);
  EXPECT_NEAR(r.halfWidthDeg, 1.5f, 0.01f);
  EXPECT_NEAR(r.centreOffsetDeg, 0, 0.01f);

  d[5] = -9.0f;        // now the edge holds 94 % of the minimum
  const ProfileResult t = AnalyseDerivativeRow(d.data());
  EXPECT_NEAR(t.amplitude, 6 + 8.5f, 1e-4f);
}

TEST(BandProfile, HalfWidthOfASampledBand) {
  BandPattern band;
  band.normal = Normalize({0.1f, 1, 0.2f});
  band.pc = {0.5f, 0.5f, 0.6f};
  band.halfWidthDeg = 2.0f;
  std::vector<float> profile(kProfileLength), d(kProfileLength);
  SampleProfileRow(band.normal, band.pc, 1, &BandPattern::Sample, &band, profile.data());
  // Stored negated: the band is a dip.
  EXPECT_NEAR(profile[512], -0.93f, 0.03f);
  EXPECT_NEAR(profile[size_t(ColumnOf(-5))], -0.28f, 0.03f);
  EXPECT_NEAR(profile[size_t(ColumnOf(5))], -0.28f, 0.03f);

  for (int filter : {1, 5, 10}) {
    ProfileDerivativeRow(profile.data(), DerivativeWindow(filter), d.data());
    const ProfileResult r = AnalyseDerivativeRow(d.data());
    EXPECT_NEAR(r.halfWidthDeg, 2.0f, 0.02f) << "filter " << filter;
    EXPECT_NEAR(r.centreOffsetDeg, 0, 0.02f) << "filter " << filter;
    EXPECT_GT(r.amplitude, 0) << "filter " << filter;
  }
}

TEST(BandProfile, OffCentreBandGivesItsOffset) {
  BandPattern band;
  band.normal = Normalize({-0.3f, 1, 0.1f});
  band.pc = {0.45f, 0.55f, 0.7f};
  band.halfWidthDeg = 1.2f;
  band.offsetDeg = 0.8f;
  band.softDeg = 0.15f;
  std::vector<float> profile(kProfileLength), d(kProfileLength);
  SampleProfileRow(band.normal, band.pc, 1, &BandPattern::Sample, &band, profile.data());
  ProfileDerivativeRow(profile.data(), DerivativeWindow(5), d.data());
  const ProfileResult r = AnalyseDerivativeRow(d.data());
  EXPECT_NEAR(r.halfWidthDeg, 1.2f, 0.03f);
  EXPECT_NEAR(r.centreOffsetDeg, 0.8f, 0.03f);
  EXPECT_GT(r.amplitude, 0);
}

TEST(BandProfile, CirclesOffThePatternGiveAnEmptyRow) {
  // A plane parallel to the pattern: its small circles never reach it.
  BandPattern band;
  band.normal = {0, 0, 1};
  band.pc = {0.5f, 0.5f, 0.6f};
  std::vector<float> profile(kProfileLength, 1), d(kProfileLength);
  SampleProfileRow(band.normal, band.pc, 1, &BandPattern::Sample, &band, profile.data());
  EXPECT_TRUE(std::all_of(profile.begin(), profile.end(), [](float v) { return v == 0; }));
  ProfileDerivativeRow(profile.data(), DerivativeWindow(5), d.data());
  const ProfileResult r = AnalyseDerivativeRow(d.data());
  EXPECT_EQ(r.halfWidthDeg, 0);
  EXPECT_EQ(r.amplitude, 0);
}

TEST(BandProfile, PlotNormalisesAndFindsTheSameEdges) {
  BandPattern band;
  band.normal = Normalize({0.1f, 1, 0.2f});
  band.pc = {0.5f, 0.5f, 0.6f};
  band.halfWidthDeg = 2.5f;
  std::vector<float> profile(kProfileLength);
  SampleProfileRow(band.normal, band.pc, 1, &BandPattern::Sample, &band, profile.data());
  static ProfilePlot plot;
  BuildProfilePlot(profile.data(), DerivativeWindow(5), plot);
  EXPECT_EQ(*std::min_element(plot.normalised, plot.normalised + kProfileLength), 0);
  EXPECT_EQ(*std::max_element(plot.normalised, plot.normalised + kProfileLength), 1);
  EXPECT_NEAR(plot.normalised[512], 0, 0.01f);   // the band's middle is the dip
  ASSERT_TRUE(plot.edges.found);
  EXPECT_NEAR(plot.average, 2.5f, 0.02f);
  EXPECT_NEAR(plot.asymmetry, 0, 0.02f);
  EXPECT_GT(plot.amplitude, 0);
  EXPECT_LT(plot.derivativeMin, 0);
  EXPECT_GT(plot.derivativeMax, 0);
  EXPECT_EQ(plot.derivative[0], 0);
  EXPECT_EQ(plot.derivative[1023], 0);
}

TEST(BandProfile, FlatPlotHasNoEdgesAndNoNaN) {
  std::vector<float> profile(kProfileLength, -0.5f);
  static ProfilePlot plot;
  BuildProfilePlot(profile.data(), DerivativeWindow(3), plot);
  for (int k = 0; k < kProfileLength; ++k) {
    ASSERT_EQ(plot.normalised[k], 0) << k;
    ASSERT_EQ(plot.derivative[k], 0) << k;
  }
  EXPECT_FALSE(plot.edges.found);
  EXPECT_EQ(plot.amplitude, 0);
  EXPECT_EQ(plot.average, 0);
  EXPECT_EQ(plot.asymmetry, 0);
}
