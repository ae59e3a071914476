// Shortest reciprocal-lattice vectors from the measured bands: each band with a width gives the
// vector n / d (Bragg's law), and sums and differences of two bands often give shorter vectors of
// the lattice than any band that was measured.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "crystal/bragg.h"
#include "crystal/lattice_calculator.h"
#include "crystal/lattice_math.h"

namespace varnex {

using namespace latmath;

namespace {

// cos(0.5 deg): candidates closer than this (either sign) are one direction.
constexpr double kMergeCos = 0.9999619;
// Chord |u - v| of two unit vectors 0.5 deg apart is 2 sin(0.25 deg) = 0.0087266; the grid query
// covers a cube of this half-side (plus rounding margin) around the query direction.
constexpr double kMergeRadius = 0.00874;
constexpr double kGridCell = 1.0 / 16;   // above twice kMergeRadius: at most 2 cells per axis

// Two directions leave each other's direction (or plane normal) when |cos| < 0.995 (5.7 deg).
constexpr double kIndependentCos = 0.995;

// Stable merge sort by decreasing spacing (equal spacings keep their order), bottom-up into a
// fixed scratch array: the result of a stable selection of the largest remaining value.
void SortByDecreasingSpacing(ShortestVector* v, ShortestVector* tmp, int n) {
  // Short runs by insertion sort first.
  constexpr int kRun = 16;
  for (int lo = 0; lo < n; lo += kRun) {
    int hi = std::min(n, lo + kRun);
    for (int i = lo + 1; i < hi; ++i) {
      ShortestVector x = v[i];
      int j = i - 1;
      while (j >= lo && v[j].d < x.d) {
        v[j + 1] = v[j];
        --j;
      }
      v[j + 1] = x;
    }
  }
  ShortestVector* src = v;
  ShortestVector* dst = tmp;
  for (int width = kRun; width < n; width *= 2) {
    for (int lo = 0; lo < n; lo += 2 * width) {
      int mid = std::min(n, lo + width), hi = std::min(n, lo + 2 * width);
      int a = lo, b = mid, o = lo;
      while (a < mid && b < hi) dst[o++] = (src[b].d > src[a].d) ? src[b++] : src[a++];
      while (a < mid) dst[o++] = src[a++];
      while (b < hi) dst[o++] = src[b++];
    }
    std::swap(src, dst);
  }
  if (src != v) std::copy(src, src + n, v);
}

// Sign-normalised representative of the axis of u: z > 0, or on the equator y > 0, then x > 0.
Vec3 CanonicalAxis(const Vec3& u) {
  bool flip = u.z < 0 || (u.z == 0 && (u.y < 0 || (u.y == 0 && u.x < 0)));
  return flip ? Neg(u) : u;
}

int GridCoord(double c) {
  int i = int(std::floor((c + 1.0) / kGridCell));
  return std::clamp(i, 0, 32);
}

}  // namespace

static_assert(sizeof(Vector3d) == 3 * sizeof(float), "plane normals are compared as bytes");

// A steady frame passes the same normals, widths and orders again: a byte comparison (a few
// kilobytes) decides that the lists already hold the answer. Bit-identical inputs give
// bit-identical results, since the computation reads nothing else.
int LatticeCalculator::ShortestVectors(const Vector3d* planeNormal,
                                       const uint8_t* ordersOfReflection, const float* theta,
                                       int traceCount, float wavelength) {
  const int traces = std::clamp(traceCount, 0, kMaxTraces);
  if (shortestInputsKept_ && traceCount == lastTraceCount_ &&
      std::bit_cast<uint32_t>(wavelength) == std::bit_cast<uint32_t>(lastWavelength_) &&
      std::memcmp(theta, lastTheta_.data(), sizeof(float) * size_t(traces)) == 0 &&
      std::memcmp(ordersOfReflection, lastOrders_.data(), size_t(traces)) == 0 &&
      std::memcmp(planeNormal, lastNormal_.data(), sizeof(Vector3d) * size_t(traces)) == 0)
    return lastShortestResult_;
  lastShortestResult_ =
      ComputeShortestVectors(planeNormal, ordersOfReflection, theta, traceCount, wavelength);
  ++shortestVectorRuns;
  lastTraceCount_ = traceCount;
  lastWavelength_ = wavelength;
  std::memcpy(lastTheta_.data(), theta, sizeof(float) * size_t(traces));
  std::memcpy(lastOrders_.data(), ordersOfReflection, size_t(traces));
  std::memcpy(lastNormal_.data(), planeNormal, sizeof(Vector3d) * size_t(traces));
  shortestInputsKept_ = true;
  return lastShortestResult_;
}

void LatticeCalculator::ForgetInputs() {
  shortestInputsKept_ = false;
  searchInputsKept_ = false;
}

int LatticeCalculator::ComputeShortestVectors(const Vector3d* planeNormal,
                                              const uint8_t* ordersOfReflection,
                                              const float* theta, int traceCount,
                                              float wavelength) {
  const int n = CollectUsableBands(planeNormal, ordersOfReflection, theta, traceCount, wavelength);
  // 2. Too few bands: the lists stay as they were.
  if (n < 5) return 0;

  // 3. The bands by decreasing spacing. The first five come from a selection of the largest
  // remaining value (among equal values the earliest); further positions are produced on demand.
  for (int i = 0; i < n; ++i) measuredBands[i] = workBands_[i];
  measuredCount = n;
  sortedBands_ = 0;
  SortMeasuredBandsUpTo(4);
  int count = AddPairCombinations(n, measuredBands[3].d);
  count = AddWidestBands(n, count);
  candidateCount = count;
  return PublishShortestVectors(count);
}

// 1. Usable bands, in trace order, with their spacings in double precision (an exact tie of a
// combination with the fourth-largest spacing must not be decided by float rounding).
int LatticeCalculator::CollectUsableBands(const Vector3d* planeNormal,
                                          const uint8_t* ordersOfReflection, const float* theta,
                                          int traceCount, float wavelength) {
  int n = 0;
  const int traces = std::min(traceCount, kMaxTraces);
  for (int t = 0; t < traces; ++t) {
    if (!(theta[t] > 1e-5f) || ordersOfReflection[t] == 0) continue;
    int order = ReflectionOrder(ordersOfReflection[t]);
    double d = double(wavelength) / (2.0 * double(order) * std::sin(double(theta[t])));
    workBands_[n++] = {t, d, FromFloat(planeNormal[t])};
  }
  return n;
}

// Selection of the largest remaining spacing into positions up to p of `measuredBands`.
void LatticeCalculator::SortMeasuredBandsUpTo(int p) {
  const int n = measuredCount;
  for (; sortedBands_ <= p && sortedBands_ < n; ++sortedBands_) {
    int best = sortedBands_;
    for (int i = sortedBands_ + 1; i < n; ++i)
      if (measuredBands[i].d > measuredBands[best].d) best = i;
    std::swap(measuredBands[sortedBands_], measuredBands[best]);
  }
}

// 4. Pair combinations shorter than the fourth-shortest measured vector. |G_m -+ G_k|^2 =
// |G_m|^2 + |G_k|^2 -+ 2 G_m.G_k, so the shorter of the two is below 1/D4 only when
// |G_m|^2 + |G_k|^2 - 2|G_m.G_k| is; that cheap test screens the pairs, and the few that pass
// are decided exactly as the direct computation of S and T decides them.
// Returns the number of candidates written to `candidateVectors`.
int LatticeCalculator::AddPairCombinations(int n, double d4) {
  double* gx = measuredG_[0];
  double* gy = measuredG_[1];
  double* gz = measuredG_[2];
  double* g2 = measuredG_[3];
  for (int i = 0; i < n; ++i) {
    const MeasuredBand& b = workBands_[i];
    gx[i] = b.normal.x / b.d;
    gy[i] = b.normal.y / b.d;
    gz[i] = b.normal.z / b.d;
    g2[i] = gx[i] * gx[i] + gy[i] * gy[i] + gz[i] * gz[i];
  }
  const double screen = (1.0 / (d4 * d4)) * (1.0 + 1e-9) + 1e-15;
  // |G_m -+ G_k| >= ||G_m| - |G_k||, so with the bands ordered by |G| only a window of similar
  // lengths can pass. The pairs that pass are then taken in trace order, as a scan over m < k
  // in increasing order meets them.
  double* glen = measuredG_[4];
  int32_t* byLength = byLength_;
  for (int i = 0; i < n; ++i) {
    glen[i] = std::sqrt(g2[i]);
    byLength[i] = i;
  }
  std::sort(byLength, byLength + n, [&](int x, int y) { return glen[x] < glen[y]; });
  // The screen runs in single precision over blocks of eight (the compiler keeps the block in
  // vector registers); it only has to be conservative, so its threshold carries a margin far
  // above float rounding, and every pair it passes is tested again in double.
  float* fx = screenG_[0];
  float* fy = screenG_[1];
  float* fz = screenG_[2];
  float* f2 = screenG_[3];
  double* sl = measuredG_[5];
  for (int i = 0; i < n; ++i) {
    const int t = byLength[i];
    fx[i] = float(gx[t]);
    fy[i] = float(gy[t]);
    fz[i] = float(gz[t]);
    f2[i] = float(g2[t]);
    sl[i] = glen[t];
  }
  for (int i = n; i < n + kScreenBlock; ++i) {
    fx[i] = fy[i] = fz[i] = 0;
    f2[i] = 1e30f;   // never passes
  }
  const double window = std::sqrt(screen) * (1 + 1e-12);
  const float screenF = float(screen) * 1.001f + 1e-5f;
  int passing = 0;
  int end = 0;
  for (int p = 0; p < n; ++p) {
    const double limit = sl[p] + window;
    if (end < p + 1) end = p + 1;
    while (end < n && sl[end] < limit) ++end;
    const float mx = fx[p], my = fy[p], mz = fz[p], m2 = f2[p];
    const int a = byLength[p];
    for (int b = (p + 1) & ~(kScreenBlock - 1); b < end; b += kScreenBlock) {
      float q[kScreenBlock];
      for (int j = 0; j < kScreenBlock; ++j) {
        const float dot = mx * fx[b + j] + my * fy[b + j] + mz * fz[b + j];
        q[j] = m2 + f2[b + j] - 2.0f * std::fabs(dot);
      }
      unsigned hits = 0;
      for (int j = 0; j < kScreenBlock; ++j) hits |= unsigned(q[j] < screenF) << j;
      while (hits) {
        const int k = b + __builtin_ctz(hits);
        hits &= hits - 1;
        if (k <= p || k >= end) continue;
        const int c = byLength[k];
        const double dot = gx[a] * gx[c] + gy[a] * gy[c] + gz[a] * gz[c];
        if (g2[a] + g2[c] - 2.0 * std::fabs(dot) < screen && passing < kMaxCandidateVectors)
          pairs_[passing++] = a < c ? (int64_t(a) << 32) | c : (int64_t(c) << 32) | a;
      }
    }
  }
  std::sort(pairs_.data(), pairs_.data() + passing);
  int count = 0;
  for (int i = 0; i < passing; ++i) {
    const int m = int(pairs_[i] >> 32), k = int(pairs_[i] & 0xFFFFFFFF);
    const Vec3 gm{gx[m], gy[m], gz[m]}, gk{gx[k], gy[k], gz[k]};
    const Vec3 s = Sub(gm, gk), t = Add(gm, gk);
    const double ns = Norm(s), nt = Norm(t);
    const double dS = 1.0 / ns, dT = 1.0 / nt;
    if (dS > dT) {
      if (dS > d4) candidateVectors[count++] = {dS, Scale(s, 1.0 / ns)};
    } else if (dT > d4) {
      candidateVectors[count++] = {dT, Scale(t, 1.0 / nt)};
    }
  }
  return count;
}

// 5. The widest measured bands: at least three, and further ones by decreasing spacing until
// three of them are not coplanar (when the widest bands share one zone no combination above
// can leave that zone, and the search would have no third direction).
// Appends them after the `count` candidates already written; returns the new count.
int LatticeCalculator::AddWidestBands(int n, int count) {
  int first = -1, second = -1;
  bool independent = false;
  for (int p = 0; p < n; ++p) {
    SortMeasuredBandsUpTo(p);
    const MeasuredBand& b = measuredBands[p];
    candidateVectors[count++] = {b.d, b.normal};
    if (first < 0) {
      first = p;
    } else if (second < 0) {
      if (std::fabs(Dot(Unit(measuredBands[first].normal), Unit(b.normal))) < kIndependentCos)
        second = p;
    } else if (!independent) {
      Vec3 u0 = Unit(measuredBands[first].normal);
      Vec3 plane = Unit(Cross(u0, measuredBands[second].normal));
      Vec3 other = Unit(Cross(u0, b.normal));
      if (std::fabs(Dot(u0, Unit(b.normal))) < kIndependentCos &&
          std::fabs(Dot(other, plane)) < kIndependentCos)
        independent = true;
    }
    if (p >= 2 && independent) break;
  }
  return count;
}

// 6-8. Sorted, merged and published; returns the number of shortest vectors.
int LatticeCalculator::PublishShortestVectors(int count) {
  // 6. Sort by decreasing spacing; the entry one past the last is the end mark.
  SortByDecreasingSpacing(candidateVectors.data(), sortScratch_.data(), count);
  candidateVectors[count].d = 0;

  // 7. Merge of parallel directions.
  MergeParallelCandidates();

  // 8. Publish: candidate 0, then every living candidate, each with z > 0.
  int out = 0;
  for (int o = 0; o < count && out < kMaxShortestVectors; ++o) {
    const ShortestVector& c = candidateVectors[o];
    if (o > 0 && !(c.d > 0.01)) continue;
    shortestVectors[out++] = {c.d, c.u.z > 0 ? c.u : Neg(c.u)};
  }
  shortestVectorCount = out;
  return out;
}

// For each position o in turn: when the spacing at o + 1 is alive, every later candidate within
// 0.5 degree of direction o (either sign) is cleared. Candidates are kept in a grid of direction
// cells, so each o only looks at its neighbourhood; entries at or before o, and cleared ones,
// leave the cell lists as they are met, so every entry is removed at most once.
void LatticeCalculator::MergeParallelCandidates() {
  const int count = candidateCount;
  ShortestVector* c = candidateVectors.data();
  if (++gridStamp_ == 0) {
    for (GridSlot& g : grid_) g.stamp = 0;
    gridStamp_ = 1;
  }
  // Occupied cells live in an open-addressing table keyed by their grid coordinates, sized to
  // the candidates (a small table stays in cache).
  int size = 1024;
  while (size < 2 * count && size < kGridCells) size *= 2;
  const uint32_t mask = uint32_t(size - 1);
  GridSlot* grid = grid_.data();
  auto key = [](int x, int y, int z) { return (x * 97 + y) * 97 + z; };
  auto slotOf = [&](int k, bool insert) -> int {
    uint32_t h = (uint32_t(k) * 2654435761u) >> 8;
    for (uint32_t probe = 0; probe <= mask; ++probe) {
      const int slot = int((h + probe) & mask);
      GridSlot& g = grid[slot];
      if (g.stamp != gridStamp_) {
        if (!insert) return -1;
        g = {k, -1, gridStamp_};
        return slot;
      }
      if (g.key == k) return slot;
    }
    return -1;
  };
  for (int i = 0; i < count; ++i) {
    Vec3 a = CanonicalAxis(c[i].u);
    const int slot = slotOf(key(GridCoord(a.x), GridCoord(a.y), GridCoord(a.z)), true);
    nextInCell_[i] = grid[slot].head;
    grid[slot].head = i;
  }

  auto sweepCell = [&](int slot, int o, const Vec3& u) {
    int32_t* link = &grid[slot].head;
    while (*link >= 0) {
      const int l = *link;
      if (l <= o || c[l].d == 0) {
        *link = nextInCell_[l];   // processed or cleared: never needed again
        continue;
      }
      if (std::fabs(Dot(u, c[l].u)) > kMergeCos) {
        c[l].d = 0;
        *link = nextInCell_[l];
        continue;
      }
      link = &nextInCell_[l];
    }
  };
  auto sweepAround = [&](const Vec3& p, int o, const Vec3& u) {
    int lo[3], hi[3];
    const double comp[3] = {p.x, p.y, p.z};
    for (int a = 0; a < 3; ++a) {
      lo[a] = GridCoord(comp[a] - kMergeRadius);
      hi[a] = GridCoord(comp[a] + kMergeRadius);
    }
    for (int x = lo[0]; x <= hi[0]; ++x)
      for (int y = lo[1]; y <= hi[1]; ++y)
        for (int z = lo[2]; z <= hi[2]; ++z) {
          const int slot = slotOf(key(x, y, z), false);
          if (slot >= 0) sweepCell(slot, o, u);
        }
  };

  for (int o = 0; o + 1 < count; ++o) {
    if (!(c[o + 1].d > 0.001)) continue;
    const Vec3 a = CanonicalAxis(c[o].u);
    sweepAround(a, o, c[o].u);
    // Near the equator a parallel direction may be stored with the other sign.
    if (a.z < kMergeRadius) sweepAround(Neg(a), o, c[o].u);
  }
}

}  // namespace varnex
