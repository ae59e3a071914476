// `varnex solve --refine-pc`: the PC refined with the lattice, as text and as JSON.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "document/engine.h"

namespace varnex::cli {

// The paragraph of the solve verb's help that describes the option and its output.
extern const char kRefinePcHelp[];

// The "pcRefinement" object of the JSON output.
nlohmann::json PcRefinementJson(const Engine& e);

// The "PC refined:" line of the text output (ends with a newline).
std::string PcRefinementText(const Engine& e);

}  // namespace varnex::cli
