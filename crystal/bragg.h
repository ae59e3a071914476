// Band width to plane spacing: Bragg's law with the relativistic electron wavelength.
#pragma once

#include <cstdint>

#include "model/reflection_order.h"

namespace varnex {

// Relativistic de Broglie wavelength [Å] of electrons accelerated through kV kilovolts.
float ElectronWavelength(float kV);

// Lattice-plane spacing [Å] from Bragg's law n lambda = 2 d sin(theta).
float PlaneSpacing(float theta, int order, float lambda);

}  // namespace varnex
