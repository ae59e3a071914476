// Band width to plane spacing: Bragg's law with the relativistic electron wavelength.
#pragma once

#include <cstdint>

namespace varnex {

// Relativistic de Broglie wavelength [Å] of electrons accelerated through kV kilovolts.
float ElectronWavelength(float kV);

// Order of reflection shown by a band's order mask: the lowest set bit wins; 0 for no bit.
int ReflectionOrder(uint8_t mask);

// Lattice-plane spacing [Å] from Bragg's law n lambda = 2 d sin(theta).
float PlaneSpacing(float theta, int order, float lambda);

}  // namespace varnex
