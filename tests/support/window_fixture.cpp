// The window tests' shared set-up.
#include "support/window_fixture.h"

#include "app/platform_sdl.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace testsupport {

// Prepares a scratch folder and opens a window engine on a pattern in it. The copies must precede
// Open, which reuses a folder already set; calling ScratchDir again would delete them.
void WindowTest::OpenExample(std::initializer_list<const char*> files, const WindowSize& size) {
  folder_ = ScratchDir();
  for (const char* f : files) fs::copy_file(SourceDir() / "examples" / f, folder_ / f);
  const fs::path first = *files.begin();
  // Open expects the extension without its dot: "si_in.tif" becomes "si_in" and "tif".
  Open(first.stem().string(), first.extension().string().substr(1), size);
}

void WindowTest::Open(const std::string& stem, const std::string& extension,
                      const WindowSize& size) {
  SetGlTestEnvironment();
  // The skip returns from this function only, so callers must check for it.
  if (!varnex::CreateHiddenGlContext(64, 64)) GTEST_SKIP() << "no GL context";
  if (folder_.empty()) folder_ = ScratchDir();
  size_ = size;
  band_ = std::make_unique<varnex::CPlanesBand>(&dialogs_, folder_);
  ASSERT_EQ(band_->InitRendering(size.screenWidth, size.screenHeight), 0);
  band_->SetClientSize(size.clientWidth, size.clientHeight);
  ASSERT_TRUE(band_->LoadPatternFile(folder_.string(), stem, extension));
  band_->engine.initialised = 1;
}

}  // namespace testsupport
