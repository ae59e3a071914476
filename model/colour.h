// The one colour type: red, green, blue and alpha, 0 to 1.
#pragma once

namespace varnex {

struct Colour {
  float r = 0, g = 0, b = 0, a = 1;
  bool operator==(const Colour&) const = default;
};

}  // namespace varnex
