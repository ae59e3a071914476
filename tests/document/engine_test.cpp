// The empty project: a fresh engine and one emptied by ResetProject after real work on it.
#include <gtest/gtest.h>

#include "document/editing.h"
#include "document/engine.h"
#include "model/pipeline.h"

namespace varnex {
namespace {

// What an empty project has, whether new or reset.
void ExpectEmptyProject(const Engine& e) {
  const PatternModel& m = e.model;
  EXPECT_EQ(m.traceCount, 0);
  EXPECT_EQ(e.connectionCount, 0);
  EXPECT_EQ(e.poleCount, 0);
  EXPECT_EQ(e.bandConnectionCount, 0);
  EXPECT_EQ(m.symmetryMarkCount, 0);
  EXPECT_EQ(m.selectedTrace, -1);
  EXPECT_EQ(m.previousTrace, -1);
  EXPECT_EQ(m.selectedPole, -1);
  EXPECT_EQ(m.previousPole, -1);
  EXPECT_EQ(m.selectedSolutionIndex, -1);
  EXPECT_EQ(m.selectedSolution, nullptr);
  EXPECT_EQ(e.latticeSearchEnabled, 0);
  EXPECT_EQ(e.workMode, 1);
  EXPECT_EQ(e.gnomonicZoom, 2.0f);
  EXPECT_EQ(e.reciprocalZoom, 1.0f);
  // ASSERT stops at the first bad slot instead of reporting a failure per entry; it returns from
  // this helper only, so the calling test goes on. The loop runs over the full capacity, not up to
  // traceCount, so that values left behind in unused slots are found too.
  for (int i = 0; i < kMaxTraces; ++i) {
    ASSERT_EQ(m.theta[i], 0.0f) << i;
    ASSERT_EQ(m.ordersOfReflection[i], 1) << i;
    ASSERT_EQ(m.incorrectBand[i], 0) << i;
    ASSERT_EQ(m.traces[i], Trace{}) << i;
  }
  for (int i = 0; i < kMaxSymmetryMarks; ++i) {
    // An unused slot holds -1 in both fields, since 0 is a valid pole index.
    EXPECT_EQ(m.symmetryMarks[i].order, -1);
    EXPECT_EQ(m.symmetryMarks[i].pole, -1);
  }
  for (int i = 0; i < kMaxConnections; ++i) ASSERT_EQ(e.connections[i], Connection{}) << i;
}

TEST(EmptyProject, FreshEngine) {
  Engine e;
  ExpectEmptyProject(e);
  // Checked here and not in the helper, because ResetProject leaves the orientation as it was.
  EXPECT_EQ(e.model.rotMx, Matrix3d::Identity());
  EXPECT_EQ(e.accVolt, 20.0f);
  EXPECT_EQ(e.patternLoaded, 0);
}

TEST(EmptyProject, ResetAfterWorkKeepsOnlyPcAndOrientation) {
  ScriptedDialogs dialogs;
  Engine e;
  e.dialogs = &dialogs;
  e.patternLoaded = 1;
  // Four lines in general position cross in 4 * 3 / 2 = 6 poles; the three traces through opposite
  // poles cross in three more, hence the nine expected below.
  const Vector2f lines[4][2] = {{{0.1f, 0.2f}, {0.9f, 0.3f}}, {{0.2f, 0.1f}, {0.3f, 0.9f}},
                                {{0.1f, 0.8f}, {0.8f, 0.1f}}, {{0.5f, 0.05f}, {0.6f, 0.95f}}};
  for (const auto& l : lines) ASSERT_TRUE(AddDrawnBaseTrace(e.model, e, e.traceDrag, l[0], l[1]));
  RebuildTraces(e.model, e);
  ASSERT_EQ(e.poleCount, 9);
  e.model.theta[0] = 0.01f;
  e.model.ordersOfReflection[2] = 6;
  e.bandConnectionCount = 1;
  e.bandConnections[0] = {0, 1, 4};
  // AddSymmetryMark is given no pole, so the selection has to be set before the call.
  e.model.selectedPole = 3;
  AddSymmetryMark(e.model, e, e.clock, 4);
  ASSERT_EQ(e.model.symmetryMarkCount, 1);
  e.model.incorrectBand[5] = 1;
  e.latticeSearchEnabled = 1;
  e.model.selectedSolutionIndex = 2;
  e.workMode = 2;
  e.gnomonicZoom = 5;
  const Vector3d pc{0.45f, 0.55f, 0.7f};
  // A quarter turn about z: a reset to the identity would show.
  const Matrix3d rot{{0, 1, 0, -1, 0, 0, 0, 0, 1}};
  e.model.pc = pc;
  e.model.rotMx = rot;

  e.ResetProject();
  ExpectEmptyProject(e);
  EXPECT_EQ(e.model.pc, pc);
  EXPECT_EQ(e.model.rotMx, rot);
  // Nothing of the old construction comes back at the next replay.
  RebuildTraces(e.model, e);
  EXPECT_EQ(e.poleCount, 0);
  EXPECT_EQ(e.model.traceCount, 0);
  EXPECT_TRUE(dialogs.log.empty());
}

}  // namespace
}  // namespace varnex
