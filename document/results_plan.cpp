// Which views the results export writes.
#include "document/results_plan.h"

#include "document/engine.h"

namespace varnex {

// Turns the session's view switches, master pattern flag and selected trace into the export plan;
// a selection of -1 or of traceCount leaves out the profile.
ResultsPlan PlanResults(const Engine& engine) {
  ResultsPlan p;
  p.funk = engine.view.showFunk != 0;
  p.reciprocal = engine.view.showReciprocal != 0;
  p.masterPatternFunk = engine.masterPatternLoaded != 0;
  p.profile = engine.model.selectedTrace >= 0 && engine.model.selectedTrace < engine.model.traceCount;
  return p;
}

}  // namespace varnex
