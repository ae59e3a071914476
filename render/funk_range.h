// The normalisation of the Funk transform's range, replayed on the CPU. The view adjusts the
// range frame by frame from a read-back of what it shows; as the transform does not change while
// the range adjusts, the whole adjustment can run at once on one read-back of the unmapped values.
#pragma once

#include "render/funk_view.h"

namespace varnex {

// Runs the per-frame adjustment of `r` on `values` (the view's transform times the brightness,
// before the range mapping) until it stops adjusting, as the frames would: each round maps the
// values on the current range (on (0, 1) when `useRange` is false: a dimmed pattern is shown on
// the plain range), lets the lower bound climb by the probe while fewer than 0.1 % of the values
// lie between 0 and it, and moves the upper bound by 0.2 x (1 - the largest mapped value).
// A range that collapses (upper no longer above lower) or does not settle within `maxRounds`
// stops where it is. Returns the number of rounds.
int SettleFunkRange(const float* values, int count, bool useRange, FunkRange& r,
                    int maxRounds = 1000);

}  // namespace varnex
