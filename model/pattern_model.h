// The shared record of one pattern: traces, band widths, crossings, selection and view mirrors.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "model/fixed_array.h"
#include "model/geometry.h"

namespace varnex {

constexpr int kMaxTraces = 500;              // the project format and every per-trace array share it
constexpr int kMaxPoles = 20000;             // declared poles
constexpr int kMaxIntersections = 20000;     // pairwise trace crossings
constexpr int kMaxIntersectionPositions = 30000;
constexpr int kMaxConnections = 2000;        // construction log
constexpr int kMaxBandConnections = 2000;
constexpr int kMaxSymmetryMarks = 10;
constexpr int kMaxTracesPerIntersection = 64;
constexpr int kProfileSlots = 1024;
constexpr int kMaxOrders = 8;

enum ConnectionKind : uint16_t {
  kTraceThroughPoles = 1,   // a new trace through poles first and second
  kPoleAtCrossing = 2,      // a new pole where traces first and second cross
};

// One step of the construction log; 6 bytes as stored.
struct Connection {
  uint16_t kind = 0;
  uint16_t first = 0;
  uint16_t second = 0;
  bool operator==(const Connection&) const = default;
};

// The band width of `target` derived from `reference` through the zone it shares with `direction`.
struct BandConnection {
  uint16_t reference = 0;
  uint16_t direction = 0;
  uint16_t target = 0;
  bool operator==(const BandConnection&) const = default;
};

struct MillerIndex {
  int32_t h = 0, k = 0, l = 0;
  bool operator==(const MillerIndex&) const = default;
};

struct IntersectionTraces {
  int32_t count = 0;
  int32_t traces[kMaxTracesPerIntersection] = {};
};

struct SymmetryMark {
  int32_t order = -1;
  int32_t pole = -1;
};

struct BandProposal {
  int32_t reference = -1, direction = -1, target = -1;
};

struct PatternModel {
  // Mirrors of the panel toggles "Traces (hkl)", "Band edges", "Poles [uvw]", "Indices".
  uint8_t showTraces = 1, showBandEdges = 1, showPoles = 1, showIndices = 1;
  uint8_t pcEditMode = 0;   // the "free hand" toggle, for the views
  uint8_t mode2D = 0;       // the "2D" toggle
  int32_t traceCount = 0;
  Vector3d pc{0.5f, 0.5f, 0.5f};
  Vector3d pcShown{0.5f, 0.5f, 0.5f};
  int32_t minPoleMultiplicity = 0;
  Trace previewTrace{};

  FixedArray<Trace, kMaxTraces> traces;
  FixedArray<float, kMaxTraces> theta;               // Bragg angle of each band [rad], 0 = none
  FixedArray<Vector3d, kMaxTraces> planeNormal;
  FixedArray<Vector3d, kMaxTraces> traceWork;        // scratch of the band and profile stages
  FixedArray<float, kProfileSlots> profileWorkA;
  FixedArray<float, kProfileSlots> profileWorkB;
  FixedArray<float, kProfileSlots> profileBandWidth; // band-profile half-widths [deg]
  FixedArray<float, kProfileSlots> profileCentreOffset; // band-profile centre offsets [deg]
  FixedArray<float, kProfileSlots> profileAmplitude;    // edge contrast, 0 = edges not trusted
  FixedArray<Vector3d, kMaxIntersections> intersections;
  FixedArray<MillerIndex, kMaxPoles> poleIndices;     // [uvw] of each drawn pole
  FixedArray<MillerIndex, kMaxTraces> traceIndices;   // (hkl) of each trace
  FixedArray<uint8_t, kMaxTraces> ordersOfReflection; // bit k-1: order k shown
  FixedArray<uint8_t, kMaxTraces> incorrectBand;
  FixedArray<IntersectionTraces, kMaxIntersections> intersectionTraces;
  FixedArray<IntersectionTraces, kMaxIntersections> intersectionScratch;
  FixedArray<uint16_t, kMaxTraces> zoneTraces;
  BandProposal bandProposal{};

  // The pole set the views draw this frame.
  int32_t drawnPoleCount = 0;
  const Vector3d* drawnPoles = nullptr;
  const Vector2f* drawnPolePositions = nullptr;

  int32_t zoneTraceCount = 0;
  int32_t selectedTrace = -1, previousTrace = -1, hoveredTrace = -1;
  int32_t selectedPole = -1, previousPole = -1, hoveredPole = -1;
  float patternBrightness = 1;
  float highlightFactor = 1;
  int32_t tracePickScope = 1;   // 1 "All", 2 "Zone"
  uint32_t patternTexture = 0xFFFFFFFFu, funkTexture = 0xFFFFFFFFu, edgeTexture = 0xFFFFFFFFu;
  int32_t patternTextureSide = 0;
  float textureScale = 1;
  float y_to_x = 1;
  float wavelength = 0.08588f;  // [Å], for 20 kV
  const struct BravaisSolution* selectedSolution = nullptr;
  int32_t selectedSolutionIndex = -1;
  int32_t solutionClass = -1;
  Matrix3d rotMx{};
  int32_t derivativeFilter = 5;
  SymmetryMark symmetryMarks[kMaxSymmetryMarks];
  int32_t symmetryMarkCount = 0;
  int32_t markAnimation = 0;

  PatternModel() { ordersOfReflection.Fill(1); }
};

// The traces the views draw as pickable: all of them, or with the "Zone" pick scope only those
// through the selected pole. One flag per trace.
inline void FillTraceScope(const PatternModel& m, std::array<uint8_t, kMaxTraces>& inScope) {
  const int traceCount = std::clamp(m.traceCount, 0, kMaxTraces);
  std::fill(inScope.begin(), inScope.end(), uint8_t(0));
  if (m.tracePickScope == 2) {
    const int n = std::clamp(m.zoneTraceCount, 0, kMaxTraces);
    for (int i = 0; i < n; ++i)
      if (m.zoneTraces[size_t(i)] < traceCount) inScope[m.zoneTraces[size_t(i)]] = 1;
  } else {
    std::fill(inScope.begin(), inScope.begin() + traceCount, uint8_t(1));
  }
}

// "All with": a drawn pole is shown and picked only where at least minPoleMultiplicity traces
// cross.
inline bool PassesPoleMultiplicity(const PatternModel& m, int pole) {
  if (m.minPoleMultiplicity <= 0) return true;
  return pole < kMaxIntersections &&
         m.intersectionTraces[size_t(pole)].count >= m.minPoleMultiplicity;
}

}  // namespace varnex
