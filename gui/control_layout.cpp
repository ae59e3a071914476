// The control tables: labels, controls, groups, boxes and separators, and the start state.
#include "gui/control_layout.h"

#include <algorithm>
#include <iterator>

#include "gui/window_manager.h"

namespace varnex {

namespace {

// Defines the fixed control set as tables and places its groups on the canvas. BuildControls must
// run first: it clears the controls, fills them from the tables and gives each group a provisional
// origin. LayoutForCanvas then ties four groups to the right and bottom canvas edges, and
// PlaceToolColumn puts the tool column beside the gnomonic panel. Table positions are offsets from
// a group's origin in units of 800 pixels, so placing a group needs only a new origin and no
// change to its rows.
struct LabelDef {
  int group;
  const char* text;
  float x, y;
};

// Glyph codes of the atlas: 128 alpha, 129 beta, 134 gamma, 160 "greater or equal", 176 degree.
// The blanks in labels 3, 16 and 17 leave room for the numeric field placed over them.
const LabelDef kLabels[] = {
    // group  text                                        x       y
    {0, "",                                               0,      0},
    {0, "Recip. lattice",                                 0,      0.175f},
    {0, "Poles",                                          0,      0.265f},
    {0, "\xA0       (hkl)",                               0.003f, 0.36f},
    {0, "Band edges",                                     0,      0.405f},
    {0, " ",                                              0,      0.495f},
    {0, "Smooth",                                         0,      0.61f},
    {0, "Brightness",                                     0.015f, 0.67f},
    {1, "PC",                                             0.05f,  0},
    {1, "X=",                                             0,      0.033f},
    {1, "Y=",                                             0,      0.073f},
    {1, "Z=",                                             0,      0.113f},
    {1, "4 [uvw] fit",                                    0.15f,  0},
    {1, "<<",                                             0.14f,  0.108f},
    {2, "Lattice solution",                               0,      0},
    {2, "Max. deviations",                                0,      0.07f},
    {2, "(\x80,\x81,\x86)         \xB0",                  0,      0.102f},
    {2, "(a:b:c)         %",                              0,      0.137f},
    {3, "Funk transform",                                 -0.01f, 0},
};
// BuildControls indexes this table up to kLabelCount, so a label added or removed here needs the
// same change to that constant.
static_assert(std::size(kLabels) == GuiControls::kLabelCount);

// One row format serves the four interactive kinds, and BuildControls passes on only the columns
// its kind uses. The others hold 0 or false as fillers; a slider's text, for example, is never
// read. The group is a plain index that must be below kGroupCount.
struct ControlDef {
  ControlKind kind;
  int group;
  int32_t id;
  const char* text;
  float x, y, w, h;
  int32_t radioGroup;   // check boxes
  bool spin;            // numeric fields
  float min, max;       // sliders
};

constexpr ControlKind kBtn = ControlKind::PushButton;
constexpr ControlKind kBox = ControlKind::CheckBox;
constexpr ControlKind kNum = ControlKind::NumericField;
constexpr ControlKind kSld = ControlKind::Slider;

// Within each kind the rows are in creation order, which is the hit priority.
const ControlDef kControls[] = {
    // kind group id                       text              x       y       w       h       radio spin  min max
    {kBtn, 4, kButtonAbout,            "About",          -0.1f,  0.05f,  0.09f,  0.038f, 0, false, 0, 0},
    {kBtn, 0, kButtonResetAll,         "Reset all",      0.015f, 0.495f, 0.1f,   0.04f,  0, false, 0, 0},
    {kBtn, 1, kButtonCalibrate,        "Calib.",         0.15f,  0.059f, 0.1f,   0.035f, 0, false, 0, 0},
    {kBtn, 1, kButtonAdopt,            "Adopt",          0.17f,  0.099f, 0.08f,  0.035f, 0, false, 0, 0},
    {kBtn, 1, kButtonResetCalibration, "Reset",          0.17f,  0.139f, 0.08f,  0.035f, 0, false, 0, 0},
    {kBtn, 4, kButtonLoad,             "Load",           0,      0,      0.09f,  0.038f, 0, false, 0, 0},
    {kBtn, 4, kButtonExit,             "Exit",           0,      0.05f,  0.09f,  0.038f, 0, false, 0, 0},
    {kBtn, 0, kButtonRotationReset,    "Rotation reset", 0,      0.75f,  0.14f,  0.04f,  0, false, 0, 0},
    // The PC read-out line sits above the group: below it the group reaches the canvas edge.
    {kBtn, 1, kButtonPcConvention,     "Bruker",         0,      -0.047f, 0.065f, 0.027f, 0, false, 0, 0},

    {kNum, 2, kFieldVoltage,           "20",             0.071f, 0.035f, 0.075f, 0.027f, 0, true,  0, 0},
    {kNum, 0, kFieldAllWith,           "3",              0.022f, 0.355f, 0.05f,  0.027f, 0, true,  0, 0},
    {kNum, 1, kFieldPcX,               "0.555",          0.03f,  0.028f, 0.09f,  0.027f, 0, true,  0, 0},
    {kNum, 1, kFieldPcY,               "0.500",          0.03f,  0.068f, 0.09f,  0.027f, 0, true,  0, 0},
    {kNum, 1, kFieldPcZ,               "0.500",          0.03f,  0.108f, 0.09f,  0.027f, 0, true,  0, 0},
    {kNum, 2, kFieldAngleTolerance,    "0.2",            0.07f,  0.097f, 0.075f, 0.027f, 0, true,  0, 0},
    {kNum, 2, kFieldLengthTolerance,   "0.2",            0.07f,  0.132f, 0.075f, 0.027f, 0, true,  0, 0},
    {kNum, 1, kFieldZoneIndices,       "",               0.15f,  0.024f, 0.1f,   0.027f, 0, false, 0, 0},
    {kNum, 0, kFieldSmooth,            "10",             0.07f,  0.605f, 0.05f,  0.027f, 0, true,  0, 0},
    {kNum, 1, kFieldPcReadout,         "",               0.07f,  -0.047f, 0.2f,  0.027f, 0, false, 0, 0},

    {kBox, 0, kCheckTraces,            "Traces (hkl)",   0,      0.025f, 0.12f,  0.02f,  0, false, 0, 0},
    {kBox, 0, kCheckPoles,             "Poles [uvw]",    0,      0.055f, 0.12f,  0.02f,  0, false, 0, 0},
    {kBox, 0, kCheckBandEdges,         "Band edges",     0,      0.085f, 0.12f,  0.02f,  0, false, 0, 0},
    {kBox, 0, kCheckIndices,           "Indices",        0,      0.115f, 0.12f,  0.02f,  0, false, 0, 0},
    {kBox, 0, kCheck2D,                "2D",             0,      0.205f, 0.05f,  0.02f,  0, false, 0, 0},
    {kBox, 0, kCheck3D,                "3D",             0.06f,  0.205f, 0.05f,  0.02f,  0, false, 0, 0},
    {kBox, 0, kRadioDeclared,          "Declared",       0,      0.295f, 0.1f,   0.02f,  kWorkModeRadios,  false, 0, 0},
    {kBox, 0, kRadioAllWith,           "All with",       0,      0.325f, 0.07f,  0.02f,  kWorkModeRadios,  false, 0, 0},
    {kBox, 0, kRadioPickAll,           "All",            0,      0.435f, 0.18f,  0.02f,  kPickScopeRadios, false, 0, 0},
    {kBox, 0, kRadioPickZone,          "Zone",           0,      0.465f, 0.18f,  0.02f,  kPickScopeRadios, false, 0, 0},
    {kBox, 0, kCheckBandProfile,       "Band profile",   0,      0.57f,  0.18f,  0.02f,  0, false, 0, 0},
    {kBox, 1, kCheckFreeHand,          "free hand",      0,      0.148f, 0.18f,  0.02f,  0, false, 0, 0},
    {kBox, 2, kCheckHv,                " HV=",           0,      0.035f, 0.04f,  0.02f,  0, false, 0, 0},
    {kBox, 3, kCheckFunkDisplay,       "display",        0,      0.035f, 0.1f,   0.02f,  0, false, 0, 0},
    {kBox, 3, kCheckFunkFiltered,      "filtered",       0.02f,  0.065f, 0.1f,   0.02f,  0, false, 0, 0},
    {kBox, 3, kCheckFunkZoom,          "zoom",           0,      0.095f, 0.1f,   0.02f,  0, false, 0, 0},

    {kSld, 0, kSliderBrightness,       "",               0,      0.7f,   0.12f,  0.025f, 0, false, 0, 1},
};

// The position is relative to the group's origin, and the negative values in the table give a
// margin to the left of and above the first controls. The PC box starts at -0.055, for instance,
// to take in the read-out row at -0.047.
struct BoxDef {
  int group;
  float x, y, w, h;
};

// In the order DrawControls draws them: the column, the PC group, the Funk group, the lattice group.
const BoxDef kBoxes[] = {
    // group  x        y        w       h
    {0,       -0.015f, 0,       0.165f, 0.815f},
    {1,       -0.025f, -0.055f, 0.295f, 0.24f},
    {3,       -0.025f, -0.015f, 0.17f,  0.2f},
    {2,       -0.025f, -0.015f, 0.2f,   0.2f},
};
static_assert(std::size(kBoxes) == GuiControls::kBoxCount);

const float kSeparatorOffsets[] = {0.155f, 0.245f, 0.55f, 0.65f};
static_assert(std::size(kSeparatorOffsets) == GuiControls::kSeparatorCount);

// Origins until the set-up sequence places the groups.
const float kBuildOrigins[][2] = {{1.01f, 0.01f}, {0.5f, 1.01f}, {1.16f, 1.01f}, {1.6f, 1.01f},
                                  {2.1f, 1.05f}};
// Each group needs a start origin, because BuildControls reads one row here for every group index.
static_assert(std::size(kBuildOrigins) == GuiControls::kGroupCount);

}  // namespace

// Clearing first lets the tables be loaded again without adding to the controls of an earlier
// call. It also drops any placement made since, so the layout functions must run again afterwards.
void BuildControls(GuiControls& gc) {
  gc.Clear();
  // A label's index is its row number in kLabels, whereas the other controls get their index from
  // the Add call. Reordering the rows therefore renumbers the labels.
  for (int i = 0; i < GuiControls::kLabelCount; ++i) {
    const LabelDef& l = kLabels[i];
    gc.SetLabel(i, l.text, l.x, l.y);
    gc.AddToGroup(l.group, ControlKind::Label, i);
  }
  for (const ControlDef& c : kControls) {
    int index = -1;
    switch (c.kind) {
      case ControlKind::PushButton:
        index = gc.AddPushButton(c.text, c.x, c.y, c.w, c.h, c.id);
        break;
      case ControlKind::CheckBox:
        // A radioGroup above 0 makes the box a radio button, and 0 makes it an independent check
        // box. The group constants used in the table must therefore be positive, or their rows
        // would become plain check boxes.
        index = gc.AddCheckBox(c.text, c.x, c.y, c.w, c.h, c.id, c.radioGroup > 0, c.radioGroup);
        break;
      case ControlKind::NumericField:
        index = gc.AddNumericField(c.text, c.x, c.y, c.w, c.h, c.id, c.spin);
        break;
      case ControlKind::Slider:
        index = gc.AddSlider(c.x, c.y, c.w, c.h, c.id, c.min, c.max);
        break;
      // Labels come from kLabels and no row of kControls has this kind, so the initial index of -1
      // is not passed on from here.
      case ControlKind::Label:
        break;
    }
    gc.AddToGroup(c.group, c.kind, index);
  }
  for (int i = 0; i < GuiControls::kBoxCount; ++i) {
    const BoxDef& b = kBoxes[i];
    // A box is not entered with AddToGroup; it carries its group number, through which
    // BuildDrawList looks up the origin when drawing.
    gc.SetBox(i, b.group, b.x, b.y, b.w, b.h);
  }
  for (int i = 0; i < GuiControls::kSeparatorCount; ++i) gc.SetSeparator(i, kSeparatorOffsets[i]);
  // The origins are set last, once the groups have all their members.
  for (int g = 0; g < GuiControls::kGroupCount; ++g)
    gc.MoveGroup(g, kBuildOrigins[g][0], kBuildOrigins[g][1]);
}

// The offsets fit the box sizes in kBoxes. The PC, Funk and lattice boxes all end 0.185 below
// their origins, so h - 0.19 leaves 0.005, or 4 pixels, to the canvas bottom. Across, they span w
// - 1.01 to w - 0.715, w - 0.705 to w - 0.535 and w - 0.525 to w - 0.325, which leaves gaps of
// 0.01. Changing a box width means changing the neighbouring offsets too. Nothing is clamped, so
// the PC box needs a canvas at least 808 pixels wide.
void LayoutForCanvas(GuiControls& gc, int canvasWidth, int canvasHeight) {
  const float w = static_cast<float>(canvasWidth) / 800.0f;
  const float h = static_cast<float>(canvasHeight) / 800.0f;
  gc.MoveGroup(kPcGroup, w - 0.985f, h - 0.19f);
  gc.MoveGroup(kLatticeGroup, w - 0.5f, h - 0.19f);
  gc.MoveGroup(kFunkGroup, w - 0.68f, h - 0.19f);
  gc.MoveGroup(kFilesGroup, w - 0.15f, h - 0.12f);
}

// Takes the panel's place in pixels and aligns the column's origin with the panel's top. The gap
// is 4 pixels plus 0.008 units, which is 6.4 pixels: a panel at x 0 with width 800 gives 804 / 800
// + 0.008 = 1.013.
void PlaceToolColumn(GuiControls& gc, int32_t panelX, int32_t panelY, int32_t panelWidth) {
  // About 10 pixels right of the panel's right edge.
  gc.MoveGroup(kToolColumnGroup, static_cast<float>(panelX + panelWidth + 4) / 800.0f + 0.008f,
               static_cast<float>(panelY) / 800.0f);
}

// Uses the gnomonic panel's current place and size, so it has to be called again after the panel
// moves or changes width. If the window manager finds no such panel, the column stays where it
// was.
void PlaceToolColumn(GuiControls& gc, const WindowManager& windows) {
  const CanvasWindow* g = windows.Find(kGnomonicPanel);
  if (g) PlaceToolColumn(gc, g->x, g->y, g->width);
}

}  // namespace varnex
