// The range adjustment of the Funk transform, all rounds on one read-back.
#include "render/funk_range.h"

#include <algorithm>
#include <cmath>

namespace varnex {

int SettleFunkRange(const float* values, int count, bool useRange, FunkRange& r, int maxRounds) {
  int rounds = 0;
  while (r.adjusting && rounds < maxRounds) {
    const float lo = useRange ? r.lower : 0.0f, hi = useRange ? r.upper : 1.0f;
    if (!(hi > lo)) break;
    int below = 0;
    float top = 0;
    for (int i = 0; i < count; ++i) {
      const float v = std::max((values[i] - lo) / (hi - lo), 0.0f);
      if (v > 0 && v < r.probe) ++below;
      top = std::max(top, v);
    }
    ++rounds;
    if (double(below) / double(count) < 0.001) {
      r.lower = r.probe;
      r.probe += 0.01f;
    }
    r.upper = r.upper - (1 - top) * 0.2f;
    if (std::fabs(r.upper - r.previousUpper) > 0.0001f)
      r.previousUpper = r.upper;
    else
      r.adjusting = 0;
  }
  // Without a settled range the view keeps the last one instead of adjusting every frame.
  r.adjusting = 0;
  return rounds;
}

}  // namespace varnex
