// The panels of the window, one table: for each, how its view is set up, what the frame draws as
// its content and over it, and what Ctrl+S writes of it. The set-up (CreatePanelViews), the frame
// (DrawPanel) and the export (PanelExports) all read this table.
#include <cstdio>
#include <iterator>

#include "app/planes_band.h"
#include "document/panel_commands.h"
#include "document/editing.h"
#include "document/frame.h"
#include "render/help_about_draw.h"
#include "render/panel_draw.h"
#include "render/pc_determination_view.h"
#include "render/solution_table.h"

namespace varnex {

// Panels not in the table (the solution list and any without a drawing of their own) show black
// content under their frame.
const CPlanesBand::PanelView CPlanesBand::kPanelViews[] = {
    {kGnomonicPanel, "the gnomonic view's programs did not link", frame_labels::kDrawGnomonic,
     nullptr, &CPlanesBand::CreateGnomonic, &CPlanesBand::DrawGnomonicContent, nullptr,
     &ResultsViews::gnomonic, &CPlanesBand::ExportGnomonic},
    {kStereoPanel, "the stereographic view's programs did not link",
     frame_labels::kDrawStereographic, nullptr, &CPlanesBand::CreateStereo,
     &CPlanesBand::DrawStereoContent, &CPlanesBand::DrawStereoOver, &ResultsViews::stereographic,
     &CPlanesBand::ExportStereo},
    {kFunkPanel, "the Funk transform's programs did not link", frame_labels::kDrawRadon, nullptr,
     &CPlanesBand::CreateFunk, &CPlanesBand::DrawFunkContent, nullptr, &ResultsViews::funk,
     &CPlanesBand::ExportFunk},
    // The zoom is drawn by the Funk view's programs.
    {kFunkZoomPanel, nullptr, frame_labels::kDrawZoom, nullptr, &CPlanesBand::CreateZoom,
     &CPlanesBand::DrawZoomContent, nullptr, nullptr, nullptr},
    // Its export takes the plot's size and returns its numbers: ResultsViews::profile below.
    {kProfilePanel, "the band profile's programs did not link", frame_labels::kDrawProfiles,
     nullptr, &CPlanesBand::CreateProfile, &CPlanesBand::DrawProfileContent,
     &CPlanesBand::DrawProfileOver, nullptr, nullptr},
    {kReciprocalPanel, "the reciprocal-lattice view is not available", frame_labels::kDraw3D,
     nullptr, &CPlanesBand::CreateReciprocal, &CPlanesBand::DrawReciprocalContent, nullptr,
     &ResultsViews::reciprocal, &CPlanesBand::ExportReciprocal},
    {kMasterPatternPanel, "the master-pattern view's programs did not link", nullptr, nullptr,
     &CPlanesBand::CreateMasterPattern, &CPlanesBand::DrawMasterPatternContent, nullptr,
     &ResultsViews::masterPatternFunk, &CPlanesBand::ExportMasterPattern},
    {kLatticeSolutionsPanel, nullptr, nullptr, nullptr, nullptr, nullptr,
     &CPlanesBand::DrawSolutionsOver, nullptr, nullptr},
    // Drawn straight into the window target, frame and all.
    {kPcDeterminationPanel, nullptr, nullptr, &CPlanesBand::DrawPcDeterminationPanel, nullptr,
     nullptr, nullptr, nullptr, nullptr},
    {kHelpPanel, nullptr, nullptr, &CPlanesBand::DrawHelpPanel, nullptr, nullptr, nullptr, nullptr,
     nullptr},
    {kAboutPanel, nullptr, nullptr, &CPlanesBand::DrawAboutPanel, nullptr, nullptr, nullptr,
     nullptr, nullptr},
};

const CPlanesBand::PanelView* CPlanesBand::FindPanelView(int32_t id) {
  for (const PanelView& p : kPanelViews)
    if (p.id == id) return &p;
  return nullptr;
}

bool CPlanesBand::PanelReady(int32_t id) const {
  const PanelView* p = FindPanelView(id);
  return p && panelReady_[size_t(p - kPanelViews)];
}

int64_t CPlanesBand::PanelDrawings(int32_t id) const {
  const PanelView* p = FindPanelView(id);
  return p ? panelDrawings_[size_t(p - kPanelViews)] : 0;
}

void CPlanesBand::CreatePanelViews() {
  static_assert(std::size(kPanelViews) == kPanelViewCount);
  for (const PanelView& p : kPanelViews) {
    const bool ready = !p.create || (this->*p.create)();
    panelReady_[size_t(&p - kPanelViews)] = ready;
    if (!ready && p.failure) std::fprintf(stderr, "varnex: %s\n", p.failure);
  }
}

// A panel's picture, drawn again when an input it follows changed; ComposePanel then copies it
// into the window target. The pictures of all panels are drawn before any is copied, so that the
// GL renders them while the next ones are submitted.
void CPlanesBand::PreparePanel(int32_t id) {
  const WindowManager& wm = engine.windowManager;
  const CanvasWindow* w = wm.Find(id);
  if (!w) return;
  const PanelView* p = FindPanelView(id);
  if (!p) return;
  BeginPanelDrawing();
  PanelPicture& picture = pictures_[size_t(p - kPanelViews)];
  if (PanelPictureKept(picture, id, *w)) {
    ++panelsReused;
    ++framePanelsReused;
    if (id == kGnomonicPanel) ++gnomonicReuses;
  } else if (BeginPanelPicture(picture, *w)) {
    DrawPanelPicture(p, *w);
    EndPanelPicture(picture);
    ++panelsRedrawn;
    ++framePanelsRedrawn;
    ++panelDrawings_[size_t(p - kPanelViews)];
  }
  FlushDrawing();
  if (p->stage) {
    Lap(p->stage);
  } else {
    CheckStage(id == kHelpPanel ? "help" : id == kAboutPanel ? "about" : "pc determination");
  }
}

// The panel's picture into the window target at its place; a panel without one (none could be
// made) is drawn there directly.
void CPlanesBand::ComposePanel(int32_t id) {
  const WindowManager& wm = engine.windowManager;
  const CanvasWindow* w = wm.Find(id);
  if (!w) return;
  const PanelView* p = FindPanelView(id);
  const PanelPicture* picture = p ? &pictures_[size_t(p - kPanelViews)] : nullptr;
  BeginPanelDrawing();
  if (picture && picture->kept) {
    ComposePanelPicture(render, wm, picture->target, id);
  } else {
    DrawPanelPicture(p, *w);
    ++panelsRedrawn;
    ++framePanelsRedrawn;
    if (p) ++panelDrawings_[size_t(p - kPanelViews)];
  }
  FlushDrawing();
  CheckStage("panel");
}

void CPlanesBand::DrawPanel(int32_t id) {
  PreparePanel(id);
  ComposePanel(id);
}

// The panel's drawing into the bound panel target (ctx.panelTarget, or the window target).
void CPlanesBand::DrawPanelPicture(const PanelView* p, const CanvasWindow& w) {
  if (p && p->drawWhole) {
    (this->*p->drawWhole)();
    return;
  }
  // The shared view image starts from the gnomonic background once a frame, before the first
  // panel drawn.
  render.viewTarget.Bind();
  if (!viewTargetCleared_) {
    ClearShowing(engine.style.gnomonicBackground);
    viewTargetCleared_ = true;
  }
  // The image the panel shows: the shared view image, or a target of the view's own.
  const RenderTarget* content = &render.viewTarget;
  if (p && p->drawContent && PanelReady(w.id)) {
    if (const RenderTarget* own = (this->*p->drawContent)(w)) content = own;
  } else {
    ClearShowing({0, 0, 0, 1});
  }
  FlushDrawing();
  BindPanelViewport(render, engine.windowManager, w.id);
  varnex::DrawPanel(render, engine.windowManager, content->color.id(), w.id);
  if (p && p->drawOver) (this->*p->drawOver)(w);
}

ResultsViews CPlanesBand::PanelExports() {
  ResultsViews views;
  for (const PanelView& p : kPanelViews) {
    if (!p.exportSlot || !PanelReady(p.id)) continue;
    const auto draw = p.exportDraw;
    views.*p.exportSlot = [this, draw] { (this->*draw)(); };
  }
  if (PanelReady(kProfilePanel)) {
    views.profile = [this](int32_t width, int32_t heightWithBar) {
      profiler.model = &engine.model;
      const ProfilePlotResult r = profiler.UpdateAndPlot(render, true, width, heightWithBar);
      return ProfileNumbers{r.amplitude, r.average, r.asymmetry};
    };
  }
  return views;
}

// ---------------------------------------------------------------------------------------------
// Set-up.

bool CPlanesBand::CreateGnomonic() { return gnomonic.Create(render.shaders, &render.text); }
bool CPlanesBand::CreateStereo() { return stereo.Create(render.shaders, &render.text); }
bool CPlanesBand::CreateFunk() { return funk.Create(render.shaders, &render.text); }
bool CPlanesBand::CreateZoom() { return PanelReady(kFunkPanel); }
bool CPlanesBand::CreateProfile() { return profiler.Create(render.shaders); }
bool CPlanesBand::CreateMasterPattern() {
  return masterPattern.Create(render.shaders, render.pointVertexArray.id());
}
bool CPlanesBand::CreateReciprocal() { return reciprocal.Create(render.shaders, engine.dialogs); }

// ---------------------------------------------------------------------------------------------
// The frame's content of each panel, into viewTarget unless a target of its own is returned.

const RenderTarget* CPlanesBand::DrawGnomonicContent(const CanvasWindow&) {
  if (GnomonicContentKept()) return nullptr;
  const DragPoints& d = engine.traceDrag;
  gnomonic.DrawGnomonic({d.dragStart.x, d.dragStart.y, d.dragCurrent.x, d.dragCurrent.y});
  KeepGnomonicContent();
  return nullptr;
}

const RenderTarget* CPlanesBand::DrawStereoContent(const CanvasWindow&) {
  stereo.DrawStereographic(render.stereoPatternTarget, render.viewTarget, engine.workMode == 1);
  return nullptr;
}

const RenderTarget* CPlanesBand::DrawFunkContent(const CanvasWindow&) {
  // The symmetrised transform follows this frame's stereographic pattern.
  funk.stereoRenders = stereo.patternRenders;
  funk.DrawFunkTransform(render, engine.view.funkFiltered != 0, funkResetRequest != 0);
  funkResetRequest = 0;
  return nullptr;
}

const RenderTarget* CPlanesBand::DrawZoomContent(const CanvasWindow&) {
  funk.DrawFunkZoom(render, engine.view.funkFiltered != 0, engine.view.showProfile != 0);
  return &render.zoomDisplayTarget;
}

const RenderTarget* CPlanesBand::DrawProfileContent(const CanvasWindow& w) {
  profiler.model = &engine.model;
  profiler.UpdateAndPlot(render, engine.clock.profileDue != 0, w.width, w.height);
  return nullptr;
}

const RenderTarget* CPlanesBand::DrawReciprocalContent(const CanvasWindow&) {
  reciprocal.zoom = engine.reciprocalZoom;
  reciprocal.DrawReciprocal(engine.model.selectedSolutionIndex, engine.reciprocalOption != 0);
  return nullptr;
}

const RenderTarget* CPlanesBand::DrawMasterPatternContent(const CanvasWindow&) {
  // One rested view integrated at a time: the master pattern's waits while the Funk view's runs,
  // so that a frame integrates at most one band of rows.
  const auto rest = masterPattern.restBeforeRefine;
  if (engine.view.showFunk && funk.RefinementDue(std::chrono::steady_clock::now()))
    masterPattern.restBeforeRefine = std::chrono::hours(1);
  masterPattern.DrawMasterPattern(render, engine.view.debugOverlay != 0);
  masterPattern.restBeforeRefine = rest;
  return nullptr;
}

// Over the composed panel.

void CPlanesBand::DrawStereoOver(const CanvasWindow&) { stereo.DrawStereoInfo(); }

void CPlanesBand::DrawProfileOver(const CanvasWindow&) {
  if (!PanelReady(kProfilePanel)) return;
  Engine& e = engine;
  // The fit of the selected trace, again whenever the profiles were due.
  if (e.model.selectedTrace != e.measuredTrace || e.clock.profileDue) MeasureTrace(e, e.model.selectedTrace);
  profiler.measured = e.measuredTrace == e.model.selectedTrace ? &e.measuredBand : nullptr;
  profiler.DrawPanelTexts(render.text, e.windowManager.barHeight, e.textScale);
}

void CPlanesBand::DrawSolutionsOver(const CanvasWindow& w) {
  const Engine& e = engine;
  const char* notes[kMaxLatticeNotes] = {};
  const int noteCount = e.latticeSearchEnabled ? LatticeNotes(e.lattice, notes) : 0;
  char why[120];
  EmptyLatticeTableNote(e, why, sizeof why);
  DrawSolutionTable(render.text, render.shaders, w.width, w.height, e.windowManager.barHeight,
                    e.lattice.solutions, e.model.selectedSolutionIndex, e.textScale,
                    why[0] ? why : noteCount > 0 ? notes[0] : nullptr);
}

// The panels drawn whole into the window target.

void CPlanesBand::DrawPcDeterminationPanel() {
  // Shown in "All with" mode only; the fit follows the crossings every frame.
  DrawPcDetermination(render, engine.windowManager, engine);
}

void CPlanesBand::DrawHelpPanel() {
  // Text panels: black content, the frame, their lines.
  const Engine& e = engine;
  if (helpPage == 1 && !e.view.bazingaMode)
    DrawKeyReferencePanel(render, e.windowManager);
  else
    varnex::DrawHelpPanel(render, e.windowManager, e.view.bazingaMode, BazingaReadout{}, e.model.pc,
                          e.workingImage.width, e.workingImage.height);
}

void CPlanesBand::DrawAboutPanel() {
  varnex::DrawAboutPanel(render, engine.windowManager);
}

// ---------------------------------------------------------------------------------------------
// What Ctrl+S draws of each view.

void CPlanesBand::ExportGnomonic() {
  gnomonic.model = &engine.model;
  gnomonic.style = &engine.style;
  gnomonic.patternTexture = render.patternTexture.id();
  gnomonic.gnomonicScale = engine.gnomonicZoom;
  const DragPoints& d = engine.traceDrag;
  gnomonic.DrawGnomonic({d.dragStart.x, d.dragStart.y, d.dragCurrent.x, d.dragCurrent.y});
}

void CPlanesBand::ExportStereo() {
  stereo.DrawStereographic(render.stereoPatternTarget, render.viewTarget, engine.workMode == 1);
}

void CPlanesBand::ExportFunk() {
  RefreshViewPointers();
  // The file gets the integrated transform even right after a turn or while the sphere map is
  // still being built (the first drawing completes the map, the second integrates).
  const auto rest = funk.restBeforeRefine;
  funk.restBeforeRefine = std::chrono::milliseconds(0);
  funk.buildInSlices = false;
  funk.DrawFunkTransform(render, engine.view.funkFiltered != 0, funkResetRequest != 0);
  funkResetRequest = 0;
  if (funk.RefinementDue(std::chrono::steady_clock::now()))
    funk.DrawFunkTransform(render, engine.view.funkFiltered != 0, false);
  funk.buildInSlices = true;
  funk.restBeforeRefine = rest;
}

void CPlanesBand::ExportReciprocal() {
  reciprocal.zoom = engine.reciprocalZoom;
  reciprocal.DrawReciprocal(engine.model.selectedSolutionIndex, engine.reciprocalOption != 0);
}

void CPlanesBand::ExportMasterPattern() {
  const auto rest = masterPattern.restBeforeRefine;
  masterPattern.restBeforeRefine = std::chrono::milliseconds(0);
  masterPattern.buildInSlices = false;
  masterPattern.DrawMasterPattern(render, engine.view.debugOverlay != 0);
  if (masterPattern.RefinementDue(std::chrono::steady_clock::now()))
    masterPattern.DrawMasterPattern(render, engine.view.debugOverlay != 0);
  masterPattern.buildInSlices = true;
  masterPattern.restBeforeRefine = rest;
}

}  // namespace varnex
