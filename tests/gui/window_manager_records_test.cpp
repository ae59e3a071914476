// The panel records of the window manager: defaults, order, sizing limits and aspect.
#include "gui/window_manager.h"

#include <gtest/gtest.h>

#include <vector>

namespace varnex {
namespace {

// Checks the panel records that a new WindowManager holds and how its calls change them. The
// records form one list ordered from front to back: its first record has the focus, BringToFront()
// moves a record there, and GetDrawOrder() gives the same ids reversed so that the front panel is
// painted last. Sizes go through SetSize(), which applies the limits and then the aspect, and they
// exclude the title bar of 20 px. Every test builds its own manager, so none depends on what
// another changed.
TEST(WindowManager, ConstructionBuildsTheElevenPanels) {
  struct Expected {
    int32_t id;
    const char* title;
    int32_t x, y, width, height;
    float aspect;
    bool closable;
    int32_t minWidth, minHeight;
    bool visible;
  };
  // The starting sizes are stored without applying the limits: Lattice solutions begins 200 high
  // although its minimum is 800, and the minimum takes effect at the next SetSize().
  const Expected panels[] = {
      // id                      title                       x     y    w    h  aspect close min w min h shown
      {kGnomonicPanel,         "Gnomonic projection",       0,    0, 800, 800,  1, false, 200, 200, true},
      {kStereoPanel,           "Stereographic projection",  925,  0, 800, 800,  1, false, 200, 200, true},
      {kFunkPanel,             "Funk transform",            925,  0, 700, 700,  1, true,  200, 200, false},
      {kFunkZoomPanel,         "Funk zoom",                 1025, 0, 200, 200,  1, true,  200, 200, false},
      {kProfilePanel,          "Band profile",              925,  0, 400, 200,  0, true,  100,  50, false},
      {kReciprocalPanel,       "Reciprocal lattice",        1125, 0, 400, 400,  1, true,  200, 200, false},
      {kMasterPatternPanel,    "Master pattern",            100, 100, 200, 200, 1, false, 200, 200, false},
      {kPcDeterminationPanel,  "PC determination",          100, 100, 200, 200, 0, true,  200, 100, true},
      {kLatticeSolutionsPanel, "Lattice solutions",         100, 100, 200, 200, 0, true,  110, 800, false},
      {kHelpPanel,             "Help",                      100, 100, 200, 200, 0, true,  200, 200, false},
      {kAboutPanel,            "About",                     200, 200, 860, 350, 0, true,  860, 350, false},
  };
  WindowManager wm;
  EXPECT_EQ(wm.barHeight, 20);
  for (const Expected& p : panels) {
    SCOPED_TRACE(p.title);
    const CanvasWindow* w = wm.Find(p.id);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->title, p.title);
    EXPECT_EQ(w->x, p.x);
    EXPECT_EQ(w->y, p.y);
    EXPECT_EQ(w->width, p.width);
    EXPECT_EQ(w->height, p.height);
    // An aspect of 0 leaves the two sides independent; otherwise it is width over height.
    EXPECT_EQ(w->aspect, p.aspect);
    EXPECT_EQ(w->closable != 0, p.closable);
    EXPECT_EQ(w->minWidth, p.minWidth);
    EXPECT_EQ(w->minHeight, p.minHeight);
    EXPECT_EQ(w->maxWidth, 2000);
    EXPECT_EQ(w->maxHeight, 2000);
    EXPECT_EQ(w->visible != 0, p.visible);
    EXPECT_EQ(w->moving, 0);
    EXPECT_EQ(w->resizing, 0);
  }
  // The panel ids run from 1000 to 1010, so these two lie just outside either end.
  EXPECT_EQ(wm.Find(999), nullptr);
  EXPECT_EQ(wm.Find(1011), nullptr);
}

TEST(WindowManager, InitialOrderAndDrawOrder) {
  WindowManager wm;
  const std::vector<int32_t> front = {1002, 1007, 1005, 1004, 1003, 1006,
                                      1008, 1000, 1001, 1009, 1010};
  std::vector<int32_t> list;
  for (const CanvasWindow& w : wm) list.push_back(w.id);
  EXPECT_EQ(list, front);
  EXPECT_EQ(wm.FocusedId(), 1002);

  int32_t ids[kPanelCount] = {};
  ASSERT_EQ(wm.GetDrawOrder(ids), 11);
  // The front-to-back list read backwards: 1010 is drawn first and 1002, which has the focus,
  // last.
  EXPECT_EQ(std::vector<int32_t>(ids, ids + 11),
            std::vector<int32_t>(front.rbegin(), front.rend()));
}

// Raising 1009 takes it from index 9 to 0 and shifts the nine before it back by one; 1010, behind
// it, keeps its place.
TEST(WindowManager, BringToFrontKeepsTheOthersInOrder) {
  WindowManager wm;
  wm.BringToFront(kHelpPanel);
  std::vector<int32_t> list;
  for (const CanvasWindow& w : wm) list.push_back(w.id);
  EXPECT_EQ(list, (std::vector<int32_t>{1009, 1002, 1007, 1005, 1004, 1003, 1006, 1008, 1000, 1001,
                                        1010}));
  int32_t ids[kPanelCount];
  wm.GetDrawOrder(ids);
  EXPECT_EQ(ids[kPanelCount - 1], kHelpPanel);   // the focus is drawn last
  wm.BringToFront(kHelpPanel);   // already in front
  EXPECT_EQ(wm.FocusedId(), kHelpPanel);
  EXPECT_EQ(wm[1].id, 1002);
  wm.BringToFront(4711);   // unknown: nothing moves
  std::vector<int32_t> after;
  for (const CanvasWindow& w : wm) after.push_back(w.id);
  EXPECT_EQ(after, list);
}

// Each side is clamped to its limits first, and a non-zero aspect then replaces the width by
// height times aspect. Asking the stereographic panel for -5000 x 2500 gives 200 x 2000 after the
// limits and 2000 x 2000 after its aspect of 1.
TEST(WindowManager, SetSizeAppliesLimitsThenAspect) {
  struct Case {
    int32_t id, askW, askH;
    int32_t width, height;
  };
  const Case cases[] = {
      // id              ask w  ask h    stored w  h
      {kProfilePanel,      50,    20,      100,    50},    // the minimum stored after construction
      {kGnomonicPanel,    500,   300,      300,   300},    // square: the height decides
      {kGnomonicPanel,    300,   500,      500,   500},
      {kGnomonicPanel,   3000,  3000,     2000,  2000},
      {kGnomonicPanel,     10,    10,      200,   200},
      {kProfilePanel,    2500,    70,     2000,    70},
      {kLatticeSolutionsPanel, 300, 100,   300,   800},
      {kAboutPanel,       100,   100,      860,   350},
      {kStereoPanel,     -5000, 2500,     2000,  2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " " << c.askW << "x" << c.askH);
    WindowManager wm;
    EXPECT_EQ(wm.SetSize(c.id, c.askW, c.askH), c.height);
    EXPECT_EQ(wm.GetSize(c.id, false), (PanelSize{c.width, c.height}));
    EXPECT_EQ(wm.GetSize(c.id, true), (PanelSize{c.width, c.height + 20}));
  }
  // A fractional aspect truncates the width and does not clamp it again.
  WindowManager wm;
  CanvasWindow* w = wm.Find(kReciprocalPanel);
  w->aspect = 1.5f;
  // The height 1999 is within the limits, and 1999 * 1.5 = 2998.5 is cut to 2998, above the
  // maxWidth of 2000.
  wm.SetSize(kReciprocalPanel, 100, 1999);
  EXPECT_EQ(wm.GetSize(kReciprocalPanel, false), (PanelSize{2998, 1999}));
  // Unknown ids change nothing.
  EXPECT_EQ(wm.SetSize(1011, 300, 300), 0);
  // No bar height is added for an unknown id, although the size with the bar is asked for.
  EXPECT_EQ(wm.GetSize(1011, true), (PanelSize{0, 0}));
}

TEST(WindowManager, SetTitle) {
  WindowManager wm;
  wm.SetTitle(kFunkPanel, "Funk transform (filtered)");
  EXPECT_EQ(wm.Find(kFunkPanel)->title, "Funk transform (filtered)");
  // Id 1 belongs to no panel, so no record may take this title.
  wm.SetTitle(1, "nobody");
  for (const CanvasWindow& w : wm) EXPECT_NE(w.title, "nobody");
}

}  // namespace
}  // namespace varnex
