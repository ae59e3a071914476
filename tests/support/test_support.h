// Helpers shared by the test programs: paths of the source tree and scratch folders.
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

// The repository root (for examples/ and tests/data/).
std::filesystem::path SourceDir();

// A fresh, empty folder under the system temp dir, unique to the calling test.
std::filesystem::path ScratchDir();

// The built varnex binary.
std::filesystem::path VarnexBinary();

// Runs a command through /bin/sh, captures stdout (and stderr when asked) and the exit code.
struct CommandResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};
CommandResult RunCommand(const std::string& commandLine);

}  // namespace testsupport
