// `varnex bench-window IMAGE`: opens the real window on a copy of the pattern and its project,
// drives one scenario through the window's own event handlers on the 20 ms timer, and prints how
// long the frames took, what the process spent, how many frames were painted and how often the
// expensive passes ran.
#include <GL/glew.h>
#include <SDL.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <vector>

#include "app/cli_common.h"
#include "app/planes_band.h"
#include "app/platform_sdl.h"
#include "gui/control_layout.h"
#include "gui/window_manager.h"
#include "io/pattern_image.h"
#include "document/mouse.h"

namespace varnex::cli {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWindowWidth = 1843, kWindowHeight = 985;
constexpr int kTickMs = 20;
constexpr int kMaxRestTicks = 1000;

constexpr const char* kBenchFooter =
    R"(Opens the real window (any SDL video driver; SDL_VIDEODRIVER=offscreen needs no display) on a
copy of IMAGE and its project in a scratch folder (nothing of yours is written), lets the first
frames settle, then runs the scenario for --frames ticks of the 20 ms timer. Input goes through
the same event handler that the desktop's events reach.
Scenarios:
  idle         nothing happens (the cost of an idle window)
  turn-stereo  a left-button drag in the stereographic panel turns the sphere every tick
  turn-3d      a left-button drag in the reciprocal-lattice panel turns it every tick
  drag-trace   a left-button drag in the gnomonic panel draws a new base trace
  wheel-trace  the wheel over the gnomonic panel turns the selected base trace (trace 0)
Panels: default (as a fresh start shows them), funk (the default ones and the Funk transform,
unfiltered) or all (the Funk transform filtered, its zoom, the band profile, the reciprocal
lattice, the master pattern (a synthetic one when the project names none) and the lattice
solutions).
Printed: frames painted; frame wall time (paint start to swap, GL finished), median and p90
[ms]; process CPU time over the scenario [ms] (all threads, Mesa's included); the passes run
during the scenario: Funk transforms (integrations of the sphere map, or direct ones with
symmetry marks), Funk resamplings (views looked up in the map), Funk refinements (a rested view
integrated directly), master-pattern transforms, zoom passes (integrated) and zoom look-ups (from
the map while turning), profile samplings, read-backs (glReadPixels of the views), gnomonic
drawings (the panel's content drawn, not composed from its kept image), panels drawn and panels
reused (a panel whose inputs did not change is copied from its kept picture, not drawn), in all
and per painted frame; the medians of
the frame's stage timings (the DEBUG overlay's lines; GL work submitted in one stage may finish
in a later one); and the start-up: the first frame [ms] (from the canvas set-up on, the set-up
and the pattern's loading included) with its stage timings, the longest frame after it until the
window came to rest [ms] (no frame of the start-up keeps input waiting longer), and the frames
and time until the window came to rest (Funk range settled, no frame due). LP_NUM_THREADS sets
Mesa llvmpipe's threads.
JSON keys: image, scenario, panels, ticks, lpNumThreads, framesPainted, frameMsMedian, frameMsP90,
wallMs, cpuMs, passes {funkTransforms, funkResamples, funkRefinements, masterTransforms,
zoomPasses, zoomPreviews, profileSamplings, readBacks, gnomonicDrawings, panelsRedrawn,
panelsReused}, panelsRedrawnPerFrame, panelsReusedPerFrame, stageMsMedian {label: ms}, firstFrameMs,
setUpMs, firstFrameStagesMs {label: ms}, startupFrameMsMax, settled, settleFrames, settledMs.
Exit status: 0 on success, 2 when IMAGE cannot be opened, 1 when no window can be made.)";

enum class Scenario { Idle, TurnStereo, Turn3d, DragTrace, WheelTrace };

struct BenchOptions {
  std::string image;
  std::string panels = "default";
  std::string scenario = "idle";
  int frames = 0;
  bool json = false;
};

struct PassCounts {
  int64_t funkTransforms = 0, funkResamples = 0, funkRefinements = 0, masterTransforms = 0,
          zoomPasses = 0, zoomPreviews = 0, profileSamplings = 0, readBacks = 0,
          gnomonicDrawings = 0, panelsRedrawn = 0, panelsReused = 0;
};

PassCounts ReadPasses(const CPlanesBand& b) {
  PassCounts p;
  p.funkTransforms = b.funk.transformsComputed;
  p.funkResamples = b.funk.resamplesDrawn;
  p.funkRefinements = b.funk.refinements;
  p.masterTransforms = b.masterPattern.computedImages;
  p.zoomPasses = b.funk.zoomsComputed;
  p.zoomPreviews = b.funk.zoomPreviews;
  p.profileSamplings = b.profiler.samplings;
  p.readBacks = RenderContext::readBackCount;
  p.gnomonicDrawings = b.gnomonicDraws;
  p.panelsRedrawn = b.panelsRedrawn;
  p.panelsReused = b.panelsReused;
  return p;
}

PassCounts Minus(const PassCounts& a, const PassCounts& b) {
  return {a.funkTransforms - b.funkTransforms,
          a.funkResamples - b.funkResamples,
          a.funkRefinements - b.funkRefinements,
          a.masterTransforms - b.masterTransforms,
          a.zoomPasses - b.zoomPasses,
          a.zoomPreviews - b.zoomPreviews,
          a.profileSamplings - b.profileSamplings,
          a.readBacks - b.readBacks,
          a.gnomonicDrawings - b.gnomonicDrawings,
          a.panelsRedrawn - b.panelsRedrawn,
          a.panelsReused - b.panelsReused};
}

double PerFrame(int64_t count, int frames) {
  return frames > 0 ? double(count) / frames : 0.0;
}

double ProcessCpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto ms = [](const timeval& t) { return double(t.tv_sec) * 1000 + double(t.tv_usec) / 1000; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const double pos = q * double(v.size() - 1);
  const size_t i = size_t(pos);
  const double f = pos - double(i);
  return i + 1 < v.size() ? v[i] * (1 - f) + v[i + 1] * f : v[i];
}

// The window's client forwarding to the engine object, as the main window does.
class BenchClient final : public PlatformClient {
 public:
  explicit BenchClient(CPlanesBand& band) : band_(band) {}
  void OnPaint(int w, int h) override {
    if (w > 0 && h > 0 && (w != band_.clientWidth || h != band_.clientHeight))
      band_.SetClientSize(w, h);
    band_.RunFrame();
  }
  void OnTimerTick() override { band_.OnTimerTick(); }
  bool FrameDue() override { return band_.FrameDue(); }
  void OnMouseDown(int f, int x, int y) override { band_.OnMouseDown(f, x, y); }
  int OnMouseUp(int f, int x, int y) override {
    // "Load" and "Exit" are not followed in a bench.
    band_.OnMouseUp(f, x, y);
    return 0;
  }
  void OnMouseMove(int f, int x, int y) override { band_.OnMouseMove(f, x, y); }
  void OnDoubleClick(int f, int x, int y) override { band_.OnDoubleClick(f, x, y); }
  void OnRightButtonDown(int f, int x, int y) override { band_.OnRightButtonDown(f, x, y); }
  void OnMouseWheel(int f, int d, int x, int y) override { band_.OnMouseWheel(f, d, x, y); }
  void OnSize(int w, int h) override { band_.SetClientSize(w, h); }
  void OnKeyDown(int vk, int f) override { band_.OnKeyDown(vk, f); }
  void OnOpenPattern(const std::string&) override {}
  void OnCancel(bool) override {}

 private:
  CPlanesBand& band_;
};

// A grey stereographic image with bright great-circle bands, for a project without a master
// pattern: the view's cost does not depend on what the image shows.
void FillSyntheticMasterPattern(Engine& e) {
  const int n = kMasterPatternSide;
  uint8_t* out = e.masterPatternStaging.data();
  const float normals[3][3] = {{1, 0, 0}, {0, 1, 0}, {0.57735f, 0.57735f, 0.57735f}};
  for (int row = 0; row < n; ++row)
    for (int col = 0; col < n; ++col) {
      const float sx = 2 * (float(col) + 0.5f) / float(n) - 1,
                  sy = 2 * (float(row) + 0.5f) / float(n) - 1;
      const float r2 = sx * sx + sy * sy;
      float v = 0;
      if (r2 < 1) {
        const float d[3] = {2 * sx / (1 + r2), 2 * sy / (1 + r2), (1 - r2) / (1 + r2)};
        v = 0.35f;
        for (const auto& m : normals)
          if (std::fabs(d[0] * m[0] + d[1] * m[1] + d[2] * m[2]) < 0.03f) v = 0.9f;
      }
      uint8_t* p = out + (size_t(row) * n + size_t(col)) * 3;
      p[0] = p[1] = p[2] = uint8_t(v * 255);
    }
  e.masterPatternLoaded = 1;
  e.masterPatternTexturePending = 1;
}

void ShowAllPanels(CPlanesBand& band) {
  Engine& e = band.engine;
  for (int id :
       {kCheckFunkDisplay, kCheckFunkFiltered, kCheckFunkZoom, kCheckBandProfile, kCheck3D})
    band.controls.SetChecked(id, true);
  e.view.funkFiltered = 1;
  if (!e.masterPatternLoaded) FillSyntheticMasterPattern(e);
  e.view.showMasterPattern = 1;
  e.view.showLatticeSolutions = 1;
}

struct Point {
  int x = 0, y = 0;
};

// The client pixel of content fraction (u, v) of a panel.
Point ContentPoint(const CPlanesBand& band, int32_t id, float u, float v) {
  const WindowManager& wm = band.engine.windowManager;
  const CanvasWindow* w = wm.Find(id);
  if (!w) return {};
  return {w->x + int(u * float(w->width)), w->y + wm.barHeight + int(v * float(w->height))};
}

SDL_Event ButtonEvent(Uint32 type, Point p, Uint32 windowId) {
  SDL_Event ev{};
  ev.type = type;
  ev.button.windowID = windowId;
  ev.button.button = SDL_BUTTON_LEFT;
  ev.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
  ev.button.clicks = 1;
  ev.button.x = p.x;
  ev.button.y = p.y;
  return ev;
}

SDL_Event MotionEvent(Point p, Point previous, bool held, Uint32 windowId) {
  SDL_Event ev{};
  ev.type = SDL_MOUSEMOTION;
  ev.motion.windowID = windowId;
  ev.motion.state = held ? SDL_BUTTON_LMASK : 0;
  ev.motion.x = p.x;
  ev.motion.y = p.y;
  ev.motion.xrel = p.x - previous.x;
  ev.motion.yrel = p.y - previous.y;
  return ev;
}

SDL_Event WheelEvent(Point p, int notches, Uint32 windowId) {
  SDL_Event ev{};
  ev.type = SDL_MOUSEWHEEL;
  ev.wheel.windowID = windowId;
  ev.wheel.y = notches;
  ev.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
#if SDL_VERSION_ATLEAST(2, 26, 0)
  ev.wheel.mouseX = p.x;
  ev.wheel.mouseY = p.y;
#endif
  SDL_WarpMouseInWindow(nullptr, p.x, p.y);
  return ev;
}

// The events of tick `i` of `count`.
class ScenarioDriver {
 public:
  ScenarioDriver(Scenario s, CPlanesBand& band, Uint32 windowId)
      : scenario_(s), band_(band), windowId_(windowId) {}

  // Brings the scenario's panel to the front and makes what it needs.
  void Prepare() {
    Engine& e = band_.engine;
    WindowManager& wm = e.windowManager;
    switch (scenario_) {
      case Scenario::TurnStereo:
        wm.BringToFront(kStereoPanel);
        break;
      case Scenario::Turn3d:
        band_.controls.SetChecked(kCheck3D, true);
        wm.BringToFront(kReciprocalPanel);
        break;
      case Scenario::DragTrace:
      case Scenario::WheelTrace:
        wm.BringToFront(kGnomonicPanel);
        break;
      case Scenario::Idle:
        break;
    }
    if (e.model.traceCount > 0) SelectTrace(e.model, e, 0, true);
  }

  void Events(int i, int count, std::vector<SDL_Event>& out) {
    out.clear();
    const float t = count > 1 ? float(i) / float(count - 1) : 0;
    switch (scenario_) {
      case Scenario::Idle:
        return;
      case Scenario::TurnStereo:
      case Scenario::Turn3d: {
        const int32_t id = scenario_ == Scenario::TurnStereo ? kStereoPanel : kReciprocalPanel;
        // A circle of a fifth of the panel around a point left of its centre: every tick moves.
        const float a = 6.2831853f * t;
        const Point p =
            ContentPoint(band_, id, 0.4f + 0.2f * std::cos(a), 0.5f + 0.2f * std::sin(a));
        Drag(i, count, p, out);
        return;
      }
      case Scenario::DragTrace: {
        const Point p = ContentPoint(band_, kGnomonicPanel, 0.2f + 0.5f * t, 0.35f + 0.3f * t);
        Drag(i, count, p, out);
        return;
      }
      case Scenario::WheelTrace: {
        const Point p = ContentPoint(band_, kGnomonicPanel, 0.5f, 0.5f);
        if (i == 0) out.push_back(MotionEvent(p, p, false, windowId_));
        // Forwards for the first half, back for the second.
        out.push_back(WheelEvent(p, i < count / 2 ? 1 : -1, windowId_));
        return;
      }
    }
  }

 private:
  void Drag(int i, int count, Point p, std::vector<SDL_Event>& out) {
    if (i == 0) {
      out.push_back(ButtonEvent(SDL_MOUSEBUTTONDOWN, p, windowId_));
    } else if (i == count - 1) {
      out.push_back(MotionEvent(p, last_, true, windowId_));
      out.push_back(ButtonEvent(SDL_MOUSEBUTTONUP, p, windowId_));
    } else {
      out.push_back(MotionEvent(p, last_, true, windowId_));
    }
    last_ = p;
  }

  Scenario scenario_;
  CPlanesBand& band_;
  Uint32 windowId_;
  Point last_;
};

// The frame's own stage timings (the DEBUG overlay's lines), collected per label.
struct StageTimes {
  std::vector<std::pair<std::string, std::vector<double>>> stages;
  void Add(const FrameTimings& t) {
    for (int i = 0; i < t.count; ++i) {
      const std::string label = t.entries[i].label;
      auto it = std::find_if(stages.begin(), stages.end(),
                             [&](const auto& s) { return s.first == label; });
      if (it == stages.end()) it = stages.insert(stages.end(), {label, {}});
      it->second.push_back(t.DurationUs(i) / 1000);
    }
  }
};

struct BenchResult {
  int ticks = 0, framesPainted = 0;
  std::vector<double> frameMs;
  StageTimes stages;
  double wallMs = 0, cpuMs = 0;
  PassCounts passes;
  double firstFrameMs = 0, settledMs = 0;
  // Canvas set-up and pattern loading (part of the first frame), the first frame's stages, and
  // the longest of the frames after it until the window was at rest.
  double setUpMs = 0, startupFrameMsMax = 0;
  StageTimes firstFrameStages;
  int settleFrames = 0;
  bool settled = false;
};

// The scratch folder with copies of the image, its project and its master pattern.
bool CopyPattern(const fs::path& image, fs::path& folder, fs::path& copy, std::string& error) {
  std::error_code ec;
  if (!fs::is_regular_file(image, ec)) {
    error = "varnex: cannot open " + image.string() + ": no such file";
    return false;
  }
  char pattern[] = "/tmp/varnex-bench-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (!made) {
    error = "varnex: cannot make a scratch folder in /tmp";
    return false;
  }
  folder = made;
  copy = folder / image.filename();
  fs::copy_file(image, copy, ec);
  fs::path project = image;
  project.replace_extension(".gpd");
  if (!ec && fs::is_regular_file(project)) fs::copy_file(project, folder / project.filename(), ec);
  if (ec) {
    error = "varnex: cannot copy " + image.string() + ": " + ec.message();
    return false;
  }
  return true;
}

void PrintText(const BenchOptions& o, const BenchResult& r) {
  const char* threads = std::getenv("LP_NUM_THREADS");
  std::printf("bench-window %s: scenario %s, panels %s, %d ticks of %d ms, LP_NUM_THREADS=%s\n",
              o.image.c_str(), o.scenario.c_str(), o.panels.c_str(), r.ticks, kTickMs,
              threads ? threads : "(Mesa's default)");
  std::printf("  frames painted      %d\n", r.framesPainted);
  std::printf("  frame wall ms       median %.1f  p90 %.1f\n", Percentile(r.frameMs, 0.5),
              Percentile(r.frameMs, 0.9));
  std::printf("  scenario            wall %.0f ms, process CPU %.0f ms\n", r.wallMs, r.cpuMs);
  const PassCounts& p = r.passes;
  std::printf(
      "  passes              Funk transforms %lld, Funk resamplings %lld, Funk refinements "
      "%lld, master-pattern transforms %lld, zoom passes %lld, zoom look-ups %lld, "
      "profile samplings %lld, read-backs %lld, gnomonic drawings %lld\n",
      (long long)p.funkTransforms, (long long)p.funkResamples, (long long)p.funkRefinements,
      (long long)p.masterTransforms, (long long)p.zoomPasses, (long long)p.zoomPreviews,
      (long long)p.profileSamplings, (long long)p.readBacks, (long long)p.gnomonicDrawings);
  std::printf("  panels              drawn %lld, reused %lld (per frame %.1f drawn, %.1f reused)\n",
              (long long)p.panelsRedrawn, (long long)p.panelsReused,
              PerFrame(p.panelsRedrawn, r.framesPainted), PerFrame(p.panelsReused, r.framesPainted));
  std::printf("  stage medians ms   ");
  for (const auto& [label, v] : r.stages.stages)
    std::printf(" %s%.1f;", label.c_str(), Percentile(v, 0.5));
  std::printf("\n");
  std::printf(
      "  start-up            first frame %.1f ms; Funk range %s, window at rest after %d "
      "more frames, %.0f ms\n",
      r.firstFrameMs, r.settled ? "settled" : "still adjusting", r.settleFrames, r.settledMs);
  std::printf("  start-up frames     set-up and loading %.1f ms; longest frame after the first %.1f ms\n",
              r.setUpMs, r.startupFrameMsMax);
  std::printf("  first frame ms     ");
  for (const auto& [label, v] : r.firstFrameStages.stages)
    std::printf(" %s%.1f;", label.c_str(), Percentile(v, 0.5));
  std::printf("\n");
}

void PrintJson(const BenchOptions& o, const BenchResult& r) {
  const char* threads = std::getenv("LP_NUM_THREADS");
  nlohmann::json j;
  j["image"] = o.image;
  j["scenario"] = o.scenario;
  j["panels"] = o.panels;
  j["ticks"] = r.ticks;
  j["lpNumThreads"] = threads ? threads : "";
  j["framesPainted"] = r.framesPainted;
  j["frameMsMedian"] = Percentile(r.frameMs, 0.5);
  j["frameMsP90"] = Percentile(r.frameMs, 0.9);
  j["wallMs"] = r.wallMs;
  j["cpuMs"] = r.cpuMs;
  const PassCounts& p = r.passes;
  j["passes"] = {{"funkTransforms", p.funkTransforms},
                 {"funkResamples", p.funkResamples},
                 {"funkRefinements", p.funkRefinements},
                 {"masterTransforms", p.masterTransforms},
                 {"zoomPasses", p.zoomPasses},
                 {"zoomPreviews", p.zoomPreviews},
                 {"profileSamplings", p.profileSamplings},
                 {"readBacks", p.readBacks},
                 {"gnomonicDrawings", p.gnomonicDrawings},
                 {"panelsRedrawn", p.panelsRedrawn},
                 {"panelsReused", p.panelsReused}};
  j["panelsRedrawnPerFrame"] = PerFrame(p.panelsRedrawn, r.framesPainted);
  j["panelsReusedPerFrame"] = PerFrame(p.panelsReused, r.framesPainted);
  nlohmann::json stages = nlohmann::json::object();
  for (const auto& [label, v] : r.stages.stages)
    stages[label.substr(0, label.size() - 1)] = Percentile(v, 0.5);
  j["stageMsMedian"] = stages;
  j["firstFrameMs"] = r.firstFrameMs;
  j["setUpMs"] = r.setUpMs;
  nlohmann::json first = nlohmann::json::object();
  for (const auto& [label, v] : r.firstFrameStages.stages)
    first[label.substr(0, label.size() - 1)] = Percentile(v, 0.5);
  j["firstFrameStagesMs"] = first;
  j["startupFrameMsMax"] = r.startupFrameMsMax;
  j["settled"] = r.settled;
  j["settleFrames"] = r.settleFrames;
  j["settledMs"] = r.settledMs;
  std::cout << j.dump(2) << "\n";
}

Scenario ScenarioNamed(const std::string& name) {
  if (name == "turn-stereo") return Scenario::TurnStereo;
  if (name == "turn-3d") return Scenario::Turn3d;
  if (name == "drag-trace") return Scenario::DragTrace;
  if (name == "wheel-trace") return Scenario::WheelTrace;
  return Scenario::Idle;
}

// The start-up from `start` (before the canvas set-up): the first frame, then the timer ticks
// with no input, as the window's loop runs them (they build the sphere maps), and the frames they
// ask for, until no frame was due for longer than a view waits before it is integrated (at most
// 20 s), so the scenario starts from a window at rest.
void MeasureStartUp(SdlWindow& window, BenchClient& client, CPlanesBand& band,
                    Clock::time_point start, BenchResult& r) {
  auto ms = [](Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
  };
  window.Paint(client);
  glFinish();
  r.firstFrameMs = ms(start, Clock::now());
  r.firstFrameStages.Add(band.engine.clock.timings);
  constexpr int kRestTicks = int(FunkView::kRestBeforeRefine.count()) / kTickMs + 3;
  int idleTicks = 0;
  for (int i = 0; i < kMaxRestTicks; ++i) {
    SDL_Delay(kTickMs);
    window.Tick(client);
    if (window.Dirty()) {
      const Clock::time_point f0 = Clock::now();
      window.Paint(client);
      glFinish();
      r.startupFrameMsMax = std::max(r.startupFrameMsMax, ms(f0, Clock::now()));
      ++r.settleFrames;
      idleTicks = 0;
    } else if (++idleTicks >= kRestTicks && !band.TickWorkPending()) {
      break;
    }
  }
  glFinish();
  r.settledMs = ms(start, Clock::now());
  r.settled = !band.funk.funkRange.adjusting || !band.engine.view.showFunk;
}

int RunBench(const BenchOptions& o) {
  const Scenario scenario = ScenarioNamed(o.scenario);
  const int ticks = o.frames > 0 ? o.frames : (scenario == Scenario::Idle ? 250 : 40);

  fs::path folder, copy;
  std::string error;
  if (!CopyPattern(fs::absolute(o.image), folder, copy, error)) {
    std::cerr << error << "\n";
    return kExitInput;
  }
  int status = 0;
  BenchResult r;
  {
    SdlWindow window;
    if (window.Create("Varnex bench", kWindowWidth, kWindowHeight) != 0) {
      std::cerr << "varnex: no window with an OpenGL 3.3 context can be made\n";
      fs::remove_all(folder);
      return 1;
    }
    auto band = std::make_unique<CPlanesBand>(&window.dialogs(), folder);
    int screenW = 0, screenH = 0, clientW = 0, clientH = 0;
    window.DesktopSize(&screenW, &screenH);
    window.ClientSize(&clientW, &clientH);
    band->SetClientSize(clientW, clientH);
    const Clock::time_point start = Clock::now();
    if (band->InitRendering(screenW, screenH) != kContextOk ||
        !band->OpenPatternPath(copy.string())) {
      std::cerr << "varnex: cannot open " << o.image << " in the window\n";
      status = kExitInput;
    } else {
      Engine& e = band->engine;
      e.initialised = 1;
      glFinish();
      r.setUpMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      window.SetTitle(band->Caption());
      if (o.panels == "all") ShowAllPanels(*band);
      if (o.panels == "funk") band->controls.SetChecked(kCheckFunkDisplay, true);
      BenchClient client(*band);
      ScenarioDriver driver(scenario, *band, SDL_GetWindowID(window.Handle()));
      driver.Prepare();
      auto ms = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
      };
      MeasureStartUp(window, client, *band, start, r);

      const PassCounts before = ReadPasses(*band);
      const double cpu0 = ProcessCpuMs();
      const Clock::time_point t0 = Clock::now();
      Clock::time_point nextTick = t0;
      std::vector<SDL_Event> events;
      for (int i = 0; i < ticks; ++i) {
        // Wait for the tick as the window's loop does, handling what the desktop sends.
        for (;;) {
          const double wait = ms(Clock::now(), nextTick);
          SDL_Event ev;
          if (SDL_WaitEventTimeout(&ev, wait > 0 ? int(std::ceil(wait)) : 0)) {
            if (ev.type != SDL_QUIT) window.Dispatch(ev, client);
          }
          if (Clock::now() >= nextTick) break;
        }
        nextTick += std::chrono::milliseconds(kTickMs);
        if (Clock::now() > nextTick) nextTick = Clock::now() + std::chrono::milliseconds(kTickMs);
        driver.Events(i, ticks, events);
        for (const SDL_Event& ev : events) window.Dispatch(ev, client);
        window.Tick(client);
        if (window.Dirty()) {
          const Clock::time_point f0 = Clock::now();
          window.Paint(client);
          glFinish();
          r.frameMs.push_back(ms(f0, Clock::now()));
          r.stages.Add(e.clock.timings);
        }
      }
      r.wallMs = ms(t0, Clock::now());
      r.cpuMs = ProcessCpuMs() - cpu0;
      r.passes = Minus(ReadPasses(*band), before);
      r.ticks = ticks;
      r.framesPainted = int(r.frameMs.size());
    }
    band.reset();  // writes the settings and the project into the scratch folder
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (status != 0) return status;
  if (o.json)
    PrintJson(o, r);
  else
    PrintText(o, r);
  return kExitOk;
}

}  // namespace

void RegisterBenchWindowVerb(CLI::App& app, VerbRegistry& verbs) {
  auto options = std::make_shared<BenchOptions>();
  CLI::App* bench = app.add_subcommand(
      "bench-window", "Measure the window's frames in a scripted scenario on this machine's GL");
  bench->add_option("IMAGE", options->image, "Pattern image (its project is read if present)")
      ->required();
  bench->add_option("--panels", options->panels, "default | funk | all")
      ->check(CLI::IsMember({"default", "funk", "all"}))
      ->capture_default_str();
  bench
      ->add_option("--scenario", options->scenario,
                   "idle | turn-stereo | turn-3d | drag-trace | wheel-trace")
      ->check(CLI::IsMember({"idle", "turn-stereo", "turn-3d", "drag-trace", "wheel-trace"}))
      ->capture_default_str();
  bench
      ->add_option("--frames", options->frames,
                   "Timer ticks of the scenario (default 250 = 5 s idle, 40 otherwise)")
      ->check(CLI::Range(1, 100000));
  bench->add_flag("--json", options->json, "Print one JSON object instead of text");
  bench->footer(kBenchFooter);
  verbs.Add(bench, [options] { return RunBench(*options); });
}

}  // namespace varnex::cli
