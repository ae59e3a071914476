// Panel records, their defaults, sizing rules and order.
#include "gui/window_manager.h"

#include <algorithm>

namespace varnex {

namespace {

struct PanelDefault {
  int32_t id;
  const char* title;
  int32_t x, y;
  int32_t askWidth, askHeight;   // passed through SetSize under the template limits
  float aspect;
  bool closable;
  int32_t minWidth, minHeight;   // stored afterwards; binds later resizing only
  bool visible;
};

const PanelDefault kPanelDefaults[] = {
    // id                      title                       x     y   ask w  ask h  aspect close  min w  min h  shown
    {kGnomonicPanel,         "Gnomonic projection",       0,    0,   800,   800,   1,    false,  200,   200,  true},
    {kStereoPanel,           "Stereographic projection",  925,  0,   800,   800,   1,    false,  200,   200,  true},
    {kFunkPanel,             "Funk transform",            925,  0,   700,   700,   1,    true,   200,   200,  false},
    {kFunkZoomPanel,         "Funk zoom",                 1025, 0,   200,   200,   1,    true,   200,   200,  false},
    {kProfilePanel,          "Band profile",              925,  0,   400,   200,   0,    true,   100,   50,   false},
    {kReciprocalPanel,       "Reciprocal lattice",        1125, 0,   400,   400,   1,    true,   200,   200,  false},
    {kMasterPatternPanel,    "Master pattern",            100,  100, 100,   100,   1,    false,  200,   200,  false},
    {kPcDeterminationPanel,  "PC determination",          100,  100, 0,     0,     0,    true,   200,   100,  true},
    {kLatticeSolutionsPanel, "Lattice solutions",         100,  100, 0,     100,   0,    true,   110,   800,  false},
    {kHelpPanel,             "Help",                      100,  100, 0,     200,   0,    true,   200,   200,  false},
    {kAboutPanel,            "About",                     200,  200, 860,   350,   0,    true,   860,   350,  false},
};
static_assert(std::size(kPanelDefaults) == kPanelCount);

// After inserting 1000 to 1010 in order, these are brought to the front one after the other.
const int32_t kInitialRaises[] = {kLatticeSolutionsPanel, kMasterPatternPanel, kFunkZoomPanel,
                                  kProfilePanel, kReciprocalPanel, kPcDeterminationPanel,
                                  kFunkPanel};

}  // namespace

WindowManager::WindowManager() {
  const CanvasWindow templ;   // the record every panel starts from
  for (size_t i = 0; i < kPanelCount; ++i) {
    const PanelDefault& d = kPanelDefaults[i];
    CanvasWindow& w = panels_[i];
    w = templ;
    w.id = d.id;
    w.title = d.title;
    w.x = d.x;
    w.y = d.y;
    w.aspect = d.aspect;
    w.closable = d.closable;
  }
  for (const PanelDefault& d : kPanelDefaults) SetSize(d.id, d.askWidth, d.askHeight);
  for (const PanelDefault& d : kPanelDefaults) {
    CanvasWindow* w = Find(d.id);
    w->minWidth = d.minWidth;
    w->minHeight = d.minHeight;
    w->visible = d.visible;
  }
  for (int32_t id : kInitialRaises) BringToFront(id);
}

CanvasWindow* WindowManager::Find(int32_t id) {
  for (CanvasWindow& w : panels_)
    if (w.id == id) return &w;
  return nullptr;
}

const CanvasWindow* WindowManager::Find(int32_t id) const {
  for (const CanvasWindow& w : panels_)
    if (w.id == id) return &w;
  return nullptr;
}

void WindowManager::BringToFront(int32_t id) {
  auto it = std::find_if(panels_.begin(), panels_.end(),
                         [id](const CanvasWindow& w) { return w.id == id; });
  if (it == panels_.end()) return;
  std::rotate(panels_.begin(), it, it + 1);
}

int32_t WindowManager::SetSize(int32_t id, int32_t width, int32_t height) {
  CanvasWindow* win = Find(id);
  if (!win) return 0;
  int32_t w = std::min(std::max(width, win->minWidth), win->maxWidth);
  int32_t h = std::min(std::max(height, win->minHeight), win->maxHeight);
  // A fixed aspect lets the height decide; the width follows and is not clamped again.
  if (win->aspect > 0 && w != h) w = static_cast<int32_t>(static_cast<float>(h) * win->aspect);
  win->width = w;
  win->height = h;
  return h;
}

void WindowManager::SetTitle(int32_t id, std::string_view title) {
  if (CanvasWindow* w = Find(id)) w->title.assign(title);
}

PanelSize WindowManager::GetSize(int32_t id, bool withBar) const {
  const CanvasWindow* w = Find(id);
  if (!w) return {};
  return {w->width, w->height + (withBar ? barHeight : 0)};
}

int32_t WindowManager::GetDrawOrder(int32_t* ids) const {
  for (int i = 0; i < kPanelCount; ++i) ids[i] = panels_[static_cast<size_t>(kPanelCount - 1 - i)].id;
  return kPanelCount;
}

}  // namespace varnex
