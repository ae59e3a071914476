// A pattern written by `varnex simulate --project --master` opened in the window's engine object
// on a hidden GL context: the "Master pattern" panel shows the master pattern's edges, and the PC
// read-out line above the PC group shows the PC in the chosen convention.
#include "app/planes_band.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/platform_sdl.h"
#include "gui/control_layout.h"
#include "document/pc_readout.h"
#include "gui/window_manager.h"
#include "support/cli_run.h"
#include "support/gl_test_context.h"
#include "support/test_support.h"
#include "support/window_fixture.h"

using namespace varnex;
namespace fs = std::filesystem;

namespace {

constexpr int kScreenW = 1920, kScreenH = 1080;
constexpr int kClientW = 1840, kClientH = 980;

class SimulatedPatternWindow : public testsupport::WindowTest {
 protected:
  void SetUp() override {
    folder_ = testsupport::ScratchDir();
    // Silicon at the demo's PC and orientation, with its project and master pattern.
    std::ofstream(folder_ / "si.cif") << "data_Si\n_cell_length_a 5.431\n_cell_length_b 5.431\n_cell_length_c 5.431\n"
                                         "_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n"
                                         "_symmetry_space_group_name_H-M 'F d -3 m'\nloop_\n_atom_site_label\n"
                                         "_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n"
                                         "_atom_site_fract_z\nSi1 Si 0 0 0\n";
    const testsupport::CommandResult sim = testsupport::Varnex(
        "simulate " + testsupport::Quote(folder_ / "sim.tif") + " --cif " + testsupport::Quote(folder_ / "si.cif") +
        " --pc 0.5192,0.154,0.4855 --euler 210.57,1.39,192.95 --project --with-widths --master " +
        testsupport::Quote(folder_ / "mp.png") + " --master-size 512");
    ASSERT_EQ(sim.exitCode, 0) << sim.err;
    Open("sim", "tif", {kScreenW, kScreenH, kClientW, kClientH});
  }

  void Frame() {
    band_->RunFrame();
    EXPECT_EQ(band_->glErrorStage, nullptr);
    Screenshot();
  }
  template <typename Test>
  int Count(int x0, int y0, int x1, int y1, Test test) const {
    int n = 0;
    for (int y = std::max(y0, 0); y <= std::min(y1, kClientH - 1); ++y)
      for (int x = std::max(x0, 0); x <= std::min(x1, kClientW - 1); ++x) n += test(At(x, y));
    return n;
  }
};

}  // namespace

TEST_F(SimulatedPatternWindow, TheMasterPatternPanelShowsTheSimulatedMasterPattern) {
  Engine& e = band_->engine;
  ASSERT_TRUE(e.masterPatternLoaded);
  Frame();   // the panels follow their view flags in the frame
  const CanvasWindow* w = e.windowManager.Find(kMasterPatternPanel);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->visible);
  e.windowManager.BringToFront(kMasterPatternPanel);
  Frame();
  w = e.windowManager.Find(kMasterPatternPanel);   // bringing it to the front reorders the records
  // The edge image of the master pattern's Funk transform: dark edges on white (a master pattern
  // without bands would leave it all white).
  const int x0 = w->x + w->width / 4, x1 = w->x + 3 * w->width / 4;
  const int y0 = w->y + e.windowManager.barHeight + w->height / 4, y1 = w->y + e.windowManager.barHeight + 3 * w->height / 4;
  const int area = (x1 - x0 + 1) * (y1 - y0 + 1);
  const int white = Count(x0, y0, x1, y1, [](testsupport::Rgb c) { return c.r > 200 && c.g > 200 && c.b > 200; });
  const int dark = Count(x0, y0, x1, y1, [](testsupport::Rgb c) { return c.r < 180 && c.g < 180 && c.b < 180; });
  EXPECT_GT(white, area / 4) << white << " of " << area << " in the panel at " << w->x << ", " << w->y << " ("
                             << w->width << " x " << w->height << ")";
  if (const char* dump = std::getenv("VARNEX_TEST_DUMP")) {
    FILE* f = std::fopen(dump, "wb");
    std::fprintf(f, "P6 %d %d 255\n", kClientW, kClientH);
    std::fwrite(pixels_.data(), 1, pixels_.size(), f);
    std::fclose(f);
  }
  EXPECT_GT(dark, area / 50) << dark << " of " << area;
}

TEST_F(SimulatedPatternWindow, TheReadOutLineShowsThePcInTheChosenConvention) {
  Frame();
  GuiControls& gc = band_->controls;
  EXPECT_EQ(gc.GetFieldText(kFieldPcReadout), "0.519 0.154 0.486");
  const NumericField* f = gc.FindField(kFieldPcReadout);
  ASSERT_NE(f, nullptr);
  const int x0 = int((f->x + f->orgX) * 800), y0 = int((f->y + f->orgY) * 800);
  const int x1 = int((f->x + f->orgX + f->w) * 800), y1 = int((f->y + f->orgY + f->h) * 800);
  auto dark = [](testsupport::Rgb c) { return c.r < 90 && c.g < 90 && c.b < 90; };
  const int bruker = Count(x0 + 2, y0 + 2, x1 - 2, y1 - 2, dark);
  EXPECT_GT(bruker, 40) << "no text in the read-out line";
  const std::vector<uint8_t> before = pixels_;
  NextPcReadoutConvention(band_->engine, gc);   // EDAX: y* from the bottom edge
  Frame();
  EXPECT_EQ(gc.GetFieldText(kFieldPcReadout), "0.519 0.846 0.486");
  EXPECT_EQ(gc.FindButton(kButtonPcConvention)->text, "EDAX");
  int changed = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const testsupport::Rgb a = testsupport::PixelAt(before, kClientW, x, y), b = At(x, y);
      changed += a.r != b.r || a.g != b.g || a.b != b.b;
    }
  EXPECT_GT(changed, 10) << "the line's picture did not follow its text";
}
