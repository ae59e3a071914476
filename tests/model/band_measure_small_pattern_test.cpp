// The band-width measurement on small patterns: 60 recorded pixels, binned 8 x 8 from a finer
// screen, bands two to four recorded pixels across blurred by the detector, Poisson noise, and
// the bilinear working copy a loaded pattern of that size gets; and four more traces of the real
// nickel pattern of tests/data/bands. What it offers as good must lie near the truth; the rest
// must be flagged with a reason.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "crystal/bragg.h"
#include "document/editing.h"
#include "document/pattern_load.h"
#include "io/pattern_image.h"
#include "model/band_measure.h"
#include "support/test_support.h"

using namespace varnex;

namespace {

constexpr int kRecorded = 60, kBinning = 8;
const Vector3d kPc{0.48f, 0.3f, 0.5f};

struct Band {
  Vector3d normal;
  float thetaDeg;
};

struct SmallPattern {
  float detectorPixels = 0.3f;   // the detector's spread σ [recorded pixels]
  float contrast = 0.2f;
  float photons = 2000;          // counts at intensity 1 per recorded pixel
  float widest = 2.1f;           // half width of the fourth band [deg]
};

constexpr int kBands = 4;

// Four traces across the pattern, far enough apart that their ±6° profiles hold no other band,
// at a few angles to the pixel grid; half widths from 1.2° to `widest`.
Band TheBand(const SmallPattern& s, int i) {
  const float y = 0.14f + 0.24f * float(i), tilt = 0.12f * float(i) - 0.15f;
  const Vector3d p{0.1f - kPc.x, y - kPc.y, kPc.z};
  const Vector3d q{0.9f - kPc.x, y + tilt - kPc.y, kPc.z};
  return {Normalize(Cross(p, q)), 1.2f + (s.widest - 1.2f) / 3 * float(i)};
}

// The recorded pattern: each band's plateau blurred by the detector's spread (as an angle across
// that band's trace), averaged over each binned pixel's sub-pixels, Poisson noise; then the
// working copy.
ArgbImage MakeSmallPattern(const SmallPattern& s, unsigned seed) {
  ArgbImage recorded;
  recorded.width = recorded.height = kRecorded;
  recorded.pixels.resize(size_t(kRecorded) * kRecorded);
  std::mt19937 rng(seed);
  constexpr int kFine = kRecorded * kBinning;
  for (int j = 0; j < kRecorded; ++j)
    for (int i = 0; i < kRecorded; ++i) {
      double v = 0;
      for (int sj = 0; sj < kBinning; ++sj)
        for (int si = 0; si < kBinning; ++si) {
          const float x = (float(i * kBinning + si) + 0.5f) / kFine, y = (float(j * kBinning + sj) + 0.5f) / kFine;
          const Vector3d d{x - kPc.x, y - kPc.y, kPc.z};
          float u = 0.4f + 0.05f * x;
          for (int b = 0; b < kBands; ++b) {
            const Band band = TheBand(s, b);
            const float across = std::hypot(band.normal.x, band.normal.y) / std::sqrt(Dot(d, d));
            const float blur = std::max(1e-3f, s.detectorPixels * RadToDeg(across / kRecorded));
            const float a = RadToDeg(std::asin(Dot(Normalize(d), band.normal)));
            const auto step = [&](float e) { return 0.5f * std::erfc(-e / (blur * std::sqrt(2.0f))); };
            u += s.contrast * (step(a + band.thetaDeg) - step(a - band.thetaDeg));
          }
          v += u;
        }
      v /= kBinning * kBinning;
      if (s.photons > 0) {
        std::poisson_distribution<int> counts(v * s.photons);
        v = double(counts(rng)) / s.photons;
      }
      const auto g = uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255));
      recorded.pixels[size_t(j) * kRecorded + size_t(i)] = Argb(255, g, g, g);
    }
  return EnlargeBilinear(recorded, EnlargementFactor(kRecorded));
}

}  // namespace

TEST(BandMeasureSmallPattern, GoodBandsLieNearTheTruthTheRestAreFlagged) {
  struct Case {
    const char* name;
    SmallPattern pattern;
  };
  const Case cases[] = {
      {"little detector spread", {0.15f}},
      {"detector spread of half a pixel", {0.5f}},
      {"fewer photons", {0.3f, 0.2f, 600}},
      {"wider bands, up to four pixels", {0.3f, 0.2f, 2000, 3.2f}},
      {"low contrast", {0.3f, 0.06f}},
  };
  const char* seeds = std::getenv("VARNEX_SMALL_PATTERN_SEEDS");   // a sweep by hand
  const int sweep = seeds ? std::atoi(seeds) : 2;
  const float lambda = ElectronWavelength(20);
  auto scratch = std::make_unique<BandMeasureScratch>();
  int near = 0, clear = 0;   // of the clear bands (contrast 20 %): measured at order 1 within 8 %
  for (const Case& c : cases)
    for (int seed = 0; seed < sweep; ++seed) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      const ArgbImage image = MakeSmallPattern(c.pattern, 11 + unsigned(seed));
      for (int b = 0; b < kBands; ++b) {
        SCOPED_TRACE("band " + std::to_string(b));
        const Band band = TheBand(c.pattern, b);
        const BandMeasurement m = MeasureTraceBand(image, band.normal, kPc, lambda, nullptr, *scratch, kRecorded);
        const float error = m.firstOrderThetaDeg - band.thetaDeg;
        if (seeds)
          std::printf("SWEEP %s|%d|%s|%d|%.4f|%.4f|%.4f\n", c.name, b, BandVerdictText(m.verdict), m.order,
                      band.thetaDeg, m.firstOrderThetaDeg, m.thetaSigmaDeg);
        if (m.verdict == BandVerdict::kGood) {
          EXPECT_LT(std::fabs(error), 0.08f * band.thetaDeg);
        } else {
          EXPECT_NE(m.reason[0], 0);   // flagged with its reason
        }
        if (c.pattern.contrast < 0.1f) continue;
        ++clear;
        near += m.verdict != BandVerdict::kNoBand && m.order == 1 && std::fabs(error) < 0.08f * band.thetaDeg;
      }
    }
  // The clear bands are found and placed, whatever their verdict (about 60 % over twenty seeds:
  // the rest are mostly taken as edges of order 2 or 3 and flagged).
  EXPECT_GE(near, clear * 2 / 5) << near << " of " << clear;
}

// ni_r0c0 (60 x 60) with four traces joining predicted zone axes: three {420} bands of 3.5
// recorded pixels and a {311}. The profiles are rounded humps narrower than the Kossel cone;
// one {420} fits with a width 19 % short and an uncertainty of 4 % when the bilinear working
// copy's neighbouring pixels are counted as independent.
TEST(BandMeasureSmallPattern, RealNickelPairsNothingGoodFarFromItsBraggAngle) {
  const float bragg[] = {3.124f, 3.124f, 3.124f, 2.316f};
  auto engine = std::make_unique<Engine>();
  PatternLoadOptions options;
  options.keepDamagedProjectCopy = false;
  ASSERT_TRUE(LoadPatternFile(*engine, (testsupport::SourceDir() / "tests" / "data" / "bands").string(),
                              "ni_r0c0_pairs", "tif", options)
                  .loaded);
  ASSERT_EQ(engine->model.traceCount, 4);
  for (int t = 0; t < 4; ++t) {
    SCOPED_TRACE("trace " + std::to_string(t));
    const BandMeasurement& m = MeasureTrace(*engine, t);
    if (m.verdict == BandVerdict::kGood) {
      EXPECT_NEAR(m.firstOrderThetaDeg, bragg[t], 0.08f * bragg[t]);
    } else {
      EXPECT_NE(m.reason[0], 0);
    }
    EXPECT_GT(m.thetaSigmaDeg, 0);
  }
}
