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
};

}  // namespace varnex
