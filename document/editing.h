// Editing commands that need more of the session than the pattern model and the construction
// record (model/editing_rules.h holds the rules they build on): one construction step per double
// click and undo (both forget the PC fit's zone axes), the choice of a lattice solution, key S's
// width from the band measurement, the PC fields, key T and the band-width automation. Each
// changes the session and sets request flags; the next frame recomputes. Messages and questions
// go through engine.dialogs with the system's fixed texts.
#pragma once

#include <cstdint>

#include "model/editing_rules.h"
#include "model/geometry.h"

namespace varnex {

class Engine;
struct BandMeasurement;
struct BravaisSolution;

// Extends the log by one step from the current selection ("Declared" mode): a pole at the
// crossing of the selected and previous trace, or a trace through the selected and previous pole.
void AddConstructionStep(Engine& e);

// Chooses row `row` of "Lattice solutions" from `solutions` (14 records, may be null) and checks
// the bands against it.
void ChooseLatticeSolution(Engine& e, int row, const BravaisSolution* solutions);

// The construction part of a double click that landed in panel `panel` at (u, v);
// `contentHeight` is the panel's content height in canvas pixels (for the solution row).
void DoubleClickConstruction(Engine& e, int panel, float u, float v, float contentHeight,
                             const BravaisSolution* solutions);

// Esc: one log step fewer, or the last base trace once the log is empty.
void UndoLastStep(Engine& e);

// Key S: the selected trace's width from its band profile.
void SetThetaFromProfile(Engine& e);

// Measures trace t of the loaded pattern on the CPU with the engine's calibration, keeps the
// result in measuredTrace / measuredBand and returns it.
const BandMeasurement& MeasureTrace(Engine& e, int t);

// The PC fields: the PC as shown (y and z in units of the image height).
void SetPcFromShown(Engine& e, float x, float y, float z);

// Key T: removes the selected derived trace and every later one, with all band widths.
void RemoveTracesFrom(Engine& e);

// Key P, in "All with" mode only: proposes the next zone (reusing the zone list once a band
// connection exists), makes the proposal's target the selected trace and adds the band width
// with the proposal as it then stands, also when the automation found nothing new.
void AutomateNextBandWidth(Engine& e);
// Key O: removes the last band connection and rejects the automation's last choice.
void RejectAutomatedBandWidth(Engine& e);

}  // namespace varnex
