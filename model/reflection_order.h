// The order of reflection a band's order mask stands for.
#pragma once

#include <cstdint>

namespace varnex {

// Order of reflection shown by a band's order mask: the lowest set bit wins; 0 for no bit.
inline int ReflectionOrder(uint8_t mask) {
  for (int b = 0; b < 8; ++b)
    if (mask & (1u << b)) return b + 1;
  return 0;
}

}  // namespace varnex
