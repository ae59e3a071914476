// Double-precision vector helpers of the lattice code (kept in their own namespace so that other
// modules' helpers for Vec3 never collide with them).
#pragma once

#include <cmath>

#include "crystal/lattice_types.h"
#include "model/geometry.h"

namespace varnex::latmath {

inline Vec3 Add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 Scale(const Vec3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 Neg(const Vec3& a) { return {-a.x, -a.y, -a.z}; }
inline double Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Norm2(const Vec3& a) { return Dot(a, a); }
inline double Norm(const Vec3& a) { return std::sqrt(Dot(a, a)); }
inline Vec3 Unit(const Vec3& a) {
  double n = Norm(a);
  return n > 0 ? Scale(a, 1.0 / n) : Vec3{};
}
inline double Triple(const Vec3& a, const Vec3& b, const Vec3& c) { return Dot(a, Cross(b, c)); }
inline Vec3 Combine(const Vec3 basis[3], double x, double y, double z) {
  return {x * basis[0].x + y * basis[1].x + z * basis[2].x,
          x * basis[0].y + y * basis[1].y + z * basis[2].y,
          x * basis[0].z + y * basis[1].z + z * basis[2].z};
}
// The dual basis d_i with d_i . b_j = delta_ij (reciprocal of a real basis and back).
inline void Dual(const Vec3 b[3], Vec3 d[3]) {
  double v = Triple(b[0], b[1], b[2]);
  d[0] = Scale(Cross(b[1], b[2]), 1.0 / v);
  d[1] = Scale(Cross(b[2], b[0]), 1.0 / v);
  d[2] = Scale(Cross(b[0], b[1]), 1.0 / v);
}
// Angle in degrees between two vectors; a cosine beyond +-1 by rounding counts as angle 0.
inline double AngleDeg(const Vec3& a, const Vec3& b) {
  double c = Dot(a, b) / (Norm(a) * Norm(b));
  if (c > 1 || c < -1) return 0;
  return std::acos(c) * 57.29577951308232;
}
inline double AngleRad(const Vec3& a, const Vec3& b) {
  double c = Dot(a, b) / (Norm(a) * Norm(b));
  if (c > 1) c = 1;
  if (c < -1) c = -1;
  return std::acos(c);
}
inline Vec3 FromFloat(const Vector3d& v) { return {double(v.x), double(v.y), double(v.z)}; }
inline Vector3d ToFloat(const Vec3& v) { return {float(v.x), float(v.y), float(v.z)}; }

}  // namespace varnex::latmath
