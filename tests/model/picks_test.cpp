// Pointing in the views: hit tests and their tolerances, selection and the preview trace.
#include "model/picks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "document/engine.h"
#include "model/pointer_fixture.h"

using namespace varnex;
using namespace varnex::pointerfixture;

TEST(MousePicks, GnomonicTracePickTakesTheFirstTraceWithinTolerance) {
  auto e = LoadedEngine();
  PatternModel& m = e->model;
  m.traces[0] = {0.3f, 0.5f, 1, 0};     // horizontal: offset measured in y
  m.traces[1] = {0.6f, 0.2f, 0, 1};     // vertical: offset measured in x
  m.traces[2] = {0.3f, 0.51f, 1, 0};    // 0.01 below trace 0
  m.traceCount = 3;
  struct Case {
    const char* name;
    Vector2f at;   // pattern point
    int expected;
  };
  // The reach lies between 0.012 and 0.013 in pattern units. Index order beats distance: at y =
  // 0.51 trace 2 is hit exactly, yet trace 0, 0.01 away, is returned. At y = 0.52 trace 0 is 0.02
  // away and drops out.
  const Case cases[] = {
      {"on trace 0", {0.2f, 0.5f}, 0},
      {"0.012 from trace 0", {0.2f, 0.488f}, 0},
      {"0.013 from trace 0", {0.2f, 0.487f}, -1},
      {"on trace 2, within reach of trace 0: first wins", {0.2f, 0.51f}, 0},
      {"near trace 2 only", {0.2f, 0.52f}, 2},
      {"on the vertical trace", {0.605f, 0.9f}, 1},
      {"0.013 beside the vertical trace", {0.613f, 0.9f}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pick takes panel coordinates, so each pattern point is first converted for the engine's
    // current view.
    const Vector2f uv = GnomonicUv(*e, c.at);
    EXPECT_EQ(PickTraceGnomonic(e->model, e->gnomonicZoom, uv.x, uv.y), c.expected);
  }

  // With the "Zone" scope only the listed traces are candidates; none listed, none picked.
  m.tracePickScope = 2;
  m.zoneTraceCount = 0;
  Vector2f uv = GnomonicUv(*e, {0.2f, 0.5f});
  EXPECT_EQ(PickTraceGnomonic(e->model, e->gnomonicZoom, uv.x, uv.y), -1);
  m.zoneTraces[0] = 2;
  m.zoneTraceCount = 1;
  // The same pointer position, on trace 0 and 0.01 from trace 2, now gives trace 2. The result is
  // the index among all traces, not the position in the zone list, which would be 0.
  EXPECT_EQ(PickTraceGnomonic(e->model, e->gnomonicZoom, uv.x, uv.y), 2);
}

TEST(MousePicks, GnomonicPolePickNeedsTheNearestPoleWithinReach) {
  auto e = LoadedEngine();
  PatternModel& m = e->model;
  // With a zoom of 3 and a pattern that is not square, the reach must still be measured in pattern
  // units: 0.02 squared is 0.0004 and hits, 0.025 squared is 0.000625 and misses.
  e->gnomonicZoom = 3;
  m.y_to_x = 1.25f;
  std::vector<Vector2f> positions = {{0.4f, 0.3f}, {0.43f, 0.3f}, {0.4f, 0.3f}};
  std::vector<Vector3d> poles(3, {0, 0, 1});
  m.drawnPoleCount = 3;
  // The model gets raw pointers into the local vectors, so these must not be resized or destroyed
  // while picks are made.
  m.drawnPoles = poles.data();
  m.drawnPolePositions = positions.data();
  struct Case {
    const char* name;
    Vector2f at;
    int minMultiplicity;
    int expected;
  };
  const Case cases[] = {
      {"0.02 away: 0.0004 < 0.0005", {0.4f, 0.32f}, 0, 0},
      {"0.025 away", {0.4f, 0.325f}, 0, -1},
      {"nearer to pole 1", {0.42f, 0.3f}, 0, 1},
      {"pole 0 and pole 2 coincide: first wins", {0.4f, 0.3f}, 0, 0},
      {"nearest pole has too few traces", {0.4f, 0.3f}, 3, -1},
      {"enough traces", {0.43f, 0.3f}, 3, 1},
  };
  // The nearest pole is chosen before its trace count is looked at. At (0.4, 0.3) pole 0 comes
  // first with 2 traces, so a minimum of 3 gives -1 even though pole 2 at the same spot has 4.
  m.intersectionTraces[0].count = 2;
  m.intersectionTraces[1].count = 3;
  m.intersectionTraces[2].count = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m.minPoleMultiplicity = c.minMultiplicity;
    // A value that no pick returns, so the check below shows that the hovered pole is written on a
    // miss as well as on a hit.
    m.hoveredPole = 99;
    const Vector2f uv = GnomonicUv(*e, c.at);
    EXPECT_EQ(PickPoleGnomonic(e->model, e->gnomonicZoom, uv.x, uv.y), c.expected);
    EXPECT_EQ(m.hoveredPole, c.expected);
  }
}

TEST(MousePicks, SphereAndFunkPicksUseTheirAngularTolerances) {
  auto e = LoadedEngine();
  PatternModel& m = e->model;
  // The view is turned away from the default, so a pick that ignored the rotation would look in
  // the wrong direction.
  m.rotMx = TurnedView();
  const Vector3d n = Normalize({0.2f, -0.3f, -0.9f});          // plane normal of trace 0
  const Vector3d inPlane = Normalize(Cross(n, {1, 0, 0}));     // a direction in that plane
  // Completes a right-angled frame with n and inPlane. Tilting n towards it moves the point off
  // the normal by a known angle.
  const Vector3d third = Cross(n, inPlane);
  m.planeNormal[0] = n;
  m.traceCount = 1;
  const Vector3d pole = Normalize({0.1f, 0.2f, 0.95f});
  // At right angles to the pole, and so a point on its zone circle, from which the Funk pole cases
  // are tilted.
  const Vector3d poleSide = Normalize(Cross(pole, {0, 1, 0}));
  std::vector<Vector3d> poles = {pole};
  std::vector<Vector2f> positions = {{0.5f, 0.5f}};
  m.drawnPoleCount = 1;
  m.drawnPoles = poles.data();
  m.drawnPolePositions = positions.data();

  struct Case {
    const char* name;
    int (*pick)(const PatternModel&, float, float);
    Vector3d at;
    int expected;
  };
  // Each pair of cases brackets one tolerance. The Funk view swaps the roles: a trace is hit near
  // the point of its normal and a pole near a great circle, so those cases start from n and from
  // poleSide.
  const Case cases[] = {
      {"sphere trace, 1.0 deg off its circle", PickTraceSphere, Tilted(inPlane, n, 1.0f * kDeg), 0},
      {"sphere trace, 1.3 deg off", PickTraceSphere, Tilted(inPlane, n, 1.3f * kDeg), -1},
      {"sphere pole, 1.9 deg away", PickPoleSphere, Tilted(pole, poleSide, 1.9f * kDeg), 0},
      {"sphere pole, 2.1 deg away", PickPoleSphere, Tilted(pole, poleSide, 2.1f * kDeg), -1},
      {"Funk trace, normal 2.5 deg away", PickTraceFunk, Tilted(n, third, 2.5f * kDeg), 0},
      {"Funk trace, normal 2.7 deg away", PickTraceFunk, Tilted(n, third, 2.7f * kDeg), -1},
      {"Funk pole, 0.5 deg off its zone circle", PickPoleFunk, Tilted(poleSide, pole, 0.5f * kDeg), 0},
      {"Funk pole, 0.7 deg off", PickPoleFunk, Tilted(poleSide, pole, 0.7f * kDeg), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The views show the upper hemisphere of the view frame; pick each point where it is shown.
    Vector3d at = c.at;
    // A direction and its opposite stand for the same trace or pole, and negating keeps the
    // angular offset, so a point on the hidden side can be replaced by its antipode.
    if (ToViewFrame(m.rotMx, at).z < 0) at = -at;
    const Vector2f uv = SphereUv(*e, at);
    EXPECT_EQ(c.pick(e->model, uv.x, uv.y), c.expected);
  }
}

TEST(MousePicks, FunkPolePickSkipsPolesBelowTheMultiplicity) {
  auto e = LoadedEngine();
  PatternModel& m = e->model;
  const Vector3d d = Normalize({0.3f, 0.1f, 0.9f});
  // Pole 0 lies exactly in the zone circle of d's direction; pole 1 slightly off it.
  const Vector3d side = Normalize(Cross(d, {0, 0, 1}));
  // Pole 0 is exactly perpendicular to d. Pole 1 is 0.3 degrees off, still within the reach that
  // accepted 0.5 degrees in the test above.
  std::vector<Vector3d> poles = {side, Tilted(side, d, 0.3f * kDeg)};
  std::vector<Vector2f> positions(2);
  m.drawnPoleCount = 2;
  m.drawnPoles = poles.data();
  m.drawnPolePositions = positions.data();
  m.intersectionTraces[0].count = 2;
  m.intersectionTraces[1].count = 3;
  const Vector2f uv = SphereUv(*e, d);
  m.minPoleMultiplicity = 0;
  EXPECT_EQ(PickPoleFunk(e->model, uv.x, uv.y), 0);
  // Pole 0 has only 2 traces, so it is passed over and the search goes on to pole 1. The gnomonic
  // pick differs: there a nearest pole with too few traces ends in no pick.
  m.minPoleMultiplicity = 3;
  EXPECT_EQ(PickPoleFunk(e->model, uv.x, uv.y), 1);
}

TEST(MouseSelection, TraceAndPolePicksUpdateTheSelection) {
  auto e = LoadedEngine();
  PatternModel& m = e->model;
  m.traceCount = 5;
  m.selectedTrace = 1;
  SelectTrace(e->model, *e, 3, true);
  EXPECT_EQ(m.selectedTrace, 3);
  EXPECT_EQ(m.previousTrace, 1);
  EXPECT_EQ(m.bandProposal.reference, 3);
  EXPECT_EQ(e->selectionIsTrace, 1);

  // "2D": a gnomonic pick only sets the proposal's reference; other panels select as usual.
  m.mode2D = 1;
  // The last argument marks a pick from the gnomonic panel. In this mode the selection stays at 3
  // and only the reference moves to 4.
  SelectTrace(e->model, *e, 4, true);
  EXPECT_EQ(m.selectedTrace, 3);
  EXPECT_EQ(m.bandProposal.reference, 4);
  SelectTrace(e->model, *e, 2, false);
  EXPECT_EQ(m.selectedTrace, 2);
  // The previous trace is 3 and not 4, because the pick of trace 4 never became the selection.
  EXPECT_EQ(m.previousTrace, 3);

  // "Declared": only declared poles.
  e->workMode = 1;
  e->poleCount = 2;
  m.selectedPole = 0;
  // With two declared poles the valid indices are 0 and 1, so index 2 is refused and the selection
  // stays as it was.
  SelectPole(e->model, *e, 2);
  EXPECT_EQ(m.selectedPole, 0);
  SelectPole(e->model, *e, 1);
  EXPECT_EQ(m.selectedPole, 1);
  EXPECT_EQ(m.previousPole, 0);
  EXPECT_EQ(e->selectionIsTrace, 0);
}

TEST(MouseSelection, CrossingPickProposesABandConnection) {
  auto e = LoadedEngine();
  PatternModel& m = e->model;
  e->workMode = 2;
  // Three traces of the zone [001] and one outside it.
  m.planeNormal[0] = {1, 0, 0};
  m.planeNormal[1] = {0, 1, 0};
  m.planeNormal[2] = Normalize({1, 1, 0});
  m.planeNormal[3] = Normalize({0, 1, 1});
  m.traceCount = 4;
  // Trace 0 is the only one given a width, and it becomes the reference. Target and direction are
  // the other two zone members in index order; trace 3 is left out because its normal has a dot
  // product of 0.71 with the crossing, not zero.
  m.theta[0] = 0.01f;
  m.intersections[0] = {0, 0, 1};
  e->intersectionCount = 1;
  m.selectedTrace = -1;
  SelectPole(e->model, *e, 0);
  EXPECT_EQ(m.selectedPole, 0);
  EXPECT_EQ(m.bandProposal.reference, 0);
  EXPECT_EQ(m.bandProposal.target, 1);
  EXPECT_EQ(m.bandProposal.direction, 2);
  EXPECT_EQ(m.selectedTrace, 1);   // the target
}

TEST(MouseSelection, PreviewTraceThroughTheTwoSelectedPoles) {
  auto e = LoadedEngine();
  PatternModel& m = e->model;
  e->poles[0] = Normalize({0.1f, 0.1f, 1});
  e->poles[1] = Normalize({-0.2f, 0.3f, 1});
  e->poleCount = 2;
  m.traceCount = 0;
  m.selectedPole = 0;
  m.previousPole = 1;
  UpdatePreviewTrace(e->model, *e);
  // The comparison is exact, so the preview has to be computed along the same route: the plane
  // through both poles, then its trace for the current PC.
  const Trace expected = TraceFromNormal(PlaneFromPoles(e->poles[0], e->poles[1]), m.pc);
  EXPECT_EQ(m.previewTrace, expected);
  // The preview is kept apart from the traces and must not add to their count.
  EXPECT_EQ(m.traceCount, 0);

  // An existing trace through the same poles, one pole twice, or no second pole: no preview.
  m.planeNormal[0] = PlaneFromPoles(e->poles[0], e->poles[1]);
  // Only the plane normal of the existing trace is filled in, so the duplicate has to be
  // recognised by its normal and not by its line in the pattern.
  m.traceCount = 1;
  UpdatePreviewTrace(e->model, *e);
  EXPECT_EQ(m.previewTrace, Trace{});
  m.traceCount = 0;
  // Pole 0 is already the selected one, so previous = 0 names one pole twice, which fixes no
  // plane; -1 means there is no second pole.
  for (int previous : {0, -1}) {
    // A valid preview is put back before each round, so an empty result proves that the update
    // cleared it.
    m.previewTrace = expected;
    m.previousPole = previous;
    UpdatePreviewTrace(e->model, *e);
    EXPECT_EQ(m.previewTrace, Trace{});
  }
}
