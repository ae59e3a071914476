// The construction record of a session: the poles and the construction log built on the base
// traces, the band connections, the crossings found by the crossing stage, the work mode and the
// recompute requests. The pattern model holds the traces; this record holds what is built from
// them. The pipeline, the editing rules and the picks take it (with the pattern model) instead of
// the whole session.
#pragma once

#include <cstdint>

#include "model/fixed_array.h"
#include "model/geometry.h"
#include "model/pattern_model.h"

namespace varnex {

// What the next frame must recompute.
struct RecomputeRequests {
  uint8_t constructionChanged = 1, linesChanged = 1, pcChanged = 1, profileChanged = 1;
  void SetAll() { constructionChanged = linesChanged = pcChanged = profileChanged = 1; }
};

// A drag in a pattern view: where it started and where the pointer is.
struct DragPoints {
  Vector2f dragStart{}, dragCurrent{};
};

struct Construction {
  int32_t workMode = 1;   // 1 "Declared", 2 "All with"
  int32_t poleCount = 0;
  FixedArray<Vector2f, kMaxPoles> polePositions;
  FixedArray<Vector3d, kMaxPoles> poles;
  int32_t connectionCount = 0;
  FixedArray<Connection, kMaxConnections> connections;
  int32_t bandConnectionCount = 0;
  FixedArray<BandConnection, kMaxBandConnections> bandConnections;
  int32_t intersectionCount = 0;
  FixedArray<Vector2f, kMaxIntersectionPositions> intersectionPositions;
  uint8_t selectionIsTrace = 0;
  RecomputeRequests requests;
};

}  // namespace varnex
