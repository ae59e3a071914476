// Frames that change nothing: the shortest-vector stage and the lattice search keep their
// results when their inputs are bit-identical to the previous call's. A changed input of each
// kind must compute again and give what a calculator that never saw the old input gives; an
// unchanged one must give exactly the results of the full computation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "crystal/lattice_calculator.h"
#include "lattice_fixtures.h"

namespace {

using namespace varnex;
using latticetest::BandOptions;
using latticetest::BandSet;

struct Inputs {
  BandSet bands;
  float wavelength = 0.08588f;
  double tolA = 1.0, tolL = 0.02;
  bool refine = true;
};

// One frame's lattice stages as the frame runs them: the search's found flags are cleared
// before the search, which must restore them when it keeps its results.
int RunStages(LatticeCalculator& c, const Inputs& in) {
  c.refineWithBands = in.refine;
  const int n = c.ShortestVectors(in.bands.normal.data(), in.bands.orders.data(),
                                  in.bands.theta.data(), in.bands.count(), in.wavelength);
  for (BravaisSolution& s : c.solutions) s.found = 0;
  for (uint8_t& f : c.publishedFound) f = 0;
  if (n > 2) c.LatticeSearch(in.tolA, in.tolL);
  return n;
}

bool Same(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }
bool Same(const Vec3& a, const Vec3& b) { return Same(a.x, b.x) && Same(a.y, b.y) && Same(a.z, b.z); }

// Every published result of both stages, bit for bit.
void ExpectSameResults(const LatticeCalculator& got, const LatticeCalculator& want) {
  ASSERT_EQ(got.shortestVectorCount, want.shortestVectorCount);
  for (int i = 0; i < want.shortestVectorCount; ++i) {
    EXPECT_TRUE(Same(got.shortestVectors[i].d, want.shortestVectors[i].d)) << "vector " << i;
    EXPECT_TRUE(Same(got.shortestVectors[i].u, want.shortestVectors[i].u)) << "vector " << i;
  }
  ASSERT_EQ(got.measuredCount, want.measuredCount);
  for (int i = 0; i < want.measuredCount; ++i) {
    EXPECT_EQ(got.measuredBands[i].trace, want.measuredBands[i].trace);
    EXPECT_TRUE(Same(got.measuredBands[i].d, want.measuredBands[i].d));
  }
  for (int r = 0; r < kBravaisTypes; ++r) {
    SCOPED_TRACE(testing::Message() << "row " << r);
    const BravaisSolution& a = got.solutions[r];
    const BravaisSolution& b = want.solutions[r];
    EXPECT_EQ(a.found, b.found);
    EXPECT_STREQ(a.symbol, b.symbol);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(Same(a.basis[k], b.basis[k]));
    const double av[] = {a.a, a.b, a.c, a.alpha, a.beta, a.gamma, a.volume, a.angleDeviation,
                         a.lengthDeviation, a.sigma.a, a.sigma.b, a.sigma.c, a.sigma.alpha,
                         a.sigma.beta, a.sigma.gamma, a.rms, a.fom};
    const double bv[] = {b.a, b.b, b.c, b.alpha, b.beta, b.gamma, b.volume, b.angleDeviation,
                         b.lengthDeviation, b.sigma.a, b.sigma.b, b.sigma.c, b.sigma.alpha,
                         b.sigma.beta, b.sigma.gamma, b.rms, b.fom};
    for (size_t k = 0; k < std::size(av); ++k) EXPECT_TRUE(Same(av[k], bv[k])) << "figure " << k;
    EXPECT_EQ(a.indexed, b.indexed);
    EXPECT_EQ(a.rank, b.rank);
    EXPECT_EQ(got.publishedFound[r], want.publishedFound[r]);
    EXPECT_EQ(std::memcmp(got.publishedBases[r], want.publishedBases[r], sizeof got.publishedBases[r]), 0);
  }
}

Inputs NoisyOrthorhombic() {
  const latticetest::Crystal crystal{"orthorhombic C", kOrthorhombicC, 'C', 2.854, 5.869, 4.955, 90, 90, 90};
  std::mt19937 rng(77);
  double rot[3][3];
  latticetest::RandomRotation(rng, rot);
  BandOptions options;
  options.maxBands = 60;
  options.widthNoise = 0.01;
  options.directionNoiseDeg = 0.1;
  Inputs in;
  in.bands = latticetest::MakeBands(crystal, rot, options, rng);
  return in;
}

TEST(SteadyLatticeStages, UnchangedInputsKeepTheFullResults) {
  const Inputs in = NoisyOrthorhombic();
  auto kept = std::make_unique<LatticeCalculator>();
  auto full = std::make_unique<LatticeCalculator>();
  ASSERT_GT(RunStages(*kept, in), 2);
  ASSERT_TRUE(kept->solutions[kOrthorhombicC].found);
  const int64_t shortestRuns = kept->shortestVectorRuns, searchRuns = kept->latticeSearchRuns;
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(testing::Message() << "frame " << frame);
    RunStages(*kept, in);
    // The stages kept their results rather than computing again ...
    EXPECT_EQ(kept->shortestVectorRuns, shortestRuns);
    EXPECT_EQ(kept->latticeSearchRuns, searchRuns);
    // ... and they are those of a full computation on the same inputs.
    full->ForgetInputs();
    RunStages(*full, in);
    ExpectSameResults(*kept, *full);
  }
}

// Each kind of input, changed slightly (a single bit where it can be), computes again; the
// results equal those of a fresh calculator given only the changed input.
TEST(SteadyLatticeStages, EachChangedInputComputesAgain) {
  struct Case {
    const char* name;
    std::function<void(Inputs&)> change;
    bool shortestAgain;   // the shortest-vector stage must compute again too
  };
  auto nextUp = [](float x) { return std::nextafter(x, 1.0f); };
  const Case cases[] = {
      {"plane normal, one bit", [&](Inputs& in) { in.bands.normal[3].y = nextUp(in.bands.normal[3].y); }, true},
      {"plane normal, a turn", [](Inputs& in) {
         Vector3d& n = in.bands.normal[5];
         n = Normalize({n.x + 0.01f, n.y, n.z});
       }, true},
      {"theta, one bit", [&](Inputs& in) { in.bands.theta[0] = nextUp(in.bands.theta[0]); }, true},
      {"theta, 2 %", [](Inputs& in) { in.bands.theta[7] *= 1.02f; }, true},
      {"order mask off", [](Inputs& in) { in.bands.orders[2] = 0; }, true},
      {"order mask, second order", [](Inputs& in) { in.bands.orders[4] = 2; }, true},
      {"trace count", [](Inputs& in) {
         in.bands.normal.pop_back();
         in.bands.theta.pop_back();
         in.bands.orders.pop_back();
       }, true},
      {"wavelength", [&](Inputs& in) { in.wavelength = nextUp(in.wavelength); }, true},
      {"angle tolerance", [](Inputs& in) { in.tolA = std::nextafter(in.tolA, 2.0); }, false},
      {"length tolerance", [](Inputs& in) { in.tolL = 0.03; }, false},
      {"refinement off", [](Inputs& in) { in.refine = false; }, false},
  };
  const Inputs base = NoisyOrthorhombic();
  auto kept = std::make_unique<LatticeCalculator>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(RunStages(*kept, base), 2);
    Inputs changed = base;
    c.change(changed);
    const int64_t shortestRuns = kept->shortestVectorRuns, searchRuns = kept->latticeSearchRuns;
    RunStages(*kept, changed);
    EXPECT_EQ(kept->shortestVectorRuns, shortestRuns + (c.shortestAgain ? 1 : 0));
    EXPECT_EQ(kept->latticeSearchRuns, searchRuns + 1);
    auto fresh = std::make_unique<LatticeCalculator>();
    RunStages(*fresh, changed);
    ExpectSameResults(*kept, *fresh);
    // Back to the first inputs: computed again, and the first results again.
    RunStages(*kept, base);
    auto first = std::make_unique<LatticeCalculator>();
    RunStages(*first, base);
    ExpectSameResults(*kept, *first);
  }
}

// The search reads its vectors from the calculator's lists, which a caller may also write:
// a list written between two searches is a changed input.
TEST(SteadyLatticeStages, WrittenShortestVectorsAreANewInput) {
  const Inputs in = NoisyOrthorhombic();
  auto kept = std::make_unique<LatticeCalculator>();
  ASSERT_GT(RunStages(*kept, in), 2);
  const int64_t searchRuns = kept->latticeSearchRuns;
  kept->refineWithBands = false;
  kept->LatticeSearch(in.tolA, in.tolL);
  ASSERT_EQ(kept->latticeSearchRuns, searchRuns + 1);
  auto fresh = std::make_unique<LatticeCalculator>();
  fresh->refineWithBands = false;
  // The same lists with the first vector 1 % longer.
  fresh->shortestVectorCount = kept->shortestVectorCount;
  for (int i = 0; i < kept->shortestVectorCount; ++i) fresh->shortestVectors[i] = kept->shortestVectors[i];
  fresh->shortestVectors[0].d *= 1.01;
  kept->shortestVectors[0].d *= 1.01;
  kept->LatticeSearch(in.tolA, in.tolL);
  EXPECT_EQ(kept->latticeSearchRuns, searchRuns + 2);
  fresh->LatticeSearch(in.tolA, in.tolL);
  for (int r = 0; r < kBravaisTypes; ++r) {
    EXPECT_EQ(kept->solutions[r].found, fresh->solutions[r].found) << "row " << r;
    if (fresh->solutions[r].found) {
      EXPECT_TRUE(Same(kept->solutions[r].a, fresh->solutions[r].a)) << "row " << r;
    }
  }
}

// Fewer than five usable bands: the lists stay as they were, and so they stay when the same
// too-short input comes again.
TEST(SteadyLatticeStages, TooFewBandsStayTooFew) {
  Inputs in = NoisyOrthorhombic();
  auto kept = std::make_unique<LatticeCalculator>();
  ASSERT_GT(RunStages(*kept, in), 2);
  const int listed = kept->shortestVectorCount;
  for (size_t t = 4; t < in.bands.theta.size(); ++t) in.bands.theta[t] = 0;
  EXPECT_EQ(RunStages(*kept, in), 0);
  const int64_t runs = kept->shortestVectorRuns;
  EXPECT_EQ(RunStages(*kept, in), 0);
  EXPECT_EQ(kept->shortestVectorRuns, runs);
  EXPECT_EQ(kept->shortestVectorCount, listed);
}

}  // namespace
