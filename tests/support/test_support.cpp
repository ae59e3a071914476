// Paths and process helpers for the tests.
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace testsupport {

// Supplies paths fixed at build time, per-test scratch folders and a shell runner that takes
// stdout through a pipe and stderr through a temporary file. The process id in the temporary names
// keeps test programs running side by side apart.
std::filesystem::path SourceDir() { return VARNEX_SOURCE_DIR; }

std::filesystem::path VarnexBinary() { return VARNEX_BINARY; }

std::filesystem::path ScratchDir() {
  // The pointer is null outside a running test, hence the fallback name.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "_" + info->name() : "scratch";
  // Parameterised test names contain '/', which would otherwise create nested folders.
  for (char& c : name)
    if (c == '/') c = '_';
  auto dir = std::filesystem::temp_directory_path() /
             ("varnex-test-" + std::to_string(::getpid()) + "-" + name);
  // A second call within the same test empties the folder again.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

CommandResult RunCommand(const std::string& commandLine) {
  CommandResult result;
  auto errFile = std::filesystem::temp_directory_path() /
                 ("varnex-stderr-" + std::to_string(::getpid()) + ".txt");
  std::string full = commandLine + " 2>'" + errFile.string() + "'";
  FILE* pipe = ::popen(full.c_str(), "r");
  if (!pipe) return result;
  std::array<char, 4096> buffer{};
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.out.append(buffer.data(), n);
  int status = ::pclose(pipe);
  // A command ended by a signal has no exit code and reports -1, as does a failed popen.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream err(errFile, std::ios::binary);
  std::stringstream ss;
  ss << err.rdbuf();
  result.err = ss.str();
  std::filesystem::remove(errFile);
  return result;
}

}  // namespace testsupport
