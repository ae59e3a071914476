// The geometry behind the sphere views and the reciprocal view, free of any drawing: turning the
// sphere by a drag or along the centring path of key C, the zone net of the "2D" mode, and the
// pick of the reciprocal view, which follows the picture the view last drew.
//
// Panel points (px, py) run 0 to 1 from the top-left corner of a panel's content; the view-frame
// direction of a sphere panel's point is StereoUnproject(2px - 1, 2py - 1).
#pragma once

#include <array>
#include <cstdint>

#include "model/geometry.h"

namespace varnex {

struct PatternModel;

constexpr int kCentringSteps = 100;    // entries of the key C path; the last is the view axis

// A turn of the sphere views: the orientation at the start of a drag or of the key C turn, and
// the path that turn follows.
struct SphereTurn {
  std::array<Vector3d, kCentringSteps> centringPath{};
  Matrix3d turnStart{};
};

// The view-frame unit vector of panel point (px, py).
Vector3d PanelDirection(float px, float py);

// The orientation at the start of a drag or centring turn.
inline void BeginTurn(SphereTurn& turn, const Matrix3d& rotMx) { turn.turnStart = rotMx; }
// Sets rotMx to the rotation carrying view-frame direction a onto b applied to turnStart.
void TurnView(const SphereTurn& turn, const Vector3d& a, const Vector3d& b, Matrix3d& rotMx);
// A drag from panel point s to c turns the sphere point under s to the cursor; below 0.001 panel
// units nothing turns.
void DragTurn(const SphereTurn& turn, const Vector2f& s, const Vector2f& c, Matrix3d& rotMx);
// Prepares the path that brings detector-frame direction d (its upper-hemisphere end) to the
// centre; -1 when it is already there (within 0.01 rad). The caller then begins the turn and
// starts the 500 ms animation, whose frames call CentringStep.
int PrepareCentringTurn(SphereTurn& turn, const Matrix3d& rotMx, const Vector3d& d);
// Animation step k (3 to 99) of the prepared path: TurnView(centringPath[0], centringPath[k]).
void CentringStep(const SphereTurn& turn, int k, Matrix3d& rotMx);

// A drag in the reciprocal panel from (uPrev, vPrev) to (uNow, vNow) turns R by Ry(b) Rx(a) from
// the left, a = 3 (vNow - vPrev), b = 3 (uPrev - uNow) radians, keeping R orthonormal.
void RotateByDrag(Matrix3d& R, float uPrev, float vPrev, float uNow, float vNow);

// Bragg's law: the reciprocal length 1/d = 2 sin(theta) / lambda [1/Å].
float ReciprocalLength(float thetaRad, float wavelength);
// The reciprocal length the reciprocal view draws for trace t, 0 when it has none:
// profileWidthMode takes the band-profile half-width for the Bragg angle.
float ReciprocalPointLength(const PatternModel& m, int t, bool profileWidthMode);

// Zone traces the 2D net is taken from, and its candidates: every pair plus every single trace.
constexpr int kNetZoneTraces = 32;
constexpr int kMaxNetCandidates = kNetZoneTraces * (kNetZoneTraces - 1) / 2 + kNetZoneTraces;

// The 2D reciprocal net of the selected zone: one vector a direction, the longest spacing first.
struct ZoneNet {
  std::array<float, kMaxNetCandidates> lengths{};          // [1/Å]
  std::array<Vector3d, kMaxNetCandidates> directions{};
  int32_t count = 0;    // net vectors found beyond the first

  struct Candidate {
    float spacing;   // [Å]
    Vector3d direction;
    int order;       // creation order, for a stable sort
  };
  std::array<Candidate, kMaxNetCandidates> candidates{};   // working storage
};

// Fits the net of the selected pole's zone into `net`; returns net.count (0: no net).
int FitZoneNet(const PatternModel& m, ZoneNet& net);

// What the reciprocal view last drew, which its pick follows: a reciprocal vector g is at device
// pickMatrix g * zoom / extent.
struct ReciprocalPicture {
  Matrix3d pickMatrix{};   // rotMx as the last draw used it
  float zoom = 1;          // 0.8 to 4
  float extent = 0;        // 1.2 x the longest reciprocal vector of the last draw [1/Å]
  bool profileWidthMode = false;
};

// The trace whose first-order point (or its mate) lies under the panel point (u, v) of the
// picture, the front one where several do; -1 for none.
int PickReciprocalPoint(const PatternModel& m, const ReciprocalPicture& picture, float u, float v);

}  // namespace varnex
