// Geometry of the pattern: the gnomonic projection through the PC and the stereographic view.
#include "model/geometry.h"

#include <algorithm>

namespace varnex {

// Converts between points and lines on the flat pattern, unit directions seen from the source
// point, and stereographic points of the rotated view. A trace becomes the normal of its plane,
// two normals crossed give a pole, and two poles crossed give a plane again, with z deciding the
// sign. The caller passes in the PC, rotation and zoom, so results must be recomputed when one of
// these changes.
Matrix3d Matrix3d::Transposed() const {
  Matrix3d t;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) t.m[c * 3 + r] = m[r * 3 + c];
  return t;
}

Matrix3d Matrix3d::operator*(const Matrix3d& o) const {
  Matrix3d p;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      p.m[r * 3 + c] = m[r * 3] * o.m[c] + m[r * 3 + 1] * o.m[3 + c] + m[r * 3 + 2] * o.m[6 + c];
  return p;
}

Vector3d Matrix3d::operator*(const Vector3d& v) const {
  return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
          m[6] * v.x + m[7] * v.y + m[8] * v.z};
}

float Dot(const Vector3d& a, const Vector3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vector3d Cross(const Vector3d& a, const Vector3d& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Length(const Vector3d& v) { return Sqrtf(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z); }

Vector3d Normalize(const Vector3d& v) {
  float len = Length(v);
  // The negated test also catches a NaN length, which len <= 0 would let through.
  if (!(len > 0)) return {};
  return {v.x / len, v.y / len, v.z / len};
}

Vector3d GnomonicToSphere(float x, float y, const Vector3d& pc) {
  return Normalize({x - pc.x, y - pc.y, pc.z});
}

Vector2f SphereToGnomonic(const Vector3d& v, const Vector3d& pc) {
  float r = Sqrtf(double(v.x) * v.x + double(v.y) * v.y);
  // A direction along the pattern normal meets the pattern at the PC itself; dividing by r would
  // fail there.
  if (r < 1e-7f) return {pc.x, pc.y};
  float d = pc.z * r / std::max(v.z, 0.02f);
  return {pc.x + d * v.x / r, pc.y + d * v.y / r};
}

Vector3d TraceNormal(const Trace& t, const Vector3d& pc) {
  // n = q x t with q = (x0 - PCx, y0 - PCy, PCz), t = (a, b, 0)
  return Normalize({-pc.z * t.b, pc.z * t.a, (t.x0 - pc.x) * t.b - (t.y0 - pc.y) * t.a});
}

Trace TraceFromNormal(const Vector3d& n, const Vector3d& pc, bool* parallel) {
  // At this limit s is about 0.01; closer to the axis the divisions below would blow up.
  if (n.z * n.z > 0.9999f) {
    if (parallel) *parallel = true;
    const float h = Sqrtf(2.0) / 2;
    return {pc.x + 10.1f, pc.y - 10.1f, -h, -h};
  }
  if (parallel) *parallel = false;
  float s = Sqrtf(double(n.x) * n.x + double(n.y) * n.y);
  Trace t;
  t.a = -n.y / s;
  t.b = n.x / s;
  // The anchor is where the line crosses the horizontal or vertical through the PC, whichever
  // divides by the larger component. With n = (0.8, 0, 0.6) and pc.z = 0.5, x0 is pc.x - 0.375 and
  // the direction is (0, 1).
  if (n.x * n.x > n.y * n.y) {
    t.x0 = pc.x - pc.z * n.z / n.x;
    t.y0 = pc.y;
  } else {
    t.x0 = pc.x;
    t.y0 = pc.y - pc.z * n.z / n.y;
  }
  return t;
}

Vector3d PoleFromNormals(const Vector3d& nA, const Vector3d& nB) {
  Vector3d p = Normalize(Cross(nA, nB));
  // Swapping nA and nB flips the cross product; this turns both results into the same pole, except
  // at z = 0, where the sign still follows the order.
  return p.z < 0 ? -p : p;
}

Vector3d PlaneFromPoles(const Vector3d& pA, const Vector3d& pB) {
  Vector3d n = Normalize(Cross(pA, pB));
  return n.z > 0 ? -n : n;
}

bool IsNewDirection(const Vector3d& v, const Vector3d* list, int count) {
  static const float kSameDirectionCos = Cosf(kSameDirectionAngle);
  // The absolute value makes v and -v one direction. An empty list leaves m at 0, so v counts as
  // new.
  float m = 0;
  for (int i = 0; i < count; ++i) m = std::max(m, std::fabs(Dot(v, list[i])));
  return kSameDirectionCos > m;
}

Vector3d ToViewFrame(const Matrix3d& rotMx, const Vector3d& v) { return rotMx * v; }

// The transpose is the inverse only while rotMx is orthonormal, which ValidateRotMx enforces.
Vector3d FromViewFrame(const Matrix3d& rotMx, const Vector3d& w) { return rotMx.Transposed() * w; }

Vector2f StereoProject(const Vector3d& w) { return {w.x / (1 + w.z), w.y / (1 + w.z)}; }

Vector3d StereoUnproject(const Vector2f& s) {
  // phi is the angle from the view axis. For s = (1, 0) it is 90 degrees, z is about 0 and the
  // result is (1, 0, 0).
  float phi = 2 * Atanf(Sqrtf(double(s.x) * s.x + double(s.y) * s.y));
  float z = Cosf(phi);
  return Normalize({s.x * (1 + z), s.y * (1 + z), z});
}

void ValidateRotMx(Matrix3d& rotMx) {
  bool ok = true;
  // A NaN fails these comparisons, so such a matrix is reset as well.
  for (int r = 0; r < 3; ++r) ok = ok && std::fabs(Length(rotMx.Row(r)) - 1.0f) <= 1e-5f;
  for (int r = 0; r < 3; ++r) ok = ok && std::fabs(Dot(rotMx.Row(r), rotMx.Row((r + 1) % 3))) <= 1e-5f;
  if (!ok) rotMx = Matrix3d::Identity();
}

void CentreTraceAnchor(Trace& t, float y_to_x) {
  const float h = 1.0f / y_to_x;
  // Signed distance from the trace, since (a, b) is a unit vector; an edge is crossed where its
  // two ends have opposite signs.
  auto side = [&](float x, float y) { return (y - t.y0) * t.a - (x - t.x0) * t.b; };
  struct Edge { float x0, y0, x1, y1; };
  const Edge edges[] = {{0, 0, 1, 0}, {0, h, 1, h}, {0, 0, 0, h}, {1, 0, 1, h}};
  Vector2f hits[2];
  int found = 0;
  for (const Edge& e : edges) {
    if (found == 2) break;
    float s0 = side(e.x0, e.y0), s1 = side(e.x1, e.y1);
    if (s0 * s1 < 0) {
      // Similar triangles give the crossing's fraction along the edge: distances -1 and 3 give f =
      // 0.25.
      float f = std::fabs(s0) / (std::fabs(s0) + std::fabs(s1));
      hits[found++] = {e.x0 + f * (e.x1 - e.x0), e.y0 + f * (e.y1 - e.y0)};
    }
  }
  if (found < 2) return;
  float mx = (hits[0].x + hits[1].x) / 2, my = (hits[0].y + hits[1].y) / 2;
  // Shifts up to 1e-6 are ignored, so an anchor already centred keeps its exact value on repeated
  // calls.
  if (std::fabs(mx - t.x0) > 1e-6f || std::fabs(my - t.y0) > 1e-6f) {
    t.x0 = mx;
    t.y0 = my;
  }
}

Vector2f GnomonicViewToPattern(float u, float v, float zoom, float y_to_x) {
  // The panel centre maps to the pattern centre at any zoom; at zoom 2, u = 0 and 1 give x = 0 and
  // 1.
  return {(2 * u - 1) / zoom + 0.5f, (2 * v - 1) / zoom + 0.5f / y_to_x};
}

Vector2f PatternToGnomonicView(const Vector2f& p, float zoom, float y_to_x) {
  return {(p.x - 0.5f) * zoom, (p.y - 0.5f / y_to_x) * zoom};
}

Vector3d BandEdgePoint(const Vector3d& n, float theta, float c, float s) {
  Vector3d yAxis, zAxis;
  // Near the z axis, (n.y, -n.x) is too short to normalise reliably, so fixed in-plane axes take
  // over.
  if (std::fabs(n.z) > 0.99999f) {
    zAxis = {0, 1, 0};
    yAxis = {1, 0, 0};
  } else {
    yAxis = Normalize({n.y, -n.x, 0});
    zAxis = Normalize(Cross(n, yAxis));
  }
  // With (c, s) of unit length, tan(theta) along n lifts the point by theta out of the plane; a
  // negative theta gives the opposite edge.
  Vector3d local = Normalize({c, s, Tanf(theta)});
  return zAxis * local.x + yAxis * local.y + n * local.z;
}

Vector3d PcToShown(const Vector3d& pc, float y_to_x) { return {pc.x, pc.y * y_to_x, pc.z * y_to_x}; }

Vector3d PcFromShown(const Vector3d& shown, float y_to_x) {
  return {shown.x, shown.y / y_to_x, shown.z / y_to_x};
}

}  // namespace varnex
