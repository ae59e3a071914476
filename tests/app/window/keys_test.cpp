// The key table of the window's engine object: every key pressed through OnKeyDown on a prepared
// project (nine traces of a cF pattern with their seeded construction), with its effect on the
// model compared against a snapshot taken before the key, and the keys that must leave the model
// alone in a given state (no selection, the wrong work mode, a numeric field being edited).
#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/planes_band.h"
#include "app/platform_sdl.h"
#include "gui/control_layout.h"
#include "document/panel_commands.h"
#include "gui/window_manager.h"
#include "document/editing.h"
#include "document/frame.h"
#include "support/synthetic_pattern.h"
#include "support/test_support.h"
#include "support/window_fixture.h"

namespace varnex {
// Readable failures for the snapshot's fields.
void PrintTo(const Vector3d& v, std::ostream* os) { *os << "(" << v.x << ", " << v.y << ", " << v.z << ")"; }
// GoogleTest finds PrintTo by argument-dependent lookup, so these overloads have to stay in the
// namespace of the types they print. Moved into the anonymous namespace below, they would no
// longer be picked up and a failed comparison would lose this readable form.
void PrintTo(const BandConnection& b, std::ostream* os) {
  *os << "(" << b.reference << ", " << b.direction << ", " << b.target << ")";
}
}  // namespace varnex

using namespace varnex;
namespace fs = std::filesystem;

namespace {

// Sizes the per-trace arrays of KeyState and is asserted in Prepare, so valid trace numbers run
// from 0 to 8. The dialog texts of the T cases depend on it as well: removing from trace 6 on
// takes 9 - 6 = 3 traces.
constexpr int kTraces = 9;
// Compared as a whole string with the logged dialog, so it has to match to the character, line
// break included. The number 2 is part of the text; the case that stores trace 3 spells out its
// own copy.
constexpr const char* kNoBandQuestion =
    "The band width of trace 2 is no band: no bright band between the edges.\nDo you wish to store it anyway?";

// What the keys may change, read from the engine and the controls.
struct KeyState {
  int traceCount = 0, connectionCount = 0, bandConnectionCount = 0;
  // Stays default-constructed while there are no connections, which is why the O case can expect
  // an empty value here.
  BandConnection lastBand;
  // Half of the width cases write this in radians: a profile width of 0.8 degrees is expected as
  // 0.8 * pi / 180, about 0.01396.
  std::array<float, kTraces> theta{};
  // One bit mask per trace, with order n at bit n - 1. A value of 1 means the first order alone.
  std::array<int, kTraces> orders{};
  std::array<Vector3d, 4> baseNormals{};
  // The order and the pole keep -1 when there is no mark, so a mark on pole 0 cannot be confused
  // with none.
  int markCount = 0, lastMarkOrder = -1, lastMarkPole = -1;
  int selectedTrace = -1, selectedPole = -1;
  int focusedPanel = 0;
  int showHelp = 0, showMasterPattern = 0, reciprocalOption = 0, rotationRunning = 0;
  bool blinking = false;
  int rejectedZoneEntries = 0;
  std::vector<std::string> dialogs;
  int editingField = -1;
  std::string voltageText;
  size_t exportedFiles = 0;
};

// Compares field by field with EXPECT, so one wrong key reports all the fields it disturbed, each
// by name. A new member of KeyState needs its own line here as well as in Snapshot; without it a
// change to that member would pass unnoticed.
void ExpectSame(const KeyState& expected, const KeyState& actual) {
#define VARNEX_SAME(field) EXPECT_EQ(actual.field, expected.field) << #field
  VARNEX_SAME(traceCount);
  VARNEX_SAME(connectionCount);
  VARNEX_SAME(bandConnectionCount);
  VARNEX_SAME(lastBand);
  VARNEX_SAME(theta);
  VARNEX_SAME(orders);
  VARNEX_SAME(baseNormals);
  VARNEX_SAME(markCount);
  VARNEX_SAME(lastMarkOrder);
  VARNEX_SAME(lastMarkPole);
  VARNEX_SAME(selectedTrace);
  VARNEX_SAME(selectedPole);
  VARNEX_SAME(focusedPanel);
  VARNEX_SAME(showHelp);
  VARNEX_SAME(showMasterPattern);
  VARNEX_SAME(reciprocalOption);
  VARNEX_SAME(rotationRunning);
  VARNEX_SAME(blinking);
  VARNEX_SAME(rejectedZoneEntries);
  VARNEX_SAME(dialogs);
  VARNEX_SAME(editingField);
  VARNEX_SAME(voltageText);
  VARNEX_SAME(exportedFiles);
#undef VARNEX_SAME
}

// A struct, so that its members are public: the table's setup functions are plain functions taking
// a KeysTest&, not members, and could not reach protected ones.
struct KeysTest : testsupport::WindowTest {
  void SetUp() override {
    OpenExample();
    // A skip or a fatal failure inside OpenExample returns from that helper only. Without this
    // check the next line would go on to use the engine of a window that may not have been opened.
    if (IsSkipped() || HasFatalFailure()) return;
    // Kept from the opened example before Prepare replaces the pattern, so the synthetic pattern
    // of each case is built with the same pattern centre.
    pc = M().pc;
    band->RunFrame();   // places the controls
  }

  Engine& E() { return band->engine; }
  PatternModel& M() { return band->engine.model; }
  PanelCommandTargets Targets() { return {E(), band->controls, E().pcCalibration}; }

  // The project every case starts from: nine traces in "Declared" mode, every band with its true
  // width (or, with `derivedWidths`, one measured band and the others declared along zones),
  // nothing selected, no panel but the standard ones, no field editing.
  void Prepare(bool derivedWidths = false) {
    // Prepare runs before each case and undoes what the previous one left behind. A setup that
    // calls it again with derived widths must do so first, as the selection, proposal and scripted
    // answers set earlier would be at risk or lost.
    testsupport::SyntheticOptions o;
    o.cell = {5.43, 5.43, 5.43, 90, 90, 90};
    o.centring = 'F';
    o.orientation = testsupport::EulerOrientation(20, 30, 10);
    o.pc = pc;
    o.maxTraces = kTraces;
    o.bandConnections = derivedWidths;
    testsupport::BuildSyntheticPattern(E(), o);
    ASSERT_EQ(M().traceCount, kTraces);
    // Checks both directions: connections must exist when derived widths were asked for and must
    // be absent otherwise. The D and S cases rely on that difference.
    ASSERT_EQ(E().bandConnectionCount > 0, derivedWidths);
    ApplyDeclaredMode(E(), band->controls);
    // The last two cases set this to 0 to see keys refused, so it has to be set again for any case
    // that follows them.
    E().initialised = 1;
    E().view = {};
    E().masterPatternLoaded = 0;
    // The blink and the rotation start at rest, so when a snapshot taken after the key shows them
    // running, the key started them.
    E().clock.blink.Stop();
    E().clock.rotationRunning = 0;
    M().rotMx = Matrix3d::Identity();
    M().bandProposal = {};
    // Fixes the focus at a known panel. The arrow cases bring the Funk panel forward themselves,
    // and the one that leaves the focus here expects the arrow to do nothing.
    E().windowManager.BringToFront(kGnomonicPanel);
    // Some cases finish with the voltage field still open, such as F1 or A pressed during editing.
    // Left that way, the field would swallow the keys of the next case.
    for (int i = 0; i < band->controls.fieldCount; ++i) {
      band->controls.fields[i].editing = 0;
      band->controls.fields[i].cursor = -1;
    }
    // The case that types a digit changes this text, so it is put back to a fixed value.
    band->controls.SetFieldText("20", kFieldVoltage);
    // Empties the list of written files, so Ctrl+S can be judged by a count above zero.
    band->lastExport = {};
    // The log must start empty because the expected dialogs are compared as a complete list.
    // Answers are scripted by a case's setup, after this point.
    dialogs.log.clear();
    dialogs.answers.clear();
    dialogs.defaultAnswer = false;
  }

  KeyState Snapshot() {
    const Engine& e = E();
    const PatternModel& m = e.model;
    KeyState s;
    s.traceCount = m.traceCount;
    s.connectionCount = e.connectionCount;
    s.bandConnectionCount = e.bandConnectionCount;
    // Only the newest connection is recorded. After a removal the one before it shows up here, so
    // the D case has to take its value from the later snapshot.
    if (e.bandConnectionCount > 0) s.lastBand = e.bandConnections[e.bandConnectionCount - 1];
    // Runs over all nine slots, not up to traceCount. After T has shortened the pattern, the slots
    // of the removed traces are therefore still compared and must hold width 0 and order mask 1.
    for (int t = 0; t < kTraces; ++t) {
      s.theta[t] = m.theta[t];
      s.orders[t] = m.ordersOfReflection[t];
    }
    // Traces 0 to 3 are the base traces, whose normals the arrow keys can move; the T case on
    // trace 3 belongs to the same group and removes nothing.
    for (int t = 0; t < 4; ++t) s.baseNormals[t] = m.planeNormal[t];
    s.markCount = m.symmetryMarkCount;
    if (m.symmetryMarkCount > 0) {
      s.lastMarkOrder = m.symmetryMarks[m.symmetryMarkCount - 1].order;
      s.lastMarkPole = m.symmetryMarks[m.symmetryMarkCount - 1].pole;
    }
    s.selectedTrace = m.selectedTrace;
    s.selectedPole = m.selectedPole;
    s.focusedPanel = e.windowManager.FocusedId();
    s.showHelp = e.view.showHelp;
    s.showMasterPattern = e.view.showMasterPattern;
    s.reciprocalOption = e.reciprocalOption;
    s.rotationRunning = e.clock.rotationRunning;
    s.blinking = !e.clock.blink.Stopped();
    // Counts the entries equal to -1 over all zones. O marks one trace entry of a zone this way,
    // so the total rises by exactly one.
    for (int z = 0; z < e.zoneAxis.zoneCount(); ++z)
      for (int32_t t : e.zoneAxis.zone(z)) s.rejectedZoneEntries += t == -1;
    // Keeps the text and the order of the dialogs; the answers given are not part of the
    // comparison.
    for (const ScriptedDialogs::Entry& d : dialogs.log) s.dialogs.push_back(d.text);
    s.editingField = band->controls.EditingField();
    s.voltageText = std::string(band->controls.GetFieldText(kFieldVoltage));
    s.exportedFiles = band->lastExport.written.size();
    return s;
  }

  // Setup steps the cases combine.
  void SelectTrace(int t) {
    // The flag says which of the two indices counts, and the other index is left as it was. This
    // lets a case hold a pole index of 0 while a trace is selected, and expect Shift+3 to add no
    // mark. Passing -1 stands for no selection.
    E().selectionIsTrace = 1;
    M().selectedTrace = t;
  }
  void SelectPole(int p) {
    E().selectionIsTrace = 0;
    M().selectedPole = p;
  }
  // Also the way the cases get "2D" switched on: R and T are expected to do nothing after this
  // step, until TwoDOff has run.
  void AllWith() { ApplyAllWithMode(E(), band->controls); }
  void TwoDOff() {
    // Setting the box alone is not enough: the press runs the command behind it, and the assertion
    // confirms that the model followed. It has to come after AllWith, which would switch "2D" on
    // again.
    band->controls.SetChecked(kCheck2D, false);
    OnControlPressed(Targets(), kCheck2D);
    ASSERT_EQ(M().mode2D, 0);
  }
  // Only trace 0 keeps its width, every band has a profile width, the crossings are known: the
  // zone-axis automation has zones to walk.
  void OneMeasuredBand() {
    // Goes up to kMaxTraces rather than kTraces, so that no width survives in a slot beyond the
    // nine in use.
    for (int t = 1; t < kMaxTraces; ++t) M().theta[t] = 0;
    // These are in degrees, unlike theta. They give the automation a width to work with for a
    // trace whose theta is still 0.
    for (int t = 0; t < kTraces; ++t) M().profileBandWidth[t] = 1.0f;
    // The crossings come out of the compute stages, so all of them are requested and run here; the
    // assertion stops the case if none were found. The blink is stopped last, so that P can be
    // seen to start it.
    E().requests.SetAll();
    RunComputeStages(E());
    ASSERT_GT(E().intersectionCount, 0);
    E().clock.blink.Stop();
  }
  // A press on the voltage field starts editing it.
  void EditVoltage() {
    // Clicks the field as a user would, instead of setting its flags. The field's place is held in
    // fractions that are scaled by 800 to pixels, so it is valid only after SetUp has run a frame
    // to place the controls.
    const NumericField* f = band->controls.FindField(kFieldVoltage);
    ASSERT_NE(f, nullptr);
    // Left of the spin arrows: a press on them steps the value without editing.
    const int x = int((f->x + f->orgX + f->w * 0.5f) * 800), y = int((f->y + f->orgY + f->h / 2) * 800);
    band->OnMouseDown(1, x, y);
    band->OnMouseUp(0, x, y);
    // EditingField gives the index of the open field, or -1 for none. A missed click would make
    // the editing cases test the ordinary key table, so it ends the case here.
    ASSERT_GE(band->controls.EditingField(), 0);
  }

  // References to the base fixture's members under shorter public names for the table. The base is
  // constructed first, so binding is valid, and band refers to the pointer itself, so it sees the
  // window that OpenExample stores later.
  ScriptedDialogs& dialogs = dialogs_;
  fs::path& folder = folder_;
  Vector3d pc{};
  std::unique_ptr<CPlanesBand>& band = band_;
};

// The stereographic point of a base trace's normal moved by (dx, dy) steps of 0.0005.
template <int dx, int dy>
void Nudged(KeyState& x, const KeyState& after) {
  // A normal and its opposite describe the same plane, so the one with z >= 0 is used, which also
  // keeps the divisor at 1 or more. For example (0.6, 0, -0.8) becomes (-0.6, 0, 0.8) and then the
  // point (-0.6 / 1.8, 0), about (-0.333, 0).
  auto point = [](Vector3d n) {
    if (n.z < 0) n = -n;
    return Vector2f{n.x / (n.z + 1), n.y / (n.z + 1)};
  };
  // Index 1 because the arrow cases select trace 1.
  const Vector2f before = point(x.baseNormals[1]), now = point(after.baseNormals[1]);
  // The tolerance is 0.4 % of a step, so a step of another size fails, as does one along the wrong
  // axis. The Up case carries Shift and the Down case Ctrl, and both must still move by one plain
  // step.
  EXPECT_NEAR(now.x - before.x, dx * 0.0005f, 2e-6f);
  EXPECT_NEAR(now.y - before.y, dy * 0.0005f, 2e-6f);
  // The moved normal has been checked above, so it is accepted here; the other three base normals
  // must still equal the earlier snapshot.
  x.baseNormals[1] = after.baseNormals[1];
}

// Key T took the traces from `from` on: the log is shorter, every band width and order reset,
// and the selections cleared.
template <int from>
void TracesRemovedFrom(KeyState& x, const KeyState& after) {
  x.traceCount = from;
  // How many log entries the removed traces took is not fixed here, only that some went. The
  // actual count is then accepted for the full comparison.
  EXPECT_LT(after.connectionCount, x.connectionCount);
  x.connectionCount = after.connectionCount;
  x.theta.fill(0);
  x.orders.fill(1);
  x.selectedTrace = x.selectedPole = -1;
}

template <int bit>
void Toggled(KeyState& x, const KeyState&) {
  // The cases select trace 2, hence the fixed index. Key n flips bit n - 1: key 4 uses bit 3, so a
  // mask of 1 becomes 9, and a second press brings it back to 1, as "2 twice" checks.
  x.orders[2] ^= 1 << bit;
}

template <int order>
void Marked(KeyState& x, const KeyState&) {
  // Adds one mark whatever the number of presses. "Shift+3 twice on one pole" uses this same
  // function, so the second press must not add a duplicate.
  ++x.markCount;
  x.lastMarkOrder = order;
  x.lastMarkPole = 0;
}

// Leaves the expected state alone, so the comparison that follows demands that no recorded field
// moved.
void Unchanged(KeyState&, const KeyState&) {}

// Trace 8 is the last of nine, so the question uses its wording for a single trace; removing from
// trace 6 on gives the wording with a count.
const char* const kSingleTrace =
    "Trace nr 8 will be removed.\nBands will also be removed.\nDo you wish to proceed?";
const char* const kThreeTraces =
    "Total of 3 traces will be removed staring from trace nr 6.\nBands will also be removed.\nDo you wish to proceed?";

// One opened window serves the whole table: every row prepares the project anew, applies its
// setup, takes a snapshot, presses the key and takes another. The row's function then turns the
// first snapshot into the expected one.
TEST_F(KeysTest, EachKeyChangesWhatItsCommandChangesAndNothingElse) {
  struct Case {
    const char* name;
    // May be null for a row that needs no setup. Both function members are plain pointers, so the
    // lambdas in the table cannot capture anything and work through their arguments.
    void (*setup)(KeysTest&);
    int key, flags;
    bool consumed;
    // Must not be null, as it is called without a check. It edits the expected state and may copy
    // from the later snapshot the values that cannot be predicted; whatever it leaves untouched
    // has to be unchanged.
    void (*expect)(KeyState& expected, const KeyState& after);
    int presses = 1;
  };
  const Case cases[] = {
      {"Enter", nullptr, kKeyEnter, 0, true, Unchanged},
      {"Esc undoes one step", [](KeysTest& t) { t.SelectTrace(5); }, kKeyEscape, 0, true,
       [](KeyState& x, const KeyState&) {
         // One entry of the construction log goes and the trace selection is cleared, while the
         // nine traces stay.
         --x.connectionCount;
         x.selectedTrace = -1;
       }},
      {"Esc in \"All with\" mode", [](KeysTest& t) { t.AllWith(); }, kKeyEscape, 0, true, Unchanged},

      // Arrows move a selected base trace while the Funk transform has the focus.
      {"Left arrow", [](KeysTest& t) { t.SelectTrace(1); t.E().windowManager.BringToFront(kFunkPanel); },
       kKeyLeft, 0, true, Nudged<-1, 0>},
      {"Right arrow", [](KeysTest& t) { t.SelectTrace(1); t.E().windowManager.BringToFront(kFunkPanel); },
       kKeyRight, 0, true, Nudged<1, 0>},
      {"Up arrow", [](KeysTest& t) { t.SelectTrace(1); t.E().windowManager.BringToFront(kFunkPanel); },
       kKeyUp, kInputShift, true, Nudged<0, -1>},
      {"Down arrow", [](KeysTest& t) { t.SelectTrace(1); t.E().windowManager.BringToFront(kFunkPanel); },
       kKeyDown, kInputControl, true, Nudged<0, 1>},
      {"Arrow without the Funk transform's focus", [](KeysTest& t) { t.SelectTrace(1); },
       kKeyLeft, 0, true, Unchanged},
      {"Arrow on a derived trace", [](KeysTest& t) { t.SelectTrace(5); t.E().windowManager.BringToFront(kFunkPanel); },
       kKeyLeft, 0, true, Unchanged},

      // A: trace 4 passes through the crossing of traces 0 and 1 (seeded step 7).
      {"A adds the proposed band", [](KeysTest& t) { t.M().bandProposal = {0, 1, 4}; }, 'A', 0, true,
       [](KeyState& x, const KeyState& after) {
         // The first connection replaces the declared widths: only the reference trace 0 keeps its
         // measured width, and target trace 4 gets a derived one. Its value is checked only for
         // being positive, then accepted.
         x.bandConnectionCount = 1;
         x.lastBand = {0, 1, 4};
         const float measured = x.theta[0];
         x.theta.fill(0);
         x.theta[0] = measured;
         EXPECT_GT(after.theta[4], 0);
         x.theta[4] = after.theta[4];
         x.blinking = true;
       }},
      {"A with Shift and Caps Lock alike", [](KeysTest& t) { t.M().bandProposal = {0, 1, 4}; }, 'A', kInputShift, true,
       [](KeyState& x, const KeyState& after) {
         x.bandConnectionCount = 1;
         x.lastBand = {0, 1, 4};
         const float measured = x.theta[0];
         x.theta.fill(0);
         x.theta[0] = measured;
         x.theta[4] = after.theta[4];
         x.blinking = true;
       }},
      {"A on planes of different zones", [](KeysTest& t) { t.M().bandProposal = {0, 1, 2}; }, 'A', 0, true,
       [](KeyState& x, const KeyState&) {
         // Traces 0, 1 and 2 share no zone, so the key is consumed but only reports the problem.
         // No connection is stored and the declared widths stay.
         x.dialogs = {"AddNewBandWidth: Planes doesn't belong to the same pole"};
       }},
      {"A without a proposal", nullptr, 'A', 0, true, Unchanged},

      {"B restarts the blink", nullptr, 'B', 0, true,
       [](KeyState& x, const KeyState&) { x.blinking = true; }},
      {"C turns towards the selected trace", [](KeysTest& t) { t.SelectTrace(0); }, 'C', 0, true,
       [](KeyState& x, const KeyState&) { x.rotationRunning = 1; }},
      {"C turns towards the selected pole",
       [](KeysTest& t) {
         // A pole can be selected only once the stages have computed the poles. The blink is
         // stopped again so that it does not count as an effect of C.
         t.E().requests.SetAll();
         RunComputeStages(t.E());
         t.E().clock.blink.Stop();
         t.SelectPole(0);
       },
       'C', 0, true, [](KeyState& x, const KeyState&) { x.rotationRunning = 1; }},
      {"C without a selection", [](KeysTest& t) { t.SelectTrace(-1); }, 'C', 0, true, Unchanged},

      {"D removes the last band connection", [](KeysTest& t) { t.Prepare(true); }, 'D', 0, true,
       [](KeyState& x, const KeyState& after) {
         // The target is read from the old last connection before that field is overwritten two
         // lines below; swapping the lines would clear the width of the wrong trace.
         x.theta[x.lastBand.target] = 0;
         --x.bandConnectionCount;
         x.lastBand = after.lastBand;
       }},
      {"D without band connections", nullptr, 'D', 0, true, Unchanged},

      {"L without a master pattern", nullptr, 'L', 0, true, Unchanged},
      {"L shows the master pattern", [](KeysTest& t) { t.E().masterPatternLoaded = 1; }, 'L', 0, true,
       [](KeyState& x, const KeyState&) {
         // Showing the panel also gives it the focus. Hiding it, in the next case, is expected to
         // leave the focus where it was.
         x.showMasterPattern = 1;
         x.focusedPanel = kMasterPatternPanel;
       }},
      {"L hides the master pattern",
       [](KeysTest& t) {
         t.E().masterPatternLoaded = 1;
         t.E().view.showMasterPattern = 1;
       },
       'L', 0, true, [](KeyState& x, const KeyState&) { x.showMasterPattern = 0; }},

      {"M switches the reciprocal option on", nullptr, 'M', 0, true,
       [](KeyState& x, const KeyState&) { x.reciprocalOption = 1; }},
      {"M switches it off", [](KeysTest& t) { t.E().reciprocalOption = 1; }, 'M', 0, true,
       [](KeyState& x, const KeyState&) { x.reciprocalOption = 0; }},

      {"P derives the next band along a zone", [](KeysTest& t) { t.AllWith(); t.OneMeasuredBand(); },
       'P', 0, true,
       [](KeyState& x, const KeyState& after) {
         // Which zone is walked first is left open, so the target is taken from the result. The
         // reference is certain: trace 0 is the only one that has a width to derive from.
         x.bandConnectionCount = 1;
         EXPECT_EQ(after.lastBand.reference, 0);
         x.lastBand = after.lastBand;
         x.selectedTrace = after.lastBand.target;
         EXPECT_GT(after.theta[after.lastBand.target], 0);
         x.theta[after.lastBand.target] = after.theta[after.lastBand.target];
         x.blinking = true;
       }},
      {"P in \"Declared\" mode", [](KeysTest& t) { t.OneMeasuredBand(); }, 'P', 0, true, Unchanged},
      {"O takes back what P added and rejects its zone",
       [](KeysTest& t) {
         // P runs inside the setup, so the first snapshot already holds the connection that O has
         // to take back. The blink P started is stopped so that O is seen not to start it.
         t.AllWith();
         t.OneMeasuredBand();
         ASSERT_TRUE(t.band->OnKeyDown('P', 0));
         ASSERT_EQ(t.E().bandConnectionCount, 1);
         t.E().clock.blink.Stop();
       },
       'O', 0, true,
       [](KeyState& x, const KeyState&) {
         // Has to come before lastBand is reset, since it reads the target from it.
         x.theta[x.lastBand.target] = 0;
         x.bandConnectionCount = 0;
         x.lastBand = {};
         ++x.rejectedZoneEntries;
       }},

      {"R clears a width set with S", [](KeysTest& t) { t.SelectTrace(2); }, 'R', 0, true,
       [](KeyState& x, const KeyState&) { x.theta[2] = 0; }},
      {"R while \"2D\" is on", [](KeysTest& t) { t.AllWith(); t.SelectTrace(2); }, 'R', 0, true, Unchanged},

      // Trace 2 of this fixture shows no band to the band-model fit: S asks first, and Yes
      // stores the derivative-peak width of the profile.
      {"S on a band the fit does not call good asks; Yes stores the profile width",
       [](KeysTest& t) { t.SelectTrace(2); t.M().profileBandWidth[2] = 0.8f; t.dialogs.answers = {true}; }, 'S', 0, true,
       [](KeyState& x, const KeyState&) {
         // Compared for exact equality, with no tolerance: 0.8 degrees is about 0.01396 radians.
         x.theta[2] = 0.8f * kPi / 180;
         x.dialogs = {kNoBandQuestion};
       }},
      {"S answered No stores nothing",
       [](KeysTest& t) { t.SelectTrace(2); t.M().profileBandWidth[2] = 0.8f; t.dialogs.answers = {false}; }, 'S', 0, true,
       [](KeyState& x, const KeyState&) { x.dialogs = {kNoBandQuestion}; }},
      {"Shift+S is S", [](KeysTest& t) { t.SelectTrace(2); t.M().profileBandWidth[2] = 0.8f; t.dialogs.answers = {true}; }, 'S', kInputShift, true,
       [](KeyState& x, const KeyState&) {
         x.theta[2] = 0.8f * kPi / 180;
         x.dialogs = {kNoBandQuestion};
       }},
      {"S in \"All with\" mode takes the proposal's reference",
       [](KeysTest& t) {
         // No trace is selected here, so the trace number can only come from the proposal, whose
         // reference is 3. Its 0.6 degrees are stored as about 0.01047 radians.
         t.AllWith();
         t.M().bandProposal = {3, 0, 1};
         t.M().profileBandWidth[3] = 0.6f;
         t.dialogs.answers = {true};
       },
       'S', 0, true, [](KeyState& x, const KeyState&) {
         x.theta[3] = 0.6f * kPi / 180;
         x.dialogs = {"The band width of trace 3 is no band: no bright band between the edges.\n"
                      "Do you wish to store it anyway?"};
       }},
      {"S with band connections", [](KeysTest& t) { t.Prepare(true); t.SelectTrace(2); t.M().profileBandWidth[2] = 0.8f; },
       'S', 0, true, Unchanged},
      {"Ctrl+S exports the views", nullptr, 'S', kInputControl, true,
       [](KeyState& x, const KeyState& after) {
         // The number of files is left open; the key only has to write at least one and leave the
         // model as it was.
         EXPECT_GT(after.exportedFiles, 0u);
         x.exportedFiles = after.exportedFiles;
       }},

      {"T on the last trace", [](KeysTest& t) { t.SelectTrace(8); t.dialogs.answers = {true}; }, 'T', 0, true,
       [](KeyState& x, const KeyState& after) {
         TracesRemovedFrom<8>(x, after);
         x.dialogs = {kSingleTrace};
       }},
      {"T on trace 6 of 9", [](KeysTest& t) { t.SelectTrace(6); t.dialogs.answers = {true}; }, 'T', 0, true,
       [](KeyState& x, const KeyState& after) {
         TracesRemovedFrom<6>(x, after);
         x.dialogs = {kThreeTraces};
       }},
      {"T answered No", [](KeysTest& t) { t.SelectTrace(6); t.dialogs.answers = {false}; }, 'T', 0, true,
       [](KeyState& x, const KeyState&) { x.dialogs = {kThreeTraces}; }},
      {"T on a base trace", [](KeysTest& t) { t.SelectTrace(3); t.dialogs.answers = {true}; }, 'T', 0, true, Unchanged},
      {"T while \"2D\" is on", [](KeysTest& t) { t.AllWith(); t.SelectTrace(8); t.dialogs.answers = {true}; },
       'T', 0, true, Unchanged},
      {"T in \"All with\" mode with \"2D\" off",
       [](KeysTest& t) {
         // The order matters: AllWith comes first because it brings "2D" with it, and TwoDOff then
         // removes the only thing that kept T from working in this mode.
         t.AllWith();
         t.TwoDOff();
         t.SelectTrace(8);
         t.dialogs.answers = {true};
       },
       'T', 0, true,
       [](KeyState& x, const KeyState& after) {
         TracesRemovedFrom<8>(x, after);
         x.dialogs = {kSingleTrace};
       }},

      // Digits toggle the selected trace's orders; with Shift, 1 2 3 4 6 mark symmetry axes.
      {"1", [](KeysTest& t) { t.SelectTrace(2); }, '1', 0, true, Toggled<0>},
      {"2", [](KeysTest& t) { t.SelectTrace(2); }, '2', 0, true, Toggled<1>},
      {"3", [](KeysTest& t) { t.SelectTrace(2); }, '3', 0, true, Toggled<2>},
      {"Ctrl+4 is 4", [](KeysTest& t) { t.SelectTrace(2); }, '4', kInputControl, true, Toggled<3>},
      {"5", [](KeysTest& t) { t.SelectTrace(2); }, '5', 0, true, Toggled<4>},
      {"Shift+5 is 5", [](KeysTest& t) { t.SelectTrace(2); }, '5', kInputShift, true, Toggled<4>},
      {"6", [](KeysTest& t) { t.SelectTrace(2); }, '6', 0, true, Toggled<5>},
      {"Shift+7 is 7", [](KeysTest& t) { t.SelectTrace(2); }, '7', kInputShift, true, Toggled<6>},
      {"8", [](KeysTest& t) { t.SelectTrace(2); }, '8', 0, true, Toggled<7>},
      {"2 twice", [](KeysTest& t) { t.SelectTrace(2); }, '2', 0, true, Unchanged, 2},
      {"3 without a selected trace", [](KeysTest& t) { t.SelectTrace(-1); }, '3', 0, true, Unchanged},
      {"Shift+2", [](KeysTest& t) { t.SelectPole(0); }, '2', kInputShift, true, Marked<2>},
      {"Shift+3", [](KeysTest& t) { t.SelectPole(0); }, '3', kInputShift, true, Marked<3>},
      {"Shift+4", [](KeysTest& t) { t.SelectPole(0); }, '4', kInputShift, true, Marked<4>},
      {"Shift+6", [](KeysTest& t) { t.SelectPole(0); }, '6', kInputShift, true, Marked<6>},
      {"Shift+3 twice on one pole", [](KeysTest& t) { t.SelectPole(0); }, '3', kInputShift, true, Marked<3>, 2},
      {"Shift+3 with a trace selected", [](KeysTest& t) { t.SelectTrace(2); t.M().selectedPole = 0; },
       '3', kInputShift, true, Unchanged},
      {"Shift+1 removes the newest mark",
       [](KeysTest& t) {
         // Two marks that differ in order and pole, so the result shows which one went: order 4 on
         // pole 0 must remain after order 6 on pole 1 is removed.
         t.SelectPole(0);
         AddSymmetryMark(t.E().model, t.E(), t.E().clock, 4);
         t.SelectPole(1);
         AddSymmetryMark(t.E().model, t.E(), t.E().clock, 6);
       },
       '1', kInputShift, true,
       [](KeyState& x, const KeyState&) {
         x.markCount = 1;
         x.lastMarkOrder = 4;
         x.lastMarkPole = 0;
       }},

      {"F1 shows the help", nullptr, kKeyF1, 0, true,
       [](KeyState& x, const KeyState&) {
         x.showHelp = 1;
         x.focusedPanel = kHelpPanel;
       }},
      {"F1 on the key reference page hides the help",
       [](KeysTest& t) {
         t.E().view.showHelp = 1;
         t.band->helpPage = 1;
       },
       kKeyF1, 0, true,
       [](KeyState& x, const KeyState&) { x.showHelp = 0; }},
      {"F2", nullptr, kKeyF2, 0, true, Unchanged},
      {"F3", nullptr, kKeyF3, 0, true, Unchanged},
      {"F4", nullptr, kKeyF4, 0, true, Unchanged},
      {"F5", nullptr, kKeyF5, 0, true, Unchanged},
      {"F6", nullptr, kKeyF6, 0, true, Unchanged},

      // Keys outside the table go to the default processing.
      {"0", [](KeysTest& t) { t.SelectTrace(2); }, '0', 0, false, Unchanged},
      {"9", [](KeysTest& t) { t.SelectTrace(2); }, '9', 0, false, Unchanged},
      {"Z", nullptr, 'Z', 0, false, Unchanged},
      {"period", nullptr, 190, 0, false, Unchanged},
      {"minus", nullptr, 189, 0, false, Unchanged},
      {"Delete", nullptr, 46, 0, false, Unchanged},
      {"Backspace", nullptr, 8, 0, false, Unchanged},
      {"Space", nullptr, 32, 0, false, Unchanged},

      // A numeric field being edited takes every key but F1 to F3.
      {"A while a field is edited", [](KeysTest& t) { t.M().bandProposal = {0, 1, 4}; t.EditVoltage(); },
       'A', 0, true, Unchanged},
      {"T while a field is edited",
       [](KeysTest& t) { t.SelectTrace(6); t.dialogs.answers = {true}; t.EditVoltage(); }, 'T', 0, true, Unchanged},
      // Esc ends the editing with the text as it was, and undoes nothing.
      {"Esc while a field is edited", [](KeysTest& t) { t.EditVoltage(); }, kKeyEscape, 0, true,
       [](KeyState& x, const KeyState&) { x.editingField = -1; }},
      {"a digit goes into the field", [](KeysTest& t) { t.SelectTrace(2); t.EditVoltage(); }, '1', 0, true,
       [](KeyState& x, const KeyState& after) {
         // A trace is selected too, so the unchanged orders show that the digit did not also
         // toggle a reflection order. Where the digit lands in the text is not prescribed.
         EXPECT_NE(after.voltageText, x.voltageText);
         x.voltageText = after.voltageText;
       }},
      {"Enter ends the editing", [](KeysTest& t) { t.EditVoltage(); }, kKeyEnter, 0, true,
       [](KeyState& x, const KeyState&) { x.editingField = -1; }},
      {"F1 while a field is edited", [](KeysTest& t) { t.EditVoltage(); }, kKeyF1, 0, true,
       [](KeyState& x, const KeyState&) {
         // editingField is not touched here, so the help has to open with the field still being
         // edited.
         x.showHelp = 1;
         x.focusedPanel = kHelpPanel;
       }},

      {"keys before the window is initialised", [](KeysTest& t) { t.E().initialised = 0; }, kKeyEscape, 0, false,
       Unchanged},
      {"F1 before the window is initialised", [](KeysTest& t) { t.E().initialised = 0; }, kKeyF1, 0, false,
       Unchanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepare();
    if (c.setup) c.setup(*this);
    // ASSERT in a helper or a setup function returns from that function only, so the loop has to
    // look for the failure itself before it presses a key on a half-prepared project.
    if (HasFatalFailure()) return;
    // Taken after the setup, so that the setup's own changes are not counted as effects of the
    // key.
    KeyState expected = Snapshot();
    bool consumed = false;
    // With several presses only the result of the last one is kept and compared.
    for (int i = 0; i < c.presses; ++i) consumed = band->OnKeyDown(c.key, c.flags);
    const KeyState after = Snapshot();
    EXPECT_EQ(consumed, c.consumed);
    // Must run before the comparison, because it turns the earlier snapshot into the expected
    // state.
    c.expect(expected, after);
    ExpectSame(expected, after);
  }
}

// The platform layer hands the engine the Windows codes of the key table.
TEST(VirtualKeyFromSdl, GivesTheCodesOfTheKeyTable) {
  // SDL names letter keys by their lower-case character and the key table uses upper case, so
  // SDLK_a (97) must give 'A' (65), while digits keep their value. Both Enter keys share code 13,
  // and 0 stands for a key that has no code here.
  struct Case { int sdl; int vk; };
  const Case cases[] = {
      // SDL key        VK
      {SDLK_RETURN,    13},  {SDLK_KP_ENTER, 13},  {SDLK_ESCAPE, 27},   {SDLK_BACKSPACE, 8},
      {SDLK_SPACE,     32},  {SDLK_LEFT,     37},  {SDLK_UP,     38},   {SDLK_RIGHT,     39},
      {SDLK_DOWN,      40},  {SDLK_DELETE,   46},  {SDLK_PERIOD, 190},  {SDLK_MINUS,     189},
      {SDLK_F1,        112}, {SDLK_F2,       113}, {SDLK_F3,     114},  {SDLK_F4,        115},
      {SDLK_F5,        116}, {SDLK_F6,       117}, {SDLK_0,      '0'},  {SDLK_9,         '9'},
      {SDLK_a,         'A'}, {SDLK_p,        'P'}, {SDLK_z,      'Z'},
      // Keys the program does not use.
      {SDLK_F7,        0},   {SDLK_TAB,      0},   {SDLK_LSHIFT, 0},    {SDLK_KP_5,      0},
  };
  for (const Case& c : cases) {
    // The rows have no names, so a failure is identified by the SDL key number.
    SCOPED_TRACE(c.sdl);
    EXPECT_EQ(VirtualKeyFromSdl(c.sdl), c.vk);
  }
}

}  // namespace
