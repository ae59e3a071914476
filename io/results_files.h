// What the results export (Ctrl+S) writes, without GL: the results folder beside the pattern,
// which views are due, the file names and the band profile's suffix, size and text lines.
//
//   const varnex::ResultsPlan plan = varnex::PlanResults(engine);   // document/results_plan.h
//   varnex::CreateResultsFolder(engine.pattern);          // folder/Results/name
//   varnex::ResultFilePath(engine.pattern, "_gnomonic.png");
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "io/pattern_identity.h"
#include "model/pattern_model.h"

namespace varnex {

inline constexpr const char* kGnomonicSuffix = "_gnomonic.png";
inline constexpr const char* kStereographicSuffix = "_stereographic.png";
inline constexpr const char* kFunkSuffix = "_Funk.png";
inline constexpr const char* kReciprocalSuffix = "_Reciprocal.png";
inline constexpr const char* kMasterPatternFunkSuffix = "_MP_Funk.png";

// folder/Results/name.
std::filesystem::path ResultsFolder(const PatternIdentity& pattern);
// Creates folder/Results and folder/Results/name where missing. False when the results folder
// is not there afterwards, or when the pattern's name would lead out of it ("", ".", "..").
bool CreateResultsFolder(const PatternIdentity& pattern);
// ResultsFolder(pattern) / (name + suffix).
std::filesystem::path ResultFilePath(const PatternIdentity& pattern, const std::string& suffix);

// The views the export writes for the engine's present state.
struct ResultsPlan {
  bool gnomonic = true;
  bool stereographic = true;
  bool funk = false;               // showFunk
  bool reciprocal = false;         // showReciprocal
  bool masterPatternFunk = false;  // masterPatternLoaded
  bool profile = false;            // a trace is selected
  bool operator==(const ResultsPlan&) const = default;
};

// The selected trace's (h k l) when a lattice solution is selected and the trace has indices.
bool SelectedTraceIndices(const PatternModel& model, MillerIndex& hkl);

// "(1 -1 0)_filter=5" with a selected solution, else "filter=5"; the file is
// name + "_profile_" + suffix + ".png".
std::string ProfileSuffix(bool solutionSelected, const MillerIndex& hkl, int32_t derivativeFilter);
std::string ProfileFileSuffix(const PatternModel& model);

// The profile image is 800 wide and 800 * (h + barHeight) / w high for the band-profile panel's
// content w x h: this is its vertical scale (h + barHeight) / w. 1 for an empty panel.
float ProfileScaleY(int32_t contentWidth, int32_t contentHeightWithBar);

// The numbers the band-profile drawing yields for the selected trace.
struct ProfileNumbers {
  float amplitude = 0;       // intensity amplitude
  float meanHalfWidth = 0;   // mean half-width angle
  float asymmetry = 0;
};

// The four text lines drawn on the profile image: "(h k l)" (empty without a solution),
// "I ampl %.3f", theta (glyph code 144) + " aver %.3f", theta + " asym %.3f".
struct ProfileTextLines {
  char line[4][64] = {};
};
ProfileTextLines ProfileText(bool solutionSelected, const MillerIndex& hkl,
                             const ProfileNumbers& numbers);

}  // namespace varnex
