// The window's engine object on a hidden GL context: frames read back from the window target
// show the panels at their places, the traces, poles, labels and the stroke of the gnomonic view
// where the geometry puts them, the counters and the lattice solution table; pointer messages
// reach the panels, the controls and the edits.
#include "app/planes_band.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "app/platform_sdl.h"
#include "crystal/band_check.h"
#include "gui/control_layout.h"
#include "gui/help_about.h"
#include "gui/key_reference.h"
#include "document/panel_commands.h"
#include "gui/window_manager.h"
#include "model/pipeline.h"
#include "render/pc_determination_view.h"
#include "render/solution_table.h"
#include "support/gl_test_context.h"
#include "support/synthetic_pattern.h"
#include "support/test_support.h"
#include "support/window_fixture.h"

using namespace varnex;
namespace fs = std::filesystem;

namespace {

constexpr int kScreenW = 1920, kScreenH = 1080;   // windowTarget
constexpr int kClientW = 1840, kClientH = 980;

using testsupport::Rgb;

class WindowFrameTest : public testsupport::WindowTest {
 protected:
  void SetUp() override {
    OpenExample({"si_in.tif"}, {kScreenW, kScreenH, kClientW, kClientH});
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(band_->PanelReady(kGnomonicPanel)) << "a program of the gnomonic view failed to link";
  }

  Engine& E() { return band_->engine; }
  PatternModel& M() { return band_->engine.model; }

  void Frame() {
    band_->RunFrame();
    EXPECT_EQ(band_->glErrorStage, nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    Screenshot();
    if (const char* dump = std::getenv("VARNEX_TEST_DUMP")) {
      FILE* f = std::fopen((std::string(dump) + "_" + std::to_string(frames_++) + ".ppm").c_str(), "wb");
      std::fprintf(f, "P6 %d %d 255\n", kClientW, kClientH);
      std::fwrite(pixels_.data(), 1, pixels_.size(), f);
      std::fclose(f);
    }
  }
  int frames_ = 0;

  // Screen pixel of a pattern point in the gnomonic panel.
  void ToScreen(float px, float py, int* sx, int* sy) {
    const CanvasWindow* w = E().windowManager.Find(kGnomonicPanel);
    const Vector2f ndc = PatternToGnomonicView({px, py}, E().gnomonicZoom, M().y_to_x);
    *sx = w->x + int(std::floor((ndc.x + 1) / 2 * float(w->width)));
    *sy = w->y + E().windowManager.barHeight + int(std::floor((ndc.y + 1) / 2 * float(w->height)));
  }

  // How many pixels of the rectangle satisfy `test`.
  template <typename Test>
  int Count(int x0, int y0, int x1, int y1, Test test) const {
    int n = 0;
    for (int y = std::max(y0, 0); y <= std::min(y1, kClientH - 1); ++y)
      for (int x = std::max(x0, 0); x <= std::min(x1, kClientW - 1); ++x) n += test(At(x, y));
    return n;
  }

  static bool Red(Rgb c) { return c.r > 180 && c.g < 90 && c.b < 90; }
  static bool Green(Rgb c) { return c.g > 180 && c.r < 90 && c.b < 90; }
  static bool White(Rgb c) { return c.r > 200 && c.g > 200 && c.b > 200; }
  static bool Near(Rgb c, int r, int g, int b) {
    return std::abs(c.r - r) <= 3 && std::abs(c.g - g) <= 3 && std::abs(c.b - b) <= 3;
  }

  // Two base traces: a horizontal one at y = 0.3 and a vertical one at x = 0.7.
  void TwoBaseTraces() {
    M().traces[0] = {0.5f, 0.3f, 1, 0};
    M().traces[1] = {0.7f, 0.5f, 0, 1};
    M().traceCount = 2;
    E().requests.SetAll();
  }
};

TEST_F(WindowFrameTest, BaseTracesAppearAtTheirPixelsInTheDefaultGnomonicPanel) {
  const CanvasWindow* g = E().windowManager.Find(kGnomonicPanel);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->x, 0);
  EXPECT_EQ(g->y, 0);
  EXPECT_EQ(g->width, 800);
  EXPECT_EQ(g->height, 800);

  TwoBaseTraces();
  E().style.baseTraces = {1, 0, 0, 1};
  Frame();

  int x = 0, y = 0;
  for (float px : {0.2f, 0.45f, 0.9f}) {
    SCOPED_TRACE(px);
    ToScreen(px, 0.3f, &x, &y);
    EXPECT_GT(Count(x, y - 1, x, y + 1, Red), 0) << "on the horizontal trace";
    EXPECT_EQ(Count(x, y - 12, x, y - 6, Red), 0) << "above it";
    EXPECT_EQ(Count(x, y + 6, x, y + 12, Red), 0) << "below it";
  }
  for (float py : {0.15f, 0.6f, 0.85f}) {
    SCOPED_TRACE(py);
    ToScreen(0.7f, py, &x, &y);
    EXPECT_GT(Count(x - 1, y, x + 1, y, Red), 0) << "on the vertical trace";
    EXPECT_EQ(Count(x - 12, y, x - 6, y, Red), 0) << "left of it";
  }
  // The counter line of the traces.
  const int y0 = int((float(kClientH) / 800 - 0.09f + 0.045f) * 800);
  EXPECT_GT(Count(0, y0, 120, y0 + 18, White), 10);
}

TEST_F(WindowFrameTest, BandEdgesShowForEveryOrderWhoseBitIsSet) {
  TwoBaseTraces();
  E().style.baseTraces = {1, 0, 0, 1};
  E().style.bandEdges = {0, 0, 1, 1};
  const float theta = 0.05f;
  M().theta[0] = theta;
  M().ordersOfReflection[0] = 0b101;   // orders 1 and 3
  Frame();
  EXPECT_EQ(band_->gnomonic.drawnEdgeArcs, 4) << "two edges for each of the two orders";

  // The edge of order k lies theta_k = asin(k sin theta) from the plane, on either side: seen
  // from the PC, the direction to the trace point tilted by theta_k towards +-n.
  const Vector3d n = M().planeNormal[0];
  const Vector3d d = GnomonicToSphere(0.45f, 0.3f, M().pc);
  auto blue = [](Rgb c) { return c.b > 150 && c.r < 110 && c.g < 110; };
  for (int k = 1; k <= 4; ++k) {
    const float thetaK = std::asin(float(k) * std::sin(theta));
    for (float side : {1.0f, -1.0f}) {
      SCOPED_TRACE(testing::Message() << "order " << k << " side " << side);
      const Vector3d e = Normalize(d * std::cos(thetaK) + n * (side * std::sin(thetaK)));
      const Vector2f p = SphereToGnomonic(e, M().pc);
      int x = 0, y = 0;
      ToScreen(p.x, p.y, &x, &y);
      const int found = Count(x - 1, y - 1, x + 1, y + 1, blue);
      if (k == 1 || k == 3)
        EXPECT_GT(found, 0);
      else
        EXPECT_EQ(found, 0);
    }
  }
}

TEST_F(WindowFrameTest, PanelsStandAtTheirDefaultPlacesWithTitles) {
  Frame();
  // Title bars in grey 0.3 (neither is the front panel), titles in white at their left end.
  EXPECT_TRUE(Near(At(700, 10), 77, 77, 77));
  EXPECT_GT(Count(0, 0, 200, 19, White), 20) << "\"Gnomonic projection\"";
  const CanvasWindow* s = E().windowManager.Find(kStereoPanel);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->x, 925);
  EXPECT_EQ(s->width, 607);
  EXPECT_TRUE(Near(At(925 + 500, 10), 77, 77, 77));
  EXPECT_GT(Count(925, 0, 925 + 250, 19, White), 20) << "\"Stereographic projection\"";
  // Between them the tool column's box, never a title bar.
  EXPECT_FALSE(Near(At(880, 10), 77, 77, 77));
  // Off every panel and control: the black canvas.
  EXPECT_TRUE(Near(At(kClientW - 5, 500), 0, 0, 0));
  // Optional panels stay hidden until asked for.
  EXPECT_FALSE(E().windowManager.Find(kFunkPanel)->visible);
  EXPECT_FALSE(E().windowManager.Find(kLatticeSolutionsPanel)->visible);
}

// A first start without a pattern shows the panels with empty content, the controls, and Help and
// About at once; a panel's close box works.
TEST_F(WindowFrameTest, NoPatternShowsEmptyPanelsAndHelpAndAboutAnswer) {
  E().patternLoaded = 0;
  Frame();
  EXPECT_TRUE(Near(At(400, 400), 0, 0, 0)) << "the gnomonic content is empty";
  EXPECT_TRUE(Near(At(700, 10), 77, 77, 77) || Near(At(700, 10), 77, 77, 204))
      << "the gnomonic panel's title bar";
  // The "Exit" and "Load" buttons are still drawn somewhere in the lower right.
  EXPECT_GT(Count(kClientW / 2, kClientH / 2, kClientW - 1, kClientH - 1,
                  [](Rgb c) { return c.r > 40 || c.g > 40 || c.b > 40; }),
            100);

  // F1: the Help notice in red.
  band_->OnKeyDown(112, 0);
  Frame();
  const CanvasWindow* help = E().windowManager.Find(kHelpPanel);
  ASSERT_TRUE(help->visible);
  const int hx = help->x, hy = help->y + E().windowManager.barHeight;
  EXPECT_GT(Count(hx, hy, hx + help->width, hy + 60, [](Rgb c) { return c.r > 200 && c.g < 60 && c.b < 60; }),
            50);
  // Its close box closes it.
  const int cx = help->x + help->width - 8, cy = help->y + 10;
  band_->OnMouseDown(1, cx, cy);
  band_->OnMouseUp(0, cx, cy);
  EXPECT_EQ(E().view.showHelp, 0);

  // "About": its pale cyan text over everything.
  const PushButton* about = band_->controls.FindButton(kButtonAbout);
  const int ax = int((about->x + about->orgX + about->w / 2) * 800);
  const int ay = int((about->y + about->orgY + about->h / 2) * 800);
  band_->OnMouseDown(1, ax, ay);
  band_->OnMouseUp(0, ax, ay);
  Frame();
  const CanvasWindow* a = E().windowManager.Find(kAboutPanel);
  ASSERT_TRUE(a->visible);
  EXPECT_GT(Count(a->x, a->y + 20, a->x + a->width, a->y + 120,
                  [](Rgb c) { return c.r > 120 && c.r < 210 && c.g > 200 && c.b > 200; }),
            50);
}

TEST_F(WindowFrameTest, LoadAndExitAnswerWithoutAPattern) {
  // A first start has no pattern: the buttons must still take the press their release needs.
  E().patternLoaded = 0;
  for (int32_t id : {int32_t(kButtonLoad), int32_t(kButtonExit)}) {
    SCOPED_TRACE(id);
    const PushButton* b = band_->controls.FindButton(id);
    ASSERT_NE(b, nullptr);
    const int x = int((b->x + b->orgX + b->w / 2) * 800), y = int((b->y + b->orgY + b->h / 2) * 800);
    band_->OnMouseDown(1, x, y);
    EXPECT_EQ(band_->OnMouseUp(0, x, y), id);
    // A release elsewhere after a press on the button runs nothing.
    band_->OnMouseDown(1, x, y);
    EXPECT_EQ(band_->OnMouseUp(0, x, y + 200), 0);
  }
}

TEST_F(WindowFrameTest, EveryPanelAndTheOverlayDrawWithoutGlError) {
  TwoBaseTraces();
  GuiControls& gc = band_->controls;
  for (int id : {kCheckFunkDisplay, kCheckFunkZoom, kCheck3D, kCheckBandProfile})
    gc.SetChecked(id, true);
  E().view.showLatticeSolutions = E().view.showHelp = E().view.showAbout = 1;
  E().view.showPcDetermination = 1;
  E().view.debugOverlay = 1;
  Frame();
  for (int id = kFirstPanelId; id < kFirstPanelId + kPanelCount; ++id) {
    SCOPED_TRACE(id);
    if (id == kMasterPatternPanel) continue;   // shown only with a master pattern
    EXPECT_TRUE(E().windowManager.Find(id)->visible);
  }
  // About is drawn last and so in front: its title bar covers its place.
  const CanvasWindow* about = E().windowManager.Find(kAboutPanel);
  EXPECT_EQ(E().windowManager.FocusedId(), kAboutPanel);
  EXPECT_EQ(E().clock.timings.entries[0].label, std::string("All lines, cross. "));
  const Rgb bar = At(about->x + about->width / 2, about->y + 10);
  EXPECT_TRUE(bar.r == bar.g && bar.b > bar.r) << "front panel's bar is blue-grey";
}

TEST_F(WindowFrameTest, PolesAndTheirLabelsFollowTheChosenSolution) {
  testsupport::SyntheticOptions o;
  o.cell = {5.43, 5.43, 5.43, 90, 90, 90};
  o.centring = 'F';
  o.orientation = testsupport::EulerOrientation(20, 30, 10);
  o.pc = M().pc;
  testsupport::BuildSyntheticPattern(E(), o);
  E().patternLoaded = 1;
  E().latticeSearchEnabled = 1;
  band_->controls.SetChecked(kCheckHv, true);
  E().view.showLatticeSolutions = 1;
  M().showTraces = 0;
  M().showBandEdges = 0;
  E().style.stereoIndices = {0, 1, 0, 1};
  Frame();
  ASSERT_TRUE(E().lattice.solutions[2].found) << "cF";
  ASSERT_GT(M().drawnPoleCount, 0);

  // The table shows grey rows; a double click on row 2 chooses it.
  E().windowManager.SetSize(kLatticeSolutionsPanel, 1000, 820);
  E().windowManager.BringToFront(kLatticeSolutionsPanel);
  // The records move with the order: look the panel up after reordering.
  const CanvasWindow* table = E().windowManager.Find(kLatticeSolutionsPanel);
  Frame();
  const int bar = E().windowManager.barHeight;
  const int rowTop = table->y + bar + int((kSolutionTableTop + 2.0f / 14) * 800);
  const int rowH = int(kSolutionTableCharSize * 800);
  EXPECT_GT(Count(table->x, rowTop, table->x + 400, rowTop + rowH,
                  [](Rgb c) { return c.r > 120 && c.r == c.g && c.g == c.b; }),
            20);
  band_->OnDoubleClick(0, table->x + 50, rowTop + rowH / 2);
  EXPECT_EQ(M().selectedSolutionIndex, 2);
  Frame();
  // The chosen row is drawn in its own colour (0.5, 0.5, 1.0) as passed, shown with red and blue
  // exchanged by the text program.
  EXPECT_GT(Count(table->x, rowTop, table->x + 400, rowTop + rowH,
                  [](Rgb c) { return c.r > 120 && c.r > c.g + 40 && std::abs(c.g - c.b) <= 2; }),
            20);
  EXPECT_EQ(Count(table->x, rowTop, table->x + 400, rowTop + rowH,
                  [](Rgb c) { return c.r > 120 && c.r == c.g && c.g == c.b; }),
            0);

  // [uvw] labels start at the poles, in the index colour; the poles are discs, the selected one red.
  E().windowManager.BringToFront(kGnomonicPanel);
  M().selectedPole = 0;
  Frame();
  EXPECT_GT(band_->gnomonic.queuedIndexLabels, 0);
  int labelled = 0, checked = 0;
  for (int i = 0; i < M().drawnPoleCount && checked < 6; ++i) {
    const Vector2f p = M().drawnPolePositions[i];
    if (p.x < 0.1f || p.x > 0.8f || p.y < 0.1f || p.y > 0.9f) continue;
    int x = 0, y = 0;
    ToScreen(p.x, p.y, &x, &y);
    ++checked;
    labelled += Count(x, y, x + 60, y + 16, Green) > 5;
  }
  EXPECT_GT(checked, 0);
  EXPECT_EQ(labelled, checked);
  int x = 0, y = 0;
  ToScreen(M().drawnPolePositions[0].x, M().drawnPolePositions[0].y, &x, &y);
  if (M().drawnPolePositions[0].x > 0.05f && M().drawnPolePositions[0].x < 0.95f) {
    EXPECT_GT(Count(x - 3, y - 3, x + 3, y + 3, Red), 5) << "selected pole";
  }
}

TEST_F(WindowFrameTest, DraggingInTheGnomonicPanelDrawsTheStrokeThenStoresTheTrace) {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  ToScreen(0.2f, 0.5f, &x0, &y0);
  ToScreen(0.6f, 0.55f, &x1, &y1);
  band_->OnMouseDown(1, x0, y0);
  band_->OnMouseMove(1, x1, y1);
  Frame();
  // The stroke being drawn, light red (1, 0.5, 0.5) as shown.
  int mx = 0, my = 0;
  ToScreen(0.4f, 0.525f, &mx, &my);
  EXPECT_GT(Count(mx - 1, my - 2, mx + 1, my + 2,
                  [](Rgb c) { return c.r > 230 && std::abs(c.g - 128) < 12 && std::abs(c.b - 128) < 12; }),
            0);
  band_->OnMouseUp(0, x1, y1);
  EXPECT_EQ(M().traceCount, 1);
  EXPECT_EQ(M().selectedTrace, 0);
  EXPECT_EQ(E().traceDrag.dragStart, Vector2f{}) << "the stroke is cleared";
  // The stored trace runs through the press point.
  const Trace& t = M().traces[0];
  const float ox = 0.2f - t.x0, oy = 0.5f - t.y0;
  EXPECT_NEAR(ox * t.b - oy * t.a, 0, 0.003f);
}

TEST_F(WindowFrameTest, TitleBarDragMovesThePanelAndTheToolColumnFollows) {
  Frame();
  EXPECT_FALSE(Near(At(30, 400), 0, 0, 0)) << "the pattern is drawn there before the move";
  band_->OnMouseDown(1, 400, 10);
  band_->OnMouseMove(1, 450, 40);
  band_->OnMouseMove(1, 470, -200);
  band_->OnMouseUp(0, 470, -200);
  const CanvasWindow* g = E().windowManager.Find(kGnomonicPanel);
  EXPECT_EQ(g->x, 70);
  EXPECT_EQ(g->y, 0) << "never above the canvas top";
  EXPECT_NEAR(band_->controls.groups[kToolColumnGroup].originX, (70 + 800 + 4) / 800.0f + 0.008f,
              1e-5f);
  Frame();
  EXPECT_TRUE(Near(At(70 + 700, 10), 77, 77, 77) || Near(At(70 + 700, 10), 77, 77, 204));
  EXPECT_TRUE(Near(At(30, 400), 0, 0, 0)) << "the old place is empty, no trail of the panel";
}

TEST_F(WindowFrameTest, KeysReachFieldsFirstThenTheCommands) {
  TwoBaseTraces();
  band_->RunFrame();
  // F1 opens the help panel, turns to its key reference, then closes it.
  EXPECT_TRUE(band_->OnKeyDown(112, 0));
  EXPECT_EQ(E().view.showHelp, 1);
  EXPECT_EQ(band_->helpPage, 0);
  EXPECT_EQ(E().windowManager.FocusedId(), kHelpPanel);
  EXPECT_TRUE(band_->OnKeyDown(112, 0));
  EXPECT_EQ(E().view.showHelp, 1);
  EXPECT_EQ(band_->helpPage, 1);
  EXPECT_TRUE(band_->OnKeyDown(112, 0));
  EXPECT_EQ(E().view.showHelp, 0);
  // Digits toggle the orders of the selected trace; Shift+5 too.
  M().selectedTrace = 1;
  band_->OnKeyDown('3', 0);
  EXPECT_EQ(M().ordersOfReflection[1], 0b101);
  band_->OnKeyDown('5', 4);
  EXPECT_EQ(M().ordersOfReflection[1], 0b10101);
  // Esc undoes the last base trace.
  band_->OnKeyDown(27, 0);
  EXPECT_EQ(M().traceCount, 1);
  // A field in edit mode takes the keys: A and Esc do not reach their commands.
  NumericField* f = band_->controls.FindField(kFieldVoltage);
  ASSERT_NE(f, nullptr);
  band_->OnMouseDown(1, int((f->x + f->orgX + f->w * 0.3f) * 800), int((f->y + f->orgY + f->h / 2) * 800));
  band_->OnMouseUp(0, int((f->x + f->orgX + f->w * 0.3f) * 800), int((f->y + f->orgY + f->h / 2) * 800));
  ASSERT_GE(band_->controls.EditingField(), 0);
  EXPECT_TRUE(band_->OnKeyDown(27, 0));
  EXPECT_EQ(M().traceCount, 1);
}

}  // namespace

namespace {

// The gnomonic panel keeps its content between frames: a turn of the stereographic view composes
// the kept image again (not drawn, the same pixels) while the stereographic panel follows the
// turn; a moved trace draws it again (the trace at its new place, none at the old one), and
// moving it back shows the first picture byte for byte.
TEST_F(WindowFrameTest, UnchangedGnomonicContentIsComposedFromItsKeptImage) {
  TwoBaseTraces();
  E().style.baseTraces = {1, 0, 0, 1};
  // Panels are found by id each time: a press brings a panel to the front and reorders them.
  const int32_t g = kGnomonicPanel, s = kStereoPanel;
  const int bar = E().windowManager.barHeight;
  auto panel = [&](int32_t id) {
    const CanvasWindow* w = E().windowManager.Find(id);
    std::vector<uint8_t> out;
    for (int y = w->y + bar; y < w->y + bar + w->height; ++y)
      out.insert(out.end(), pixels_.begin() + (size_t(y) * kClientW + size_t(w->x)) * 3,
                 pixels_.begin() + (size_t(y) * kClientW + size_t(w->x + w->width)) * 3);
    return out;
  };
  Frame();
  Frame();
  const std::vector<uint8_t> gnomonic = panel(g), stereo = panel(s);
  const int64_t draws = band_->gnomonicDraws, reuses = band_->gnomonicReuses;
  EXPECT_GE(draws, 1);

  const CanvasWindow* sw = E().windowManager.Find(s);
  const int cx = sw->x + sw->width / 2, cy = sw->y + bar + sw->height / 2;
  band_->OnMouseDown(1, cx, cy);
  for (int step = 1; step <= 3; ++step) {
    SCOPED_TRACE(step);
    band_->OnMouseMove(1, cx + 25 * step, cy + 10 * step);
    Frame();
    EXPECT_EQ(band_->gnomonicDraws, draws) << "the turn did not draw the gnomonic content";
    EXPECT_EQ(band_->gnomonicReuses, reuses + step);
    EXPECT_TRUE(panel(g) == gnomonic) << "the kept gnomonic picture";
    EXPECT_FALSE(panel(s) == stereo) << "the stereographic panel shows the turn";
  }
  band_->OnMouseUp(0, cx + 75, cy + 30);

  int x = 0, y = 0, yOld = 0;
  M().traces[0].y0 = 0.6f;
  E().requests.SetAll();
  Frame();
  EXPECT_EQ(band_->gnomonicDraws, draws + 1);
  ToScreen(0.2f, 0.6f, &x, &y);
  ToScreen(0.2f, 0.3f, &x, &yOld);
  EXPECT_GT(Count(x, y - 1, x, y + 1, Red), 0) << "the moved trace at its new place";
  EXPECT_EQ(Count(x, yOld - 1, x, yOld + 1, Red), 0) << "and not at the old one";
  M().traces[0].y0 = 0.3f;
  E().requests.SetAll();
  Frame();
  EXPECT_EQ(band_->gnomonicDraws, draws + 2);
  EXPECT_TRUE(panel(g) == gnomonic) << "back at its place: the first picture";
}

TEST_F(WindowFrameTest, DragsInTheStereographicPanelTurnTheSphereAndKeyCCentresTheSelection) {
  TwoBaseTraces();
  Frame();
  const CanvasWindow* s = E().windowManager.Find(kStereoPanel);
  const int bar = E().windowManager.barHeight;
  const int cx = s->x + s->width / 2, cy = s->y + bar + s->height / 2;
  band_->OnMouseDown(1, cx, cy);
  band_->OnMouseMove(1, cx + 60, cy + 20);
  band_->OnMouseUp(0, cx + 60, cy + 20);
  EXPECT_NE(M().rotMx, Matrix3d::Identity()) << "the drag turned the sphere";
  Matrix3d r = M().rotMx;
  ValidateRotMx(r);
  EXPECT_EQ(r, M().rotMx) << "still a rotation";

  // Key C on trace 0: the turn runs for 500 ms and ends with the normal at the view centre.
  M().rotMx = Matrix3d::Identity();
  M().selectedTrace = 0;
  E().selectionIsTrace = 1;
  EXPECT_TRUE(band_->OnKeyDown('C', 0));
  EXPECT_EQ(E().clock.rotationRunning, 1);
  Frame();
  while (E().clock.rotationRunning) band_->RunFrame();
  const Vector3d w = ToViewFrame(M().rotMx, M().planeNormal[0]);
  EXPECT_NEAR(std::fabs(w.z), 1, 1e-3f);
}

}  // namespace

TEST_F(WindowFrameTest, SolutionTableSaysWhenWidthsWereDerivedAlongZones) {
  struct Case { const char* name; bool bandConnections; bool noteShown; };
  const Case cases[] = {
      {"every width measured", false, false},
      {"one measured width, the rest derived", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::SyntheticOptions o;
    o.cell = {5.43, 5.43, 5.43, 90, 90, 90};
    o.centring = 'F';
    o.orientation = testsupport::EulerOrientation(20, 30, 10);
    o.pc = M().pc;
    o.bandConnections = c.bandConnections;
    testsupport::BuildSyntheticPattern(E(), o);
    E().patternLoaded = 1;
    E().latticeSearchEnabled = 1;
    band_->controls.SetChecked(kCheckHv, true);
    E().view.showLatticeSolutions = 1;
    E().windowManager.SetSize(kLatticeSolutionsPanel, 1000, 900);
    E().windowManager.BringToFront(kLatticeSolutionsPanel);
    Frame();
    ASSERT_TRUE(E().lattice.solutions[2].found) << "cF";
    EXPECT_EQ(E().lattice.derivedWidthBands > 0, c.bandConnections);
    // The note is one grey-white line under the fourteen rows (left of x + 150 stand the counters).
    const CanvasWindow* table = E().windowManager.Find(kLatticeSolutionsPanel);
    const int noteTop = table->y + E().windowManager.barHeight +
                        int((kSolutionTableTop + float(kBravaisTypes) / 14) * 800);
    const int rowH = int(kSolutionTableCharSize * 800);
    const int lit = Count(table->x + 150, noteTop, table->x + 700, noteTop + rowH,
                          [](testsupport::Rgb p) { return p.r > 150 && p.r == p.g && p.g == p.b; });
    EXPECT_EQ(lit > 20, c.noteShown) << lit << " note pixels";
  }
}

// Opening a project whose construction log names a trace that does not exist warns once: the
// table check runs in the loader, not again in the window's load.
TEST_F(WindowFrameTest, TableWarningsOfALoadAreShownOnce) {
  const fs::path other = folder_ / "other";
  fs::create_directory(other);
  fs::copy_file(folder_ / "si_in.tif", other / "p.tif");
  std::string text =
      "GPD file version=1.1\r\nNbr_of_lines=2\r\nNbr_of_connections=1\r\n"
      "x0[0]=0.5\r\ny0[0]=0.3\r\na[0]=1\r\nb[0]=0\r\nx0[1]=0.7\r\ny0[1]=0.5\r\na[1]=0\r\nb[1]=1\r\n"
      "Connection[0]=2,0,7\r\n";
  std::string wide;
  for (char c : text) wide += std::string{c, '\0'};
  std::ofstream(other / "p.gpd", std::ios::binary) << wide;
  dialogs_.log.clear();
  ASSERT_TRUE(band_->LoadPatternFile(other.string(), "p", "tif"));
  const std::vector<std::string> messages = dialogs_.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("Connection table is corrupted"), std::string::npos) << messages[0];
}

// While backups or exports fail, the canvas says why, in yellow above the counters.
TEST_F(WindowFrameTest, CanvasNoteShowsWhyNothingIsWritten) {
  auto yellow = [](testsupport::Rgb c) { return c.r > 180 && c.g > 150 && c.b < 90; };
  const int top = int((float(kClientH) / 800 - 0.09f - 0.03f) * 800);
  const int bottom = int((float(kClientH) / 800 - 0.09f + 0.005f) * 800);
  Frame();
  EXPECT_EQ(Count(0, top, 600, bottom, yellow), 0);
  E().canvasNote = "The project could not be saved to \"/x/p.gpd\": the disk is full.";
  Frame();
  EXPECT_GT(Count(0, top, 600, bottom, yellow), 50);
}

namespace {

// Only the panel a press began in follows the drag: a press in the gnomonic panel or on the
// "Brightness" slider that is released over the stereographic panel turns nothing (the stale
// start of an earlier press there must not be used either), and a press in the stereographic
// panel released over the gnomonic one draws no trace.
TEST_F(WindowFrameTest, ADragActsOnlyOnThePanelWhereItsPressBegan) {
  Frame();
  const CanvasWindow* s = E().windowManager.Find(kStereoPanel);
  const int bar = E().windowManager.barHeight;
  const int sx = s->x + s->width / 2, sy = s->y + bar + s->height / 2;
  const Slider* brightness = band_->controls.FindSlider(kSliderBrightness);
  ASSERT_NE(brightness, nullptr);
  const int bx = int((brightness->x + brightness->orgX + brightness->w / 2) * 800);
  const int by = int((brightness->y + brightness->orgY + brightness->h / 2) * 800);
  const struct {
    const char* gesture;
    int x0, y0, x1, y1;
    bool turns;   // the part of the way inside the stereographic panel turns it
  } cases[] = {
      {"gnomonic to stereographic", 400, 400, sx + 80, sy + 30, false},
      {"slider to stereographic", bx, by, sx + 80, sy + 30, false},
      {"stereographic to gnomonic", sx, sy, 300, 500, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gesture);
    // A press and release in the stereographic panel leaves its drag start behind.
    band_->OnMouseDown(1, sx - 100, sy - 100);
    band_->OnMouseUp(0, sx - 100, sy - 100);
    M().rotMx = Matrix3d::Identity();
    const int traces = M().traceCount;
    band_->OnMouseDown(1, c.x0, c.y0);
    for (int k = 1; k <= 4; ++k)
      band_->OnMouseMove(1, c.x0 + (c.x1 - c.x0) * k / 4, c.y0 + (c.y1 - c.y0) * k / 4);
    band_->OnMouseMove(1, c.x1 + 15, c.y1 + 5);
    band_->OnMouseUp(0, c.x1 + 15, c.y1 + 5);
    if (!c.turns) {
      EXPECT_EQ(M().rotMx, Matrix3d::Identity()) << "a view turned";
    }
    EXPECT_EQ(M().traceCount, traces) << "a trace was drawn";
  }
  // The same drag that starts in the stereographic panel does turn it.
  band_->OnMouseDown(1, sx, sy);
  band_->OnMouseMove(1, sx + 80, sy + 30);
  band_->OnMouseUp(0, sx + 80, sy + 30);
  EXPECT_NE(M().rotMx, Matrix3d::Identity());
}

}  // namespace

namespace {

// Help and About are drawn over the tool column: a click on their text reaches them, not the
// check box drawn under them, and a release on Help's close box there closes Help.
TEST_F(WindowFrameTest, TheTextPanelOverTheControlsTakesThePress) {
  const CheckBox* traces = band_->controls.FindCheckBox(kCheckTraces);
  ASSERT_NE(traces, nullptr);
  const int cx = int((traces->x + traces->orgX + traces->w / 2) * 800);
  const int cy = int((traces->y + traces->orgY + traces->h / 2) * 800);
  WindowManager& wm = E().windowManager;
  const int bar = wm.barHeight;
  for (int32_t id : {kAboutPanel, kHelpPanel}) {
    SCOPED_TRACE(id);
    if (id == kAboutPanel) {
      E().view.showAbout = 1;
    } else {
      ASSERT_TRUE(band_->OnKeyDown(112, 0));
    }
    // Records move in the list as panels come to the front: look them up each time.
    wm.Find(id)->x = cx - 100;
    wm.Find(id)->y = cy - bar - 10;   // the check box lies under the content
    Frame();
    ASSERT_TRUE(wm.Find(id)->visible);
    EXPECT_FALSE(Near(At(cx - 90, cy - 20), 0, 0, 0)) << "the title bar is drawn over the column";
    EXPECT_TRUE(Near(At(cx, cy + 4), 0, 0, 0)) << "the black content covers the check box";
    band_->OnMouseDown(1, cx, cy);
    band_->OnMouseUp(0, cx, cy);
    EXPECT_TRUE(band_->controls.IsChecked(kCheckTraces));
    EXPECT_EQ(M().showTraces, 1);
  }
  // Help's close box over the check box: the release closes Help and leaves the box ticked.
  E().view.showAbout = 0;
  CanvasWindow* help = wm.Find(kHelpPanel);
  help->x = cx + 10 - help->width;
  help->y = cy - bar / 2;
  Frame();
  band_->OnMouseDown(1, cx, cy);
  band_->OnMouseUp(0, cx, cy);
  EXPECT_EQ(E().view.showHelp, 0);
  EXPECT_TRUE(band_->controls.IsChecked(kCheckTraces));
}

}  // namespace

namespace {

// A client area wider and taller than the desktop the canvas was made for (a window stretched
// over two screens): the controls at its right and bottom edges are drawn where a click hits them.
TEST_F(WindowFrameTest, ControlsAreDrawnWhereTheyAreHitOnAClientLargerThanTheScreen) {
  constexpr int kWideW = 2600, kWideH = 1200;
  band_->SetClientSize(kWideW, kWideH);
  band_->RunFrame();
  ASSERT_EQ(band_->glErrorStage, nullptr);
  band_->render.Screenshot(kWideW, kWideH, pixels_);
  const PushButton* exitButton = band_->controls.FindButton(kButtonExit);
  ASSERT_NE(exitButton, nullptr);
  const float left = exitButton->x + exitButton->orgX, top = exitButton->y + exitButton->orgY;
  ASSERT_GT(left * 800, kScreenW) << "the button lies past the desktop's width";
  // Near its left and right ends, clear of the caption: the button's grey (0.88 as shown).
  for (float fx : {0.08f, 0.92f}) {
    const int x = int((left + exitButton->w * fx) * 800), y = int((top + exitButton->h / 2) * 800);
    const Rgb c = testsupport::PixelAt(pixels_, kWideW, x, y);
    EXPECT_TRUE(Near(c, 224, 224, 224)) << x << "," << y << ": " << int(c.r) << " " << int(c.g)
                                        << " " << int(c.b);
  }
  const int cx = int((left + exitButton->w / 2) * 800), cy = int((top + exitButton->h / 2) * 800);
  band_->OnMouseDown(1, cx, cy);
  EXPECT_EQ(band_->OnMouseUp(0, cx, cy), kButtonExit);
}

}  // namespace

namespace {

// "Smooth" stepped by its arrow keeps the keys for the commands (3 toggles an order instead of
// making 63); typed into, Esc puts back the value it had and undoes nothing.
TEST_F(WindowFrameTest, SpinArrowsLeaveKeysToTheCommandsAndEscRestoresAField) {
  TwoBaseTraces();
  band_->RunFrame();
  M().selectedTrace = 1;
  const NumericField* f = band_->controls.FindField(kFieldSmooth);
  ASSERT_NE(f, nullptr);
  const std::string before(band_->controls.GetFieldText(kFieldSmooth));
  const int ax = int((f->x + f->orgX + f->w - f->h / 4) * 800);
  const int ay = int((f->y + f->orgY + f->h / 4) * 800);
  band_->OnMouseDown(1, ax, ay);
  band_->OnMouseUp(0, ax, ay);
  const std::string stepped = std::to_string(std::stoi(before) + 1);
  EXPECT_EQ(band_->controls.GetFieldText(kFieldSmooth), stepped);
  EXPECT_TRUE(band_->OnKeyDown('3', 0));
  EXPECT_EQ(band_->controls.GetFieldText(kFieldSmooth), stepped);
  EXPECT_EQ(M().ordersOfReflection[1], 0b101) << "key 3 toggled order 3";

  const int tx = int((f->x + f->orgX + f->w * 0.5f) * 800), ty = int((f->y + f->orgY + f->h / 2) * 800);
  band_->OnMouseDown(1, tx, ty);
  band_->OnMouseUp(0, tx, ty);
  ASSERT_GE(band_->controls.EditingField(), 0);
  band_->OnKeyDown(39, 0);
  band_->OnKeyDown('1', 0);
  EXPECT_NE(band_->controls.GetFieldText(kFieldSmooth), stepped);
  EXPECT_TRUE(band_->OnKeyDown(27, 0));
  EXPECT_EQ(band_->controls.GetFieldText(kFieldSmooth), stepped);
  EXPECT_EQ(M().derivativeFilter, std::stoi(stepped));
  EXPECT_EQ(band_->controls.EditingField(), -1);
  EXPECT_EQ(M().traceCount, 2) << "Esc in the field undid a step";
  EXPECT_TRUE(band_->OnKeyDown(27, 0));
  EXPECT_EQ(M().traceCount, 1) << "with no field editing Esc undoes again";
}

}  // namespace

namespace {

bool Yellow(Rgb c) { return c.r > 200 && c.g > 200 && c.b < 90; }

// F1 twice: the Help panel shows the key and mouse reference in two columns, enlarged to hold it
// whole: white entries, pale headings, at the rows where the reference puts them.
TEST_F(WindowFrameTest, SecondHelpPageShowsTheKeyReferenceWhole) {
  WindowManager& wm = E().windowManager;
  band_->OnKeyDown(112, 0);
  band_->OnKeyDown(112, 0);
  Frame();
  const CanvasWindow* w = wm.Find(kHelpPanel);
  ASSERT_TRUE(w->visible);
  EXPECT_GE(w->width, KeyReferenceWidthPx());
  EXPECT_GE(w->height, KeyReferenceHeightPx());
  EXPECT_LE(w->x + w->width, kClientW) << "enlarged past the canvas";
  const std::span<const PanelTextLine> lines = KeyReferencePanelLines();
  ASSERT_EQ(lines.size(), KeyReferenceLines().size());
  int whiteRows = 0, paleRows = 0, rows = 0;
  for (const PanelTextLine& l : lines) {
    if (!l.text[0]) continue;
    ++rows;
    const int x0 = w->x + int(l.x * 800), y0 = w->y + int(l.y * 800);
    const int x1 = x0 + int(float(std::strlen(l.text)) * 0.5f * l.size * 800), y1 = y0 + int(l.size * 800);
    const bool heading = l.text[0] != ' ';
    const int n = Count(x0, y0, x1, y1, [heading](Rgb c) {
      return heading ? (c.r > 120 && c.r < 200 && c.g > 200 && c.b > 200) : White(c);
    });
    (heading ? paleRows : whiteRows) += n > 10;
  }
  EXPECT_EQ(whiteRows + paleRows, rows) << "some lines are not drawn where they belong";
  EXPECT_GE(paleRows, 6);
  // Nothing of the notice's red drawing is left on this page.
  EXPECT_EQ(Count(w->x, w->y + 20, w->x + w->width, w->y + 20 + w->height,
                  [](Rgb c) { return c.r > 200 && c.g < 60 && c.b < 60; }),
            0);
}

// Ctrl+S says where it wrote in a note on the canvas, and A says why it did nothing when no box
// does; the note is drawn in yellow above the counters.
TEST_F(WindowFrameTest, NotesSayWhereCtrlSWroteAndWhyADidNothing) {
  EXPECT_TRUE(band_->Note().empty());
  band_->OnKeyDown('S', 8);
  const std::string results = (folder_ / "Results" / "si_in").string();
  const std::string note(band_->Note());
  EXPECT_NE(note.find("images written in " + results), std::string::npos) << note;
  ASSERT_FALSE(band_->lastExport.written.empty());
  EXPECT_NE(note.find(std::to_string(band_->lastExport.written.size()) + " images"),
            std::string::npos) << note;
  Frame();
  const int y = int((float(kClientH) / 800 - 0.12f) * 800);
  EXPECT_GT(Count(8, y, 400, y + 16, Yellow), 30);

  M().bandProposal = {};
  band_->OnKeyDown('A', 0);
  EXPECT_EQ(band_->Note().substr(0, 26), "A: no measured band chosen");
  M().bandProposal.reference = 0;
  band_->OnKeyDown('A', 0);
  EXPECT_EQ(band_->Note().substr(0, 15), "A: no direction");
  M().bandProposal.direction = 1;
  band_->OnKeyDown('A', 0);
  EXPECT_EQ(band_->Note().substr(0, 12), "A: no target");
  EXPECT_TRUE(dialogs_.log.empty()) << "a box was shown";
}

}  // namespace

namespace {

// A trace that is both the selection and the previous one shows in the selection's colour; the
// hover highlight ends when the pointer leaves the panel.
TEST_F(WindowFrameTest, SelectionWinsOverPreviousAndHoverEndsOffThePanel) {
  TwoBaseTraces();
  E().style.selectedTrace = {1, 0, 0, 1};
  E().style.previousTrace = {0, 1, 0, 1};
  E().style.baseTraces = {0, 0, 1, 1};
  int x = 0, y = 0;
  ToScreen(0.35f, 0.3f, &x, &y);   // on trace 0, clear of trace 1
  const struct {
    int selected, previous;
    bool red, green;   // on trace 0
  } cases[] = {{0, 0, true, false}, {1, 0, false, true}, {0, 1, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selected * 10 + c.previous);
    M().selectedTrace = c.selected;
    M().previousTrace = c.previous;
    Frame();
    EXPECT_EQ(Count(x - 2, y - 3, x + 2, y + 3, Red) > 0, c.red);
    EXPECT_EQ(Count(x - 2, y - 3, x + 2, y + 3, Green) > 0, c.green);
  }
  band_->OnMouseMove(0, x, y);
  EXPECT_EQ(M().hoveredTrace, 0);
  band_->OnMouseMove(0, 880, 900);   // below the tool column, over no panel
  EXPECT_EQ(M().hoveredTrace, -1);
  band_->OnMouseMove(0, x, y);
  band_->OnMouseMove(0, 300, 10);    // the gnomonic panel's title bar
  EXPECT_EQ(M().hoveredTrace, -1);
}

// "PC determination" stored smaller than its text (the 200 x 100 a first start gives) opens large
// enough on its first show: the last line of a four-zone report and the end of its widest line
// are drawn. A text panel whose stored size fits ("Help") keeps it exactly, and a resize after
// the first show stands.
TEST_F(WindowFrameTest, TextPanelsOpenLargeEnoughForTheirTextAndOnesThatFitKeepTheirSize) {
  WindowManager& wm = E().windowManager;
  // Nothing of the views under the panels' places: the text is read on black.
  wm.SetSize(kGnomonicPanel, 200, 200);
  wm.SetSize(kStereoPanel, 200, 200);
  wm.Find(kStereoPanel)->x = 300;
  wm.SetSize(kPcDeterminationPanel, 200, 100);
  wm.Find(kPcDeterminationPanel)->x = 1000;
  wm.Find(kPcDeterminationPanel)->y = 400;
  wm.SetSize(kHelpPanel, 560, 630);
  wm.Find(kHelpPanel)->x = 400;
  wm.Find(kHelpPanel)->y = 300;
  // Four zones at the pattern's corners: the report runs to its last line.
  PcCalibration& cal = E().pcCalibration;
  const MillerIndex zones[] = {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  const Vector2f places[] = {{0.1f, 0.1f}, {0.1f, 0.9f}, {0.9f, 0.9f}, {0.9f, 0.1f}};
  for (int i = 0; i < 4; ++i) {
    cal.zoneIndices[i] = zones[i];
    cal.zonePositions[i] = places[i];
    cal.zonePoles[i] = -1;
  }
  cal.zoneCount = 4;
  ApplyAllWithMode(E(), band_->controls);
  E().view.showPcDetermination = 1;
  E().view.showHelp = 1;
  Frame();

  const CanvasWindow* pc = wm.Find(kPcDeterminationPanel);
  const PanelSize need = PcDeterminationTextPx(wm.barHeight);
  EXPECT_GE(pc->width, need.width);
  EXPECT_GE(pc->height, need.height);
  EXPECT_EQ(pc->x, 1000);
  EXPECT_EQ(pc->y, 400);
  const PcFitReport report = cal.ComputePcDetermination(M(), PcFitLattice(E().model, E().latticeParams));
  ASSERT_TRUE(report.complete);
  ASSERT_GE(report.lines.count, 10);
  // The last three characters of a line, where the panel would cut it.
  auto tailInk = [&](int line) {
    const std::string_view text = report.lines[line];
    const float size = kPcDeterminationTextSize * 800;
    const int x0 = pc->x + int(float(text.size() - 3) * 0.5f * size);
    const int x1 = pc->x + int(float(text.size()) * 0.5f * size);
    const int y0 = pc->y + int((kPcDeterminationTextTop + float(line) * kPcDeterminationTextSize) * 800);
    return Count(x0, y0, x1, y0 + int(size), White);
  };
  int widest = 0;
  for (int i = 0; i < report.lines.count; ++i)
    if (report.lines[i].size() > report.lines[widest].size()) widest = i;
  EXPECT_GT(tailInk(report.lines.count - 1), 10) << "last line: " << report.lines[report.lines.count - 1];
  EXPECT_GT(tailInk(widest), 10) << "widest line: " << report.lines[widest];

  const CanvasWindow* help = wm.Find(kHelpPanel);
  EXPECT_EQ(help->width, 560);
  EXPECT_EQ(help->height, 630);
  EXPECT_EQ(help->x, 400);
  EXPECT_EQ(help->y, 300);

  // Made small by the user after its first show, the panel stays so.
  wm.SetSize(kPcDeterminationPanel, 200, 100);
  Frame();
  EXPECT_EQ(wm.Find(kPcDeterminationPanel)->width, 200);
  EXPECT_EQ(wm.Find(kPcDeterminationPanel)->height, 100);

  // "Lattice solutions" shown again after a restart (stored 100 x 100, so 110 x 800) without
  // " HV=": wide enough for its rows, and the line that says why it is empty is read whole.
  E().view.showPcDetermination = 0;
  wm.SetSize(kLatticeSolutionsPanel, 100, 100);
  wm.Find(kLatticeSolutionsPanel)->x = 900;
  wm.Find(kLatticeSolutionsPanel)->y = 100;
  E().view.showLatticeSolutions = 1;
  Frame();
  const CanvasWindow* table = wm.Find(kLatticeSolutionsPanel);
  EXPECT_GE(table->width, kLatticeSolutionsFitWidth);
  const std::string why = "Tick \" HV=\" to search for the lattice.";
  const float size = kSolutionTableCharSize * E().textScale * 800;
  const int y0 = table->y + wm.barHeight + int(kSolutionTableTop * 800);
  const int x1 = table->x + int(0.006f * 800 + float(why.size()) * 0.5f * size);
  EXPECT_GT(Count(x1 - int(3 * 0.5f * size), y0, x1, y0 + int(size), White), 5)
      << "the end of \"" << why << "\" is not drawn";
}

}  // namespace
