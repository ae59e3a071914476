// The PC refined with the lattice, fed from the engine's pattern.
#include "document/lattice_pc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "crystal/lattice_calculator.h"
#include "document/editing.h"
#include "document/engine.h"

namespace varnex {

namespace {

// Exact comparison, with no tolerance: the smallest change in a trace or its g counts as a new
// input and makes the stage refine again.
bool SameBand(const PcRefineBand& a, const PcRefineBand& b) {
  return a.trace == b.trace && a.g == b.g;
}

bool SameVec(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Compares against the current contents of e.pcRefineBands, so CollectBands must have run first.
// The counts are compared before the band loop, which keeps that loop within the entries both
// lists have filled.
bool InputsUnchanged(const Engine& e, int row, int count, const Vec3 basis[3]) {
  const Engine::PcRefineInputs& last = e.pcRefineInputs;
  if (!last.valid || last.row != row || last.count != count || !(last.pc == e.model.pc)) return false;
  for (int i = 0; i < 3; ++i)
    if (!SameVec(last.basis[i], basis[i])) return false;
  for (int i = 0; i < count; ++i)
    if (!SameBand(last.bands[i], e.pcRefineBands[i])) return false;
  return true;
}

// Fills e.pcRefineBands; returns their number.
int CollectBands(Engine& e) {
  const PatternModel& m = e.model;
  const int traces = std::clamp(m.traceCount, 0, kMaxTraces);
  // Widths derived along zones from the measured one: not measurements of their own.
  uint8_t derived[kMaxTraces] = {};
  const int records = std::clamp(e.bandConnectionCount, 0, kMaxBandConnections);
  for (int c = 0; c < records; ++c)
    if (e.bandConnections[c].target < traces) derived[e.bandConnections[c].target] = 1;
  int n = 0;
  for (int t = 0; t < traces; ++t) {
    const Vector3d& normal = m.planeNormal[t];
    if (normal.x == 0 && normal.y == 0 && normal.z == 0) continue;   // placeholder of the log
    const Trace& trace = m.traces[t];
    if (!std::isfinite(trace.x0) || !std::isfinite(trace.y0) || (trace.a == 0 && trace.b == 0)) continue;
    // n advances for kept bands only, so an index into pcRefineBands is not a trace index once a
    // trace has been skipped; theta and derived are still read by t.
    PcRefineBand& b = e.pcRefineBands[n++];
    b.trace = trace;
    const float theta = m.theta[t];
    // Bragg's law gives the length: theta = 0.02 rad with wavelength 0.08 gives g = 2 * 0.02 /
    // 0.08, about 0.5. A g of 0 marks a band without a measured width of its own, which still
    // hands over its trace.
    b.g = !derived[t] && theta > 0 && m.wavelength > 0 ? 2 * std::sin(double(theta)) / m.wavelength : 0;
  }
  return n;
}

}  // namespace

// The chosen row goes before the best-ranked one. Both must be marked found, because
// RunComputeStages clears those marks every frame and bestRow alone may date from an earlier
// search.
int PcRefinementRow(const Engine& e) {
  const int chosen = e.model.selectedSolutionIndex;
  if (chosen >= 0 && chosen < kBravaisTypes && e.lattice.solutions[chosen].found) return chosen;
  const int best = e.lattice.bestRow;
  if (best >= 0 && best < kBravaisTypes && e.lattice.solutions[best].found) return best;
  return -1;
}

// Collects the bands itself, so it does not depend on the stage having run. Without a found row
// the result carries the model's PC unchanged as both declared and refined.
PcRefinement RefinePcWithSolution(Engine& e, int row) {
  PcRefinement none;
  none.declared = none.pc = e.model.pc;
  if (row < 0 || row >= kBravaisTypes || !e.lattice.solutions[row].found) return none;
  const int count = CollectBands(e);
  PcRefineInput in;
  in.bands = e.pcRefineBands.data();
  in.count = count;
  in.pc = e.model.pc;
  in.row = row;
  for (int i = 0; i < 3; ++i) in.realBasis[i] = e.lattice.solutions[row].basis[i];
  in.directionSigma = e.lattice.directionSigma;
  in.pcSigma = e.lattice.pcSigma;
  return RefinePcWithLattice(in);
}

void RunPcRefinementStage(Engine& e) {
  const int row = e.refinePcWithLattice ? PcRefinementRow(e) : -1;
  if (row < 0) {
    e.pcRefinement = {};
    // Forgetting the inputs forces a new run when refinement comes back, even if nothing else
    // changed; otherwise the emptied result would stay.
    e.pcRefineInputs.valid = false;
    return;
  }
  const int count = CollectBands(e);
  const Vec3* basis = e.lattice.solutions[row].basis;
  if (InputsUnchanged(e, row, count, basis)) return;
  e.pcRefinement = RefinePcWithSolution(e, row);
  Engine::PcRefineInputs& last = e.pcRefineInputs;
  last.valid = true;
  last.row = row;
  last.count = count;
  last.pc = e.model.pc;
  for (int i = 0; i < 3; ++i) last.basis[i] = basis[i];
  for (int i = 0; i < count; ++i) last.bands[i] = e.pcRefineBands[i];
}

// Writes shown only on success; it may be null.
bool AdoptRefinedPc(Engine& e, Vector3d* shown) {
  const PcRefinement& r = e.pcRefinement;
  if (!e.refinePcWithLattice || !r.determined) return false;
  // Three decimals, as the fields show them and "Adopt" of the four-zone fit takes them.
  Vector3d s = PcToShown(r.pc, e.model.y_to_x);
  // For example, 0.50349 becomes 503.49, then 503, then 0.503, so each adopted coordinate lies
  // within 0.0005 of the refined one.
  s = {std::round(s.x * 1000) / 1000, std::round(s.y * 1000) / 1000, std::round(s.z * 1000) / 1000};
  SetPcFromShown(e, s.x, s.y, s.z);
  if (shown) *shown = s;
  return true;
}

PcFitLines PcRefinementLines(const Engine& e) {
  PcFitLines lines;
  if (!e.refinePcWithLattice) return lines;
  const float yToX = e.model.y_to_x;
  const Vector3d declared = PcToShown(e.model.pc, yToX);
  AddPcFitLine(lines, "Declared PC= %.3f, %.3f, %.3f", declared.x, declared.y, declared.z);
  const PcRefinement& r = e.pcRefinement;
  // This return also protects the symbol lookup below, which uses r.row as an index.
  if (r.row < 0) {
    AddPcFitLine(lines, "Refined PC: no lattice solution");
    return lines;
  }
  const char* symbol = e.lattice.solutions[r.row].symbol;
  if (!r.determined) {
    AddPcFitLine(lines, "Refined PC (%s): not determinable", symbol);
    return lines;
  }
  const Vector3d pc = PcToShown(r.pc, yToX);
  const Vector3d sigma = PcToShown(r.sigma, yToX);
  AddPcFitLine(lines, "Refined PC (%s)= %.3f, %.3f, %.3f", symbol, pc.x, pc.y, pc.z);
  if (r.zDetermined)
    AddPcFitLine(lines, "\x92= %.4f, %.4f, %.4f", sigma.x, sigma.y, sigma.z);
  else
    AddPcFitLine(lines, "\x92= %.4f, %.4f, z kept", sigma.x, sigma.y);
  return lines;
}

}  // namespace varnex
