// The key and mouse reference.
#include "gui/key_reference.h"

#include <iterator>

namespace varnex {

namespace {

// Holds the help text as a fixed table of string views, together with the row where its second
// column starts. Compile-time checks tie the table to that index and to the column width, so a bad
// edit stops the build instead of spoiling the panel. Two small accessors then hand out the table
// and the index. Nothing here changes at run time, and no call order is needed.
constexpr std::string_view kLines[] = {
    // ---- first column -------------------------------------------------
    "KEYS (a field being edited takes the keys first)",
    "  F1        Help: this page, then keys and mouse, then close",
    "  Esc       undo the last step; in a field: put its text back",
    "  Enter     end editing a field",
    "  A         add the band width of the band proposal",
    "  P         next band width along a zone (\"All with\" mode)",
    "  O         remove the last band width, skip that zone in P",
    "  D         remove the last band width",
    "  F         refine the PC with the lattice (on/off; Adopt)",
    "  R         remove the selected band and those derived from it",
    "  S         store the selected trace's width from its profile",
    "  Ctrl+S    export the views as PNG into Results/",
    "  T         remove traces from the selected one on (asks)",
    "  B         blink the highlighted items for 3 s",
    "  C         turn the selected trace or pole to the centre",
    "  L         show or hide the master pattern",
    "  M         switch the reciprocal lattice's display",
    "  1-8       toggle that order of reflection of the trace",
    "  Shift+2,3,4,6  declare that n-fold axis at the pole",
    "  Shift+1   remove the newest symmetry axis",
    "  Arrows    nudge the selected base trace (Funk panel front)",
    "",
    "EVERY PANEL",
    "  drag the title bar to move it, the lower right corner",
    "  to resize it; the x closes it",
    "",
    "LATTICE SOLUTIONS",
    "  double-click a row   choose that solution (\" HV=\" on)",
    // ---- second column ------------------------------------------------
    "GNOMONIC PROJECTION (the pattern)",
    "  drag              draw a base trace (the first four)",
    "  Shift+click       select a trace",
    "  Ctrl+click        select a pole",
    "  double-click      pole of two traces / trace of two poles",
    "  right-click       the trace becomes the proposal's direction",
    "  Ctrl+right-click  the trace becomes the proposal's target",
    "  wheel             turn the selected base trace",
    "  Shift+wheel       shift the selected base trace",
    "  Ctrl+wheel        change the measured band's width",
    "  Shift+Ctrl+wheel  zoom",
    "  \"free hand\" on:   click or drag sets the PC, wheel its z",
    "",
    "STEREOGRAPHIC PROJECTION",
    "  drag: turn the sphere; Shift+click: trace; Ctrl+click: pole",
    "  right-click as in the gnomonic projection",
    "",
    "FUNK TRANSFORM (modifiers the other way round)",
    "  drag: turn the sphere; Ctrl+click: trace; Shift+click: pole",
    "  double-click      new base trace (while fewer than four)",
    "  Shift+Ctrl+drag   move the selected base trace",
    "  wheel / Shift+wheel  turn / shift the selected base trace",
    "",
    "RECIPROCAL LATTICE",
    "  drag turns; click picks a trace; wheel turns about the view",
    "  axis; Shift+Ctrl+wheel zooms",
};

// Counted from 0 over all rows, blank separators included, so rows 0 to 27 form the first column.
// Adding or removing a row above the split means changing this number too.
constexpr int kSecondColumn = 28;

// Catches a split that no longer matches the table: with one more row in the first column, index
// 28 would hold the "double-click a row" line and the build would stop.
static_assert(kLines[kSecondColumn].starts_with("GNOMONIC"));

// Runs inside the static_assert below, so it costs nothing at run time. It counts bytes, which
// equal characters only while the rows stay ASCII. A row of 62 passes, one of 63 fails.
constexpr bool AllFit() {
  for (std::string_view l : kLines)
    if (l.size() > kKeyReferenceWidth) return false;
  return true;
}
static_assert(AllFit(), "a reference line is wider than a column of the Help panel");

}  // namespace

// The span refers to the static table, so it stays valid for the whole run. Each view covers a
// whole string literal, so data() ends in a null character and can go to C functions.
std::span<const std::string_view> KeyReferenceLines() { return kLines; }

int KeyReferenceSecondColumn() { return kSecondColumn; }

}  // namespace varnex
