// The band-model fit on synthetic kinematical bands: Kossel-cone edges of known θ, dark
// deficiency lines outside them, the edges of order 2, blur, a sloping background and Poisson
// noise, on a 480-pixel pattern; the CPU profile against the circle sampling of the panel; and
// the real silicon and nickel patterns of tests/data/bands.
#include "model/band_measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "crystal/bragg.h"
#include "document/pattern_load.h"
#include "document/editing.h"
#include "support/test_support.h"

using namespace varnex;

namespace {

constexpr int kSide = 480;
const Vector3d kPc{0.52f, 0.25f, 0.55f};

struct BandSpec {
  float thetaDeg = 1.2f;
  float blurDeg = 0.12f;
  float contrast = 0.25f;        // plateau over a background of 0.45
  float secondOrder = 0;         // plateau of the order-2 edges, relative to the first
  float deficiency = 0;          // depth of the dark lines just outside the edges
  float photons = 400;           // counts at intensity 1 (Poisson noise); 0: none
  float curvature = 0;           // background fall per deg² away from the trace
  Vector3d normal = Normalize(Vector3d{0.15f, 1, 0.35f});
};

float Step(float x, float blur) { return 0.5f * std::erfc(-x / (blur * std::sqrt(2.0f))); }

ArgbImage MakePattern(const BandSpec& b, unsigned seed) {
  ArgbImage image;
  image.width = image.height = kSide;
  image.pixels.resize(size_t(kSide) * kSide);
  std::mt19937 rng(seed);
  const float t2 = RadToDeg(std::asin(2 * std::sin(DegToRad(b.thetaDeg))));
  for (int j = 0; j < kSide; ++j)
    for (int i = 0; i < kSide; ++i) {
      const float x = (float(i) + 0.5f) / kSide, y = (float(j) + 0.5f) / kSide;
      const Vector3d d = Normalize({x - kPc.x, y - kPc.y, kPc.z});
      const float a = RadToDeg(std::asin(std::clamp(Dot(d, b.normal), -1.0f, 1.0f)));
      float v = 0.45f + 0.08f * x - 0.05f * y - b.curvature * a * a;
      v += b.contrast * (Step(a + b.thetaDeg, b.blurDeg) - Step(a - b.thetaDeg, b.blurDeg));
      v += b.secondOrder * b.contrast * (Step(a + t2, b.blurDeg) - Step(a - t2, b.blurDeg));
      const float out = std::fabs(a) - b.thetaDeg - 0.12f;
      v -= b.deficiency * std::exp(-out * out / (2 * 0.06f * 0.06f));
      if (b.photons > 0) {
        std::poisson_distribution<int> counts(std::max(v, 0.0f) * b.photons);
        v = float(counts(rng)) / b.photons;
      }
      const auto g = uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
      image.pixels[size_t(j) * kSide + size_t(i)] = Argb(255, g, g, g);
    }
  return image;
}

}  // namespace

TEST(BandMeasure, FitsTheKosselConeEdgesOfSyntheticBands) {
  struct Case {
    const char* name;
    BandSpec band;
    float tolerancePercent;
    int order = 1;   // the order whose edges the profile shows most strongly
  };
  auto with = [](auto change) {
    BandSpec b;
    change(b);
    return b;
  };
  const Case cases[] = {
      {"clean band", with([](BandSpec& b) { b.photons = 0; }), 1},
      {"Poisson noise", BandSpec{}, 2},
      {"narrow band, edges blurred over half its width",
       with([](BandSpec& b) { b.thetaDeg = 0.6f; b.blurDeg = 0.25f; }), 4},
      {"wide band", with([](BandSpec& b) { b.thetaDeg = 2.2f; }), 2},
      {"order-2 edges half as strong as the band's own",
       with([](BandSpec& b) { b.thetaDeg = 0.8f; b.secondOrder = 0.5f; }), 3},
      {"dark deficiency lines beside the edges",
       with([](BandSpec& b) { b.deficiency = 0.08f; }), 3},
      {"low contrast", with([](BandSpec& b) { b.contrast = 0.08f; }), 4},
      // Every pixel row crosses the band at the same angles: the profile is an area average,
      // not the thin columns between the rows.
      {"trace along the pixel rows, sharp edges",
       with([](BandSpec& b) { b.normal = Normalize(Vector3d{0, 1, -0.45f}); b.blurDeg = 0.05f; b.photons = 0; }), 1.5f},
      {"order-2 edges far stronger than the band's own: order 2 measured",
       with([](BandSpec& b) { b.thetaDeg = 0.7f; b.contrast = 0.06f; b.secondOrder = 4.0f; }), 3, 2},
  };
  BandMeasureScratch scratch;
  const float lambda = ElectronWavelength(20);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ArgbImage image = MakePattern(c.band, 7);
    const BandMeasurement m = MeasureTraceBand(image, c.band.normal, kPc, lambda, nullptr, scratch);
    EXPECT_EQ(m.verdict, BandVerdict::kGood) << m.reason;
    EXPECT_EQ(m.order, c.order);
    EXPECT_NEAR(m.firstOrderThetaDeg, c.band.thetaDeg, c.tolerancePercent / 100 * c.band.thetaDeg);
    EXPECT_NEAR(m.centreOffsetDeg, 0, 0.05f);
    EXPECT_GT(m.contrast, 0);
    EXPECT_LT(m.thetaSigmaDeg, 0.05f * m.thetaDeg);
  }
}

// The band model itself, evaluated exactly (double erfc) at the centre of each bin of four
// columns and given to the fit without noise: the fit must return the blur it was made with,
// and, where the edges are too blurred for the slope rule, the half width too. A fault in the
// fit's own evaluation of the blurred steps (their tails, their sign, the density that makes
// the Jacobian) leaves a bias here far above these tolerances.
TEST(BandMeasure, FitReturnsTheParametersOfAnExactModelProfile) {
  struct Case {
    double thetaDeg, blurDeg, centreDeg;
    bool thetaFromFit;   // edges blurred over so much of the band that the fit's θ is reported
  };
  const Case cases[] = {
      {1.5, 0.08, 0.0, false}, {0.9, 0.15, 0.2, false}, {2.4, 0.05, -0.3, false},
      {1.0, 0.6, 0.0, true},   {1.8, 1.0, 0.1, true},
  };
  const float lambda = ElectronWavelength(20);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "theta " << c.thetaDeg << " blur " << c.blurDeg);
    float mean[kProfileLength], weight[kProfileLength];
    const auto step = [&](double u) { return 0.5 * std::erfc(-u / (c.blurDeg * std::sqrt(2.0))); };
    for (int col = 0; col < kProfileLength; ++col) {
      const double x = (ProfileSampleAngle(col - col % 4) + ProfileSampleAngle(col - col % 4 + 3)) / 2;
      const double band = step(x - c.centreDeg + c.thetaDeg) - step(x - c.centreDeg - c.thetaDeg);
      mean[col] = float(0.5 + 0.01 * x + 0.3 * band);
      weight[col] = 1;
    }
    const BandMeasurement m = FitBandProfile(mean, weight, lambda, nullptr);
    EXPECT_EQ(m.order, 1);
    EXPECT_NEAR(m.blurDeg, c.blurDeg, 2e-3 * c.blurDeg);
    EXPECT_NEAR(m.contrast, 0.3 / 0.5, 0.01);
    if (c.thetaFromFit) {
      EXPECT_NEAR(m.rawThetaDeg, c.thetaDeg, 2e-3 * c.thetaDeg);
      EXPECT_NEAR(m.centreOffsetDeg, c.centreDeg, 1e-3);
    }
  }
}

// The old rule's half width reported beside the fit is the panel's: the derivative row of
// ProfileDerivativeRow and the edges of AnalyseDerivativeRow on the same profile.
TEST(BandMeasure, ReportsThePanelsDerivativeHalfWidth) {
  struct Case {
    double thetaDeg, blurDeg, centreDeg, noise;
  };
  const Case cases[] = {
      {1.3, 0.1, 0.0, 0.0},   {0.8, 0.05, 0.3, 0.0},   {2.2, 0.3, -0.4, 0.0}, {1.1, 0.12, 0.1, 0.02},
      {1.6, 0.2, 0.0, 0.03},  {0.5, 0.04, 0.0, 0.005}, {3.0, 0.15, 0.5, 0.01},
  };
  const float lambda = ElectronWavelength(20);
  std::mt19937 rng(11);
  std::normal_distribution<double> gauss(0, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "theta " << c.thetaDeg << " noise " << c.noise);
    float mean[kProfileLength], weight[kProfileLength], row[kProfileLength], d[kProfileLength];
    const auto step = [&](double u) { return 0.5 * std::erfc(-u / (c.blurDeg * std::sqrt(2.0))); };
    for (int col = 0; col < kProfileLength; ++col) {
      const double x = ProfileSampleAngle(col);
      const double band = step(x - c.centreDeg + c.thetaDeg) - step(x - c.centreDeg - c.thetaDeg);
      mean[col] = float(0.5 + 0.02 * x + 0.2 * band + c.noise * gauss(rng));
      weight[col] = 1;
      row[col] = -mean[col];
    }
    ProfileDerivativeRow(row, DerivativeWindow(5), d);
    const ProfileResult panel = AnalyseDerivativeRow(d);
    ASSERT_GT(panel.amplitude, 0);
    const BandMeasurement m = FitBandProfile(mean, weight, lambda, nullptr);
    EXPECT_NEAR(m.derivativeThetaDeg, panel.halfWidthDeg, 1e-5);
    EXPECT_NEAR(m.derivativeThetaDeg, c.thetaDeg, 0.1);
  }
}

TEST(BandMeasure, FlagsWhatItCannotMeasure) {
  BandMeasureScratch scratch;
  const float lambda = ElectronWavelength(20);
  BandSpec flat;
  flat.contrast = 0;
  const ArgbImage noise = MakePattern(flat, 3);
  const BandMeasurement none = MeasureTraceBand(noise, flat.normal, kPc, lambda, nullptr, scratch);
  EXPECT_NE(none.verdict, BandVerdict::kGood);
  EXPECT_NE(none.reason[0], 0);

  // No band, a background that falls off away from the trace (a raw screen's bright middle): the
  // plateaus of a wide band of order 2 fit its hump, but a curved background fits it as well.
  BandSpec hump;
  hump.contrast = 0;
  hump.curvature = 0.008f;
  hump.photons = 0;
  const BandMeasurement curved = MeasureTraceBand(MakePattern(hump, 3), hump.normal, kPc, lambda, nullptr, scratch);
  EXPECT_EQ(curved.verdict, BandVerdict::kNoBand);
  EXPECT_NE(std::string(curved.reason).find("curved background"), std::string::npos) << curved.reason;

  // A trace whose circles lie beside the pattern: nothing to measure.
  const BandMeasurement off =
      MeasureTraceBand(noise, Normalize(Vector3d{0.05f, 0.05f, 1}), kPc, lambda, nullptr, scratch);
  EXPECT_EQ(off.verdict, BandVerdict::kNoBand);
  EXPECT_STREQ(off.reason, "the profile leaves the pattern");

  // The band the synthetic-band table measures well, on a pattern recorded with 60 pixels and
  // enlarged to 480: under two recorded pixels across, its edges cannot be placed.
  BandSpec coarse;
  coarse.photons = 0;
  const ArgbImage enlarged = MakePattern(coarse, 1);
  const BandMeasurement fine = MeasureTraceBand(enlarged, coarse.normal, kPc, lambda, nullptr, scratch);
  EXPECT_EQ(fine.verdict, BandVerdict::kGood) << fine.reason;
  const BandMeasurement few = MeasureTraceBand(enlarged, coarse.normal, kPc, lambda, nullptr, scratch, 60);
  EXPECT_EQ(few.verdict, BandVerdict::kWeak);
  EXPECT_NE(std::string(few.reason).find("pixels wide"), std::string::npos) << few.reason;

  // Edges of order 2 far stronger than the band's own, recorded with 160 pixels: the edges of
  // order 2 lie five recorded pixels apart, but the band of order 1 that tells them from a band's
  // own edges spans under three, so their order cannot be told.
  BandSpec second;
  second.thetaDeg = 0.7f;
  second.contrast = 0.06f;
  second.secondOrder = 4.0f;
  second.photons = 0;
  const ArgbImage orders = MakePattern(second, 1);
  const BandMeasurement sharp = MeasureTraceBand(orders, second.normal, kPc, lambda, nullptr, scratch);
  EXPECT_EQ(sharp.verdict, BandVerdict::kGood) << sharp.reason;
  EXPECT_EQ(sharp.order, 2);
  const BandMeasurement coarseOrders = MeasureTraceBand(orders, second.normal, kPc, lambda, nullptr, scratch, 160);
  EXPECT_EQ(coarseOrders.verdict, BandVerdict::kWeak) << coarseOrders.reason;
  EXPECT_NE(std::string(coarseOrders.reason).find("order of the edges"), std::string::npos) << coarseOrders.reason;
}

TEST(BandMeasure, CalibrationCorrectsTheta) {
  BandSpec b;
  b.photons = 0;
  const ArgbImage image = MakePattern(b, 1);
  BandMeasureScratch scratch;
  const float lambda = ElectronWavelength(20);
  const BandMeasurement raw = MeasureTraceBand(image, b.normal, kPc, lambda, nullptr, scratch);
  BandCalibration c;
  c.enabled = true;
  c.bands = 5;
  c.factor = 1.05;
  c.offsetDeg = 0.02;
  const BandMeasurement corrected = MeasureTraceBand(image, b.normal, kPc, lambda, &c, scratch);
  EXPECT_FLOAT_EQ(corrected.rawThetaDeg, raw.rawThetaDeg);
  EXPECT_NEAR(corrected.thetaDeg, 1.05f * raw.thetaDeg + 0.02f, 1e-4f);
  c.enabled = false;   // the switch
  EXPECT_FLOAT_EQ(MeasureTraceBand(image, b.normal, kPc, lambda, &c, scratch).thetaDeg, raw.thetaDeg);
}

TEST(BandMeasure, CpuProfileFollowsTheCircleSampling) {
  // The binned profile of every pixel of the strip against the panel's sampling along 2880
  // points of each circle (bilinear texels): the same band, the same place.
  BandSpec b;
  b.photons = 0;
  b.blurDeg = 0.3f;
  const ArgbImage image = MakePattern(b, 1);
  BandMeasureScratch scratch;
  SampleBandProfile(image, b.normal, kPc, scratch.bins);
  float binned[kProfileLength], sampled[kProfileLength];
  BandProfileRow(scratch.bins, binned);
  struct Texels {
    const ArgbImage* image;
    static float Sample(const void* self, float x, float y) {
      const ArgbImage& im = *static_cast<const Texels*>(self)->image;
      const float u = x * float(im.width) - 0.5f, v = y * float(im.width) - 0.5f;
      const int i = int(std::floor(u)), j = int(std::floor(v));
      const float fu = u - float(i), fv = v - float(j);
      auto at = [&](int a, int c) {
        return float(BlueOf(im.At(std::clamp(a, 0, im.width - 1), std::clamp(c, 0, im.height - 1)))) / 255;
      };
      return (at(i, j) * (1 - fu) + at(i + 1, j) * fu) * (1 - fv) + (at(i, j + 1) * (1 - fu) + at(i + 1, j + 1) * fu) * fv;
    }
  } texels{&image};
  SampleProfileRow(b.normal, kPc, 1, &Texels::Sample, &texels, sampled);
  // Means over 16 columns (0.19°): the bins hold a few dozen pixels each.
  for (int c = 0; c + 16 <= kProfileLength; c += 16) {
    float a = 0, s = 0;
    for (int k = c; k < c + 16; ++k) {
      a += binned[k];
      s += sampled[k];
    }
    EXPECT_NEAR(a / 16, s / 16, 0.01f) << "columns " << c;
  }
}

namespace {

// One of the real patterns of tests/data/bands with its seven traces, and the Bragg angle of the
// first allowed reflection of each trace's plane (20 kV).
struct RealPattern {
  const char* name;
  float tolerance;   // a good band lies within this fraction of its Bragg angle
  float bragg[7];
  const char* families[7];
};

}  // namespace

TEST(BandMeasure, RealPatternsGoodBandsNearTheirBraggAnglesTheRestFlagged) {
  const RealPattern patterns[] = {
      {"si_out5mm", 0.06f, {0.785f, 1.281f, 1.281f, 1.503f, 0.785f, 1.281f, 1.975f},
       {"111", "220", "220", "311", "111", "220", "331"}},
      // The raw image: the band a few per cent of the screen's intensity, which falls off from
      // the middle.
      {"si_out10mm_raw", 0.04f, {0.785f, 1.281f, 1.281f, 1.503f, 0.785f, 1.281f, 1.975f},
       {"111", "220", "220", "311", "111", "220", "331"}},
      {"si_in_raw", 0.04f, {0.785f, 1.281f, 1.281f, 1.503f, 0.785f, 1.281f, 1.975f},
       {"111", "220", "220", "311", "111", "220", "331"}},
      {"ni_r0c0", 0.08f, {1.397f, 1.975f, 1.209f, 2.316f, 1.397f, 1.209f, 2.316f},
       {"200", "220", "111", "311", "200", "111", "311"}},
  };
  for (const RealPattern& p : patterns) {
    SCOPED_TRACE(p.name);
    auto engine = std::make_unique<Engine>();
    PatternLoadOptions options;
    options.keepDamagedProjectCopy = false;
    ASSERT_TRUE(LoadPatternFile(*engine, (testsupport::SourceDir() / "tests" / "data" / "bands").string(),
                                p.name, "tif", options)
                    .loaded);
    ASSERT_EQ(engine->model.traceCount, 7);
    int good = 0;
    for (int t = 0; t < 7; ++t) {
      SCOPED_TRACE(std::string("trace ") + std::to_string(t) + " {" + p.families[t] + "}");
      const BandMeasurement& m = MeasureTrace(*engine, t);
      if (m.verdict != BandVerdict::kGood) {
        EXPECT_NE(m.reason[0], 0);   // flagged with its reason
        continue;
      }
      ++good;
      // What the measurement offers as good lies near the Bragg angle (nickel: bands of two or
      // three pixels).
      EXPECT_NEAR(m.firstOrderThetaDeg, p.bragg[t], p.tolerance * p.bragg[t]);
    }
    if (std::string(p.name) == "si_out10mm_raw") {
      EXPECT_GE(good, 2);   // the {220} bands are measured
    }
    // A band of 5 % contrast on the raw screen whose subharmonics (orders 2 and 3 of narrower
    // bands, their extra plateaus on the curved background) fit best before refinement: its own
    // edges are still refined and found, whatever its verdict.
    if (std::string(p.name) == "si_in_raw") {
      const BandMeasurement& m = MeasureTrace(*engine, 5);
      EXPECT_NE(m.verdict, BandVerdict::kNoBand) << m.reason;
      EXPECT_EQ(m.order, 1);
      EXPECT_NEAR(m.firstOrderThetaDeg, p.bragg[5], 0.04f * p.bragg[5]);
    }
    // The narrow, weak {111} bands of silicon are not offered.
    if (std::string(p.name) == "si_out5mm") {
      EXPECT_NE(MeasureTrace(*engine, 0).verdict, BandVerdict::kGood);
      EXPECT_NE(MeasureTrace(*engine, 4).verdict, BandVerdict::kGood);
      EXPECT_GE(good, 2);
    }
  }
}
