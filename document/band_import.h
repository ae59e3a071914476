// A project built from a band list: the session reset (keeping the PC, voltage and image size)
// between the two steps of model/band_list.h.
#pragma once

#include <vector>

#include "model/band_list.h"

namespace varnex {

class Engine;

// Builds the construction of `bands` into `e` (which it resets first, keeping the PC, voltage and
// image size already set): four base traces of well-spread bands, the seeded quadrilateral, then
// every other band as a trace through two poles of the construction whose plane lies within
// `toleranceDeg` of it, with poles at its crossings with the earlier traces. The widths of the
// bands go to their traces. Rebuilds the construction and derives nothing. A list that cannot
// give a project (r.error) leaves `e` as it was.
BandImportResult BuildProjectFromBands(Engine& e, const std::vector<BandRecord>& bands,
                                       double toleranceDeg);

}  // namespace varnex
