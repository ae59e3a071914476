// Helpers of the pointer tests: a loaded engine, panel positions of pattern points and
// directions, tilted directions and a turned view.
#pragma once

#include <memory>

#include "document/engine.h"
#include "model/geometry.h"

namespace varnex {
namespace pointerfixture {

inline constexpr float kDeg = kPi / 180;

inline std::unique_ptr<Engine> LoadedEngine() {
  auto e = std::make_unique<Engine>();
  e->patternLoaded = 1;
  e->initialised = 1;
  return e;
}

// Panel position (u, v) of a pattern point in the gnomonic panel.
inline Vector2f GnomonicUv(const Engine& e, Vector2f p) {
  const Vector2f ndc = PatternToGnomonicView(p, e.gnomonicZoom, e.model.y_to_x);
  return {(ndc.x + 1) / 2, (ndc.y + 1) / 2};
}

// Panel position (u, v) of a detector-frame direction in the stereographic and Funk panels.
inline Vector2f SphereUv(const Engine& e, const Vector3d& d) {
  const Vector2f s = StereoProject(ToViewFrame(e.model.rotMx, d));
  return {(s.x + 1) / 2, (s.y + 1) / 2};
}

// A unit vector at `angle` from `axis` (unit), tilted towards the unit vector `towards`.
inline Vector3d Tilted(const Vector3d& axis, const Vector3d& towards, float angle) {
  return Normalize(axis * Cosf(angle) + towards * Sinf(angle));
}

inline Matrix3d TurnedView() {
  // An orthonormal orientation: 30 deg about x, then 20 deg about z.
  const float c1 = Cosf(30 * kDeg), s1 = Sinf(30 * kDeg), c2 = Cosf(20 * kDeg), s2 = Sinf(20 * kDeg);
  const Matrix3d rx{{1, 0, 0, 0, c1, -s1, 0, s1, c1}};
  const Matrix3d rz{{c2, -s2, 0, s2, c2, 0, 0, 0, 1}};
  return rz * rx;
}


}  // namespace pointerfixture
}  // namespace varnex
