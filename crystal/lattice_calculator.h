// Crystallometry of one pattern: the shortest reciprocal-lattice vectors from the measured bands,
// the search for a conventional cell of each of the 14 Bravais types, and indexing with a chosen
// solution. All tables are allocated once; a run allocates nothing.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "crystal/lattice_types.h"
#include "model/fixed_array.h"
#include "model/geometry.h"
#include "model/pattern_model.h"

namespace varnex {

// Every pair of 500 bands gives at most one combination, plus the measured bands themselves.
constexpr int kMaxCandidateVectors = kMaxTraces * (kMaxTraces - 1) / 2 + kMaxTraces;
// Real-space combinations i a1 + j a2 + k a3 with i, j, k in -2..2, not all zero.
constexpr int kLatticeCoefficientRange = 2;
constexpr int kMaxLatticeVectors = 124;
constexpr int kMaxOrthogonalTriples = 1024;
constexpr int kMaxOneAxisTriples = 8192;
// How many entries of `shortestVectors` the reciprocal basis is chosen from.
constexpr int kBasisSearchDepth = 30;
// Refinement against the measured bands: relative uncertainty of each band's reciprocal vector
// (width and direction errors taken alike), the candidate pool and how many bases are refined.
constexpr double kBandSigma = 0.01;
constexpr double kMaxBandSigma = 0.2;
// The pool takes the ten shortest vectors and the ten widest measured bands: with six, a set of
// forsterite bands whose shortest vectors all miss one axis had no start on the true cell.
constexpr int kPoolShortest = 10;
constexpr int kPoolMeasured = 10;
constexpr int kRefinedCandidates = 8;
constexpr int kQuickCountBands = 48;

// A band with a usable width: its trace, spacing d [Å] and unit plane normal.
struct MeasuredBand {
  int32_t trace = -1;
  double d = 0;
  Vec3 normal;
};

// A real-space lattice vector with its integer coefficients on the reduced basis, so that
// centring tests ("is (a + b)/2 a lattice vector") are exact parity tests.
struct LatticeVector {
  Vec3 v;
  Vec3 unit;
  double length = 0;
  int8_t n[3] = {0, 0, 0};
};

// Indices into the lattice-vector list; for one-axis triples the unique vector comes first.
struct VectorTriple {
  int16_t i = 0, j = 0, k = 0;
};

// Crystal-system codes returned by `SelectSolution` with the basis (for the symmetry display).
enum CrystalClass : int {
  kClassNone = -1,
  kClassCubic = 0,
  kClassHexagonal = 1,
  kClassRhombohedral = 2,
  kClassTetragonal = 3,
  kClassOrthorhombic = 4,
  kClassMonoclinic = 5,
  kClassTriclinic = 6,
};

class LatticeCalculator {
 public:
  LatticeCalculator();

  // Builds `shortestVectors` from the bands with a width: the measured vectors and their pairwise
  // sums and differences shorter than the fourth-shortest measured one, sorted shortest first with
  // directions within 0.5 degree merged. Returns the number of entries, or 0 (lists untouched)
  // when fewer than five bands are usable. A call whose inputs are bit-identical to the previous
  // call's keeps the lists and returns the previous result (most frames change nothing).
  int ShortestVectors(const Vector3d* planeNormal, const uint8_t* ordersOfReflection,
                      const float* theta, int traceCount, float wavelength);

  // Finds a conventional cell for each of the 14 Bravais types from `shortestVectors`, within the
  // angle tolerance tolA [deg] and relative length tolerance tolL. Writes `solutions` and the
  // published flags and bases. When the shortest vectors, the measured bands, the tolerances and
  // `refineWithBands` are bit-identical to those of the previous search, its solutions are
  // restored instead (the frame clears the found flags before every search).
  void LatticeSearch(double tolA, double tolL);

  // Counts into `derivedWidthBands` the measured bands of the search whose trace t has
  // derivedTrace[t] set (a width derived along a zone from another band, not measured).
  void NoteDerivedWidths(const uint8_t* derivedTrace, int traceCount);
  int32_t derivedWidthBands = 0;

  // The measured band widths of the pattern, which set the scale whenever the search's widths
  // are (partly) derived along zones: every trace with a width whose derivedTrace[t] is clear
  // (nullptr: none derived). Read by the next search; kept until the next call.
  void NoteMeasuredWidths(const Vector3d* planeNormal, const uint8_t* ordersOfReflection,
                          const float* theta, const uint8_t* derivedTrace, int traceCount,
                          float wavelength);
  // The scale from the measured widths (after a search with derived widths): each measured
  // band is matched to the lattice vector along its normal, as order 1, 2 or 3 of its plane;
  // the scale is the one most bands agree with (within 3 sigma of one width), averaged over
  // them; the others are outliers, counted and left out.
  struct ScaleEstimate {
    bool fromWidths = false;   // false: the search's own widths set the scale
    int32_t widths = 0;        // measured widths that agree (with the search's widths alone: indexed)
    int32_t outliers = 0;      // measured widths rejected
    double sigma = 0;          // relative standard uncertainty of the scale
  } scale;

  // Forgets the inputs remembered by both stages: their next calls compute in full.
  void ForgetInputs();
  // Calls of each stage that computed rather than kept the previous results.
  int64_t shortestVectorRuns = 0;
  int64_t latticeSearchRuns = 0;

  // The reciprocal basis of solution `row` (b_i . a_j = delta_ij) and its crystal class, or
  // kClassNone when the row's solution is not found (the basis is then left untouched).
  int SelectSolution(int row, Vector3d reciprocalBasis[3]) const;

  // Results of the shortest-vector stage.
  int32_t shortestVectorCount = 0;
  FixedArray<ShortestVector, kMaxShortestVectors> shortestVectors;
  int32_t candidateCount = 0;
  FixedArray<ShortestVector, kMaxCandidateVectors + 1> candidateVectors;
  int32_t measuredCount = 0;
  FixedArray<MeasuredBand, kMaxTraces> measuredBands;   // in decreasing spacing from position 0

  // Results of the lattice search.
  BravaisSolution solutions[kBravaisTypes];
  uint8_t publishedFound[kBravaisTypes] = {};
  float publishedBases[kBravaisTypes][9] = {};   // row i = basis vector i

  // Least-squares refinement of the reciprocal basis over every measured band (on by default;
  // off, the basis is taken from three shortest vectors as they are).
  bool refineWithBands = true;
  struct Refinement {
    bool done = false;
    Vec3 basis[3];           // refined reciprocal basis [1/Å]
    double normalInverse[3][3] = {};   // (H^T W H)^-1 of the indices, weights 1/(sigma |g|)^2
    double varianceFactor = 0;         // chi^2 / (3 n - 9)
    double covariance[9][9] = {};      // of the basis (vector r, component c at 3 r + c), unit factor
    double sigmaAlong = kBandSigma;    // relative sigmas of the weights: along the band normal
    double sigmaAcross = kBandSigma;   // and across it (radians)
    double alongSquares = 0, acrossSquares = 0;   // sums of the relative residuals squared
    int32_t indexed = 0;
    double rms = 0;                    // relative to |g|
  } refinement;

  // Uncertainty floors of the ranking and of the cell's standard uncertainties: the pattern
  // centre's sigma (pattern widths) over its distance (set by the frame from the PC), the
  // direction sigma of a trace drawn to a fraction of a pixel, and the relative sigma of one
  // measured width (which alone sets the scale when every other width is derived).
  double pcSigma = 0.005;
  double pcDistance = 0.6;
  double directionSigma = 0.1 / 57.29577951308232;
  double widthSigma = 0.03;
  // The part of a measured width's error that all bands share (the edges a profile shows lie
  // inside the Kossel cones by a fraction that depends on the material and the detector: 1 to
  // 3 % before a calibration), which averaging over the bands does not reduce.
  double widthSystematic = 0.02;
  // The data's scatter used by the last ranking (estimated from the free fit's residuals, or
  // the floor when larger), and the row ranked first (-1 when none).
  double dataSigma = 0;          // along the band normals: the widths' relative scatter
  double directionScatter = 0;   // across them: the directions' scatter [rad]
  int32_t bestRow = -1;
  // False when no measured width sets the scale (every width the search used was provisional):
  // the shape (ratios and angles) holds, the lengths are in an arbitrary unit.
  bool scaleKnown = true;
  // Whether the last search's lengths are in angstrom: scaleKnown, and when the scale came from
  // the measured widths, at least one of them matched a lattice vector of the shape.
  bool ScaleKnown() const { return scaleKnown && !(scale.fromWidths && scale.widths == 0); }

  // Working state of the last search, kept for inspection and the views.
  Vec3 reciprocalBasis[3];
  Vec3 realBasis[3];
  double primitiveVolume = 0;
  int32_t latticeVectorCount = 0;
  LatticeVector latticeVectors[kMaxLatticeVectors];
  int32_t orthogonalCount = 0;
  FixedArray<VectorTriple, kMaxOrthogonalTriples> orthogonalTriples;
  int32_t oneAxisCount = 0;
  FixedArray<VectorTriple, kMaxOneAxisTriples> oneAxisTriples;

 private:
  // Scratch of the stable merge sort and of the direction hash of the parallel merge.
  // Occupied cells of a grid of side 1/16 over the cube [-1, 1]^3 of the unit directions, in an
  // open-addressing table (at least twice the largest number of candidates).
  static constexpr int kGridCells = 1 << 18;
  static_assert(kGridCells >= 2 * (kMaxCandidateVectors + 1));
  FixedArray<ShortestVector, kMaxCandidateVectors + 1> sortScratch_;
  FixedArray<int32_t, kMaxCandidateVectors + 1> nextInCell_;
  struct GridSlot {
    int32_t key = 0;
    int32_t head = -1;
    uint32_t stamp = 0;
  };
  FixedArray<GridSlot, kGridCells> grid_;
  uint32_t gridStamp_ = 0;
  MeasuredBand workBands_[kMaxTraces];      // usable bands in trace order
  // Lattice search: cosines between the lattice vectors, the reduced basis's volume and the
  // smallest non-zero coefficient determinant (1 unless a basis vector was merged away).
  FixedArray<double, kMaxLatticeVectors * kMaxLatticeVectors> cos_;
  double basisVolume_ = 0;
  int unitDeterminant_ = 0;
  Vec3 bandG_[kMaxTraces];        // g = n / d of each measured band, and |g|^2
  double bandG2_[kMaxTraces] = {};
  double bandWeight_[kMaxTraces] = {};   // 1 / (sigma |g|)^2 of each band in the fit
  MillerIndex bandIndex_[kMaxTraces];
  MillerIndex bandIndexPrev_[kMaxTraces];
  // The pair scan: x, y, z, |g|^2 and |g| of g = n / d in trace order, the same ordered by |g|,
  // and the pairs that pass the length screen.
  static constexpr int kScreenBlock = 8;
  double measuredG_[6][kMaxTraces] = {};
  float screenG_[4][kMaxTraces + kScreenBlock] = {};
  int32_t byLength_[kMaxTraces] = {};
  FixedArray<int64_t, kMaxCandidateVectors> pairs_;

  // Inputs of the previous ShortestVectors call and its result.
  bool shortestInputsKept_ = false;
  int32_t lastTraceCount_ = 0;
  float lastWavelength_ = 0;
  int32_t lastShortestResult_ = 0;
  FixedArray<Vector3d, kMaxTraces> lastNormal_;
  FixedArray<float, kMaxTraces> lastTheta_;
  FixedArray<uint8_t, kMaxTraces> lastOrders_;
  // Inputs and solutions of the previous lattice search.
  bool searchInputsKept_ = false;
  double lastTolA_ = 0, lastTolL_ = 0;
  bool lastRefine_ = false;
  int32_t lastDerived_ = 0;
  double lastFloors_[5] = {};
  int32_t lastShortestCount_ = 0;
  int32_t lastMeasuredCount_ = 0;
  FixedArray<ShortestVector, kMaxShortestVectors> lastShortest_;
  FixedArray<MeasuredBand, kMaxTraces> lastMeasured_;
  BravaisSolution lastSolutions_[kBravaisTypes];
  ScaleEstimate lastScale_;
  bool lastScaleKnown_ = true;
  // The measured widths noted for the scale: unit normal and |g| = 2 n sin(theta) / lambda.
  struct WidthBand {
    int32_t trace = -1;
    double g = 0;
    Vec3 normal;
  };
  int32_t widthBandCount_ = 0;
  WidthBand widthBands_[kMaxTraces];
  int32_t lastWidthBandCount_ = 0;
  WidthBand lastWidthBands_[kMaxTraces];
  int32_t lastBestRow_ = -1;
  double lastDataSigma_ = 0, lastDirectionScatter_ = 0;

  int ComputeShortestVectors(const Vector3d* planeNormal, const uint8_t* ordersOfReflection,
                             const float* theta, int traceCount, float wavelength);
  int CollectUsableBands(const Vector3d* planeNormal, const uint8_t* ordersOfReflection,
                         const float* theta, int traceCount, float wavelength);
  void SortMeasuredBandsUpTo(int p);
  int AddPairCombinations(int n, double d4);
  int AddWidestBands(int n, int count);
  int PublishShortestVectors(int count);
  int sortedBands_ = 0;   // positions of `measuredBands` already in decreasing spacing
  void SearchInFull(double tolA, double tolL);
  bool SearchInputsUnchanged(double tolA, double tolL) const;
  void KeepSearchInputs(double tolA, double tolL);
  void MergeParallelCandidates();
  bool ChooseReciprocalBasis();
  void BuildLatticeVectors();
  void FindTriclinic();
  void FindRhombohedral(double tolA, double tolL);
  void CollectPerpendicularTriples(double tolA);
  void FindOrthogonalSolutions(double tolL);
  void FindHexagonal(double tolA, double tolL);
  void FindMonoclinic(double tolA);
  void ApplyExclusions(double tolL);
  void ConventionalSettings();
  bool OnLattice(const Vec3& v) const;
  void Publish();
  void RefineFromBands();
  bool RobustStart(Refinement& winner);
  void CoarsenSublattice(Refinement& winner);
  void ReweightFromResiduals(Refinement& winner);
  int IndexAndFit(const Vec3 start[3], double threshold, int passes, Refinement& out,
                  int abandonBelow = 0);
  void SolutionFigures(int row);
  void RankSolutions();
  double EstimateScale();
  void ApplyScale(double factor);
  bool ConstrainedFit(int row, double& chi2Rise, double p[6], double sigmaP[6], double randomFactor,
                      double systematic, bool shiftPc = false);
  bool PcShiftForRow(int row, const Vec3 conv[3], double randomFactor, double u[3], double& pValue);
  void PrepareLattice(const Vec3 reciprocal[3]);
  void RowSearches(double tolA, double tolL, int only = -1);
  void FindWithinPcError(double tolA, double tolL);
  int Determinant(const VectorTriple& t) const;
  double BandMisfit2(int i, const MillerIndex& h, const Vec3 b[3]) const;
  double sigmaAlong_ = kBandSigma, sigmaAcross_ = kBandSigma;
  bool IsLatticeHalf(int p, int q, int r, int signQ, int signR) const;
};

// Notes shown under the "Lattice solutions" table. Widths derived through zones from one measured
// band, with the errors of the PC and of the traces, form an exactly consistent (sheared) lattice:
// the fit explains them with no misfit, and its uncertainties say nothing of those errors.
constexpr int kMaxLatticeNotes = 2;
inline constexpr const char* kScaleUnknownNote =
    "No measured band width: the scale is unknown; the cells give the shape (a:b:c and angles).";
inline constexpr const char* kDerivedWidthsNote =
    "Widths derived along zones from one measured band: the misfit cannot show errors of the PC "
    "or of the measured width.";
// The notes that apply to the last search, in display order; returns their number.
int LatticeNotes(const LatticeCalculator& calculator, const char* notes[kMaxLatticeNotes]);

// Shortens a basis by repeated pairwise reduction (Gauss/Lagrange steps of -5..5 multiples,
// sorted by length), completed by the b_k +- b_i +- b_j test of Minkowski reduction. The result
// spans the same lattice, shortest vector first.
std::array<Vec3, 3> ReduceBasis(const Vec3& b1, const Vec3& b2, const Vec3& b3,
                                double tolerance = 1e-4);

// The Miller-type integer triple of v expressed in basis (coefficients x, y, z with
// v = x b0 + y b1 + z b2), scaled to the smallest integers within 0.05.
MillerIndex IndexDirection(const Vector3d basis[3], const Vector3d& v);
void IndexDirections(const Vector3d basis[3], const Vector3d* vectors, int count,
                     MillerIndex* indices);

// Indexes the drawn poles ([uvw] on the real basis) into model.poleIndices and the plane normals
// ((hkl) on the reciprocal basis) into model.traceIndices.
void IndexPatternModel(const BravaisSolution& solution, PatternModel& model);

// Upper tails of the F distribution with d1 and d2 degrees of freedom and of chi^2 with k (1 at
// and below 0).
double FDistributionTail(double f, double d1, double d2);
double ChiSquareTail(double x, double k);

// Texts of the "Lattice solutions" table.
const char* CrystalSystemName(int row);   // "Cubic", "Hexagonal", "Rhombo.", ...
const char* DefaultLatticeSymbol(int row);  // "cP" ... "aP"
int CrystalClassOfRow(int row);

// One piece of a table row: an optional glyph code (128 alpha, 129 beta, 134 gamma, 133 phi,
// 131 delta; 0 = none) followed by text. The GL panel draws the glyph from its atlas.
struct SolutionRowPiece {
  int glyph = 0;
  char text[32] = "";
};
constexpr int kMaxRowPieces = 16;
// The pieces of row `row` left to right; 0 when the solution is not found (the row stays empty).
// A ranked row ends with its rank ("#1"), the p-value of its metric against the free cell
// ("p=0.53", followed by "worse" when below kConsistencyLevel) and sigma(a) (glyph 146).
int SolutionRowPieces(const BravaisSolution& solution, int row,
                      SolutionRowPiece pieces[kMaxRowPieces]);
// The same row as UTF-8 text (Greek letters as UTF-8), pieces separated by two spaces.
std::string SolutionRowText(const BravaisSolution& solution, int row);
// UTF-8 spelling of a glyph code of the text atlas ("" for 0).
const char* GlyphUtf8(int glyph);

}  // namespace varnex
