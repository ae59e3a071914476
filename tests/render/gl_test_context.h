// The render tests' shared context: a small hidden window, windowTarget larger than it.
#pragma once

#include <gtest/gtest.h>

#include "support/gl_test_context.h"

namespace rendertest {

constexpr int kWindowWidth = 160, kWindowHeight = 120;  // the hidden window's client area
constexpr int kScreenWidth = 640, kScreenHeight = 480;  // the size windowTarget is made with
constexpr testsupport::GlContextSize kContextSize{kWindowWidth, kWindowHeight, kScreenWidth,
                                                  kScreenHeight};

// Null when no GL context could be made.
inline varnex::RenderContext* SharedContext() { return testsupport::SharedGlContext(kContextSize); }
inline int SharedContextStatus() { return testsupport::SharedGlContextStatus(kContextSize); }
// SharedContext() for a test body: a missing context fails the test with the reason.
inline varnex::RenderContext* ContextOrFail() {
  varnex::RenderContext* ctx = SharedContext();
  if (!ctx) ADD_FAILURE() << "no GL context, status " << SharedContextStatus();
  return ctx;
}

using testsupport::PixelAt;
using testsupport::Rgb;

}  // namespace rendertest
