// The compute stages of a frame, in their fixed order, with the stage timings.
#include "document/frame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "document/engine.h"
#include "document/lattice_pc.h"
#include "model/pipeline.h"

namespace varnex {

namespace {

void AppendTiming(Engine& e, const char* label) {
  e.clock.frame.Lap();
  e.clock.timings.Append(label, e.clock.frame.ElapsedMicroseconds());
}

// Step 1: turn the edit requests into this frame's work.
void ConsumeRequests(Engine& e) {
  RecomputeRequests& r = e.requests;
  FrameClock& c = e.clock;
  c.intersectionsDue = c.profileDue = 0;
  if (r.linesChanged) {
    c.intersectionsDue = 1;
    r.linesChanged = 0;
  }
  if (r.pcChanged) {
    c.intersectionsDue = c.profileDue = c.pcProfileDue = 1;
    r.pcChanged = 0;
  }
  if (r.constructionChanged) {
    c.intersectionsDue = c.profileDue = 1;
    r.constructionChanged = 0;
  }
  if (r.profileChanged) {
    c.profileDue = 1;
    r.profileChanged = 0;
  }
}

void UpdateHighlight(Engine& e) {
  Stopwatch& w = e.clock.blink;
  float factor = 1;
  if (!w.Stopped()) {
    const double t = w.LapMilliseconds();
    if (t < 3000) factor = float((std::cos(t / 80) + 1) / 2);
  }
  e.model.highlightFactor = factor;
}

// Step 8: the pole set the views draw.
void SelectDrawnPoles(Engine& e) {
  PatternModel& m = e.model;
  if (e.workMode == 2) {
    m.drawnPoleCount = e.intersectionCount;
    m.drawnPoles = m.intersections.data();
    m.drawnPolePositions = e.intersectionPositions.data();
    m.minPoleMultiplicity = e.allWithMultiplicity;
  } else {
    m.drawnPoleCount = e.poleCount;
    m.drawnPoles = e.poles.data();
    m.drawnPolePositions = e.polePositions.data();
    m.minPoleMultiplicity = 0;
  }
  m.pcEditMode = e.freeHandPc;
}

void AnimateMarks(Engine& e) {
  PatternModel& m = e.model;
  if (m.markAnimation < 1) return;
  const double t = e.clock.mark.LapMilliseconds();
  m.markAnimation = std::clamp(int(t / 500 * 100), 1, 100);
  if (t > 500) {
    e.clock.mark.Stop();
    m.markAnimation = 0;
  }
}

// The key C turn: rotMx follows the prepared centring path, entry 3 to 99 over 500 ms.
void AnimateRotation(Engine& e) {
  FrameClock& c = e.clock;
  if (!c.rotationRunning) return;
  const double t = c.rotation.LapMilliseconds();
  CentringStep(e.sphereTurn, std::clamp(int(t / 500 * 100), 3, 99), e.model.rotMx);
  if (t > 500) {
    CentringStep(e.sphereTurn, 99, e.model.rotMx);
    c.rotation.Stop();
    c.rotationRunning = 0;
  }
}

// Step 13: the lattice search and the re-check of the chosen solution against its results.
void RunLatticeSearchStage(Engine& e) {
  PatternModel& m = e.model;
  // Which of the bands the search uses have widths derived through band connections (the
  // records that DeriveBandWidths applies): for the note under the solution table, and because
  // such widths add nothing to the scale's uncertainty. The PC's distance sets how far its
  // sigma moves the band directions.
  uint8_t derived[kMaxTraces] = {};
  const int traces = std::clamp(m.traceCount, 0, kMaxTraces);
  const int records = std::clamp(e.bandConnectionCount, 0, kMaxBandConnections);
  for (int c = 0; c < records; ++c) {
    const BandConnection& b = e.bandConnections[c];
    if (b.reference >= traces || b.direction >= traces || b.target >= traces) continue;
    derived[b.target] = 1;
  }
  // The measured widths (not derived through band connections) set the scale.
  e.lattice.NoteMeasuredWidths(m.planeNormal.data(), m.ordersOfReflection.data(), m.theta.data(),
                               derived, traces, m.wavelength);
  if (e.provisionalWidthCount > 0)
    for (int t = 0; t < traces; ++t) derived[t] |= e.provisionalWidth[t];
  e.lattice.NoteDerivedWidths(derived, traces);
  e.lattice.pcDistance = m.pc.z > 0 ? double(m.pc.z) : 0.6;
  e.lattice.LatticeSearch(e.angleTolerance, e.lengthTolerance);
  for (BravaisSolution& s : e.lattice.solutions) s.scaleUnknown = e.lattice.ScaleKnown() ? 0 : 1;
  const int row = m.selectedSolutionIndex;
  if (row >= 0 && row < kBravaisTypes && e.lattice.solutions[row].found) {
    m.selectedSolution = &e.lattice.solutions[row];
    m.solutionClass = CrystalClassOfRow(row);
  } else {
    m.selectedSolutionIndex = -1;
    m.selectedSolution = nullptr;
    m.solutionClass = -1;
  }
}

// A zone derives a multiple of a plane's shortest reciprocal vector when the quadrilateral's
// relation needs one (G_4 = G_0 + G_1 = 2 G(002) for nickel's 311, 111, 202, 202): the derived
// set then spans a sublattice of lower symmetry. Each provisional band is tried at 1/2 and 1/3
// of its length, and the variant whose first-ranked row has the fewest free cell parameters is
// kept (ties keep the lengths as derived, then the earlier band and the smaller divisor), when
// its rms stays within twice that of the lengths as derived plus kProvisionalRmsMargin. The
// choice is remembered for its inputs, so steady frames search once.
constexpr double kProvisionalRmsMargin = 5e-4;   // relative to |g|

void ChooseProvisionalLengths(Engine& e) {
  PatternModel& m = e.model;
  Engine::ProvisionalChoice& k = e.provisionalChoice;
  const int n = std::min(std::clamp(m.traceCount, 0, kMaxTraces), kMaxProvisionalTraces);
  static_assert(kMaxProvisionalTraces <= 8);
  bool same = k.valid && k.count == n && k.tolA == e.angleTolerance && k.tolL == e.lengthTolerance &&
              k.wavelength == m.wavelength;
  for (int t = 0; same && t < n; ++t)
    same = k.theta[t] == e.searchTheta[t] && k.orders[t] == m.ordersOfReflection[t] &&
           k.normal[t].x == m.planeNormal[t].x && k.normal[t].y == m.planeNormal[t].y &&
           k.normal[t].z == m.planeNormal[t].z;
  if (!same) {
    k.valid = true;
    k.count = n;
    k.tolA = e.angleTolerance;
    k.tolL = e.lengthTolerance;
    k.wavelength = m.wavelength;
    for (int t = 0; t < n; ++t) {
      k.theta[t] = e.searchTheta[t];
      k.orders[t] = m.ordersOfReflection[t];
      k.normal[t] = m.planeNormal[t];
    }
    k.band = -1;
    k.divisor = 1;
    int bestFree = 1000;
    double baseRms = 0;
    e.lattice.pcDistance = m.pc.z > 0 ? double(m.pc.z) : 0.6;
    for (int band = -1; band < n; ++band) {
      for (int divisor = band < 0 ? 1 : 2; divisor <= (band < 0 ? 1 : 3); ++divisor) {
        if (band >= 0 && !e.provisionalWidth[band]) continue;
        for (int t = 0; t < n; ++t) e.searchTheta[t] = k.theta[t];
        if (band >= 0) e.searchTheta[band] = Asinf(Sinf(k.theta[band]) / float(divisor));
        if (e.lattice.ShortestVectors(m.planeNormal.data(), m.ordersOfReflection.data(), e.searchTheta.data(),
                                      m.traceCount, m.wavelength) <= 2)
          continue;
        for (BravaisSolution& s : e.lattice.solutions) s.found = 0;
        e.lattice.LatticeSearch(e.angleTolerance, e.lengthTolerance);
        const int best = e.lattice.bestRow;
        if (best < 0 || best >= kBravaisTypes || !e.lattice.solutions[best].found) continue;
        const int free = e.lattice.solutions[best].freeParameters;
        const double rms = e.lattice.solutions[best].rms;
        if (band < 0) baseRms = rms;
        // A divided band must not buy its symmetry with misfit: a pseudo-symmetric cell of the
        // finer lattice fits the directions markedly worse than the lengths as derived.
        if (band >= 0 && !(rms <= 2 * baseRms + kProvisionalRmsMargin)) continue;
        if (free < bestFree) {
          bestFree = free;
          k.band = band;
          k.divisor = divisor;
        }
      }
    }
  }
  for (int t = 0; t < n; ++t) e.searchTheta[t] = k.theta[t];
  if (k.band >= 0 && k.band < n) e.searchTheta[k.band] = Asinf(Sinf(k.theta[k.band]) / float(k.divisor));
}

}  // namespace

bool RunComputeStages(Engine& e) {
  if (!e.patternLoaded) return false;
  PatternModel& m = e.model;
  FrameClock& c = e.clock;

  ConsumeRequests(e);
  UpdateHighlight(e);
  c.frame.Start();
  c.timings.Clear();

  RebuildTraces(e.model, e);
  AppendTiming(e, frame_labels::kAllLines);

  if (c.intersectionsDue) {
    ComputeIntersections(e.model, e, e.crossingGrid);
    c.intersectionsDue = 0;
  }
  AppendTiming(e, frame_labels::kIntersections);

  DeriveBandWidths(e.model, e);
  AppendTiming(e, frame_labels::kBands);

  // Fewer than seven widths: the shape from widths derived along zones, the scale from a
  // measured width if there is one.
  bool scaleKnown = true;
  e.provisionalWidthCount = ProvisionalBandWidths(e.model, e.searchTheta.data(), e.provisionalWidth.data(), &scaleKnown);
  e.lattice.scaleKnown = e.provisionalWidthCount == 0 || scaleKnown;
  if (e.provisionalWidthCount > 0 && e.latticeSearchEnabled) ChooseProvisionalLengths(e);
  c.shortestVectorCount = e.lattice.ShortestVectors(
      m.planeNormal.data(), m.ordersOfReflection.data(),
      e.provisionalWidthCount > 0 ? e.searchTheta.data() : m.theta.data(), m.traceCount, m.wavelength);
  AppendTiming(e, frame_labels::kShortestVectors);

  SelectDrawnPoles(e);
  if (m.selectedPole >= 0) m.zoneTraceCount = ListTracesAtIntersection(e.model, e);
  AnimateMarks(e);
  AnimateRotation(e);

  // Step 12: the search's results of the previous frame are not carried over.
  for (BravaisSolution& s : e.lattice.solutions) s.found = 0;
  for (uint8_t& f : e.lattice.publishedFound) f = 0;
  e.lattice.derivedWidthBands = 0;

  if (e.latticeSearchEnabled && c.shortestVectorCount > 2) {
    RunLatticeSearchStage(e);
    AppendTiming(e, frame_labels::kLattices);
  }
  if (m.selectedSolution && m.selectedSolution->found) IndexPatternModel(*m.selectedSolution, m);
  RunPcRefinementStage(e);
  return true;
}

double StageMilliseconds(const Engine& e, int entry) { return e.clock.timings.DurationUs(entry) / 1000; }

std::string TimingLineText(const Engine& e, int entry) {
  if (entry < 0 || entry >= e.clock.timings.count) return {};
  char duration[32];
  std::snprintf(duration, sizeof duration, "%.2f ms", StageMilliseconds(e, entry));
  return std::string(e.clock.timings.entries[entry].label) + duration;
}

void StartHighlight(Engine& e) { e.clock.blink.Start(); }

void StartRotationAnimation(Engine& e) {
  e.clock.rotation.Start();
  e.clock.rotationRunning = 1;
}

}  // namespace varnex
