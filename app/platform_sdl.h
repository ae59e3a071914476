// The platform layer: one SDL2 window with an OpenGL 3.3 core context, the event loop with its
// 20 ms timer, message boxes and the file chooser. Everything the engine sees of the desktop.
#pragma once

#include <optional>
#include <string>

#include "gui/input.h"
#include "model/dialogs.h"

struct SDL_Window;
union SDL_Event;

namespace varnex {

// Results of OnMouseUp that the window acts on: the "Load" and "Exit" panel buttons.
constexpr int kMouseUpLoad = 108, kMouseUpExit = 109;

// What the window delivers to the engine, in the order the desktop reports it.
class PlatformClient {
 public:
  virtual ~PlatformClient() = default;
  virtual void OnPaint(int clientWidth, int clientHeight) = 0;  // one frame; swap follows
  virtual void OnTimerTick() = 0;
  // Asked after each timer tick: whether the window needs a new frame although no event came.
  virtual bool FrameDue() { return true; }
  virtual void OnMouseDown(int flags, int x, int y) = 0;
  virtual int OnMouseUp(int flags, int x, int y) = 0;  // kMouseUpLoad, kMouseUpExit or other
  virtual void OnMouseMove(int flags, int x, int y) = 0;
  virtual void OnDoubleClick(int flags, int x, int y) = 0;
  virtual void OnRightButtonDown(int flags, int x, int y) = 0;
  virtual void OnMouseWheel(int flags, int delta, int x, int y) = 0;  // delta: 120 per notch
  virtual void OnSize(int clientWidth, int clientHeight) = 0;
  virtual void OnKeyDown(int virtualKey, int flags) = 0;  // InputKey or a letter/digit; InputFlag
  virtual void OnOpenPattern(const std::string& path) = 0;  // "Load" chooser or a dropped file
  virtual void OnCancel(bool maximized) = 0;  // close box: the window ends after this
};

// The client size a window may ask for on `display` (SDL's index): each side at most the
// display's usable size, the height less an allowance for the window frame. Unchanged when the
// display reports no bounds.
void FitToDisplay(int display, int* width, int* height);
// One side: `wanted` when it fits into usable - decoration, else that room (at least 200 px, or
// `wanted` when smaller).
int FittedClientSize(int wanted, int usable, int decoration);

// Windows virtual-key code of an SDL key, or 0 for keys the program does not use.
int VirtualKeyFromSdl(int sdlKeycode);

// Message boxes: Yes is the Return default, No and OK the Escape default.
class SdlDialogs final : public Dialogs {
 public:
  explicit SdlDialogs(SDL_Window* parent = nullptr) : parent_(parent) {}
  void ShowMessage(const std::string& text) override;
  bool AskYesNo(const std::string& text) override;
  // The desktop's chooser in its save mode (zenity, else kdialog).
  std::optional<std::string> ChooseSavePath(const std::string& suggested) override;
  void SetParent(SDL_Window* parent) { parent_ = parent; }

 private:
  SDL_Window* parent_;
};

// The desktop's file chooser for "Load" (zenity, else kdialog), run without a shell. Returns
// the chosen path; nullopt when cancelled or no chooser exists (then `dialogs` says how to open
// a pattern instead).
std::optional<std::string> ChoosePatternFile(const std::string& startFolder, Dialogs* dialogs);

class SdlWindow {
 public:
  SdlWindow() = default;
  ~SdlWindow();
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  // Creates the window and its 3.3 core context and makes it current. `hidden` keeps it off
  // screen (tests). Returns 0, or the context status -1 (no window) or 3 (no 3.3 context); the
  // engine's RenderContext::CreateContext does the rest. Warns on stderr when SDL fell back to
  // its invisible offscreen driver because there is no DISPLAY.
  int Create(const char* title, int width, int height, bool hidden = false);

  // Runs until Exit, the close box or RequestQuit: timer ticks every 20 ms, paints, input.
  void Run(PlatformClient& client);
  // Translates one event (exposed for tests); returns false when the loop should end.
  bool Dispatch(const SDL_Event& event, PlatformClient& client);
  void RequestQuit() { quit_ = true; }

  void Paint(PlatformClient& client);  // OnPaint + swap
  // One timer tick: OnTimerTick, and the window is invalidated when the client says a frame is due.
  void Tick(PlatformClient& client);
  // Whether an event or a tick asked for a frame since the last paint.
  bool Dirty() const { return dirty_; }
  void SetTitle(const std::string& title);
  void Maximize();
  bool IsMaximized() const;
  void ClientSize(int* width, int* height) const;
  void DesktopSize(int* width, int* height) const;  // sizes the window target
  SDL_Window* Handle() const { return window_; }
  SdlDialogs& dialogs() { return dialogs_; }
  std::string startFolder;  // where the chooser opens

 private:
  SDL_Window* window_ = nullptr;
  void* context_ = nullptr;
  SdlDialogs dialogs_;
  bool quit_ = false;
  bool dirty_ = true;
  unsigned heldButtons_ = 0;  // the InputFlag buttons, as the button events report them
};

// A hidden window with a current 3.3 core context for GL tests (SDL_VIDEODRIVER=offscreen
// works without a display). Returns nullptr when none can be made; one per process.
SdlWindow* CreateHiddenGlContext(int width = 64, int height = 64);

}  // namespace varnex
