// Reading and writing "Setup.ini" and "Gui_default.ini".
#include "document/settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <system_error>

#include "io/key_value_file.h"
#include "document/project_file.h"

namespace varnex {

namespace {

// Moves the program's settings between the engine and two key-value files. Tables tie file keys to
// style fields or panels and their defaults, and reading and writing walk the same rows, so a row
// added once serves both directions. Reading takes colours, lines and panel places from the first
// file, then view switches, the last pattern and the band correction from the second, and finally
// checks whether that pattern's image still exists. Writing composes both files from the engine
// and saves the open project last.
struct ColourKey {
  const char* key;
  Colour StyleBlock::*field;
  int r, g, b;   // default
};

// In the order of the file, which differs from the order in memory for "RGBbands=".
const ColourKey kColourKeys[] = {
    // key                       style field                          default
    {"RGB4firstLines=",        &StyleBlock::baseTraces,         123, 219,  69},
    {"RGBallLines=",           &StyleBlock::otherTraces,         20, 151, 252},
    {"RGBlineSelected=",       &StyleBlock::selectedTrace,      255,   0,   0},
    {"RGBlineSelectedSecond=", &StyleBlock::previousTrace,      150,   0,   0},
    {"RGBbands=",              &StyleBlock::bandEdges,            0, 255,   0},
    {"RGBbkgStereoProj=",      &StyleBlock::stereoBackground,     0,   0,   0},
    {"RGBbkgGnomProj=",        &StyleBlock::gnomonicBackground,   0,   0,   0},
    {"RGBradonLines=",         &StyleBlock::funkTraces,         255,   0, 255},
    {"RGBindicesStereo=",      &StyleBlock::stereoIndices,      255, 255, 255},
};

// Both style fields are floats, but the file holds the dotted switch as an integer, so it is
// converted in each direction.
struct LineKey {
  const char* thicknessKey;
  float StyleBlock::*thickness;
  const char* dottedKey;
  float StyleBlock::*dotted;
};

const LineKey kLineKeys[] = {
    {"stereoBandThickness=", &StyleBlock::stereoBandThickness, "stereoBandDotLine=",
     &StyleBlock::stereoBandDotted},
    {"gnomonicBandThickness=", &StyleBlock::gnomonicBandThickness, "gnomonicBandDotLine=",
     &StyleBlock::gnomonicBandDotted},
    {"radonBandThickness=", &StyleBlock::funkBandThickness, "radonBandDotLine=",
     &StyleBlock::funkBandDotted},
};

// The four defaults are loaded into the variables before the key is looked up, so they stand
// unless the file supplies values.
struct PanelKey {
  int32_t id;
  const char* posKey;
  const char* sizeKey;
  int32_t x, y, width, height;   // defaults
};

// The About panel (1010) has no keys: its place comes from the window manager's defaults.
const PanelKey kPanelKeys[] = {
    // id                      position key            size key                 x     y    w    h
    {kGnomonicPanel,         "GnomonicPos=",         "GnomonicSize=",          0,    0, 800, 800},
    {kStereoPanel,           "StereoPos=",           "StereoSize=",          925,    0, 607, 607},
    {kFunkPanel,             "RadonPos=",            "RadonSize=",           925,  250, 550, 550},
    {kFunkZoomPanel,         "RadonZoomPos=",        "RadonZoomSize=",      1630,  450, 200, 200},
    {kProfilePanel,          "ProfilesPos=",         "ProfilesSize=",          0,  730, 400, 200},
    {kReciprocalPanel,       "ReciprocalPos=",       "ReciprocalSize=",     1550,    0, 300, 300},
    {kMasterPatternPanel,    "MasterPatternPos=",    "MasterPatternSize=",  1550,    0, 300, 300},
    {kPcDeterminationPanel,  "FourDirectionsPos=",   "FourDirectionsSize=",    0,    0, 100, 100},
    {kLatticeSolutionsPanel, "LatticeSolutionPos=",  "LatticeSolutionSize=",   0,  100, 100, 100},
    {kHelpPanel,             "HelpPos=",             "HelpSize=",            300,   10, 560, 630},
};
// A panel added to kPanelCount without a row here stops the build; the one allowed gap is the
// About panel.
static_assert(std::size(kPanelKeys) == kPanelCount - 1);

constexpr int kDefaultDerivativeFilter = 5;
constexpr int kMaxDerivativeFilter = 10;

// Colour component in memory (0 to 1) -> file integer; truncation reproduces every k / 255.
int ComponentToInt(float v) {
  // Written as a negation so that NaN also gives 0; casting NaN to int would be undefined. Values
  // between the limits round down: 0.5 gives 127.
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return static_cast<int>(v * 255.0f);
}

std::string Triple(int a, int b, int c) {
  // Three ints take at most 11 characters each, so with two commas and the terminator 36 bytes are
  // enough.
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%d,%d,%d", a, b, c);
  return buffer;
}

// An empty folder gives the bare file name, which the system resolves against the current
// directory.
std::filesystem::path InFolder(const std::filesystem::path& folder, const char* name) {
  return folder.empty() ? std::filesystem::path(name) : folder / name;
}

}  // namespace

namespace {

// The band-width correction: written only once one was found, so files without it stay as
// they were; a file without the keys means no correction.
void ReadBandCalibrationKeys(const KeyValueFile& setup, BandCalibration& c) {
  // Cleared first, so that each early return below leaves no correction instead of one from an
  // earlier read.
  c = {};
  const int32_t bands = setup.GetInt("BAND_CAL_BANDS=");
  const float factor = setup.GetFloat("BAND_CAL_FACTOR=");
  // Both limits are exclusive, and the negated test also turns away NaN, which fails every
  // comparison.
  if (bands <= 0 || !(factor > 0.5f && factor < 2.0f)) return;
  const float offset = setup.GetFloat("BAND_CAL_OFFSET=");
  // Checked before anything is stored: an offset of 1 degree or more discards the whole
  // correction, never just a part of it.
  if (!(std::fabs(offset) < 1.0f)) return;
  c.bands = bands;
  c.factor = factor;
  c.offsetDeg = offset;
  // A sigma is a spread, so a minus sign in the file is dropped.
  c.factorSigma = std::fabs(setup.GetFloat("BAND_CAL_FACTOR_SIGMA="));
  c.offsetSigmaDeg = std::fabs(setup.GetFloat("BAND_CAL_OFFSET_SIGMA="));
  c.correlation = std::clamp(double(setup.GetFloat("BAND_CAL_CORRELATION=")), -1.0, 1.0);
  c.enabled = setup.GetInt("BAND_CAL_ON=") == 1;
}

// A correction that is switched off but has bands is still written, with BAND_CAL_ON=0, so its
// values survive until it is switched on again. Numbers are narrowed to float because the reader
// takes them back as floats.
void WriteBandCalibrationKeys(const BandCalibration& c, KeyValueFile& setup) {
  if (c.bands <= 0) return;
  setup.PutFloat("BAND_CAL_FACTOR=", float(c.factor));
  setup.PutFloat("BAND_CAL_OFFSET=", float(c.offsetDeg));
  setup.PutFloat("BAND_CAL_FACTOR_SIGMA=", float(c.factorSigma));
  setup.PutFloat("BAND_CAL_OFFSET_SIGMA=", float(c.offsetSigmaDeg));
  setup.PutFloat("BAND_CAL_CORRELATION=", float(c.correlation));
  setup.PutInt("BAND_CAL_BANDS=", c.bands);
  setup.PutInt("BAND_CAL_ON=", c.enabled ? 1 : 0);
}

}  // namespace

// A failed load does not end the read: the look-ups still run, and the result reports each of the
// two loads separately.
SettingsReadResult ReadSettings(Engine& engine, const std::filesystem::path& folder) {
  SettingsReadResult result;
  KeyValueFile gui;
  result.guiDefaultRead = gui.Load(InFolder(folder, kGuiDefaultFileName));

  for (const ColourKey& c : kColourKeys) {
    int32_t r = c.r, g = c.g, b = c.b;
    gui.GetInt3(c.key, r, g, b);
    // Components outside 0 to 255 have no meaning as colours; keep them in range.
    auto unit = [](int32_t v) { return static_cast<float>(std::clamp(v, 0, 255)) / 255.0f; };
    // Alpha is not in the file and is set to opaque here. A component of 300 is held at 255 and
    // becomes 1.0; 151 becomes about 0.592.
    engine.style.*c.field = Colour{unit(r), unit(g), unit(b), 1.0f};
  }
  for (const LineKey& l : kLineKeys) {
    float thickness = gui.GetFloat(l.thicknessKey);
    // Zero counts as no usable value, so a thickness saved as 0 comes back as 1.
    if (thickness == 0.0f || !std::isfinite(thickness)) thickness = 1.0f;
    engine.style.*l.thickness = thickness;
    int32_t dotted = gui.GetInt(l.dottedKey);
    // A value such as 2 switches dotting off; it is not taken as 1.
    if (dotted > 1) dotted = 0;
    engine.style.*l.dotted = static_cast<float>(dotted);
  }
  WindowManager& wm = engine.windowManager;
  for (const PanelKey& p : kPanelKeys) {
    CanvasWindow* w = wm.Find(p.id);
    if (!w) continue;
    // Positions and sizes are stored as triples; the third number is written as 1 and dropped
    // here.
    int32_t x = p.x, y = p.y, unused = 0;
    gui.GetInt3(p.posKey, x, y, unused);
    // Kept far inside int32 so that sums such as x + width cannot overflow.
    w->x = std::clamp(x, -WindowManager::kPositionLimit, WindowManager::kPositionLimit);
    w->y = std::clamp(y, -WindowManager::kPositionLimit, WindowManager::kPositionLimit);
    int32_t width = p.width, height = p.height;
    gui.GetInt3(p.sizeKey, width, height, unused);
    wm.SetSize(p.id, width, height);
  }

  KeyValueFile setup;
  result.setupRead = setup.Load(InFolder(folder, kSetupFileName));
  ViewFlags& v = engine.view;
  // Switches that have no key in the file, such as help and the master pattern view, stay hidden
  // after this; the others are set from their keys further down.
  v.showFunk = v.funkFiltered = v.showMasterPattern = v.showReciprocal = 0;
  v.showPcDetermination = v.showLatticeSolutions = v.showHelp = v.showAbout = v.showProfile = 0;

  // The three texts are free text (a folder may be called "DEBUG=1"): later look-ups skip them.
  engine.pattern = {};
  setup.GetString("LAST_FOLDER=", engine.pattern.folder);
  // Each text is protected before the next key is looked up, so a folder called "LAST_FILE=x"
  // cannot pass for the file name.
  setup.ProtectValue("LAST_FOLDER=");
  setup.GetString("LAST_FILE=", engine.pattern.name);
  setup.ProtectValue("LAST_FILE=");
  setup.GetString("LAST_EXT=", engine.pattern.extension);
  setup.ProtectValue("LAST_EXT=");

  int32_t filter = setup.GetInt("BAND_PROFILE_DERIVATIVE_FILTER=");
  // 25 becomes 10, 7 stays, and 0 or -3 becomes the default 5 instead of the nearest limit.
  if (filter > kMaxDerivativeFilter) filter = kMaxDerivativeFilter;
  if (filter <= 0) filter = kDefaultDerivativeFilter;
  engine.model.derivativeFilter = filter;

  // Only exactly 1 switches a view on; 2 or -1 reads as off.
  auto on = [&](const char* key) -> uint8_t { return setup.GetInt(key) == 1 ? 1 : 0; };
  v.showProfile = on("PROFILE_VIEW_VISIBLE=");
  // One key drives both flags, and only showFunk is written back.
  v.showFunk = v.funkFiltered = on("RADON_VIEW_VISIBLE=");
  v.showReciprocal = on("RECIROCAL3D_VIEW_VISIBLE=");
  v.showLatticeSolutions = on("LATTICE_SOLUTION_VIEW_VISIBLE=");
  v.windowMaximized = on("WINDOW_MAXIMIZED=");
  v.debugOverlay = on("DEBUG=");
  v.bazingaMode = on("BAZINGA=");
  ReadBandCalibrationKeys(setup, engine.bandCalibration);

  // With an error code the check does not throw on a file system error; the pattern then counts as
  // not loaded. It needs the three texts read above, since ImagePath is built from them.
  std::error_code ec;
  engine.patternLoaded =
      result.setupRead && std::filesystem::is_regular_file(ImagePath(engine.pattern), ec) ? 1 : 0;
  // Its project is read by initDrawing; until then nothing may be written over it.
  engine.projectUnread = engine.patternLoaded;
  return result;
}

namespace {

// The key strings must match those in ReadSettings letter for letter, RECIROCAL3D_VIEW_VISIBLE=
// included; changing one side alone would lose that switch.
KeyValueFile SetupDocument(const Engine& engine) {
  const ViewFlags& v = engine.view;
  KeyValueFile setup;
  setup.PutString("LAST_FOLDER=", engine.pattern.folder);
  setup.PutString("LAST_FILE=", engine.pattern.name);
  setup.PutString("LAST_EXT=", engine.pattern.extension);
  setup.PutInt("BAND_PROFILE_DERIVATIVE_FILTER=", engine.model.derivativeFilter);
  setup.PutInt("PROFILE_VIEW_VISIBLE=", v.showProfile ? 1 : 0);
  setup.PutInt("RADON_VIEW_VISIBLE=", v.showFunk ? 1 : 0);
  setup.PutInt("RECIROCAL3D_VIEW_VISIBLE=", v.showReciprocal ? 1 : 0);
  setup.PutInt("LATTICE_SOLUTION_VIEW_VISIBLE=", v.showLatticeSolutions ? 1 : 0);
  setup.PutInt("WINDOW_MAXIMIZED=", v.windowMaximized ? 1 : 0);
  // These two keys appear only while their switch is on; a file without them reads as off.
  if (v.debugOverlay) setup.PutInt("DEBUG=", 1);
  if (v.bazingaMode) setup.PutInt("BAZINGA=", 1);
  WriteBandCalibrationKeys(engine.bandCalibration, setup);
  return setup;
}

}  // namespace

// Writes the setup file alone and shows no message on failure; the caller has only the returned
// value to go by.
bool WriteSetupFile(const Engine& engine, const std::filesystem::path& folder) {
  return SetupDocument(engine).Save(InFolder(folder, kSetupFileName));
}

bool WriteSettings(Engine& engine, const std::filesystem::path& folder) {
  const KeyValueFile setup = SetupDocument(engine);
  // A settings file that cannot be written is told once per cause.
  uint32_t told = 0;
  auto save = [&](const KeyValueFile& file, const char* name) {
    SaveError error;
    const std::filesystem::path path = InFolder(folder, name);
    if (file.Save(path, &error)) return true;
    // One bit per kind of error: if both files fail for the same kind, only the first is named,
    // while two kinds give two messages. The kind must stay below 32 to fit in the mask.
    const uint32_t bit = 1u << unsigned(error.kind);
    if (!(told & bit)) {
      told |= bit;
      engine.dialogs->ShowMessage("The settings could not be saved to \"" + path.string() +
                                  "\": " + error.reason + ".");
    }
    return false;
  };
  bool ok = save(setup, kSetupFileName);

  KeyValueFile gui;
  for (const ColourKey& c : kColourKeys) {
    const Colour& col = engine.style.*c.field;
    gui.PutString(c.key, Triple(ComponentToInt(col.r), ComponentToInt(col.g), ComponentToInt(col.b)));
  }
  for (const LineKey& l : kLineKeys) {
    gui.PutFloat(l.thicknessKey, engine.style.*l.thickness);
    const float dotted = engine.style.*l.dotted;
    // NaN and infinity are written as 0, and the clamp keeps the cast inside int32, whose limit is
    // about 2.147e9.
    gui.PutInt(l.dottedKey, std::isfinite(dotted) ? static_cast<int32_t>(std::clamp(dotted, -1e9f, 1e9f)) : 0);
  }
  for (const PanelKey& p : kPanelKeys) {
    const CanvasWindow* w = engine.windowManager.Find(p.id);
    // A panel the window manager does not have still gets its key, at position 0,0.
    gui.PutString(p.posKey, w ? Triple(w->x, w->y, 1) : Triple(0, 0, 1));
    PanelSize s = engine.windowManager.GetSize(p.id, false);
    gui.PutString(p.sizeKey, Triple(s.width, s.height, 1));
  }
  // The save stands first in the expression so that this file is written even when the setup file
  // failed; the project save below follows the same order.
  ok = save(gui, kGuiDefaultFileName) && ok;

  // An unread project is left alone, because the engine does not yet hold what its file contains.
  if (engine.patternLoaded && !engine.projectUnread)
    ok = SaveProjectTelling(engine, SaveMoment::kExit) && ok;
  return ok;
}

}  // namespace varnex
