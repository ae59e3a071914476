// Geometry of the pattern: vectors, the gnomonic and stereographic projections, traces and poles.
//
// Pattern units: the image width is 1, x along the width, y down the height, so the pattern is
// [0, 1] x [0, 1 / y_to_x]. The source point lies at (PCx, PCy, -PCz); a pattern point (X, Y) is
// seen in the direction (X - PCx, Y - PCy, PCz). Everything is single precision; elementary
// functions are evaluated in double and rounded.
#pragma once

#include <cmath>

namespace varnex {

constexpr float kPi = 3.1415927f;
// Two unit vectors closer than 0.1 degree (either sign) are one direction.
constexpr float kSameDirectionAngle = 0.0017453293f;

struct Vector3d {
  float x = 0, y = 0, z = 0;

  constexpr Vector3d() = default;
  constexpr Vector3d(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

  constexpr Vector3d operator+(const Vector3d& o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Vector3d operator-(const Vector3d& o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Vector3d operator-() const { return {-x, -y, -z}; }
  constexpr Vector3d operator*(float s) const { return {x * s, y * s, z * s}; }
  constexpr Vector3d operator/(float s) const { return {x / s, y / s, z / s}; }
  constexpr bool operator==(const Vector3d&) const = default;
};

struct Vector2f {
  float x = 0, y = 0;
  constexpr bool operator==(const Vector2f&) const = default;
};

// Row-major: m[0], m[1], m[2] are the first row.
struct Matrix3d {
  float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

  static constexpr Matrix3d Identity() { return {}; }
  constexpr float& operator()(int row, int col) { return m[row * 3 + col]; }
  constexpr float operator()(int row, int col) const { return m[row * 3 + col]; }
  Vector3d Row(int r) const { return {m[r * 3], m[r * 3 + 1], m[r * 3 + 2]}; }
  Matrix3d Transposed() const;
  Matrix3d operator*(const Matrix3d& o) const;
  Vector3d operator*(const Vector3d& v) const;
  bool operator==(const Matrix3d&) const = default;
};

// A straight trace on the pattern: anchor (x0, y0) and unit direction (a, b), pattern units.
struct Trace {
  float x0 = 0, y0 = 0, a = 0, b = 0;
  bool operator==(const Trace&) const = default;
};

float Dot(const Vector3d& a, const Vector3d& b);
Vector3d Cross(const Vector3d& a, const Vector3d& b);
float Length(const Vector3d& v);
// Unit vector along v; the zero vector stays zero.
Vector3d Normalize(const Vector3d& v);

// Single-precision results of double-precision elementary functions.
inline float Sqrtf(double v) { return static_cast<float>(std::sqrt(v)); }
inline float Sinf(double v) { return static_cast<float>(std::sin(v)); }
inline float Cosf(double v) { return static_cast<float>(std::cos(v)); }
inline float Tanf(double v) { return static_cast<float>(std::tan(v)); }
inline float Asinf(double v) { return static_cast<float>(std::asin(v)); }
inline float Acosf(double v) { return static_cast<float>(std::acos(v)); }
inline float Atanf(double v) { return static_cast<float>(std::atan(v)); }
inline float Atan2f(double y, double x) { return static_cast<float>(std::atan2(y, x)); }
inline float DegToRad(float deg) { return deg * kPi / 180.0f; }
inline float RadToDeg(float rad) { return rad * 180.0f / kPi; }

Vector3d GnomonicToSphere(float x, float y, const Vector3d& pc);
// Directions near the pattern plane (v.z < 0.02) are kept at a finite distance.
Vector2f SphereToGnomonic(const Vector3d& v, const Vector3d& pc);
Vector3d TraceNormal(const Trace& t, const Vector3d& pc);
// A plane parallel to the pattern (n.z^2 > 0.9999) has no finite trace: a far-away line is
// returned and `parallel` (when given) is set.
Trace TraceFromNormal(const Vector3d& n, const Vector3d& pc, bool* parallel = nullptr);
// Pole of two plane normals, oriented towards the pattern (z >= 0).
Vector3d PoleFromNormals(const Vector3d& nA, const Vector3d& nB);
// Plane through two poles, its normal oriented away from the pattern (z <= 0).
Vector3d PlaneFromPoles(const Vector3d& pA, const Vector3d& pB);
bool IsNewDirection(const Vector3d& v, const Vector3d* list, int count);

Vector3d ToViewFrame(const Matrix3d& rotMx, const Vector3d& v);
Vector3d FromViewFrame(const Matrix3d& rotMx, const Vector3d& w);
Vector2f StereoProject(const Vector3d& w);
Vector3d StereoUnproject(const Vector2f& s);
// Resets rotMx to the identity unless it is orthonormal to within 1e-5.
void ValidateRotMx(Matrix3d& rotMx);
// Moves the anchor to the middle of the trace's chord through the pattern rectangle.
void CentreTraceAnchor(Trace& t, float y_to_x);

// (u, v) in [0, 1] inside the gnomonic panel -> pattern point, and pattern point -> NDC.
Vector2f GnomonicViewToPattern(float u, float v, float zoom, float y_to_x);
Vector2f PatternToGnomonicView(const Vector2f& p, float zoom, float y_to_x);

// A point of one edge of the band of half-width theta around the plane of unit normal n,
// for the in-plane direction (c, s); the edge is the small circle at 90 deg - theta from n.
Vector3d BandEdgePoint(const Vector3d& n, float theta, float c, float s);

// PC as the user sees it (y and z as fractions of the image height) and back.
Vector3d PcToShown(const Vector3d& pc, float y_to_x);
Vector3d PcFromShown(const Vector3d& shown, float y_to_x);

}  // namespace varnex
