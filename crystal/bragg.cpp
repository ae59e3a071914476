// Bragg's law and the electron wavelength.
#include "crystal/bragg.h"

#include <cmath>

namespace varnex {

float ElectronWavelength(float kV) {
  // lambda = h / sqrt(2 m0 e V (1 + e V / (2 m0 c^2))) = 12.2639 / sqrt(V + 0.97845e-6 V^2) [Å]
  double v = static_cast<double>(kV * 1000.0f);
  return static_cast<float>(double(12.2639f) / std::sqrt(v + 9.7845e-7 * v * v));
}

float PlaneSpacing(float theta, int order, float lambda) {
  float s = static_cast<float>(std::sin(double(theta)));
  return (1.0f / float(order)) * lambda / (2.0f * s);
}

}  // namespace varnex
