// Names of the 14 solutions, choosing a solution, indexing and the texts of the table rows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "crystal/lattice_calculator.h"

namespace {

using namespace varnex;

TEST(CrystalSystem, NamesAndSymbolsOfTheRows) {
  const char* const systems[kBravaisTypes] = {"Cubic",    "Cubic",    "Cubic",    "Hexagonal", "Rhombo.",
                                              "Tetragonal", "Tetragonal", "Orthorh.", "Orthorh.", "Orthorh.",
                                              "Orthorh.", "Monocl.",  "Monocl.",  "Triclinic"};
  const char* const symbols[kBravaisTypes] = {"cP", "cI", "cF", "hP", "hR", "tP", "tI",
                                              "oP", "oC", "oI", "oF", "mP", "mC", "aP"};
  LatticeCalculator calc;
  for (int r = 0; r < kBravaisTypes; ++r) {
    SCOPED_TRACE(r);
    EXPECT_STREQ(CrystalSystemName(r), systems[r]);
    EXPECT_STREQ(DefaultLatticeSymbol(r), symbols[r]);
    EXPECT_STREQ(calc.solutions[r].symbol, symbols[r]);
  }
  EXPECT_STREQ(CrystalSystemName(14), "");
}

Vector3d Unit3(float x, float y, float z) { return Normalize(Vector3d{x, y, z}); }

TEST(IndexDirection, SmallestIntegerTriples) {
  struct Case {
    const char* name;
    float cell;       // cubic cell edge of the basis
    Vector3d v;
    MillerIndex want;
  };
  const Case cases[] = {
      {"[111]",                         1,  {0.577f, 0.577f, 0.577f}, {1, 1, 1}},
      {"[120]",                         1,  {0.447f, 0.894f, 0},      {1, 2, 0}},
      {"[100]",                         1,  {1, 0, 0},                {1, 0, 0}},
      {"signs kept [-1 1 0]",           1,  Unit3(-1, 1, 0),          {-1, 1, 0}},
      {"[1 1 3]",                       1,  Unit3(1, 1, 3),           {1, 1, 3}},
      {"[3 2 1]",                       1,  Unit3(3, 2, 1),           {3, 2, 1}},
      // The zero threshold is relative to the largest coefficient: in a 20 Å cell the
      // coefficients of [1 1 5] are 0.0096, 0.0096 and 0.048 per Å, and an absolute 0.01 would
      // take both 1s for 0 and give [0 0 1].
      {"[1 0 3] in a 20 A cell",        20, Unit3(1, 0, 3),           {1, 0, 3}},
      {"[1 1 5] in a 20 A cell",        20, Unit3(1, 1, 5),           {1, 1, 5}},
      {"zero vector",                   1,  {0, 0, 0},                {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Vector3d basis[3] = {{c.cell, 0, 0}, {0, c.cell, 0}, {0, 0, c.cell}};
    EXPECT_EQ(IndexDirection(basis, c.v), c.want);
  }
}

TEST(IndexDirection, ObliqueBasis) {
  // Hexagonal real basis (a = 3, c = 5): a pole along a1 + 2 a2 + a3 indexes as [1 2 1], and on
  // the reciprocal basis a plane normal along b1 + b3 as (1 0 1).
  const Vector3d a[3] = {{3, 0, 0}, {-1.5f, 2.598076f, 0}, {0, 0, 5}};
  const Vector3d pole = Normalize(a[0] + a[1] * 2 + a[2]);
  EXPECT_EQ(IndexDirection(a, pole), (MillerIndex{1, 2, 1}));
  const Vector3d b[3] = {{1 / 3.0f, 0.19245f, 0}, {0, 0.3849f, 0}, {0, 0, 0.2f}};
  EXPECT_EQ(IndexDirection(b, Normalize(b[0] + b[2])), (MillerIndex{1, 0, 1}));
}

BravaisSolution CubicF(double a) {
  BravaisSolution s;
  s.found = 1;
  std::strcpy(s.symbol, "cF");
  s.basis[0] = {a, 0, 0};
  s.basis[1] = {0, a, 0};
  s.basis[2] = {0, 0, a};
  s.a = s.b = s.c = a;
  s.alpha = s.beta = s.gamma = 3.14159265358979 / 2;
  s.volume = a * a * a;
  s.angleDeviation = 0.004;
  s.lengthDeviation = 0.0002;
  return s;
}

TEST(SolutionTable, RowTexts) {
  const BravaisSolution si = CubicF(5.431);
  EXPECT_EQ(SolutionRowText(si, kCubicF),
            "Cubic, cF  a=5.431  b=5.431  c=5.431  \u03b1=90.0  \u03b2=90.0  \u03b3=90.0  Vol=160.2  "
            "a/b=1.000  c/b=1.000  \u03c6=0.00  \u03b4=0.000");
  // Orthorhombic rows show the angle deviation only; the triclinic row neither deviation.
  BravaisSolution o = si;
  std::strcpy(o.symbol, "oF");
  EXPECT_EQ(SolutionRowText(o, kOrthorhombicF).substr(0, 12), "Orthorh., oF");
  EXPECT_NE(SolutionRowText(o, kOrthorhombicF).find("\u03c6=0.00"), std::string::npos);
  EXPECT_EQ(SolutionRowText(o, kOrthorhombicF).find("\u03b4="), std::string::npos);
  BravaisSolution t = si;
  std::strcpy(t.symbol, "aP");
  const std::string tri = SolutionRowText(t, kTriclinic);
  EXPECT_EQ(tri.find("\u03c6="), std::string::npos);
  EXPECT_EQ(tri.find("\u03b4="), std::string::npos);
  // Pieces for the GL panel: glyph codes of the atlas, then the text.
  SolutionRowPiece pieces[kMaxRowPieces];
  ASSERT_EQ(SolutionRowPieces(si, kCubicF, pieces), 12);
  EXPECT_EQ(pieces[4].glyph, 128);
  EXPECT_STREQ(pieces[4].text, "=90.0");
  EXPECT_EQ(pieces[5].glyph, 129);
  EXPECT_EQ(pieces[6].glyph, 134);
  EXPECT_EQ(pieces[10].glyph, 133);
  EXPECT_EQ(pieces[11].glyph, 131);
  // A row not found stays empty.
  BravaisSolution none;
  EXPECT_EQ(SolutionRowText(none, kCubicP), "");
  EXPECT_EQ(SolutionRowPieces(none, kCubicP, pieces), 0);
}

// A ranked row ends with its rank, the p-value of its metric (marked "worse" when the data
// reject it) and sigma(a); the row texts before them stay as they were.
TEST(SolutionTable, RankedRowsShowRankConsistencyAndSigma) {
  struct Case {
    int rank;
    double pValue;
    bool consistent;
    const char* tail;
  };
  const Case cases[] = {
      {1, 0.53, true, "  #1  p=0.53  \u03c3a=0.0021"},
      {4, 0.0004, false, "  #4  p=4.0e-04  worse  \u03c3a=0.0021"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rank);
    BravaisSolution si = CubicF(5.431);
    si.rank = c.rank;
    si.pValue = c.pValue;
    si.consistent = c.consistent;
    si.sigma.a = 0.0021;
    const std::string text = SolutionRowText(si, kCubicF);
    const std::string head = "Cubic, cF  a=5.431  b=5.431  c=5.431  \u03b1=90.0  \u03b2=90.0  \u03b3=90.0  Vol=160.2  "
                             "a/b=1.000  c/b=1.000  \u03c6=0.00  \u03b4=0.000";
    EXPECT_EQ(text, head + c.tail);
    SolutionRowPiece pieces[kMaxRowPieces];
    const int n = SolutionRowPieces(si, kCubicF, pieces);
    EXPECT_EQ(pieces[n - 1].glyph, 146);
    EXPECT_STREQ(pieces[n - 1].text, "a=0.0021");
  }
}

TEST(SelectSolution, ReciprocalBasisOrNotFound) {
  LatticeCalculator calc;
  calc.solutions[kMonoclinicP] = CubicF(4);
  calc.solutions[kMonoclinicP].basis[2] = {1, 0, 4};   // oblique
  Vector3d b[3] = {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}};
  EXPECT_EQ(calc.SelectSolution(kCubicP, b), kClassNone);
  EXPECT_EQ(b[0], (Vector3d{9, 9, 9})) << "basis untouched when not found";
  EXPECT_EQ(calc.SelectSolution(kMonoclinicP, b), kClassMonoclinic);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const Vec3& a = calc.solutions[kMonoclinicP].basis[j];
      const double dot = b[i].x * a.x + b[i].y * a.y + b[i].z * a.z;
      EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-6);
    }
}

TEST(IndexPatternModel, PolesOnTheRealBasisTracesOnTheReciprocal) {
  // Orthorhombic a = 3, b = 4, c = 5 along the axes.
  BravaisSolution s;
  s.found = 1;
  s.basis[0] = {3, 0, 0};
  s.basis[1] = {0, 4, 0};
  s.basis[2] = {0, 0, 5};
  PatternModel m;
  const Vector3d poles[2] = {Normalize(Vector3d{3, 4, 0}), Normalize(Vector3d{3, 0, 10})};
  m.drawnPoles = poles;
  m.drawnPoleCount = 2;
  m.traceCount = 2;
  m.planeNormal[0] = Normalize(Vector3d{1 / 3.0f, 1 / 4.0f, 0});
  m.planeNormal[1] = Normalize(Vector3d{0, 0, 1 / 5.0f});
  IndexPatternModel(s, m);
  EXPECT_EQ(m.poleIndices[0], (MillerIndex{1, 1, 0}));
  EXPECT_EQ(m.poleIndices[1], (MillerIndex{1, 0, 2}));
  EXPECT_EQ(m.traceIndices[0], (MillerIndex{1, 1, 0}));
  EXPECT_EQ(m.traceIndices[1], (MillerIndex{0, 0, 1}));
}

}  // namespace
