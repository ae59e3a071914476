// The six lattice parameters of a cell: lengths in any one unit, angles in radians.
#pragma once

#include "model/geometry.h"

namespace varnex {

struct LatticeParams {
  float a = 1, b = 1, c = 1;
  float alpha = kPi / 2, beta = kPi / 2, gamma = kPi / 2;  // radians
};

}  // namespace varnex
