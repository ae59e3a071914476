// The recompute pipeline: everything derived from the base traces, the construction log and the
// band connections. Each stage is a pure function of the pattern model and the construction record
// and may run at any time; the frame
// runs them every frame (rebuild, band derivation) or when due (crossings).
#pragma once

#include <cstdint>

#include "model/geometry.h"

namespace varnex {

struct Construction;
class DirectionGrid;
struct PatternModel;

// A trace passes through a crossing when its plane is within about 0.11 degree of the zone axis.
constexpr float kOnZoneSin = 0.002f;

// A usable direction: finite and (close to) unit length. Zero vectors come from coincident inputs,
// non-finite ones from corrupted tables.
inline bool IsUnitDirection(const Vector3d& v) {
  float q = v.x * v.x + v.y * v.y + v.z * v.z;
  return q > 0.5f && q < 1.5f;
}

// Results of AddPoleFromTraces and AddTraceThroughPoles.
enum ConstructionResult : int {
  kConstructionAdded = 0,
  kConstructionDuplicate = 1,   // within 0.1 degree of an existing pole or plane (either sign)
  kConstructionImpossible = -1, // indices out of range, table full, or coincident inputs
};

// Replays the log from the four base traces: plane normals, derived traces, poles.
// Records that name a trace or pole not (yet) built produce a placeholder (zero direction, and
// for a trace the far-away line), so later records keep their numbering; records that would
// overflow the trace or pole table are skipped.
void RebuildTraces(PatternModel& m, Construction& c);

// Appends the pole where traces `first` and `second` cross. Without force, a pole that repeats an
// existing one (or cannot be built) is refused.
int AddPoleFromTraces(PatternModel& m, Construction& c, int first, int second, bool force);

// Builds the plane through poles `first` and `second`: its normal goes to planeNormal[traceCount]
// and the trace record to `out`; the caller appends the record and increments the count.
int AddTraceThroughPoles(PatternModel& m, Construction& c, int first, int second, bool force,
                         Trace* out);

// All pairwise crossings of the traces, merged within |cos| > 0.999999, with the traces through
// each (|n . Z| < 0.002) and their pattern positions. Returns the number of crossings.
// `grid` is the crossing stage's direction hash (kept between runs).
int ComputeIntersections(PatternModel& m, Construction& c, DirectionGrid& grid);

// Band widths derived over the band connections from the one measured band.
void DeriveBandWidths(PatternModel& m, Construction& c);

// Widths for the shape when fewer bands have one than the quadrilateral has traces (seven; a
// search on five or six measured widths alone would drop the other traces' directions): every band
// but one gets a width derived along a zone (G_t = G_r + s n_d, as a band connection derives
// it), starting from the first measured band among the traces that take part or, with none
// measured there, from the first of them at the arbitrary Bragg angle kProvisionalTheta. The
// shape then rests on the directions and zones alone; the measured widths set the scale (the
// lattice search's scale estimate). Writes every band's angle to `theta` (0 for the traces
// that do not take part) and marks the provisional ones in `provisional`. Returns the number
// of provisional widths (0, and `theta` a copy of the model's, when seven or more bands have a
// width or nothing could be derived); `scaleKnown` says whether any band has a measured width.
// Only the first kMaxProvisionalTraces traces take part: the four base traces
// and the three of their complete quadrilateral. Any four planes in general position satisfy
// one linear relation, which the quadrilateral's zones follow, so their seven lengths agree with
// one lattice; along the zones of later traces each derivation picks one of several multiples,
// and the choices compound into a sublattice of lower symmetry.
constexpr float kProvisionalTheta = 0.02f;
constexpr int kMaxProvisionalTraces = 7;
int ProvisionalBandWidths(const PatternModel& m, float* theta, uint8_t* provisional,
                          bool* scaleKnown);

// Length of the target's reciprocal vector G_t = G_r + s n_d (parallel to n_t), from the
// reference length g; signed, the caller takes the magnitude.
float DerivedReciprocalLength(const PatternModel& m, float g, int reference, int direction,
                              int target);

// Direction of the selected pole in the set the views draw: the declared poles in "Declared"
// mode, the crossings in "All with" mode. False when nothing valid is selected.
bool SelectedPoleDirection(const PatternModel& m, const Construction& c, Vector3d* out);

// Fills zoneTraces with the traces through the selected pole (|n . Z| < 0.002); returns the count.
int ListTracesAtIntersection(PatternModel& m, Construction& c);

// After the selection of a crossing: proposes (reference, direction, target) for AddNewBandWidth.
void ProposeBandConnection(PatternModel& m, Construction& c);

}  // namespace varnex
