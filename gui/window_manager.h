// The movable panels of the canvas as data: identifiers, titles, places, sizes with their limits
// and aspect ratios, visibility, and the front-to-back order that decides focus and drawing.
// No GL here: render/ composites the panels from these records.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace varnex {

enum PanelId : int32_t {
  kGnomonicPanel = 1000,
  kStereoPanel = 1001,
  kFunkPanel = 1002,
  kFunkZoomPanel = 1003,
  kProfilePanel = 1004,
  kReciprocalPanel = 1005,
  kMasterPatternPanel = 1006,
  kPcDeterminationPanel = 1007,
  kLatticeSolutionsPanel = 1008,
  kHelpPanel = 1009,
  kAboutPanel = 1010,
};
constexpr int kFirstPanelId = kGnomonicPanel;
constexpr int kPanelCount = 11;

// One panel. It covers (x, y) to (x + width, y + barHeight + height): the title bar on top, the
// content below it.
struct CanvasWindow {
  int32_t id = 0;
  uint8_t moving = 0;
  uint8_t resizing = 0;
  uint8_t visible = 1;
  uint8_t closable = 0;
  float aspect = 1.0f;   // width / height enforced by SetSize; 0 = free
  int32_t width = 0;     // content, pixels
  int32_t height = 0;    // content, without the title bar
  int32_t minWidth = 200, minHeight = 200;
  int32_t maxWidth = 2000, maxHeight = 2000;
  int32_t x = 0, y = 0;  // top-left corner of the title bar, canvas pixels
  std::string title;
};

struct PanelSize {
  int32_t width = 0, height = 0;
  bool operator==(const PanelSize&) const = default;
};

// What HitTest found: the panel id (-1 for none) and where. Inside the content (u, v) run from
// 0 to 1; the grip reports (2, 2), the title bar (-1, -1), the close button (-1, 2).
struct PanelHit {
  int32_t id = -1;
  float u = 0, v = 0;
};

enum class PanelPart : uint8_t { None, Content, Grip, TitleBar, CloseButton };

// Tells the parts apart by the (u, v) pair, as every caller of HitTest does.
PanelPart PartOf(const PanelHit& hit);

// The program that composites a panel.
enum class PanelFrame : uint8_t { Rect, Circle };

// Uniforms of the frame programs for one panel ("barColor", "closeButton", "barThick", "ratio").
struct FrameUniforms {
  float barColor[3] = {0.3f, 0.3f, 0.3f};   // as passed; shown with red and blue exchanged
  float closeButton = 0;
  float barThick = 0;
  float ratio = 1;
};

// The text of a title: "projection" of the text program and the place, size and colour.
struct TitleLayout {
  float projection[4] = {};   // (0, width / 800, 0, (height + barHeight) / 800)
  float x = 0, y = 0, size = 0.02f;
  float color[3] = {1, 1, 1};
};

class WindowManager {
 public:
  // Builds the eleven panels with their default places, sizes, limits and order.
  WindowManager();

  int32_t barHeight = 20;

  // The panel with this id, or null.
  CanvasWindow* Find(int32_t id);
  const CanvasWindow* Find(int32_t id) const;

  // Moves the panel to the front (focus); the others keep their order. Unknown ids: nothing.
  void BringToFront(int32_t id);
  // Clamps to the panel's limits, then applies its aspect (the height decides, the width follows)
  // and stores the size; returns the stored height. Unknown ids change nothing and return 0.
  int32_t SetSize(int32_t id, int32_t width, int32_t height);
  void SetTitle(int32_t id, std::string_view title);
  // Content size, plus the title bar when withBar; (0, 0) for an unknown id.
  PanelSize GetSize(int32_t id, bool withBar) const;
  // Writes every id back-most first (the last one has the focus); returns the count (11).
  int32_t GetDrawOrder(int32_t* ids) const;
  // The id of the front panel.
  int32_t FocusedId() const { return panels_[0].id; }

  // The visible panel under the canvas point, front-most first; edges belong to nothing.
  PanelHit HitTest(int32_t px, int32_t py) const;

  // Mouse gestures on the panels. A press brings the panel under the pointer to the front and
  // marks it moving (title bar) or resizing (grip); a press on a close button changes nothing
  // (the release closes). Returns what was hit.
  PanelHit PressPanels(int32_t px, int32_t py);
  // While the left button is held: the moving panel travels by (dx, dy), never above the canvas
  // top; the resizing panel takes its corner to (px, py). Returns the id of the panel that
  // changed, or 0.
  int32_t DragPanels(int32_t dx, int32_t dy, int32_t px, int32_t py);
  // Ends every move and resize.
  void ReleasePanels();
  // Brings back every panel whose title bar cannot be reached on a canvas of canvasW x canvasH:
  // less than kReachableBar pixels of the bar (its whole width when narrower) lie on the canvas
  // across, or the bar is not wholly above the canvas bottom. Such a panel is moved as little as
  // makes it lie wholly on the canvas (or to the left or top edge when it is larger); the others
  // keep their places. Hidden panels too, so that showing one later shows it. Returns whether
  // the gnomonic panel moved (the tool column follows it).
  bool KeepReachable(int32_t canvasW, int32_t canvasH);
  static constexpr int32_t kReachableBar = 100;

  // The first time a text panel is shown in a session: when its size cannot show `content`
  // (pixels, bar not included) it is enlarged to it, though not past a canvasW x canvasH canvas,
  // and moved as little as keeps it wholly on the canvas. A panel that fits keeps its size and
  // place, and later calls for the same panel change nothing, so a user's resize stands.
  // Returns whether the panel changed.
  bool FitOnFirstShow(int32_t id, PanelSize content, int32_t canvasW, int32_t canvasH);
  bool ShownThisSession(int32_t id) const;

  // Which frame program composites the panel, and its uniforms; `withBar` false draws a circular
  // frame without bar and grip (the export does).
  static PanelFrame FrameOf(int32_t id);
  FrameUniforms FrameUniformsFor(int32_t id, bool withBar = true) const;
  TitleLayout TitleLayoutFor(int32_t id) const;

  // Front-to-back access: element 0 is the front panel.
  static constexpr int size() { return kPanelCount; }
  CanvasWindow& operator[](int i) { return panels_[static_cast<size_t>(i)]; }
  const CanvasWindow& operator[](int i) const { return panels_[static_cast<size_t>(i)]; }
  CanvasWindow* begin() { return panels_.data(); }
  CanvasWindow* end() { return panels_.data() + kPanelCount; }
  const CanvasWindow* begin() const { return panels_.data(); }
  const CanvasWindow* end() const { return panels_.data() + kPanelCount; }

  // Positions are kept within this range so that x + width and similar sums never overflow.
  static constexpr int32_t kPositionLimit = 1000000;

 private:
  std::array<CanvasWindow, kPanelCount> panels_;
  std::array<uint8_t, kPanelCount> shownOnce_{};   // by id - kFirstPanelId
};

}  // namespace varnex
