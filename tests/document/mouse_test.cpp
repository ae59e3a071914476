// Pointing in the views: free-hand PC, moving a base trace, wheel edits, the right-button band
// proposal and the hover.
#include "document/mouse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "gui/window_manager.h"
#include "document/engine.h"
#include "model/pointer_fixture.h"

using namespace varnex;
using namespace varnex::pointerfixture;

// The cursor position is built by GnomonicUv from a pattern point, so SetPcFreeHand must turn it
// back into that same point. Only x and y follow the cursor; z stays exactly 0.6. The shown PC
// carries the y_to_x factor in y and z: 0.35 becomes 0.4375 and 0.6 becomes 0.75.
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

  // With no pattern loaded the call must return before it writes anything, so the PC keeps the
  // 0.45 from the move above.
  e->patternLoaded = 0;
  SetPcFreeHand(*e, 0.1f, 0.1f);
  EXPECT_NEAR(m.pc.x, 0.45f, 1e-6f);
}

// MoveBaseTraceToCursor reads the cursor as a plane normal on the turned sphere and rewrites the
// selected trace as the line in which that plane cuts the pattern. Base traces are indices 0 to 3,
// so selection 4 counts as derived and, like -1, leaves the trace and the change request alone.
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
    // The trace is put back for each case, or the move made by the first case would hide a wrong
    // move in the later ones.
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
    // A plane has two opposite normals and a trace may yield either, so the dot product is
    // compared by its absolute value.
    EXPECT_NEAR(std::fabs(Dot(got, n)), 1.0f, 1e-5f);
  }

  // The plane parallel to the pattern has no trace: nothing moves.
  m.selectedTrace = 1;
  m.traces[1] = {0.5f, 0.5f, 1, 0};
  // The normal (0, 0, 1) belongs to the plane parallel to the pattern. It meets the pattern in no
  // line, so the drag has to be dropped rather than produce a trace with no usable direction.
  const Vector2f centre = SphereUv(*e, {0, 0, 1});
  MoveBaseTraceToCursor(*e, centre.x, centre.y);
  EXPECT_EQ(m.traces[1], (Trace{0.5f, 0.5f, 1, 0}));
}

// The wheel either turns the trace direction (a, b) or moves the point (x0, y0) across the line.
// One notch of 120 turns by 120 / 137800 = 0.00087 rad, so (0.6, 0.8) becomes about (0.6007,
// 0.7995). A Shift notch in the gnomonic panel moves (0.4, 0.45) to (0.39976, 0.45018); in the
// Funk panel the same notch moves twice as far.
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
  // The direction (0.6, 0.8) has unit length, so the shift factor is also the distance the line
  // moves.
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
    // A turn and a shift both request a new construction; the stereographic panel edits nothing
    // and must not request one.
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

// Rates and limits per case: 120 adds 0.1 to either zoom, 120 in free-hand mode lowers the PC by
// 0.01, and 685 with Ctrl widens the band by 0.001. The large deltas overshoot on purpose to reach
// the limits; 12000 would bring the gnomonic zoom from 2 to 12, and it stops at 4. Free hand takes
// precedence over the modifiers, so Shift with Ctrl then moves the PC and leaves the zoom at 2.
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
    // The only connection starts with trace 3, and the Ctrl wheel changes the width of that trace,
    // theta[3].
    e->bandConnections[0] = {3, 4, 5};
    e->bandConnectionCount = 1;
    m.theta[3] = 0.01f;
    // The return value is true only when the wheel moved the PC, which tells the caller apart from
    // zooms and band edits.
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
  // Ten notches would bring the zoom from 2 to 3, well inside its limit of 4, so an unchanged 2
  // can only mean that the wheel was ignored.
  ApplyMouseWheel(*e, kGnomonicPanel, both, 1200);
  EXPECT_EQ(e->gnomonicZoom, 2);
}

// A delta of 960 turns the view by -0.1 rad. The turn multiplies rotMx from the left about the
// third axis, so it mixes rows 0 and 1 in each column and must leave row 2 exactly as it was.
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

// A plain pick on a trace fills only the proposal's direction; with Ctrl it fills the target and
// also selects the trace. The proposal is seeded with 5, 6 and 7, which differ from the picked
// index 0, so an unwanted write to a field shows up.
TEST(MouseGestures, RightButtonAssemblesTheBandProposal) {
  auto e = LoadedEngine();
  PatternModel& m = e->model;
  m.traces[0] = {0.3f, 0.5f, 1, 0};
  m.traceCount = 1;
  // Trace 0 is the horizontal line y = 0.5. The first point lies on it; the second is 0.3 away and
  // must pick nothing.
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

  // Until the engine is initialised even a point lying on the trace is ignored.
  e->initialised = 0;
  RightButtonPick(*e, kGnomonicPanel, on.x, on.y, 0);
  EXPECT_EQ(m.bandProposal.direction, 6);
}

TEST(MouseGestures, HoverFollowsThePanelsPicks) {
  auto e = LoadedEngine();
  PatternModel& m = e->model;
  m.traces[0] = {0.3f, 0.5f, 1, 0};
  m.traceCount = 1;
  // The model only holds raw pointers into these two vectors, so they must outlive both HoverPanel
  // calls and must not be resized after data() is taken.
  std::vector<Vector2f> positions = {{0.7f, 0.5f}};
  std::vector<Vector3d> poles = {GnomonicToSphere(0.7f, 0.5f, m.pc)};
  m.drawnPoleCount = 1;
  m.drawnPoles = poles.data();
  m.drawnPolePositions = positions.data();
  // The pole at (0.7, 0.5) lies on the trace y = 0.5, so one position hovers both: a pole hit does
  // not suppress the trace hit.
  const Vector2f uv = GnomonicUv(*e, {0.7f, 0.5f});
  HoverPanel(*e, kGnomonicPanel, uv.x, uv.y);
  EXPECT_EQ(m.hoveredTrace, 0);
  EXPECT_EQ(m.hoveredPole, 0);
  const Vector2f away = GnomonicUv(*e, {0.7f, 0.8f});
  HoverPanel(*e, kGnomonicPanel, away.x, away.y);
  // Moving off both resets the two indices to -1; a hover must not stay behind from the previous
  // position.
  EXPECT_EQ(m.hoveredTrace, -1);
  EXPECT_EQ(m.hoveredPole, -1);
}
