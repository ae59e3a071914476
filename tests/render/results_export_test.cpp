// The results export on the GL side: texture read-back into PNG files (channel order, rows,
// grey), which files a press of Ctrl+S writes for which state, the round frame of the
// stereographic image, and the band profile's size and text. The views are stand-ins that fill
// the view image with known colours; each view's own drawing is tested with the view.
#include "render/results_export.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "io/pattern_image.h"
#include "render/gl_test_context.h"
#include "support/test_support.h"

namespace varnex {
namespace {

namespace fs = std::filesystem;

// Hands back a pointer, so each test asserts it first; ASSERT_TRUE ends the test there, before the
// context is dereferenced.
RenderContext* Ctx() { return rendertest::ContextOrFail(); }

// Pixels are packed with red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. The cast drops
// the higher bits, so 0x00FF00 gives green 255 and the other two 0.
uint8_t Red(uint32_t argb) { return uint8_t(argb >> 16); }
uint8_t Green(uint32_t argb) { return uint8_t(argb >> 8); }
uint8_t Blue(uint32_t argb) { return uint8_t(argb); }

// Fills the bound target with (r, g, b) as stored, optionally only rows [top, bottom) counted
// from row 0 (the top of the view).
void Fill(float r, float g, float b, int top = 0, int bottom = 800) {
  // The scissor box confines glClear to the requested rows. It must be switched off again, or
  // later clears and drawing would stay cut to this box.
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, top, 800, bottom - top);
  glClearColor(r, g, b, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
}

// Passing the error code makes a missing folder yield an empty set instead of an exception. The
// set also removes any dependence on directory order, which is unspecified.
std::set<std::string> FilesIn(const fs::path& folder) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.insert(e.path().filename());
  return out;
}

// GoogleTest builds a new fixture for each test, so changes to the engine or views do not carry
// over. Only the gnomonic and stereographic drawings are set by default; a test that wants another
// view must assign it.
struct ExportFixture : ::testing::Test {
  fs::path dir = testsupport::ScratchDir();
  std::unique_ptr<Engine> engine = std::make_unique<Engine>();
  ResultsExporter exporter;
  ResultsViews views;

  void SetUp() override {
    // The folder and base name decide where the export lands: with "scan1" the files go to
    // Results/scan1 under the scratch folder, each name starting with "scan1".
    engine->pattern = {dir.string(), "scan1", "tif"};
    engine->patternLoaded = 1;
    views.gnomonic = [] { Fill(0.2f, 0.4f, 0.8f); };
    views.stereographic = [] { Fill(0.6f, 0.2f, 0.4f); };
  }
  fs::path Results() const { return dir / "Results" / "scan1"; }
};

TEST_F(ExportFixture, TextureReadBackKeepsRowsAndPutsTheFirstComponentInBlue) {
  RenderContext* ctx = Ctx();
  ASSERT_TRUE(ctx);
  ctx->viewTarget.Bind();
  // Dividing by 255 gives values that land exactly on bytes, so the checks below can ask for
  // equality. The three components differ, which exposes any swapped channels.
  Fill(51 / 255.0f, 102 / 255.0f, 204 / 255.0f, 0, 400);
  Fill(1, 0, 0, 400, 800);
  ASSERT_TRUE(exporter.SaveTextureAsPng(ctx->viewTarget.color.id(), dir / "v.png", 3, 1, 1));
  ArgbImage img;
  ASSERT_TRUE(DecodeImageFile(dir / "v.png", img));
  ASSERT_EQ(img.width, 800);
  ASSERT_EQ(img.height, 800);
  // Row 10 lies in the first fill and row 790 in the second, so an image written upside down would
  // exchange the two colours.
  const uint32_t top = img.At(400, 10), bottom = img.At(400, 790);
  EXPECT_EQ(Blue(top), 51);
  EXPECT_EQ(Green(top), 102);
  EXPECT_EQ(Red(top), 204);
  EXPECT_EQ(Blue(bottom), 255);
  EXPECT_EQ(Red(bottom), 0);

  // One channel: the red of a float target as grey.
  ctx->funkTarget.Bind();
  Fill(0.5f, 0, 0);
  ASSERT_TRUE(exporter.SaveTextureAsPng(ctx->funkTarget.color.id(), dir / "f.png", 1, 1, 1));
  ASSERT_TRUE(DecodeImageFile(dir / "f.png", img));
  // 0.5 x 255 is 127.5 and the expected byte is 0x7F (127), so the fraction is dropped; rounding
  // up would give 0x80.
  EXPECT_EQ(img.At(100, 100) & 0xFFFFFF, 0x7F7F7Fu);
  // Texture name 0 must be refused with a false result, and the next line checks that neither the
  // refusal nor the exports before it left a GL error behind.
  EXPECT_FALSE(exporter.SaveTextureAsPng(0, dir / "none.png", 3, 1, 1));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ExportFixture, FilesFollowTheOptionalViewsAndTheSelection) {
  ASSERT_TRUE(Ctx());
  const auto fill = [] { Fill(0.1f, 0.1f, 0.1f); };
  // Every optional view can draw in all cases, so the engine's state alone decides which files
  // appear.
  views.funk = views.reciprocal = views.masterPatternFunk = fill;
  views.profile = [](int32_t, int32_t) {
    Fill(0, 0, 0);
    return ProfileNumbers{};
  };
  struct Case {
    const char* name;
    uint8_t funk, reciprocal, masterPattern;
    // -1 means that no trace is selected; 0 picks the single trace the loop sets up.
    int32_t selectedTrace;
    std::set<std::string> files;
  };
  const Case cases[] = {
      {"nothing optional", 0, 0, 0, -1, {"scan1_gnomonic.png", "scan1_stereographic.png"}},
      {"Funk", 1, 0, 0, -1, {"scan1_gnomonic.png", "scan1_stereographic.png", "scan1_Funk.png"}},
      {"reciprocal", 0, 1, 0, -1,
       {"scan1_gnomonic.png", "scan1_stereographic.png", "scan1_Reciprocal.png"}},
      {"master pattern", 0, 0, 1, -1,
       {"scan1_gnomonic.png", "scan1_stereographic.png", "scan1_MP_Funk.png"}},
      {"trace selected", 0, 0, 0, 0,
       {"scan1_gnomonic.png", "scan1_stereographic.png", "scan1_profile_filter=5.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Files of the previous case would otherwise still be in the folder and be counted for this
    // one.
    fs::remove_all(dir / "Results");
    engine->view.showFunk = c.funk;
    engine->view.showReciprocal = c.reciprocal;
    engine->masterPatternLoaded = c.masterPattern;
    engine->model.traceCount = 1;
    engine->model.selectedTrace = c.selectedTrace;
    engine->model.derivativeFilter = 5;
    const ResultsReport r = exporter.ExportResults(*Ctx(), *engine, views);
    EXPECT_TRUE(r.folderReady);
    EXPECT_TRUE(r.failed.empty());
    EXPECT_TRUE(r.skipped.empty());
    // The report and the folder are checked separately: the count catches a file written but not
    // reported, the names catch a wrong suffix.
    EXPECT_EQ(r.written.size(), c.files.size());
    EXPECT_EQ(FilesIn(Results()), c.files);
  }
}

// Funk and profile have no drawing in the fixture, and the stereographic one is removed here. The
// export must still write the gnomonic image and list the others by suffix, in export order. The
// filter is not set here, so the "5" comes from the engine's initial value.
TEST_F(ExportFixture, ViewsWithoutADrawingAreSkippedAndNamed) {
  ASSERT_TRUE(Ctx());
  views.stereographic = nullptr;
  engine->view.showFunk = 1;
  engine->model.traceCount = 1;
  engine->model.selectedTrace = 0;
  const ResultsReport r = exporter.ExportResults(*Ctx(), *engine, views);
  EXPECT_EQ(FilesIn(Results()), std::set<std::string>{"scan1_gnomonic.png"});
  EXPECT_EQ(r.skipped, (std::vector<std::string>{kStereographicSuffix, kFunkSuffix,
                                                 "_profile_filter=5.png"}));
}

TEST_F(ExportFixture, StereographicImageIsTheBareDiscAndExportingTwiceOverwrites) {
  ASSERT_TRUE(Ctx());
  ASSERT_TRUE(exporter.ExportResults(*Ctx(), *engine, views).failed.empty());
  // The second export draws a different colour, so finding green in the file proves that it was
  // replaced and not merely left in place.
  views.gnomonic = [] { Fill(0, 1, 0); };
  const ResultsReport again = exporter.ExportResults(*Ctx(), *engine, views);
  EXPECT_EQ(again.written.size(), 2u);
  EXPECT_EQ(FilesIn(Results()),
            (std::set<std::string>{"scan1_gnomonic.png", "scan1_stereographic.png"}));
  ArgbImage img;
  ASSERT_TRUE(DecodeImageFile(Results() / "scan1_gnomonic.png", img));
  EXPECT_EQ(img.At(400, 400) & 0xFFFFFF, 0x00FF00u);
  ASSERT_TRUE(DecodeImageFile(Results() / "scan1_stereographic.png", img));
  ASSERT_EQ(img.height, 800);
  // Inside the disc the view as drawn, (0.6, 0.2, 0.4) stored, so red 102 and blue 153; the
  // corners outside it darkened; no title bar across the top.
  const uint32_t centre = img.At(400, 400), corner = img.At(5, 795), top = img.At(400, 3);
  EXPECT_EQ(Red(centre), 102);
  EXPECT_EQ(Green(centre), 51);
  EXPECT_EQ(Blue(centre), 153);
  // Pixel (5, 795) is 395 pixels from the centre both ways, about 559 in all, so it lies outside a
  // disc of radius 400. Undimmed it would read 153.
  EXPECT_LT(Blue(corner), 100);
  EXPECT_NEAR(Blue(top), 153, 8);
}

TEST_F(ExportFixture, ProfileImageHasThePanelAspectAndTheIndicesLineOnlyWithASolution) {
  ASSERT_TRUE(Ctx());
  engine->model.traceCount = 2;
  engine->model.selectedTrace = 1;
  engine->model.derivativeFilter = 5;
  engine->model.traceIndices[1] = {1, -1, 0};
  // The sizes expected below are derived from this panel size: the view is asked for 400 x 220,
  // and the saved image is twice that, 800 x 440. Stopping here tells a changed default from a
  // broken export.
  ASSERT_EQ(engine->windowManager.GetSize(kProfilePanel, false), (PanelSize{400, 200}));
  int32_t askedWidth = 0, askedHeight = 0;
  views.profile = [&](int32_t w, int32_t h) {
    askedWidth = w;
    askedHeight = h;
    // A black ground leaves the text drawn over it as the source of white pixels, which is what
    // the counter below relies on.
    Fill(0, 0, 0);
    return ProfileNumbers{0.5f, 1.25f, 0.1f};
  };
  auto whitePixels = [](const fs::path& file) {
    ArgbImage img;
    // EXPECT is used because ASSERT needs a function returning void, and this lambda returns the
    // count.
    EXPECT_TRUE(DecodeImageFile(file, img));
    EXPECT_EQ(img.width, 800);
    EXPECT_EQ(img.height, 440);
    int n = 0;
    for (uint32_t p : img.pixels) n += (p & 0xFFFFFF) == 0xFFFFFF;
    return n;
  };
  ResultsReport r = exporter.ExportResults(*Ctx(), *engine, views);
  EXPECT_EQ(askedWidth, 400);
  EXPECT_EQ(askedHeight, 220);
  const fs::path plain = Results() / "scan1_profile_filter=5.png";
  ASSERT_TRUE(fs::exists(plain));
  const int withoutIndices = whitePixels(plain);
  EXPECT_GT(withoutIndices, 0);

  // Choosing a solution brings in the indices of trace 1, the selected one: {1, -1, 0} becomes "(1
  // -1 0)" in the file name. The larger white count then shows the added text line.
  engine->model.selectedSolutionIndex = 0;
  r = exporter.ExportResults(*Ctx(), *engine, views);
  const fs::path indexed = Results() / "scan1_profile_(1 -1 0)_filter=5.png";
  ASSERT_TRUE(fs::exists(indexed));
  EXPECT_GT(whitePixels(indexed), withoutIndices);
}

// Both drawings are available here, so the missing pattern alone must stop the export, before even
// the Results folder is created.
TEST_F(ExportFixture, NothingIsWrittenWithoutAPattern) {
  ASSERT_TRUE(Ctx());
  engine->patternLoaded = 0;
  const ResultsReport r = exporter.ExportResults(*Ctx(), *engine, views);
  EXPECT_FALSE(r.folderReady);
  EXPECT_FALSE(fs::exists(dir / "Results"));
}

}  // namespace
}  // namespace varnex
