// The shared GL context of the GUI drawing tests (SDL's offscreen driver needs no display).
#include "gui/gui_gl_context.h"

#include <cstdlib>

#include "app/platform_sdl.h"

namespace guitest {
namespace {

struct Shared {
  varnex::RenderContext context;
  // Stays -100 when no hidden GL context could be made; otherwise it holds the result of
  // CreateContext, where 0 means success.
  int status = -100;
};

// The static initialiser runs once, so a failed attempt is remembered and not repeated by later
// tests. The object is never deleted, so its destructor does not run at program exit.
Shared& Instance() {
  static Shared* shared = [] {
    auto* s = new Shared;
    if (varnex::CreateHiddenGlContext(64, 64))
      s->status = s->context.CreateContext(kCanvasWidth, kCanvasHeight, nullptr);
    return s;
  }();
  return *shared;
}

}  // namespace

varnex::RenderContext* SharedContext() {
  Shared& s = Instance();
  return s.status == 0 ? &s.context : nullptr;
}

// Also creates the context if this is the first call.
int SharedContextStatus() { return Instance().status; }

int Shot::CountBright(int x0, int y0, int x1, int y1, int level) const {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const Pixel p = At(x, y);
      // The comparison adds 1 or 0. An empty rectangle gives 0.
      n += p.r >= level && p.g >= level && p.b >= level;
    }
  return n;
}

int Shot::CountDark(int x0, int y0, int x1, int y1, int level) const {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const Pixel p = At(x, y);
      n += p.r <= level && p.g <= level && p.b <= level;
    }
  return n;
}

int Shot::CountNear(int x0, int y0, int x1, int y1, Pixel c, int tol) const {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const Pixel p = At(x, y);
      // Each channel is compared separately: 200 with a tolerance of 12 accepts 188 to 212.
      n += std::abs(p.r - c.r) <= tol && std::abs(p.g - c.g) <= tol && std::abs(p.b - c.b) <= tol;
    }
  return n;
}

}  // namespace guitest
