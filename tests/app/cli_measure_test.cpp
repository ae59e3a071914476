// `varnex measure` end to end on the demo silicon pattern: every trace with its verdict, the
// --trace choice, and --store writing the good widths with a backup of the old project first.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "support/test_support.h"

namespace fs = std::filesystem;
using nlohmann::json;
using testsupport::RunCommand;

namespace {

std::string FileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

testsupport::CommandResult Measure(const fs::path& cwd, const std::string& args) {
  return RunCommand("cd " + Quote(cwd) + " && " + Quote(testsupport::VarnexBinary()) + " measure " + args);
}

fs::path CopyDemo(const fs::path& dir) {
  for (const char* f : {"si_in.tif", "si_in.gpd"})
    fs::copy_file(testsupport::SourceDir() / "examples" / f, dir / f);
  return dir / "si_in.tif";
}

}  // namespace

TEST(CliMeasure, JsonListsEveryTraceOfTheDemoWithItsVerdict) {
  const fs::path dir = testsupport::ScratchDir();
  const fs::path image = CopyDemo(dir);
  const testsupport::CommandResult r = Measure(dir, "--json " + Quote(image));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const json j = json::parse(r.out);
  ASSERT_EQ(j["traces"].size(), 7u);
  const std::set<std::string> verdicts{"good", "weak", "ambiguous order", "no band"};
  int good = 0;
  for (int t = 0; t < 7; ++t) {
    const json& m = j["traces"][size_t(t)];
    EXPECT_EQ(m["trace"], t);
    EXPECT_TRUE(verdicts.count(m["verdict"].get<std::string>())) << m["verdict"];
    if (m["verdict"] == "good") {
      ++good;
      EXPECT_EQ(m["reason"], "");
      EXPECT_GT(m["theta"].get<double>(), 0.3);
      EXPECT_LT(m["theta"].get<double>(), 3.5);
      EXPECT_GE(m["order"].get<int>(), 1);
      // The demo holds the silicon cell: the nearest reflection is shown.
      EXPECT_TRUE(m.contains("bragg"));
    } else {
      EXPECT_NE(m["reason"], "");
    }
  }
  EXPECT_GE(good, 3);
  // Measuring writes nothing.
  EXPECT_FALSE(fs::exists(dir / "backup"));
  EXPECT_FALSE(fs::exists(dir / "Setup.ini"));

  const json one = json::parse(Measure(dir, "--json --trace 2 " + Quote(image)).out);
  ASSERT_EQ(one["traces"].size(), 1u);
  EXPECT_EQ(one["traces"][0], j["traces"][2]);
  EXPECT_NE(Measure(dir, "--trace 7 " + Quote(image)).exitCode, 0);
}

TEST(CliMeasure, StoreWritesTheGoodWidthsAfterABackup) {
  const fs::path dir = testsupport::ScratchDir();
  const fs::path image = CopyDemo(dir);
  const json before = json::parse(Measure(dir, "--json " + Quote(image)).out);
  const testsupport::CommandResult r = Measure(dir, "--json --store " + Quote(image));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const json j = json::parse(r.out);
  // A copy of the old project in backup/si_in/, then the widths in the project.
  ASSERT_TRUE(fs::is_directory(dir / "backup" / "si_in"));
  int copies = 0;
  for (const auto& e : fs::directory_iterator(dir / "backup" / "si_in")) copies += e.path().extension() == ".gpd";
  EXPECT_EQ(copies, 1);
  const json after = json::parse(Measure(dir, "--json " + Quote(image)).out);
  for (size_t t = 0; t < 7; ++t) {
    const json& m = before["traces"][t];
    const bool stored = m["verdict"] == "good";
    EXPECT_EQ(std::count(j["stored"].begin(), j["stored"].end(), int(t)), stored ? 1 : 0) << t;
    if (stored)
      EXPECT_NEAR(after["traces"][t]["storedTheta"].get<double>(), m["theta"].get<double>(), 1e-4) << t;
    else
      EXPECT_EQ(after["traces"][t]["storedTheta"], m["storedTheta"]) << t;
  }
}

TEST(CliMeasure, MeasuresWithAPatternCentreGivenInAnotherConvention) {
  const fs::path dir = testsupport::ScratchDir();
  const fs::path image = CopyDemo(dir);
  const std::string before = FileBytes(dir / "si_in.gpd");
  const json plain = json::parse(Measure(dir, "--json " + Quote(image)).out);
  // The project's own PC (0.5192, 0.154, 0.4855) in EDAX/TSL's convention: y from the bottom edge.
  const testsupport::CommandResult same =
      Measure(dir, "--json --pc 0.5192,0.846,0.4855 --pc-convention edax " + Quote(image));
  ASSERT_EQ(same.exitCode, 0) << same.err;
  const json j = json::parse(same.out);
  ASSERT_EQ(j["traces"].size(), plain["traces"].size());
  for (size_t t = 0; t < j["traces"].size(); ++t) {
    EXPECT_EQ(j["traces"][t]["verdict"], plain["traces"][t]["verdict"]) << t;
    EXPECT_NEAR(j["traces"][t]["theta"].get<double>(), plain["traces"][t]["theta"].get<double>(), 1e-3) << t;
  }
  // A detector 20 % closer changes what the widths measure.
  const json closer = json::parse(Measure(dir, "--json --pc 0.5192,0.154,0.3884 " + Quote(image)).out);
  int changed = 0;
  for (size_t t = 0; t < closer["traces"].size(); ++t)
    if (std::abs(closer["traces"][t]["theta"].get<double>() - plain["traces"][t]["theta"].get<double>()) > 0.05)
      ++changed;
  EXPECT_GT(changed, 0);
  EXPECT_NE(Measure(dir, "--pc 0.5,0.5 " + Quote(image)).exitCode, 0);
  // Without --store the project is not touched.
  EXPECT_EQ(FileBytes(dir / "si_in.gpd"), before);
}

// The traces are lines drawn on the pattern: measured with another PC, the circles across them
// are those of the same lines under that PC, so a band stays centred on its trace and its width
// changes only as the geometry does (about 1 % for 0.01 in y). Measured along the circles of the
// project's PC instead, the traces slid some 0.5 deg off their bands.
TEST(CliMeasure, AnotherPatternCentreKeepsTheTracesOnTheirBands) {
  const fs::path dir = testsupport::ScratchDir();
  const fs::path image = dir / "si.tif";
  const testsupport::CommandResult sim =
      RunCommand(Quote(testsupport::VarnexBinary()) + " simulate " + Quote(image) +
                 " --cell 5.431 --centring F --pc 0.52,0.154,0.597 --euler 210.57,1.39,192.95 --project");
  ASSERT_EQ(sim.exitCode, 0) << sim.err;
  const json atProjectPc = json::parse(Measure(dir, "--json --raw " + Quote(image)).out);
  for (const char* pc : {"0.52,0.144,0.597", "0.52,0.164,0.597", "0.51,0.154,0.607"}) {
    const testsupport::CommandResult r = Measure(dir, std::string("--json --raw --pc ") + pc + " " + Quote(image));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const json moved = json::parse(r.out);
    ASSERT_EQ(moved["traces"].size(), atProjectPc["traces"].size());
    int compared = 0;
    for (size_t t = 0; t < moved["traces"].size(); ++t) {
      const json &a = atProjectPc["traces"][t], &b = moved["traces"][t];
      if (a["verdict"] != "good" || b["verdict"] != "good") continue;
      ++compared;
      EXPECT_LT(std::abs(b["centreOffset"].get<double>() - a["centreOffset"].get<double>()), 0.1)
          << "PC " << pc << ", trace " << t;
      const double change = b["theta"].get<double>() / a["theta"].get<double>() - 1;
      EXPECT_LT(std::abs(change), 0.025) << "PC " << pc << ", trace " << t;
    }
    EXPECT_GE(compared, 4) << "PC " << pc;
  }
}
