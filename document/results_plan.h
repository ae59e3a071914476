// Which views the results export (Ctrl+S) writes for the session's present state.
#pragma once

#include "io/results_files.h"

namespace varnex {

class Engine;

ResultsPlan PlanResults(const Engine& engine);

}  // namespace varnex
