// Ctrl+S in the window: the views of a loaded pattern land as PNG files in Results/NAME beside
// it; S alone does not export.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <set>

#include "app/planes_band.h"
#include "app/platform_sdl.h"
#include "io/pattern_image.h"
#include "support/test_support.h"
#include "support/window_fixture.h"

using namespace varnex;
namespace fs = std::filesystem;

namespace {


class ResultsExportWindowTest : public testsupport::WindowTest {
 protected:
  void SetUp() override {
    OpenExample({"si_in.tif"}, {1280, 800, 1200, 760});
    if (IsSkipped() || HasFatalFailure()) return;
    band_->RunFrame();
  }
  fs::path Results() const { return folder_ / "Results" / "si_in"; }
  std::set<std::string> Files() const {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Results(), ec)) out.insert(e.path().filename());
    return out;
  }
};

// Spread of the blue channel: a drawn pattern varies, a cleared image does not.
double BlueSpread(const ArgbImage& img) {
  double sum = 0, sq = 0;
  for (uint32_t p : img.pixels) {
    const double b = BlueOf(p);
    sum += b;
    sq += b * b;
  }
  const double n = double(img.pixels.size());
  return std::sqrt(std::max(0.0, sq / n - (sum / n) * (sum / n)));
}

TEST_F(ResultsExportWindowTest, CtrlSWritesTheGnomonicAndStereographicViews) {
  ASSERT_TRUE(band_->PanelReady(kGnomonicPanel));
  EXPECT_TRUE(band_->OnKeyDown('S', kInputControl));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  std::set<std::string> expected{"si_in_gnomonic.png"};
  if (band_->PanelReady(kStereoPanel)) expected.insert("si_in_stereographic.png");
  EXPECT_EQ(Files(), expected);
  EXPECT_TRUE(band_->lastExport.failed.empty());
  for (const std::string& f : expected) {
    SCOPED_TRACE(f);
    ArgbImage img;
    ASSERT_TRUE(DecodeImageFile(Results() / f, img));
    EXPECT_EQ(img.width, 800);
    EXPECT_EQ(img.height, 800);
    EXPECT_GT(BlueSpread(img), 5.0) << "the pattern is not in the image";
  }
  // The frame after an export draws as before.
  band_->RunFrame();
  EXPECT_EQ(band_->glErrorStage, nullptr);
}

TEST_F(ResultsExportWindowTest, SAloneDoesNotExport) {
  EXPECT_TRUE(band_->OnKeyDown('S', 0));
  EXPECT_FALSE(fs::exists(folder_ / "Results"));
}

}  // namespace
