// The one rule of what a trace is to the views: the proposal's roles in the "2D" mode, the
// selected and previous traces otherwise, and the colour each role is shown in.
#include "model/trace_role.h"

#include <gtest/gtest.h>

#include <memory>

using namespace varnex;

namespace {

TEST(TraceRole, ProposalRolesIn2DSelectionOtherwise) {
  auto model = std::make_unique<PatternModel>();
  PatternModel& m = *model;
  m.traceCount = 6;
  m.selectedTrace = 1;
  m.previousTrace = 2;
  m.bandProposal = {3, 4, 5};
  struct Case {
    const char* name;
    bool mode2D;
    int trace;
    TraceRole want;
  };
  const Case cases[] = {
      {"plain", false, 0, TraceRole::Plain},
      {"selected", false, 1, TraceRole::Selected},
      {"previous", false, 2, TraceRole::Previous},
      {"the proposal does not show outside 2D", false, 3, TraceRole::Plain},
      {"reference", true, 3, TraceRole::Reference},
      {"direction", true, 4, TraceRole::Direction},
      {"target", true, 5, TraceRole::Target},
      {"the selection does not show in 2D", true, 1, TraceRole::Plain},
  };
  for (const Case& c : cases) {
    m.mode2D = c.mode2D;
    EXPECT_EQ(RoleOfTrace(m, c.trace), c.want) << c.name;
  }
  // One trace in several roles: the selection wins over the previous trace, the target over the
  // direction over the reference.
  m.mode2D = 0;
  m.previousTrace = 1;
  EXPECT_EQ(RoleOfTrace(m, 1), TraceRole::Selected);
  m.mode2D = 1;
  m.bandProposal = {3, 3, 4};
  EXPECT_EQ(RoleOfTrace(m, 3), TraceRole::Direction);
  m.bandProposal = {3, 4, 3};
  EXPECT_EQ(RoleOfTrace(m, 3), TraceRole::Target);
}

TEST(TraceRole, ColoursOfTheRoles) {
  const Colour plain{0.1f, 0.2f, 0.3f, 1}, selected{1, 0, 0, 1}, previous{0.6f, 0, 0, 1};
  struct Case {
    TraceRole role;
    Colour want;
  };
  const Case cases[] = {
      {TraceRole::Plain, plain},           {TraceRole::Selected, selected},
      {TraceRole::Previous, previous},     {TraceRole::Reference, {1, 1, 0, 1}},
      {TraceRole::Direction, {0, 0, 1, 1}}, {TraceRole::Target, {1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    const Colour got = TraceRoleColour(c.role, plain, selected, previous);
    EXPECT_TRUE(got == c.want) << int(c.role) << ": " << got.r << " " << got.g << " " << got.b;
  }
}

}  // namespace
