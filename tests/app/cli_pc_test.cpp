// `varnex pc convert`, and `--pc X,Y,Z --pc-convention NAME` on `solve` and `info`, run as a
// user runs them.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "document/project_file.h"
#include "document/engine.h"
#include "support/image_fixtures.h"
#include "support/synthetic_pattern.h"
#include "support/cli_run.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using nlohmann::json;
using testsupport::FileBytes;
using testsupport::Quote;
using testsupport::Varnex;

namespace {

// A cubic F construction of known PC on a 400 x 300 image, where the conventions differ.
constexpr float kPcX = 0.52f, kPcY = 0.30f, kPcZ = 0.62f;
fs::path WriteCubicProject(const fs::path& dir) {
  auto e = std::make_unique<varnex::Engine>();
  testsupport::SyntheticOptions o;
  o.cell = {4.05, 4.05, 4.05, 90, 90, 90};
  o.centring = 'F';
  o.orientation = testsupport::EulerOrientation(20, 35, 10);
  o.pc = {kPcX, kPcY, kPcZ};
  o.y_to_x = 4.0f / 3.0f;
  o.maxTraces = 24;
  testsupport::BuildSyntheticPattern(*e, o);
  const fs::path image = dir / "pattern.tif";
  testsupport::WriteGreyTiff8(image, testsupport::Gradient(400, 300));
  EXPECT_TRUE(varnex::SaveProject(*e, dir / "pattern.gpd"));
  return image;
}

}  // namespace

// A published pair (kikuchipy's reply in EMsoft issue 131): Oxford (0.48, 0.54, 0.51) on a
// 622 x 512 pattern with 50 um pixels is Bruker (0.48, 0.344, 0.62) and EMsoft (12.44, 79.88, 15861).
TEST(CliPc, ConvertGivesThePublishedValues) {
  const testsupport::CommandResult r =
      Varnex("pc convert 0.48,0.54,0.51 --from oxford --size 622,512 --pixel-size 50 --json");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const json j = json::parse(r.out);
  EXPECT_EQ(j["from"], "oxford");
  EXPECT_EQ(j["width"], 622);
  const json& v = j["values"];
  for (const char* name : {"varnex", "bruker", "edax", "oxford", "emsoft", "emsoft4"}) EXPECT_TRUE(v.contains(name)) << name;
  const double bruker[3] = {0.48, 0.344, 0.62};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(v["bruker"][size_t(i)].get<double>(), bruker[i], 6e-4);
  const double emsoft[3] = {12.44, 79.88, 15861};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(v["emsoft"][size_t(i)].get<double>(), emsoft[i], 5e-3);
  // EMsoft 4 counts xpc the other way; ypc and L are the same.
  EXPECT_NEAR(v["emsoft4"][0].get<double>(), -12.44, 5e-3);
  EXPECT_NEAR(v["oxford"][1].get<double>(), 0.54, 1e-12);
  // Varnex's y is Oxford's y measured from the other edge: H / W - y.
  EXPECT_NEAR(v["varnex"][1].get<double>(), 512.0 / 622 - 0.54, 1e-12);

  // One target, the size read from an image, readable text.
  const testsupport::CommandResult text =
      Varnex("pc convert 0.5192,0.154,0.4855 --from bruker --to edax --image " +
             Quote(testsupport::SourceDir() / "examples/si_in.tif"));
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_EQ(text.out, "edax     0.519200 0.846000 0.485500\n");
}

TEST(CliPc, ConvertRefusesWhatItCannotUse) {
  struct Case {
    const char* args;
    int exitCode;
    const char* message;
  };
  const Case cases[] = {
      {"pc convert 0.5,0.5,0.5 --from hkl --size 10,10", 1, "unknown PC convention 'hkl'"},
      {"pc convert 0.5,0.5,0.5 --to emsoft --size 10,10", 1, "needs --pixel-size"},
      {"pc convert 0.5,0.5 --size 10,10", 1, "three numbers"},
      {"pc convert 0.5,0.5,0.5", 1, "--image IMAGE or --size W,H"},
      {"pc convert 0.5,0.5,0.5 --size 0,10", 1, "--size"},
      {"pc convert 0.5,0.5,0.5 --image /nonexistent/p.tif", 2, "not a decodable image"},
  };
  for (const Case& c : cases) {
    const testsupport::CommandResult r = Varnex(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.args;
  }
}

// The PC given in Bruker's convention on a 4:3 pattern is the project's own PC: the same table;
// the same numbers read as Varnex's are another PC and another table. The project is not changed.
TEST(CliPc, SolveTakesThePcInTheNamedConvention) {
  const fs::path dir = testsupport::ScratchDir();
  const fs::path image = WriteCubicProject(dir);
  const std::string before = FileBytes(dir / "pattern.gpd");
  auto solve = [&](const std::string& extra) {
    const testsupport::CommandResult r = Varnex("solve --json " + extra + " " + Quote(image));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return json::parse(r.out.empty() ? "{}" : r.out);
  };
  const json plain = solve("");
  char bruker[96];
  std::snprintf(bruker, sizeof bruker, "--pc %.6f,%.6f,%.6f --pc-convention bruker", kPcX, kPcY * 4 / 3.0,
                kPcZ * 4 / 3.0);
  const json converted = solve(bruker);
  const json misread = solve(std::string(bruker).replace(std::string(bruker).find("bruker"), 6, "varnex"));
  const float truePc[3] = {kPcX, kPcY, kPcZ};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(converted["pc"][size_t(i)].get<double>(), truePc[i], 2e-6);
  const json& cf = plain["solutions"][2];
  ASSERT_TRUE(cf["found"].get<bool>());
  EXPECT_NEAR(cf["a"].get<double>(), 4.05, 0.02);
  // The same table to the precision the project file keeps the PC in.
  const json& same = converted["solutions"][2];
  ASSERT_TRUE(same["found"].get<bool>());
  EXPECT_NEAR(same["a"].get<double>(), cf["a"].get<double>(), 1e-5);
  EXPECT_EQ(same["indexed"], cf["indexed"]);
  EXPECT_NEAR(same["angleDeviation"].get<double>(), cf["angleDeviation"].get<double>(), 1e-4);
  // Misread, the PC is a third further out and lower down: the cubic fit degrades or fails.
  EXPECT_NEAR(misread["pc"][1].get<double>(), kPcY * 4 / 3.0, 1e-5);
  const json& worse = misread["solutions"][2];
  EXPECT_TRUE(!worse["found"].get<bool>() || worse["angleDeviation"].get<double>() > 10 * cf["angleDeviation"].get<double>() + 0.01)
      << worse;
  EXPECT_EQ(FileBytes(dir / "pattern.gpd"), before);

  const testsupport::CommandResult bad = Varnex("solve --pc 0.5,0.5,-0.1 " + Quote(image));
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("behind the screen"), std::string::npos) << bad.err;
}

TEST(CliPc, InfoReportsThePcInTheChosenConvention) {
  const fs::path dir = testsupport::ScratchDir();
  const fs::path image = WriteCubicProject(dir);
  const testsupport::CommandResult r = Varnex("info --json --pc-convention oxford " + Quote(image));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const json j = json::parse(r.out);
  EXPECT_EQ(j["pcConvention"]["name"], "oxford");
  // Oxford: y from the bottom edge in pattern widths, z in pattern widths.
  const double want[3] = {kPcX, 300.0 / 400 - kPcY, kPcZ};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(j["pcConvention"]["value"][size_t(i)].get<double>(), want[i], 1e-6);

  // --pc replaces the PC: the poles move with it.
  const testsupport::CommandResult moved = Varnex("info --json --pc 0.5,0.5,0.5 --pc-convention edax " + Quote(image));
  ASSERT_EQ(moved.exitCode, 0) << moved.err;
  const json m = json::parse(moved.out);
  // EDAX on a landscape pattern: y* and z* in pattern heights, y* from the bottom.
  EXPECT_NEAR(m["pc"][1].get<double>(), 0.5 * 0.75, 1e-6);
  EXPECT_NEAR(m["pc"][2].get<double>(), 0.5 * 0.75, 1e-6);
  EXPECT_NEAR(m["pcShown"][2].get<double>(), 0.5, 1e-6);
  ASSERT_FALSE(j["poles"].empty());
  EXPECT_NE(m["poles"][0]["direction"], j["poles"][0]["direction"]);

  const testsupport::CommandResult text = Varnex("info --pc-convention bruker " + Quote(image));
  EXPECT_NE(text.out.find("PC (bruker):      0.520000 0.400000 0.826667"), std::string::npos) << text.out;
}
