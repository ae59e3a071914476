// SDL2 backend of the platform layer: window, GL context, event translation, dialogs.
#include "app/platform_sdl.h"

#include <SDL.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

extern char** environ;

namespace varnex {
namespace {

// A closed terminal (SIGHUP) ends the program the way SIGTERM does through SDL: the loop sees the
// flag, takes the close-box path and the engine saves everything on its way out.
volatile std::sig_atomic_t hangUpReceived = 0;
void OnHangUp(int) { hangUpReceived = 1; }

constexpr Uint32 kTimerPeriodMs = 20;  // the window timer of the frame cycle

struct KeyMapping {
  SDL_Keycode sdl;
  int vk;
};

// SDL keys to the Windows virtual-key codes the key table and the numeric fields use.
constexpr auto kKeyTable = [] {
  std::array<KeyMapping, 36 + 16> t{};
  int n = 0;
  for (int d = 0; d < 10; ++d) t[n++] = {SDL_Keycode(SDLK_0 + d), 48 + d};  // digits 48-57
  for (int l = 0; l < 26; ++l) t[n++] = {SDL_Keycode(SDLK_a + l), 65 + l};  // letters 65-90
  const KeyMapping specials[] = {
    {SDLK_RETURN,    kKeyEnter},
    {SDLK_KP_ENTER,  kKeyEnter},
    {SDLK_ESCAPE,    kKeyEscape},
    {SDLK_BACKSPACE, kKeyBackspace},
    {SDLK_SPACE,     kKeySpace},
    {SDLK_LEFT,      kKeyLeft},
    {SDLK_UP,        kKeyUp},
    {SDLK_RIGHT,     kKeyRight},
    {SDLK_DOWN,      kKeyDown},
    {SDLK_DELETE,    kKeyDelete},
    {SDLK_PERIOD,    kKeyPeriod},
    {SDLK_MINUS,     kKeyMinus},
    {SDLK_F1,        kKeyF1},
    {SDLK_F2,        kKeyF2},
    {SDLK_F3,        kKeyF3},
    {SDLK_F4,        kKeyF4},
  };
  for (const KeyMapping& k : specials) t[n++] = k;
  return t;
}();

constexpr KeyMapping kFunctionKeysBeyond[] = {{SDLK_F5, kKeyF5}, {SDLK_F6, kKeyF6}};

int KeyFlags(Uint16 mod) {
  int flags = 0;
  if (mod & KMOD_SHIFT) flags |= kInputShift;
  if (mod & KMOD_CTRL) flags |= kInputControl;
  return flags;
}

// The full path of `program` on PATH, or empty.
std::string FindOnPath(const char* program) {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::string dirs = path;
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// Runs argv[0] without a shell and returns its standard output; exit code in *status.
std::string RunCapture(const std::vector<std::string>& args, int* status) {
  *status = -1;
  int pipeFd[2];
  if (::pipe(pipeFd) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFd[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFd[0]);
  posix_spawn_file_actions_addclose(&actions, pipeFd[1]);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFd[1]);
  std::string out;
  if (rc == 0) {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipeFd[0], buffer, sizeof buffer)) > 0) out.append(buffer, size_t(n));
    int wstatus = 0;
    if (::waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) *status = WEXITSTATUS(wstatus);
  }
  ::close(pipeFd[0]);
  return out;
}

// Room left for the frame and title bar a window manager adds around the client area.
constexpr int kDecorationAllowance = 40;

}  // namespace

void FitToDisplay(int display, int* width, int* height) {
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(display, &usable) != 0 || usable.w <= 0 || usable.h <= 0) return;
  *width = FittedClientSize(*width, usable.w, 0);
  *height = FittedClientSize(*height, usable.h, kDecorationAllowance);
}

int FittedClientSize(int wanted, int usable, int decoration) {
  if (wanted <= usable - decoration) return wanted;
  // A window larger than the display would open partly off it.
  return std::max(usable - decoration, std::min(wanted, 200));
}

int VirtualKeyFromSdl(int sdlKeycode) {
  for (const KeyMapping& k : kKeyTable)
    if (k.sdl == sdlKeycode) return k.vk;
  for (const KeyMapping& k : kFunctionKeysBeyond)
    if (k.sdl == sdlKeycode) return k.vk;
  return 0;
}

// --- Dialogs -------------------------------------------------------------------------------

void SdlDialogs::ShowMessage(const std::string& text) {
  const SDL_MessageBoxButtonData buttons[] = {
    {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "OK"},
  };
  const SDL_MessageBoxData data = {SDL_MESSAGEBOX_INFORMATION, parent_, "Varnex", text.c_str(),
                                   1, buttons, nullptr};
  // No button pressed means no box was shown (a chooser-based backend without a display).
  int pressed = -1;
  if (SDL_ShowMessageBox(&data, &pressed) != 0 || pressed < 0)
    std::fprintf(stderr, "varnex: %s\n", text.c_str());
}

bool SdlDialogs::AskYesNo(const std::string& text) {
  const SDL_MessageBoxButtonData buttons[] = {
    {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
    {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"},
  };
  const SDL_MessageBoxData data = {SDL_MESSAGEBOX_WARNING, parent_, "Varnex", text.c_str(), 2,
                                   buttons, nullptr};
  int pressed = -1;
  if (SDL_ShowMessageBox(&data, &pressed) != 0 || pressed < 0) {
    std::fprintf(stderr, "varnex: %s (answered No: no display)\n", text.c_str());
    return false;
  }
  return pressed == 1;
}

std::optional<std::string> SdlDialogs::ChooseSavePath(const std::string& suggested) {
  std::vector<std::string> args;
  if (std::string zenity = FindOnPath("zenity"); !zenity.empty()) {
    args = {zenity, "--file-selection", "--save", "--confirm-overwrite",
            "--title=Save the project as", "--filename=" + suggested,
            "--file-filter=Projects (*.gpd) | *.gpd"};
  } else if (std::string kdialog = FindOnPath("kdialog"); !kdialog.empty()) {
    args = {kdialog, "--title", "Save the project as", "--getsavefilename", suggested,
            "*.gpd|Projects (*.gpd)"};
  } else {
    ShowMessage("No file chooser (zenity or kdialog) was found, so the project cannot be saved "
                "elsewhere from here.");
    return std::nullopt;
  }
  int status = -1;
  std::string out = RunCapture(args, &status);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  if (status != 0 || out.empty()) return std::nullopt;   // cancelled
  return out;
}

std::optional<std::string> ChoosePatternFile(const std::string& startFolder, Dialogs* dialogs) {
  std::string folder = startFolder.empty() ? std::filesystem::current_path().string() : startFolder;
  std::vector<std::string> args;
  if (std::string zenity = FindOnPath("zenity"); !zenity.empty()) {
    args = {zenity,
            "--file-selection",
            "--title=Load",
            "--filename=" + folder + "/",
            "--file-filter=All Files (*.*) | *",
            "--file-filter=Tiff Files (*.tif) | *.tif *.tiff",
            "--file-filter=Bmp Files (*.bmp) | *.bmp"};
  } else if (std::string kdialog = FindOnPath("kdialog"); !kdialog.empty()) {
    args = {kdialog, "--title", "Load", "--getopenfilename", folder,
            "*|All Files (*.*)\n*.tif *.tiff|Tiff Files (*.tif)\n*.bmp|Bmp Files (*.bmp)"};
  } else {
    if (dialogs)
      dialogs->ShowMessage(
          "No file chooser (zenity or kdialog) was found.\n"
          "Open a pattern with: varnex IMAGE\nor drop the image file on the window.");
    return std::nullopt;
  }
  int status = -1;
  std::string out = RunCapture(args, &status);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  if (status != 0 || out.empty()) return std::nullopt;  // cancelled
  std::error_code ec;
  if (!std::filesystem::is_regular_file(out, ec)) return std::nullopt;  // the file must exist
  return out;
}

// --- Window --------------------------------------------------------------------------------

SdlWindow::~SdlWindow() {
  if (context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
  if (window_) SDL_DestroyWindow(window_);
  if (window_ || context_) SDL_Quit();
}

int SdlWindow::Create(const char* title, int width, int height, bool hidden) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "varnex: SDL cannot start its video: %s\n", SDL_GetError());
    return -1;
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (driver && std::strcmp(driver, "offscreen") == 0 && !std::getenv("SDL_VIDEODRIVER") &&
      !(display && *display) && !(wayland && *wayland))
    std::fprintf(stderr,
                 "varnex: no DISPLAY is set; SDL uses its offscreen driver and the window is "
                 "invisible (set DISPLAY, or run under xvfb-run)\n");

  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);

  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | (hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN);
  FitToDisplay(0, &width, &height);
  window_ = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED_DISPLAY(0),
                             SDL_WINDOWPOS_CENTERED_DISPLAY(0), width, height, flags);
  if (!window_) {
    std::fprintf(stderr, "varnex: cannot create the window: %s\n", SDL_GetError());
    SDL_Quit();
    return -1;
  }
  context_ = SDL_GL_CreateContext(window_);
  if (!context_) {
    std::fprintf(stderr, "varnex: no OpenGL 3.3 core context: %s\n", SDL_GetError());
    return 3;
  }
  SDL_GL_MakeCurrent(window_, static_cast<SDL_GLContext>(context_));
  SDL_GL_SetSwapInterval(0);  // the 20 ms timer paces the frames; -1 under Xvfb is harmless
  SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
  dialogs_.SetParent(window_);
  return 0;
}

void SdlWindow::SetTitle(const std::string& title) {
  if (window_) SDL_SetWindowTitle(window_, title.c_str());
}

void SdlWindow::Maximize() {
  if (window_) SDL_MaximizeWindow(window_);
}

bool SdlWindow::IsMaximized() const {
  return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED) != 0;
}

void SdlWindow::ClientSize(int* width, int* height) const {
  *width = *height = 0;
  if (window_) SDL_GL_GetDrawableSize(window_, width, height);
}

void SdlWindow::DesktopSize(int* width, int* height) const {
  SDL_DisplayMode mode{};
  int index = window_ ? SDL_GetWindowDisplayIndex(window_) : 0;
  if (SDL_GetDesktopDisplayMode(index < 0 ? 0 : index, &mode) == 0 && mode.w > 0 && mode.h > 0) {
    *width = mode.w;
    *height = mode.h;
  } else {
    ClientSize(width, height);  // the offscreen driver may report no mode
  }
}

void SdlWindow::Paint(PlatformClient& client) {
  int w = 0, h = 0;
  ClientSize(&w, &h);
  client.OnPaint(w, h);
  SDL_GL_SwapWindow(window_);
  dirty_ = false;
}

void SdlWindow::Tick(PlatformClient& client) {
  client.OnTimerTick();
  if (client.FrameDue()) dirty_ = true;
}

bool SdlWindow::Dispatch(const SDL_Event& e, PlatformClient& client) {
  Uint32& heldButtons = heldButtons_;
  auto mouseFlags = [&heldButtons] {
    return int(heldButtons) | KeyFlags(Uint16(SDL_GetModState()));
  };
  switch (e.type) {
    case SDL_QUIT:
      client.OnCancel(IsMaximized());
      return false;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
          int w = 0, h = 0;
          ClientSize(&w, &h);
          client.OnSize(w, h);
          dirty_ = true;
          break;
        }
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_MOVED:
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          dirty_ = true;
          break;
        default:
          break;
      }
      return true;
    case SDL_MOUSEBUTTONDOWN:
      if (e.button.button == SDL_BUTTON_LEFT) {
        heldButtons |= kInputLeftButton;
        // A second press within the double-click time arrives as the double click alone.
        if (e.button.clicks >= 2 && e.button.clicks % 2 == 0)
          client.OnDoubleClick(mouseFlags(), e.button.x, e.button.y);
        else
          client.OnMouseDown(mouseFlags(), e.button.x, e.button.y);
      } else if (e.button.button == SDL_BUTTON_RIGHT) {
        heldButtons |= kInputRightButton;
        client.OnRightButtonDown(mouseFlags(), e.button.x, e.button.y);
      }
      dirty_ = true;
      return true;
    case SDL_MOUSEBUTTONUP:
      if (e.button.button == SDL_BUTTON_LEFT) {
        heldButtons &= ~Uint32(kInputLeftButton);
        int result = client.OnMouseUp(mouseFlags(), e.button.x, e.button.y);
        if (result == kMouseUpExit) return false;
        if (result == kMouseUpLoad) {
          if (auto path = ChoosePatternFile(startFolder, &dialogs_)) client.OnOpenPattern(*path);
        }
      } else if (e.button.button == SDL_BUTTON_RIGHT) {
        heldButtons &= ~Uint32(kInputRightButton);
      }
      dirty_ = true;
      return true;
    case SDL_MOUSEMOTION:
      client.OnMouseMove(mouseFlags(), e.motion.x, e.motion.y);
      dirty_ = true;
      return true;
    case SDL_MOUSEWHEEL: {
      int x = 0, y = 0;
#if SDL_VERSION_ATLEAST(2, 26, 0)
      x = e.wheel.mouseX;   // where the pointer was when the wheel turned
      y = e.wheel.mouseY;
#else
      SDL_GetMouseState(&x, &y);
#endif
      int notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
      if (notches != 0) client.OnMouseWheel(mouseFlags(), notches * 120, x, y);
      dirty_ = true;
      return true;
    }
    case SDL_KEYDOWN:
      if (int vk = VirtualKeyFromSdl(e.key.keysym.sym)) {
        client.OnKeyDown(vk, KeyFlags(e.key.keysym.mod));
        dirty_ = true;
      }
      return true;
    case SDL_DROPFILE:
      if (e.drop.file) {
        client.OnOpenPattern(e.drop.file);
        SDL_free(e.drop.file);
      }
      dirty_ = true;
      return true;
    default:
      return true;
  }
}

void SdlWindow::Run(PlatformClient& client) {
  quit_ = false;
  struct sigaction hangUp {};
  hangUp.sa_handler = OnHangUp;
  sigemptyset(&hangUp.sa_mask);
  ::sigaction(SIGHUP, &hangUp, nullptr);
  Uint32 nextTick = SDL_GetTicks() + kTimerPeriodMs;
  while (!quit_) {
    if (hangUpReceived) {
      client.OnCancel(IsMaximized());
      break;
    }
    const Uint32 now = SDL_GetTicks();
    const int wait = SDL_TICKS_PASSED(now, nextTick) ? 0 : int(nextTick - now);
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, wait)) {
      if (!Dispatch(event, client)) break;
    }
    if (SDL_TICKS_PASSED(SDL_GetTicks(), nextTick)) {
      Tick(client);
      nextTick += kTimerPeriodMs;
      if (SDL_TICKS_PASSED(SDL_GetTicks(), nextTick)) nextTick = SDL_GetTicks() + kTimerPeriodMs;
    }
    // Painting waits until the queue is empty, so a burst of mouse moves makes one frame.
    if (dirty_ && !quit_ && SDL_PollEvent(nullptr) == 0) Paint(client);
  }
}

SdlWindow* CreateHiddenGlContext(int width, int height) {
  static SdlWindow* window = nullptr;
  if (window) return window;
  auto* w = new SdlWindow;
  if (w->Create("Varnex GL test", width, height, true) != 0) {
    delete w;
    return nullptr;
  }
  window = w;
  return window;
}

}  // namespace varnex
