// Choosing a lattice solution, indexing poles [uvw] and traces (hkl) with it, and the texts of the
// "Lattice solutions" table.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "crystal/lattice_calculator.h"
#include "crystal/lattice_math.h"

namespace varnex {

using namespace latmath;

namespace {

constexpr double kRadToDeg = 57.29577791868205;

constexpr int kGlyphAlpha = 128, kGlyphBeta = 129, kGlyphDelta = 131, kGlyphPhi = 133,
              kGlyphGamma = 134, kGlyphSigma = 146;

}  // namespace

int LatticeCalculator::SelectSolution(int row, Vector3d reciprocal[3]) const {
  if (row < 0 || row >= kBravaisTypes || !solutions[row].found) return kClassNone;
  Vec3 dual[3];
  Dual(solutions[row].basis, dual);
  // The dual of a left-handed basis comes out with the same handedness; either way b_i . a_j = 1
  // for i = j, which is all that indexing needs.
  for (int k = 0; k < 3; ++k) reciprocal[k] = ToFloat(dual[k]);
  return CrystalClassOfRow(row);
}

// Coefficients of v in the basis, then the smallest integer triple within 0.05 of a multiple of
// them. The coefficients are taken relative to the largest, so that the 0.01 "zero" threshold
// does not depend on the cell size (a direction in a 20 Å cell has coefficients near 0.05/Å).
MillerIndex IndexDirection(const Vector3d basis[3], const Vector3d& v) {
  const Vec3 b[3] = {FromFloat(basis[0]), FromFloat(basis[1]), FromFloat(basis[2])};
  const double volume = Triple(b[0], b[1], b[2]);
  if (volume == 0) return {};
  Vec3 dual[3];
  Dual(b, dual);
  const Vec3 u = FromFloat(v);
  double x[3] = {Dot(u, dual[0]), Dot(u, dual[1]), Dot(u, dual[2])};
  double r = std::fmax(std::fabs(x[0]), std::fmax(std::fabs(x[1]), std::fabs(x[2])));
  if (!(r > 0) || !std::isfinite(r)) return {};
  for (double& c : x) c /= r;
  // R >= S >= U of the absolute values.
  double s3[3] = {std::fabs(x[0]), std::fabs(x[1]), std::fabs(x[2])};
  if (s3[0] < s3[1]) std::swap(s3[0], s3[1]);
  if (s3[1] < s3[2]) std::swap(s3[1], s3[2]);
  if (s3[0] < s3[1]) std::swap(s3[0], s3[1]);
  const double R = s3[0], S = s3[1], U = s3[2];
  auto nearInteger = [](double q) { return std::fabs(q - std::round(q)) < 0.05; };
  double w;
  if (S < 0.01 && U < 0.01) {
    w = R;
  } else if (U > 0.01) {
    w = U / 19;
    for (int j = 1; j <= 19; ++j) {
      double t = U / j;
      if (nearInteger(R / t) && nearInteger(S / t)) {
        w = t;
        break;
      }
    }
  } else {
    w = S / 19;
    for (int j = 1; j <= 19; ++j) {
      w = S / j;
      if (nearInteger(R / w)) break;
    }
  }
  return {int32_t(std::lround(x[0] / w)), int32_t(std::lround(x[1] / w)),
          int32_t(std::lround(x[2] / w))};
}

void IndexDirections(const Vector3d basis[3], const Vector3d* vectors, int count,
                     MillerIndex* indices) {
  for (int i = 0; i < count; ++i) indices[i] = IndexDirection(basis, vectors[i]);
}

void IndexPatternModel(const BravaisSolution& solution, PatternModel& model) {
  if (!solution.found) return;
  Vector3d real[3], reciprocal[3];
  Vec3 dual[3];
  Dual(solution.basis, dual);
  for (int k = 0; k < 3; ++k) {
    real[k] = ToFloat(solution.basis[k]);
    reciprocal[k] = ToFloat(dual[k]);
  }
  if (model.drawnPoles) {
    const int n = std::min<int>(model.drawnPoleCount, kMaxPoles);
    IndexDirections(real, model.drawnPoles, n, model.poleIndices.data());
  }
  const int t = std::min<int>(model.traceCount, kMaxTraces);
  IndexDirections(reciprocal, model.planeNormal.data(), t, model.traceIndices.data());
}

const char* GlyphUtf8(int glyph) {
  switch (glyph) {
    case kGlyphAlpha: return "\xCE\xB1";   // U+03B1
    case kGlyphBeta: return "\xCE\xB2";    // U+03B2
    case kGlyphDelta: return "\xCE\xB4";   // U+03B4
    case kGlyphPhi: return "\xCF\x86";     // U+03C6
    case kGlyphGamma: return "\xCE\xB3";   // U+03B3
    case 144: return "\xCE\xB8";           // U+03B8 theta
    case kGlyphSigma: return "\xCF\x83";   // U+03C3
    case 160: return "\xE2\x89\xA5";       // U+2265
    default: return "";
  }
}

int SolutionRowPieces(const BravaisSolution& s, int row, SolutionRowPiece pieces[kMaxRowPieces]) {
  if (!s.found || row < 0 || row >= kBravaisTypes) return 0;
  int n = 0;
  auto add = [&](int glyph, const char* fmt, double value) {
    SolutionRowPiece& p = pieces[n++];
    p.glyph = glyph;
    std::snprintf(p.text, sizeof p.text, fmt, value);
  };
  {
    SolutionRowPiece& p = pieces[n++];
    p.glyph = 0;
    std::snprintf(p.text, sizeof p.text, "%s, %s", CrystalSystemName(row), s.symbol);
  }
  if (s.scaleUnknown) {
    // The shape only: the axial ratios on a = 1.
    SolutionRowPiece& p = pieces[n++];
    p.glyph = 0;
    std::snprintf(p.text, sizeof p.text, "a:b:c=1:%.3f:%.3f", s.a > 0 ? s.b / s.a : 0.0,
                  s.a > 0 ? s.c / s.a : 0.0);
  } else {
    add(0, "a=%.3f", s.a);
    add(0, "b=%.3f", s.b);
    add(0, "c=%.3f", s.c);
  }
  add(kGlyphAlpha, "=%.1f", s.alpha * kRadToDeg);
  add(kGlyphBeta, "=%.1f", s.beta * kRadToDeg);
  add(kGlyphGamma, "=%.1f", s.gamma * kRadToDeg);
  if (s.scaleUnknown) {
    SolutionRowPiece& p = pieces[n++];
    p.glyph = 0;
    std::snprintf(p.text, sizeof p.text, "scale unknown");
  } else {
    add(0, "Vol=%.1f", s.volume);
  }
  add(0, "a/b=%.3f", s.b != 0 ? s.a / s.b : 0.0);
  add(0, "c/b=%.3f", s.b != 0 ? s.c / s.b : 0.0);
  if (row != kTriclinic) add(kGlyphPhi, "=%.2f", s.angleDeviation);
  if (row <= kTetragonalI) add(kGlyphDelta, "=%.3f", s.lengthDeviation);
  if (s.rank > 0) {
    add(0, "#%.0f", double(s.rank));
    add(0, s.pValue >= 0.01 ? "p=%.2f" : "p=%.1e", s.pValue);
    if (!s.consistent) add(0, "worse", 0.0);
    if (!s.scaleUnknown) add(kGlyphSigma, "a=%.4f", s.sigma.a);
  }
  return n;
}

std::string SolutionRowText(const BravaisSolution& s, int row) {
  SolutionRowPiece pieces[kMaxRowPieces];
  const int n = SolutionRowPieces(s, row, pieces);
  std::string text;
  for (int i = 0; i < n; ++i) {
    if (i) text += "  ";
    text += GlyphUtf8(pieces[i].glyph);
    text += pieces[i].text;
  }
  return text;
}

}  // namespace varnex
