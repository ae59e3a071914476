// Pointing in the views: the hit tests of traces and poles in the gnomonic, stereographic and
// Funk panels and what a pick selects. Positions (u, v) are relative to a panel's content, 0 to 1
// from its top-left corner (the window manager's HitTest); the detector-frame direction under the
// cursor of the sphere views is FromViewFrame(rotMx, StereoUnproject(2u - 1, 2v - 1)).
#pragma once

#include "model/geometry.h"

namespace varnex {

struct Construction;
struct PatternModel;

// Tolerances of the hit tests.
constexpr float kTracePickOffset = 0.0125f;      // gnomonic: offset from the line, pattern units
constexpr float kPolePickDistance2 = 0.0005f;    // gnomonic: squared distance, pattern units
constexpr float kSphereTracePick = 0.02f;        // |n . d|: about 1.15 deg from the great circle
constexpr float kSpherePolePickDeg = 2.0f;
constexpr float kFunkTracePick = 0.999f;         // |n . d|: normal within about 2.6 deg
constexpr float kFunkPolePick = 0.01f;           // |p . d|: within about 0.57 deg of the zone circle

Vector3d DirectionUnderCursor(const PatternModel& m, float u, float v);

// Each returns the picked trace or drawn pole, or -1. Trace candidates are all traces, or the
// traces of the selected zone when the pick scope is "Zone"; a pole must pass the multiplicity
// limit of "All with" (its number of traces at least minPoleMultiplicity). `zoom` is the
// gnomonic panel's zoom.
int PickTraceGnomonic(const PatternModel& m, float zoom, float u, float v);
int PickPoleGnomonic(PatternModel& m, float zoom, float u, float v);   // also sets hoveredPole
int PickTraceSphere(const PatternModel& m, float u, float v);
int PickPoleSphere(const PatternModel& m, float u, float v);
int PickTraceFunk(const PatternModel& m, float u, float v);
int PickPoleFunk(const PatternModel& m, float u, float v);

// A trace pick: it becomes the selected trace (in the gnomonic panel only while "2D" is off;
// otherwise only the band proposal's reference changes) and the proposal's reference.
void SelectTrace(PatternModel& m, Construction& c, int trace, bool inGnomonicPanel);
// A pole pick: a declared pole in "Declared" mode, a crossing in "All with" mode, where the band
// proposal of the crossing follows and its target becomes the selected trace.
void SelectPole(PatternModel& m, Construction& c, int pole);
// The dashed trace through the selected and previous declared poles, all zero when it cannot be
// built or repeats a trace.
void UpdatePreviewTrace(PatternModel& m, Construction& c);

}  // namespace varnex
