// Pixel counts over what the GUI drawing tests read back.
#include "render/gui_draw/gui_gl_context.h"

#include <cstdlib>

namespace guitest {

// Each count walks its rectangle row by row through At and adds one per pixel whose three channels
// all pass, so an empty or reversed rectangle gives 0.
int Shot::CountBright(int x0, int y0, int x1, int y1, int level) const {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const Pixel p = At(x, y);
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
      // The tolerance holds per channel, not summed: at 12, a pixel off by 12 in all three counts,
      // one off by 13 in red alone does not.
      n += std::abs(p.r - c.r) <= tol && std::abs(p.g - c.g) <= tol && std::abs(p.b - c.b) <= tol;
    }
  return n;
}

}  // namespace guitest
