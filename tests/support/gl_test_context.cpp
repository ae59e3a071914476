// The shared GL context of a GL test program.
#include "support/gl_test_context.h"

#include <cassert>
#include <cstdlib>

#include "app/platform_sdl.h"

namespace testsupport {
namespace {

struct Shared {
  varnex::RenderContext context;
  GlContextSize size{};
  int status = -100;
};

Shared& Instance(const GlContextSize& size) {
  static Shared* shared = [&size] {
    SetGlTestEnvironment();
    auto* s = new Shared;
    s->size = size;
    if (varnex::CreateHiddenGlContext(size.windowWidth, size.windowHeight))
      s->status = s->context.CreateContext(size.screenWidth, size.screenHeight, nullptr);
    return s;
  }();
  assert(shared->size.screenWidth == size.screenWidth &&
         shared->size.screenHeight == size.screenHeight &&
         "the program's shared context was made with another size");
  return *shared;
}

}  // namespace

void SetGlTestEnvironment() {
  setenv("MESA_SHADER_CACHE_DIR", VARNEX_BUILD_DIR "/mesa-cache", 0);
  // Stop on a uniform set that the program lacks (a typo would otherwise draw silently wrong).
  setenv("VARNEX_GL_CHECKS", "1", 0);
}

varnex::RenderContext* SharedGlContext(const GlContextSize& size) {
  Shared& s = Instance(size);
  return s.status == 0 ? &s.context : nullptr;
}

int SharedGlContextStatus(const GlContextSize& size) { return Instance(size).status; }

}  // namespace testsupport
