// The PC read-out line: conversions through model/pc_convention.
#include "document/pc_readout.h"

#include <cstdio>

#include "gui/control_layout.h"
#include "document/editing.h"
#include "document/engine.h"

namespace varnex {

namespace {

DetectorGeometry GeometryOf(const Engine& e) {
  DetectorGeometry g;
  // The image's own pixels; before a load the aspect of the (empty) model stands in.
  if (e.patternWidth > 0 && e.patternHeight > 0) {
    g.width = e.patternWidth;
    g.height = e.patternHeight;
  } else {
    g.width = e.model.y_to_x > 0 ? e.model.y_to_x : 1;
    g.height = 1;
  }
  return g;
}

}  // namespace

void RefreshPcReadout(const Engine& e, GuiControls& gc) {
  // The label is updated before the editing check below, so it follows the convention even while
  // the line is being typed in.
  if (PushButton* b = gc.FindButton(kButtonPcConvention)) {
    const char* label = PcConventionLabel(e.pcReadoutConvention);
    if (!(b->text == label)) b->text.Assign(label);
  }
  const NumericField* f = gc.FindField(kFieldPcReadout);
  if (!f || f->editing) return;
  const Vector3d& pc = e.model.pc;
  const PcValue v = PcFromVarnex(e.pcReadoutConvention, {pc.x, pc.y, pc.z}, GeometryOf(e));
  // One char beyond the control's capacity for the terminator; snprintf cuts longer text.
  char text[ControlText::kCapacity + 1];
  std::snprintf(text, sizeof text, "%.3f %.3f %.3f", v.x, v.y, v.z);
  if (!(f->text == text)) gc.SetFieldText(text, kFieldPcReadout);
}

void NextPcReadoutConvention(Engine& e, GuiControls& gc) {
  const int n = int(sizeof kReadoutConventions / sizeof kReadoutConventions[0]);
  // Stays 0 for a convention outside the list, so the step then lands on entry 1, Edax.
  int at = 0;
  for (int i = 0; i < n; ++i)
    if (kReadoutConventions[i] == e.pcReadoutConvention) at = i;
  // Wraps at the end: Varnex at 3 gives (3 + 1) % 4 = 0, Bruker.
  e.pcReadoutConvention = kReadoutConventions[(at + 1) % n];
  // Ends any typing first, since RefreshPcReadout leaves an edited line alone and would keep
  // numbers of the old convention.
  if (NumericField* f = gc.FindField(kFieldPcReadout)) f->editing = 0;
  RefreshPcReadout(e, gc);
}

bool ApplyPcReadout(Engine& e, GuiControls& gc) {
  PcValue typed;
  // Both rejections come before the first write, so a refused line leaves the engine and fields as
  // they were.
  if (!ParsePcTriple(gc.GetFieldText(kFieldPcReadout), typed)) return false;
  const PcValue v = PcToVarnex(e.pcReadoutConvention, typed, GeometryOf(e));
  // Written as a negation so that a NaN z is refused too.
  if (!(v.z > 0)) return false;
  const Vector3d shown = PcToShown({float(v.x), float(v.y), float(v.z)}, e.model.y_to_x);
  SetPcFromShown(e, shown.x, shown.y, shown.z);
  gc.SetFieldFloat(shown.x, 3, kFieldPcX);
  gc.SetFieldFloat(shown.y, 3, kFieldPcY);
  gc.SetFieldFloat(shown.z, 3, kFieldPcZ);
  return true;
}

}  // namespace varnex
