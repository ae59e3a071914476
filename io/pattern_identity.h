// Where the current pattern image is.
#pragma once

#include <string>

namespace varnex {

// Folder, base name and extension of the current pattern image.
struct PatternIdentity {
  std::string folder, name, extension;
};

}  // namespace varnex
