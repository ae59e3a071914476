// "Setup.ini" and "Gui_default.ini": defaults without files, the reading rules, the exact lines
// written, the round trip of panels, colours and switches, and atomic replacement.
#include "document/settings.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>

#include "io/io_test_util.h"
#include "document/backup_tick.h"
#include "document/pattern_load.h"
#include "document/project_file.h"
#include "support/test_support.h"

namespace varnex {
namespace {

namespace fs = std::filesystem;
using iotest::WideLines;

// Expected place of one panel. Table rows fill it by position, so the field order matters:
// {kGnomonicPanel, 40, 50, 300, 300} means x 40, y 50 and a 300 by 300 size.
struct PanelPlace {
  int32_t id, x, y, width, height;
};

// Checks one panel against its expected place, with the id traced so that a failing table row can
// be told apart. The ASSERT leaves only this helper, which avoids reading through a null window
// while the caller goes on to its next panel.
void ExpectPanel(const Engine& e, const PanelPlace& p) {
  SCOPED_TRACE(p.id);
  const CanvasWindow* w = e.windowManager.Find(p.id);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->x, p.x);
  EXPECT_EQ(w->y, p.y);
  EXPECT_EQ(w->width, p.width);
  EXPECT_EQ(w->height, p.height);
}

// Builds the expected colour with alpha 1 by the float division n / 255. Comparisons with it are
// exact, with no tolerance, so the values read must be bit for bit the same as this division
// gives.
Colour Rgb(int r, int g, int b) { return {float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, 1.0f}; }

TEST(Settings, WithoutFilesEverythingTakesItsDefault) {
  const fs::path dir = testsupport::ScratchDir();
  Engine e;
  // Both flags are raised before the read and expected to be 0 further down. This shows that
  // ReadSettings clears switches even when it finds no file, rather than leaving what the engine
  // held.
  e.view.showHelp = 1;
  e.view.showPcDetermination = 1;
  SettingsReadResult r = ReadSettings(e, dir);
  EXPECT_FALSE(r.guiDefaultRead);
  EXPECT_FALSE(r.setupRead);

  const PanelPlace places[] = {
      // id                      x     y     w    h   (sizes after the panels' limits)
      {kGnomonicPanel,           0,    0,  800, 800},
      {kStereoPanel,           925,    0,  607, 607},
      {kFunkPanel,             925,  250,  550, 550},
      {kFunkZoomPanel,        1630,  450,  200, 200},
      {kProfilePanel,            0,  730,  400, 200},
      {kReciprocalPanel,      1550,    0,  300, 300},
      {kMasterPatternPanel,   1550,    0,  300, 300},
      {kPcDeterminationPanel,    0,    0,  200, 100},
      {kLatticeSolutionsPanel,   0,  100,  110, 800},
      {kHelpPanel,             300,   10,  560, 630},
      {kAboutPanel,            200,  200,  860, 350},   // no keys: the window manager's place
  };
  for (const PanelPlace& p : places) ExpectPanel(e, p);

  const StyleBlock& s = e.style;
  EXPECT_EQ(s.baseTraces, Rgb(123, 219, 69));
  EXPECT_EQ(s.otherTraces, Rgb(20, 151, 252));
  EXPECT_EQ(s.selectedTrace, Rgb(255, 0, 0));
  EXPECT_EQ(s.previousTrace, Rgb(150, 0, 0));
  EXPECT_EQ(s.bandEdges, Rgb(0, 255, 0));
  EXPECT_EQ(s.stereoBackground, Rgb(0, 0, 0));
  EXPECT_EQ(s.gnomonicBackground, Rgb(0, 0, 0));
  EXPECT_EQ(s.funkTraces, Rgb(255, 0, 255));
  EXPECT_EQ(s.stereoIndices, Rgb(255, 255, 255));
  // The defaults are width 1 and dotted 0, which stands for a solid line.
  for (float t : {s.stereoBandThickness, s.gnomonicBandThickness, s.funkBandThickness})
    EXPECT_EQ(t, 1.0f);
  for (float d : {s.stereoBandDotted, s.gnomonicBandDotted, s.funkBandDotted}) EXPECT_EQ(d, 0.0f);

  const ViewFlags& v = e.view;
  for (uint8_t f : {v.showFunk, v.funkFiltered, v.showMasterPattern, v.showReciprocal,
                    v.showPcDetermination, v.showLatticeSolutions, v.showHelp, v.showAbout,
                    v.showProfile, v.debugOverlay, v.bazingaMode, v.windowMaximized})
    EXPECT_EQ(f, 0);
  // The same 5 is used for a filter that is zero, negative or not a number, as the reading rules
  // below show.
  EXPECT_EQ(e.model.derivativeFilter, 5);
  EXPECT_EQ(e.patternLoaded, 0);
  EXPECT_TRUE(e.pattern.folder.empty() && e.pattern.name.empty() && e.pattern.extension.empty());
}

// The style block is handed to the views as one record in this memory order.
TEST(Settings, StyleBlockMemoryOrder) {
  // The nine colours come first without gaps, followed by six floats, so the last float starts at
  // 9 * c + 5 floats. With 4-byte floats c is 16, which puts the first thickness at 144 and the
  // last dotted value at 164. The round trip test walks the colours as an array from baseTraces
  // and depends on this order, which differs from the order of the keys in the file.
  const size_t c = sizeof(Colour);
  EXPECT_EQ(sizeof(Colour), 4 * sizeof(float));
  EXPECT_EQ(offsetof(StyleBlock, baseTraces), 0 * c);
  EXPECT_EQ(offsetof(StyleBlock, otherTraces), 1 * c);
  EXPECT_EQ(offsetof(StyleBlock, bandEdges), 2 * c);
  EXPECT_EQ(offsetof(StyleBlock, selectedTrace), 3 * c);
  EXPECT_EQ(offsetof(StyleBlock, previousTrace), 4 * c);
  EXPECT_EQ(offsetof(StyleBlock, stereoBackground), 5 * c);
  EXPECT_EQ(offsetof(StyleBlock, funkTraces), 6 * c);
  EXPECT_EQ(offsetof(StyleBlock, gnomonicBackground), 7 * c);
  EXPECT_EQ(offsetof(StyleBlock, stereoIndices), 8 * c);
  EXPECT_EQ(offsetof(StyleBlock, stereoBandThickness), 9 * c);
  EXPECT_EQ(offsetof(StyleBlock, funkBandDotted), 9 * c + 5 * sizeof(float));
}

// Table of input lines and the engine state they must lead to. Each case gets its own directory
// and engine, so a rule can be added as one more row without touching the others.
TEST(Settings, ReadingRules) {
  using Check = std::function<void(const Engine&)>;
  struct Case {
    const char* name;
    std::vector<std::string> setup;   // "Setup.ini" lines (none: no file)
    std::vector<std::string> gui;     // "Gui_default.ini" lines (none: no file)
    // Runs after ReadSettings and sees the engine as const, so it can only inspect the result.
    Check check;
  };
  const Case cases[] = {
      {"filter 25 gives 10", {"BAND_PROFILE_DERIVATIVE_FILTER=25"}, {},
       [](const Engine& e) { EXPECT_EQ(e.model.derivativeFilter, 10); }},
      {"filter 0 gives 5", {"BAND_PROFILE_DERIVATIVE_FILTER=0"}, {},
       [](const Engine& e) { EXPECT_EQ(e.model.derivativeFilter, 5); }},
      {"negative filter gives 5", {"BAND_PROFILE_DERIVATIVE_FILTER=-3"}, {},
       [](const Engine& e) { EXPECT_EQ(e.model.derivativeFilter, 5); }},
      {"filter not a number gives 5", {"BAND_PROFILE_DERIVATIVE_FILTER=abc"}, {},
       [](const Engine& e) { EXPECT_EQ(e.model.derivativeFilter, 5); }},
      {"filter 7 is kept", {"BAND_PROFILE_DERIVATIVE_FILTER=7"}, {},
       [](const Engine& e) { EXPECT_EQ(e.model.derivativeFilter, 7); }},
      {"DEBUG 2 leaves the overlay off", {"DEBUG=2", "BAZINGA=1"}, {},
       [](const Engine& e) {
         // The value 2 counts as off here, while BAZINGA on the next line is still read: an
         // unaccepted value affects its own key only.
         EXPECT_EQ(e.view.debugOverlay, 0);
         EXPECT_EQ(e.view.bazingaMode, 1);
       }},
      {"only the value 1 opens a panel",
       {"PROFILE_VIEW_VISIBLE=1", "RADON_VIEW_VISIBLE=1", "RECIROCAL3D_VIEW_VISIBLE=2",
        "LATTICE_SOLUTION_VIEW_VISIBLE=-1", "WINDOW_MAXIMIZED=1"},
       {},
       [](const Engine& e) {
         EXPECT_EQ(e.view.showProfile, 1);
         EXPECT_EQ(e.view.showFunk, 1);
         EXPECT_EQ(e.view.funkFiltered, 1);   // the Funk panel opens filtered
         // Neither 2 nor -1 counts as true, so the test for a visible panel is equality with 1 and
         // not "nonzero".
         EXPECT_EQ(e.view.showReciprocal, 0);
         EXPECT_EQ(e.view.showLatticeSolutions, 0);
         EXPECT_EQ(e.view.windowMaximized, 1);
       }},
      {"pattern identity texts",
       // U+00FC written as the one unit 0x00FC, read back as UTF-8.
       {"LAST_FOLDER=/data/M\xFCller scans", "LAST_FILE=grain 7", "LAST_EXT=tif"}, {},
       [](const Engine& e) {
         // The escape in the input ends after FC because "l" is not a hex digit. The single unit
         // 0x00FC becomes the two UTF-8 bytes C3 BC in the folder text, and the space in the name
         // is kept.
         EXPECT_EQ(e.pattern.folder, "/data/Müller scans");
         EXPECT_EQ(e.pattern.name, "grain 7");
         EXPECT_EQ(e.pattern.extension, "tif");
         EXPECT_EQ(e.patternLoaded, 0);   // that file does not exist
       }},
      {"key texts inside the remembered folder are not switches",
       {"LAST_FOLDER=/data/DEBUG=1 BAZINGA=1 LAST_EXT=bmp", "LAST_FILE=WINDOW_MAXIMIZED=1",
        "LAST_EXT=tif", "WINDOW_MAXIMIZED=0"},
       {},
       [](const Engine& e) {
         // The value runs to the end of its line, spaces and further "=" included. A reader that
         // searched the whole text for a key would find "BAZINGA=1" or "LAST_EXT=bmp" in here and
         // switch on a mode or take the wrong extension.
         EXPECT_EQ(e.pattern.folder, "/data/DEBUG=1 BAZINGA=1 LAST_EXT=bmp");
         EXPECT_EQ(e.pattern.name, "WINDOW_MAXIMIZED=1");
         EXPECT_EQ(e.pattern.extension, "tif");
         EXPECT_EQ(e.view.debugOverlay, 0);
         EXPECT_EQ(e.view.bazingaMode, 0);
         EXPECT_EQ(e.view.windowMaximized, 0);
       }},
      {"thickness 0 gives 1, dotted 3 gives solid, -1 is kept", {},
       {"stereoBandThickness=0.000000", "gnomonicBandThickness=2.500000",
        "radonBandThickness=abc", "stereoBandDotLine=1", "gnomonicBandDotLine=3",
        "radonBandDotLine=-1"},
       [](const Engine& e) {
         // Zero and the unreadable "abc" both fall back to width 1, while 2.5 passes unchanged.
         EXPECT_EQ(e.style.stereoBandThickness, 1.0f);
         EXPECT_EQ(e.style.gnomonicBandThickness, 2.5f);
         EXPECT_EQ(e.style.funkBandThickness, 1.0f);
         EXPECT_EQ(e.style.stereoBandDotted, 1.0f);
         EXPECT_EQ(e.style.gnomonicBandDotted, 0.0f);
         EXPECT_EQ(e.style.funkBandDotted, -1.0f);
       }},
      {"colour 255,0,0 is (1, 0, 0, 1); out of range components are clamped", {},
       {"RGB4firstLines=255,0,0", "RGBbands=10,20,30", "RGBallLines=300,-4,128"},
       [](const Engine& e) {
         EXPECT_EQ(e.style.baseTraces, (Colour{1, 0, 0, 1}));
         EXPECT_EQ(e.style.bandEdges, Rgb(10, 20, 30));
         // From 300,-4,128 the first component is cut to 255 and the second raised to 0; 128 is in
         // range and stays.
         EXPECT_EQ(e.style.otherTraces, Rgb(255, 0, 128));
         // The file exists but lacks this key, so defaults apply per key and not just when the
         // whole file is absent.
         EXPECT_EQ(e.style.selectedTrace, Rgb(255, 0, 0));   // default
       }},
      {"a colour with two numbers repeats the second", {}, {"RGBbkgGnomProj=10,20"},
       [](const Engine& e) { EXPECT_EQ(e.style.gnomonicBackground, Rgb(10, 20, 20)); }},
      {"position with two numbers; sizes through the panel limits", {},
       {"GnomonicPos=40,50", "GnomonicSize=500,300,1", "ProfilesSize=50,20,1",
        "StereoPos=-300,20,1", "StereoSize=3000,3000,1", "HelpPos=99999999999,5,1"},
       [](const Engine& e) {
         // The position is accepted without its third number. The requested 500 by 300 ends as a
         // 300 by 300 square, the smaller side deciding.
         ExpectPanel(e, {kGnomonicPanel, 40, 50, 300, 300});
         // 50 by 20 is raised to 100 by 50. No position key was given, so 0, 730 is the default
         // place.
         ExpectPanel(e, {kProfilePanel, 0, 730, 100, 50});
         // A negative x is valid and kept, while 3000 is cut to 2000 on both sides.
         ExpectPanel(e, {kStereoPanel, -300, 20, 2000, 2000});
         // 99999999999 does not fit in 32 bits. It must end at the position limit and not wrap to
         // some other number; y and the default size are unaffected.
         ExpectPanel(e, {kHelpPanel, WindowManager::kPositionLimit, 5, 560, 630});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The directory must hold nothing from the case before: a leftover "Setup.ini" would make
    // setupRead true for the rows that give only gui lines.
    const fs::path dir = testsupport::ScratchDir();
    if (!c.setup.empty()) iotest::WriteBytes(dir / "Setup.ini", WideLines(c.setup));
    if (!c.gui.empty()) iotest::WriteBytes(dir / "Gui_default.ini", WideLines(c.gui));
    Engine e;
    SettingsReadResult r = ReadSettings(e, dir);
    // An empty list means that no file was written, so the flags must mirror which lists have
    // lines. An existing but empty file cannot be expressed in this table.
    EXPECT_EQ(r.setupRead, !c.setup.empty());
    EXPECT_EQ(r.guiDefaultRead, !c.gui.empty());
    c.check(e);
  }
}

TEST(Settings, PatternLoadedNeedsSetupAndTheImageFile) {
  const fs::path dir = testsupport::ScratchDir();
  fs::create_directory(dir / "scans");
  // Three bytes are no complete image, yet patternLoaded becomes 1 below. ReadSettings therefore
  // goes by the presence of the file and does not need its contents to decode.
  iotest::WriteBytes(dir / "scans" / "g7.tif", "II*");
  const std::vector<std::string> setup = {"LAST_FOLDER=" + (dir / "scans").string(),
                                          "LAST_FILE=g7", "LAST_EXT=tif"};
  iotest::WriteBytes(dir / "Setup.ini", WideLines(setup));
  Engine e;
  ReadSettings(e, dir);
  EXPECT_EQ(e.patternLoaded, 1);

  // The image was deleted: no pattern, and the three texts go back unchanged.
  fs::remove(dir / "scans" / "g7.tif");
  // A new engine for each step keeps the flag of the previous read from showing through.
  Engine f;
  ReadSettings(f, dir);
  EXPECT_EQ(f.patternLoaded, 0);
  ASSERT_TRUE(WriteSettings(f, dir));
  std::vector<std::string> lines = iotest::AsciiLines(iotest::ReadBytes(dir / "Setup.ini"));
  // Guards the three index accesses that follow; a shorter file stops the test here instead of
  // reading past the vector.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], setup[0]);
  EXPECT_EQ(lines[1], setup[1]);
  EXPECT_EQ(lines[2], setup[2]);

  // A folder of that name is not an image file.
  fs::create_directory(dir / "scans" / "g7.tif");
  Engine g;
  ReadSettings(g, dir);
  EXPECT_EQ(g.patternLoaded, 0);

  // A pattern file without extension is remembered as such and found again ("pat", not "pat.").
  iotest::WriteBytes(dir / "scans" / "pat", "II*");
  Engine h;
  h.pattern = {(dir / "scans").string(), "pat", ""};
  ASSERT_TRUE(WriteSettings(h, dir));
  Engine k;
  ReadSettings(k, dir);
  EXPECT_EQ(k.pattern.name, "pat");
  EXPECT_EQ(k.pattern.extension, "");
  EXPECT_EQ(k.patternLoaded, 1);
}

TEST(Settings, FilesAreWrittenLineForLine) {
  const fs::path dir = testsupport::ScratchDir();
  Engine e;
  // Fills in the panel places, colours and widths that the expected gui text spells out. It must
  // come before the assignments below, since reading sets the pattern and the view switches anew.
  ReadSettings(e, dir);   // defaults
  e.pattern = {"/data/scans", "grain7", "tif"};
  e.view.showFunk = 1;
  e.view.showProfile = 1;
  e.view.bazingaMode = 1;
  ASSERT_TRUE(WriteSettings(e, dir));
  // The comparison covers the whole file byte for byte, so key spelling, line order, number format
  // and encoding are all fixed by it. No DEBUG line is expected because the overlay is off.
  EXPECT_EQ(iotest::ReadBytes(dir / "Setup.ini"),
            WideLines({"LAST_FOLDER=/data/scans", "LAST_FILE=grain7", "LAST_EXT=tif",
                       "BAND_PROFILE_DERIVATIVE_FILTER=5", "PROFILE_VIEW_VISIBLE=1",
                       "RADON_VIEW_VISIBLE=1", "RECIROCAL3D_VIEW_VISIBLE=0",
                       "LATTICE_SOLUTION_VIEW_VISIBLE=0", "WINDOW_MAXIMIZED=0", "BAZINGA=1"}));
  // Colours go back to whole numbers, so 123 / 255 is written as 123. Widths carry six decimals,
  // dotted values none, and position and size lines end in a third number 1. The about panel has
  // no line here.
  EXPECT_EQ(iotest::ReadBytes(dir / "Gui_default.ini"),
            WideLines({"RGB4firstLines=123,219,69",
                       "RGBallLines=20,151,252",
                       "RGBlineSelected=255,0,0",
                       "RGBlineSelectedSecond=150,0,0",
                       "RGBbands=0,255,0",
                       "RGBbkgStereoProj=0,0,0",
                       "RGBbkgGnomProj=0,0,0",
                       "RGBradonLines=255,0,255",
                       "RGBindicesStereo=255,255,255",
                       "stereoBandThickness=1.000000",
                       "stereoBandDotLine=0",
                       "gnomonicBandThickness=1.000000",
                       "gnomonicBandDotLine=0",
                       "radonBandThickness=1.000000",
                       "radonBandDotLine=0",
                       "GnomonicPos=0,0,1",
                       "GnomonicSize=800,800,1",
                       "StereoPos=925,0,1",
                       "StereoSize=607,607,1",
                       "RadonPos=925,250,1",
                       "RadonSize=550,550,1",
                       "RadonZoomPos=1630,450,1",
                       "RadonZoomSize=200,200,1",
                       "ProfilesPos=0,730,1",
                       "ProfilesSize=400,200,1",
                       "ReciprocalPos=1550,0,1",
                       "ReciprocalSize=300,300,1",
                       "MasterPatternPos=1550,0,1",
                       "MasterPatternSize=300,300,1",
                       "FourDirectionsPos=0,0,1",
                       "FourDirectionsSize=200,100,1",
                       "LatticeSolutionPos=0,100,1",
                       "LatticeSolutionSize=110,800,1",
                       "HelpPos=300,10,1",
                       "HelpSize=560,630,1"}));

  // DEBUG=2 read at start: the next run writes no DEBUG line.
  iotest::WriteBytes(dir / "Setup.ini", WideLines({"DEBUG=2"}));
  Engine f;
  ReadSettings(f, dir);
  f.view.debugOverlay = 0;
  ASSERT_TRUE(WriteSettings(f, dir));
  for (const std::string& l : iotest::AsciiLines(iotest::ReadBytes(dir / "Setup.ini")))
    EXPECT_EQ(l.find("DEBUG="), std::string::npos) << l;
  // With the overlay on, the line appears, and it is the last one in the file.
  f.view.debugOverlay = 1;
  ASSERT_TRUE(WriteSettings(f, dir));
  EXPECT_EQ(iotest::AsciiLines(iotest::ReadBytes(dir / "Setup.ini")).back(), "DEBUG=1");
}

// Writes an engine with unusual values and reads it into a fresh one. Values are chosen to differ
// from the defaults, so a key that is lost on either side shows up as a mismatch.
TEST(Settings, WrittenSettingsReadBackUnchanged) {
  const fs::path dir = testsupport::ScratchDir();
  Engine a;
  ReadSettings(a, dir);
  WindowManager& wm = a.windowManager;
  int k = 0;
  for (CanvasWindow& w : wm) {
    // This panel has no keys and would come back at its default place. Left unmoved, it still
    // matches in the comparison loop below, which covers every window.
    if (w.id == kAboutPanel) continue;
    // Each panel gets its own numbers, so swapped keys are noticed: k = 0 gives x -100, y 0 and a
    // requested 250 by 230, k = 1 gives -63, 11 and 263 by 247. The later check compares with the
    // size the window then holds, not with the request, because SetSize may adjust it.
    w.x = 37 * k - 100;
    w.y = 11 * k;
    wm.SetSize(w.id, 250 + 13 * k, 230 + 17 * k);
    ++k;
  }
  a.style.stereoBandThickness = 2.75f;
  a.style.gnomonicBandDotted = 1;
  a.style.funkBandThickness = 0.5f;
  // Clears all switches first, so that those expected to be off at the end are known to have been
  // written as off.
  a.view = {};
  a.view.showReciprocal = a.view.showLatticeSolutions = a.view.windowMaximized = 1;
  a.view.debugOverlay = 1;
  a.model.derivativeFilter = 8;
  a.pattern = {"/x/y", "z", "bmp"};

  // Every component value 0 to 255 survives: 9 colours x 3 components per run.
  for (int start = 0; start < 256; start += 27) {
    SCOPED_TRACE(start);
    Colour* colours = &a.style.baseTraces;
    for (int i = 0; i < 9; ++i) {
      auto comp = [&](int j) { return float(std::min(start + 3 * i + j, 255)) / 255.0f; };
      // Alpha stays 1 because the file holds three components only and reading supplies the
      // fourth.
      colours[i] = {comp(0), comp(1), comp(2), 1.0f};
    }
    ASSERT_TRUE(WriteSettings(a, dir));
    Engine b;
    ReadSettings(b, dir);
    const Colour* back = &b.style.baseTraces;
    for (int i = 0; i < 9; ++i) EXPECT_EQ(back[i], colours[i]) << i;
    // Nothing but the colours changes between runs, so the remaining settings are compared once.
    if (start > 0) continue;
    for (const CanvasWindow& w : wm) {
      SCOPED_TRACE(w.id);
      const CanvasWindow* r = b.windowManager.Find(w.id);
      EXPECT_EQ(r->x, w.x);
      EXPECT_EQ(r->y, w.y);
      EXPECT_EQ(r->width, w.width);
      EXPECT_EQ(r->height, w.height);
    }
    // 2.75 and 0.5 are exact both in binary and in six decimals, which makes the exact comparison
    // valid.
    EXPECT_EQ(b.style.stereoBandThickness, 2.75f);
    EXPECT_EQ(b.style.gnomonicBandDotted, 1.0f);
    EXPECT_EQ(b.style.funkBandThickness, 0.5f);
    EXPECT_EQ(b.view.showReciprocal, 1);
    EXPECT_EQ(b.view.showLatticeSolutions, 1);
    EXPECT_EQ(b.view.windowMaximized, 1);
    EXPECT_EQ(b.view.debugOverlay, 1);
    EXPECT_EQ(b.view.showFunk, 0);
    EXPECT_EQ(b.view.showProfile, 0);
    EXPECT_EQ(b.model.derivativeFilter, 8);
    EXPECT_EQ(b.pattern.folder, "/x/y");
    EXPECT_EQ(b.pattern.name, "z");
    EXPECT_EQ(b.pattern.extension, "bmp");
  }
}

TEST(Settings, WriteSettingsEndsBySavingTheProject) {
  const fs::path dir = testsupport::ScratchDir();
  Engine e;
  e.pattern = {dir.string(), "p", "tif"};
  // Set by hand, although no image "p.tif" exists in the folder: the saving at the end of
  // WriteSettings goes by this flag and does not look for the image again.
  e.patternLoaded = 1;
  e.accVolt = 25;
  ASSERT_TRUE(WriteSettings(e, dir));
  KeyValueFile f;
  ASSERT_TRUE(f.Load(ProjectPath(e.pattern)));
  EXPECT_EQ(f.GetFloat("Acc_volt="), 25.0f);
  // Without a pattern there is no project to save, and that is no failure.
  fs::remove(ProjectPath(e.pattern));
  // The project was deleted just before, so if it existed after the next write, that write would
  // have created it.
  e.patternLoaded = 0;
  EXPECT_TRUE(WriteSettings(e, dir));
  EXPECT_FALSE(fs::exists(ProjectPath(e.pattern)));
}

TEST(Settings, FailedWriteKeepsTheOldFiles) {
  const fs::path dir = testsupport::ScratchDir();
  Engine e;
  ReadSettings(e, dir);
  ASSERT_TRUE(WriteSettings(e, dir));
  const std::string setup = iotest::ReadBytes(dir / "Setup.ini");
  const std::string gui = iotest::ReadBytes(dir / "Gui_default.ini");
  // One change for each file: the switch lands in "Setup.ini", the colour in "Gui_default.ini".
  // Comparing bytes with the two saved texts then tells whether each file was really written.
  e.view.showProfile = 1;
  e.style.baseTraces = {0, 0, 0, 1};
  // The folder given is a file.
  EXPECT_FALSE(WriteSettings(e, dir / "Setup.ini"));
  EXPECT_EQ(iotest::ReadBytes(dir / "Setup.ini"), setup);
  // A write-protected file is kept; the other one is written.
  fs::permissions(dir / "Gui_default.ini", fs::perms::owner_read);
  // One failed file is enough for a false result, but it does not stop the other from being
  // written, as the two byte checks show.
  EXPECT_FALSE(WriteSettings(e, dir));
  EXPECT_EQ(iotest::ReadBytes(dir / "Gui_default.ini"), gui);
  EXPECT_NE(iotest::ReadBytes(dir / "Setup.ini"), setup);
  // Write permission has to be back before the next step, which rewrites the existing file in
  // place.
  fs::permissions(dir / "Gui_default.ini", fs::perms::owner_read | fs::perms::owner_write);
  // In a folder that takes no new file both existing files are rewritten in place.
  e.view.showProfile = 0;
  {
    // The lock lives only in this block, so it ends before the files are read back. Where the
    // folder cannot be made to refuse writes the step would prove nothing, and the test is
    // skipped.
    iotest::LockedFolder lock(dir);
    if (!lock.ok()) GTEST_SKIP() << "cannot make a folder refuse writes here";
    EXPECT_TRUE(WriteSettings(e, dir));
  }
  // The switch is back at 0, so equality with the first text proves a rewrite: the file had
  // differed from it since the previous step. The gui file differs now because the black trace
  // colour has reached it at last.
  EXPECT_EQ(iotest::ReadBytes(dir / "Setup.ini"), setup);
  EXPECT_NE(iotest::ReadBytes(dir / "Gui_default.ini"), gui);
}

}  // namespace
}  // namespace varnex

namespace varnex {
namespace {

// A FIFO named "Setup.ini" (or a pattern image that is one) is neither waited on nor replaced:
// the settings take their defaults and the write leaves the FIFO in place.
TEST(Settings, FifosAreNotWaitedOn) {
  const fs::path dir = testsupport::ScratchDir();
  // Opening a FIFO for reading normally blocks until a writer appears, so a plain open in
  // ReadSettings would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((dir / "Setup.ini").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo((dir / "pattern.tif").c_str(), 0644), 0);
  Engine e;
  const SettingsReadResult r = ReadSettings(e, dir);
  EXPECT_FALSE(r.setupRead);
  EXPECT_EQ(e.model.derivativeFilter, 5);
  // "Setup.ini" cannot be written while the FIFO holds its name, and the result has to report
  // that.
  EXPECT_FALSE(WriteSettings(e, dir));
  EXPECT_TRUE(fs::is_fifo(dir / "Setup.ini"));
  ArgbImage image;
  std::string why;
  EXPECT_FALSE(DecodeImageFile(dir / "pattern.tif", image, &why));
  EXPECT_EQ(why, "not a regular file");
}

// "Setup.ini" names a pattern whose project holds work, and the window fails before initDrawing
// (no GL context, no window): every path that would save must leave the unread project as it is.
TEST(Settings, AProjectThatWasNotReadIsNeverWritten) {
  const fs::path dir = testsupport::ScratchDir();
  const fs::path examples = testsupport::SourceDir() / "examples";
  fs::copy_file(examples / "si_in.tif", dir / "si_in.tif");
  fs::copy_file(examples / "si_in.gpd", dir / "si_in.gpd");
  fs::copy_file(examples / "si_in.tif", dir / "other.tif");
  // Reference bytes for every case. The directory is shared by all of them, so damage done in one
  // case would also show in those after it.
  const std::string project = iotest::ReadBytes(dir / "si_in.gpd");
  iotest::WriteBytes(dir / "Setup.ini", WideLines({"LAST_FOLDER=" + dir.string(),
                                                   "LAST_FILE=si_in", "LAST_EXT=tif"}));
  const struct {
    const char* path;
    std::function<void(Engine&)> act;
  } cases[] = {
      {"the engine ends (settings written)", [&](Engine& e) { WriteSettings(e, dir); }},
      {"a backup falls due", [&](Engine& e) {
         // A hand-driven counter replaces real waiting. The clock is set while it stands at 0,
         // then it jumps to 61,000,000 at 1,000,000 counts per second, so the tick sees 61 seconds
         // gone by.
         int64_t us = 0;
         BackupClock c;
         c.readCounter = [&us] { return us; };
         c.counterFrequency = 1'000'000;
         e.backup.SetClock(c);
         us = 61'000'000;
         RunBackupTick(e);
       }},
      {"another pattern is opened", [&](Engine& e) {
         // Opening another pattern must succeed even though the project of the one being left
         // cannot be saved.
         EXPECT_TRUE(LoadPatternFile(e, dir.string(), "other", "tif").loaded);
       }},
      {"SaveProject is called", [&](Engine& e) { EXPECT_FALSE(SaveProject(e)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Engine e;
    ReadSettings(e, dir);
    // Without a loaded pattern there would be nothing to save, and the byte check below would pass
    // without testing anything. It also confirms that "Setup.ini" still names the pattern after
    // earlier cases.
    ASSERT_EQ(e.patternLoaded, 1);
    c.act(e);
    const std::string after = iotest::ReadBytes(dir / "si_in.gpd");
    // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not the full text of
    // both files.
    EXPECT_TRUE(after == project) << "si_in.gpd went from " << project.size() << " to "
                                  << after.size() << " bytes";
  }
  // Once read, the project is saved as usual (and holds what it held).
  Engine e;
  ReadSettings(e, dir);
  // This is the step the cases above leave out: it reads the project, here with 7 traces, and from
  // then on WriteSettings may save it.
  ASSERT_TRUE(initDrawing(e));
  EXPECT_EQ(e.model.traceCount, 7);
  ASSERT_TRUE(WriteSettings(e, dir));
  KeyValueFile f;
  ASSERT_TRUE(f.Load(dir / "si_in.gpd"));
  EXPECT_EQ(f.GetInt("Nbr_of_lines="), 7);
  EXPECT_EQ(f.GetInt("Nbr_of_connections="), 12);
}

}  // namespace
}  // namespace varnex
