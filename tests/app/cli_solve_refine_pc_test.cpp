// `varnex solve --refine-pc` on the demo silicon pattern opened with a wrong PC: the refined PC
// in text and JSON, the row it takes, nothing written, nothing changed without the option.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <string>

#include "support/cli_run.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using nlohmann::json;
using testsupport::Quote;
using testsupport::Varnex;

namespace {

// A copy of the demo pattern and its project.
fs::path DemoCopy() {
  const fs::path dir = testsupport::ScratchDir();
  for (const char* name : {"si_in.tif", "si_in.gpd"})
    fs::copy_file(testsupport::SourceDir() / "examples" / name, dir / name);
  return dir / "si_in.tif";
}

json Solve(const fs::path& image, const std::string& extra) {
  const testsupport::CommandResult r = Varnex("solve --json " + extra + " " + Quote(image));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return json::parse(r.out);
}

// Off by (0.0108, -0.009, 0.0095) from the project's PC.
const char* kWrongPc = "--pc 0.53,0.145,0.495";

}  // namespace

TEST(CliSolveRefinePc, TheDemoPatternGivesBackItsPcFromAWrongOne) {
  const fs::path image = DemoCopy();
  const std::string gpd = testsupport::FileBytes(image.parent_path() / "si_in.gpd");
  const json plain = Solve(image, "");
  const json& truth = plain["pc"];

  const json j = Solve(image, std::string("--refine-pc ") + kWrongPc);
  ASSERT_TRUE(j.contains("pcRefinement")) << j.dump();
  const json& r = j["pcRefinement"];
  EXPECT_EQ(r["row"], 2);
  EXPECT_EQ(r["symbol"], "cF");
  ASSERT_TRUE(r["determined"].get<bool>());
  EXPECT_TRUE(r["zRefined"].get<bool>());
  EXPECT_EQ(r["declared"], j["pc"]);
  EXPECT_NEAR(r["declared"][0].get<double>(), 0.53, 1e-6);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(r["pc"][k].get<double>(), truth[k].get<double>(), 0.003);
    const double sigma = r["sigma"][k].get<double>();
    EXPECT_GT(sigma, 0);
    EXPECT_LT(sigma, 0.01);
  }
  EXPECT_EQ(r["bands"], 7);
  EXPECT_EQ(r["widths"], 7);
  EXPECT_LT(r["rmsAngle"].get<double>(), 0.05);

  const testsupport::CommandResult text = Varnex(std::string("solve --refine-pc ") + kWrongPc + " " + Quote(image));
  ASSERT_EQ(text.exitCode, 0) << text.err;
  const size_t at = text.out.find("PC refined:       ");
  ASSERT_NE(at, std::string::npos) << text.out;
  const std::string line = text.out.substr(at, text.out.find('\n', at) - at);
  char expected[64];
  std::snprintf(expected, sizeof expected, "%.4f %.4f %.4f", r["pc"][0].get<double>(), r["pc"][1].get<double>(),
                r["pc"][2].get<double>());
  EXPECT_NE(line.find(expected), std::string::npos) << line;
  EXPECT_NE(line.find("with row 2 (cF), 7 bands, 7 widths"), std::string::npos) << line;
  EXPECT_NE(line.find("declared 0.5300 0.1450 0.4950"), std::string::npos) << line;
  // The project is read, never written.
  EXPECT_EQ(testsupport::FileBytes(image.parent_path() / "si_in.gpd"), gpd);
}

TEST(CliSolveRefinePc, WithoutTheOptionNothingChanges) {
  const fs::path image = DemoCopy();
  json with = Solve(image, std::string("--refine-pc ") + kWrongPc);
  const json without = Solve(image, kWrongPc);
  EXPECT_FALSE(without.contains("pcRefinement"));
  with.erase("pcRefinement");
  EXPECT_EQ(with, without);
  const testsupport::CommandResult text = Varnex("solve " + Quote(image));
  EXPECT_EQ(text.out.find("PC refined"), std::string::npos) << text.out;
}

// The chosen row is refined; a row the search did not find is no choice, and the row ranked first
// is taken instead.
TEST(CliSolveRefinePc, TheSelectedRowIsTheOneRefined) {
  const fs::path image = DemoCopy();
  const json cubic = Solve(image, "--refine-pc")["pcRefinement"];
  const json triclinic = Solve(image, "--refine-pc --select 13")["pcRefinement"];
  EXPECT_EQ(cubic["row"], 2);
  EXPECT_EQ(triclinic["row"], 13);
  EXPECT_EQ(triclinic["symbol"], "aP");
  // A triclinic cell follows any PC along its directions: only the widths hold the PC, and its
  // uncertainty is the larger for it.
  ASSERT_TRUE(cubic["determined"].get<bool>());
  ASSERT_TRUE(triclinic["determined"].get<bool>());
  for (int k = 0; k < 3; ++k)
    EXPECT_GT(triclinic["sigma"][k].get<double>(), cubic["sigma"][k].get<double>()) << k;
  const json notFound = Solve(image, "--refine-pc --select 0");   // cP: not found on silicon
  EXPECT_FALSE(notFound["solutions"][0]["found"].get<bool>());
  EXPECT_EQ(notFound["pcRefinement"]["row"], 2);
}

TEST(CliSolveRefinePc, HelpDocumentsTheOptionAndItsKeys) {
  const testsupport::CommandResult help = Varnex("solve --help");
  EXPECT_EQ(help.exitCode, 0);
  for (const char* key : {"--refine-pc", "pcRefinement", "determined", "zRefined", "declared", "widths",
                          "rmsAngle", "widthRms", "PC refined:"})
    EXPECT_NE(help.out.find(key), std::string::npos) << key;
}
