// The "PC determination" panel: drawn only in "All with" mode, one white line per report line
// below the title bar, and the fit stored by the frame that drew four zones.
#include "render/pc_determination_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "render/gl_test_context.h"
#include "render/render_context.h"

using namespace varnex;
using rendertest::PixelAt;

namespace {

const Vector3d kPc{0.45f, 0.55f, 0.65f};

class PcDeterminationView : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = rendertest::SharedContext();
    if (!ctx_) GTEST_SKIP() << "no GL context, status " << rendertest::SharedContextStatus();
    engine_ = std::make_unique<Engine>();
    engine_->workMode = 2;
    engine_->model.pc = kPc;
    engine_->model.y_to_x = 1;
    CanvasWindow* w = engine_->windowManager.Find(kPcDeterminationPanel);
    ASSERT_NE(w, nullptr);
    w->x = 40;
    w->y = 20;
    w->width = 400;
    w->height = 400;
    w->visible = 1;
  }

  // Zone [uvw] of a cubic cell (a = 1) in the detector frame, at its gnomonic position.
  void AddZone(int u, int v, int w) {
    PcCalibration& cal = engine_->pcCalibration;
    const int i = cal.zoneCount++;
    cal.zoneIndices[size_t(i)] = {u, v, w};
    cal.zonePoles[size_t(i)] = -1;   // no drawn pole: the position stays as given
    cal.zonePositions[size_t(i)] = {float(u) / float(w) * kPc.z + kPc.x,
                                    float(v) / float(w) * kPc.z + kPc.y};
  }

  bool Draw() {
    ctx_->windowTarget.Bind();
    glClearColor(0, 0, 1, 1);   // shown red: the canvas outside any panel
    glClear(GL_COLOR_BUFFER_BIT);
    const bool drawn = DrawPcDetermination(*ctx_, engine_->windowManager, *engine_, &report_);
    EXPECT_TRUE(RenderContext::CheckGl("pc determination"));
    ctx_->Screenshot(rendertest::kScreenWidth, rendertest::kScreenHeight, screen_);
    return drawn;
  }

  // White pixels in the text rows of line i (0 = the first below the title bar).
  int WhiteInLine(int i) const {
    const CanvasWindow* w = engine_->windowManager.Find(kPcDeterminationPanel);
    const float line = kPcDeterminationTextSize * 800;
    const int y0 = w->y + int(kPcDeterminationTextTop * 800 + line * float(i));
    int n = 0;
    for (int y = y0 + 2; y < y0 + int(line) - 2; ++y)
      for (int x = w->x + 2; x < w->x + w->width - 4; ++x) {
        const rendertest::Rgb p = PixelAt(screen_, rendertest::kScreenWidth, x, y);
        n += (p.r > 235 && p.g > 235 && p.b > 235) ? 1 : 0;
      }
    return n;
  }

  RenderContext* ctx_ = nullptr;
  std::unique_ptr<Engine> engine_;
  PcFitReport report_;
  std::vector<uint8_t> screen_;
};

}  // namespace

TEST_F(PcDeterminationView, DeclaredModeDrawsNothing) {
  engine_->workMode = 1;
  EXPECT_FALSE(Draw());
  const CanvasWindow* w = engine_->windowManager.Find(kPcDeterminationPanel);
  // The canvas colour shows where the panel would be, bar included.
  for (const int y : {w->y + 5, w->y + 100, w->y + 300}) {
    const rendertest::Rgb p = PixelAt(screen_, rendertest::kScreenWidth, w->x + 50, y);
    EXPECT_GT(p.r, 200) << y;
    EXPECT_LT(p.g, 30) << y;
  }
}

TEST_F(PcDeterminationView, TwoZonesShowTheLatticeAndTheZoneLines) {
  AddZone(-1, -1, 3);
  AddZone(-1, 2, 4);
  ASSERT_TRUE(Draw());
  EXPECT_EQ(report_.lines.count, 4);
  EXPECT_FALSE(report_.complete);
  const CanvasWindow* w = engine_->windowManager.Find(kPcDeterminationPanel);
  // Black content, framed.
  const rendertest::Rgb content = PixelAt(screen_, rendertest::kScreenWidth, w->x + 300, w->y + 350);
  EXPECT_LT(content.r + content.g + content.b, 30);
  for (int i = 0; i < 4; ++i) EXPECT_GT(WhiteInLine(i), 20) << "line " << i;
  for (int i = 4; i < 8; ++i) EXPECT_EQ(WhiteInLine(i), 0) << "line " << i;
  EXPECT_FALSE(engine_->pcCalibration.HasFit());
}

TEST_F(PcDeterminationView, FourZonesShowTheConstructionAndStoreTheFit) {
  AddZone(-1, -1, 3);
  AddZone(-1, 2, 4);
  AddZone(2, 1, 3);
  AddZone(1, -2, 3);
  ASSERT_TRUE(Draw());
  ASSERT_TRUE(report_.complete);
  EXPECT_EQ(report_.lines.count, 14);
  for (int i = 0; i < 14; ++i) EXPECT_GT(WhiteInLine(i), 20) << "line " << i;
  for (int i = 14; i < 18; ++i) EXPECT_EQ(WhiteInLine(i), 0) << "line " << i;
  const Vector3d fit = engine_->pcCalibration.fittedPc;
  EXPECT_NEAR(fit.x, kPc.x, 1e-3f);
  EXPECT_NEAR(fit.y, kPc.y, 1e-3f);
  EXPECT_NEAR(fit.z, kPc.z, 1e-3f);
}
