// Editing rules: seeding, the table check, band widths and their connections, removal of bands,
// symmetry marks and nudges of a base trace; every text through the dialogs.
#include "model/editing_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/editing_session.h"

namespace varnex {
namespace {

using testediting::kClicks;
using testediting::Session;
using testediting::Texts;

TEST(SeedConstruction, FourBaseTracesGiveNinePolesAndSevenTraces) {
  Session s;
  // The centre of the panel is the pattern normal: no trace, and no construction step either.
  DoubleClickConstruction(s.e, kFunkPanelId, 0.5f, 0.5f, 0, nullptr);
  EXPECT_EQ(s.e.model.traceCount, 0);
  for (int i = 0; i < 4; ++i) {
    // Checked before each click, so the first three clicks must leave the log empty; only the
    // fourth may write records.
    EXPECT_EQ(s.e.connectionCount, 0);
    DoubleClickConstruction(s.e, kFunkPanelId, kClicks[i][0], kClicks[i][1], 0, nullptr);
    // After the fourth click the count is still 4, although the records for the derived traces are
    // already logged. Those traces only come into being in RebuildTraces below.
    EXPECT_EQ(s.e.model.traceCount, i + 1);
  }
  // Kind 2 crosses two traces into a pole, kind 1 joins two poles into a trace, and each result
  // takes the next free index. The six pairs of traces 0 to 3 give poles 0 to 5. Joining the poles
  // that share no base trace, such as 0 (traces 0 and 1) with 5 (traces 2 and 3), gives traces 4,
  // 5 and 6. Their crossings are poles 6 to 8, hence 9 poles and 4 + 3 = 7 traces. The order
  // matters, since later records refer to earlier results by index.
  const Connection expected[12] = {{2, 0, 1}, {2, 0, 2}, {2, 0, 3}, {2, 1, 2}, {2, 1, 3}, {2, 2, 3},
                                   {1, 0, 5}, {1, 2, 3}, {1, 1, 4}, {2, 4, 5}, {2, 5, 6}, {2, 4, 6}};
  ASSERT_EQ(s.e.connectionCount, 12);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(s.e.connections[i], expected[i]) << i;
  RebuildTraces(s.e.model, s.e);
  EXPECT_EQ(s.e.poleCount, 9);
  EXPECT_EQ(s.e.model.traceCount, 7);
  // Each base trace's plane is the one under its click.
  for (int i = 0; i < 4; ++i) {
    // Clicks are fractions of the panel, while the projection runs from -1 to 1 with the pattern
    // normal at 0, so 0.5 maps to 2 * 0.5 - 1 = 0. The absolute value of the dot product is
    // compared because a normal and its negative describe the same plane.
    const Vector3d n = StereoUnproject({2 * kClicks[i][0] - 1, 2 * kClicks[i][1] - 1});
    EXPECT_NEAR(std::fabs(Dot(n, s.e.model.planeNormal[i])), 1, 1e-5f) << i;
  }
  // A fifth click creates nothing and does not seed again.
  DoubleClickConstruction(s.e, kFunkPanelId, 0.3f, 0.7f, 0, nullptr);
  RebuildTraces(s.e.model, s.e);
  EXPECT_EQ(s.e.model.traceCount, 7);
  EXPECT_EQ(s.e.connectionCount, 12);
  EXPECT_TRUE(s.dialogs.log.empty());
}

// Seeding hangs on the number of base traces and not on how they were entered: four lines drawn by
// dragging must end in the same 9 poles and 7 traces as four double clicks.
TEST(SeedConstruction, TheFourthDrawnTraceSeedsToo) {
  Session s;
  const Vector2f lines[4][2] = {{{0.1f, 0.2f}, {0.9f, 0.3f}}, {{0.2f, 0.1f}, {0.3f, 0.9f}},
                                {{0.1f, 0.8f}, {0.8f, 0.1f}}, {{0.5f, 0.05f}, {0.6f, 0.95f}}};
  for (const auto& l : lines) EXPECT_TRUE(AddDrawnBaseTrace(s.e.model, s.e, s.e.traceDrag, l[0], l[1]));
  EXPECT_EQ(s.e.model.selectedTrace, 3);
  RebuildTraces(s.e.model, s.e);
  EXPECT_EQ(s.e.poleCount, 9);
  EXPECT_EQ(s.e.model.traceCount, 7);
}

// Each case damages a freshly seeded session. The connection log is examined before the trace and
// pole tables, and each kind of fault is reported at most once.
TEST(ValidateTables, ReportsCorruptLogsAndTables) {
  struct Case {
    const char* name;
    void (*corrupt)(Engine&);
    Texts expected;
  };
  const std::string line = "WaRNiNG !!!\nConnection table is corrupted.\nLine number is invalid.";
  const std::string pole = "WaRNiNG !!!\nConnection table is corrupted.\nIntersection number is invalid.";
  const std::string lines = "WaRNiNG !!!\nData in lines table is corrupted.";
  const std::string poles = "WaRNiNG !!!\nData in intersection table is corrupted.";
  const Case cases[] = {
      {"clean", [](Engine&) {}, {}},
      {"trace number", [](Engine& e) { e.connections[3] = {2, 0, 450}; }, {line}},
      {"trace number, then NaN in the trace table",
       [](Engine& e) {
         // Two bad records of the same kind give a single message, and a bad trace number does not
         // keep the tables from being tested, so the NaN adds a second one. Entry 300 lies far
         // beyond the traces in use: the check covers unused entries too.
         e.connections[2] = {2, 9, 0};
         e.connections[4] = {2, 9, 0};
         e.model.traces[300].a = std::nanf("");
       },
       {line, lines}},
      {"pole number stops every test",
       [](Engine& e) {
         e.connections[7] = {1, 19999, 0};
         // Must stay unreported: the invalid pole number above ends the validation before the
         // trace table is looked at.
         e.model.traces[0].x0 = INFINITY;
       },
       {pole}},
      {"subnormal trace value", [](Engine& e) { e.model.traces[499].b = 1e-40f; }, {lines}},
      {"infinite pole position, reported once",
       [](Engine& e) {
         // The last entry and an early one are both bad, yet only one message is expected.
         e.polePositions[19999].y = -INFINITY;
         e.polePositions[5].x = std::nanf("");
       },
       {poles}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    s.Seed();
    c.corrupt(s.e);
    // The return value is the number of messages shown, 0 for intact tables.
    EXPECT_EQ(ValidateTables(s.e.model, s.e, *s.e.dialogs), int(c.expected.size()));
    EXPECT_EQ(s.Log(), c.expected);
  }
}

// Traces 0, 1, 2 and 4 share one zone; trace 3 does not.
struct BandSession : Session {
  BandSession() {
    // Every cross product with z is perpendicular to z, so those four planes contain the direction
    // z and meet in one pole. Normal 3 has a dot product of about 0.32 with z and therefore falls
    // outside the zone.
    const Vector3d z = Normalize({0.1f, 0.1f, 1});
    const Vector3d n[5] = {Normalize(Cross(z, {1, 0, 0})), Normalize(Cross(z, {0, 1, 0})),
                           Normalize(Cross(z, {1, 1, 0})), Normalize({0.9f, 0.1f, 0.2f}),
                           Normalize(Cross(z, {1, -1, 0}))};
    for (int i = 0; i < 5; ++i) e.model.planeNormal[i] = n[i];
    e.model.traceCount = 5;
  }
};

TEST(AddNewBandWidth, RefusalsAndTheirMessages) {
  BandSession s;
  struct Step {
    const char* name;
    BandProposal proposal;
    int expectedCode;
    const char* message;   // null: silent
  };
  // The steps run in order on one session and build on each other: "derived" gives band 2 its
  // width, which makes the next step fail and lets the last one start from band 2. A proposal
  // reads reference, connecting trace, target. In "not one zone" the target already has a width of
  // its own, but the answer is still the zone error.
  const Step steps[] = {
      {"no proposal", {-1, 1, 2}, -1, nullptr},
      {"reference without width", {1, 0, 2}, 2, "AddNewBandWidth: band width for calculation is 0"},
      {"two equal", {0, 1, 0}, 3, "AddNewBandWidth: lines incorrectly selected "},
      {"beyond the traces", {0, 1, 7}, 4, "AddNewBandWidth: improper line number value"},
      {"beyond the tables", {0, 1, 900}, 4, "AddNewBandWidth: improper line number value"},
      {"not one zone", {0, 1, 3}, 7, "AddNewBandWidth: Planes doesn't belong to the same pole"},
      {"derived", {0, 1, 2}, 0, nullptr},
      {"target already derived", {0, 4, 2}, -5, "AddNewBandWidth: Selected line for calculation is already definded"},
      {"target is the measured band", {2, 1, 0}, -5, "AddNewBandWidth: Selected line for calculation is already definded"},
      {"from a derived band", {2, 1, 4}, 0, nullptr},
  };
  s.e.model.theta[0] = 0.02f;
  s.e.model.theta[3] = 0.015f;   // measured directly (key S); goes with the first record
  for (const Step& st : steps) {
    SCOPED_TRACE(st.name);
    s.dialogs.log.clear();
    const int records = s.e.bandConnectionCount;
    s.e.model.bandProposal = st.proposal;
    EXPECT_EQ(AddNewBandWidth(s.e.model, s.e, *s.e.dialogs, s.e.clock), st.expectedCode);
    EXPECT_EQ(s.Log(), st.message ? Texts{st.message} : Texts{});
    // The comparison adds 1 only for code 0, so no refusal may leave a record behind.
    EXPECT_EQ(s.e.bandConnectionCount, records + (st.expectedCode == 0));
  }
  EXPECT_EQ(s.e.model.theta[3], 0);
  EXPECT_FLOAT_EQ(s.e.model.theta[0], 0.02f);
  EXPECT_GT(s.e.model.theta[2], 0);
  EXPECT_GT(s.e.model.theta[4], 0);
  EXPECT_FALSE(s.e.clock.blink.Stopped());
}

TEST(RemoveLastBandConnection, ClearsTheTargetAndTheRecord) {
  BandSession s;
  s.e.bandConnections[0] = {0, 1, 2};
  s.e.bandConnections[1] = {2, 1, 4};
  s.e.bandConnectionCount = 2;
  s.e.model.theta[4] = 0.01f;
  RemoveLastBandConnection(s.e.model, s.e);
  EXPECT_EQ(s.e.bandConnectionCount, 1);
  // The target is the third number of the record, here band 4 of (2,1,4); its width must go along
  // with the record that produced it.
  EXPECT_EQ(s.e.model.theta[4], 0);
  EXPECT_EQ(s.e.bandConnections[1], BandConnection{});
  RemoveLastBandConnection(s.e.model, s.e);
  // The table is already empty here; the count has to stay at 0 and not become negative.
  RemoveLastBandConnection(s.e.model, s.e);
  EXPECT_EQ(s.e.bandConnectionCount, 0);
}

// Records (0,1,2), (2,1,3), (3,1,4), (0,5,6) with widths on 0, 2, 3, 4, 6.
struct ChainSession : Session {
  // Widths pass along the chain 0 to 2 to 3 to 4, with a separate branch from 0 to 6. No record
  // has band 0 as its target, which makes it the measured one. The widths differ, 0.01 for band 0
  // up to 0.07 for band 6, so a mix-up would show.
  ChainSession() {
    e.model.traceCount = 8;
    const BandConnection records[] = {{0, 1, 2}, {2, 1, 3}, {3, 1, 4}, {0, 5, 6}};
    for (int i = 0; i < 4; ++i) e.bandConnections[i] = records[i];
    e.bandConnectionCount = 4;
    for (int t : {0, 2, 3, 4, 6}) e.model.theta[t] = 0.01f * float(t + 1);
    e.model.selectedSolutionIndex = 3;
  }
};

TEST(RemoveBands, AsksAndRemovesTheBandWithAllDerivedFromIt) {
  struct Case {
    const char* name;
    int selected;
    std::vector<bool> answers;
    Texts questions;
    std::vector<BandConnection> remaining;
  };
  // The count in the question includes the selected band and follows the records from target to
  // target: from 2 it reaches 3 and then 4, three bands, while the branch to 6 survives. Trace 5
  // appears in a record only as the connecting trace and has no width, so nothing is asked.
  const Case cases[] = {
      {"chain of three", 2, {true},
       {"Total of 3 bands will be removed staring from band nr 2.\nDo you wish to proceed?"},
       {{0, 5, 6}}},
      {"one band", 6, {true}, {"Band nr 6 will be removed.\nDo you wish to proceed?"},
       {{0, 1, 2}, {2, 1, 3}, {3, 1, 4}}},
      {"declined", 3, {false},
       {"Total of 2 bands will be removed staring from band nr 3.\nDo you wish to proceed?"},
       {{0, 1, 2}, {2, 1, 3}, {3, 1, 4}, {0, 5, 6}}},
      {"the measured band, confirmed twice", 0, {true, true},
       {"You have seleced first bandwidth nr 0.\nAll bandwiths will be reset.\nDo you wish to proceed?",
        "Are you sure ?"},
       {}},
      {"the measured band, second answer no", 0, {true, false},
       {"You have seleced first bandwidth nr 0.\nAll bandwiths will be reset.\nDo you wish to proceed?",
        "Are you sure ?"},
       {{0, 1, 2}, {2, 1, 3}, {3, 1, 4}, {0, 5, 6}}},
      {"a trace without width", 5, {}, {}, {{0, 1, 2}, {2, 1, 3}, {3, 1, 4}, {0, 5, 6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChainSession s;
    s.dialogs.answers.assign(c.answers.begin(), c.answers.end());
    s.e.model.selectedTrace = c.selected;
    // The cases that remove nothing are exactly those that keep all four records.
    const bool changes = c.remaining.size() != 4;
    RemoveBands(s.e.model, s.e, *s.e.dialogs);
    EXPECT_EQ(s.Log(), c.questions);
    ASSERT_EQ(s.e.bandConnectionCount, int(c.remaining.size()));
    // The surviving records close up to the front of the table and keep their order.
    for (size_t i = 0; i < c.remaining.size(); ++i) EXPECT_EQ(s.e.bandConnections[int(i)], c.remaining[i]);
    if (changes) {
      // Only the measured band keeps its width (unless everything went); the next frame derives
      // the others again.
      EXPECT_FLOAT_EQ(s.e.model.theta[0], c.remaining.empty() ? 0 : 0.01f);
      for (int t = 1; t < 8; ++t) EXPECT_EQ(s.e.model.theta[t], 0) << t;
      EXPECT_EQ(s.e.model.selectedSolutionIndex, -1);
    } else {
      EXPECT_FLOAT_EQ(s.e.model.theta[3], 0.04f);
    }
  }
}

TEST(RemoveBands, DirectWidthsCyclesAnd2D) {
  {
    Session s;
    s.e.model.traceCount = 5;
    s.e.model.theta[2] = 0.02f;
    s.e.model.selectedTrace = 2;
    // In 2D mode the call must leave the width alone. Back in 3D it goes without a question,
    // because no record is involved.
    s.e.model.mode2D = 1;
    RemoveBands(s.e.model, s.e, *s.e.dialogs);
    EXPECT_FLOAT_EQ(s.e.model.theta[2], 0.02f);
    s.e.model.mode2D = 0;
    RemoveBands(s.e.model, s.e, *s.e.dialogs);
    EXPECT_EQ(s.e.model.theta[2], 0);
    EXPECT_TRUE(s.dialogs.log.empty());
  }
  {
    // A table read from a file may refer in a circle; the walk still ends.
    ChainSession s;
    // Now 4 leads back to 2, and two records have 2 as their target. Band 2 is still counted once,
    // giving 3 bands, but all four records go.
    s.e.bandConnections[3] = {4, 1, 2};
    s.dialogs.answers = {true};
    s.e.model.selectedTrace = 2;
    RemoveBands(s.e.model, s.e, *s.e.dialogs);
    EXPECT_EQ(s.Log(), Texts{"Total of 3 bands will be removed staring from band nr 2.\nDo you wish to proceed?"});
    EXPECT_EQ(s.e.bandConnectionCount, 0);
  }
}

TEST(ResetBandWidths, AsksWhenToldTo) {
  ChainSession s;
  s.e.model.ordersOfReflection[2] = 6;
  ResetBandWidths(s.e.model, s.e, *s.e.dialogs, true);   // default answer: No
  EXPECT_EQ(s.Log(), Texts{"Are you sure ?"});
  // A refusal leaves the records as they were.
  EXPECT_EQ(s.e.bandConnectionCount, 4);
  s.dialogs.answers = {true};
  ResetBandWidths(s.e.model, s.e, *s.e.dialogs, true);
  EXPECT_EQ(s.e.bandConnectionCount, 0);
  EXPECT_EQ(s.e.model.theta[0], 0);
  EXPECT_EQ(s.e.model.ordersOfReflection[2], 1);
  EXPECT_EQ(s.e.model.selectedSolutionIndex, -1);
  EXPECT_EQ(s.e.model.selectedSolution, nullptr);
}

TEST(AddSymmetryMark, OneMarkPerPoleAtMostTen) {
  Session s;
  s.e.model.selectedPole = 4;
  AddSymmetryMark(s.e.model, s.e, s.e.clock, 3);
  // The pole already carries a mark, so neither the same order again nor order 4 changes it; the
  // first order, 3, stays.
  AddSymmetryMark(s.e.model, s.e, s.e.clock, 3);
  AddSymmetryMark(s.e.model, s.e, s.e.clock, 4);
  EXPECT_EQ(s.e.model.symmetryMarkCount, 1);
  EXPECT_EQ(s.e.model.symmetryMarks[0].order, 3);
  EXPECT_EQ(s.e.model.symmetryMarks[0].pole, 4);
  EXPECT_EQ(s.e.model.markAnimation, 1);
  AddSymmetryMark(s.e.model, s.e, s.e.clock, 5);   // not a symmetry order
  // Fifteen poles are offered but only nine places are left after the first mark: poles 10 to 18
  // fill them, so the last index, 9, holds pole 18.
  for (int p = 10; p < 25; ++p) {
    s.e.model.selectedPole = p;
    AddSymmetryMark(s.e.model, s.e, s.e.clock, 2);
  }
  EXPECT_EQ(s.e.model.symmetryMarkCount, kMaxSymmetryMarks);
  EXPECT_EQ(s.e.model.symmetryMarks[9].pole, 18);
  // Order 0 takes away the most recent mark, whichever pole is selected: pole 24 is selected here
  // and has no mark, yet the one on pole 18 goes and its slot is zeroed.
  AddSymmetryMark(s.e.model, s.e, s.e.clock, 0);
  EXPECT_EQ(s.e.model.symmetryMarkCount, 9);
  EXPECT_EQ(s.e.model.symmetryMarks[9].order, 0);
  EXPECT_EQ(s.e.model.symmetryMarks[9].pole, 0);
  // With a trace selected, or no pole, nothing happens.
  s.e.selectionIsTrace = 1;
  AddSymmetryMark(s.e.model, s.e, s.e.clock, 0);
  s.e.selectionIsTrace = 0;
  s.e.model.selectedPole = -1;
  AddSymmetryMark(s.e.model, s.e, s.e.clock, 0);
  EXPECT_EQ(s.e.model.symmetryMarkCount, 9);
}

TEST(NudgeBaseTrace, MovesTheSelectedBaseTraceWhileTheFunkPanelHasTheFocus) {
  struct Case {
    const char* name;
    int selected, focused;
    bool moves;
  };
  const Case cases[] = {
      {"base trace, Funk focused", 1, kFunkPanelId, true},
      {"other panel focused", 1, 1000, false},
      {"derived trace", 5, kFunkPanelId, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    s.Seed();
    // Cleared so that a constructionChanged seen below can only come from the nudge.
    s.e.requests = {0, 0, 0, 0};
    s.e.model.selectedTrace = c.selected;
    const Trace before = s.e.model.traces[c.selected];
    Vector3d n = s.e.model.planeNormal[c.selected];
    // The projection is compared for the normal on the positive z side; turning it round leaves
    // the plane unchanged.
    if (n.z < 0) n = -n;
    NudgeBaseTrace(s.e.model, s.e, 1, -1, c.focused);
    EXPECT_EQ(s.e.model.traces[c.selected] != before, c.moves);
    EXPECT_EQ(bool(s.e.requests.constructionChanged), c.moves);
    if (c.moves) {
      const Vector2f st = StereoProject(n);
      const Vector2f moved = StereoProject(s.e.model.planeNormal[c.selected]);
      // One step is 0.0005 in projection units, so the arguments 1 and -1 move the point by
      // +0.0005 in x and -0.0005 in y.
      EXPECT_NEAR(moved.x - st.x, 0.0005f, 2e-6f);
      EXPECT_NEAR(moved.y - st.y, -0.0005f, 2e-6f);
      // Rebuilding checks that the stored trace moved together with the normal: if only the normal
      // had been changed, the plane rebuilt here would not match the moved point.
      RebuildTraces(s.e.model, s.e);
      Vector3d rebuilt = s.e.model.planeNormal[c.selected];
      EXPECT_NEAR(std::fabs(Dot(rebuilt, StereoUnproject(moved))), 1, 1e-6f);
    }
  }
}

}  // namespace
}  // namespace varnex
