// The application object and the main window: thin shells on the SDL platform layer that create
// the engine object, set up the canvas, open the pattern and forward every message to it.
#include <GL/glew.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/planes_band.h"
#include "app/platform_sdl.h"

namespace varnex {

namespace {

// The dialog template's 1229 x 606 dialog units at the usual 1.5 x 1.625 pixels per unit.
constexpr int kInitialWidth = 1843, kInitialHeight = 985;

using Clock = std::chrono::steady_clock;

}  // namespace

class CVarnexDlg final : public PlatformClient {
 public:
  CVarnexDlg(SdlWindow& window, Clock::time_point started, bool startupBench)
      : window_(window),
        band_(std::make_unique<CPlanesBand>(&window.dialogs())),
        started_(started),
        startupBench_(startupBench) {}

  CPlanesBand& band() { return *band_; }

  // Canvas, pattern, window state, caption. False when the canvas could not be made; the
  // window then closes without running a frame.
  bool OnInitDialog(const std::string& imagePath) {
    Engine& e = band_->engine;
    e.initialised = 0;
    int screenW = 0, screenH = 0, clientW = 0, clientH = 0;
    window_.DesktopSize(&screenW, &screenH);
    window_.ClientSize(&clientW, &clientH);
    band_->SetClientSize(clientW, clientH);
    contextStart_ = Clock::now();
    if (band_->InitRendering(screenW, screenH) != kContextOk) {
      window_.RequestQuit();
      return false;
    }
    patternStart_ = Clock::now();
    if (!imagePath.empty()) {
      // The pattern named on the command line replaces the remembered one; the remembered
      // project was never read, so it must not be saved over before the switch.
      const uint8_t remembered = e.patternLoaded;
      e.patternLoaded = 0;
      if (!band_->OpenPatternPath(imagePath)) {
        e.patternLoaded = remembered;
        band_->initDrawing();
      }
    } else {
      band_->initDrawing();
    }
    if (e.view.windowMaximized) window_.Maximize();
    window_.ClientSize(&clientW, &clientH);
    band_->SetClientSize(clientW, clientH);
    window_.startFolder = e.pattern.folder;
    window_.SetTitle(band_->Caption());
    e.initialised = 1;
    initDone_ = Clock::now();
    return true;
  }

  void OnPaint(int clientWidth, int clientHeight) override {
    if (!band_->engine.initialised) {
      window_.RequestQuit();
      return;
    }
    if (clientWidth > 0 && clientHeight > 0 &&
        (clientWidth != band_->clientWidth || clientHeight != band_->clientHeight))
      band_->SetClientSize(clientWidth, clientHeight);
    band_->RunFrame();
    if (startupBench_ && band_->frameCount == 1) {
      glFinish();
      const Clock::time_point now = Clock::now();
      auto ms = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
      };
      std::printf(
          "startup to first frame presented: %.1f ms (window %.1f, canvas %.1f, pattern %.1f, "
          "first frame %.1f)\n",
          ms(started_, now), ms(started_, contextStart_), ms(contextStart_, patternStart_),
          ms(patternStart_, initDone_), ms(initDone_, now));
      std::fflush(stdout);
      window_.RequestQuit();
    }
  }
  void OnTimerTick() override {
    if (band_->engine.initialised) band_->OnTimerTick();
  }
  bool FrameDue() override { return band_->FrameDue(); }
  void OnMouseDown(int flags, int x, int y) override { band_->OnMouseDown(flags, x, y); }
  int OnMouseUp(int flags, int x, int y) override { return band_->OnMouseUp(flags, x, y); }
  void OnMouseMove(int flags, int x, int y) override { band_->OnMouseMove(flags, x, y); }
  void OnDoubleClick(int flags, int x, int y) override {
    if (band_->engine.initialised) band_->OnDoubleClick(flags, x, y);
  }
  void OnRightButtonDown(int flags, int x, int y) override {
    if (band_->engine.initialised) band_->OnRightButtonDown(flags, x, y);
  }
  void OnMouseWheel(int flags, int delta, int x, int y) override {
    band_->OnMouseWheel(flags, delta, x, y);
  }
  void OnSize(int clientWidth, int clientHeight) override {
    band_->SetClientSize(clientWidth, clientHeight);
  }
  void OnKeyDown(int virtualKey, int flags) override { band_->OnKeyDown(virtualKey, flags); }
  // "Load" and dropped files.
  void OnOpenPattern(const std::string& path) override {
    if (!band_->engine.initialised) return;
    band_->OpenPatternPath(path);
    window_.startFolder = band_->engine.pattern.folder;
    window_.SetTitle(band_->Caption());
  }
  // The close box: the maximised state is kept for the next start.
  void OnCancel(bool maximized) override { band_->engine.view.windowMaximized = maximized ? 1 : 0; }

 private:
  SdlWindow& window_;
  std::unique_ptr<CPlanesBand> band_;
  Clock::time_point started_, contextStart_, patternStart_, initDone_;
  bool startupBench_;
};

class CVarnexApp {
 public:
  // Runs the main window modally; the engine writes its settings and the project when the
  // window has ended. Returns the exit code.
  int InitInstance(const std::string& imagePath) {
    const Clock::time_point started = Clock::now();
    const char* bench = std::getenv("VARNEX_STARTUP_BENCH");
    SdlWindow window;
    int status = 0;
    {
      CVarnexDlg dlg(window, started, bench && *bench && *bench != '0');
      status = window.Create("Varnex", kInitialWidth, kInitialHeight);
      if (status != 0) {
        dlg.band().engine.dialogs->ShowMessage(ContextErrorMessage(status));
      } else if (dlg.OnInitDialog(imagePath)) {
        window.Run(dlg);
      } else {
        status = 1;
      }
    }
    return status == 0 ? 0 : 1;
  }
};

}  // namespace varnex

int RunWindow(const std::string& imagePath) {
  varnex::CVarnexApp app;
  return app.InitInstance(imagePath);
}
