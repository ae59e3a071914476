// Editing commands: construction steps, undo, key S, removal of traces, PC fields, the choice of a
// lattice solution; every text through the dialogs.
#include "document/editing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "crystal/lattice_types.h"
#include "document/engine.h"
#include "model/editing_session.h"
#include "model/pipeline.h"

namespace varnex {
namespace {

using testediting::Session;
using testediting::Texts;

TEST(UndoLastStep, RemovesStepsOneByOneThenTheBaseTraces) {
  Session s;
  s.Seed();
  struct After {
    int connections, traces, poles;
  };
  // Log kinds: six poles, three traces, three poles; the twelfth press also takes base trace 3.
  const After expected[] = {
      {11, 7, 8}, {10, 7, 7}, {9, 7, 6}, {8, 6, 6}, {7, 5, 6}, {6, 4, 6}, {5, 4, 5}, {4, 4, 4},
      {3, 4, 3},  {2, 4, 2},  {1, 4, 1}, {0, 3, 0}, {0, 2, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 0},
  };
  int press = 0;
  for (const After& a : expected) {
    SCOPED_TRACE(++press);
    s.e.model.selectedTrace = s.e.model.selectedPole = 0;
    s.e.requests = {0, 0, 0, 0};
    UndoLastStep(s.e);
    RebuildTraces(s.e.model, s.e);
    EXPECT_EQ(s.e.connectionCount, a.connections);
    EXPECT_EQ(s.e.model.traceCount, a.traces);
    EXPECT_EQ(s.e.poleCount, a.poles);
    EXPECT_EQ(s.e.model.selectedTrace, -1);
    EXPECT_EQ(s.e.model.selectedPole, -1);
    EXPECT_TRUE(s.e.requests.constructionChanged);
    EXPECT_TRUE(s.e.requests.linesChanged);
  }
  EXPECT_TRUE(s.dialogs.log.empty());
}

TEST(UndoLastStep, KeepsATraceStepWhoseTraceHasABandWidth) {
  Session s;
  s.Seed();
  for (int i = 0; i < 3; ++i) {
    UndoLastStep(s.e);
    RebuildTraces(s.e.model, s.e);
  }
  s.e.model.theta[6] = 0.01f;
  UndoLastStep(s.e);
  EXPECT_EQ(s.Log(), Texts{"A bandwidth is defined for trace 6.\nRemove it to proceed (key R)"});
  EXPECT_EQ(s.e.connectionCount, 9);
  EXPECT_EQ(s.e.model.selectedTrace, 6);
  EXPECT_EQ(s.e.model.previousTrace, 6);
  // Not in "All with" mode.
  s.e.workMode = 2;
  s.e.model.theta[6] = 0;
  UndoLastStep(s.e);
  EXPECT_EQ(s.e.connectionCount, 9);
}

// A trace that a band connection names (here only as the direction, so it has no width of its
// own) stays: removing it would leave the record pointing at whatever trace takes its slot next.
TEST(UndoLastStep, KeepsATraceThatABandConnectionUses) {
  struct Case {
    int undosBefore;        // steps removed before the connection is added
    BandConnection record;  // names the trace the next undo would take
    int traceTaken;
    int connectionsLeft;
  };
  const Case cases[] = {
      {3, {0, 6, 5}, 6, 9},     // trace 6, built through poles, as the direction
      {3, {6, 1, 0}, 6, 9},     // ... as the reference
      {11, {0, 1, 3}, 3, 1},    // the fourth base trace with the last seeded record, as target
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.traceTaken);
    Session s;
    s.Seed();
    for (int i = 0; i < c.undosBefore; ++i) {
      UndoLastStep(s.e);
      RebuildTraces(s.e.model, s.e);
    }
    s.e.bandConnections[0] = c.record;
    s.e.bandConnectionCount = 1;
    const int traces = s.e.model.traceCount;
    UndoLastStep(s.e);
    RebuildTraces(s.e.model, s.e);
    EXPECT_EQ(s.Log(), Texts{"Trace " + std::to_string(c.traceTaken) +
                             " is used by band connection 0.\nRemove the band widths first (key R)"});
    EXPECT_EQ(s.e.connectionCount, c.connectionsLeft);
    EXPECT_EQ(s.e.model.traceCount, traces);
    EXPECT_EQ(s.e.model.selectedTrace, c.traceTaken);
    // Without the record the step goes ahead.
    s.e.bandConnectionCount = 0;
    s.dialogs.log.clear();
    UndoLastStep(s.e);
    RebuildTraces(s.e.model, s.e);
    EXPECT_TRUE(s.dialogs.log.empty());
    EXPECT_EQ(s.e.connectionCount, c.connectionsLeft - 1 < 0 ? 0 : c.connectionsLeft - 1);
  }
}

TEST(AddConstructionStep, CrossingsOfTheCompleteQuadrilateralAreAllPresent) {
  Session s;
  s.Seed();
  s.e.selectionIsTrace = 1;
  for (int a = 0; a < 7; ++a)
    for (int b = 0; b < 7; ++b) {
      s.e.model.selectedTrace = a;
      s.e.model.previousTrace = b;
      AddConstructionStep(s.e);
    }
  EXPECT_EQ(s.e.connectionCount, 12);

  // A trace through two poles not yet joined: P6 (T4 x T5) and P1 (T0 x T2).
  s.e.selectionIsTrace = 0;
  s.e.model.selectedPole = 6;
  s.e.model.previousPole = 1;
  s.e.requests = {0, 0, 0, 0};
  AddConstructionStep(s.e);
  ASSERT_EQ(s.e.connectionCount, 13);
  EXPECT_EQ(s.e.connections[12], (Connection{1, 6, 1}));
  EXPECT_EQ(s.e.model.selectedTrace, 7);
  EXPECT_EQ(s.e.model.previousTrace, 7);
  EXPECT_TRUE(s.e.requests.linesChanged);
  EXPECT_TRUE(s.e.requests.constructionChanged);
  RebuildTraces(s.e.model, s.e);
  EXPECT_EQ(s.e.model.traceCount, 8);
  // The same two poles again: the trace exists.
  AddConstructionStep(s.e);
  EXPECT_EQ(s.e.connectionCount, 13);
  // P0 and P6 both lie on T4.
  s.e.model.selectedPole = 0;
  AddConstructionStep(s.e);
  EXPECT_EQ(s.e.connectionCount, 13);
  EXPECT_TRUE(s.dialogs.log.empty());
}

// The log holds 2000 records: the step that would be record 2000 is not taken.
TEST(AddConstructionStep, StopsWhenTheLogIsFull) {
  for (int before : {kMaxConnections - 1, kMaxConnections}) {
    SCOPED_TRACE(before);
    Session s;
    s.Seed();
    s.e.connectionCount = before;   // records after the seeded twelve are kind 0, which builds nothing
    RebuildTraces(s.e.model, s.e);
    ASSERT_EQ(s.e.poleCount, 9);
    s.e.selectionIsTrace = 0;
    s.e.model.selectedPole = 6;
    s.e.model.previousPole = 1;
    AddConstructionStep(s.e);
    EXPECT_EQ(s.e.connectionCount, kMaxConnections);
    if (before < kMaxConnections) {
      EXPECT_EQ(s.e.connections[kMaxConnections - 1], (Connection{1, 6, 1}));
    } else {
      EXPECT_EQ(s.e.connections[kMaxConnections - 1], Connection{});
    }
    EXPECT_TRUE(s.dialogs.log.empty());
  }
}

TEST(SetThetaFromProfile, CopiesTheProfileWidthOnlyWithoutConnections) {
  struct Case {
    const char* name;
    int workMode, selected, reference, connections;
    int expectedTrace;   // -1: nothing changes
  };
  const Case cases[] = {
      {"Declared: selected trace", 1, 2, 4, 0, 2},
      {"All with: proposal's reference", 2, 2, 4, 0, 4},
      {"no selection", 1, -1, 4, 0, -1},
      {"connections exist", 1, 2, 4, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    s.e.model.traceCount = 6;
    s.e.workMode = c.workMode;
    s.e.model.selectedTrace = c.selected;
    s.e.model.bandProposal = {c.reference, -1, -1};
    s.e.bandConnectionCount = c.connections;
    for (int t = 0; t < 6; ++t) s.e.model.profileBandWidth[t] = 0.5f + float(t);
    SetThetaFromProfile(s.e);
    for (int t = 0; t < 6; ++t)
      EXPECT_FLOAT_EQ(s.e.model.theta[t], t == c.expectedTrace ? (0.5f + float(t)) * kPi / 180 : 0) << t;
  }
}

TEST(RemoveTracesFrom, AsksAndUndoesBackToTheSelectedTrace) {
  struct Case {
    const char* name;
    int selected;
    bool answer;
    const char* question;   // null: no question
    int tracesAfter;
  };
  const Case cases[] = {
      {"last trace", 6, true, "Trace nr 6 will be removed.\nBands will also be removed.\nDo you wish to proceed?", 6},
      {"from trace 4", 4, true,
       "Total of 3 traces will be removed staring from trace nr 4.\nBands will also be removed.\nDo you wish to proceed?", 4},
      {"declined", 4, false,
       "Total of 3 traces will be removed staring from trace nr 4.\nBands will also be removed.\nDo you wish to proceed?", 7},
      {"a base trace", 3, true, nullptr, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    s.Seed();
    s.e.model.theta[5] = 0.02f;
    s.e.model.selectedTrace = c.selected;
    s.dialogs.answers = {c.answer};
    RemoveTracesFrom(s.e);
    RebuildTraces(s.e.model, s.e);
    EXPECT_EQ(s.Log(), c.question ? Texts{c.question} : Texts{});
    EXPECT_EQ(s.e.model.traceCount, c.tracesAfter);
    EXPECT_EQ(s.e.model.theta[5] == 0, c.question && c.answer);
  }
}

TEST(SetPcFromShown, ConvertsHeightFractionsToPatternUnits) {
  Session s;
  s.e.patternWidth = 1000;
  s.e.patternHeight = 800;
  s.e.model.y_to_x = 1.25f;
  s.e.requests = {0, 0, 0, 0};
  SetPcFromShown(s.e, 0.45f, 0.5f, 0.7f);
  EXPECT_FLOAT_EQ(s.e.model.pc.x, 0.45f);
  EXPECT_FLOAT_EQ(s.e.model.pc.y, 0.4f);
  EXPECT_FLOAT_EQ(s.e.model.pc.z, 0.56f);
  EXPECT_EQ(s.e.model.pcShown, (Vector3d{0.45f, 0.5f, 0.7f}));
  EXPECT_TRUE(s.e.requests.pcChanged);
  s.e.patternLoaded = 0;
  SetPcFromShown(s.e, 0.1f, 0.1f, 0.1f);
  EXPECT_FLOAT_EQ(s.e.model.pc.x, 0.45f);
}

TEST(ChooseLatticeSolution, TheRowUnderTheDoubleClickIsCheckedAgainstTheBands) {
  Session s;
  BravaisSolution solutions[kBravaisTypes];
  solutions[4].found = 1;
  solutions[4].basis[0] = {3, 0, 0};
  solutions[4].basis[1] = {0, 3, 0};
  solutions[4].basis[2] = {0, 0, 3};
  s.e.model.traceCount = 1;
  s.e.model.planeNormal[0] = {1, 0, 0};
  s.e.model.theta[0] = Asinf(s.e.model.wavelength * 0.5f / 2);   // |G| = 0.5, not a multiple of 1/3
  // Without the lattice search the panel takes no double click.
  DoubleClickConstruction(s.e, kLatticeSolutionsPanelId, 0.5f, 0.5f, 560, solutions);
  EXPECT_EQ(s.e.model.selectedSolutionIndex, -1);
  s.e.latticeSearchEnabled = 1;
  // Row int(560 * 0.5 / 800 * 14) = 4.
  DoubleClickConstruction(s.e, kLatticeSolutionsPanelId, 0.5f, 0.5f, 560, solutions);
  EXPECT_EQ(s.e.model.selectedSolutionIndex, 4);
  EXPECT_EQ(s.e.model.selectedSolution, &solutions[4]);
  EXPECT_EQ(s.Log(), Texts{"Number of incorrect bands (dark red): 1\n"});
  // A row without a solution is selected but clears the marks.
  DoubleClickConstruction(s.e, kLatticeSolutionsPanelId, 0.5f, 0.99f, 560, solutions);
  EXPECT_EQ(s.e.model.selectedSolutionIndex, 9);
  EXPECT_EQ(s.e.model.selectedSolution, nullptr);
  EXPECT_EQ(s.e.model.incorrectBand[0], 0);
}

}  // namespace
}  // namespace varnex
