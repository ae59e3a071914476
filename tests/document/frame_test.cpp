// Compute stages of a frame: request flags, stage order and labels, drawn pole set, animations
// driven by a test clock, and the lattice stage with the chosen solution.
#include "document/frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "crystal/band_check.h"
#include "crystal/lattice_types.h"
#include "document/editing.h"
#include "crystal/pc_calibration.h"
#include "model/dialogs.h"
#include "document/engine.h"
#include "model/pipeline.h"
#include "support/synthetic_pattern.h"

namespace varnex {
namespace {

// Shared by the tests and not reset between them, so a test that puts TestClock into a Stopwatch
// sets the time itself before it relies on it.
int64_t gNowMs = 0;
int64_t TestClock() { return gNowMs; }

std::vector<std::string> Labels(const Engine& e) {
  std::vector<std::string> out;
  for (int i = 0; i < e.clock.timings.count; ++i) out.push_back(e.clock.timings.entries[i].label);
  return out;
}

// An engine with a synthetic pattern in a known orientation. With `bands` false the traces stay
// but their widths are zeroed.
struct Loaded {
  Engine e;
  Loaded(bool bands = true) {
    testsupport::SyntheticOptions o;
    o.orientation = testsupport::EulerOrientation(10, 30, 20);
    testsupport::BuildSyntheticPattern(e, o);
    if (!bands) e.model.theta.Fill(0);
  }
};

TEST(RunComputeStages, NothingRunsWithoutAPattern) {
  Engine e;
  // The stale entry shows that the early return comes before the timings are cleared. The start
  // request also stays pending, so the first frame with a pattern can still act on it.
  e.clock.timings.Append("stale ", 1);
  EXPECT_FALSE(RunComputeStages(e));
  EXPECT_EQ(e.clock.timings.count, 1);
  EXPECT_TRUE(e.requests.constructionChanged);
  EXPECT_EQ(e.poleCount, 0);
}

TEST(RunComputeStages, StagesRunInOrderWithTheirLabels) {
  Loaded l;
  ASSERT_TRUE(RunComputeStages(l.e));
  // The labels end in a space because the timing line puts the duration straight after them.
  const std::vector<std::string> expected = {"All lines, cross. ", "Calc. all inters. ", "Calc. all bands ",
                                             "Shortest vec. calc. "};
  EXPECT_EQ(Labels(l.e), expected);
  for (int i = 0; i < l.e.clock.timings.count; ++i) {
    EXPECT_GE(l.e.clock.timings.DurationUs(i), 0) << i;
    EXPECT_GE(StageMilliseconds(l.e, i), 0);
  }
  // Three vectors are the least that can span a lattice.
  EXPECT_GT(l.e.clock.shortestVectorCount, 2);
  // With the lattice search enabled its stage follows.
  l.e.latticeSearchEnabled = 1;
  // No request is set for this second frame, yet all stages are logged again, and once each: the
  // list is refilled per frame.
  RunComputeStages(l.e);
  std::vector<std::string> withSearch = expected;
  withSearch.push_back("Lattices calculation ");
  EXPECT_EQ(Labels(l.e), withSearch);
  // No band that can take part (every order mask empty): no vectors, no search.
  Loaded few(false);
  few.e.model.ordersOfReflection.Fill(0);
  few.e.latticeSearchEnabled = 1;
  RunComputeStages(few.e);
  // The vector stage logs its label even when it yields nothing; only the lattice label is
  // missing.
  EXPECT_EQ(Labels(few.e), expected);
  EXPECT_EQ(few.e.clock.shortestVectorCount, 0);
}

TEST(RunComputeStages, TimingLinesShowEachStagesOwnDuration) {
  Loaded l;
  gNowMs = 0;
  l.e.clock.frame = Stopwatch(&TestClock, 1000);
  l.e.clock.timings.Clear();
  // Entries as the stages append them: elapsed microseconds since the frame started.
  l.e.clock.timings.Append("All lines, cross. ", 1234);
  l.e.clock.timings.Append("Calc. all inters. ", 1234);
  l.e.clock.timings.Append("Calc. all bands ", 4005.6);
  // A line shows the entry minus the one before it: 1234 us gives 1.23 ms, then 1234 - 1234 = 0,
  // then 4005.6 - 1234 = 2771.6 us, or 2.77 ms. An index past the last entry gives an empty text.
  EXPECT_EQ(TimingLineText(l.e, 0), "All lines, cross. 1.23 ms");
  EXPECT_EQ(TimingLineText(l.e, 1), "Calc. all inters. 0.00 ms");
  EXPECT_EQ(TimingLineText(l.e, 2), "Calc. all bands 2.77 ms");
  EXPECT_EQ(TimingLineText(l.e, 3), "");
  // A real frame on the frozen test clock: every stage took 0 ms.
  RunComputeStages(l.e);
  EXPECT_EQ(TimingLineText(l.e, 0), "All lines, cross. 0.00 ms");
  EXPECT_EQ(TimingLineText(l.e, 3), "Shortest vec. calc. 0.00 ms");
}

TEST(RunComputeStages, ConsumesEachRequestInTheNextFrameOnly) {
  struct Case {
    const char* name;
    RecomputeRequests request;
    bool crossings, profile;
  };
  // The last two columns tell the requests apart: linesChanged recomputes the crossings without
  // making the profile due, and profileChanged does the reverse.
  const Case cases[] = {
      {"constructionChanged", {1, 0, 0, 0}, true, true},
      {"linesChanged", {0, 1, 0, 0}, true, false},
      {"pcChanged", {0, 0, 1, 0}, true, true},
      {"profileChanged", {0, 0, 0, 1}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded l;
    // Uses up the requests a new engine starts with, so that the next frame sees only the one
    // under test.
    RunComputeStages(l.e);   // the start requests
    l.e.requests = c.request;
    for (int frame = 0; frame < 2; ++frame) {
      SCOPED_TRACE(frame);
      // No real count is negative, so a -7 that survives the frame proves that the crossings were
      // not recomputed.
      l.e.intersectionCount = -7;   // a crossing run overwrites it
      RunComputeStages(l.e);
      const bool first = frame == 0;
      EXPECT_EQ(l.e.intersectionCount != -7, first && c.crossings);
      // profileDue can still be read after the frame that took the request and is cleared by the
      // next one, while intersectionsDue is already back at 0 when its own frame ends.
      EXPECT_EQ(bool(l.e.clock.profileDue), first && c.profile);
      EXPECT_EQ(l.e.clock.intersectionsDue, 0);
      EXPECT_FALSE(l.e.requests.constructionChanged || l.e.requests.linesChanged ||
                   l.e.requests.pcChanged || l.e.requests.profileChanged);
    }
  }
}

TEST(RunComputeStages, TheDrawnPoleSetFollowsTheMode) {
  Loaded l;
  l.e.allWithMultiplicity = 4;
  l.e.freeHandPc = 1;
  RunComputeStages(l.e);
  EXPECT_EQ(l.e.model.drawnPoleCount, l.e.poleCount);
  // Addresses are compared: the model points into the engine's own arrays and holds no copy.
  EXPECT_EQ(l.e.model.drawnPoles, l.e.poles.data());
  EXPECT_EQ(l.e.model.drawnPolePositions, l.e.polePositions.data());
  // The multiplicity limit of 4 set above counts only in work mode 2; here it must read 0.
  EXPECT_EQ(l.e.model.minPoleMultiplicity, 0);
  EXPECT_EQ(l.e.model.pcEditMode, 1);
  l.e.workMode = 2;
  // In mode 2 the selected index refers to the intersections, not to the constructed poles, so the
  // zone count comes from entry 0 of intersectionTraces.
  l.e.model.selectedPole = 0;
  RunComputeStages(l.e);
  EXPECT_EQ(l.e.model.drawnPoleCount, l.e.intersectionCount);
  EXPECT_EQ(l.e.model.drawnPoles, l.e.model.intersections.data());
  EXPECT_EQ(l.e.model.minPoleMultiplicity, 4);
  EXPECT_EQ(l.e.model.zoneTraceCount, l.e.model.intersectionTraces[0].count);
}

TEST(RunComputeStages, AnimationsFollowTheirClocks) {
  Loaded l;
  l.e.clock.mark = Stopwatch(&TestClock, 1000);
  l.e.clock.rotation = Stopwatch(&TestClock, 1000);
  l.e.clock.blink = Stopwatch(&TestClock, 1000);
  // The key C turn follows a prepared path: rotMx shows which step the frame turned to last.
  ASSERT_EQ(PrepareCentringTurn(l.e.sphereTurn, l.e.model.rotMx, Normalize({0.5f, -0.3f, -0.8f})), 0);
  BeginTurn(l.e.sphereTurn, l.e.model.rotMx);
  // Gives the orientation at step k of the prepared path, to be compared exactly with the rotMx a
  // frame leaves behind.
  auto atStep = [&](int k) {
    Matrix3d r{};
    CentringStep(l.e.sphereTurn, k, r);
    return r;
  };

  // All three animations start at 1000, so the elapsed time of a tick is its ms minus 1000.
  gNowMs = 1000;
  l.e.model.selectedPole = 2;
  AddSymmetryMark(l.e.model, l.e, l.e.clock, 4);
  StartRotationAnimation(l.e);
  StartHighlight(l.e);
  struct Tick {
    int64_t ms;
    int markAnimation;
    std::vector<int> steps;   // the steps turned to in that frame
    float highlight;
  };
  const float pi = 3.14159265f;
  // While the mark runs, its value is elapsed ms / 5: 10 / 5 = 2 and 250 / 5 = 50; by 600 ms it is
  // back at 0. The highlight is (cos(ms / 80) + 1) / 2, so it starts at 1 and has its first
  // minimum at 80 * pi, about 251 ms. At 3100 ms it is steady at 1.
  const Tick ticks[] = {
      {1010, 2, {3}, float((std::cos(10.0 / 80) + 1) / 2)},
      {1250, 50, {50}, float((std::cos(250.0 / 80) + 1) / 2)},
      {1000 + int64_t(80 * pi), 50, {50}, 0},
      {1600, 0, {99, 99}, float((std::cos(600.0 / 80) + 1) / 2)},
      {4100, 0, {}, 1},
  };
  for (const Tick& t : ticks) {
    SCOPED_TRACE(t.ms);
    gNowMs = t.ms;
    // Copied before the frame, because a tick without steps must leave the orientation untouched.
    const Matrix3d before = l.e.model.rotMx;
    RunComputeStages(l.e);
    // The tick at the minimum checks the highlight only; its mark and step columns are not read.
    if (t.ms != 1000 + int64_t(80 * pi)) {
      EXPECT_EQ(l.e.model.markAnimation, t.markAnimation);
      // Only the last step listed counts, as the frame leaves just its final orientation to look
      // at.
      EXPECT_EQ(l.e.model.rotMx, t.steps.empty() ? before : atStep(t.steps.back()));
    }
    // At whole milliseconds the minimum is not hit exactly: 251 / 80 = 3.1375 gives about 0.000004
    // instead of 0, well within the tolerance.
    EXPECT_NEAR(l.e.model.highlightFactor, t.highlight, 1e-3f);
  }
  EXPECT_EQ(l.e.clock.rotationRunning, 0);
}

TEST(RunComputeStages, TheChosenSolutionIsKeptOnlyWhileTheSearchStillFindsIt) {
  struct Case {
    const char* name;
    int row;
    bool kept;
  };
  const Case cases[] = {
      {"triclinic is always found", kTriclinic, true},
      {"monoclinic P is cleared by cubic P", kMonoclinicP, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded l;
    l.e.latticeSearchEnabled = 1;
    // Only the index is set, before any search has run. The frame has to fill in the pointer if
    // the row is found, or put the index back to -1 if it is not.
    l.e.model.selectedSolutionIndex = c.row;
    RunComputeStages(l.e);
    EXPECT_EQ(l.e.model.selectedSolutionIndex, c.kept ? c.row : -1);
    EXPECT_EQ(l.e.model.selectedSolution, c.kept ? &l.e.lattice.solutions[c.row] : nullptr);
    if (c.kept) {
      // Indexing ran: the traces carry Miller indices.
      const MillerIndex& h = l.e.model.traceIndices[0];
      // (0 0 0) names no plane, so a nonzero sum shows that the trace was given indices.
      EXPECT_NE(std::abs(h.h) + std::abs(h.k) + std::abs(h.l), 0);
    }
  }
}


// The PC fit of a chosen solution: the corner zones take their [uvw] from the solution's basis,
// so the metric must be that solution's cell too. The project's lattice parameters (a cube of
// edge 1 unless a file says otherwise) fit a cubic row only.
TEST(PcFitLattice, TheChosenSolutionsCellReproducesTheTruePc) {
  struct Case {
    const char* name;
    testsupport::CellParameters cell;
    char centring;
    int row;
  };
  // There is no cubic case: the unit cube has the right shape for one, and the check at the end
  // expects it to miss.
  const Case cases[] = {
      {"hexagonal", {2.95, 2.95, 4.68, 90, 90, 120}, 'P', kHexagonalP},
      {"orthorhombic", {3.1, 4.4, 5.2, 90, 90, 90}, 'P', kOrthorhombicP},
      {"monoclinic", {4.1, 5.0, 6.3, 90, 104, 90}, 'P', kMonoclinicP},
      {"tetragonal", {4.737, 4.737, 3.186, 90, 90, 90}, 'P', kTetragonalP},
      {"rhombohedral", {4.7459, 4.7459, 4.7459, 57.23, 57.23, 57.23}, 'P', kRhombohedral},
      {"triclinic", {6.12, 10.69, 5.96, 97.6, 107.2, 77.3}, 'P', kTriclinic},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = std::make_unique<Engine>();
    testsupport::SyntheticOptions o;
    o.cell = c.cell;
    o.centring = c.centring;
    o.orientation = testsupport::EulerOrientation(12, 41, 63);
    o.pc = {0.47f, 0.44f, 0.62f};
    o.maxTraces = 40;
    testsupport::BuildSyntheticPattern(*e, o);
    ScriptedDialogs dialogs;
    e->dialogs = &dialogs;
    // Mode 2 makes the drawn poles the full set of intersections, from which the calibration zones
    // are picked further down.
    e->workMode = 2;
    e->latticeSearchEnabled = 1;
    e->requests.SetAll();
    RunComputeStages(*e);
    ASSERT_TRUE(e->lattice.solutions[c.row].found);
    // Without a chosen solution the fit has the project's cell.
    const LatticeParams project = PcFitLattice(e->model, e->latticeParams);
    EXPECT_EQ(project.a, e->latticeParams.a);
    EXPECT_EQ(project.gamma, e->latticeParams.gamma);
    ChooseLatticeSolution(*e, c.row, e->lattice.solutions);
    // The traces are indexed in a frame, so one has to run between the choice of the row and the
    // fit.
    RunComputeStages(*e);
    const BravaisSolution& s = e->lattice.solutions[c.row];
    const LatticeParams chosen = PcFitLattice(e->model, e->latticeParams);
    EXPECT_FLOAT_EQ(chosen.a, float(s.a));
    EXPECT_FLOAT_EQ(chosen.c, float(s.c));
    EXPECT_FLOAT_EQ(chosen.beta, float(s.beta));
    ASSERT_GE(e->model.drawnPoleCount, kMinPolesForAutoPick);
    e->pcCalibration.AutoPickCalibrationZones(e->model, dialogs);
    ASSERT_EQ(e->pcCalibration.zoneCount, 4);
    const PcFitReport fit = e->pcCalibration.ComputePcDetermination(e->model, chosen);
    ASSERT_TRUE(fit.complete);
    // Three axes within 0.003 each add up to at most 0.009, below the 0.01 that counts as a miss
    // further down, so one result cannot meet both checks.
    EXPECT_NEAR(fit.detail.pcShown.x, o.pc.x, 0.003f);
    EXPECT_NEAR(fit.detail.pcShown.y, o.pc.y, 0.003f);
    EXPECT_NEAR(fit.detail.pcShown.z, o.pc.z, 0.003f);
    // The unit cube as metric misses it.
    const PcFitReport wrong = e->pcCalibration.ComputePcDetermination(e->model, e->latticeParams);
    const float miss = std::fabs(wrong.detail.pcShown.x - o.pc.x) + std::fabs(wrong.detail.pcShown.y - o.pc.y) +
                       std::fabs(wrong.detail.pcShown.z - o.pc.z);
    // Written as "not less than" so that a NaN from the ill-fitting metric also counts as a miss:
    // comparisons with NaN are false, and EXPECT_GE would fail on it.
    EXPECT_FALSE(miss < 0.01f) << wrong.detail.pcShown.x << " " << wrong.detail.pcShown.y << " " << wrong.detail.pcShown.z;
  }
}

}  // namespace
}  // namespace varnex
