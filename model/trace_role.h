// What a trace is to the views beyond its plain colour: the band proposal's reference, direction
// and target in the "2D" mode, otherwise the selected and the previous trace. Every view shows a
// role the same way (its colour, and in the line views a wider line); the hover is separate.
#pragma once

#include <cstdint>

#include "model/colour.h"
#include "model/pattern_model.h"

namespace varnex {

enum class TraceRole : uint8_t { Plain, Reference, Direction, Target, Selected, Previous };

// A trace that is several proposal roles shows the last of reference, direction, target; the
// selected trace shows as selected even when it is also the previous one.
inline TraceRole RoleOfTrace(const PatternModel& m, int t) {
  if (m.mode2D) {
    const BandProposal& bp = m.bandProposal;
    if (t == bp.target) return TraceRole::Target;
    if (t == bp.direction) return TraceRole::Direction;
    if (t == bp.reference) return TraceRole::Reference;
    return TraceRole::Plain;
  }
  if (t == m.selectedTrace) return TraceRole::Selected;
  if (t == m.previousTrace) return TraceRole::Previous;
  return TraceRole::Plain;
}

// The role's colour as stored (the views that pass colours reversed reverse it): yellow, blue and
// white for the proposal, the style's selected and previous colours, `plain` otherwise.
inline Colour TraceRoleColour(TraceRole role, const Colour& plain, const Colour& selected,
                              const Colour& previous) {
  switch (role) {
    case TraceRole::Reference: return {1, 1, 0, 1};
    case TraceRole::Direction: return {0, 0, 1, 1};
    case TraceRole::Target: return {1, 1, 1, 1};
    case TraceRole::Selected: return selected;
    case TraceRole::Previous: return previous;
    case TraceRole::Plain: break;
  }
  return plain;
}

}  // namespace varnex
