// CPlanesBand: the frame (compute stages, then the panels, controls and status text) and the
// routing of the window's pointer and key messages to the controls, the panels and the edits.
#include "app/planes_band.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "crystal/lattice_calculator.h"
#include "crystal/zone_axis.h"
#include "gui/control_layout.h"
#include "document/control_setup.h"
#include "document/panel_commands.h"
#include "document/pc_readout.h"
#include "gui/text_extent.h"
#include "gui/window_manager.h"
#include "document/backup_tick.h"
#include "document/pattern_load.h"
#include "io/results_files.h"
#include "document/settings.h"
#include "document/editing.h"
#include "document/frame.h"
#include "document/left_button.h"
#include "document/mouse.h"
#include "gui/input.h"
#include "model/pipeline.h"
#include "render/help_about_draw.h"
#include "render/panel_draw.h"
#include "render/pc_determination_view.h"
#include "render/pattern_texture.h"
#include "render/solution_table.h"

namespace varnex {

namespace {

namespace fs = std::filesystem;


// Frame-local text buffer for the counters and the overlay: formatted in place, never allocated.
struct Line {
  char s[96];
  template <typename... A>
  std::string_view Format(const char* fmt, A... args) {
    const int n = std::snprintf(s, sizeof s, fmt, args...);
    return {s, size_t(std::clamp(n, 0, int(sizeof s) - 1))};
  }
};

// The text panels are drawn over the controls, every other panel under them; presses follow the
// same order, so the topmost thing under the pointer takes the press.
bool DrawnOverControls(int32_t id) { return id == kHelpPanel || id == kAboutPanel; }

}  // namespace

CPlanesBand::CPlanesBand(Dialogs* dialogs, std::filesystem::path settingsFolder)
    : settingsFolder_(std::move(settingsFolder)) {
  engine.dialogs = dialogs ? dialogs : &fallbackDialogs;
  ReadSettings(engine, settingsFolder_);
  engine.ResetProject();
  BuildControls(controls);
  SetUpControls(controls, engine, clientWidth, clientHeight);
  ApplyDeclaredMode(engine, controls);
}

CPlanesBand::~CPlanesBand() { WriteSettings(engine, settingsFolder_); }

int CPlanesBand::InitRendering(int screenWidth, int screenHeight) {
  const int status = render.CreateContext(screenWidth, screenHeight, engine.dialogs);
  if (status != kContextOk) {
    engine.dialogs->ShowMessage(ContextErrorMessage(status));
    return status;
  }
  CreatePanelViews();
  // No frame waits for a whole sphere map: they are built over the frames after the one that
  // needs them, shown from a coarse map meanwhile.
  funk.buildInSlices = true;
  masterPattern.buildInSlices = true;
  profiler.model = &engine.model;
  RefreshViewPointers();
  controlRenderer.Create();
  SetUpControls(controls, engine, clientWidth, clientHeight);
  SyncControlsWithEngine();
  FitCanvasToClient();
  ReservePanelPictures();
  renderingReady = true;
  RenderContext::CheckGl("canvas set-up");
  return status;
}

void CPlanesBand::UploadPendingTextures() {
  if (!render.created) return;
  if (engine.patternTexturePending) {
    const PatternTextureLayout layout =
        UploadPatternTexture(render.patternTexture.id(), engine.workingImage, texels_);
    engine.model.patternTextureSide = layout.side;
    engine.model.textureScale = layout.textureScale;
    engine.model.y_to_x = layout.y_to_x;
    engine.patternTexturePending = 0;
    ++patternRevision;
    funkResetRequest = 1;
  }
  if (engine.masterPatternTexturePending) {
    UploadMasterPatternTexture(render.masterPatternTexture.id(), engine.masterPatternStaging.data());
    engine.masterPatternTexturePending = 0;
    ++masterPattern.textureRevision;
  }
}

void CPlanesBand::ShowPcInFields() {
  const Vector3d s = engine.model.pcShown;
  controls.SetFieldFloat(s.x, 3, kFieldPcX);
  controls.SetFieldFloat(s.y, 3, kFieldPcY);
  controls.SetFieldFloat(s.z, 3, kFieldPcZ);
}

// After a load: the fields show the project's voltage and PC, the mode is "Declared" and the
// lattice search is off, as the reset left the engine.
void CPlanesBand::SyncControlsWithEngine() {
  controls.SetFieldFloat(engine.accVolt, 1, kFieldVoltage);
  ShowPcInFields();
  controls.SetChecked(kCheckHv, engine.latticeSearchEnabled != 0);
  if (engine.workMode == 1) ApplyDeclaredMode(engine, controls);
  gnomonic.gnomonicScale = engine.gnomonicZoom;
}

bool CPlanesBand::initDrawing() {
  const bool loaded = varnex::initDrawing(engine);
  UploadPendingTextures();
  SyncControlsWithEngine();
  return loaded;
}

bool CPlanesBand::LoadPatternFile(const std::string& folder, const std::string& name,
                                  const std::string& extension) {
  // The loader has run the table check and shown its warnings.
  const PatternLoadResult r = varnex::LoadPatternFile(engine, folder, name, extension);
  if (!r.loaded) return false;
  UploadPendingTextures();
  SyncControlsWithEngine();
  return true;
}

bool CPlanesBand::OpenPatternPath(const std::string& path) {
  const PatternIdentity id = PatternIdentityFromPath(path);
  return LoadPatternFile(id.folder, id.name, id.extension);
}

std::string CPlanesBand::Caption() const {
  const int w = engine.patternLoaded ? engine.patternWidth : 0;
  const int h = engine.patternLoaded ? engine.patternHeight : 0;
  char size[48];
  std::snprintf(size, sizeof size, " (%dx%d)", w, h);
  return "Varnex of: " + engine.pattern.name + size;
}

void CPlanesBand::SetClientSize(int width, int height) {
  clientWidth = std::max(width, 1);
  clientHeight = std::max(height, 1);
  FitCanvasToClient();
  LayoutForCanvas(controls, clientWidth, clientHeight);
  KeepPanelsReachable();
  // The 14 rows of "Lattice solutions" stand 800 / 14 pixels apart at text scale 1: on a canvas
  // less than the panel's 800 pixels tall the texts shrink so that the last rows can be reached.
  engine.textScale =
      std::clamp(float(clientHeight - engine.windowManager.barHeight) / 800.0f, 0.5f, 1.0f);
}

// The canvas is drawn and hit-tested with one projection, client pixels / 800: the window
// target must cover the whole client area, or what lies past its edge is never drawn.
void CPlanesBand::FitCanvasToClient() {
  if (render.created && !render.CoverClientArea(clientWidth, clientHeight))
    std::fprintf(stderr, "varnex: the canvas cannot grow to %d x %d; the rest stays black\n",
                 clientWidth, clientHeight);
}

// Every panel's title bar stays where the pointer can take it: after the settings were read, a
// move, and a change of the window size.
void CPlanesBand::KeepPanelsReachable() {
  if (engine.windowManager.KeepReachable(clientWidth, clientHeight))
    PlaceToolColumn(controls, engine.windowManager);
}

// A text panel whose stored size cannot show its text opens large enough, once a session: the
// user's later resize stands, and a panel that fits keeps what the settings stored.
void CPlanesBand::FitTextPanelsOnFirstShow() {
  Engine& e = engine;
  WindowManager& wm = e.windowManager;
  const int32_t bar = wm.barHeight;
  auto shown = [&](int32_t id) {
    const CanvasWindow* w = wm.Find(id);
    return w && w->visible && !wm.ShownThisSession(id);
  };
  bool changed = false;
  if (shown(kPcDeterminationPanel) && e.workMode == 2)   // drawn in "All with" mode only
    changed |= wm.FitOnFirstShow(kPcDeterminationPanel, PcDeterminationTextPx(bar), clientWidth,
                                 clientHeight);
  if (shown(kHelpPanel)) {
    TextExtent extent;
    if (helpPage == 1 && !e.view.bazingaMode) {
      extent.Add(KeyReferencePanelLines());
    } else {
      static HelpPanelText text;   // no allocation in the frame
      BuildHelpPanelText(e.view.bazingaMode, BazingaReadout{}, e.model.pc, e.workingImage.width,
                         e.workingImage.height, text);
      extent.Add({text.lines, static_cast<size_t>(text.count)});
    }
    changed |= wm.FitOnFirstShow(kHelpPanel, extent.ContentPx(bar), clientWidth, clientHeight);
  }
  if (shown(kAboutPanel)) {
    TextExtent extent;
    extent.Add(AboutPanelLines());
    changed |= wm.FitOnFirstShow(kAboutPanel, extent.ContentPx(bar), clientWidth, clientHeight);
  }
  if (shown(kLatticeSolutionsPanel)) {
    // A row of the table, or the line that says why it is empty, whichever is wider.
    char why[120];
    EmptyLatticeTableNote(e, why, sizeof why);
    TextExtent extent;
    extent.Add(why, 0.006f, 0, kSolutionTableCharSize * (e.textScale > 0 ? e.textScale : 1));
    const CanvasWindow* w = wm.Find(kLatticeSolutionsPanel);
    const PanelSize need{std::max(extent.ContentPx(bar).width, kLatticeSolutionsFitWidth),
                         w->height};
    changed |= wm.FitOnFirstShow(kLatticeSolutionsPanel, need, clientWidth, clientHeight);
  }
  if (changed) KeepPanelsReachable();
}

void CPlanesBand::RefreshViewPointers() {
  gnomonic.model = &engine.model;
  gnomonic.style = &engine.style;
  gnomonic.patternTexture = render.patternTexture.id();
  gnomonic.gnomonicScale = engine.gnomonicZoom;
  stereo.model = &engine.model;
  stereo.style = &engine.style;
  stereo.patternTexture = render.patternTexture.id();
  stereo.patternRevision = patternRevision;
  funk.model = &engine.model;
  funk.style = &engine.style;
  funk.patternTexture = render.patternTexture.id();
  funk.centreOffsets = engine.model.profileCentreOffset.data();
  funk.patternRevision = patternRevision;
  funk.stereoRenders = stereo.patternRenders;
  profiler.patternRevision = patternRevision;
  masterPattern.model = &engine.model;
  reciprocal.model = &engine.model;
  reciprocal.style = &engine.style;
  reciprocal.lattice = &engine.lattice;
  reciprocal.zoom = engine.reciprocalZoom;
}

// Key C: the selected plane normal or pole turns to the centre of the stereographic view.
void CPlanesBand::CentreOnSelection() {
  Engine& e = engine;
  const PatternModel& m = e.model;
  Vector3d d;
  if (e.selectionIsTrace) {
    if (m.selectedTrace < 0 || m.selectedTrace >= m.traceCount) return;
    d = m.planeNormal[size_t(m.selectedTrace)];
  } else if (!SelectedPoleDirection(e.model, e, &d)) {
    return;
  }
  if (PrepareCentringTurn(e.sphereTurn, e.model.rotMx, d) < 0) return;
  BeginTurn(e.sphereTurn, e.model.rotMx);
  StartRotationAnimation(e);
}

// ---------------------------------------------------------------------------------------------
// The frame.

void CPlanesBand::Lap(const char* label) {
  engine.clock.frame.Lap();
  engine.clock.timings.Append(label, engine.clock.frame.ElapsedMicroseconds());
  CheckStage(label);
}

void CPlanesBand::CheckStage(const char* label) {
  if (!RenderContext::CheckGl(label) && !glErrorStage) glErrorStage = label;
}

void CPlanesBand::RunFrame() {
  if (!renderingReady) return;
  glErrorStage = nullptr;
  ++frameCount;
  sphereMapCompleted_ = false;
  framePanelsRedrawn = framePanelsReused = 0;
  Engine& e = engine;
  WindowManager& wm = e.windowManager;
  UploadPendingTextures();
  const int W = std::min(clientWidth, render.windowTarget.width);
  const int H = std::min(clientHeight, render.windowTarget.height);

  if (!e.patternLoaded) {
    DrawWithoutPattern(W, H);
    return;
  }

  RefreshViewPointers();
  RunComputeStages(e);
  CheckStage("compute");
  RefreshViewPointers();

  // Drawing setup: the shared view image is cleared to the gnomonic background before the first
  // panel drawn (DrawPanelPicture).
  viewTargetCleared_ = false;
  Lap(frame_labels::kDrawingSetup);

  // The canvas starts black each frame: a moved or closed panel must not leave its old image.
  BindCanvas(render, W, H);
  ClearShowing({0, 0, 0, 1});

  int32_t order[kPanelCount];
  const int32_t count = wm.GetDrawOrder(order);
  SyncPanelsWithControls(e, controls);
  FitTextPanelsOnFirstShow();
  RefreshPcReadout(e, controls);
  // The pattern in stereographic projection, which the stereographic and Funk panels start from.
  render.stereoPatternTarget.Bind();
  stereo.RenderStereoPattern();
  CheckStage("stereographic pattern");
  CaptureFrameInputs();
  for (int i = 0; i < count; ++i) {
    const CanvasWindow* w = wm.Find(order[i]);
    if (!w || DrawnOverControls(order[i]) || !w->visible) continue;
    PreparePanel(order[i]);
  }
  for (int i = 0; i < count; ++i) {
    const CanvasWindow* w = wm.Find(order[i]);
    if (!w || DrawnOverControls(order[i]) || !w->visible) continue;
    ComposePanel(order[i]);
  }

  BindCanvas(render, W, H);
  DrawControls();
  Lap(frame_labels::kDrawGui);
  e.clock.frame.Stop();

  DrawCounters();
  DrawNote();
  if (e.view.debugOverlay) DrawDebugOverlay();
  CheckStage("counters");

  DrawPanelsOverControls();
  render.PresentFrame(W, H);
  CheckStage("present");
}

// Help, then About in front of everything (brought to the front in every frame it is shown).
void CPlanesBand::DrawPanelsOverControls() {
  WindowManager& wm = engine.windowManager;
  if (const CanvasWindow* help = wm.Find(kHelpPanel); help && help->visible) DrawPanel(kHelpPanel);
  if (engine.view.showAbout) {
    wm.BringToFront(kAboutPanel);
    if (CanvasWindow* about = wm.Find(kAboutPanel)) about->visible = 1;
    DrawPanel(kAboutPanel);
  }
}

// No pattern yet: the panels with empty content, the controls, then Help and About, so that a
// first start shows where everything is and F1 and "About" answer at once.
void CPlanesBand::DrawWithoutPattern(int W, int H) {
  Engine& e = engine;
  WindowManager& wm = e.windowManager;
  BindCanvas(render, W, H);
  ClearShowing({0, 0, 0, 1});
  SyncPanelsWithControls(e, controls);
  FitTextPanelsOnFirstShow();
  int32_t order[kPanelCount];
  const int32_t count = wm.GetDrawOrder(order);
  render.viewTarget.Bind();
  ClearShowing({0, 0, 0, 1});
  for (int i = 0; i < count; ++i) {
    const CanvasWindow* w = wm.Find(order[i]);
    if (!w || DrawnOverControls(order[i]) || !w->visible) continue;
    BindPanelViewport(render, wm, order[i]);
    varnex::DrawPanel(render, wm, render.viewTarget.color.id(), order[i]);
  }
  BindCanvas(render, W, H);
  DrawControls();
  CheckStage("controls");
  DrawPanelsOverControls();
  render.PresentFrame(W, H);
  CheckStage("present");
}

void CPlanesBand::DrawControls() {
  controlRenderer.DrawControls(render, controls, clientWidth, clientHeight);
}

void CPlanesBand::DrawCounters() {
  const Engine& e = engine;
  UseCanvasText(render, clientWidth, clientHeight);
  const float y0 = float(clientHeight) / 800 - 0.09f;
  const Colour white{1, 1, 1, 1};
  Line line;
  if (e.model.drawnPoleCount > 0)
    render.text.DrawText(line.Format("Poles=%d", e.model.drawnPoleCount), 0, y0 + 0.0225f, 0.0225f,
                         white);
  if (e.model.traceCount > 0)
    render.text.DrawText(line.Format("Traces=%d", e.model.traceCount), 0, y0 + 0.045f, 0.0225f,
                         white);
  // The measured reference band counts as one edge.
  if (e.bandConnectionCount > 0)
    render.text.DrawText(line.Format("Edges=%d", e.bandConnectionCount + 1), 0, y0 + 0.0675f,
                         0.0225f, white);
  // Why backups or exports are not being written.
  if (!e.canvasNote.empty())
    render.text.DrawText(e.canvasNote, 0, y0, 0.0225f, Colour{0.2f, 0.85f, 1, 1});   // yellow: (b, g, r)
  if (drawnCanvasNote_ != e.canvasNote) drawnCanvasNote_ = e.canvasNote;
}

std::string_view CPlanesBand::Note() const {
  if (!note_[0] || std::chrono::steady_clock::now() >= noteUntil_) return {};
  return note_;
}

void CPlanesBand::ShowNote(std::string_view text) {
  std::snprintf(note_, sizeof note_, "%.*s", int(text.size()), text.data());
  noteUntil_ = std::chrono::steady_clock::now() + noteDuration;
}

// Above the counters at the lower left, in yellow (passed as (0, 1, 1): the text program's
// colours are shown with red and blue exchanged).
void CPlanesBand::DrawNote() {
  const std::string_view note = Note();
  noteDrawn_ = !note.empty();
  if (note.empty()) return;
  UseCanvasText(render, clientWidth, clientHeight);
  render.text.DrawText(note, 0.01f, float(clientHeight) / 800 - 0.12f, 0.02f, {0, 1, 1, 1});
}

void CPlanesBand::DrawDebugOverlay() {
  const Engine& e = engine;
  const Colour white{1, 1, 1, 1};
  const float y0 = float(clientHeight) / 800 - 0.09f;
  float y = y0 + 0.0225f - 0.05f;
  Line line;
  const FrameTimings& t = e.clock.timings;
  for (int i = 0; i < t.count; ++i) {
    line.Format("%s%.2f ms", t.entries[i].label, t.DurationUs(i) / 1000);
    render.text.DrawText(line.s, 0, y, 0.0225f, white);
    y += 0.025f;
  }
  y += 0.0275f - 0.025f;
  const float* m = e.model.rotMx.m;
  for (int row : {2, 1, 0}) {
    render.text.DrawText(line.Format("%.3f %.3f %.3f", m[3 * row], m[3 * row + 1], m[3 * row + 2]),
                         0, y, 0.0225f, white);
    y += 0.025f;
  }
}

// ---------------------------------------------------------------------------------------------
// Window messages.

// F1: the Help panel opens on its notice, turns to the key and mouse reference (enlarged to show
// it whole), then closes. Bazinga mode keeps its one page.
void CPlanesBand::TurnHelpPage() {
  Engine& e = engine;
  WindowManager& wm = e.windowManager;
  if (!e.view.showHelp) {
    helpPage = 0;
    wm.BringToFront(kHelpPanel);
    e.view.showHelp = 1;
    wm.SetTitle(kHelpPanel, e.view.bazingaMode ? "Help" : "Help (F1: keys and mouse)");
    return;
  }
  if (helpPage == 1 || e.view.bazingaMode) {
    e.view.showHelp = 0;
    helpPage = 0;
    return;
  }
  helpPage = 1;
  wm.BringToFront(kHelpPanel);
  wm.SetTitle(kHelpPanel, "Help: keys and mouse (F1: close)");
  if (CanvasWindow* w = wm.Find(kHelpPanel)) {
    if (w->width < KeyReferenceWidthPx() || w->height < KeyReferenceHeightPx())
      wm.SetSize(kHelpPanel, std::max(w->width, KeyReferenceWidthPx()),
                 std::max(w->height, KeyReferenceHeightPx()));
  }
  KeepPanelsReachable();
}

int32_t CPlanesBand::OverlayPanelAt(int x, int y) const {
  const WindowManager& wm = engine.windowManager;
  for (const CanvasWindow& w : wm) {
    if (!w.visible || !DrawnOverControls(w.id)) continue;
    if (x > w.x && x < w.x + w.width && y > w.y && y < w.y + wm.barHeight + w.height) return w.id;
  }
  return 0;
}

void CPlanesBand::OnTimerTick() {
  RunBackupTick(engine);
  AdvanceSphereMaps();
}

void CPlanesBand::ExportResults() {
  if (!renderingReady || !engine.patternLoaded) return;
  Engine& e = engine;
  const ResultsViews views = PanelExports();
  lastExport = exporter.ExportResults(render, e, views);
  // A folder that takes no files is told on the canvas, as the backup's failures are.
  constexpr int32_t kExportNote = 100;
  if (!lastExport.folderReady || !lastExport.failed.empty()) {
    e.canvasNote = !lastExport.folderReady
                       ? "The results could not be written: the folder \"" +
                             ResultsFolder(e.pattern).string() + "\" cannot be made."
                       : std::to_string(lastExport.failed.size()) +
                             " result images could not be written to \"" +
                             ResultsFolder(e.pattern).string() + "\".";
    e.canvasNoteKind = kExportNote;
  } else if (e.canvasNoteKind == kExportNote) {
    e.canvasNote.clear();
    e.canvasNoteKind = 0;
  }
  // Say where the images went, without a box; failures stay in the canvas note above.
  if (lastExport.folderReady && lastExport.failed.empty()) {
    char text[sizeof note_];
    std::snprintf(text, sizeof text, "Ctrl+S: %zu images written in %s", lastExport.written.size(),
                  ResultsFolder(e.pattern).c_str());
    ShowNote(text);
  }
}

// Key A. The refusals the message boxes do not cover are said in a note.
void CPlanesBand::AddBandWidthOrSayWhyNot() {
  const BandProposal& p = engine.model.bandProposal;
  const int result = AddNewBandWidth(engine.model, engine, *engine.dialogs, engine.clock);
  if (result == -1) {
    ShowNote(p.reference < 0
                 ? "A: no measured band chosen (Shift+click a trace whose width is stored)"
                 : p.direction < 0
                       ? "A: no direction (right-click a trace crossing the band at the zone)"
                       : "A: no target (Ctrl+right-click the trace whose width to derive)");
  } else if (result == 8) {
    ShowNote("A: the table of band widths is full");
  }
}

void CPlanesBand::OnMouseDown(int flags, int x, int y) {
  Engine& e = engine;
  PanelCommandTargets t{e, controls, e.pcCalibration};
  const float gx = float(x) / 800, gy = float(y) / 800;
  pressPanel_ = 0;
  const int32_t overlay = OverlayPanelAt(x, y);
  if (overlay) {
    e.windowManager.BringToFront(overlay);   // so that the panel hit test finds it first
  } else if (HandleControlPress(t, gx, gy)) {
    return;
  }
  pressX_ = downX_ = x;
  pressY_ = downY_ = y;
  // Panels are moved, resized and closed also before a pattern is loaded; their views wait.
  const PanelHit hit = e.windowManager.PressPanels(x, y);
  if (!e.patternLoaded || PartOf(hit) != PanelPart::Content) return;
  const LeftButtonViews views{&funk.zoomCentre, &reciprocal.picture};
  LeftButtonEffect effect;
  pressPanel_ = LeftButtonDown(e, views, hit.id, hit.u, hit.v, uint32_t(flags), &effect);
  if (effect.pcMoved) ShowPcInFields();
}

void CPlanesBand::OnMouseMove(int flags, int x, int y) {
  Engine& e = engine;
  PanelCommandTargets t{e, controls, e.pcCalibration};
  const bool leftHeld = flags & kInputLeftButton;
  const float gx = float(x) / 800, gy = float(y) / 800;
  if (leftHeld) {
    WindowManager& wm = e.windowManager;
    bool gesture = false;
    for (const CanvasWindow& w : wm) gesture = gesture || w.moving || w.resizing;
    if (gesture) {
      const int32_t changed = wm.DragPanels(x - pressX_, y - pressY_, x, y);
      pressX_ = x;
      pressY_ = y;
      if (changed == kGnomonicPanel) PlaceToolColumn(controls, wm);
      return;
    }
  }
  if (e.patternLoaded) {
    const PanelHit hit = e.windowManager.HitTest(x, y);
    const bool content = PartOf(hit) == PanelPart::Content;
    ClearHoverOffPickingViews(e, content ? hit.id : 0);
    if (content) {
      const LeftButtonViews views{&funk.zoomCentre, &reciprocal.picture};
      const LeftButtonEffect effect =
          LeftButtonMove(e, views, hit.id, hit.u, hit.v, uint32_t(flags), pressPanel_);
      if (effect.pcMoved) ShowPcInFields();
      if (effect.consumed) return;
    }
  }
  if (!OverlayPanelAt(x, y)) HandleControlMove(t, gx, gy, leftHeld);
}

int CPlanesBand::OnMouseUp(int flags, int x, int y) {
  (void)flags;
  Engine& e = engine;
  PanelCommandTargets t{e, controls, e.pcCalibration};
  e.windowManager.ReleasePanels();
  KeepPanelsReachable();
  const int32_t pressPanel = std::exchange(pressPanel_, 0);
  if (OverlayPanelAt(x, y)) {
    controls.pressedButton = 0;
    controls.ReleaseAll();
  } else {
    const ControlRelease r = HandleControlRelease(t, float(x) / 800, float(y) / 800);
    if (r.onControl) return r.command;
  }
  const PanelHit hit = e.windowManager.HitTest(x, y);
  const PanelPart part = PartOf(hit);
  if (part == PanelPart::CloseButton) {
    ClosePanel(t, hit.id);
    return 0;
  }
  if (!e.patternLoaded || part != PanelPart::Content) return 0;
  LeftButtonUp(e, hit.id, pressPanel, x != downX_ || y != downY_);
  return 0;
}

void CPlanesBand::OnMouseWheel(int flags, int delta, int x, int y) {
  Engine& e = engine;
  if (!e.patternLoaded) return;
  const PanelHit hit = e.windowManager.HitTest(x, y);
  if (hit.id < 0) return;
  if (ApplyMouseWheel(e, hit.id, uint32_t(flags), delta))
    controls.SetFieldFloat(e.model.pcShown.z, 3, kFieldPcZ);
  gnomonic.gnomonicScale = e.gnomonicZoom;
}

void CPlanesBand::OnDoubleClick(int flags, int x, int y) {
  Engine& e = engine;
  PanelCommandTargets t{e, controls, e.pcCalibration};
  if (!OverlayPanelAt(x, y) && HandleControlPress(t, float(x) / 800, float(y) / 800)) return;
  (void)flags;
  if (!e.patternLoaded) return;
  const PanelHit hit = e.windowManager.HitTest(x, y);
  const CanvasWindow* w = e.windowManager.Find(hit.id);
  DoubleClickConstruction(e, hit.id, hit.u, hit.v, w ? float(w->height) : 0.0f,
                          e.lattice.solutions);
}

void CPlanesBand::OnRightButtonDown(int flags, int x, int y) {
  Engine& e = engine;
  if (!e.initialised || !e.patternLoaded) return;
  pressX_ = x;
  pressY_ = y;
  const PanelHit hit = e.windowManager.HitTest(x, y);
  if (PartOf(hit) != PanelPart::Content) return;
  RightButtonPick(e, hit.id, hit.u, hit.v, uint32_t(flags));
}

bool CPlanesBand::OnKeyDown(int vk, int flags) {
  Engine& e = engine;
  if (!e.initialised) return false;
  PanelCommandTargets t{e, controls, e.pcCalibration};
  if (vk < kKeyF1 || vk > kKeyF3) {
    if (ForwardKeyToFields(t, vk)) return true;
  }
  const bool shift = flags & kInputShift, ctrl = flags & kInputControl;
  WindowManager& wm = e.windowManager;
  switch (vk) {
    case kKeyEnter: return true;   // Enter: the keyboard focus stays with the canvas
    case kKeyEscape: UndoLastStep(e); return true;
    case kKeyLeft: NudgeBaseTrace(e.model, e, -1, 0, wm.FocusedId()); return true;
    case kKeyRight: NudgeBaseTrace(e.model, e, +1, 0, wm.FocusedId()); return true;
    case kKeyUp: NudgeBaseTrace(e.model, e, 0, -1, wm.FocusedId()); return true;
    case kKeyDown: NudgeBaseTrace(e.model, e, 0, +1, wm.FocusedId()); return true;
    case 'A': AddBandWidthOrSayWhyNot(); return true;
    case 'B': StartHighlight(e); return true;
    case 'C': CentreOnSelection(); return true;
    case 'D': RemoveLastBandConnection(e.model, e); return true;
    case 'F':
      // The PC refined with the lattice, shown in the "PC determination" panel ("Adopt" takes it).
      e.refinePcWithLattice = !e.refinePcWithLattice;
      if (e.refinePcWithLattice) {
        e.view.showPcDetermination = 1;
        wm.BringToFront(kPcDeterminationPanel);
      }
      ShowNote(e.refinePcWithLattice ? "F: the PC is refined with the lattice; Adopt takes it"
                                     : "F: PC refinement off; Adopt takes the 4 [uvw] fit");
      return true;
    case 'L': {
      CanvasWindow* mp = wm.Find(kMasterPatternPanel);
      if (mp && !e.view.showMasterPattern && e.masterPatternLoaded) {
        e.view.showMasterPattern = 1;
        wm.BringToFront(kMasterPatternPanel);
      } else {
        e.view.showMasterPattern = 0;
      }
      return true;
    }
    case 'M': e.reciprocalOption = !e.reciprocalOption; return true;
    case 'O': RejectAutomatedBandWidth(e); return true;
    case 'P': AutomateNextBandWidth(e); return true;   // "Declared" mode: consumed, no effect
    case 'R': RemoveBands(e.model, e, *e.dialogs); return true;
    case 'S':
      if (ctrl) {
        ExportResults();
      } else if (e.bandConnectionCount == 0) {
        SetThetaFromProfile(e);
      }
      return true;
    case 'T': RemoveTracesFrom(e); return true;
    case '1': shift ? AddSymmetryMark(e.model, e, e.clock, 0) : ToggleOrder(e.model, 0); return true;
    case '2': shift ? AddSymmetryMark(e.model, e, e.clock, 2) : ToggleOrder(e.model, 1); return true;
    case '3': shift ? AddSymmetryMark(e.model, e, e.clock, 3) : ToggleOrder(e.model, 2); return true;
    case '4': shift ? AddSymmetryMark(e.model, e, e.clock, 4) : ToggleOrder(e.model, 3); return true;
    case '6': shift ? AddSymmetryMark(e.model, e, e.clock, 6) : ToggleOrder(e.model, 5); return true;
    case '5': ToggleOrder(e.model, 4); return true;
    case '7': ToggleOrder(e.model, 6); return true;
    case '8': ToggleOrder(e.model, 7); return true;
    case kKeyF1: TurnHelpPage(); return true;
    default:
      return vk > kKeyF1 && vk <= kKeyF6;
  }
}

}  // namespace varnex
