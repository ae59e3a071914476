// `varnex bench-window` as a user runs it, on SDL's offscreen driver: the JSON it prints, an idle
// window painting nothing, a turn resampling the Funk transform without integrating it, the
// user's folder left untouched, and a missing image.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "support/test_support.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

testsupport::CommandResult Bench(const fs::path& image, const std::string& args) {
  return testsupport::RunCommand("env -u DISPLAY SDL_VIDEODRIVER=offscreen LP_NUM_THREADS=4 '" +
                                 testsupport::VarnexBinary().string() + "' bench-window '" +
                                 image.string() + "' --json " + args);
}

TEST(BenchWindowVerb, IdlePaintsNothingATurnOnlyResamplesAndTheFolderStaysAsItWas) {
  const fs::path folder = testsupport::ScratchDir();
  fs::copy_file(testsupport::SourceDir() / "examples" / "si_in.tif", folder / "si_in.tif");
  fs::copy_file(testsupport::SourceDir() / "examples" / "si_in.gpd", folder / "si_in.gpd");
  const auto gpdTime = fs::last_write_time(folder / "si_in.gpd");

  testsupport::CommandResult r = Bench(folder / "si_in.tif", "--scenario idle --frames 20");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const json idle = json::parse(r.out);
  EXPECT_EQ(idle["scenario"], "idle");
  EXPECT_EQ(idle["ticks"], 20);
  EXPECT_EQ(idle["framesPainted"], 0) << "an idle window paints nothing";
  for (const auto& [name, count] : idle["passes"].items()) EXPECT_EQ(count, 0) << name;
  for (const char* key : {"frameMsMedian", "frameMsP90", "cpuMs", "wallMs", "firstFrameMs"})
    EXPECT_TRUE(idle.contains(key)) << key;

  r = Bench(folder / "si_in.tif", "--scenario turn-stereo --panels funk --frames 4");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const json turn = json::parse(r.out);
  EXPECT_EQ(turn["framesPainted"], 4) << "every tick of the drag paints";
  EXPECT_EQ(turn["passes"]["funkTransforms"], 0) << "a turn integrates no transform";
  EXPECT_GE(turn["passes"]["funkResamples"], 2);

  // The bench ran on copies: no settings, results or backups beside the pattern, and its
  // project untouched.
  EXPECT_FALSE(fs::exists(folder / "Setup.ini"));
  EXPECT_FALSE(fs::exists(folder / "Results"));
  EXPECT_FALSE(fs::exists(folder / "backup"));
  EXPECT_EQ(fs::last_write_time(folder / "si_in.gpd"), gpdTime);

  r = Bench(folder / "missing.tif", "");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("missing.tif"), std::string::npos) << r.err;
}

}  // namespace
