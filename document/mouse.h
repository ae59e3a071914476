// Pointing in the views: the hit tests of traces and poles in the gnomonic, stereographic and
// Funk panels, what a pick selects, the free-hand PC, the wheel edits and the right-button band
// proposal. Positions (u, v) are relative to a panel's content, 0 to 1 from its top-left corner
// (the window manager's HitTest); the detector-frame direction under the cursor of the sphere
// views is FromViewFrame(rotMx, StereoUnproject(2u - 1, 2v - 1)).
//
// The routing around these (controls first, moving and resizing panels, the rotation drags of
// the stereographic and reciprocal views) belongs to the window and the views.
#pragma once

#include <cstdint>

#include "gui/input.h"
#include "model/geometry.h"

namespace varnex {

class Engine;

// Tolerances of the hit tests.
constexpr float kTracePickOffset = 0.0125f;      // gnomonic: offset from the line, pattern units
constexpr float kPolePickDistance2 = 0.0005f;    // gnomonic: squared distance, pattern units
constexpr float kSphereTracePick = 0.02f;        // |n . d|: about 1.15 deg from the great circle
constexpr float kSpherePolePickDeg = 2.0f;
constexpr float kFunkTracePick = 0.999f;         // |n . d|: normal within about 2.6 deg
constexpr float kFunkPolePick = 0.01f;           // |p . d|: within about 0.57 deg of the zone circle

Vector3d DirectionUnderCursor(const Engine& e, float u, float v);

// Each returns the picked trace or drawn pole, or -1. Trace candidates are all traces, or the
// traces of the selected zone when the pick scope is "Zone"; a pole must pass the multiplicity
// limit of "All with" (its number of traces at least minPoleMultiplicity).
int PickTraceGnomonic(const Engine& e, float u, float v);
int PickPoleGnomonic(Engine& e, float u, float v);   // also sets hoveredPole
int PickTraceSphere(const Engine& e, float u, float v);
int PickPoleSphere(const Engine& e, float u, float v);
int PickTraceFunk(const Engine& e, float u, float v);
int PickPoleFunk(const Engine& e, float u, float v);

// A trace pick: it becomes the selected trace (in the gnomonic panel only while "2D" is off;
// otherwise only the band proposal's reference changes) and the proposal's reference.
void SelectTrace(Engine& e, int trace, bool inGnomonicPanel);
// A pole pick: a declared pole in "Declared" mode, a crossing in "All with" mode, where the band
// proposal of the crossing follows and its target becomes the selected trace.
void SelectPole(Engine& e, int pole);
// The dashed trace through the selected and previous declared poles, all zero when it cannot be
// built or repeats a trace.
void UpdatePreviewTrace(Engine& e);

// Press over the gnomonic panel with "free hand" on: the PC moves to the cursor.
void SetPcFreeHand(Engine& e, float u, float v);
// Shift+Ctrl drag in the Funk panel: the selected base trace takes the plane whose normal is
// under the cursor; nothing for a plane parallel to the pattern.
void MoveBaseTraceToCursor(Engine& e, float u, float v);

// Hover over a view panel: hoveredTrace and hoveredPole from that panel's picks (the reciprocal
// lattice view has its own pick). Other panels leave them.
void HoverPanel(Engine& e, int panel, float u, float v);

// The wheel over a panel, `delta` in units of 120 per notch. Returns true when the PC changed
// (the "Z=" field shows it).
bool ApplyMouseWheel(Engine& e, int panel, uint32_t flags, int delta);

// Right button over a view: the trace under the cursor becomes the band proposal's direction,
// with Ctrl its target and the selected trace.
void RightButtonPick(Engine& e, int panel, float u, float v, uint32_t flags);

}  // namespace varnex
