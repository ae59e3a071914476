// Turning the sphere views, the zone net and the reciprocal pick.
#include "model/view_geometry.h"

#include <algorithm>
#include <cmath>

#include "model/pattern_model.h"

namespace varnex {

namespace {

constexpr float kPickTolerance = 0.02f;
// Profile widths count only inside the profile's range and when the band is centred on its trace.
constexpr float kMaxProfileWidthDeg = 5.98f;

// Rotation about the unit axis k by angle a (Rodrigues' formula), row-major.
Matrix3d AxisRotation(const Vector3d& k, float a) {
  const float c = Cosf(a), s = Sinf(a), t = 1 - c;
  Matrix3d r;
  r.m[0] = t * k.x * k.x + c;
  r.m[1] = t * k.x * k.y - s * k.z;
  r.m[2] = t * k.x * k.z + s * k.y;
  r.m[3] = t * k.x * k.y + s * k.z;
  r.m[4] = t * k.y * k.y + c;
  r.m[5] = t * k.y * k.z - s * k.x;
  r.m[6] = t * k.x * k.z - s * k.y;
  r.m[7] = t * k.y * k.z + s * k.x;
  r.m[8] = t * k.z * k.z + c;
  return r;
}

void SetRow(Matrix3d& m, int r, const Vector3d& v) {
  m.m[3 * r] = v.x;
  m.m[3 * r + 1] = v.y;
  m.m[3 * r + 2] = v.z;
}

bool InPickScope(const PatternModel& m, int t) {
  if (m.tracePickScope != 2) return true;
  for (int i = 0; i < m.zoneTraceCount; ++i)
    if (m.zoneTraces[i] == t) return true;
  return false;
}

}  // namespace

Vector3d PanelDirection(float px, float py) {
  return StereoUnproject({2 * px - 1, 2 * py - 1});
}

// ---------------------------------------------------------------------------------------------
// Turning.

void TurnView(const SphereTurn& turn, const Vector3d& a, const Vector3d& b, Matrix3d& rotMx) {
  const Vector3d an = Normalize(a), bn = Normalize(b);
  const Vector3d axis = Cross(an, bn);
  const float len = Length(axis);
  const float c = std::clamp(Dot(an, bn), -1.0f, 1.0f);
  Matrix3d r = Matrix3d::Identity();
  if (len > 1e-7f) {
    r = AxisRotation(axis / len, Atan2f(len, c));
  } else if (c < 0) {
    // Opposite directions: half a turn about any axis perpendicular to a.
    const Vector3d p = std::fabs(an.x) < 0.9f ? Cross(an, {1, 0, 0}) : Cross(an, {0, 1, 0});
    r = AxisRotation(Normalize(p), kPi);
  }
  // Equal directions (no axis) leave the orientation at turnStart.
  Matrix3d m = r * turn.turnStart;
  const Vector3d third = Normalize(m.Row(2));
  const Vector3d first = Normalize(m.Row(0));
  const Vector3d second = Normalize(Cross(third, first));
  SetRow(m, 0, Cross(second, third));
  SetRow(m, 1, second);
  SetRow(m, 2, third);
  rotMx = m;
}

void DragTurn(const SphereTurn& turn, const Vector2f& s, const Vector2f& c, Matrix3d& rotMx) {
  if (std::fabs(s.x - c.x) < 0.001f && std::fabs(s.y - c.y) < 0.001f) return;
  TurnView(turn, PanelDirection(s.x, s.y), PanelDirection(c.x, c.y), rotMx);
}

int PrepareCentringTurn(SphereTurn& turn, const Matrix3d& rotMx, const Vector3d& d) {
  Vector3d g = Normalize(ToViewFrame(rotMx, d));
  if (Acosf(std::clamp(g.z, -1.0f, 1.0f)) > 1.5707964f) g = -g;
  const float m = Acosf(std::clamp(g.z, -1.0f, 1.0f));
  if (!(m >= 0.01f)) return -1;
  // Entry i lies i x m / 100 from g on the great circle towards the view axis.
  const Vector3d z{0, 0, 1};
  const float s = Sinf(m);
  for (int i = 0; i < kCentringSteps - 1; ++i) {
    const float phi = float(i) * m / 100;
    turn.centringPath[size_t(i)] = Normalize(g * (Sinf(m - phi) / s) + z * (Sinf(phi) / s));
  }
  turn.centringPath[kCentringSteps - 1] = z;
  return 0;
}

void CentringStep(const SphereTurn& turn, int k, Matrix3d& rotMx) {
  TurnView(turn, turn.centringPath[0],
           turn.centringPath[size_t(std::clamp(k, 0, kCentringSteps - 1))], rotMx);
}

void RotateByDrag(Matrix3d& R, float uPrev, float vPrev, float uNow, float vNow) {
  const double a = 3.0 * (vNow - vPrev), b = 3.0 * (uPrev - uNow);
  const float ca = Cosf(a), sa = Sinf(a), cb = Cosf(b), sb = Sinf(b);
  Matrix3d rx, ry;
  rx.m[0] = 1, rx.m[1] = 0, rx.m[2] = 0;
  rx.m[3] = 0, rx.m[4] = ca, rx.m[5] = -sa;
  rx.m[6] = 0, rx.m[7] = sa, rx.m[8] = ca;
  ry.m[0] = cb, ry.m[1] = 0, ry.m[2] = sb;
  ry.m[3] = 0, ry.m[4] = 1, ry.m[5] = 0;
  ry.m[6] = -sb, ry.m[7] = 0, ry.m[8] = cb;
  R = ry * (rx * R);
  // Many small turns add rounding; keep the rows orthonormal so that the frame's orthonormality
  // check (1e-5) never resets the orientation in the middle of a long drag.
  const Vector3d r0 = Normalize(R.Row(0));
  const Vector3d r1 = Normalize(R.Row(1) - r0 * Dot(R.Row(1), r0));
  const Vector3d r2 = Cross(r0, r1);
  const Vector3d rows[3] = {r0, r1, r2};
  for (int r = 0; r < 3; ++r) {
    R.m[3 * r] = rows[r].x;
    R.m[3 * r + 1] = rows[r].y;
    R.m[3 * r + 2] = rows[r].z;
  }
}

// ---------------------------------------------------------------------------------------------
// The reciprocal view's geometry.

float ReciprocalLength(float thetaRad, float wavelength) {
  return 2 * Sinf(thetaRad) / wavelength;
}

float ReciprocalPointLength(const PatternModel& m, int t, bool profileWidthMode) {
  if (!profileWidthMode) {
    const float theta = m.theta[t];
    return theta > 0 ? ReciprocalLength(theta, m.wavelength) : 0;
  }
  if (t >= kProfileSlots) return 0;
  // The profile's half-width [deg] stands for the Bragg angle.
  const float w = m.profileBandWidth[t];
  if (!(w > 0 && w < kMaxProfileWidthDeg && 0.1f * w > std::fabs(m.profileCentreOffset[t])))
    return 0;
  return ReciprocalLength(DegToRad(w), m.wavelength);
}

int FitZoneNet(const PatternModel& m, ZoneNet& net) {
  net.count = 0;
  const int zoneCount = std::min(int(m.zoneTraceCount), kNetZoneTraces);
  if (m.selectedPole < 0 || m.zoneTraceCount < 2) return 0;
  int usable = 0;
  for (int i = 0; i < zoneCount; ++i)
    if (m.theta[m.zoneTraces[i]] > 0.001f) ++usable;
  if (usable < 2) return 0;

  auto& candidates = net.candidates;
  auto g = [&](int t) { return m.planeNormal[t] * ReciprocalLength(m.theta[t], m.wavelength); };
  int count = 0;
  auto add = [&](const Vector3d& v) {
    const float len = Length(v);
    if (!(len > 0)) return;
    candidates[count] = {1 / len, v / len, count};
    ++count;
  };
  for (int i = 0; i < zoneCount; ++i) {
    const int u = m.zoneTraces[i];
    if (!(m.theta[u] > 0.00001f)) continue;
    for (int j = i + 1; j < zoneCount; ++j) {
      const int v = m.zoneTraces[j];
      if (!(m.theta[v] > 0.00001f)) continue;
      const Vector3d diff = g(u) - g(v), sum = g(u) + g(v);
      add(Length(diff) < Length(sum) ? diff : sum);
    }
  }
  for (int i = 0; i < zoneCount; ++i) {
    const int t = m.zoneTraces[i];
    if (m.theta[t] > 0.00001f) add(g(t));
  }
  if (count < 3) return 0;

  std::sort(candidates.begin(), candidates.begin() + count,
            [](const ZoneNet::Candidate& a, const ZoneNet::Candidate& b) {
              return a.spacing != b.spacing ? a.spacing > b.spacing : a.order < b.order;
            });
  // Keep the longest spacing of every direction: each surviving candidate removes the later
  // ones within half a degree of it.
  const float cosLimit = Cosf(DegToRad(0.5f));
  for (int l = 0; l < count; ++l) {
    if (!(candidates[l].spacing > 0.001f)) continue;
    for (int k = l + 1; k < count; ++k)
      if (std::fabs(Dot(candidates[k].direction, candidates[l].direction)) > cosLimit)
        candidates[k].spacing = 0;
  }
  net.lengths[0] = 1 / candidates[0].spacing;
  net.directions[0] = candidates[0].direction;
  int n = 1;
  for (int k = 1; k < count; ++k) {
    if (!(candidates[k].spacing > 0.01f)) continue;
    net.lengths[n] = 1 / candidates[k].spacing;
    net.directions[n] = candidates[k].direction;
    ++n;
  }
  net.count = n - 1;
  return net.count;
}

int PickReciprocalPoint(const PatternModel& m, const ReciprocalPicture& picture, float u, float v) {
  if (picture.extent < 0.001f) return -1;
  const int traceCount = std::clamp(int(m.traceCount), 0, kMaxTraces);
  const float x = 2 * u - 1, y = 2 * v - 1;
  int best = -1;
  float bestZ = 0;
  // The first-order points as the last draw placed them: same scope, same width.
  for (int t = 0; t < traceCount; ++t) {
    if (!InPickScope(m, t)) continue;
    const float l = ReciprocalPointLength(m, t, picture.profileWidthMode);
    if (!(l > 0)) continue;
    const Vector3d p =
        picture.pickMatrix * (m.planeNormal[t] * (l * picture.zoom / picture.extent));
    for (const Vector3d& c : {p, -p}) {
      if (std::fabs(c.x - x) < kPickTolerance && std::fabs(c.y - y) < kPickTolerance &&
          (best < 0 || c.z < bestZ)) {
        best = t;
        bestZ = c.z;
      }
    }
  }
  return best;
}

}  // namespace varnex
