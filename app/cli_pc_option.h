// The pattern-centre options a verb can take: `--pc X,Y,Z --pc-convention NAME`, with
// `--pixel-size UM --binning N` for the EMsoft conventions. A verb adds them with AddPcOptions and,
// once its pattern is loaded, applies them with ApplyPcOptions (the project file is not changed).
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "app/cli_common.h"
#include "document/engine.h"
#include "model/pc_convention.h"

namespace varnex::cli {

struct PcOptions {
  std::string pc;                     // "X,Y,Z"; empty: keep the project's PC
  std::string convention = "varnex";  // of --pc, and the one the verb reports the PC in
  double pixelSize = 0;               // unbinned detector pixel [micrometres]
  double binning = 1;
};

void AddPcOptions(CLI::App* command, PcOptions& options);

// The convention named by the options; false with a one-line error for stderr when the name is
// unknown or EMsoft is named without a pixel size.
bool ResolvePcConvention(const PcOptions& options, PcConvention& convention, std::string& error);

// The detector of the loaded pattern: its image size in pixels, with the options' pixel size and
// binning.
DetectorGeometry GeometryOf(const Engine& engine, const PcOptions& options);

// With --pc given: converts it to pattern units and sets the engine's PC as the "X=", "Y=", "Z="
// fields would (pcChanged is requested; the caller recomputes). Without --pc nothing changes.
// False with a one-line error when the value or the convention cannot be used, or the PC would
// put the source point on or behind the screen (z <= 0).
bool ApplyPcOptions(const PcOptions& options, Engine& engine, std::string& error);

// What every verb on a pattern starts with: the convention checked, the pattern and its project
// loaded (LoadPatternForCli), the options' PC applied. Errors go to stderr; the result is kExitOk,
// 1 for an option that cannot be used or kExitInput for the image.
int LoadPatternWithPcOptions(const std::string& image, const PcOptions& options, LoadedPattern& out);

}  // namespace varnex::cli
