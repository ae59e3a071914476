// Running the built varnex binary from the command-line tests, and reading back what it wrote.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/test_support.h"

namespace testsupport {

// The path in single quotes for the shell.
inline std::string Quote(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// `varnex ARGS` through the shell.
inline CommandResult Varnex(const std::string& args) { return RunCommand(Quote(VarnexBinary()) + " " + args); }

// The whole file, "" when it cannot be read.
inline std::string FileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace testsupport
