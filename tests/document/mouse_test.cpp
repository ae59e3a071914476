// Pointing in the views: hit tests and their tolerances, selection, preview trace, free-hand PC,
// wheel edits and the right-button band proposal.
#include "document/mouse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "gui/window_manager.h"
#include "document/engine.h"

using namespace varnex;

namespace {

constexpr float kDeg = kPi / 180;

std::unique_ptr<Engine> LoadedEngine() {
  auto e = std::make_unique<Engine>();
  e->patternLoaded = 1;
  e->initialised = 1;
  return e;
}

// Panel position (u, v) of a pattern point in the gnomonic panel.
Vector2f GnomonicUv(const Engine& e, Vector2f p) {
  const Vector2f ndc = PatternToGnomonicView(p, e.gnomonicZoom, e.model.y_to_x);
  return {(ndc.x + 1) / 2, (ndc.y + 1) / 2};
}

// Panel position (u, v) of a detector-frame direction in the stereographic and Funk panels.
Vector2f SphereUv(const Engine& e, const Vector3d& d) {
  const Vector2f s = StereoProject(ToViewFrame(e.model.rotMx, d));
  return {(s.x + 1) / 2, (s.y + 1) / 2};
}

// A unit vector at `angle` from `axis` (unit), tilted towards the unit vector `towards`.
Vector3d Tilted(const Vector3d& axis, const Vector3d& towards, float angle) {
  return Normalize(axis * Cosf(angle) + towards * Sinf(angle));
}

Matrix3d TurnedView() {
  // An orthonormal orientation: 30 deg about x, then 20 deg about z.
  const float c1 = Cosf(30 * kDeg), s1 = Sinf(30 * kDeg), c2 = Cosf(20 * kDeg), s2 = Sinf(20 * kDeg);
  const Matrix3d rx{{1, 0, 0, 0, c1, -s1, 0, s1, c1}};
  const Matrix3d rz{{c2, -s2, 0, s2, c2, 0, 0, 0, 1}};
  return rz * rx;
}

}  // namespace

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
  EXPECT_EQ(PickTraceGnomonic(e->model, e->gnomonicZoom, uv.x, uv.y), 2);
}

TEST(MousePicks, GnomonicPolePickNeedsTheNearestPoleWithinReach) {
  auto e = LoadedEngine();
  PatternModel& m = e->model;
  e->gnomonicZoom = 3;
  m.y_to_x = 1.25f;
  std::vector<Vector2f> positions = {{0.4f, 0.3f}, {0.43f, 0.3f}, {0.4f, 0.3f}};
  std::vector<Vector3d> poles(3, {0, 0, 1});
  m.drawnPoleCount = 3;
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
  m.intersectionTraces[0].count = 2;
  m.intersectionTraces[1].count = 3;
  m.intersectionTraces[2].count = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m.minPoleMultiplicity = c.minMultiplicity;
    m.hoveredPole = 99;
    const Vector2f uv = GnomonicUv(*e, c.at);
    EXPECT_EQ(PickPoleGnomonic(e->model, e->gnomonicZoom, uv.x, uv.y), c.expected);
    EXPECT_EQ(m.hoveredPole, c.expected);
  }
}

TEST(MousePicks, SphereAndFunkPicksUseTheirAngularTolerances) {
  auto e = LoadedEngine();
  PatternModel& m = e->model;
  m.rotMx = TurnedView();
  const Vector3d n = Normalize({0.2f, -0.3f, -0.9f});          // plane normal of trace 0
  const Vector3d inPlane = Normalize(Cross(n, {1, 0, 0}));     // a direction in that plane
  const Vector3d third = Cross(n, inPlane);
  m.planeNormal[0] = n;
  m.traceCount = 1;
  const Vector3d pole = Normalize({0.1f, 0.2f, 0.95f});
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
  SelectTrace(e->model, *e, 4, true);
  EXPECT_EQ(m.selectedTrace, 3);
  EXPECT_EQ(m.bandProposal.reference, 4);
  SelectTrace(e->model, *e, 2, false);
  EXPECT_EQ(m.selectedTrace, 2);
  EXPECT_EQ(m.previousTrace, 3);

  // "Declared": only declared poles.
  e->workMode = 1;
  e->poleCount = 2;
  m.selectedPole = 0;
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
  const Trace expected = TraceFromNormal(PlaneFromPoles(e->poles[0], e->poles[1]), m.pc);
  EXPECT_EQ(m.previewTrace, expected);
  EXPECT_EQ(m.traceCount, 0);

  // An existing trace through the same poles, one pole twice, or no second pole: no preview.
  m.planeNormal[0] = PlaneFromPoles(e->poles[0], e->poles[1]);
  m.traceCount = 1;
  UpdatePreviewTrace(e->model, *e);
  EXPECT_EQ(m.previewTrace, Trace{});
  m.traceCount = 0;
  for (int previous : {0, -1}) {
    m.previewTrace = expected;
    m.previousPole = previous;
    UpdatePreviewTrace(e->model, *e);
    EXPECT_EQ(m.previewTrace, Trace{});
  }
}

TEST(MouseGestures, FreeHandPcFollowsTheCursor) {
  auto e = LoadedEngine();
  PatternModel& m = e->model;
  m.y_to_x = 1.25f;
  m.pc = {0.5f, 0.4f, 0.6f};
  e->requests.pcChanged = 0;
  const Vector2f uv = GnomonicUv(*e, {0.45f, 0.35f});
  SetPcFreeHand(*e, uv.x, uv.y);
  EXPECT_NEAR(m.pc.x, 0.45f, 1e-6f);
  EXPECT_NEAR(m.pc.y, 0.35f, 1e-6f);
  EXPECT_EQ(m.pc.z, 0.6f);
  EXPECT_NEAR(m.pcShown.y, 0.35f * 1.25f, 1e-6f);
  EXPECT_NEAR(m.pcShown.z, 0.6f * 1.25f, 1e-6f);
  EXPECT_EQ(e->requests.pcChanged, 1);

  e->patternLoaded = 0;
  SetPcFreeHand(*e, 0.1f, 0.1f);
  EXPECT_NEAR(m.pc.x, 0.45f, 1e-6f);
}

TEST(MouseGestures, FunkDragGivesTheBaseTraceThePlaneUnderTheCursor) {
  auto e = LoadedEngine();
  PatternModel& m = e->model;
  m.rotMx = TurnedView();
  m.traces[1] = {0.5f, 0.5f, 1, 0};
  m.traceCount = 4;
  const Vector3d n = Normalize({0.5f, -0.2f, 0.6f});
  const Vector2f uv = SphereUv(*e, n);
  struct Case {
    const char* name;
    int selected;
    bool moves;
  };
  const Case cases[] = {{"base trace", 1, true}, {"derived trace", 4, false}, {"none", -1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m.traces[1] = {0.5f, 0.5f, 1, 0};
    m.selectedTrace = c.selected;
    e->requests.constructionChanged = 0;
    MoveBaseTraceToCursor(*e, uv.x, uv.y);
    EXPECT_EQ(e->requests.constructionChanged, c.moves ? 1 : 0);
    if (!c.moves) {
      EXPECT_EQ(m.traces[1], (Trace{0.5f, 0.5f, 1, 0}));
      continue;
    }
    const Vector3d got = TraceNormal(m.traces[1], m.pc);
    EXPECT_NEAR(std::fabs(Dot(got, n)), 1.0f, 1e-5f);
  }

  // The plane parallel to the pattern has no trace: nothing moves.
  m.selectedTrace = 1;
  m.traces[1] = {0.5f, 0.5f, 1, 0};
  const Vector2f centre = SphereUv(*e, {0, 0, 1});
  MoveBaseTraceToCursor(*e, centre.x, centre.y);
  EXPECT_EQ(m.traces[1], (Trace{0.5f, 0.5f, 1, 0}));
}

TEST(MouseWheel, TurnsAndShiftsTheSelectedBaseTrace) {
  struct Case {
    const char* name;
    int panel;
    uint32_t flags;
    int delta;
    float turn;    // expected turn of the direction [rad], (a, b) -> (a cos + b sin, b cos - a sin)
    float shift;   // expected shift along (-b, a)
  };
  const Case cases[] = {
      {"gnomonic, one notch turns about 0.05 deg", kGnomonicPanel, 0, 120, 120.0f / 137800, 0},
      {"gnomonic, Shift shifts 0.0003", kGnomonicPanel, kInputShift, 120, 0, 0.0003f},
      {"gnomonic, Shift, back", kGnomonicPanel, kInputShift, -240, 0, -0.0006f},
      {"Funk, Shift shifts 0.0006", kFunkPanel, kInputShift, 120, 0, 0.0006f},
      {"Funk, Ctrl turns", kFunkPanel, kInputControl, 120, 120.0f / 137800, 0},
      {"Funk, both turn", kFunkPanel, kInputShift | kInputControl, -120, -120.0f / 137800, 0},
      {"stereographic: nothing", kStereoPanel, 0, 120, 0, 0},
  };
  const Trace start{0.4f, 0.45f, 0.6f, 0.8f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = LoadedEngine();
    PatternModel& m = e->model;
    m.traces[2] = start;
    m.traceCount = 4;
    m.selectedTrace = 2;
    e->requests.constructionChanged = 0;
    EXPECT_FALSE(ApplyMouseWheel(*e, c.panel, c.flags, c.delta));
    const Trace& t = m.traces[2];
    const float co = std::cos(c.turn), si = std::sin(c.turn);
    EXPECT_NEAR(t.a, start.a * co + start.b * si, 1e-6f);
    EXPECT_NEAR(t.b, start.b * co - start.a * si, 1e-6f);
    EXPECT_NEAR(t.x0, start.x0 - c.shift * start.b, 1e-7f);
    EXPECT_NEAR(t.y0, start.y0 + c.shift * start.a, 1e-7f);
    EXPECT_EQ(e->requests.constructionChanged, c.panel == kStereoPanel ? 0 : 1);
  }

  // Only base traces are edited by the wheel.
  auto e = LoadedEngine();
  e->model.traces[4] = start;
  e->model.traceCount = 5;
  e->model.selectedTrace = 4;
  ApplyMouseWheel(*e, kGnomonicPanel, 0, 1200);
  EXPECT_EQ(e->model.traces[4], start);
}

TEST(MouseWheel, ZoomsPcHeightAndMeasuredBand) {
  struct Case {
    const char* name;
    int panel;
    uint32_t flags;
    int delta;
    bool freeHand;
    float gnomonicZoom, reciprocalZoom, pcZ, theta;
  };
  const uint32_t both = kInputShift | kInputControl;
  const Case cases[] = {
      {"gnomonic zoom in", kGnomonicPanel, both, 120, false, 2.1f, 1, 0.6f, 0.01f},
      {"gnomonic zoom at most 4", kGnomonicPanel, both, 12000, false, 4, 1, 0.6f, 0.01f},
      {"gnomonic zoom at least 1", kGnomonicPanel, both, -12000, false, 1, 1, 0.6f, 0.01f},
      {"reciprocal zoom in", kReciprocalPanel, both, 120, false, 2, 1.1f, 0.6f, 0.01f},
      {"reciprocal zoom at least 0.8", kReciprocalPanel, both, -1200, false, 2, 0.8f, 0.6f, 0.01f},
      {"free hand lowers the PC", kGnomonicPanel, 0, 120, true, 2, 1, 0.59f, 0.01f},
      {"free hand, any modifier", kGnomonicPanel, both, -120, true, 2, 1, 0.61f, 0.01f},
      {"free hand, PC height at least 0.1", kGnomonicPanel, 0, 12000, true, 2, 1, 0.1f, 0.01f},
      {"Ctrl widens the measured band", kGnomonicPanel, kInputControl, 685, false, 2, 1, 0.6f,
       0.011f},
      {"Ctrl, band width at least 0", kGnomonicPanel, kInputControl, -68500, false, 2, 1, 0.6f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = LoadedEngine();
    PatternModel& m = e->model;
    m.y_to_x = 1.25f;
    m.pc = {0.5f, 0.4f, 0.6f};
    e->freeHandPc = c.freeHand;
    e->bandConnections[0] = {3, 4, 5};
    e->bandConnectionCount = 1;
    m.theta[3] = 0.01f;
    EXPECT_EQ(ApplyMouseWheel(*e, c.panel, c.flags, c.delta), c.freeHand);
    EXPECT_NEAR(e->gnomonicZoom, c.gnomonicZoom, 1e-6f);
    EXPECT_NEAR(e->reciprocalZoom, c.reciprocalZoom, 1e-6f);
    EXPECT_NEAR(m.pc.z, c.pcZ, 1e-6f);
    if (c.freeHand) {
      EXPECT_NEAR(m.pcShown.z, c.pcZ * 1.25f, 1e-6f);
    }
    EXPECT_NEAR(m.theta[3], c.theta, 1e-7f);
  }

  // Without band connections Ctrl changes no band; without a pattern nothing happens at all.
  auto e = LoadedEngine();
  e->model.theta[0] = 0.02f;
  ApplyMouseWheel(*e, kGnomonicPanel, kInputControl, 1200);
  EXPECT_EQ(e->model.theta[0], 0.02f);
  e->patternLoaded = 0;
  ApplyMouseWheel(*e, kGnomonicPanel, both, 1200);
  EXPECT_EQ(e->gnomonicZoom, 2);
}

TEST(MouseWheel, TurnsTheReciprocalViewAboutItsAxis) {
  auto e = LoadedEngine();
  PatternModel& m = e->model;
  m.rotMx = TurnedView();
  const Matrix3d before = m.rotMx;
  ApplyMouseWheel(*e, kReciprocalPanel, kInputShift, 960);
  const float g = -0.1f;
  for (int col = 0; col < 3; ++col) {
    EXPECT_NEAR(m.rotMx(0, col), before(0, col) * std::cos(g) - before(1, col) * std::sin(g), 1e-6f);
    EXPECT_NEAR(m.rotMx(1, col), before(0, col) * std::sin(g) + before(1, col) * std::cos(g), 1e-6f);
    EXPECT_EQ(m.rotMx(2, col), before(2, col));
  }
}

TEST(MouseGestures, RightButtonAssemblesTheBandProposal) {
  auto e = LoadedEngine();
  PatternModel& m = e->model;
  m.traces[0] = {0.3f, 0.5f, 1, 0};
  m.traceCount = 1;
  const Vector2f on = GnomonicUv(*e, {0.2f, 0.5f});
  const Vector2f off = GnomonicUv(*e, {0.2f, 0.8f});

  m.bandProposal = {5, 6, 7};
  RightButtonPick(*e, kGnomonicPanel, on.x, on.y, 0);
  EXPECT_EQ(m.bandProposal.direction, 0);
  EXPECT_EQ(m.bandProposal.target, 7);
  EXPECT_EQ(m.selectedTrace, -1);
  EXPECT_EQ(e->selectionIsTrace, 1);

  RightButtonPick(*e, kGnomonicPanel, on.x, on.y, kInputControl);
  EXPECT_EQ(m.bandProposal.target, 0);
  EXPECT_EQ(m.selectedTrace, 0);

  m.bandProposal = {5, 6, 7};
  RightButtonPick(*e, kGnomonicPanel, off.x, off.y, kInputControl);
  EXPECT_EQ(m.bandProposal.target, 7);
  RightButtonPick(*e, kReciprocalPanel, on.x, on.y, 0);   // not a trace view of this pick
  EXPECT_EQ(m.bandProposal.direction, 6);

  e->initialised = 0;
  RightButtonPick(*e, kGnomonicPanel, on.x, on.y, 0);
  EXPECT_EQ(m.bandProposal.direction, 6);
}

TEST(MouseGestures, HoverFollowsThePanelsPicks) {
  auto e = LoadedEngine();
  PatternModel& m = e->model;
  m.traces[0] = {0.3f, 0.5f, 1, 0};
  m.traceCount = 1;
  std::vector<Vector2f> positions = {{0.7f, 0.5f}};
  std::vector<Vector3d> poles = {GnomonicToSphere(0.7f, 0.5f, m.pc)};
  m.drawnPoleCount = 1;
  m.drawnPoles = poles.data();
  m.drawnPolePositions = positions.data();
  const Vector2f uv = GnomonicUv(*e, {0.7f, 0.5f});
  HoverPanel(*e, kGnomonicPanel, uv.x, uv.y);
  EXPECT_EQ(m.hoveredTrace, 0);
  EXPECT_EQ(m.hoveredPole, 0);
  const Vector2f away = GnomonicUv(*e, {0.7f, 0.8f});
  HoverPanel(*e, kGnomonicPanel, away.x, away.y);
  EXPECT_EQ(m.hoveredTrace, -1);
  EXPECT_EQ(m.hoveredPole, -1);
}
