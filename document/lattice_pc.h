// The PC refined with the lattice as the window and the command line run it: the bands taken
// from the pattern, the row, the frame's step and "Adopt".
#pragma once

#include "crystal/pc_refine.h"
#include "crystal/pc_calibration.h"

namespace varnex {

class Engine;

// The row the refinement takes: the chosen solution, else the row ranked first; -1 when
// neither is found.
int PcRefinementRow(const Engine& e);

// Refines the PC with solution `row` from every trace and the measured widths. Widths derived
// along zones (band-connection targets, provisional widths) are left out: they were derived
// with the declared PC and carry no information of their own. Allocates nothing.
PcRefinement RefinePcWithSolution(Engine& e, int row);

// The frame's step: with the refinement switched on, refines with PcRefinementRow into
// e.pcRefinement (an empty record otherwise). Inputs bit-identical to the last run's keep its
// result.
void RunPcRefinementStage(Engine& e);

// "Adopt" for the refined PC: when it is determined, the PC becomes it, through the shown
// values as "Adopt" of the four-zone fit sets them. True when the PC was set; `shown` (may be
// null) receives the shown-PC values.
bool AdoptRefinedPc(Engine& e, Vector3d* shown = nullptr);

// The lines the "PC determination" panel shows for the refinement under the four-zone fit's:
// the declared PC, the refined PC with its row (or why there is none) and its sigmas, in
// shown-PC units. None while the refinement is off.
constexpr int kPcRefinementLines = 3;
PcFitLines PcRefinementLines(const Engine& e);

}  // namespace varnex
