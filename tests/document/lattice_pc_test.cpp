// The PC refined with the lattice as the frame runs it: synthetic projects drawn with a known PC
// and opened with a wrong one, the lattice search, the chosen row, the panel's lines and "Adopt".
#include "document/lattice_pc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "crystal/lattice_calculator.h"
#include "document/editing.h"
#include "document/engine.h"
#include "document/frame.h"
#include "support/synthetic_pattern.h"

namespace varnex {
namespace {

const Vector3d kTruePc{0.47f, 0.44f, 0.62f};
// Off by (0.008, -0.006, 0.01): the search still finds the true row within its 1 degree / 2 %.
const Vector3d kDeclaredShown{0.478f, 0.434f, 0.630f};

struct Case {
  const char* name;
  testsupport::CellParameters cell;
  char centring;
  int row;
};

// One crystal of each crystal system.
const Case kCases[] = {
    {"cubic Si", {5.431, 5.431, 5.431, 90, 90, 90}, 'F', kCubicF},
    {"hexagonal Mg", {3.209, 3.209, 5.211, 90, 90, 120}, 'P', kHexagonalP},
    {"rhombohedral Bi", {4.7459, 4.7459, 4.7459, 57.23, 57.23, 57.23}, 'P', kRhombohedral},
    {"tetragonal beta-Sn", {5.8318, 5.8318, 3.1818, 90, 90, 90}, 'I', kTetragonalI},
    {"orthorhombic forsterite", {4.756, 10.207, 5.980, 90, 90, 90}, 'P', kOrthorhombicP},
    {"monoclinic monazite", {6.79, 7.02, 6.47, 90, 103.4, 90}, 'P', kMonoclinicP},
    {"triclinic chalcanthite", {6.12, 10.69, 5.96, 97.6, 107.2, 77.3}, 'P', kTriclinic},
};

// The project of `c` drawn with the PC at kTruePc, opened with the PC at kDeclaredShown.
std::unique_ptr<Engine> OpenWithWrongPc(const Case& c, bool refine) {
  auto e = std::make_unique<Engine>();
  testsupport::SyntheticOptions o;
  o.cell = c.cell;
  o.centring = c.centring;
  o.orientation = testsupport::EulerOrientation(12, 41, 63);
  o.pc = kTruePc;
  o.maxTraces = 30;
  testsupport::BuildSyntheticPattern(*e, o);
  SetPcFromShown(*e, kDeclaredShown.x, kDeclaredShown.y, kDeclaredShown.z);
  e->latticeSearchEnabled = 1;
  e->refinePcWithLattice = refine ? 1 : 0;
  RunComputeStages(*e);
  return e;
}

float Off(const Vector3d& a, const Vector3d& b) {
  return std::max({std::fabs(a.x - b.x), std::fabs(a.y - b.y), std::fabs(a.z - b.z)});
}

TEST(PcRefinedWithTheLattice, TheChosenRowGivesBackTheTruePcInEveryCrystalSystem) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto e = OpenWithWrongPc(c, true);
    ASSERT_TRUE(e->lattice.solutions[c.row].found);
    ChooseLatticeSolution(*e, c.row, e->lattice.solutions);
    RunComputeStages(*e);
    const PcRefinement& r = e->pcRefinement;
    ASSERT_EQ(r.row, c.row);
    ASSERT_TRUE(r.determined);
    EXPECT_TRUE(r.zDetermined);
    EXPECT_LT(Off(r.pc, kTruePc), 0.003f) << r.pc.x << " " << r.pc.y << " " << r.pc.z;
    EXPECT_EQ(r.declared, e->model.pc);
    EXPECT_GT(Off(r.declared, kTruePc), 0.005f);

    // The panel's lines: the declared PC, the refined one with the row, its sigmas.
    const PcFitLines lines = PcRefinementLines(*e);
    ASSERT_EQ(lines.count, kPcRefinementLines);
    EXPECT_EQ(lines[0], "Declared PC= 0.478, 0.434, 0.630");
    const std::string expected = std::string("Refined PC (") + e->lattice.solutions[c.row].symbol + ")= 0.470, 0.440, 0.620";
    EXPECT_EQ(lines[1], expected);
    float sx = 0, sy = 0, sz = 0;
    ASSERT_EQ(std::sscanf(std::string(lines[2]).c_str(), "\x92= %f, %f, %f", &sx, &sy, &sz), 3) << lines[2];
    EXPECT_GT(sx, 0);
    EXPECT_LT(sz, float(kMaxPcSigma));

    // "Adopt" sets the PC to it (three decimals, as the fields hold it); refined again from
    // there, the lattice gives the same PC.
    Vector3d shown{};
    ASSERT_TRUE(AdoptRefinedPc(*e, &shown));
    EXPECT_EQ(e->model.pcShown, shown);
    EXPECT_LT(Off(e->model.pc, kTruePc), 0.0006f);
    EXPECT_EQ(e->requests.pcChanged, 1);
    RunComputeStages(*e);
    ASSERT_TRUE(e->pcRefinement.determined);
    EXPECT_LT(Off(e->pcRefinement.pc, kTruePc), 0.003f);
  }
}

// Without a chosen row the row ranked first is refined; without the search there is nothing.
TEST(PcRefinedWithTheLattice, TakesTheChosenRowElseTheBest) {
  auto e = OpenWithWrongPc(kCases[0], true);
  ASSERT_EQ(e->model.selectedSolutionIndex, -1);
  ASSERT_GE(e->lattice.bestRow, 0);
  EXPECT_EQ(PcRefinementRow(*e), e->lattice.bestRow);
  EXPECT_EQ(e->pcRefinement.row, e->lattice.bestRow);
  ASSERT_TRUE(e->lattice.solutions[kTriclinic].found);
  ChooseLatticeSolution(*e, kTriclinic, e->lattice.solutions);
  RunComputeStages(*e);
  EXPECT_EQ(e->pcRefinement.row, kTriclinic);
  EXPECT_EQ(PcRefinementRow(*e), kTriclinic);

  e->latticeSearchEnabled = 0;
  RunComputeStages(*e);
  EXPECT_EQ(PcRefinementRow(*e), -1);
  EXPECT_EQ(e->pcRefinement.row, -1);
  EXPECT_FALSE(e->pcRefinement.determined);
  const PcFitLines lines = PcRefinementLines(*e);
  ASSERT_EQ(lines.count, 2);
  EXPECT_EQ(lines[1], "Refined PC: no lattice solution");
  const Vector3d before = e->model.pc;
  EXPECT_FALSE(AdoptRefinedPc(*e));
  EXPECT_EQ(e->model.pc, before);
}

// Switched off (the default), the refinement leaves no trace: the same solutions, indices and PC
// as with it on, no lines for the panel, and "Adopt" of it does nothing.
TEST(PcRefinedWithTheLattice, SwitchedOffChangesNothing) {
  EXPECT_EQ(Engine().refinePcWithLattice, 0);
  for (const Case& c : {kCases[0], kCases[4]}) {
    SCOPED_TRACE(c.name);
    auto off = OpenWithWrongPc(c, false);
    auto on = OpenWithWrongPc(c, true);
    for (Engine* e : {off.get(), on.get()}) {
      ChooseLatticeSolution(*e, c.row, e->lattice.solutions);
      RunComputeStages(*e);
    }
    ASSERT_TRUE(on->pcRefinement.determined);
    EXPECT_EQ(off->pcRefinement.row, -1);
    EXPECT_FALSE(off->pcRefinement.ran);
    EXPECT_EQ(PcRefinementLines(*off).count, 0);
    EXPECT_EQ(off->model.pc, on->model.pc);
    for (int row = 0; row < kBravaisTypes; ++row) {
      const BravaisSolution& a = off->lattice.solutions[row];
      const BravaisSolution& b = on->lattice.solutions[row];
      EXPECT_EQ(a.found, b.found) << row;
      EXPECT_EQ(a.a, b.a) << row;
      EXPECT_EQ(a.rank, b.rank) << row;
      EXPECT_EQ(a.pValue, b.pValue) << row;
    }
    for (int t = 0; t < off->model.traceCount; ++t) EXPECT_EQ(off->model.traceIndices[t], on->model.traceIndices[t]);
    const Vector3d before = off->model.pc;
    EXPECT_FALSE(AdoptRefinedPc(*off));
    EXPECT_EQ(off->model.pc, before);
  }
}

// Widths derived along zones were derived with the declared PC: they are not handed on as
// measurements, so a cubic pattern with one measured width is refined from its directions.
TEST(PcRefinedWithTheLattice, DerivedWidthsAreNotMeasurements) {
  auto e = std::make_unique<Engine>();
  testsupport::SyntheticOptions o;
  o.cell = {5.431, 5.431, 5.431, 90, 90, 90};
  o.centring = 'F';
  o.orientation = testsupport::EulerOrientation(12, 41, 63);
  o.pc = kTruePc;
  o.maxTraces = 30;
  o.bandConnections = true;
  const testsupport::SyntheticPattern p = testsupport::BuildSyntheticPattern(*e, o);
  ASSERT_GE(p.bandConnectionCount, 5);
  SetPcFromShown(*e, kDeclaredShown.x, kDeclaredShown.y, kDeclaredShown.z);
  e->latticeSearchEnabled = 1;
  e->refinePcWithLattice = 1;
  RunComputeStages(*e);
  ASSERT_TRUE(e->lattice.solutions[kCubicF].found);
  ChooseLatticeSolution(*e, kCubicF, e->lattice.solutions);
  RunComputeStages(*e);
  const PcRefinement& r = e->pcRefinement;
  ASSERT_TRUE(r.determined);
  EXPECT_EQ(r.widths, 1);
  EXPECT_LT(Off(r.pc, kTruePc), 0.003f);
}

}  // namespace
}  // namespace varnex
