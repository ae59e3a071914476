// Editing operations: the base traces and the seeding of the construction, one construction step
// per double click, undo, band widths and their connections, nudges of a base trace, symmetry
// marks and the PC fields. Each changes the model and sets request flags; the next frame
// recomputes. Messages and questions go through engine.dialogs with the system's fixed texts.
#pragma once

#include <cstdint>

#include "model/geometry.h"

namespace varnex {

class Engine;
struct BravaisSolution;

// Panel ids that the construction double click distinguishes.
constexpr int kFunkPanelId = 1002;
constexpr int kLatticeSolutionsPanelId = 1008;

// Appends the twelve log steps that complete the quadrilateral of the four base traces
// (9 poles, 7 traces after the next rebuild). Only on an empty log.
void SeedConstruction(Engine& e);

// A base trace from a double click at (u, v) in the "Funk transform" panel: the plane whose
// normal is under the cursor. Returns false when the click is to be ignored entirely (the plane
// is parallel to the pattern); true otherwise, whether or not a trace was created.
bool AddBaseTraceFromFunk(Engine& e, float u, float v);

// A base trace drawn by dragging in the gnomonic panel (anchor `start`, direction towards start
// from `current`). Returns true when it was stored.
bool AddDrawnBaseTrace(Engine& e, const Vector2f& start, const Vector2f& current);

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

// Integrity of the log and of the trace and pole tables; reports with "WaRNiNG !!!" messages and
// repairs nothing. Returns the number of messages shown.
int ValidateTables(const Engine& e);

// Esc: one log step fewer, or the last base trace once the log is empty.
void UndoLastStep(Engine& e);

// Key A: declares the proposal's target band as derived from its reference through the zone
// shared with its direction plane. Returns 0, or the code of the refusal.
int AddNewBandWidth(Engine& e);

// Keys D and O.
void RemoveLastBandConnection(Engine& e);

// Forgets every band width and connection (asks first when `ask`).
void ResetBandWidths(Engine& e, bool ask);

// Key R: removes the selected band and every band derived from it.
void RemoveBands(Engine& e);

// Key S: the selected trace's width from its band profile.
void SetThetaFromProfile(Engine& e);

// Arrow keys: moves the selected base trace's plane normal by (dx, dy) steps of 0.0005 in
// stereographic coordinates while the "Funk transform" panel (id `focusedPanel`) has the focus.
void NudgeBaseTrace(Engine& e, int dx, int dy, int focusedPanel);

// Shift+digit: a 2-, 3-, 4- or 6-fold axis at the selected pole; 0 removes the newest mark.
void AddSymmetryMark(Engine& e, int order);

// The PC fields: the PC as shown (y and z in units of the image height).
void SetPcFromShown(Engine& e, float x, float y, float z);

// Key T: removes the selected derived trace and every later one, with all band widths.
void RemoveTracesFrom(Engine& e);

// Digits: toggles one order bit of the selected trace's ordersOfReflection.
void ToggleOrder(Engine& e, int bit);

// Key P, in "All with" mode only: proposes the next zone (reusing the zone list once a band
// connection exists), makes the proposal's target the selected trace and adds the band width
// with the proposal as it then stands, also when the automation found nothing new.
void AutomateNextBandWidth(Engine& e);
// Key O: removes the last band connection and rejects the automation's last choice.
void RejectAutomatedBandWidth(Engine& e);

}  // namespace varnex
