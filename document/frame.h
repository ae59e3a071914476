// The compute half of one frame: consume the request flags, bring the derived model up to date in
// a fixed order of stages, time each stage, and drive the animations. Drawing follows elsewhere.
#pragma once

#include <string>

namespace varnex {

class Engine;

// Stage labels as shown by the DEBUG overlay; each ends with one blank.
namespace frame_labels {
inline constexpr const char* kAllLines = "All lines, cross. ";
inline constexpr const char* kIntersections = "Calc. all inters. ";
inline constexpr const char* kBands = "Calc. all bands ";
inline constexpr const char* kShortestVectors = "Shortest vec. calc. ";
inline constexpr const char* kLattices = "Lattices calculation ";
inline constexpr const char* kDrawingSetup = "Drawing setup ";
inline constexpr const char* kDrawGnomonic = "Draw gnomonic ";
inline constexpr const char* kDrawStereographic = "Draw stereographic ";
inline constexpr const char* kDrawRadon = "Draw Radon ";
inline constexpr const char* kDrawZoom = "Draw Zoom ";
inline constexpr const char* kDrawProfiles = "Draw Profiles ";
inline constexpr const char* kDraw3D = "Draw 3D ";
inline constexpr const char* kDrawGui = "Draw GUI ";
}  // namespace frame_labels

// Steps 1 to 14 of a frame: requests, highlight blink, the frame stopwatch, rebuild, crossings
// when due, band derivation, shortest vectors, the drawn pole set, the zone of the selected pole,
// the mark and turn animations (the key C turn follows engine.sphereTurn), the lattice search when enabled, and indexing with the chosen
// solution. Appends one entry per stage to engine.clock.timings. Returns false (and does
// nothing) while no pattern is loaded.
bool RunComputeStages(Engine& e);

// Milliseconds of an entry's own duration, for the overlay's "%.2f ms".
double StageMilliseconds(const Engine& e, int entry);
// One line of the DEBUG overlay: the entry's label followed by its own duration, "%.2f ms".
std::string TimingLineText(const Engine& e, int entry);

// Key B: restarts the 3 s blink of the highlighted items.
void StartHighlight(Engine& e);

// Key C: starts the 500 ms turn once PrepareCentringTurn has prepared engine.sphereTurn.
void StartRotationAnimation(Engine& e);

}  // namespace varnex
