// The PC refined with the lattice in the window's engine object on a hidden GL context: the demo
// pattern opened with a wrong PC, key F, and the "PC determination" panel's lines under the
// four-zone fit read back from the frame.
#include "app/planes_band.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/platform_sdl.h"
#include "gui/control_layout.h"
#include "document/panel_commands.h"
#include "gui/window_manager.h"
#include "document/editing.h"
#include "document/lattice_pc.h"
#include "render/pc_determination_view.h"
#include "support/gl_test_context.h"
#include "support/image_fixtures.h"
#include "support/test_support.h"
#include "support/window_fixture.h"

using namespace varnex;
namespace fs = std::filesystem;

namespace {

constexpr int kScreenW = 1920, kScreenH = 1080;
constexpr int kClientW = 1840, kClientH = 980;

class PcRefineWindow : public testsupport::WindowTest {
 protected:
  void SetUp() override {
    OpenExample({"si_in.tif", "si_in.gpd"}, {kScreenW, kScreenH, kClientW, kClientH});
  }

  Engine& E() { return band_->engine; }

  void Frame() {
    band_->RunFrame();
    EXPECT_EQ(band_->glErrorStage, nullptr);
    Screenshot();
  }
  // White pixels of the text of `chars` characters on line `line` of the PC determination panel.
  int LineInk(int line, int chars) const {
    const CanvasWindow* w = band_->engine.windowManager.Find(kPcDeterminationPanel);
    const float size = kPcDeterminationTextSize * 800;
    const int x0 = w->x, x1 = w->x + int(float(chars) * 0.5f * size);
    const int y0 = w->y + int((kPcDeterminationTextTop + float(line) * kPcDeterminationTextSize) * 800);
    int n = 0;
    for (int y = y0; y < y0 + int(size); ++y)
      for (int x = x0; x <= x1; ++x) {
        const testsupport::Rgb c = At(x, y);
        n += c.r > 200 && c.g > 200 && c.b > 200;
      }
    return n;
  }
};

}  // namespace

TEST_F(PcRefineWindow, KeyFShowsTheRefinedPcUnderTheDeclaredOneAndAdoptTakesIt) {
  Engine& e = E();
  WindowManager& wm = e.windowManager;
  // The panel alone on black: the views out of its way.
  wm.SetSize(kGnomonicPanel, 200, 200);
  wm.SetSize(kStereoPanel, 200, 200);
  wm.Find(kStereoPanel)->x = 300;
  wm.Find(kPcDeterminationPanel)->x = 1000;
  wm.Find(kPcDeterminationPanel)->y = 300;
  wm.SetSize(kPcDeterminationPanel, 600, 420);
  ApplyAllWithMode(e, band_->controls);
  e.latticeSearchEnabled = 1;
  e.view.showPcDetermination = 1;
  SetPcFromShown(e, 0.53f, 0.145f, 0.495f);   // the demo's PC is (0.5192, 0.154, 0.4855)
  Frame();
  // Before F: the two lines of the empty zone list, nothing under them.
  const int first = 2;
  EXPECT_GT(LineInk(0, 20), 20);
  for (int line = first; line < first + kPcRefinementLines; ++line) EXPECT_EQ(LineInk(line, 36), 0) << line;

  ASSERT_TRUE(band_->OnKeyDown('F', 0));
  EXPECT_EQ(e.refinePcWithLattice, 1);
  EXPECT_EQ(wm.FocusedId(), kPcDeterminationPanel);
  Frame();
  const PcRefinement& r = e.pcRefinement;
  ASSERT_TRUE(r.determined);
  EXPECT_EQ(r.row, kCubicF);
  const PcFitLines lines = PcRefinementLines(e);
  ASSERT_EQ(lines.count, kPcRefinementLines);
  EXPECT_EQ(lines[0], "Declared PC= 0.530, 0.145, 0.495");
  EXPECT_EQ(lines[1].substr(0, 22), "Refined PC (cF)= 0.519");
  for (int i = 0; i < lines.count; ++i) {
    SCOPED_TRACE(lines[i]);
    // Ink along the whole line, and nothing right of its end.
    EXPECT_GT(LineInk(first + i, int(lines[i].size())), 40);
    const int tail = LineInk(first + i, int(lines[i].size())) - LineInk(first + i, int(lines[i].size()) - 3);
    EXPECT_GT(tail, 3);
  }

  // "Adopt" while the refinement is on: the fields and the PC take the refined PC.
  const PushButton* adopt = band_->controls.FindButton(kButtonAdopt);
  ASSERT_NE(adopt, nullptr);
  PanelCommandTargets t{e, band_->controls, e.pcCalibration};
  OnControlReleased(t, kButtonAdopt);
  EXPECT_EQ(band_->controls.GetFieldText(kFieldPcX), "0.519");
  EXPECT_EQ(band_->controls.GetFieldText(kFieldPcY), "0.154");
  EXPECT_NEAR(e.model.pc.z, 0.4855f, 0.0015f);

  // F again: off, the lines go.
  ASSERT_TRUE(band_->OnKeyDown('F', 0));
  EXPECT_EQ(e.refinePcWithLattice, 0);
  Frame();
  for (int line = first; line < first + kPcRefinementLines; ++line) EXPECT_EQ(LineInk(line, 36), 0) << line;
}
