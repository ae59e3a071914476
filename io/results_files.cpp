// Paths, plan and profile texts of the results export.
#include "io/results_files.h"

#include <cstdio>
#include <system_error>

namespace varnex {

namespace fs = std::filesystem;

namespace {

// Builds the folder, file names and text lines of the results export from a pattern's identity and
// the model's selection. Paths go through ResultsFolder, so the folder that is created and the
// files placed in it agree. The profile's name and its drawn text both depend on whether a
// solution and a trace are selected, which SelectedTraceIndices decides.
constexpr char kThetaGlyph = char(144);

bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

fs::path ResultsFolder(const PatternIdentity& pattern) {
  return fs::path(pattern.folder) / "Results" / pattern.name;
}

bool CreateResultsFolder(const PatternIdentity& pattern) {
  if (!PlainName(pattern.name)) return false;
  std::error_code ec;
  // create_directory makes one level at a time, so Results must come before the pattern's folder.
  // The error code is not tested because the closing is_directory check decides, also when both
  // folders existed before.
  fs::create_directory(fs::path(pattern.folder) / "Results", ec);
  const fs::path folder = ResultsFolder(pattern);
  fs::create_directory(folder, ec);
  return fs::is_directory(folder, ec);
}

fs::path ResultFilePath(const PatternIdentity& pattern, const std::string& suffix) {
  return ResultsFolder(pattern) / (pattern.name + suffix);
}

bool SelectedTraceIndices(const PatternModel& m, MillerIndex& hkl) {
  if (m.selectedSolutionIndex < 0 || m.selectedTrace < 0 || m.selectedTrace >= m.traceCount)
    return false;
  hkl = m.traceIndices[size_t(m.selectedTrace)];
  return true;
}

std::string ProfileSuffix(bool solutionSelected, const MillerIndex& hkl, int32_t derivativeFilter) {
  char s[96];
  if (solutionSelected)
    std::snprintf(s, sizeof s, "(%d %d %d)_filter=%d", hkl.h, hkl.k, hkl.l, derivativeFilter);
  else
    std::snprintf(s, sizeof s, "filter=%d", derivativeFilter);
  return s;
}

std::string ProfileFileSuffix(const PatternModel& model) {
  MillerIndex hkl;
  // When this is false `hkl` is not filled in, and ProfileSuffix does not read it. With (1 -1 0)
  // and filter 5 the result is "_profile_(1 -1 0)_filter=5.png".
  const bool indexed = SelectedTraceIndices(model, hkl);
  return "_profile_" + ProfileSuffix(indexed, hkl, model.derivativeFilter) + ".png";
}

float ProfileScaleY(int32_t contentWidth, int32_t contentHeightWithBar) {
  if (contentWidth <= 0 || contentHeightWithBar <= 0) return 1;
  return float(contentHeightWithBar) / float(contentWidth);
}

ProfileTextLines ProfileText(bool solutionSelected, const MillerIndex& hkl,
                             const ProfileNumbers& n) {
  ProfileTextLines t;
  if (solutionSelected) std::snprintf(t.line[0], sizeof t.line[0], "(%d %d %d)", hkl.h, hkl.k, hkl.l);
  std::snprintf(t.line[1], sizeof t.line[1], "I ampl %.3f", double(n.amplitude));
  std::snprintf(t.line[2], sizeof t.line[2], "%c aver %.3f", kThetaGlyph, double(n.meanHalfWidth));
  std::snprintf(t.line[3], sizeof t.line[3], "%c asym %.3f", kThetaGlyph, double(n.asymmetry));
  return t;
}

}  // namespace varnex
