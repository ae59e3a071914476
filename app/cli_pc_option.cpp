// `--pc X,Y,Z --pc-convention NAME [--pixel-size UM] [--binning N]` for the verbs.
#include "app/cli_pc_option.h"

#include <iostream>

#include "model/geometry.h"

namespace varnex::cli {

// Carries a pattern centre from the command line into a loaded engine. AddPcOptions binds the
// options to the caller's PcOptions, which has to outlive the parsing. LoadPatternWithPcOptions
// then checks the convention, loads the pattern and applies the PC: a bad name costs no image
// load, and the conversion can use the size of the loaded pattern.
void AddPcOptions(CLI::App* command, PcOptions& o) {
  command->add_option("--pc", o.pc,
                      "Pattern centre X,Y,Z to use instead of the project's (in --pc-convention)");
  command->add_option("--pc-convention", o.convention,
                      "Convention of --pc and of the PC reported: " + PcConventionList())
      ->default_val("varnex");
  command->add_option("--pixel-size", o.pixelSize,
                      "Unbinned detector pixel size [micrometres] (EMsoft conventions)")
      ->check(CLI::PositiveNumber);
  command->add_option("--binning", o.binning, "Detector binning (EMsoft conventions)")
      ->default_val(1)
      ->check(CLI::PositiveNumber);
}

// `convention` may already be set when the result is false for want of a pixel size, so use it
// only after true.
bool ResolvePcConvention(const PcOptions& o, PcConvention& convention, std::string& error) {
  if (!ParsePcConvention(o.convention, convention)) {
    error = "varnex: unknown PC convention '" + o.convention + "' (known: " + PcConventionList() + ")";
    return false;
  }
  if (PcConventionNeedsPixelSize(convention) && !(o.pixelSize > 0)) {
    error = std::string("varnex: the ") + PcConventionName(convention) +
            " convention needs --pixel-size (the unbinned detector pixel in micrometres)";
    return false;
  }
  return true;
}

// A size or binning that is not positive becomes 1, which keeps a division by it defined.
// `pixelSize` passes unchanged, 0 included.
DetectorGeometry GeometryOf(const Engine& e, const PcOptions& o) {
  DetectorGeometry g;
  g.width = e.patternWidth > 0 ? e.patternWidth : 1;
  g.height = e.patternHeight > 0 ? e.patternHeight : 1;
  g.pixelSize = o.pixelSize;
  g.binning = o.binning > 0 ? o.binning : 1;
  return g;
}

bool ApplyPcOptions(const PcOptions& o, Engine& e, std::string& error) {
  PcConvention convention;
  // Checked before the return for an empty --pc, so true means a usable convention in either case.
  if (!ResolvePcConvention(o, convention, error)) return false;
  if (o.pc.empty()) return true;
  PcValue given;
  if (!ParsePcTriple(o.pc, given)) {
    error = "varnex: --pc takes three numbers X,Y,Z, not '" + o.pc + "'";
    return false;
  }
  const PcValue v = PcToVarnex(convention, given, GeometryOf(e, o));
  // The negated form refuses a NaN as well. It comes before the model is touched, so after an
  // error the engine still has the project's PC.
  if (!(v.z > 0)) {
    error = "varnex: --pc " + o.pc + " puts the source point on or behind the screen (z <= 0)";
    return false;
  }
  PatternModel& m = e.model;
  m.pc = {float(v.x), float(v.y), float(v.z)};
  // `pcShown` is derived from `pc` and has to be renewed with it, or the two would disagree.
  m.pcShown = PcToShown(m.pc, m.y_to_x);
  e.requests.pcChanged = 1;
  return true;
}

int LoadPatternWithPcOptions(const std::string& image, const PcOptions& o, LoadedPattern& out) {
  std::string error;
  PcConvention convention;
  if (!ResolvePcConvention(o, convention, error)) {
    std::cerr << error << "\n";
    return 1;
  }
  if (!LoadPatternForCli(image, out, error)) {
    std::cerr << error << "\n";
    return kExitInput;
  }
  if (!ApplyPcOptions(o, out.engine, error)) {
    std::cerr << error << "\n";
    return 1;
  }
  return kExitOk;
}

}  // namespace varnex::cli
