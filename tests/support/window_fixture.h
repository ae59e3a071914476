// The window's engine object (CPlanesBand) on the hidden GL context, with a pattern loaded from a
// scratch folder: the set-up the window tests share.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "app/planes_band.h"
#include "support/gl_test_context.h"

namespace testsupport {

// The screen the window's targets are made for and the client area of the tests' window.
struct WindowSize {
  int screenWidth = 1920, screenHeight = 1080;
  int clientWidth = 1840, clientHeight = 980;
};

class WindowTest : public ::testing::Test {
 protected:
  // Copies the named files of examples/ into the scratch folder and opens the window on the
  // first, an image. A test that calls this from SetUp returns when IsSkipped() or
  // HasFatalFailure().
  void OpenExample(std::initializer_list<const char*> files = {"si_in.tif"},
                   const WindowSize& size = {});
  // Opens the window on folder_/stem.ext, the folder made and filled by the caller (folder_ is
  // made here when empty).
  void Open(const std::string& stem, const std::string& extension, const WindowSize& size = {});

  // The client area as the last frame left it, top row first.
  void Screenshot() { band_->render.Screenshot(size_.clientWidth, size_.clientHeight, pixels_); }
  Rgb At(int x, int y) const { return PixelAt(pixels_, size_.clientWidth, x, y); }

  varnex::ScriptedDialogs dialogs_;
  std::filesystem::path folder_;
  std::unique_ptr<varnex::CPlanesBand> band_;
  std::vector<uint8_t> pixels_;
  WindowSize size_;
};

}  // namespace testsupport
