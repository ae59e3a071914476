// The GL-free state of one session: the pattern model, the construction log, the band records,
// the settings and the calculators. CPlanesBand (the window's engine object) owns one of these
// beside its renderer and GUI; the command-line verbs and the tests use it directly.
#pragma once

#include <cstdint>
#include <string>

#include "crystal/lattice_calculator.h"
#include "crystal/lattice_params.h"
#include "crystal/pc_calibration.h"
#include "crystal/pc_refine.h"
#include "crystal/zone_axis.h"
#include "gui/style.h"
#include "gui/window_manager.h"
#include "io/backup.h"
#include "io/pattern_identity.h"
#include "io/pattern_image.h"
#include "model/band_measure.h"
#include "model/colour.h"
#include "model/construction.h"
#include "model/dialogs.h"
#include "model/direction_grid.h"
#include "model/fixed_array.h"
#include "model/geometry.h"
#include "model/pattern_model.h"
#include "model/pc_convention.h"
#include "model/stopwatch.h"
#include "model/view_geometry.h"

namespace varnex {

// Which optional panels are open and the diagnostic switches of "Setup.ini".
struct ViewFlags {
  uint8_t showFunk = 0, funkFiltered = 0, showZoom = 0, showMasterPattern = 0, showReciprocal = 0,
          showPcDetermination = 0, showLatticeSolutions = 0, showHelp = 0, showAbout = 0,
          showProfile = 0;
  uint8_t debugOverlay = 0, bazingaMode = 0, windowMaximized = 0;
};

class Engine : public Construction {
 public:
  Engine();

  // The shared record handed to views, window manager and calculators.
  PatternModel model;
  StyleBlock style;

  // Construction and band records.
  // Construction and band records: the poles, logs, crossings, work mode and requests are the
  // Construction record this class derives from (e.poles, e.connections, ...); the pipeline, the
  // editing rules and the picks take that record and the pattern model.
  float accVolt = 20;     // kV
  LatticeParams latticeParams;
  std::string mpFile;   // master-pattern image path
  Vector3d savedPc{};

  // Session state of the start-up table.
  double lengthTolerance = 0.02;   // lattice search, fraction
  double angleTolerance = 1.0;     // lattice search, degrees
  uint8_t latticeSearchEnabled = 0;  // the " HV=" box of "Lattice solution"
  int32_t allWithMultiplicity = 3;
  uint8_t freeHandPc = 0;
  uint8_t reciprocalOption = 0;      // key M
  float gnomonicZoom = 2;
  float reciprocalZoom = 1;
  DragPoints traceDrag, pcDrag;
  SphereTurn sphereTurn;   // the drag and key C turns of the sphere views
  ViewFlags view;
  float textScale = 1;
  PcConvention pcReadoutConvention = PcConvention::Bruker;   // of the PC read-out line
  uint8_t patternLoaded = 0;
  // Set while the pattern is known (from "Setup.ini") but its project has not been read yet: such
  // a project must never be saved, or the file would be replaced by an empty one.
  uint8_t projectUnread = 0;
  uint8_t initialised = 0;
  PatternIdentity pattern;
  int32_t patternWidth = 0, patternHeight = 0;
  // The pattern image enlarged k times (pattern pixel grid), and the master pattern's grey RGB
  // texels. The *TexturePending flags tell the renderer to refill its textures from them.
  ArgbImage workingImage;
  uint8_t patternTexturePending = 0;
  FixedArray<uint8_t, kMasterPatternStagingBytes> masterPatternStaging;
  uint8_t masterPatternLoaded = 0;
  uint8_t masterPatternTexturePending = 0;
  WindowManager windowManager;   // the panels' records, order and focus

  // Frame stage timings, animation clocks and the crossing stage's direction hash.
  FrameClock clock;
  DirectionGrid crossingGrid;

  // Shortest reciprocal vectors, the 14-type lattice search and indexing.
  LatticeCalculator lattice;
  // With fewer than five widths: the widths the search takes for the shape (the model's where
  // measured, derived along zones elsewhere) and which of them are provisional.
  int32_t provisionalWidthCount = 0;
  FixedArray<float, kMaxTraces> searchTheta;
  FixedArray<uint8_t, kMaxTraces> provisionalWidth;
  // Which provisional band is taken at a fraction of its derived length (a zone gives a multiple
  // of the plane's shortest vector), chosen by trying each, and the inputs it was chosen for.
  struct ProvisionalChoice {
    bool valid = false;
    int32_t count = 0;
    float theta[8] = {};
    Vector3d normal[8];
    uint8_t orders[8] = {};
    double tolA = 0, tolL = 0;
    float wavelength = 0;
    int32_t band = -1;     // -1: every band at its derived length
    int32_t divisor = 1;
  } provisionalChoice;

  // The four-zone PC fit and the search for three-trace zones (keys P and O).
  PcCalibration pcCalibration;
  ZoneAxisAutomation zoneAxis{&model};

  // The PC refined with the lattice (key F switches it; off at start), its last result, the
  // bands handed to it and the inputs of that run.
  uint8_t refinePcWithLattice = 0;
  PcRefinement pcRefinement;
  FixedArray<PcRefineBand, kMaxTraces> pcRefineBands;
  struct PcRefineInputs {
    bool valid = false;
    int32_t row = -1, count = 0;
    Vector3d pc{};
    Vec3 basis[3];
    FixedArray<PcRefineBand, kMaxTraces> bands;
  } pcRefineInputs;

  // The minute backup's clocks and the time of the last backup (set at construction).
  BackupSchedule backup;

  // The band-width correction of "Setup.ini" ("BAND_CAL_*=") and the last band measured on the
  // CPU for the band-profile panel and key S.
  BandCalibration bandCalibration;
  int32_t measuredTrace = -1;
  BandMeasurement measuredBand;

  // Where messages and questions go; never null (defaults to a silent recorder).
  Dialogs* dialogs = nullptr;
  // While the minute backup or the results export cannot write, the canvas shows why (empty
  // otherwise); the reason it last showed, so that a lasting failure is told once.
  std::string canvasNote;
  int32_t canvasNoteKind = 0;

  void ResetProject();

 private:
  ScriptedDialogs silentDialogs_;
};

}  // namespace varnex
