// Opening a pattern in the engine: image numbers, the refusal of non-images, the save of the
// previous project, a vanished image, the project and its master pattern.
#include "document/pattern_load.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "io/key_value_file.h"
#include "support/image_fixtures.h"
#include "support/test_support.h"

using namespace varnex;
namespace fs = std::filesystem;

namespace {

// Engine and dialogs live side by side, and the engine holds the address of its neighbour. The
// dialogs are declared first, so they are destroyed last and the pointer stays good for the
// engine's whole life.
struct Session {
  Session() { engine.dialogs = &dialogs; }
  ScriptedDialogs dialogs;
  Engine engine;

  // State stays in the engine between calls, so a second call on one Session is a switch from the
  // first pattern to the next, with the save that goes with it.
  PatternLoadResult Load(const fs::path& image) {
    PatternIdentity id = PatternIdentityFromPath(image);
    return LoadPatternFile(engine, id.folder, id.name, id.extension);
  }
};

// Keys carry their own "=". A complete line can therefore be given as the key with an empty value,
// as in {"GPD file version=1.1", ""}. A failed ASSERT_TRUE returns from this helper alone; the
// calling test goes on.
void WriteProject(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& lines) {
  KeyValueFile file;
  for (const auto& [key, value] : lines) file.PutString(key, value);
  ASSERT_TRUE(file.Save(path));
}

}  // namespace

TEST(PatternLoad, IdentityFromPath) {
  PatternIdentity id = PatternIdentityFromPath("/data/scans/grain7.tif");
  EXPECT_EQ(id.folder, "/data/scans");
  EXPECT_EQ(id.name, "grain7");
  EXPECT_EQ(id.extension, "tif");
  // The ".." step is folded away, so one folder has one spelling. Just the last dot splits off the
  // extension: "v1.2.pattern.bmp" keeps its two earlier dots in the name.
  id = PatternIdentityFromPath("/data/scans/../scans/v1.2.pattern.bmp");
  EXPECT_EQ(id.folder, "/data/scans");
  EXPECT_EQ(id.name, "v1.2.pattern");
  EXPECT_EQ(id.extension, "bmp");
  id = PatternIdentityFromPath("relative.png");
  EXPECT_EQ(fs::path(id.folder), fs::current_path());
}

TEST(PatternLoad, ImageNumbersFollowTheWorkingImage) {
  struct Case {
    int w, h;
    int workW, workH, side;
    float scale, yToX;
  };
  // textureScale is the longer side of the working image over the texture side: 1600 / 2048 =
  // 0.78125 for the second row, 320 / 512 = 0.625 for the first. y_to_x is width over height, 120
  // / 400 = 0.3. Narrow sources are enlarged by a whole factor: 120 and 100 wide by 4, 200 wide by
  // 2, while 320 stays.
  const Case cases[] = {
      // source      working image   side   textureScale  y_to_x
      {320, 240,     320, 240,       512,   0.625f,       4.0f / 3.0f},
      {120, 400,     480, 1600,      2048,  0.78125f,     0.3f},
      {200, 100,     400, 200,       512,   0.78125f,     2.0f},
      {100, 100,     400, 400,       512,   0.78125f,     1.0f},
  };
  const fs::path dir = testsupport::ScratchDir();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    const fs::path image = dir / ("p" + std::to_string(c.w) + "x" + std::to_string(c.h) + ".tif");
    testsupport::WriteGreyTiff8(image, testsupport::Gradient(c.w, c.h));
    // A new engine for each size, so numbers left by the previous image cannot pass for the result
    // of this one.
    Session s;
    PatternLoadResult r = s.Load(image);
    ASSERT_TRUE(r.loaded) << r.imageProblem;
    const Engine& e = s.engine;
    EXPECT_TRUE(s.dialogs.log.empty());
    EXPECT_EQ(e.patternLoaded, 1);
    EXPECT_EQ(e.pattern.name, image.stem().string());
    // patternWidth and patternHeight keep the size of the source, even where the working image is
    // larger: 120 here against 480 below for the second row.
    EXPECT_EQ(e.patternWidth, c.w);
    EXPECT_EQ(e.patternHeight, c.h);
    EXPECT_EQ(e.workingImage.width, c.workW);
    EXPECT_EQ(e.workingImage.height, c.workH);
    EXPECT_EQ(e.model.patternTextureSide, c.side);
    EXPECT_FLOAT_EQ(e.model.textureScale, c.scale);
    EXPECT_FLOAT_EQ(e.model.y_to_x, c.yToX);
    EXPECT_EQ(e.patternTexturePending, 1);
    EXPECT_FALSE(r.project.fileFound);
    EXPECT_FLOAT_EQ(e.accVolt, 20.0f);   // an empty project's defaults
    EXPECT_EQ(e.model.traceCount, 0);
  }
}

TEST(PatternLoad, NotAnImageLeavesEverythingAsItWas) {
  const fs::path dir = testsupport::ScratchDir();
  testsupport::WriteGreyTiff8(dir / "first.tif", testsupport::Gradient(320, 240));
  {
    // Both streams are temporaries that close at the end of their statement, so the files are
    // complete on disk before the first load.
    std::ofstream(dir / "notes.txt") << "not an image";
    std::ofstream(dir / "empty.tif");
  }
  Session s;
  ASSERT_TRUE(s.Load(dir / "first.tif").loaded);
  // Neither value is a default (20 and 0), and neither is on disk, so a reset or a re-read of the
  // project would show in the checks below.
  s.engine.accVolt = 30;
  s.engine.model.traceCount = 1;

  struct Case {
    const char* file;
    const char* message;
  };
  const Case cases[] = {
      {"notes.txt", "notes.txt is not valid image file"},
      {"empty.tif", "empty.tif is not valid image file"},
      {"absent.bmp", "absent.bmp is not valid image file"},
  };
  // The cases share one Session on purpose: after a refusal the engine must still be fit for the
  // next attempt.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    s.dialogs.log.clear();
    PatternLoadResult r = s.Load(dir / c.file);
    EXPECT_FALSE(r.loaded);
    EXPECT_FALSE(r.imageProblem.empty());
    ASSERT_EQ(s.dialogs.Messages(), std::vector<std::string>{c.message});
    EXPECT_EQ(s.engine.patternLoaded, 1);
    EXPECT_EQ(s.engine.pattern.name, "first");
    EXPECT_EQ(s.engine.patternWidth, 320);
    EXPECT_FLOAT_EQ(s.engine.accVolt, 30.0f);
    EXPECT_EQ(s.engine.model.traceCount, 1);
    // An accepted image makes the loader write the project it leaves. The absent file shows that
    // the image is judged before that save.
    EXPECT_FALSE(fs::exists(dir / "first.gpd"));   // not saved either
  }
}

TEST(PatternLoad, SwitchingSavesThePreviousProject) {
  const fs::path dir = testsupport::ScratchDir();
  testsupport::WriteGreyTiff8(dir / "a.tif", testsupport::Gradient(320, 240));
  testsupport::WriteGreyTiff8(dir / "b.tif", testsupport::Gradient(200, 200));
  Session s;
  ASSERT_TRUE(s.Load(dir / "a.tif").loaded);
  // 25 differs from the default 20, which tells a saved edit in a.gpd from a reset value, and the
  // old project from the new one in the engine.
  s.engine.accVolt = 25;
  ASSERT_TRUE(s.Load(dir / "b.tif").loaded);
  EXPECT_EQ(s.engine.pattern.name, "b");
  EXPECT_FLOAT_EQ(s.engine.accVolt, 20.0f);
  ASSERT_TRUE(fs::exists(dir / "a.gpd"));
  KeyValueFile saved;
  ASSERT_TRUE(saved.Load(dir / "a.gpd"));
  EXPECT_FLOAT_EQ(saved.GetFloat("Acc_volt="), 25.0f);
  // Opening a pattern does not create its project file; b.gpd would appear when b is saved.
  EXPECT_FALSE(fs::exists(dir / "b.gpd"));
}

TEST(PatternLoad, VanishedImageUnloadsSilently) {
  const fs::path dir = testsupport::ScratchDir();
  testsupport::WriteGreyTiff8(dir / "gone.tif", testsupport::Gradient(320, 240));
  Session s;
  ASSERT_TRUE(s.Load(dir / "gone.tif").loaded);
  // Lowered by hand, as the load raised it. The check below then proves that initDrawing did not
  // ask for a new texture from an image that is gone.
  s.engine.patternTexturePending = 0;
  fs::remove(dir / "gone.tif");
  EXPECT_FALSE(initDrawing(s.engine));
  EXPECT_EQ(s.engine.patternLoaded, 0);
  EXPECT_TRUE(s.dialogs.log.empty());
  EXPECT_EQ(s.engine.workingImage.width, 320);   // kept, idle
  EXPECT_EQ(s.engine.patternTexturePending, 0);
  EXPECT_FALSE(initDrawing(s.engine));           // nothing loaded: nothing to do
}

// The order matters because the shown PC needs y_to_x, which comes from the image size. With 320 x
// 240 it is 4/3, so the stored y of 0.3 is shown as 0.4 and the stored z of 0.6 as 0.8.
TEST(PatternLoad, ProjectIsReadAfterTheImage) {
  const fs::path dir = testsupport::ScratchDir();
  testsupport::WriteGreyTiff8(dir / "p.tif", testsupport::Gradient(320, 240));
  WriteProject(dir / "p.gpd", {{"Software version=1.2.0", ""},
                               {"GPD file version=1.1", ""},
                               {"MP_file=", ""},
                               {"Acc_volt=", "30.000000"},
                               {"Proj_center_x=", "0.400000"},
                               {"Proj_center_y=", "0.300000"},
                               {"Proj_center_z=", "0.600000"}});
  Session s;
  PatternLoadResult r = s.Load(dir / "p.tif");
  ASSERT_TRUE(r.loaded);
  EXPECT_TRUE(r.project.fileFound);
  EXPECT_FLOAT_EQ(s.engine.accVolt, 30.0f);
  EXPECT_FLOAT_EQ(s.engine.model.pc.y, 0.3f);
  // The panel shows y and z in pattern heights: y * w / h of the working image.
  EXPECT_NEAR(s.engine.model.pcShown.y, 0.4f, 1e-6f);
  EXPECT_NEAR(s.engine.model.pcShown.z, 0.8f, 1e-6f);
  EXPECT_EQ(s.engine.masterPatternLoaded, 0);
  EXPECT_EQ(s.engine.view.showMasterPattern, 0);
}

TEST(PatternLoad, MasterPatternNamedByTheProject) {
  const fs::path dir = testsupport::ScratchDir();
  testsupport::WriteGreyTiff8(dir / "p.tif", testsupport::Gradient(320, 240));
  testsupport::WriteGreyTiff8(dir / "mp.tif", testsupport::HorizontalRamp(1000, 1000));
  testsupport::WriteGreyTiff8(dir / "mp_999.tif", testsupport::HorizontalRamp(1000, 999));
  struct Case {
    std::string mpFile;
    bool loaded;
  };
  // The 1000 x 1000 image is taken and the 1000 x 999 one refused: a single missing row is enough.
  const Case cases[] = {
      {(dir / "mp.tif").string(), true},
      {"mp.tif", true},   // relative: beside the pattern
      {(dir / "mp_999.tif").string(), false},
      {(dir / "absent.tif").string(), false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mpFile);
    WriteProject(dir / "p.gpd", {{"MP_file=", c.mpFile}});
    // A fresh engine is needed here. A second load in the same Session would first save the
    // project in memory over the p.gpd just written.
    Session s;
    ASSERT_TRUE(s.Load(dir / "p.tif").loaded);
    // The path stays as the project wrote it, neither made absolute nor cleared when its image
    // cannot be used.
    EXPECT_EQ(s.engine.mpFile, c.mpFile);
    EXPECT_EQ(s.engine.masterPatternLoaded, c.loaded);
    EXPECT_EQ(s.engine.view.showMasterPattern, c.loaded);
    EXPECT_EQ(s.engine.masterPatternTexturePending, c.loaded);
  }

  // Reopening saves the project first; a master pattern that fails to load then hides the panel
  // but keeps the texels of the last one that loaded: a ramp from black to white.
  Session s;
  WriteProject(dir / "p.gpd", {{"MP_file=", "mp.tif"}});
  ASSERT_TRUE(s.Load(dir / "p.tif").loaded);
  ASSERT_EQ(s.engine.masterPatternLoaded, 1);
  // Changed in memory alone. The load below writes this name to p.gpd and then reads it back,
  // which is how the failing master pattern gets into the project.
  s.engine.mpFile = "mp_999.tif";
  ASSERT_TRUE(s.Load(dir / "p.tif").loaded);
  EXPECT_EQ(s.engine.mpFile, "mp_999.tif");
  EXPECT_EQ(s.engine.masterPatternLoaded, 0);
  EXPECT_EQ(s.engine.view.showMasterPattern, 0);
  // Texels take three bytes, so index 1023 * 3 is the first byte of texel 1023, the white end of a
  // row. The margins of 2 leave room for rounding when the ramp is resampled.
  EXPECT_LE(s.engine.masterPatternStaging[0], 2);
  EXPECT_GE(s.engine.masterPatternStaging[1023 * 3], 253);
}

TEST(PatternLoad, CorruptedConnectionsAreReportedAfterTheSwitch) {
  const fs::path dir = testsupport::ScratchDir();
  testsupport::WriteGreyTiff8(dir / "p.tif", testsupport::Gradient(320, 240));
  // A pole at the crossing of traces 0 and 7 while the file holds no traces.
  WriteProject(dir / "p.gpd", {{"GPD file version=1.1", ""},
                               {"Nbr_of_lines=", "0"},
                               {"Nbr_of_connections=", "1"},
                               {"Connection[0]=2,0,7", ""}});
  Session s;
  // Bad connections do not refuse the pattern: the load succeeds and the damage is told in a
  // message.
  ASSERT_TRUE(s.Load(dir / "p.tif").loaded);
  // The warning is searched for among the messages, so others may stand before or after it.
  const std::vector<std::string> messages = s.dialogs.Messages();
  EXPECT_NE(std::find(messages.begin(), messages.end(),
                      "WaRNiNG !!!\nConnection table is corrupted.\nLine number is invalid."),
            messages.end());
}
