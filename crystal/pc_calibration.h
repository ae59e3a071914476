// Pattern-centre fit from four indexed zone axes: the zone list of the "PC determination" panel
// and the geometric construction (two diagonals, their crossing S, the law of sines) that yields
// the PC from the angles the lattice metric gives between the zone axes.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "model/dialogs.h"
#include "model/geometry.h"
#include "model/pattern_model.h"

namespace varnex {

struct LatticeParams;

constexpr int kCalibrationZones = 4;
// Fewer drawn poles than this and the corner pick refuses to run.
constexpr int kMinPolesForAutoPick = 64;
// Two lattice lines, one per zone, eight of the construction.
constexpr int kPcFitMaxLines = 2 + kCalibrationZones + 8;
constexpr int kPcFitLineLength = 96;

// The text lines of the panel, as the text renderer takes them: single-byte character codes,
// 128, 129 and 134 standing for the Greek letters alpha, beta, gamma of the glyph atlas.
struct PcFitLines {
  char text[kPcFitMaxLines][kPcFitLineLength] = {};
  int32_t count = 0;

  std::string_view operator[](int i) const { return text[i]; }
};

// Appends one printf-formatted line (cut to kPcFitLineLength - 1 characters); ignored when full.
void AddPcFitLine(PcFitLines& lines, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Every intermediate of the construction, for the panel and for checks of the geometry.
struct PcFitDetail {
  float m13 = 0, c13 = 0, m24 = 0, c24 = 0;
  Vector2f s{};                      // crossing of the diagonals, pattern units
  float a1 = 0, a2 = 0, b1 = 0, b2 = 0;
  MillerIndex sUvw{};                // zone axis of S
  float rho[kCalibrationZones] = {}; // angles at the PC between S and zone i [rad]
  float phi = 0, psi = 0;            // angles at S between each diagonal and the direction to the PC
  float r = 0, rPsi = 0;             // distance S-PC from diagonal 1-3 and from diagonal 2-4
  float rx = 0, ry = 0, h = 0;       // foot point relative to S and height of the PC
  Vector3d pcShown{};                // the fit, x in pattern widths, y and z in pattern heights
  bool finite = false;
};

struct PcFitReport {
  PcFitLines lines;
  PcFitDetail detail;
  bool complete = false;   // four zones were present and the construction ran
};

class PcCalibration {
 public:
  PcCalibration() { Reset(); }

  std::array<MillerIndex, kCalibrationZones> zoneIndices{};
  std::array<Vector2f, kCalibrationZones> zonePositions{};
  int32_t zoneCount = 0;
  std::array<int32_t, kCalibrationZones> zonePoles{};
  float a = 1, b = 1, c = 1;
  float alpha = kPi / 2, beta = kPi / 2, gamma = kPi / 2;  // radians
  Vector3d fittedPc{};   // shown-PC units; all 0 while there is no usable fit

  // Empties the zone list and forgets the fit ("Reset", pattern loads, construction edits).
  void Reset();

  // Appends [u v w] at the selected crossing of the drawn pole set. Ignored when the list is full
  // and when no crossing is selected (there is no position to take). True when a zone was added.
  bool AddCalibrationZone(int32_t u, int32_t v, int32_t w, const PatternModel& model);

  // Appends the drawn poles nearest to the pattern corners (0, 0), (0, 1), (1, 1), (1, 0) with
  // their indices under the selected solution, reversed for poles that point away from the
  // pattern. Shows "Define at least 20 traces" when fewer than 64 poles are drawn.
  void AutoPickCalibrationZones(const PatternModel& model, Dialogs& dialogs);

  // The "Calib." button: `text` holds the index field. Three zeros ask for the corner pick, which
  // needs a selected solution; anything else adds one zone at the selected crossing.
  void Calibrate(const char* text, const PatternModel& model, Dialogs& dialogs);

  // One frame of the panel: copies the lattice parameters, follows the zone poles to their current
  // positions and, with four zones, runs the fit and stores it in `fittedPc`.
  PcFitReport ComputePcDetermination(const PatternModel& model, const LatticeParams& lattice);

  // "Adopt" takes `fittedPc` only when this holds.
  bool HasFit() const { return fittedPc.x != 0 || fittedPc.y != 0 || fittedPc.z != 0; }
};

// The index field's text as three integers: each is read from the text after the previous blank;
// when no further blank follows, the same remainder is read again ("1" gives 1 1 1).
MillerIndex ParseZoneIndices(const char* text);

}  // namespace varnex
