// The SDL platform layer: key translation and the routing of events to the engine's calls.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/platform_sdl.h"
#include "render/gl_test_context.h"

using namespace varnex;

namespace {

// SDL names letter keys by their lower-case character while the engine expects the upper-case
// code, so SDLK_a (97) has to become 65. Zero stands for a key the program does not use.
TEST(PlatformKeys, TranslatesToWindowsVirtualKeys) {
  struct Case {
    SDL_Keycode sdl;
    int vk;
  };
  // Both Enter keys share 13, and F6 next to F7 marks the end of the accepted function keys: 117
  // on one side, 0 on the other.
  const Case cases[] = {
    {SDLK_0, 48},         {SDLK_5, 53},      {SDLK_9, 57},       {SDLK_a, 65},
    {SDLK_s, 83},         {SDLK_z, 90},      {SDLK_RETURN, 13},  {SDLK_KP_ENTER, 13},
    {SDLK_ESCAPE, 27},    {SDLK_BACKSPACE, 8}, {SDLK_SPACE, 32}, {SDLK_LEFT, 37},
    {SDLK_UP, 38},        {SDLK_RIGHT, 39},  {SDLK_DOWN, 40},    {SDLK_DELETE, 46},
    {SDLK_PERIOD, 190},   {SDLK_MINUS, 189}, {SDLK_F1, 112},     {SDLK_F6, 117},
    {SDLK_F7, 0},         {SDLK_TAB, 0},     {SDLK_LSHIFT, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(VirtualKeyFromSdl(c.sdl), c.vk) << SDL_GetKeyName(c.sdl);
}

// Stands in for the engine and turns nearly every call into one line of text: a word and four
// numbers, with unused ones left at 0. The tests compare whole lines, so they check argument order
// as well as values. FrameDue leaves no line, so asking it does not disturb the expected list.
struct Recorder : PlatformClient {
  std::vector<std::string> calls;
  // Handed back by OnMouseUp, which lets a test choose whether a release carries on or ends the
  // loop.
  int mouseUpResult = 0;
  bool frameDue = true;
  bool FrameDue() override { return frameDue; }
  void Log(const char* what, int a = 0, int b = 0, int c = 0, int d = 0) {
    calls.push_back(std::string(what) + " " + std::to_string(a) + " " + std::to_string(b) + " " +
                    std::to_string(c) + " " + std::to_string(d));
  }
  void OnPaint(int w, int h) override { Log("paint", w, h); }
  void OnTimerTick() override { Log("timer"); }
  void OnMouseDown(int f, int x, int y) override { Log("down", f, x, y); }
  int OnMouseUp(int f, int x, int y) override {
    Log("up", f, x, y);
    return mouseUpResult;
  }
  void OnMouseMove(int f, int x, int y) override { Log("move", f, x, y); }
  void OnDoubleClick(int f, int x, int y) override { Log("double", f, x, y); }
  void OnRightButtonDown(int f, int x, int y) override { Log("right", f, x, y); }
  void OnMouseWheel(int f, int delta, int x, int y) override { Log("wheel", f, delta, x, y); }
  void OnSize(int w, int h) override { Log("size", w, h); }
  void OnKeyDown(int vk, int f) override { Log("key", vk, f); }
  void OnOpenPattern(const std::string& path) override { calls.push_back("open " + path); }
  void OnCancel(bool maximized) override { Log("cancel", maximized); }
};

// The event starts zeroed, so fields not set here, such as the window id, are 0 and not leftover
// memory.
SDL_Event Button(Uint32 type, Uint8 button, Uint8 clicks, int x, int y) {
  SDL_Event e{};
  e.type = type;
  e.button.button = button;
  e.button.clicks = clicks;
  e.button.x = x;
  e.button.y = y;
  return e;
}

TEST(PlatformEvents, RouteToTheEngineCalls) {
  ASSERT_NE(rendertest::SharedContext(), nullptr);
  SdlWindow* window = CreateHiddenGlContext();
  ASSERT_NE(window, nullptr);
  // SDL mouse events carry no modifiers of their own. A Shift or Ctrl left in SDL's global state
  // could add bits to the flags, and "down 1" would no longer match.
  SDL_SetModState(KMOD_NONE);
  Recorder rec;

  EXPECT_TRUE(window->Dispatch(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 10, 20), rec));
  // The motion's own button state stays 0, yet the recorded move must carry flag 1, so the held
  // button has to come from the press dispatched before it.
  SDL_Event move{};
  move.type = SDL_MOUSEMOTION;
  move.motion.x = 12;
  move.motion.y = 22;
  EXPECT_TRUE(window->Dispatch(move, rec));
  EXPECT_TRUE(window->Dispatch(Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 1, 12, 22), rec));
  EXPECT_TRUE(window->Dispatch(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 2, 12, 22), rec));
  EXPECT_TRUE(window->Dispatch(Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 2, 12, 22), rec));
  EXPECT_TRUE(window->Dispatch(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 1, 3, 4), rec));
  // Handled but not passed on: the list goes from "right" straight to "key 51", so a call recorded
  // here would shift every later index.
  EXPECT_TRUE(window->Dispatch(Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 1, 3, 4), rec));
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_3;
  key.key.keysym.mod = KMOD_LSHIFT;
  EXPECT_TRUE(window->Dispatch(key, rec));
  key.key.keysym.sym = SDLK_s;
  key.key.keysym.mod = KMOD_RCTRL;
  EXPECT_TRUE(window->Dispatch(key, rec));
  key.key.keysym.sym = SDLK_TAB;  // not a key of the program
  // Translates to 0, so the event is accepted without a call and the wheel follows 'S' directly in
  // the list.
  EXPECT_TRUE(window->Dispatch(key, rec));
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  // One wheel step counts as 120, so -2 has to arrive as -240.
  wheel.wheel.y = -2;
  EXPECT_TRUE(window->Dispatch(wheel, rec));
  char dropped[] = "/tmp/pattern.tif";
  SDL_Event drop{};
  drop.type = SDL_DROPFILE;
  // SDL 2 leaves the receiver of a drop event to release the name with SDL_free, so it must come
  // from SDL's allocator and not be the local array. The size includes the terminating null.
  drop.drop.file = static_cast<char*>(SDL_malloc(sizeof dropped));
  std::memcpy(drop.drop.file, dropped, sizeof dropped);
  EXPECT_TRUE(window->Dispatch(drop, rec));

  // Stops the test before the indexing below could run past the end of the list.
  ASSERT_GE(rec.calls.size(), 10u);
  EXPECT_EQ(rec.calls[0], "down 1 10 20 0");    // MK_LBUTTON
  EXPECT_EQ(rec.calls[1], "move 1 12 22 0");    // button held while moving
  EXPECT_EQ(rec.calls[2], "up 0 12 22 0");
  EXPECT_EQ(rec.calls[3], "double 1 12 22 0");  // the second press is the double click
  EXPECT_EQ(rec.calls[4], "up 0 12 22 0");
  EXPECT_EQ(rec.calls[5], "right 2 3 4 0");
  EXPECT_EQ(rec.calls[6], "key 51 4 0 0");      // '3' with MK_SHIFT
  EXPECT_EQ(rec.calls[7], "key 83 8 0 0");      // 'S' with MK_CONTROL
  // Only the start of the line is compared, because this event sets no pointer position and the
  // last two numbers are left open.
  EXPECT_EQ(rec.calls[8].rfind("wheel 0 -240 ", 0), 0u) << rec.calls[8];
  EXPECT_EQ(rec.calls[9], "open /tmp/pattern.tif");

  // "Exit" ends the loop without the cancel path; the close box takes the cancel path.
  rec.calls.clear();
  // The release is still recorded, as calls[0]. The size of 2 further down then proves that Exit
  // added no cancel of its own.
  rec.mouseUpResult = kMouseUpExit;
  EXPECT_FALSE(window->Dispatch(Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 1, 5, 5), rec));
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  EXPECT_FALSE(window->Dispatch(quit, rec));
  ASSERT_EQ(rec.calls.size(), 2u);
  EXPECT_EQ(rec.calls[1], "cancel 0 0 0 0");
}

// A timer tick invalidates the window only when the client says a frame is due; every event
// still does. The wheel reports where the pointer was when it turned.
TEST(PlatformEvents, TickPaintsOnlyWhatIsDue) {
  SdlWindow* window = CreateHiddenGlContext();
  ASSERT_NE(window, nullptr);
  Recorder rec;
  // Paint clears the dirty mark, so the idle tick below starts from a window that has nothing
  // pending.
  window->Paint(rec);
  EXPECT_FALSE(window->Dirty());
  rec.frameDue = false;
  window->Tick(rec);
  EXPECT_FALSE(window->Dirty()) << "an idle tick asks for no frame";
  rec.frameDue = true;
  window->Tick(rec);
  EXPECT_TRUE(window->Dirty());
  // Clears the mark left by the due tick. Otherwise the check after the wheel event would pass
  // without the event having done anything.
  window->Paint(rec);
  rec.frameDue = false;
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.y = 1;
#if SDL_VERSION_ATLEAST(2, 26, 0)
  // The wheel event has these fields only from SDL 2.26 on, so the position is set and compared
  // under the same condition.
  wheel.wheel.mouseX = 30;
  wheel.wheel.mouseY = 40;
#endif
  rec.calls.clear();
  EXPECT_TRUE(window->Dispatch(wheel, rec));
  EXPECT_TRUE(window->Dirty()) << "an event repaints";
  // A single entry also shows that Dispatch only marks the window and does not paint it, since a
  // paint would be recorded too.
  ASSERT_EQ(rec.calls.size(), 1u);
#if SDL_VERSION_ATLEAST(2, 26, 0)
  EXPECT_EQ(rec.calls[0], "wheel 0 120 30 40");
#endif
  window->Paint(rec);
}

TEST(PlatformDialogs, WithoutADisplayTheTextGoesToStderrAndQuestionsAnswerNo) {
  ASSERT_NE(CreateHiddenGlContext(), nullptr);
  // The name is null when no video driver is running, and the test is then skipped as it is on a
  // real display.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "offscreen") != 0) GTEST_SKIP() << "real display: boxes would block";
  SdlDialogs dialogs;
  testing::internal::CaptureStderr();
  dialogs.ShowMessage("Please select a solution first!");
  const bool yes = dialogs.AskYesNo("Do you wish to proceed?");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(yes);
  EXPECT_NE(err.find("Please select a solution first!"), std::string::npos);
  EXPECT_NE(err.find("Do you wish to proceed?"), std::string::npos);
}

}  // namespace
