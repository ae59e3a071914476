// Start state of the engine and the reset to an empty project.
#include "document/engine.h"

#include <cstdlib>
#include <ctime>

#include "crystal/bragg.h"

namespace varnex {

Engine::Engine() {
  dialogs = &silentDialogs_;
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  model.wavelength = ElectronWavelength(accVolt);
  ResetProject();
  requests.SetAll();
}

void Engine::ResetProject() {
  connectionCount = 0;
  connections.Fill({});
  model.traceCount = 0;
  model.traces.Fill({});
  model.planeNormal.Fill({});
  model.traceWork.Fill({});
  model.profileWorkA.Fill(0);
  model.profileWorkB.Fill(0);
  poleCount = 0;
  polePositions.Fill({});
  poles.Fill({});
  for (SymmetryMark& m : model.symmetryMarks) m = {};
  model.symmetryMarkCount = 0;
  model.selectedSolution = nullptr;
  model.selectedSolutionIndex = -1;
  latticeSearchEnabled = 0;
  model.theta.Fill(0);
  model.ordersOfReflection.Fill(1);
  traceDrag = {};
  pcDrag = {};
  gnomonicZoom = 2;
  reciprocalZoom = 1;
  // As the "Declared" radio button does.
  workMode = 1;
  model.selectedTrace = model.previousTrace = model.hoveredTrace = -1;
  model.selectedPole = model.previousPole = model.hoveredPole = -1;
  model.previewTrace = {};
  model.tracePickScope = 1;
  model.mode2D = 0;
  reciprocalOption = 0;
  model.incorrectBand.Fill(0);
  // The zone listing and band proposal of the previous pattern mean nothing for the next one.
  model.zoneTraces.Fill(0);
  model.zoneTraceCount = 0;
  model.bandProposal = {};
  bandConnectionCount = 0;
  bandConnections.Fill({});
  // A new project has none of the old zone axes.
  pcCalibration.Reset();
  pcRefinement = {};
  pcRefineInputs.valid = false;
}

}  // namespace varnex
