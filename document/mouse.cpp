// Pointing in the views: hit tests, selection, free-hand PC, wheel edits, right-button proposal.
#include "document/mouse.h"

#include <algorithm>
#include <cmath>

#include "gui/window_manager.h"
#include "document/engine.h"
#include "model/pipeline.h"

namespace varnex {

namespace {

// Only indices 0 to 3 are base traces. With no selection (-1) or a later trace selected, the edits
// that test this do nothing and request no reconstruction.
bool HasSelectedBaseTrace(const PatternModel& m) {
  return m.selectedTrace >= 0 && m.selectedTrace <= 3;
}

// Turns the selected base trace's direction by `angle` [rad].
void TurnSelectedBaseTrace(Engine& e, float angle) {
  PatternModel& m = e.model;
  if (!HasSelectedBaseTrace(m)) return;
  Trace& t = m.traces[m.selectedTrace];
  const float c = Cosf(angle), s = Sinf(angle);
  // A positive angle takes (1, 0) to (cos, -sin). Both results come from the old a and b, so
  // neither may be stored before the other is computed.
  const float a = t.a * c + t.b * s, b = t.b * c - t.a * s;
  // Dividing by the length at each turn keeps rounding errors from building up over many wheel
  // steps.
  const float len = Sqrtf(double(a) * a + double(b) * b);
  // Written as a negation so that a NaN length is refused too, along with zero.
  if (!(len > 0)) return;
  t.a = a / len;
  t.b = b / len;
  e.requests.constructionChanged = 1;
}

// Shifts the selected base trace along its normal (-b, a) by `distance` pattern units.
void ShiftSelectedBaseTrace(Engine& e, float distance) {
  PatternModel& m = e.model;
  if (!HasSelectedBaseTrace(m)) return;
  Trace& t = m.traces[m.selectedTrace];
  // The direction is not assumed to have unit length; dividing by len makes the shift equal to
  // distance.
  const float len = Sqrtf(double(t.a) * t.a + double(t.b) * t.b);
  if (!(len > 0)) return;
  // For direction (1, 0) the normal is (0, 1): y0 grows by distance and x0 stays.
  t.x0 += distance * -t.b / len;
  t.y0 += distance * t.a / len;
  e.requests.constructionChanged = 1;
}

// Gives -1 for panels outside these three, the reciprocal view included, so a right click there
// leaves the proposal as it was.
int PickTraceIn(const Engine& e, int panel, float u, float v) {
  switch (panel) {
    case kGnomonicPanel: return PickTraceGnomonic(e.model, e.gnomonicZoom, u, v);
    case kStereoPanel: return PickTraceSphere(e.model, u, v);
    case kFunkPanel: return PickTraceFunk(e.model, u, v);
    default: return -1;
  }
}

}  // namespace

// Moves the PC within the pattern plane only; z is changed by the wheel. pcShown is derived from
// pc and has to be refreshed with it.
void SetPcFreeHand(Engine& e, float u, float v) {
  if (!e.patternLoaded) return;
  PatternModel& m = e.model;
  const Vector2f p = GnomonicViewToPattern(u, v, e.gnomonicZoom, m.y_to_x);
  m.pc.x = p.x;
  m.pc.y = p.y;
  m.pcShown = PcToShown(m.pc, m.y_to_x);
  e.requests.pcChanged = 1;
}

void MoveBaseTraceToCursor(Engine& e, float u, float v) {
  if (!e.patternLoaded) return;
  PatternModel& m = e.model;
  if (!HasSelectedBaseTrace(m)) return;
  const Vector3d n = DirectionUnderCursor(e.model, u, v);
  // For a unit normal this refuses directions within about 0.57 degrees of the view axis, where
  // the plane is so nearly parallel to the pattern that its trace lies extremely far away or does
  // not exist.
  if (n.z * n.z > 0.9999f) return;
  m.traces[m.selectedTrace] = TraceFromNormal(n, m.pc);
  e.requests.constructionChanged = 1;
}

void HoverPanel(Engine& e, int panel, float u, float v) {
  if (!e.patternLoaded) return;
  PatternModel& m = e.model;
  switch (panel) {
    case kGnomonicPanel:
      m.hoveredTrace = PickTraceGnomonic(e.model, e.gnomonicZoom, u, v);
      PickPoleGnomonic(e.model, e.gnomonicZoom, u, v);
      break;
    case kStereoPanel:
      m.hoveredTrace = PickTraceSphere(e.model, u, v);
      m.hoveredPole = PickPoleSphere(e.model, u, v);
      break;
    case kFunkPanel:
      m.hoveredTrace = PickTraceFunk(e.model, u, v);
      m.hoveredPole = PickPoleFunk(e.model, u, v);
      break;
    default:
      break;
  }
}

bool ApplyMouseWheel(Engine& e, int panel, uint32_t flags, int delta) {
  if (!e.patternLoaded) return false;
  PatternModel& m = e.model;
  const float f = float(delta);
  const bool shift = flags & kInputShift, ctrl = flags & kInputControl;
  switch (panel) {
    case kGnomonicPanel:
      if (e.freeHandPc) {
        // One notch of 120 changes z by 0.01, downwards for a positive delta. The floor of 0.1
        // keeps the PC in front of the pattern.
        m.pc.z = std::max(0.1f, m.pc.z - f / 12000);
        m.pcShown.z = m.pc.z * m.y_to_x;
        e.requests.pcChanged = 1;
        return true;
      }
      if (shift && ctrl) {
        // A notch is 0.1 of zoom.
        e.gnomonicZoom = std::clamp(e.gnomonicZoom + f / 1200, 1.0f, 4.0f);
      } else if (shift) {
        // A notch shifts the trace by 0.0003 pattern units; the Funk panel's step is twice that.
        ShiftSelectedBaseTrace(e, f / 400000);
      } else if (ctrl) {
        // Fine adjustment of the one measured band width; every other is derived from it.
        if (e.bandConnectionCount > 0) {
          float& theta = m.theta[e.bandConnections[0].reference];
          theta = std::max(0.0f, theta + f / 685000);
        }
      } else {
        // A notch turns the trace by about 0.00087 rad, or 0.05 degrees.
        TurnSelectedBaseTrace(e, f / 137800);
      }
      return false;
    case kFunkPanel:
      // Only Shift alone shifts the trace here; other combinations, Shift+Ctrl included, turn it.
      if (shift && !ctrl)
        ShiftSelectedBaseTrace(e, f / 200000);
      else
        TurnSelectedBaseTrace(e, f / 137800);
      return false;
    case kReciprocalPanel:
      if (shift && ctrl) {
        e.reciprocalZoom = std::clamp(e.reciprocalZoom + f / 1200, 0.8f, 4.0f);
      } else {
        // Turn about the view axis: the first two rows of rotMx rotate by g.
        const float g = -f / 9600;
        const float c = Cosf(g), s = Sinf(g);
        Matrix3d& r = m.rotMx;
        for (int col = 0; col < 3; ++col) {
          // Both old values are read before either row is written, since the second formula still
          // needs the old row 0.
          const float row0 = r(0, col), row1 = r(1, col);
          r(0, col) = row0 * c - row1 * s;
          r(1, col) = row0 * s + row1 * c;
        }
      }
      return false;
    default:
      return false;
  }
}

void RightButtonPick(Engine& e, int panel, float u, float v, uint32_t flags) {
  if (!e.initialised || !e.patternLoaded) return;
  PatternModel& m = e.model;
  const int t = PickTraceIn(e, panel, u, v);
  if (t >= 0) {
    // Ctrl also selects the trace, so a following wheel edit acts on the target if it is a base
    // trace.
    if (flags & kInputControl) {
      m.bandProposal.target = t;
      m.selectedTrace = t;
    } else {
      m.bandProposal.direction = t;
    }
  }
  e.selectionIsTrace = 1;
}

}  // namespace varnex
