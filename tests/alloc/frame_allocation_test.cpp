// The frame allocates nothing: once a project of some 200 traces with band connections and a
// chosen lattice solution has run a few frames, further compute stages make no C++ allocation,
// whether their inputs stay the same or an edit (a base-trace nudge, a PC change, another mode,
// another selected pole) makes them recompute.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crystal/lattice_types.h"
#include "document/editing.h"
#include "document/engine.h"
#include "document/frame.h"
#include "support/allocation_counter.h"
#include "support/synthetic_pattern.h"

namespace varnex {
namespace {

using testsupport::AllocationWatch;

// Keeps the compiler from dropping an allocation whose result is never used.
void* volatile gSink = nullptr;

TEST(AllocationWatch, CountsEveryFormOfNew) {
  AllocationWatch watch;
  gSink = ::operator new(24);
  ::operator delete(gSink);
  gSink = ::operator new[](24);
  ::operator delete[](gSink);
  gSink = ::operator new(24, std::nothrow);
  ::operator delete(gSink, std::nothrow);
  gSink = ::operator new[](24, std::nothrow);
  ::operator delete[](gSink, std::nothrow);
  gSink = ::operator new(24, std::align_val_t(64));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(gSink) % 64, 0u);
  ::operator delete(gSink, std::align_val_t(64));
  gSink = ::operator new[](24, std::align_val_t(64));
  ::operator delete[](gSink, std::align_val_t(64));
  gSink = ::operator new(24, std::align_val_t(64), std::nothrow);
  ::operator delete(gSink, std::align_val_t(64), std::nothrow);
  gSink = ::operator new[](24, std::align_val_t(64), std::nothrow);
  ::operator delete[](gSink, std::align_val_t(64), std::nothrow);
  {
    std::vector<int> v(1000);
    gSink = v.data();
  }
  {
    // Made inside the C++ runtime library on the program's behalf: still the program's.
    std::string text(100, 'x');
    gSink = text.data();
  }
  watch.Stop();
  EXPECT_EQ(watch.Count(), 10) << watch.Report();
  EXPECT_EQ(watch.ForeignCount(), 0);
  EXPECT_EQ(watch.Bytes(), 8 * 24 + 1000 * sizeof(int) + 101);
  // Nothing is counted once the watch has stopped.
  gSink = ::operator new(24);
  ::operator delete(gSink);
  EXPECT_EQ(watch.Count(), 10);
}

class FrameAllocations : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::SyntheticOptions o;
    o.cell = {3.6, 3.6, 3.6, 90, 90, 90};
    o.centring = 'F';
    o.orientation = testsupport::EulerOrientation(17, 33, 51);
    o.maxIndex = 7;
    o.maxTraces = 200;
    o.bandConnections = true;
    const testsupport::SyntheticPattern p = testsupport::BuildSyntheticPattern(e_, o);
    ASSERT_GE(p.traceCount, 150);
    ASSERT_GE(p.bandConnectionCount, 50);
    e_.latticeSearchEnabled = 1;
    ASSERT_TRUE(RunComputeStages(e_));
    ASSERT_TRUE(e_.lattice.solutions[kCubicF].found) << "cF";
    ChooseLatticeSolution(e_, kCubicF, e_.lattice.solutions);
    e_.model.selectedTrace = 1;
    e_.model.selectedPole = 0;
    for (int i = 0; i < 3; ++i) RunComputeStages(e_);
    ASSERT_EQ(e_.model.selectedSolutionIndex, kCubicF);
    ASSERT_NE(e_.model.selectedSolution, nullptr);
  }

  // Allocations of one frame's compute stages; the stacks go to the failure message.
  void ExpectFrameAllocatesNothing(const char* what) {
    SCOPED_TRACE(what);
    AllocationWatch watch;
    ASSERT_TRUE(RunComputeStages(e_));
    watch.Stop();
    EXPECT_EQ(watch.Count(), 0) << watch.Bytes() << " bytes\n" << watch.Report();
    // The frame did its work: the chosen solution survived it.
    EXPECT_EQ(e_.model.selectedSolutionIndex, kCubicF);
  }

  Engine e_;
};

TEST_F(FrameAllocations, UnchangedInputs) {
  for (int i = 0; i < 3; ++i) ExpectFrameAllocatesNothing("unchanged");
}

TEST_F(FrameAllocations, AfterABaseTraceNudge) {
  const Vector3d before = e_.model.planeNormal[1];
  NudgeBaseTrace(e_.model, e_, +1, 0, kFunkPanelId);
  ASSERT_NE(e_.model.planeNormal[1].x, before.x) << "the nudge moved the plane";
  ExpectFrameAllocatesNothing("nudge right");
  NudgeBaseTrace(e_.model, e_, 0, +1, kFunkPanelId);
  ExpectFrameAllocatesNothing("nudge down");
  NudgeBaseTrace(e_.model, e_, -1, -1, kFunkPanelId);
  ExpectFrameAllocatesNothing("nudge back");
}

TEST_F(FrameAllocations, AfterAPcChange) {
  const Vector3d s = e_.model.pcShown;
  SetPcFromShown(e_, s.x + 0.002f, s.y - 0.001f, s.z + 0.003f);
  ExpectFrameAllocatesNothing("pc moved");
  SetPcFromShown(e_, s.x, s.y, s.z);
  ExpectFrameAllocatesNothing("pc back");
}

TEST_F(FrameAllocations, WithThePcRefinedWithTheLattice) {
  e_.refinePcWithLattice = 1;
  ExpectFrameAllocatesNothing("refinement switched on");
  EXPECT_TRUE(e_.pcRefinement.ran) << "the refinement ran in that frame";
  const Vector3d s = e_.model.pcShown;
  SetPcFromShown(e_, s.x + 0.002f, s.y - 0.001f, s.z + 0.003f);
  ExpectFrameAllocatesNothing("refined after a pc change");
  ExpectFrameAllocatesNothing("refined, unchanged");
}

TEST_F(FrameAllocations, AfterAModeOrSelectionChange) {
  e_.workMode = 2;
  e_.requests.linesChanged = 1;
  ExpectFrameAllocatesNothing("all with");
  e_.workMode = 1;
  e_.requests.linesChanged = 1;
  ExpectFrameAllocatesNothing("declared");
  e_.model.selectedPole = 3;
  e_.requests.profileChanged = 1;
  ExpectFrameAllocatesNothing("another pole");
}

}  // namespace
}  // namespace varnex
