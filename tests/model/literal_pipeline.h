// Literal versions of the two quadratic scans of the pipeline, exactly as the stages are stated:
// the merge of crossings against every earlier crossing, and the band check over all 61^3
// coefficient triples. Tests compare the fast stages with them; the benchmark times both.
#pragma once

#include <algorithm>
#include <cmath>

#include "document/engine.h"

namespace literal {

// The crossing stage with its linear merge search. Same rules as the fast stage: pairs in order,
// a crossing that is not a finite unit direction (coincident planes) adds nothing, at most
// kMaxIntersections crossings and kMaxTracesPerIntersection traces each.
inline int ComputeIntersections(varnex::Engine& e) {
  using namespace varnex;
  PatternModel& m = e.model;
  const int n = m.traceCount;
  int count = 0;
  for (int i = 0; i < n && count < kMaxIntersections; ++i) {
    for (int l = i + 1; l < n && count < kMaxIntersections; ++l) {
      Vector3d z = Normalize(Cross(m.planeNormal[i], m.planeNormal[l]));
      float q = z.x * z.x + z.y * z.y + z.z * z.z;
      if (!(q > 0.5f && q < 1.5f)) continue;
      bool merged = false;
      for (int j = 0; j < count && !merged; ++j) merged = std::fabs(Dot(z, m.intersections[j])) > 0.999999f;
      if (!merged) m.intersections[count++] = z;
    }
  }
  for (int k = 0; k < count; ++k) {
    const Vector3d z = m.intersections[k];
    IntersectionTraces& list = m.intersectionTraces[k];
    list.count = 0;
    for (int a = 0; a < n; ++a)
      if (std::fabs(Dot(m.planeNormal[a], z)) < 0.002f && list.count < kMaxTracesPerIntersection)
        list.traces[list.count++] = a;
    e.intersectionPositions[k] = {m.pc.x + m.pc.z * (z.x / z.z), m.pc.y + m.pc.z * (z.y / z.z)};
  }
  e.intersectionCount = count;
  return count;
}

// The band check with the scan of i, j, m from -30 to 30 and the sign of each basis vector taken
// from G. Writes incorrectBand and returns the number of unexplained bands with a width (no
// message).
// The band check's tolerance: 3 sigma of the relative scatter (at least 1 %) of |G|, at least
// 0.001 1/Å.
inline float BandTolerance(const varnex::Vector3d& g, double relativeSigma = 0) {
  return std::max(0.001f, float(3 * std::max(0.01, relativeSigma) * varnex::Length(g)));
}

inline int CheckBands(varnex::Engine& e, const varnex::Vector3d* b) {
  using namespace varnex;
  PatternModel& m = e.model;
  m.incorrectBand.Fill(1);
  int withWidth = 0, explained = 0;
  for (int k = 0; k < m.traceCount; ++k) {
    if (!(m.theta[k] > 0)) continue;
    ++withWidth;
    const Vector3d g = m.planeNormal[k] * (2 * Sinf(m.theta[k]) / m.wavelength);
    const int s1 = Dot(g, b[0]) >= 0 ? 1 : -1;
    const int s2 = Dot(g, b[1]) >= 0 ? 1 : -1;
    const int s3 = Dot(g, b[2]) >= 0 ? 1 : -1;
    bool found = false;
    for (int i = -30; i <= 30 && !found; ++i)
      for (int j = -30; j <= 30 && !found; ++j)
        for (int q = -30; q <= 30 && !found; ++q) {
          const Vector3d r = g - (b[0] * float(i * s1) + b[1] * float(j * s2) + b[2] * float(q * s3));
          found = Length(r) < BandTolerance(g);
        }
    if (found) {
      m.incorrectBand[k] = 0;
      ++explained;
    }
  }
  return withWidth - explained;
}

}  // namespace literal
