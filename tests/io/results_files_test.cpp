// The results export's GL-free half: folder, plan of files, profile names, sizes and texts.
#include "io/results_files.h"

#include <gtest/gtest.h>

#include "document/engine.h"
#include "document/results_plan.h"
#include "io/png_writer.h"
#include "support/test_support.h"

namespace varnex {
namespace {

namespace fs = std::filesystem;

TEST(ResultsFiles, FolderAndNamesLieBesideThePattern) {
  const PatternIdentity p{"/data", "scan1", "tif"};
  EXPECT_EQ(ResultsFolder(p), fs::path("/data/Results/scan1"));
  EXPECT_EQ(ResultFilePath(p, kGnomonicSuffix), fs::path("/data/Results/scan1/scan1_gnomonic.png"));
  // The suffix brings its own underscore and ".png", so the pattern's "tif" never reaches a
  // result's name.
  EXPECT_EQ(ResultFilePath(p, kMasterPatternFunkSuffix).filename(), "scan1_MP_Funk.png");
}

TEST(ResultsFiles, BothFolderLevelsAreCreatedAndAnExistingOneIsFine) {
  const fs::path dir = testsupport::ScratchDir();
  const PatternIdentity p{dir.string(), "scan1", "tif"};
  EXPECT_TRUE(CreateResultsFolder(p));
  EXPECT_TRUE(fs::is_directory(dir / "Results" / "scan1"));
  // The second call finds the folder made by the first and must still report success, or a
  // repeated export of the same pattern would fail.
  EXPECT_TRUE(CreateResultsFolder(p));
  // Appended to Results, these names give Results itself or the folder above it, not a folder of
  // the pattern's own, so they are refused.
  for (const char* name : {"", ".", ".."}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(CreateResultsFolder({dir.string(), name, "tif"}));
  }
}

TEST(ResultsFiles, PlanFollowsTheOptionalViewsAndTheSelection) {
  struct Case {
    const char* name;
    uint8_t funk, reciprocal, masterPattern;
    int32_t selectedTrace;
    ResultsPlan plan;
  };
  // Each middle row switches on one input, so a flag wired to the wrong file shows up as a
  // mismatch; the first two files are planned in every row.
  const Case cases[] = {
      // name                 Funk recip MP  trace   gnom  stereo Funk   recip  MP     profile
      {"nothing optional",    0,   0,    0,  -1,    {true, true, false, false, false, false}},
      {"Funk on",             1,   0,    0,  -1,    {true, true, true,  false, false, false}},
      {"reciprocal on",       0,   1,    0,  -1,    {true, true, false, true,  false, false}},
      {"master pattern",      0,   0,    1,  -1,    {true, true, false, false, true,  false}},
      {"trace selected",      0,   0,    0,   1,    {true, true, false, false, false, true}},
      {"stale selection",     0,   0,    0,   7,    {true, true, false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e;
    // With four traces the valid selections are 0 to 3: trace 1 gets a profile, while 7 points
    // past the end and must plan none.
    e.model.traceCount = 4;
    e.view.showFunk = c.funk;
    e.view.showReciprocal = c.reciprocal;
    e.masterPatternLoaded = c.masterPattern;
    e.model.selectedTrace = c.selectedTrace;
    EXPECT_EQ(PlanResults(e), c.plan);
  }
}

TEST(ResultsFiles, ProfileNameCarriesTheIndicesOnlyWithASolution) {
  Engine e;
  e.pattern = {"/data", "scan1", "tif"};
  e.model.traceCount = 3;
  e.model.selectedTrace = 2;
  e.model.derivativeFilter = 5;
  // The indices are stored before any solution is selected, so the first name proves that their
  // presence alone does not put them into it.
  e.model.traceIndices[2] = {1, -1, 0};
  EXPECT_EQ(ProfileFileSuffix(e.model), "_profile_filter=5.png");
  EXPECT_EQ(ResultFilePath(e.pattern, ProfileFileSuffix(e.model)).filename(),
            "scan1_profile_filter=5.png");
  e.model.selectedSolutionIndex = 4;
  EXPECT_EQ(ProfileFileSuffix(e.model), "_profile_(1 -1 0)_filter=5.png");
  // This inner part has neither the "_profile_" prefix nor the ".png" that ProfileFileSuffix adds.
  EXPECT_EQ(ProfileSuffix(true, {2, 0, -3}, 11), "(2 0 -3)_filter=11");
}

TEST(ResultsFiles, ProfileImageHeightFollowsThePanelAspect) {
  struct Case {
    int32_t w, hWithBar, fileHeight;
  };
  // The height comes from the panel with its bar: 800 * 220 / 400 = 440, and 800 * 320 / 300 =
  // 853.3 gives 853. Zero width would divide by zero, so the scale falls back to 1.
  const Case cases[] = {
      // w   h + bar  file height
      {400, 220, 440},   // 400 x 200 content, bar 20
      {800, 820, 820},
      {300, 320, 853},
      {0, 220, 800},     // a panel without size: square
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    int32_t width = 0, height = 0;
    ExportImageSize(800, 800, 1, ProfileScaleY(c.w, c.hWithBar), width, height);
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, c.fileHeight);
  }
}

TEST(ResultsFiles, ProfileTextLines) {
  const ProfileNumbers n{0.12345f, 1.5f, -0.25f};
  const ProfileTextLines with = ProfileText(true, {1, -1, 0}, n);
  EXPECT_STREQ(with.line[0], "(1 -1 0)");
  EXPECT_STREQ(with.line[1], "I ampl 0.123");
  // The space ends the hex escape; without it the "a" would be read as another hex digit.
  EXPECT_STREQ(with.line[2], "\x90 aver 1.500");
  EXPECT_STREQ(with.line[3], "\x90 asym -0.250");
  const ProfileTextLines without = ProfileText(false, {1, -1, 0}, n);
  // Without a solution the first line is emptied, not dropped, so the numbers keep their places.
  EXPECT_STREQ(without.line[0], "");
  EXPECT_STREQ(without.line[1], "I ampl 0.123");
}

}  // namespace
}  // namespace varnex
