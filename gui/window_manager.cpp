// Panel records, their defaults, sizing rules and order.
#include "gui/window_manager.h"

#include <algorithm>

namespace varnex {

namespace {

// Keeps the panel records in one array whose order is the front-to-back order, so raising a panel
// moves records between slots. The constructor fills the array from a table of defaults, sizes the
// panels and then raises some of them. On a press, HitTest finds the panel, PressPanels raises and
// marks it, DragPanels acts on the mark until ReleasePanels clears it. Sizes changed by a drag or
// a first show go through SetSize, which applies limits and aspect. The remaining methods derive
// frame and title values from the records without changing them.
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

// The requested size meets the template's limits of 200 to 2000, not the row's own minimum.
// "Lattice solutions" asks for 0 x 100 and so starts at 200 x 200, although its stored minimum
// height is 800; its next SetSize raises it to that.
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
// The constructor indexes this table by panel number, so a missing row would be read past the end
// and an extra one would never get a record.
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
  // Runs once every id and aspect is in place, because SetSize looks the panel up by id, and
  // before the rows' own minimums are stored, because those would change the starting sizes.
  for (const PanelDefault& d : kPanelDefaults) SetSize(d.id, d.askWidth, d.askHeight);
  for (const PanelDefault& d : kPanelDefaults) {
    CanvasWindow* w = Find(d.id);
    w->minWidth = d.minWidth;
    w->minHeight = d.minHeight;
    w->visible = d.visible;
  }
  // Each raise goes in front of the one before, so the last entry, the Funk panel, ends at index
  // 0. The four panels not listed keep their relative order behind the seven raised ones.
  for (int32_t id : kInitialRaises) BringToFront(id);
}

// Searches by id because a panel's index changes with the order. The pointer names a slot, not a
// panel: after BringToFront the same pointer may show another panel's record, so look it up again.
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
  // Rotating only the range up to the panel shifts those in front of it back by one and leaves the
  // rest alone: A B C D with C raised becomes C A B D.
  std::rotate(panels_.begin(), it, it + 1);
}

// For a panel with aspect 1 and limits 200 to 2000, a request of 900 x 500 passes the clamps, then
// the width is set to 500 x 1, so 500 x 500 is stored and 500 returned. Pulling such a panel's
// grip sideways alone therefore changes nothing.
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

// The caller's array must have room for kPanelCount ids. Hidden panels are listed too, so whoever
// draws has to check visibility.
int32_t WindowManager::GetDrawOrder(int32_t* ids) const {
  for (int i = 0; i < kPanelCount; ++i) ids[i] = panels_[static_cast<size_t>(kPanelCount - 1 - i)].id;
  return kPanelCount;
}

PanelPart PartOf(const PanelHit& hit) {
  // Must come first: a miss carries (0, 0), which the tests below would take for content.
  if (hit.id < 0) return PanelPart::None;
  if (hit.u > 1 && hit.v > 1) return PanelPart::Grip;
  if (hit.u < 0 && hit.v < 0) return PanelPart::TitleBar;
  if (hit.u < 0 && hit.v > 1) return PanelPart::CloseButton;
  return PanelPart::Content;
}

// Walks front to back and returns at the first match. With the default bar of 20, an 800 x 800
// panel at (0, 0) has its content from y 20 to 820: point (400, 420) gives (0.5, 0.5), while (790,
// 810) lies in the last 25 pixels both ways and gives the grip.
PanelHit WindowManager::HitTest(int32_t px, int32_t py) const {
  constexpr int32_t kGripSize = 25;
  for (const CanvasWindow& w : panels_) {
    if (!w.visible) continue;
    const int32_t left = w.x, right = w.x + w.width, top = w.y;
    const int32_t contentTop = w.y + barHeight, bottom = contentTop + w.height;
    const bool insideX = left < px && px < right;
    // The strict comparisons leave a panel's border pixels unclaimed, so a panel behind can still
    // be hit there. They also mean that width and height are at least 2 when used as divisors
    // below.
    if (insideX && contentTop < py && py < bottom) {
      if (px > right - kGripSize && py > bottom - kGripSize) return {w.id, 2, 2};
      return {w.id, static_cast<float>(px - left) / static_cast<float>(w.width),
              static_cast<float>(py - contentTop) / static_cast<float>(w.height)};
    }
    const bool inBar = top < py && py < contentTop;
    // Tested before the bar, since the button is the bar's right end, a square as wide as the bar
    // is high; the other order would hide it.
    if (w.closable && inBar && right - barHeight < px && px < right) return {w.id, -1, 2};
    if (insideX && inBar) return {w.id, -1, -1};
  }
  return {};
}

PanelHit WindowManager::PressPanels(int32_t px, int32_t py) {
  const PanelHit hit = HitTest(px, py);
  const PanelPart part = PartOf(hit);
  if (part == PanelPart::None || part == PanelPart::CloseButton) return hit;
  // After this the pressed panel is panels_[0], which is why the marks below go to that slot.
  BringToFront(hit.id);
  if (part == PanelPart::Grip) panels_[0].resizing = 1;
  if (part == PanelPart::TitleBar) panels_[0].moving = 1;
  return hit;
}

// Resizing uses the pointer's absolute position, moving uses the step since the last call. The
// first marked panel from the front is the only one handled.
int32_t WindowManager::DragPanels(int32_t dx, int32_t dy, int32_t px, int32_t py) {
  for (CanvasWindow& w : panels_) {
    if (w.resizing) {
      // The content's corner follows the pointer: the bar is not part of the content height.
      SetSize(w.id, px - w.x, py - w.y - barHeight);
      return w.id;
    }
    if (w.moving) {
      w.x = std::clamp(w.x + dx, -kPositionLimit, kPositionLimit);
      w.y = std::clamp(w.y + dy, 0, kPositionLimit);
      return w.id;
    }
  }
  // Ids start at 1000, so 0 cannot be mistaken for a panel.
  return 0;
}

void WindowManager::ReleasePanels() {
  for (CanvasWindow& w : panels_) w.moving = w.resizing = 0;
}

bool WindowManager::KeepReachable(int32_t canvasW, int32_t canvasH) {
  bool gnomonicMoved = false;
  for (CanvasWindow& w : panels_) {
    // Overlap of panel and canvas in pixels, negative when the panel is wholly outside. On a
    // canvas 1000 wide, a panel at x 950 with width 400 overlaps by 50, less than 100, and is
    // moved to x 600.
    const int32_t across = std::min(w.x + w.width, canvasW) - std::max(w.x, 0);
    const bool reachable = across >= std::min(w.width, kReachableBar) && w.y >= 0 &&
                           w.y + barHeight <= canvasH;
    if (reachable) continue;
    // The inner max keeps the upper bound from falling below 0 when the panel is larger than the
    // canvas; std::clamp is undefined with its bounds reversed.
    w.x = std::clamp(w.x, 0, std::max(0, canvasW - w.width));
    w.y = std::clamp(w.y, 0, std::max(0, canvasH - barHeight - w.height));
    gnomonicMoved = gnomonicMoved || w.id == kGnomonicPanel;
  }
  return gnomonicMoved;
}

bool WindowManager::ShownThisSession(int32_t id) const {
  const int32_t i = id - kFirstPanelId;
  return i >= 0 && i < kPanelCount && shownOnce_[static_cast<size_t>(i)];
}

bool WindowManager::FitOnFirstShow(int32_t id, PanelSize content, int32_t canvasW,
                                   int32_t canvasH) {
  const int32_t i = id - kFirstPanelId;
  CanvasWindow* w = Find(id);
  if (!w || i < 0 || i >= kPanelCount || shownOnce_[static_cast<size_t>(i)]) return false;
  // Marked before the size is compared, so a panel that already fits also uses up its one chance
  // and is not enlarged after the user shrinks it.
  shownOnce_[static_cast<size_t>(i)] = 1;
  if (w->width >= content.width && w->height >= content.height) return false;
  // Larger than the canvas helps nobody: the text would still be cut, and the grip lost.
  const int32_t wantW = std::max(w->width, std::min(content.width, canvasW));
  // About at 860 x 350 and y 200, with content 860 x 700 on a canvas 600 high, gets min(700, 580)
  // = 580, and y is then clamped to 0.
  const int32_t wantH = std::max(w->height, std::min(content.height, canvasH - barHeight));
  if (wantW == w->width && wantH == w->height) return false;
  SetSize(id, wantW, wantH);
  // Reads the size back from the record, because SetSize may have stored something other than what
  // was asked.
  w->x = std::clamp(w->x, 0, std::max(0, canvasW - w->width));
  w->y = std::clamp(w->y, 0, std::max(0, canvasH - barHeight - w->height));
  return true;
}

PanelFrame WindowManager::FrameOf(int32_t id) {
  switch (id) {
    case kStereoPanel:
    case kFunkPanel:
    case kMasterPatternPanel:
      return PanelFrame::Circle;
    default:
      return PanelFrame::Rect;
  }
}

FrameUniforms WindowManager::FrameUniformsFor(int32_t id, bool withBar) const {
  FrameUniforms u;
  const CanvasWindow* w = Find(id);
  if (!w) return u;
  if (FocusedId() == id) u.barColor[2] = 0.8f;   // the front panel's bar is shown blue-grey
  u.closeButton = w->closable ? 1.0f : 0.0f;
  // A height of 0 is replaced by 1 because it divides below. The bar is passed as a fraction of
  // the content height: 20 over 800 gives 0.025.
  const float h = static_cast<float>(w->height > 0 ? w->height : 1);
  u.barThick = withBar ? static_cast<float>(barHeight) / h : 0.0f;
  u.ratio = FrameOf(id) == PanelFrame::Circle ? 1.0f : static_cast<float>(w->width) / h;
  return u;
}

TitleLayout WindowManager::TitleLayoutFor(int32_t id) const {
  TitleLayout t;
  const CanvasWindow* w = Find(id);
  if (!w) return t;
  // Dividing by a fixed 800 keeps title text the same pixel size on every panel: a 400 x 400 panel
  // gives 0.5 and, with the bar, 0.525.
  t.projection[1] = static_cast<float>(w->width) / 800.0f;
  t.projection[3] = static_cast<float>(w->height + barHeight) / 800.0f;
  return t;
}

}  // namespace varnex
