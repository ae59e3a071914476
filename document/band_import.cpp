// A project built from a band list.
#include "document/band_import.h"

#include "document/engine.h"

namespace varnex {

// Chooses the base bands, resets the project and places the bands, in that order, so a failed
// choice returns before the session changes.
BandImportResult BuildProjectFromBands(Engine& e, const std::vector<BandRecord>& bands,
                                       double toleranceDeg) {
  BandImportResult r;
  int pick[4] = {-1, -1, -1, -1};
  if (!ChooseBaseBands(bands, toleranceDeg, r, pick)) return r;
  // Held in locals across the reset and put back before PlaceBands receives the model.
  const Vector3d pc = e.model.pc;
  const float accVolt = e.accVolt, wavelength = e.model.wavelength;
  e.ResetProject();
  e.model.pc = pc;
  e.accVolt = accVolt;
  e.model.wavelength = wavelength;
  PlaceBands(e.model, e, bands, toleranceDeg, pick, r);
  return r;
}

}  // namespace varnex
