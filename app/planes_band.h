// CPlanesBand: the engine object of the window. It owns the session (Engine), the GL side
// (RenderContext and the views), the panel controls, and turns the window's paint, timer, pointer
// and key messages into frames and edits. The window classes only forward to it.
//
//   varnex::CPlanesBand band(&dialogs);            // reads "Setup.ini", "Gui_default.ini"
//   if (int code = band.InitRendering(1920, 1080)) // on the window's current GL context
//     ...                                          // "OpenGL cannot be initialized. Error code: %d"
//   band.initDrawing();                            // the remembered pattern and its project
//   band.SetClientSize(w, h);
//   band.RunFrame();                               // then swap buffers
//   // ~CPlanesBand writes the settings and the project.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gui/controls.h"
#include "document/engine.h"
#include "render/band_profile_view.h"
#include "render/controls_draw.h"
#include "render/funk_view.h"
#include "render/gnomonic_view.h"
#include "render/master_pattern_view.h"
#include "render/picture_key.h"
#include "render/reciprocal_view.h"
#include "render/render_context.h"
#include "render/results_export.h"
#include "render/stereo_view.h"

namespace varnex {

class CPlanesBand {
 public:
  // `settingsFolder` empty: the settings files live in the current working directory.
  explicit CPlanesBand(Dialogs* dialogs, std::filesystem::path settingsFolder = {});
  ~CPlanesBand();
  CPlanesBand(const CPlanesBand&) = delete;
  CPlanesBand& operator=(const CPlanesBand&) = delete;

  // The canvas on the current GL context: RenderContext::CreateContext for a desktop of
  // screenWidth x screenHeight, then the views' buffers and the controls. Returns the context
  // status; a non-zero code has been shown as "OpenGL cannot be initialized. Error code: %d".
  int InitRendering(int screenWidth, int screenHeight);

  // Reloads the current pattern and its project (when one is remembered) and fills the textures.
  bool initDrawing();
  // Saves the current project and switches to folder/name.extension.
  bool LoadPatternFile(const std::string& folder, const std::string& name,
                       const std::string& extension);
  // The same from a full path (the "Load" chooser, `varnex IMAGE`, a dropped file).
  bool OpenPatternPath(const std::string& path);

  // "Varnex of: NAME (WxH)".
  std::string Caption() const;

  // One frame: the compute stages, the panels back to front into the window target, the
  // controls, the counters, the DEBUG overlay, About, and the presentation into the window's back
  // buffer (the caller swaps).
  void RunFrame();

  // Window messages. Positions are client pixels; flags are the InputFlag bits (gui/input.h).
  // OnMouseUp returns 108 ("Load") or 109 ("Exit") when such a button was released.
  void OnTimerTick();
  // Asked after each timer tick: whether the canvas needs a frame although no event arrived (an
  // upload, an edit request, an animation, a view still settling). Events repaint on their own.
  bool FrameDue() const;
  // Whether the ticks still have work that asks for a frame when done: a sphere map being built,
  // a rested view being integrated.
  bool TickWorkPending() const;
  // Ctrl+S: the views as PNG files into the Results folder beside the pattern.
  void ExportResults();
  void OnMouseDown(int flags, int x, int y);
  void OnMouseMove(int flags, int x, int y);
  int OnMouseUp(int flags, int x, int y);
  void OnMouseWheel(int flags, int delta, int x, int y);
  void OnDoubleClick(int flags, int x, int y);
  void OnRightButtonDown(int flags, int x, int y);
  // A key press (an InputKey, a letter or a digit; InputFlag modifiers); true when consumed.
  bool OnKeyDown(int virtualKey, int flags);
  // The client area: the canvas size; the control groups follow it.
  void SetClientSize(int width, int height);

  Engine engine;
  RenderContext render;
  GuiControls controls;
  GnomonicView gnomonic;
  ControlRenderer controlRenderer;
  StereoView stereo;
  FunkView funk;
  BandProfiler profiler;
  MasterPatternView masterPattern;
  ReciprocalView reciprocal;
  ScriptedDialogs fallbackDialogs;
  ResultsExporter exporter;
  // What the last ExportResults wrote and skipped.
  ResultsReport lastExport;

  int clientWidth = 1229, clientHeight = 606;
  bool renderingReady = false;
  // Whether every program of panel `id`'s view linked (the Funk zoom: the Funk transform's; the
  // reciprocal-lattice view: and its sphere mesh); true for panels without a view of their own.
  bool PanelReady(int32_t id) const;
  // Each frame: the first drawing stage after which glGetError reported an error (debug builds
  // and VARNEX_GL_CHECKS), or null.
  const char* glErrorStage = nullptr;
  // Frames run since start-up.
  int64_t frameCount = 0;
  // Raised at every upload of the pattern texture; the stereographic pattern, the Funk transform
  // and the zoom are recomputed only when it or another of their inputs changed.
  uint32_t patternRevision = 0;
  // A new pattern restarts the normalisation of the Funk transform; cleared once it has run.
  uint8_t funkResetRequest = 1;
  // The short note on the canvas (what Ctrl+S wrote, why A did nothing), empty when none is
  // shown; it stays noteDuration (kNoteSeconds; tests shorten it).
  std::string_view Note() const;
  void ShowNote(std::string_view text);
  static constexpr int kNoteSeconds = 5;
  std::chrono::milliseconds noteDuration{std::chrono::seconds(kNoteSeconds)};

  // The page the Help panel shows: 0 the notice, 1 the key and mouse reference. F1 opens the
  // panel on page 0, turns to page 1, then closes it.
  int helpPage = 0;

  // The gnomonic panel's content is drawn only when one of its inputs changed since the image
  // kept from its last drawing (a turn of the stereographic view, a Funk brightness or a moving
  // pointer elsewhere leave it as it was); otherwise the kept image is composed again.
  int64_t gnomonicDraws = 0, gnomonicReuses = 0;
  // Every panel keeps its picture (content, frame and texts) and is drawn again only when one of
  // the inputs it shows changed; otherwise its kept picture is copied into the window target.
  // Panels drawn and panels copied since start-up, and in the last frame.
  int64_t panelsRedrawn = 0, panelsReused = 0;
  int framePanelsRedrawn = 0, framePanelsReused = 0;
  // How often panel `id` was drawn (not copied from its kept picture) since start-up.
  int64_t PanelDrawings(int32_t id) const;

 private:
  // One row of the panel table (app/planes_band_panels.cpp): the set-up of the panel's view, its
  // drawing in the frame and its image for Ctrl+S.
  struct PanelView {
    int32_t id;
    const char* failure;   // said on stderr when the view could not be set up
    const char* stage;     // the frame's stage timing ended by the panel, or none
    // A panel drawn whole into the window target (frame included), or none.
    void (CPlanesBand::*drawWhole)();
    bool (CPlanesBand::*create)();   // none: always ready
    // The content into viewTarget, or into the target returned; none: black content.
    const RenderTarget* (CPlanesBand::*drawContent)(const CanvasWindow& w);
    // Drawn over the composed panel (its texts), or none.
    void (CPlanesBand::*drawOver)(const CanvasWindow& w);
    // The square image Ctrl+S writes, the slot and its drawing, or none.
    std::function<void()> ResultsViews::*exportSlot;
    void (CPlanesBand::*exportDraw)();
  };
  static const PanelView kPanelViews[];
  // A panel's kept picture and what it was drawn with (app/planes_band_pictures.cpp).
  struct PanelPicture {
    RenderTarget target;          // width x height + barHeight
    PictureKey frame, nextFrame;  // its size, bar and title at the last drawing, and now
    bool kept = false;            // target holds the panel's last drawing
    bool changed = true;          // an input it follows changed since that drawing
  };
  // The blocks of a frame's inputs; each panel follows some of them (PanelInputs).
  enum InputBlock : uint8_t {
    kSceneInputs,    // the model and session without the sphere views' orientation
    kTurnInputs,     // the orientation, the stereographic pattern's renders
    kFunkInputs,     // the Funk view's own state
    kMasterInputs,   // the master-pattern view's
    kProfileInputs,  // the band profiler's
    kTableInputs,    // what the lattice solutions table shows
    kHelpInputs,     // what the Help panel shows
  };
  static constexpr size_t kInputBlockCount = 7;
  static uint8_t PanelInputs(int32_t id);
  void ReservePanelPictures();
  void WriteSceneInputs(PictureKey& key) const;
  void WriteTableInputs(PictureKey& key) const;
  // After the compute stages: this frame's inputs; a block that changed marks its panels.
  void CaptureFrameInputs();
  // Writes the panel's frame into p.nextFrame; true when p's picture shows the panel as it is now.
  bool PanelPictureKept(PanelPicture& p, int32_t id, const CanvasWindow& w);
  // The panel's drawing goes into p.target (sized to the panel); false when none could be made.
  bool BeginPanelPicture(PanelPicture& p, const CanvasWindow& w);
  // The drawn picture is kept.
  void EndPanelPicture(PanelPicture& p);
  void DrawPanelPicture(const PanelView* p, const CanvasWindow& w);
  static constexpr size_t kPanelViewCount = 11;
  static const PanelView* FindPanelView(int32_t id);
  void CreatePanelViews();
  ResultsViews PanelExports();
  bool CreateGnomonic();
  bool CreateStereo();
  bool CreateFunk();
  bool CreateZoom();
  bool CreateProfile();
  bool CreateMasterPattern();
  bool CreateReciprocal();
  const RenderTarget* DrawGnomonicContent(const CanvasWindow& w);
  const RenderTarget* DrawStereoContent(const CanvasWindow& w);
  const RenderTarget* DrawFunkContent(const CanvasWindow& w);
  const RenderTarget* DrawZoomContent(const CanvasWindow& w);
  const RenderTarget* DrawProfileContent(const CanvasWindow& w);
  const RenderTarget* DrawReciprocalContent(const CanvasWindow& w);
  const RenderTarget* DrawMasterPatternContent(const CanvasWindow& w);
  void DrawStereoOver(const CanvasWindow& w);
  void DrawProfileOver(const CanvasWindow& w);
  void DrawSolutionsOver(const CanvasWindow& w);
  void DrawPcDeterminationPanel();
  void DrawHelpPanel();
  void DrawAboutPanel();
  void ExportGnomonic();
  void ExportStereo();
  void ExportFunk();
  void ExportReciprocal();
  void ExportMasterPattern();

  void UploadPendingTextures();
  void AdvanceSphereMaps();
  void SyncControlsWithEngine();
  // A panel's picture (drawn again only when needed), then copied into the window target.
  void PreparePanel(int32_t id);
  void ComposePanel(int32_t id);
  void DrawPanel(int32_t id);
  void DrawWithoutPattern(int W, int H);
  void DrawPanelsOverControls();
  void DrawControls();
  void DrawCounters();
  void DrawDebugOverlay();
  void Lap(const char* label);
  void CheckStage(const char* label);
  void ShowPcInFields();
  void CentreOnSelection();
  void RefreshViewPointers();
  // The panel drawn over the controls (Help, About) under the client point, or 0.
  int32_t OverlayPanelAt(int x, int y) const;
  void FitCanvasToClient();
  void KeepPanelsReachable();
  void FitTextPanelsOnFirstShow();
  void TurnHelpPage();
  void DrawNote();
  void AddBandWidthOrSayWhyNot();
  // Writes what the gnomonic content is drawn from into gnomonicKeyNext_; true when the kept
  // image holds exactly that, which is then copied into viewTarget.
  bool GnomonicContentKept();
  // After a drawing: viewTarget's content becomes the kept image for gnomonicKeyNext_.
  void KeepGnomonicContent();

  std::filesystem::path settingsFolder_;
  std::vector<uint8_t> texels_;   // upload scratch of the pattern texture, kept between loads
  int pressX_ = 0, pressY_ = 0;   // last press (moves with a dragged panel)
  int downX_ = 0, downY_ = 0;     // where the left button went down
  // The panel whose content the held left button went down in (0: a control, a bar, nothing).
  // Only that panel follows the drag: a press elsewhere never turns a view or draws a trace.
  int32_t pressPanel_ = 0;
  char note_[200] = {};
  std::chrono::steady_clock::time_point noteUntil_{};
  // What the last frame showed of the notes, so that the idle tick repaints when a note ends or
  // the backup's canvas note changes.
  bool noteDrawn_ = false;
  std::string drawnCanvasNote_;
  RenderTarget gnomonicCache_;
  std::vector<uint8_t> gnomonicKey_, gnomonicKeyNext_;
  bool gnomonicCached_ = false;
  // A tick completed a sphere map: the next frame shows it.
  bool sphereMapCompleted_ = false;
  std::array<bool, kPanelViewCount> panelReady_{};
  std::array<PanelPicture, kPanelViewCount> pictures_;
  std::array<int64_t, kPanelViewCount> panelDrawings_{};
  std::array<PictureKey, kInputBlockCount> frameInputs_, previousInputs_;
  // The shared view image has been cleared in this frame.
  bool viewTargetCleared_ = false;
};

}  // namespace varnex
