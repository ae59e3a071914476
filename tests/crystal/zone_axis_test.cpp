// Zone-axis automation: the list of three-trace zones, the walk for a band connection and the
// rejection of the last proposal.
#include "crystal/zone_axis.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document/editing.h"
#include "document/engine.h"

using namespace varnex;

namespace {

constexpr float kMeasured = 0.01f;   // a Bragg angle [rad]
constexpr float kProfile = 0.6f;     // a band-profile half-width [deg]

struct ZoneScene {
  std::unique_ptr<PatternModel> model = std::make_unique<PatternModel>();
  int32_t intersectionCount = 0;
  ScriptedDialogs dialogs;
  ZoneAxisAutomation automation{model.get()};

  ZoneScene() {
    model->traceCount = 20;
    for (int t = 0; t < 20; ++t) model->profileBandWidth[t] = kProfile;
  }
  void AddIntersection(std::initializer_list<int32_t> traces) {
    IntersectionTraces& at = model->intersectionTraces[intersectionCount++];
    at.count = 0;
    for (int32_t t : traces) at.traces[at.count++] = t;
  }
  void Measure(std::initializer_list<int32_t> traces) {
    for (int32_t t : traces) model->theta[t] = kMeasured;
  }
  std::optional<BandProposal> Propose(bool reuse) {
    return automation.Propose(reuse, intersectionCount, dialogs);
  }
};

void ExpectProposal(const std::optional<BandProposal>& p, int32_t reference, int32_t direction,
                    int32_t target) {
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->reference, reference);
  EXPECT_EQ(p->direction, direction);
  EXPECT_EQ(p->target, target);
}

}  // namespace

TEST(ZoneAxisAutomation, ListsOnlyCrossingsOfExactlyThreeTraces) {
  ZoneScene s;
  s.AddIntersection({0, 1});
  s.AddIntersection({0, 2, 7});
  s.AddIntersection({1, 2, 3, 4});
  s.AddIntersection({3, 5, 6});
  s.AddIntersection({8, 9, 10});   // beyond the count handed to the automation
  s.Measure({0});
  s.automation.Propose(false, 4, s.dialogs);
  ASSERT_EQ(s.automation.zoneCount(), 2);
  EXPECT_EQ(s.automation.zone(0), (ZoneAxisAutomation::Zone{0, 2, 7}));
  EXPECT_EQ(s.automation.zone(1), (ZoneAxisAutomation::Zone{3, 5, 6}));
}

TEST(ZoneAxisAutomation, ProposesFromTheMeasuredBandOfAZone) {
  // One zone of the traces 3, 5, 9 (t0, t1, t2).
  struct Case {
    const char* name;
    std::vector<int32_t> measured;
    int32_t noProfile;   // a trace without band-profile width, or -1
    int32_t reference, direction, target;   // -1: no proposal
    int32_t position;
    const char* message;
  };
  const Case cases[] = {
      {"t0 measured: target t2, direction t1", {3}, -1, 3, 5, 9, 2, nullptr},
      {"t1 measured: target t2, direction t0", {5}, -1, 5, 3, 9, 2, nullptr},
      {"t2 measured: target t1, direction t0", {9}, -1, 9, 3, 5, 1, nullptr},
      {"t0 and t2 measured: target t1", {3, 9}, -1, 3, 9, 5, 1, nullptr},
      {"t0 and t1 measured: target t2", {3, 5}, -1, 3, 5, 9, 2, nullptr},
      {"t1 and t2 measured: target t0", {5, 9}, -1, 5, 9, 3, 0, nullptr},
      {"target without profile width", {3}, 9, -1, -1, -1, -1,
       "No more planes suitable for automation procedure"},
      {"no band measured", {}, -1, -1, -1, -1, -1, "Cannot find zones axis with 3 planes"},
      {"every band measured", {3, 5, 9}, -1, -1, -1, -1, -1,
       "Cannot find zones axis with 3 planes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZoneScene s;
    s.AddIntersection({3, 5, 9});
    for (int32_t t : c.measured) s.model->theta[t] = kMeasured;
    if (c.noProfile >= 0) s.model->profileBandWidth[c.noProfile] = 0;
    s.model->bandProposal = {1, 2, 4};
    const std::optional<BandProposal> p = s.Propose(false);
    EXPECT_EQ(s.automation.lastProposalPosition(), c.position);
    if (c.message) {
      EXPECT_FALSE(p.has_value());
      EXPECT_EQ(s.dialogs.Messages(), std::vector<std::string>{c.message});
      EXPECT_EQ(s.model->bandProposal.target, 4);   // left as it was
      continue;
    }
    EXPECT_TRUE(s.dialogs.log.empty());
    ExpectProposal(p, c.reference, c.direction, c.target);
    EXPECT_EQ(s.model->bandProposal.reference, c.reference);
    EXPECT_EQ(s.model->bandProposal.direction, c.direction);
    EXPECT_EQ(s.model->bandProposal.target, c.target);
  }
}

TEST(ZoneAxisAutomation, CrossingsOfFourOrMoreTracesAreNoZones) {
  ZoneScene s;
  s.AddIntersection({0, 1, 2, 3});
  s.AddIntersection({0, 4, 5, 6, 7});
  s.Measure({0});
  EXPECT_FALSE(s.Propose(false).has_value());
  EXPECT_EQ(s.dialogs.Messages(), std::vector<std::string>{"Cannot find zones axis with 3 planes"});
  EXPECT_EQ(s.automation.zoneCount(), 0);
}

TEST(ZoneAxisAutomation, WalksPastZonesWhoseTargetHasNoProfileWidth) {
  ZoneScene s;
  s.AddIntersection({0, 1, 2});   // target 2 has no profile width
  s.AddIntersection({0, 3, 4});   // complete: takes no part
  s.AddIntersection({0, 5, 6});
  s.Measure({0, 3, 4});
  s.model->profileBandWidth[2] = 0;
  ExpectProposal(s.Propose(false), 0, 5, 6);
  EXPECT_EQ(s.automation.lastProposalPosition(), 2 * 3 + 2);
  EXPECT_TRUE(s.dialogs.log.empty());

  // With the last zone's target unmeasurable as well, the last candidate decides the report.
  s.model->profileBandWidth[6] = 0;
  EXPECT_FALSE(s.Propose(false).has_value());
  EXPECT_EQ(s.dialogs.Messages(),
            std::vector<std::string>{"No more planes suitable for automation procedure"});
}

TEST(ZoneAxisAutomation, RejectedChoiceDropsItsZoneFromLaterReuse) {
  ZoneScene s;
  s.AddIntersection({0, 1, 2});
  s.AddIntersection({0, 3, 4});
  s.Measure({0});

  s.automation.RejectLastProposal();   // nothing proposed yet: no effect
  EXPECT_EQ(s.automation.zoneCount(), 0);

  ExpectProposal(s.Propose(false), 0, 1, 2);
  s.automation.RejectLastProposal();
  EXPECT_EQ(s.automation.zone(0), (ZoneAxisAutomation::Zone{0, 1, -1}));
  ExpectProposal(s.Propose(true), 0, 3, 4);
  s.automation.RejectLastProposal();
  EXPECT_EQ(s.automation.zone(1), (ZoneAxisAutomation::Zone{0, 3, -1}));
  EXPECT_FALSE(s.Propose(true).has_value());
  EXPECT_EQ(s.dialogs.Messages(), std::vector<std::string>{"Cannot find zones axis with 3 planes"});

  // A rebuild starts again from the crossings.
  ExpectProposal(s.Propose(false), 0, 1, 2);
}

TEST(ZoneAxisAutomation, ReuseKeepsTheStoredListAndRebuildFollowsTheCrossings) {
  ZoneScene s;
  s.AddIntersection({0, 1, 2});
  s.Measure({0});
  ExpectProposal(s.Propose(false), 0, 1, 2);

  s.intersectionCount = 0;
  s.AddIntersection({5, 6, 7});
  s.Measure({5});
  ExpectProposal(s.Propose(true), 0, 1, 2);
  ExpectProposal(s.Propose(false), 5, 6, 7);
  EXPECT_EQ(s.automation.zoneCount(), 1);
}

TEST(ZoneAxisAutomation, KeysPAndOWalkTheZonesOfAPattern) {
  auto e = std::make_unique<Engine>();
  ScriptedDialogs dialogs;
  e->dialogs = &dialogs;
  PatternModel& m = e->model;
  // Zone [001]: traces 0, 1, 2; zone [010]: traces 0, 3, 4. Trace 0 has the measured band.
  m.planeNormal[0] = {1, 0, 0};
  m.planeNormal[1] = {0, 1, 0};
  m.planeNormal[2] = Normalize({1, 1, 0});
  m.planeNormal[3] = {0, 0, 1};
  m.planeNormal[4] = Normalize({1, 0, 1});
  m.traceCount = 5;
  for (int t = 0; t < 5; ++t) m.profileBandWidth[t] = kProfile;
  m.theta[0] = kMeasured;
  const int32_t zones[2][3] = {{0, 1, 2}, {0, 3, 4}};
  for (int i = 0; i < 2; ++i) {
    m.intersectionTraces[i].count = 3;
    for (int k = 0; k < 3; ++k) m.intersectionTraces[i].traces[k] = zones[i][k];
  }
  e->intersectionCount = 2;

  e->workMode = 1;   // "Declared": P does nothing
  AutomateNextBandWidth(*e);
  EXPECT_EQ(e->bandConnectionCount, 0);
  EXPECT_TRUE(dialogs.log.empty());

  e->workMode = 2;
  AutomateNextBandWidth(*e);
  ASSERT_EQ(e->bandConnectionCount, 1);
  EXPECT_EQ(e->bandConnections[0], (BandConnection{0, 1, 2}));
  EXPECT_EQ(m.selectedTrace, 2);
  EXPECT_GT(m.theta[2], 0);

  AutomateNextBandWidth(*e);   // the same zone, its last band
  ASSERT_EQ(e->bandConnectionCount, 2);
  EXPECT_EQ(e->bandConnections[1], (BandConnection{0, 2, 1}));
  EXPECT_EQ(m.selectedTrace, 1);

  RejectAutomatedBandWidth(*e);   // O: that band goes, and its zone is left alone from now on
  EXPECT_EQ(e->bandConnectionCount, 1);
  EXPECT_EQ(m.theta[1], 0);
  EXPECT_EQ(e->zoneAxis.zone(0), (ZoneAxisAutomation::Zone{0, -1, 2}));
  AutomateNextBandWidth(*e);
  ASSERT_EQ(e->bandConnectionCount, 2);
  EXPECT_EQ(e->bandConnections[1], (BandConnection{0, 3, 4}));
  EXPECT_TRUE(dialogs.log.empty());

  // Zone [010] has its last band left; once that is added nothing is left: each further P says
  // so in one box, and the stale proposal is not added again (no second box about a band
  // already defined).
  AutomateNextBandWidth(*e);
  ASSERT_EQ(e->bandConnectionCount, 3);
  AutomateNextBandWidth(*e);
  AutomateNextBandWidth(*e);
  EXPECT_EQ(e->bandConnectionCount, 3);
  EXPECT_EQ(dialogs.Messages(),
            (std::vector<std::string>{"Cannot find zones axis with 3 planes",
                                      "Cannot find zones axis with 3 planes"}));
}
