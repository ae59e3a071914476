// A drawn canvas read back: the panels at their default places with bars, titles, close buttons
// and grips, the controls with their pictures and labels, and the Help and About panels.
#include <gtest/gtest.h>

#include <memory>

#include "crystal/pc_calibration.h"
#include "gui/control_layout.h"
#include "render/gui_draw/gui_gl_context.h"
#include "gui/help_about.h"
#include "document/control_setup.h"
#include "document/panel_commands.h"
#include "gui/window_manager.h"
#include "document/engine.h"
#include "render/controls_draw.h"
#include "render/help_about_draw.h"
#include "render/panel_draw.h"

using namespace varnex;
using guitest::kCanvasHeight;
using guitest::kCanvasWidth;
using guitest::Pixel;
using guitest::Shot;

namespace {

RenderContext* Ctx() {
  RenderContext* ctx = guitest::SharedContext();
  if (!ctx) ADD_FAILURE() << "no GL context, status " << guitest::SharedContextStatus();
  return ctx;
}

ControlRenderer& Controls(RenderContext&) {
  static ControlRenderer* r = [] {
    auto* c = new ControlRenderer;
    c->Create();
    return c;
  }();
  return *r;
}

// The colour each panel's view image is cleared to, and how the screen shows it (red and blue
// exchanged).
struct ViewColour {
  float r, g, b;
  Pixel Shown() const { return {int(b * 255 + 0.5f), int(g * 255 + 0.5f), int(r * 255 + 0.5f)}; }
};
ViewColour ViewColourOf(int32_t id) {
  switch (id) {
    case kGnomonicPanel: return {0.1f, 0.5f, 0.2f};
    case kStereoPanel: return {0.6f, 0.2f, 0.4f};
    case kPcDeterminationPanel: return {0.9f, 0.6f, 0.1f};
    default: return {0.2f, 0.2f, 0.6f};
  }
}

void ClearCanvas(RenderContext& ctx) {
  ctx.windowTarget.Bind();
  glViewport(0, 0, kCanvasWidth, kCanvasHeight);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Panels back to front, each with a flat view image, then the controls.
void DrawCanvas(RenderContext& ctx, const WindowManager& wm, GuiControls& gc) {
  ClearCanvas(ctx);
  int32_t order[kPanelCount];
  const int n = wm.GetDrawOrder(order);
  for (int i = 0; i < n; ++i) {
    const CanvasWindow* w = wm.Find(order[i]);
    if (!w->visible) continue;
    const ViewColour c = ViewColourOf(w->id);
    ctx.viewTarget.Bind();
    glClearColor(c.r, c.g, c.b, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    DrawPanel(ctx, wm, ctx.viewTarget.color.id(), w->id);
  }
  ctx.windowTarget.Bind();
  glViewport(0, 0, kCanvasWidth, kCanvasHeight);
  Controls(ctx).DrawControls(ctx, gc, kCanvasWidth, kCanvasHeight);
}

bool Near(Pixel p, Pixel q, int tol = 4) {
  return std::abs(p.r - q.r) <= tol && std::abs(p.g - q.g) <= tol && std::abs(p.b - q.b) <= tol;
}

std::string Str(Pixel p) {
  return std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b);
}

// The session at start-up with the controls set up for the test canvas.
struct StartState {
  std::unique_ptr<Engine> engine = std::make_unique<Engine>();
  GuiControls gc;
  StartState() {
    BuildControls(gc);
    SetUpControls(gc, *engine, kCanvasWidth, kCanvasHeight);
  }
};

constexpr Pixel kBarGrey{77, 77, 77};
constexpr Pixel kFrontBar{77, 77, 204};   // passed (0.3, 0.3, 0.8): shown blue-grey

}  // namespace

TEST(FrameDraw, PanelsAtTheirDefaultPlacesWithBarsAndTitles) {
  RenderContext* ctx = Ctx();
  ASSERT_NE(ctx, nullptr);
  StartState s;
  const WindowManager& wm = s.engine->windowManager;
  DrawCanvas(*ctx, wm, s.gc);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  const Shot shot(*ctx);

  // Gnomonic panel (0, 0), 800 x 800 below a 20-pixel bar; the PC determination panel at
  // (100, 100) is in front of it.
  EXPECT_TRUE(Near(shot.At(400, 420), ViewColourOf(kGnomonicPanel).Shown())) << Str(shot.At(400, 420));
  EXPECT_TRUE(Near(shot.At(200, 220), ViewColourOf(kPcDeterminationPanel).Shown()))
      << Str(shot.At(200, 220));
  // Its bar is grey right of the title, and the title is written at the bar's left end.
  EXPECT_EQ(shot.CountNear(300, 3, 780, 17, kBarGrey, 3), 480 * 14);
  EXPECT_GT(shot.CountBright(0, 0, 160, 20), 80);
  EXPECT_EQ(shot.CountBright(170, 0, 780, 20), 0);
  // A panel without close button has no cross at the bar's end.
  EXPECT_EQ(shot.CountBright(782, 2, 798, 18), 0);
  // The grip of a rectangular panel: light grey in the content's bottom-right corner.
  EXPECT_TRUE(Near(shot.At(790, 810), {179, 179, 179}, 3)) << Str(shot.At(790, 810));

  // The focus lies on the hidden Funk panel: every bar drawn is grey. The PC determination
  // panel has a white close cross at its bar's right end.
  EXPECT_EQ(shot.CountNear(235, 102, 275, 118, kBarGrey, 3), 40 * 16);
  EXPECT_GT(shot.CountBright(282, 102, 298, 118), 10);
  EXPECT_GT(shot.CountBright(100, 100, 230, 120), 60);   // "PC determination"

  // Stereographic panel at (925, 0): a round frame, the corners darkened, its grip grey 0.3.
  const Pixel stereo = ViewColourOf(kStereoPanel).Shown();
  EXPECT_TRUE(Near(shot.At(1325, 420), stereo)) << Str(shot.At(1325, 420));
  const Pixel corner = shot.At(935, 30);
  EXPECT_NEAR(corner.r, stereo.r * 0.45, 3);
  EXPECT_NEAR(corner.b, stereo.b * 0.45, 3);
  EXPECT_TRUE(Near(shot.At(1715, 812), kBarGrey, 3)) << Str(shot.At(1715, 812));
  EXPECT_GT(shot.CountBright(925, 0, 1125, 20), 80);   // "Stereographic projection"

  // Hidden panels draw nothing: the Funk panel would cover the stereographic one.
  EXPECT_TRUE(Near(shot.At(1000, 300), stereo)) << Str(shot.At(1000, 300));
}

TEST(FrameDraw, TheFocusedPanelIsDrawnLastWithABlueGreyBar) {
  RenderContext* ctx = Ctx();
  ASSERT_NE(ctx, nullptr);
  StartState s;
  WindowManager& wm = s.engine->windowManager;
  wm.BringToFront(kGnomonicPanel);
  DrawCanvas(*ctx, wm, s.gc);
  const Shot shot(*ctx);
  EXPECT_EQ(shot.CountNear(300, 3, 780, 17, kFrontBar, 3), 480 * 14);
  // Now in front of the PC determination panel.
  EXPECT_TRUE(Near(shot.At(200, 220), ViewColourOf(kGnomonicPanel).Shown())) << Str(shot.At(200, 220));
  EXPECT_EQ(shot.CountBright(170, 100, 300, 120), 0);
}

TEST(FrameDraw, ControlsWithTheirPicturesAndLabels) {
  RenderContext* ctx = Ctx();
  ASSERT_NE(ctx, nullptr);
  StartState s;
  DrawCanvas(*ctx, s.engine->windowManager, s.gc);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  const Shot shot(*ctx);

  // Tool column at (1.013, 0) units: x = 810 pixels.
  // "Traces (hkl)": a checked box (light, with a dark check mark) and a white label right of it.
  EXPECT_GT(shot.CountNear(810, 20, 826, 36, {224, 224, 222}, 6), 30);
  EXPECT_GT(shot.CountDark(813, 23, 823, 33), 5);
  EXPECT_GT(shot.CountBright(828, 20, 920, 38), 30);
  // "3D": unchecked, no mark inside the box.
  EXPECT_GT(shot.CountNear(858, 164, 874, 180, {224, 224, 224}, 6), 60);
  EXPECT_EQ(shot.CountDark(862, 168, 870, 176), 0);
  // "2D" is disabled: drawn grey, its label grey.
  EXPECT_GT(shot.CountNear(810, 164, 826, 180, {122, 122, 122}, 6), 60);
  EXPECT_EQ(shot.CountBright(828, 164, 850, 180), 0);
  EXPECT_GT(shot.CountNear(828, 164, 850, 180, {122, 122, 122}, 30), 10);

  // Separator below the display toggles: grey at 0.155 units (124 pixels).
  EXPECT_TRUE(Near(shot.At(840, 124), {128, 128, 128}, 20)) << Str(shot.At(840, 124));

  // "Exit" in the bottom-right group at (2.1, 1.13) + (0, 0.05) units: a light button, black
  // caption in its middle.
  EXPECT_TRUE(Near(shot.At(1692, 959), {224, 224, 224}, 3)) << Str(shot.At(1692, 959));
  EXPECT_GT(shot.CountDark(1702, 952, 1730, 967), 10);
  // "Reset all" is disabled: grey 0.68.
  EXPECT_GT(shot.CountNear(822, 396, 902, 428, {173, 173, 173}, 4), 100);

  // "Smooth" shows "5": black digit in a light field with spin arrows.
  EXPECT_GT(shot.CountNear(866, 484, 906, 505, {224, 224, 224}, 4), 200);
  EXPECT_GT(shot.CountDark(866, 486, 880, 503), 8);

  // Brightness slider at value 1: knob at 0.9 of its width.
  EXPECT_TRUE(Near(shot.At(810 + 86, 564), {224, 224, 224}, 3)) << Str(shot.At(896, 564));
  EXPECT_TRUE(Near(shot.At(810 + 40, 564), {0, 0, 0}, 3)) << Str(shot.At(850, 564));

  // The label "PC" of group 1 at (W / 800 - 0.985 + 0.05, H / 800 - 0.19) units.
  const int pcX = int((kCanvasWidth / 800.0f - 0.985f + 0.05f) * 800);
  const int pcY = int((kCanvasHeight / 800.0f - 0.19f) * 800);
  EXPECT_GT(shot.CountBright(pcX, pcY, pcX + 20, pcY + 16), 15);
}

TEST(FrameDraw, StatesChangeThePictures) {
  RenderContext* ctx = Ctx();
  ASSERT_NE(ctx, nullptr);
  StartState s;
  // Edit "Smooth", then hover "Exit" (a press resets the hover of the buttons), and uncheck
  // "Traces (hkl)".
  const NumericField* smooth = s.gc.FindField(kFieldSmooth);
  s.gc.PressTest(smooth->x + smooth->orgX + 0.005f, smooth->y + smooth->orgY + 0.01f);
  const PushButton* exitButton = s.gc.FindButton(kButtonExit);
  s.gc.HoverTest(exitButton->x + exitButton->orgX + 0.01f, exitButton->y + exitButton->orgY + 0.019f);
  s.gc.SetChecked(kCheckTraces, false);
  DrawCanvas(*ctx, s.engine->windowManager, s.gc);
  const Shot shot(*ctx);
  EXPECT_TRUE(Near(shot.At(1692, 959), {204, 230, 252}, 3)) << Str(shot.At(1692, 959));   // hot
  EXPECT_EQ(shot.CountDark(813, 23, 823, 33), 0);   // no check mark
  EXPECT_GT(shot.CountNear(866, 484, 906, 505, {145, 194, 227}, 4), 150);   // editing
  // The magenta caret before the "5".
  EXPECT_GT(shot.CountNear(866, 484, 876, 505, {255, 0, 255}, 10), 4);
}

TEST(FrameDraw, FieldTextsFollowTheirValuesFrameAfterFrame) {
  RenderContext* ctx = Ctx();
  ASSERT_NE(ctx, nullptr);
  StartState s;
  // Enough frames that texts left in the glyph queue from one frame to the next would fill it.
  DrawCanvas(*ctx, s.engine->windowManager, s.gc);
  const int perFrame = ctx->text.projectedCount;
  ASSERT_GT(perFrame, 0);
  for (int frame = 0; frame < kGlyphCapacity / perFrame + 2; ++frame)
    Controls(*ctx).DrawControls(*ctx, s.gc, kCanvasWidth, kCanvasHeight);
  EXPECT_EQ(ctx->text.projectedCount, perFrame);
  DrawCanvas(*ctx, s.engine->windowManager, s.gc);
  {
    const Shot shot(*ctx);
    EXPECT_GT(shot.CountDark(866, 486, 880, 503), 8);   // "Smooth" shows its "5"
  }
  // Emptied, the field shows no digit any more.
  s.gc.SetFieldText("", kFieldSmooth);
  DrawCanvas(*ctx, s.engine->windowManager, s.gc);
  const Shot shot(*ctx);
  EXPECT_EQ(shot.CountDark(866, 486, 880, 503), 0);
}

TEST(FrameDraw, AboutPanelShowsItsTextInFront) {
  RenderContext* ctx = Ctx();
  ASSERT_NE(ctx, nullptr);
  StartState s;
  Engine& e = *s.engine;
  PcCalibration calibration;
  OnControlReleased({e, s.gc, calibration}, kButtonAbout);
  ClearCanvas(*ctx);
  DrawAboutPanel(*ctx, e.windowManager);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  const Shot shot(*ctx);
  const int x = 200, y = 200;   // the About panel's place
  EXPECT_GT(shot.CountNear(x + 300, y + 2, x + 800, y + 18, kFrontBar, 3), 400 * 16);
  EXPECT_GT(shot.CountBright(x + 842, y + 2, x + 858, y + 18), 10);   // close cross
  // Line 2, "Varnex" at (0.45, y0 + 0.09) size 0.06, pale cyan (passed 0.9, 0.9, 0.7).
  const Pixel pale{178, 229, 229};
  EXPECT_GT(shot.CountNear(x + 360, y + 92, x + 504, y + 140, pale, 40), 300);
  // Line 3 in dull cyan.
  EXPECT_GT(shot.CountNear(x + 360, y + 152, x + 520, y + 166, {102, 153, 153}, 40), 30);
  // The licence lines at the bottom are inside the panel, which "About" opened tall enough.
  const int libY = y + int((kPanelTextTop + 0.6732f) * 800);
  EXPECT_GT(shot.CountNear(x + 8, libY, x + 800, libY + 13, pale, 40), 150);
  // The content between the lines is black.
  EXPECT_TRUE(Near(shot.At(x + 800, y + 60), {0, 0, 0}, 2));
}

TEST(FrameDraw, HelpPanelFacesAndClipping) {
  RenderContext* ctx = Ctx();
  ASSERT_NE(ctx, nullptr);
  WindowManager wm;
  wm.Find(kHelpPanel)->visible = 1;
  wm.BringToFront(kHelpPanel);
  const int x = 100, y = 100;   // 200 x 200

  ClearCanvas(*ctx);
  DrawHelpPanel(*ctx, wm, false, {}, {0.5f, 0.5f, 0.5f}, 400, 300);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  const Shot normal(*ctx);
  // "Under construction !!!" in red, size 36 pixels from the content's top; the line is longer
  // than the panel and is cut at its right edge.
  EXPECT_GT(normal.CountNear(x + 8, y + 20, x + 200, y + 56, {255, 0, 0}, 60), 300);
  EXPECT_EQ(normal.CountNear(x + 201, y + 20, x + 420, y + 56, {255, 0, 0}, 60), 0);
  EXPECT_GT(normal.CountBright(x, y, x + 40, y + 20), 20);   // "Help"

  ClearCanvas(*ctx);
  DrawHelpPanel(*ctx, wm, true, {}, {0.6f, 0.375f, 0.45f}, 400, 300);
  const Shot bazinga(*ctx);
  // "Bazinga mode" in white where the notice stood, and no red anywhere.
  EXPECT_GT(bazinga.CountBright(x + 8, y + 20, x + 120, y + 38), 40);
  EXPECT_EQ(bazinga.CountNear(x, y + 20, x + 200, y + 220, {255, 0, 0}, 60), 0);
}
