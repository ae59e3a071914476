// The shared GL context of the render tests (SDL's offscreen driver needs no display).
#include "render/gl_test_context.h"

#include "app/platform_sdl.h"

namespace rendertest {
namespace {

struct Shared {
  varnex::RenderContext context;
  int status = -100;
};

Shared& Instance() {
  static Shared* shared = [] {
    auto* s = new Shared;
    if (varnex::CreateHiddenGlContext(kWindowWidth, kWindowHeight))
      s->status = s->context.CreateContext(kScreenWidth, kScreenHeight, nullptr);
    return s;
  }();
  return *shared;
}

}  // namespace

varnex::RenderContext* SharedContext() {
  Shared& s = Instance();
  return s.status == 0 ? &s.context : nullptr;
}

int SharedContextStatus() { return Instance().status; }

}  // namespace rendertest
