// Editing rules: the base traces and the seeding of the construction, band widths and their
// connections, nudges of a base trace, symmetry marks and the order bits. Each changes the pattern
// model and the construction record and sets request flags; the next frame recomputes. Messages
// and questions go through `dialogs` with the system's fixed texts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "model/geometry.h"

namespace varnex {

struct Construction;
struct DragPoints;
struct FrameClock;
struct PatternModel;
class Dialogs;

// Panel ids that the construction double click distinguishes.
constexpr int kFunkPanelId = 1002;
constexpr int kLatticeSolutionsPanelId = 1008;

// printf-style text of a message or question.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  char text[256];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// Appends one record to the construction log (nothing when the log is full).
void AppendConnection(Construction& c, uint16_t kind, int first, int second);

// Appends the twelve log steps that complete the quadrilateral of the four base traces
// (9 poles, 7 traces after the next rebuild). Only on an empty log.
void SeedConstruction(Construction& c);

// A base trace from a double click at (u, v) in the "Funk transform" panel: the plane whose
// normal is under the cursor. Returns false when the click is to be ignored entirely (the plane
// is parallel to the pattern); true otherwise, whether or not a trace was created.
bool AddBaseTraceFromFunk(PatternModel& m, Construction& c, float u, float v);

// A base trace drawn by dragging in the gnomonic panel (anchor `start`, direction towards start
// from `current`). Returns true when it was stored.
bool AddDrawnBaseTrace(PatternModel& m, Construction& c, DragPoints& drag, const Vector2f& start,
                       const Vector2f& current);

// Integrity of the log and of the trace and pole tables; reports with "WaRNiNG !!!" messages and
// repairs nothing. Returns the number of messages shown.
int ValidateTables(const PatternModel& m, const Construction& c, Dialogs& dialogs);

// Key A: declares the proposal's target band as derived from its reference through the zone
// shared with its direction plane. Returns 0, or the code of the refusal.
int AddNewBandWidth(PatternModel& m, Construction& c, Dialogs& dialogs, FrameClock& clock);

// Keys D and O.
void RemoveLastBandConnection(PatternModel& m, Construction& c);

// Forgets every band width and connection (asks first when `ask`).
void ResetBandWidths(PatternModel& m, Construction& c, Dialogs& dialogs, bool ask);

// Key R: removes the selected band and every band derived from it.
void RemoveBands(PatternModel& m, Construction& c, Dialogs& dialogs);

// Arrow keys: moves the selected base trace's plane normal by (dx, dy) steps of 0.0005 in
// stereographic coordinates while the "Funk transform" panel (id `focusedPanel`) has the focus.
void NudgeBaseTrace(PatternModel& m, Construction& c, int dx, int dy, int focusedPanel);

// Shift+digit: a 2-, 3-, 4- or 6-fold axis at the selected pole; 0 removes the newest mark.
void AddSymmetryMark(PatternModel& m, const Construction& c, FrameClock& clock, int order);

// Digits: toggles one order bit of the selected trace's ordersOfReflection.
void ToggleOrder(PatternModel& m, int bit);

}  // namespace varnex
