// The search for a conventional cell of each of the 14 Bravais types: a reduced basis from the
// shortest reciprocal vectors, the real-space lattice vectors i a1 + j a2 + k a3 (i, j, k in
// -2..2), and the triples of them that are perpendicular, equal or at 120 degrees within the
// tolerances. Every lattice vector keeps its integer coefficients, so volumes are exact
// determinants and centrings exact parity tests.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <spglib.h>

#include "crystal/bragg.h"
#include "crystal/lattice_calculator.h"
#include "crystal/lattice_math.h"

namespace varnex {

using namespace latmath;

namespace {

constexpr double kDeg = 57.29577951308232;
constexpr double kIndependentCos = 0.995;   // 5.7 degrees
constexpr double kParallelCos = 0.9999;     // lattice vectors closer than 0.81 degree are one
// A rhombohedral cell within the tolerances gives hexagonal axes (differences and the sum of its
// vectors) whose angles and lengths deviate up to about twice as much; the guard on that
// setting allows for it.
constexpr double kHexSettingSlack = 2.0;
// The rows tried under a shifted PC: those found within the tolerances widened by this many
// times the distortion the PC's sigma gives; the shift accepted below this chi^2 of its three
// components (99 % of chi^2 with 3 degrees of freedom).
constexpr double kPcSearchSlack = 2.0;
constexpr double kPcShiftChi2 = 11.34;

struct RowName {
  const char* system;
  const char* symbol;
  int crystalClass;
};
const RowName kRows[kBravaisTypes] = {
    // system         symbol  class
    {"Cubic",         "cP",   kClassCubic},
    {"Cubic",         "cI",   kClassCubic},
    {"Cubic",         "cF",   kClassCubic},
    {"Hexagonal",     "hP",   kClassHexagonal},
    {"Rhombo.",       "hR",   kClassRhombohedral},
    {"Tetragonal",    "tP",   kClassTetragonal},
    {"Tetragonal",    "tI",   kClassTetragonal},
    {"Orthorh.",      "oP",   kClassOrthorhombic},
    {"Orthorh.",      "oC",   kClassOrthorhombic},
    {"Orthorh.",      "oI",   kClassOrthorhombic},
    {"Orthorh.",      "oF",   kClassOrthorhombic},
    {"Monocl.",       "mP",   kClassMonoclinic},
    {"Monocl.",       "mC",   kClassMonoclinic},
    {"Triclinic",     "aP",   kClassTriclinic},
};

void SetSymbol(BravaisSolution& s, const char* text) {
  std::strncpy(s.symbol, text, sizeof s.symbol - 1);
  s.symbol[sizeof s.symbol - 1] = 0;
}

// a, b, c and alpha = angle(b, c), beta = angle(a, c), gamma = angle(a, b) of the basis.
void SetCellParameters(BravaisSolution& s) {
  s.a = Norm(s.basis[0]);
  s.b = Norm(s.basis[1]);
  s.c = Norm(s.basis[2]);
  s.alpha = AngleRad(s.basis[1], s.basis[2]);
  s.beta = AngleRad(s.basis[0], s.basis[2]);
  s.gamma = AngleRad(s.basis[0], s.basis[1]);
}

bool EqualLengths(double x, double y, double tolL) { return std::fabs(x - y) < tolL * (x + y) / 2; }

void SortByLength(Vec3& b1, Vec3& b2, Vec3& b3) {
  for (int pass = 0; pass < 2; ++pass) {
    if (Norm(b2) > Norm(b3)) std::swap(b2, b3);
    if (Norm(b1) > Norm(b2)) std::swap(b1, b2);
  }
}

// Moves v along b to the shortest of v + i b, i = -5..5 (a later candidate wins ties within 1e-5).
Vec3 Shorten(const Vec3& v, const Vec3& b) {
  Vec3 best = v;
  double bestLength = Norm(v);
  for (int i = -5; i <= 5; ++i) {
    Vec3 c = Add(v, Scale(b, double(i)));
    double l = Norm(c);
    if (l < bestLength + 1e-5) {
      best = c;
      bestLength = l;
    }
  }
  return best;
}

void ShortenRound(Vec3& b1, Vec3& b2, Vec3& b3) {
  b3 = Shorten(b3, b1);
  b2 = Shorten(b2, b1);
  b3 = Shorten(b3, b2);
}

int Det3(const int8_t a[3], const int8_t b[3], const int8_t c[3]) {
  return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
         a[2] * (b[0] * c[1] - b[1] * c[0]);
}

// Bit sets over the lattice-vector list.
struct Bits {
  uint64_t w[2] = {0, 0};
  void Set(int i) { w[i >> 6] |= uint64_t(1) << (i & 63); }
  bool Test(int i) const { return (w[i >> 6] >> (i & 63)) & 1; }
};
static_assert(kMaxLatticeVectors <= 128);

// Calls f(k) for every set bit k > j of (a & b).
template <typename F>
void ForCommonAbove(const Bits& a, const Bits& b, int j, F&& f) {
  for (int word = (j + 1) >> 6; word < 2; ++word) {
    uint64_t m = a.w[word] & b.w[word];
    if (word == ((j + 1) >> 6)) {
      int shift = (j + 1) & 63;
      m &= shift ? ~((uint64_t(1) << shift) - 1) : ~uint64_t(0);
    }
    while (m) {
      int bit = __builtin_ctzll(m);
      f(word * 64 + bit);
      m &= m - 1;
    }
  }
}

}  // namespace

const char* CrystalSystemName(int row) {
  return (row >= 0 && row < kBravaisTypes) ? kRows[row].system : "";
}
const char* DefaultLatticeSymbol(int row) {
  return (row >= 0 && row < kBravaisTypes) ? kRows[row].symbol : "";
}
int CrystalClassOfRow(int row) {
  return (row >= 0 && row < kBravaisTypes) ? kRows[row].crystalClass : kClassNone;
}

std::array<Vec3, 3> ReduceBasis(const Vec3& v1, const Vec3& v2, const Vec3& v3, double tolerance) {
  Vec3 b1 = v1, b2 = v2, b3 = v3;
  SortByLength(b1, b2, b3);
  ShortenRound(b1, b2, b3);
  for (int round = 0; round < 3; ++round) {
    SortByLength(b1, b2, b3);
    ShortenRound(b1, b2, b3);
  }
  SortByLength(b1, b2, b3);
  // Pairwise reduction leaves a basis such as three vectors at 120 degrees with a short sum;
  // Minkowski reduction in 3D also asks that b_k +- b_i +- b_j be no shorter than b_k.
  for (int pass = 0; pass < 50; ++pass) {
    bool changed = false;
    Vec3* b[3] = {&b1, &b2, &b3};
    for (int k = 2; k >= 0 && !changed; --k) {
      const Vec3& p = *b[(k + 1) % 3];
      const Vec3& q = *b[(k + 2) % 3];
      for (int s = 0; s < 4 && !changed; ++s) {
        Vec3 c = Add(*b[k], Add(Scale(p, (s & 1) ? -1.0 : 1.0), Scale(q, (s & 2) ? -1.0 : 1.0)));
        if (Norm(c) < Norm(*b[k]) * (1 - tolerance)) {
          *b[k] = c;
          changed = true;
        }
      }
    }
    // A pairwise step can also still shorten after a replacement.
    for (int round = 0; round < 2; ++round) {
      Vec3 o1 = b1, o2 = b2, o3 = b3;
      SortByLength(b1, b2, b3);
      ShortenRound(b1, b2, b3);
      if (Norm(b1) < Norm(o1) * (1 - tolerance) || Norm(b2) < Norm(o2) * (1 - tolerance) ||
          Norm(b3) < Norm(o3) * (1 - tolerance))
        changed = true;
    }
    SortByLength(b1, b2, b3);
    if (!changed) break;
  }
  return {b1, b2, b3};
}

LatticeCalculator::LatticeCalculator() {
  for (int r = 0; r < kBravaisTypes; ++r) SetSymbol(solutions[r], kRows[r].symbol);
}

// g1 the shortest vector, g2 the first that leaves g1's direction by 5.7 degrees, g3 the first
// whose plane with g1 leaves the plane (g1, g2) by 5.7 degrees. Taking g2 as simply the second
// entry would let a near-copy of g1 (noisy widths scatter copies beyond the 0.5 degree merge)
// span a collapsed cell.
bool LatticeCalculator::ChooseReciprocalBasis() {
  const int n = shortestVectorCount;
  if (n < 3) return false;
  auto pick = [&](int limit, int& i2, int& i3) {
    const Vec3 u0 = Unit(shortestVectors[0].u);
    i2 = -1;
    i3 = -1;
    Vec3 plane{};
    for (int k = 1; k < limit; ++k) {
      const Vec3 uk = Unit(shortestVectors[k].u);
      if (std::fabs(Dot(u0, uk)) >= kIndependentCos) continue;
      if (i2 < 0) {
        i2 = k;
        plane = Unit(Cross(u0, uk));
        continue;
      }
      if (std::fabs(Dot(Unit(Cross(u0, uk)), plane)) < kIndependentCos) {
        i3 = k;
        return true;
      }
    }
    return false;
  };
  int i2, i3;
  // The first 30 entries normally suffice; when they all lie in one zone, look further.
  if (!pick(std::min(n, kBasisSearchDepth), i2, i3) && !pick(n, i2, i3)) return false;
  const int idx[3] = {0, i2, i3};
  for (int a = 0; a < 3; ++a)
    reciprocalBasis[a] = Scale(shortestVectors[idx[a]].u, 1.0 / shortestVectors[idx[a]].d);
  return true;
}

int LatticeCalculator::Determinant(const VectorTriple& t) const {
  return std::abs(Det3(latticeVectors[t.i].n, latticeVectors[t.j].n, latticeVectors[t.k].n));
}

// Combinations with coefficients -2..2: -1..1 misses conventional cells such as oC with b > sqrt 3 a
// (alpha-uranium) or oF with one long axis (alpha-sulphur). Of nearly parallel combinations (same
// sign) the shorter stays.
void LatticeCalculator::BuildLatticeVectors() {
  latticeVectorCount = 0;
  constexpr int r = kLatticeCoefficientRange;
  for (int i = -r; i <= r; ++i)
    for (int j = -r; j <= r; ++j)
      for (int k = -r; k <= r; ++k) {
        if (i == 0 && j == 0 && k == 0) continue;
        LatticeVector lv;
        lv.v = Combine(realBasis, i, j, k);
        lv.length = Norm(lv.v);
        lv.unit = Scale(lv.v, 1.0 / lv.length);
        lv.n[0] = int8_t(i);
        lv.n[1] = int8_t(j);
        lv.n[2] = int8_t(k);
        bool merged = false;
        for (int e = 0; e < latticeVectorCount; ++e) {
          if (Dot(latticeVectors[e].unit, lv.unit) > kParallelCos) {
            if (lv.length < latticeVectors[e].length) latticeVectors[e] = lv;
            merged = true;
            break;
          }
        }
        if (!merged && latticeVectorCount < kMaxLatticeVectors)
          latticeVectors[latticeVectorCount++] = lv;
      }
}

static_assert(sizeof(ShortestVector) == 4 * sizeof(double), "shortest vectors are compared as bytes");

bool LatticeCalculator::SearchInputsUnchanged(double tolA, double tolL) const {
  auto same = [](double x, double y) { return std::bit_cast<uint64_t>(x) == std::bit_cast<uint64_t>(y); };
  if (!searchInputsKept_ || !same(tolA, lastTolA_) || !same(tolL, lastTolL_) ||
      refineWithBands != lastRefine_ || derivedWidthBands != lastDerived_ ||
      !same(pcSigma, lastFloors_[0]) || !same(pcDistance, lastFloors_[1]) ||
      !same(directionSigma, lastFloors_[2]) || !same(widthSigma, lastFloors_[3]) ||
      !same(widthSystematic, lastFloors_[4]) ||
      shortestVectorCount != lastShortestCount_ ||
      measuredCount != lastMeasuredCount_ || widthBandCount_ != lastWidthBandCount_ ||
      scaleKnown != lastScaleKnown_)
    return false;
  for (int i = 0; i < widthBandCount_; ++i) {
    const WidthBand& x = widthBands_[i];
    const WidthBand& y = lastWidthBands_[i];
    if (x.trace != y.trace || !same(x.g, y.g) || !same(x.normal.x, y.normal.x) ||
        !same(x.normal.y, y.normal.y) || !same(x.normal.z, y.normal.z))
      return false;
  }
  const int nv = std::clamp(int(shortestVectorCount), 0, kMaxShortestVectors);
  if (std::memcmp(shortestVectors.data(), lastShortest_.data(), sizeof(ShortestVector) * size_t(nv)) != 0)
    return false;
  // Field by field: the padding after `trace` is not part of the value.
  const int nb = std::clamp(int(measuredCount), 0, kMaxTraces);
  for (int i = 0; i < nb; ++i) {
    const MeasuredBand& x = measuredBands[i];
    const MeasuredBand& y = lastMeasured_[i];
    if (x.trace != y.trace || !same(x.d, y.d) || !same(x.normal.x, y.normal.x) ||
        !same(x.normal.y, y.normal.y) || !same(x.normal.z, y.normal.z))
      return false;
  }
  return true;
}

void LatticeCalculator::KeepSearchInputs(double tolA, double tolL) {
  lastTolA_ = tolA;
  lastTolL_ = tolL;
  lastRefine_ = refineWithBands;
  lastDerived_ = derivedWidthBands;
  lastFloors_[0] = pcSigma;
  lastFloors_[1] = pcDistance;
  lastFloors_[2] = directionSigma;
  lastFloors_[3] = widthSigma;
  lastFloors_[4] = widthSystematic;
  lastShortestCount_ = shortestVectorCount;
  lastMeasuredCount_ = measuredCount;
  const int nv = std::clamp(int(shortestVectorCount), 0, kMaxShortestVectors);
  std::memcpy(lastShortest_.data(), shortestVectors.data(), sizeof(ShortestVector) * size_t(nv));
  const int nb = std::clamp(int(measuredCount), 0, kMaxTraces);
  for (int i = 0; i < nb; ++i) lastMeasured_[i] = measuredBands[i];
  for (int r = 0; r < kBravaisTypes; ++r) lastSolutions_[r] = solutions[r];
  lastBestRow_ = bestRow;
  lastDataSigma_ = dataSigma;
  lastDirectionScatter_ = directionScatter;
  lastScale_ = scale;
  lastScaleKnown_ = scaleKnown;
  lastWidthBandCount_ = widthBandCount_;
  for (int i = 0; i < widthBandCount_; ++i) lastWidthBands_[i] = widthBands_[i];
  searchInputsKept_ = true;
}

// The search reads only the shortest vectors, the measured bands, the tolerances and the
// refinement switch; when none of them changed, the previous solutions are the answer.
void LatticeCalculator::LatticeSearch(double tolA, double tolL) {
  if (SearchInputsUnchanged(tolA, tolL)) {
    for (int r = 0; r < kBravaisTypes; ++r) solutions[r] = lastSolutions_[r];
    bestRow = lastBestRow_;
    dataSigma = lastDataSigma_;
    directionScatter = lastDirectionScatter_;
    scale = lastScale_;
    Publish();
    return;
  }
  SearchInFull(tolA, tolL);
  ++latticeSearchRuns;
  KeepSearchInputs(tolA, tolL);
}

void LatticeCalculator::SearchInFull(double tolA, double tolL) {
  for (int r = 0; r < kBravaisTypes; ++r) {
    BravaisSolution& s = solutions[r];
    s = BravaisSolution{};
    SetSymbol(s, kRows[r].symbol);
  }
  latticeVectorCount = orthogonalCount = oneAxisCount = 0;
  primitiveVolume = 0;
  const bool picked = ChooseReciprocalBasis();
  // 1'. Refinement over every measured band: the three short vectors carry all their errors,
  // while the fit to all bands averages them out.
  refinement = Refinement{};
  if (refineWithBands) RefineFromBands();
  if (refinement.done) {
    for (int k = 0; k < 3; ++k) reciprocalBasis[k] = refinement.basis[k];
  } else if (!picked) {
    Publish();
    return;
  }
  // 2-3. Reduced reciprocal basis and its real-space dual, itself reduced so that the -2..2
  // combinations reach every conventional cell of moderate axial ratio.
  const Vec3 fitted[3] = {reciprocalBasis[0], reciprocalBasis[1], reciprocalBasis[2]};
  PrepareLattice(fitted);
  FindTriclinic();
  if (unitDeterminant_ == 0) {
    Publish();
    return;
  }
  RowSearches(tolA, tolL);
  if (refinement.done) FindWithinPcError(tolA, tolL);
  // Figures of every solution, the cell under each row's metric and the ranking.
  bestRow = -1;
  dataSigma = directionScatter = 0;
  if (refinement.done) {
    for (int row = 0; row < kBravaisTypes; ++row)
      if (solutions[row].found) SolutionFigures(row);
    const double factor = EstimateScale();
    RankSolutions();
    ApplyScale(factor);
  } else {
    scale = ScaleEstimate{};
  }
  Publish();
}

void LatticeCalculator::PrepareLattice(const Vec3 reciprocal[3]) {
  std::array<Vec3, 3> r = ReduceBasis(reciprocal[0], reciprocal[1], reciprocal[2]);
  for (int a = 0; a < 3; ++a) reciprocalBasis[a] = r[a];
  Vec3 dual[3];
  Dual(reciprocalBasis, dual);
  std::array<Vec3, 3> a = ReduceBasis(dual[0], dual[1], dual[2]);
  for (int k = 0; k < 3; ++k) realBasis[k] = a[k];
  basisVolume_ = std::fabs(Triple(realBasis[0], realBasis[1], realBasis[2]));
  BuildLatticeVectors();
}

// Every row but the triclinic one (found by FindTriclinic, which sets V0), in order; with
// `only` set, the search that finds that row alone (the others stay not found).
void LatticeCalculator::RowSearches(double tolA, double tolL, int only) {
  for (int r = 0; r < kTriclinic; ++r) {
    BravaisSolution& s = solutions[r];
    s = BravaisSolution{};
    SetSymbol(s, kRows[r].symbol);
  }
  const bool all = only < 0;
  if (all || only == kRhombohedral) FindRhombohedral(tolA, tolL);
  if (all || only != kRhombohedral) CollectPerpendicularTriples(tolA);
  if (all || (only <= kOrthorhombicF && only != kHexagonalP && only != kRhombohedral))
    FindOrthogonalSolutions(tolL);
  if (all || only == kHexagonalP) FindHexagonal(tolA, tolL);
  if (all || only == kMonoclinicP || only == kMonoclinicC) FindMonoclinic(tolA);
  ApplyExclusions(tolL);
  ConventionalSettings();
}

// Rows the tolerances miss only through the error of the PC. A PC off by u shears every plane
// normal alike, and the free fit's lattice with them (see PcShiftForRow): seen from a PC 0.005
// off at distance 0.6, a cubic lattice can show lengths 1 % and angles half a degree off its
// metric, all of it one way, however many bands there are. Each row found within tolerances
// widened by kPcSearchSlack times that distortion, but not within the tolerances themselves,
// gets the PC shift that best gives the free lattice the row's metric (weighed by the PC's
// sigma); the lattice is corrected by that shift and searched again at the tolerances, and the
// row is found when that search finds it, the shift is within the PC's uncertainty and the row's
// fit with it is consistent. Its cell is then the same lattice vectors at the declared PC. Rows
// found at the declared PC keep theirs.
void LatticeCalculator::FindWithinPcError(double tolA, double tolL) {
  if (!(pcSigma > 0) || !(pcDistance > 0)) return;
  // Only rows of a higher crystal system than every row found at the declared PC are tried: a
  // lower one would not lead the ranking, and with a cubic row found there is none.
  int highest = kClassTriclinic;
  for (int r = 0; r < kTriclinic; ++r)
    if (solutions[r].found) highest = std::min(highest, kRows[r].crystalClass);
  if (highest == kClassCubic) return;
  const double distortion = kPcSearchSlack * pcSigma / pcDistance;
  BravaisSolution strict[kBravaisTypes];
  for (int r = 0; r < kBravaisTypes; ++r) strict[r] = solutions[r];
  RowSearches(tolA + distortion * kDeg, tolL + distortion);
  int candidates[kBravaisTypes];
  int count = 0;
  for (int r = 0; r < kTriclinic; ++r)
    if (solutions[r].found && !strict[r].found && kRows[r].crystalClass < highest) candidates[count++] = r;
  BravaisSolution widened[kBravaisTypes];
  for (int i = 0; i < count; ++i) widened[candidates[i]] = solutions[candidates[i]];
  for (int r = 0; r < kBravaisTypes; ++r) solutions[r] = strict[r];
  if (count == 0) return;
  const Vec3 fitted[3] = {reciprocalBasis[0], reciprocalBasis[1], reciprocalBasis[2]};
  const double randomFactor = std::max(refinement.varianceFactor, 1.0);
  bool accepted[kBravaisTypes] = {};
  for (int i = 0; i < count; ++i) {
    const int row = candidates[i];
    double u[3], pValue = 0;
    if (!PcShiftForRow(row, widened[row].basis, randomFactor, u, pValue)) continue;
    const Vec3 shift{u[0], u[1], u[2]};
    if (!(pValue >= kConsistencyLevel) || !(Norm2(shift) < kPcShiftChi2 * pcSigma * pcSigma)) continue;
    // Seen from the shifted PC the normals, and the lattice, are M^-T of the declared ones
    // (M = I + u e_z^T / pz): g' = g - e_z (u . g) / (pz + u_z); real vectors a' = M a.
    const double pz = pcDistance + u[2];
    Vec3 corrected[3];
    for (int k = 0; k < 3; ++k) corrected[k] = Sub(fitted[k], Vec3{0, 0, Dot(shift, fitted[k]) / pz});
    PrepareLattice(corrected);
    FindTriclinic();
    if (unitDeterminant_ == 0) continue;
    RowSearches(tolA, tolL, row);
    if (!solutions[row].found) continue;
    BravaisSolution s = solutions[row];
    for (Vec3& v : s.basis) v = Sub(v, Scale(shift, v.z / pz));
    SetCellParameters(s);
    s.volume = std::fabs(Triple(s.basis[0], s.basis[1], s.basis[2]));
    s.pcShifted = 1;
    s.pcShift = {-u[0], -u[1], u[2]};   // of the PC (x, y, z): the viewing directions gain u
    widened[row] = s;
    accepted[row] = true;
  }
  PrepareLattice(fitted);
  FindTriclinic();
  for (int r = 0; r < kBravaisTypes; ++r) solutions[r] = accepted[r] ? widened[r] : strict[r];
  ApplyExclusions(tolL);
}

// The smallest-volume triple that is most nearly orthogonal (smallest sum of squared cosines),
// among the combinations with coefficients -1..1 of the reduced basis: the longer -2..2
// combinations are there for the conventional cells of higher symmetry, and a triclinic cell
// drawn from them would only be a longer, less reduced one.
void LatticeCalculator::FindTriclinic() {
  const int n = latticeVectorCount;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      cos_[i * kMaxLatticeVectors + j] = Dot(latticeVectors[i].unit, latticeVectors[j].unit);
  int near[kMaxLatticeVectors];
  int m = 0;
  for (int e = 0; e < n; ++e) {
    const int8_t* c = latticeVectors[e].n;
    if (std::abs(c[0]) <= 1 && std::abs(c[1]) <= 1 && std::abs(c[2]) <= 1) near[m++] = e;
  }
  // V0: the smallest non-zero determinant (1 whenever the basis vectors themselves are listed).
  unitDeterminant_ = 1 << 30;
  double bestSum = 1e9;
  VectorTriple best{-1, -1, -1};
  for (int a = 0; a < m; ++a)
    for (int b = a + 1; b < m; ++b)
      for (int c = b + 1; c < m; ++c) {
        const int i = near[a], j = near[b], k = near[c];
        VectorTriple t{int16_t(i), int16_t(j), int16_t(k)};
        const int det = Determinant(t);
        if (det == 0 || det > unitDeterminant_) continue;
        const double cij = cos_[i * kMaxLatticeVectors + j], cik = cos_[i * kMaxLatticeVectors + k],
                     cjk = cos_[j * kMaxLatticeVectors + k];
        const double sum = cij * cij + cik * cik + cjk * cjk;
        if (det < unitDeterminant_ || sum < bestSum) {
          unitDeterminant_ = det;
          bestSum = sum;
          best = t;
        }
      }
  if (best.i < 0) {
    unitDeterminant_ = 0;
    return;
  }
  primitiveVolume = basisVolume_ * unitDeterminant_;
  BravaisSolution& s = solutions[kTriclinic];
  s.found = 1;
  s.basis[0] = latticeVectors[best.i].v;
  s.basis[1] = latticeVectors[best.j].v;
  s.basis[2] = latticeVectors[best.k].v;
  s.volume = primitiveVolume;
  SetCellParameters(s);
  s.angleDeviation = 0;
  s.lengthDeviation = 0;
}

// Three primitive vectors of equal length at equal angles. Candidates are drawn from the graph
// of equal-length pairs.
void LatticeCalculator::FindRhombohedral(double tolA, double tolL) {
  const int n = latticeVectorCount;
  Bits equal[kMaxLatticeVectors];
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      if (i != j && EqualLengths(latticeVectors[i].length, latticeVectors[j].length, tolL))
        equal[i].Set(j);
  double bestSum = 1e9;
  VectorTriple best{-1, -1, -1};
  double bestAngles[3] = {0, 0, 0};
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      if (!equal[i].Test(j)) continue;
      const double tolRad = tolA / kDeg;
      const double cij = cos_[i * kMaxLatticeVectors + j];
      ForCommonAbove(equal[i], equal[j], j, [&](int k) {
        // |acos x - acos y| >= |x - y|: a cosine difference beyond the tolerance rules out the
        // triple before any arc cosine.
        const double cik = cos_[i * kMaxLatticeVectors + k], cjk = cos_[j * kMaxLatticeVectors + k];
        if (std::fabs(cij - cik) >= tolRad || std::fabs(cij - cjk) >= tolRad ||
            std::fabs(cik - cjk) >= tolRad)
          return;
        VectorTriple t{int16_t(i), int16_t(j), int16_t(k)};
        if (Determinant(t) != unitDeterminant_) return;
        const double aij = std::acos(std::clamp(cos_[(i) * kMaxLatticeVectors + (j)], -1.0, 1.0)) * kDeg;
        const double aik = std::acos(std::clamp(cos_[(i) * kMaxLatticeVectors + (k)], -1.0, 1.0)) * kDeg;
        const double ajk = std::acos(std::clamp(cos_[(j) * kMaxLatticeVectors + (k)], -1.0, 1.0)) * kDeg;
        const double d1 = std::fabs(aij - aik), d2 = std::fabs(aij - ajk), d3 = std::fabs(aik - ajk);
        if (!(d1 < tolA && d2 < tolA && d3 < tolA)) return;
        // The hexagonal setting must meet the tolerances too (with kHexSettingSlack): a_h =
        // r1 - r2, r2 - r3 equal at 120 degrees, c_h = r1 + r2 + r3 perpendicular to both. Long vectors at a small equal
        // angle (20 Å at 15 degrees) pass the tests above while their hexagonal cell is far off.
        {
          const Vec3& r1 = latticeVectors[k].v;
          const Vec3& r2 = latticeVectors[j].v;
          const Vec3& r3 = latticeVectors[i].v;
          const Vec3 h1 = Sub(r1, r2), h2 = Sub(r2, r3), ch = Add(Add(r1, r2), r3);
          const double hexTolA = kHexSettingSlack * tolA, hexTolL = kHexSettingSlack * tolL;
          if (!EqualLengths(Norm(h1), Norm(h2), hexTolL) || !(std::fabs(AngleDeg(h1, h2) - 120) < hexTolA) ||
              !(std::fabs(AngleDeg(ch, h1) - 90) < hexTolA) || !(std::fabs(AngleDeg(ch, h2) - 90) < hexTolA))
            return;
        }
        const double sum = d1 + d2 + d3;
        if (sum < bestSum) {
          bestSum = sum;
          best = t;
          bestAngles[0] = ajk;
          bestAngles[1] = aik;
          bestAngles[2] = aij;
        }
      });
    }
  if (best.i < 0) return;
  BravaisSolution& s = solutions[kRhombohedral];
  s.found = 1;
  // The third vector first.
  s.basis[0] = latticeVectors[best.k].v;
  s.basis[1] = latticeVectors[best.j].v;
  s.basis[2] = latticeVectors[best.i].v;
  s.volume = primitiveVolume;
  SetCellParameters(s);
  const double l1 = s.a, l2 = s.b, l3 = s.c;
  s.lengthDeviation = (std::fabs(1 - l2 / l1) + std::fabs(1 - l3 / l1)) / 2;
  const double m = (bestAngles[0] + bestAngles[1] + bestAngles[2]) / 3;
  s.angleDeviation = (std::fabs(m - bestAngles[0]) / 3 + std::fabs(m - bestAngles[1]) / 3 +
                      std::fabs(m - bestAngles[2])) /
                     3;
}

// Orthogonal triples (three mutually perpendicular vectors, volume up to 4 V0) and one-axis
// triples (one vector perpendicular to two others that are not perpendicular to each other,
// volume up to 2 V0), both in the order of their sorted indices. At least one vector of such a
// triple is perpendicular to the other two, so they are drawn from the perpendicularity graph.
void LatticeCalculator::CollectPerpendicularTriples(double tolA) {
  const int n = latticeVectorCount;
  const double sinTol = std::sin(tolA / kDeg);   // |angle - 90| < tolA  <=>  |cos| < sin tolA
  Bits perp[kMaxLatticeVectors];
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      if (i != j && std::fabs(cos_[(i) * kMaxLatticeVectors + (j)]) < sinTol) perp[i].Set(j);
  orthogonalCount = oneAxisCount = 0;
  for (int u = 0; u < n; ++u) {
    for (int p = 0; p < n; ++p) {
      if (!perp[u].Test(p)) continue;
      ForCommonAbove(perp[u], perp[u], p, [&](int q) {
        VectorTriple t{int16_t(u), int16_t(p), int16_t(q)};
        const bool pq = perp[p].Test(q);
        const int det = Determinant(t);
        if (det == 0) return;
        if (pq) {
          // Visited from each of its three vectors; kept once, from the smallest index.
          if (u > p || det > 4 * unitDeterminant_) return;
          if (orthogonalCount < kMaxOrthogonalTriples) orthogonalTriples[orthogonalCount++] = t;
        } else {
          if (det > 2 * unitDeterminant_) return;
          if (oneAxisCount < kMaxOneAxisTriples) oneAxisTriples[oneAxisCount++] = t;
        }
      });
    }
  }
  // The order of a scan over sorted index triples i < j < k.
  auto key = [](const VectorTriple& t) {
    int a = t.i, b = t.j, c = t.k;
    if (a > b) std::swap(a, b);
    if (b > c) std::swap(b, c);
    if (a > b) std::swap(a, b);
    return (a * 128 + b) * 128 + c;
  };
  auto less = [&](const VectorTriple& x, const VectorTriple& y) { return key(x) < key(y); };
  std::sort(orthogonalTriples.data(), orthogonalTriples.data() + orthogonalCount, less);
  std::sort(oneAxisTriples.data(), oneAxisTriples.data() + oneAxisCount, less);
}

// The centring of a cell of lattice vectors p, q, r: face centres (q + r)/2 etc. and the body
// centre are lattice vectors exactly when the integer coefficients of the sum are all even.
bool LatticeCalculator::IsLatticeHalf(int p, int q, int r, int signQ, int signR) const {
  for (int a = 0; a < 3; ++a) {
    int s = (p >= 0 ? latticeVectors[p].n[a] : 0) + signQ * latticeVectors[q].n[a] +
            (r >= 0 ? signR * latticeVectors[r].n[a] : 0);
    if (s % 2 != 0) return false;
  }
  return true;
}

// Cubic, tetragonal and orthorhombic cells. Every orthogonal triple of volume V0, 2 V0 or 4 V0 is
// a candidate and each row keeps the one with the smallest angle deviation: a pseudo-hexagonal
// net (Mg2Cu) has several orthogonal cells of one volume, and only one of them is the true F cell.
void LatticeCalculator::FindOrthogonalSolutions(double tolL) {
  enum Centring { kP, kC, kI, kF, kRejected };
  double bestDev[kBravaisTypes];
  for (double& d : bestDev) d = 1e9;
  auto offer = [&](int row, const Vec3& b0, const Vec3& b1, const Vec3& b2, int det, double dev,
                   double lengthDev) {
    if (!(dev < bestDev[row])) return;
    bestDev[row] = dev;
    BravaisSolution& s = solutions[row];
    s.found = 1;
    s.basis[0] = b0;
    s.basis[1] = b1;
    s.basis[2] = b2;
    s.volume = basisVolume_ * det;
    SetCellParameters(s);
    s.angleDeviation = dev;
    s.lengthDeviation = lengthDev;
  };
  const int v0 = unitDeterminant_;
  for (int t = 0; t < orthogonalCount; ++t) {
    const VectorTriple& tr = orthogonalTriples[t];
    const int det = Determinant(tr);
    if (det != v0 && det != 2 * v0 && det != 4 * v0) continue;
    const int ia = tr.i, ib = tr.j, ic = tr.k;
    const int faces = int(IsLatticeHalf(-1, ia, ib, 1, 1)) + int(IsLatticeHalf(-1, ia, ic, 1, 1)) +
                      int(IsLatticeHalf(-1, ib, ic, 1, 1));
    const bool body = IsLatticeHalf(ia, ib, ic, 1, 1);
    Centring centring = kRejected;
    if (faces == 1 && det == 2 * v0) centring = kC;
    else if (faces == 3 && det == 4 * v0) centring = kF;
    else if (faces == 0 && body && det == 2 * v0) centring = kI;
    else if (det == v0) centring = kP;
    if (centring == kRejected) continue;

    const Vec3& a = latticeVectors[ia].v;
    const Vec3& b = latticeVectors[ib].v;
    const Vec3& c = latticeVectors[ic].v;
    const double la = latticeVectors[ia].length, lb = latticeVectors[ib].length,
                 lc = latticeVectors[ic].length;
    const double dev = (std::fabs(90 - AngleDeg(b, c)) + std::fabs(90 - AngleDeg(a, c)) +
                        std::fabs(90 - AngleDeg(a, b))) /
                       3;
    // Cubic.
    if (centring != kC && EqualLengths(la, lb, tolL) && EqualLengths(la, lc, tolL) &&
        EqualLengths(lb, lc, tolL)) {
      const int row = centring == kP ? kCubicP : centring == kI ? kCubicI : kCubicF;
      offer(row, a, b, c, det, dev, (std::fabs(1 - lc / la) + std::fabs(1 - lb / la)) / 2);
    }
    // Tetragonal: unique axis c, then a, then b; a later choice overwrites an earlier one.
    if (centring == kP || centring == kI) {
      const Vec3* axes[3] = {&a, &b, &c};
      const double len[3] = {la, lb, lc};
      int unique = -1;
      for (int u : {2, 0, 1}) {
        const int p = (u + 1) % 3, q = (u + 2) % 3;
        const int lo = std::min(p, q), hi = std::max(p, q);
        const double mean = (len[lo] + len[hi]) / 2;
        if (EqualLengths(len[lo], len[hi], tolL) && std::fabs(len[u] - mean) >= 0.8 * tolL * mean)
          unique = u;
      }
      if (unique >= 0) {
        const int p = std::min((unique + 1) % 3, (unique + 2) % 3);
        const int q = std::max((unique + 1) % 3, (unique + 2) % 3);
        offer(centring == kP ? kTetragonalP : kTetragonalI, *axes[p], *axes[q], *axes[unique], det,
              dev, std::fabs(1 - len[q] / len[p]));
      }
    }
    // Orthorhombic, basis by increasing length.
    {
      // A stable insertion sort of three: std::stable_sort would take a heap buffer every call.
      int order[3] = {ia, ib, ic};
      auto shorter = [&](int x, int y) {
        return latticeVectors[x].length < latticeVectors[y].length;
      };
      for (int i = 1; i < 3; ++i)
        for (int j = i; j > 0 && shorter(order[j], order[j - 1]); --j)
          std::swap(order[j], order[j - 1]);
      const int row = centring == kP   ? kOrthorhombicP
                      : centring == kC ? kOrthorhombicC
                      : centring == kI ? kOrthorhombicI
                                       : kOrthorhombicF;
      offer(row, latticeVectors[order[0]].v, latticeVectors[order[1]].v,
            latticeVectors[order[2]].v, det, dev, 0);
    }
  }
}

// The first one-axis triple (c, a, b) of primitive volume with |a| = |b| at 120 degrees.
void LatticeCalculator::FindHexagonal(double tolA, double tolL) {
  const double cosLimit = std::cos(120 / kDeg) - std::cos((120 + tolA) / kDeg);
  for (int t = 0; t < oneAxisCount; ++t) {
    const VectorTriple& tr = oneAxisTriples[t];
    const LatticeVector& c = latticeVectors[tr.i];
    const LatticeVector& a = latticeVectors[tr.j];
    const LatticeVector& b = latticeVectors[tr.k];
    if (!EqualLengths(a.length, b.length, tolL)) continue;
    if (!(std::fabs(cos_[(tr.j) * kMaxLatticeVectors + (tr.k)] + 0.5) < cosLimit)) continue;
    if (Determinant(tr) != unitDeterminant_) continue;
    BravaisSolution& s = solutions[kHexagonalP];
    s.found = 1;
    s.basis[0] = a.v;
    s.basis[1] = b.v;
    s.basis[2] = c.v;
    s.volume = primitiveVolume;
    SetCellParameters(s);
    s.lengthDeviation = std::fabs(1 - a.length / b.length);
    s.angleDeviation = (std::fabs(s.gamma * kDeg - 120) + std::fabs(s.beta * kDeg - 90) +
                        std::fabs(s.alpha * kDeg - 90)) /
                       3;
    return;
  }
}

// Monoclinic P and C from the one-axis triples (unique, p, q): the kept triple has the smallest
// |cos(p, q)| among those of no larger volume. A centred cell must have its centred face
// containing the unique axis, (unique + p)/2 or (unique + q)/2: the face (p + q)/2 is
// perpendicular to the unique axis and only describes a primitive lattice with a doubled cell.
void LatticeCalculator::FindMonoclinic(double tolA) {
  const int v0 = unitDeterminant_;
  const double cosObliquity = std::cos(tolA / kDeg);
  int bestDet = 1 << 30;
  double bestCos = 1000;
  int best = -1, bestFace = -1;
  for (int t = 0; t < oneAxisCount; ++t) {
    const VectorTriple& tr = oneAxisTriples[t];
    const int det = Determinant(tr);
    const double c = std::fabs(cos_[tr.j * kMaxLatticeVectors + tr.k]);
    if (!(det <= bestDet && c < bestCos)) continue;
    // A twofold axis is perpendicular to the net itself: with a skewed p, q each can be within
    // the tolerance while the net's normal is not.
    const Vec3 normal = Unit(Cross(latticeVectors[tr.j].v, latticeVectors[tr.k].v));
    if (!(std::fabs(Dot(normal, latticeVectors[tr.i].unit)) > cosObliquity)) continue;
    // Centred-face test on (unique, p, q) as (a, b, c): faces 0 (b + c)/2, 1 (a + c)/2, 2 (a + b)/2.
    int face = -1;
    if (IsLatticeHalf(-1, tr.j, tr.k, 1, 1)) face = 0;
    else if (IsLatticeHalf(-1, tr.i, tr.k, 1, 1)) face = 1;
    else if (IsLatticeHalf(-1, tr.i, tr.j, 1, 1)) face = 2;
    const bool ok = face >= 1 ? det == 2 * v0 : face < 0 && det == v0;
    if (!ok) continue;
    bestDet = det;
    bestCos = c;
    best = t;
    bestFace = face;
  }
  if (best < 0) return;
  VectorTriple tr = oneAxisTriples[best];
  // The most nearly rectangular basis of the same net: lattice vectors in the plane of p and q
  // (exactly: integer coefficients orthogonal to n_p x n_q), of the same cell volume and, for a
  // centred cell, with a centred face containing the unique axis.
  {
    const int8_t* np = latticeVectors[tr.j].n;
    const int8_t* nq = latticeVectors[tr.k].n;
    const int w[3] = {np[1] * nq[2] - np[2] * nq[1], np[2] * nq[0] - np[0] * nq[2],
                      np[0] * nq[1] - np[1] * nq[0]};
    int inPlane[kMaxLatticeVectors];
    int m = 0;
    for (int e = 0; e < latticeVectorCount; ++e) {
      const int8_t* ne = latticeVectors[e].n;
      if (w[0] * ne[0] + w[1] * ne[1] + w[2] * ne[2] == 0) inPlane[m++] = e;
    }
    double bestRect = std::fabs(cos_[tr.j * kMaxLatticeVectors + tr.k]);
    for (int x = 0; x < m; ++x)
      for (int y = x + 1; y < m; ++y) {
        const VectorTriple cand{tr.i, int16_t(inPlane[x]), int16_t(inPlane[y])};
        const double c = std::fabs(cos_[cand.j * kMaxLatticeVectors + cand.k]);
        if (!(c < bestRect - 1e-12) || Determinant(cand) != bestDet) continue;
        int face = -1;
        if (IsLatticeHalf(-1, cand.j, cand.k, 1, 1)) face = 0;
        else if (IsLatticeHalf(-1, cand.i, cand.k, 1, 1)) face = 1;
        else if (IsLatticeHalf(-1, cand.i, cand.j, 1, 1)) face = 2;
        if (bestDet == 2 * v0 ? face < 1 : face >= 0) continue;
        bestRect = c;
        tr = cand;
        bestFace = face;
      }
  }
  const int row = bestDet == 2 * v0 ? kMonoclinicC : kMonoclinicP;
  BravaisSolution& s = solutions[row];
  if (row == kMonoclinicC) {
    static const char* const kFaceSymbols[3] = {"mA", "mB", "mC"};
    if (bestFace < 0) {
      SetSymbol(s, "err");
      return;
    }
    SetSymbol(s, kFaceSymbols[bestFace]);
  }
  s.found = 1;
  s.basis[0] = latticeVectors[tr.i].v;
  s.basis[1] = latticeVectors[tr.j].v;
  s.basis[2] = latticeVectors[tr.k].v;
  s.volume = basisVolume_ * bestDet;
  SetCellParameters(s);
  s.angleDeviation = (std::fabs(90 - s.gamma * kDeg) + std::fabs(90 - s.beta * kDeg)) / 2;
  s.lengthDeviation = 0;
}

void LatticeCalculator::ApplyExclusions(double tolL) {
  BravaisSolution* s = solutions;
  if (s[kCubicP].found || s[kCubicI].found || s[kCubicF].found) s[kRhombohedral].found = 0;
  if (s[kCubicP].found) s[kOrthorhombicP].found = s[kTetragonalP].found = 0;
  if (s[kCubicI].found) s[kOrthorhombicI].found = s[kTetragonalI].found = 0;
  if (s[kCubicF].found) s[kOrthorhombicF].found = 0;
  if (s[kTetragonalP].found) s[kOrthorhombicP].found = 0;
  if (s[kTetragonalI].found) s[kOrthorhombicI].found = 0;
  if (s[kCubicP].found) s[kMonoclinicP].found = 0;
  if (s[kOrthorhombicC].found) s[kMonoclinicP].found = 0;
  // An F-centred cell with two equal axes is the I-centred tetragonal (or cubic) lattice in
  // another setting: a body-centred lattice found as cI or tI is not also orthorhombic F.
  if ((s[kCubicI].found || s[kTetragonalI].found) && s[kOrthorhombicF].found &&
      (EqualLengths(s[kOrthorhombicF].a, s[kOrthorhombicF].b, tolL) ||
       EqualLengths(s[kOrthorhombicF].b, s[kOrthorhombicF].c, tolL) ||
       EqualLengths(s[kOrthorhombicF].a, s[kOrthorhombicF].c, tolL)))
    s[kOrthorhombicF].found = 0;
  // Volume check: no cell beyond its multiple of the primitive volume.
  for (int r = 0; r <= kMonoclinicP; ++r) {
    const int m = (r == kCubicI || r == kTetragonalI || r == kOrthorhombicC || r == kOrthorhombicI)
                      ? 2
                  : (r == kCubicF || r == kOrthorhombicF) ? 4
                                                          : 1;
    if (s[r].found && s[r].volume > m * primitiveVolume + 0.001) s[r].found = 0;
  }
}

// Whether v is a vector of the searched lattice (integer coefficients on its reduced basis).
bool LatticeCalculator::OnLattice(const Vec3& v) const {
  for (int j = 0; j < 3; ++j) {
    const double x = Dot(v, reciprocalBasis[j]);
    if (std::fabs(x - std::round(x)) > 0.05) return false;
  }
  return true;
}

// The conventional settings of the found cells, so that the panel, the saved project and the
// command line show one cell: every basis right-handed; monoclinic with b the unique axis,
// beta >= 90 degrees and the centred face C; orthorhombic C with its centred face (a, b) and
// a <= b; the triclinic cell Niggli-reduced.
void LatticeCalculator::ConventionalSettings() {
  auto rightHanded = [](Vec3 b[3], bool all) {
    if (Triple(b[0], b[1], b[2]) >= 0) return;
    if (all) {
      for (int k = 0; k < 3; ++k) b[k] = Neg(b[k]);
    } else {
      b[2] = Neg(b[2]);
    }
  };
  for (int row = 0; row < kBravaisTypes; ++row) {
    BravaisSolution& s = solutions[row];
    if (!s.found) continue;
    Vec3* b = s.basis;
    switch (row) {
      case kRhombohedral:
        rightHanded(b, true);
        break;
      case kOrthorhombicC: {
        // The face whose centre is a lattice vector becomes (a, b).
        int x = 0, y = 1, z = 2;
        if (OnLattice(Scale(Add(b[0], b[2]), 0.5))) y = 2, z = 1;
        else if (OnLattice(Scale(Add(b[1], b[2]), 0.5))) x = 1, y = 2, z = 0;
        Vec3 a0 = b[x], a1 = b[y], a2 = b[z];
        if (Norm(a0) > Norm(a1)) std::swap(a0, a1);
        b[0] = a0;
        b[1] = a1;
        b[2] = a2;
        rightHanded(b, false);
        break;
      }
      case kMonoclinicP: case kMonoclinicC: {
        // The search's basis is (unique, p, q); the setting is (p, unique, q) with beta obtuse.
        Vec3 u = b[0], p = b[1], q = b[2];
        if (row == kMonoclinicC && OnLattice(Scale(Add(u, q), 0.5)) && !OnLattice(Scale(Add(u, p), 0.5)))
          std::swap(p, q);   // the centred face (b + c)/2 becomes (a + b)/2
        if (Dot(p, q) > 0) q = Neg(q);
        b[0] = p;
        b[1] = u;
        b[2] = q;
        if (Triple(b[0], b[1], b[2]) < 0) b[1] = Neg(b[1]);
        if (row == kMonoclinicC && s.symbol[0] == 'm') SetSymbol(s, "mC");
        break;
      }
      case kTriclinic: {
        // spglib takes the basis vectors as columns; its tolerance decides the boundary cases of
        // the Niggli conditions (1e-5 lets float rounding of an fcc cell pick 90, 120, 120 over
        // 60, 60, 60).
        double lattice[3][3];
        for (int k = 0; k < 3; ++k) {
          lattice[0][k] = b[k].x;
          lattice[1][k] = b[k].y;
          lattice[2][k] = b[k].z;
        }
        if (spg_niggli_reduce(lattice, 1e-3))
          for (int k = 0; k < 3; ++k) b[k] = {lattice[0][k], lattice[1][k], lattice[2][k]};
        rightHanded(b, true);
        break;
      }
      default:
        rightHanded(b, false);
        break;
    }
    SetCellParameters(s);
  }
}

void LatticeCalculator::NoteMeasuredWidths(const Vector3d* planeNormal,
                                           const uint8_t* ordersOfReflection, const float* theta,
                                           const uint8_t* derivedTrace, int traceCount,
                                           float wavelength) {
  int n = 0;
  const int traces = std::clamp(traceCount, 0, kMaxTraces);
  for (int t = 0; t < traces; ++t) {
    if (!(theta[t] > 1e-5f) || ordersOfReflection[t] == 0 || (derivedTrace && derivedTrace[t]))
      continue;
    const Vec3 normal = Unit(FromFloat(planeNormal[t]));
    const double g = 2.0 * ReflectionOrder(ordersOfReflection[t]) * std::sin(double(theta[t])) /
                     double(wavelength);
    if (!(g > 0) || !std::isfinite(g) || Norm2(normal) == 0) continue;
    widthBands_[n++] = {t, g, normal};
  }
  widthBandCount_ = n;
}

void LatticeCalculator::NoteDerivedWidths(const uint8_t* derivedTrace, int traceCount) {
  int count = 0;
  for (int i = 0; i < measuredCount; ++i) {
    const int t = measuredBands[i].trace;
    count += t >= 0 && t < traceCount && derivedTrace[t] != 0;
  }
  derivedWidthBands = count;
}

int LatticeNotes(const LatticeCalculator& calculator, const char* notes[kMaxLatticeNotes]) {
  int n = 0;
  if (!calculator.ScaleKnown()) {
    notes[n++] = kScaleUnknownNote;
  } else if (calculator.derivedWidthBands > 0) {
    notes[n++] = kDerivedWidthsNote;
  }
  return n;
}

void LatticeCalculator::Publish() {
  for (int r = 0; r < kBravaisTypes; ++r) {
    publishedFound[r] = solutions[r].found ? 1 : 0;
    for (int k = 0; k < 3; ++k) {
      publishedBases[r][3 * k + 0] = float(solutions[r].basis[k].x);
      publishedBases[r][3 * k + 1] = float(solutions[r].basis[k].y);
      publishedBases[r][3 * k + 2] = float(solutions[r].basis[k].z);
    }
  }
}

}  // namespace varnex
