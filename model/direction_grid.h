// A spatial hash of unit directions, for finding a stored direction within a small angle of a new
// one (either sign) without scanning the whole list, and the linked lists of crossing numbers the
// crossing stage keeps beside it. Storage is fixed so the per-frame path never allocates.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "model/fixed_array.h"
#include "model/geometry.h"
#include "model/pattern_model.h"

namespace varnex {

// Lists of entry numbers, one per key, in one fixed pool of nodes (newest first). A push that
// finds the pool full is refused; the caller then knows its lists are incomplete.
template <int kKeys, int kNodes>
class IndexLists {
 public:
  IndexLists() { Clear(0, kKeys); }

  // Empties the lists of keys [first, last) and, when `reclaim`, frees every node.
  void Clear(int first, int last, bool reclaim = true) {
    std::fill(heads_.begin() + first, heads_.begin() + last, -1);
    if (reclaim) used_ = 0;
  }
  bool Push(int key, int32_t value) {
    if (used_ >= kNodes) return false;
    value_[used_] = value;
    next_[used_] = heads_[key];
    heads_[key] = used_++;
    return true;
  }
  // Nodes: for (int32_t p = Head(key); p >= 0; p = Next(p)) Value(p).
  int32_t Head(int key) const { return heads_[key]; }
  int32_t Next(int32_t node) const { return next_[node]; }
  int32_t Value(int32_t node) const { return value_[node]; }

 private:
  FixedArray<int32_t, kKeys> heads_;
  FixedArray<int32_t, kNodes> value_, next_;
  int32_t used_ = 0;
};

class DirectionGrid {
 public:
  // Cells are cubes of side kCell in the coordinates of the unit vector; a query visits the 1 to 8
  // cells that a cube of half-side kRadius around the (sign-normalised) query point touches.
  // kRadius covers every chord |a - b| of two unit vectors with a . b > 0.999999: |a - b|^2 =
  // 2 - 2 a . b < 2e-6, so |a - b| < 1.42e-3, and below 1.49e-3 with the float rounding of the
  // norms; kCell >= 2 kRadius keeps the visited block at two cells per axis.
  static constexpr float kCell = 1.0f / 128;
  static constexpr float kRadius = 0.0016f;
  static constexpr int kBuckets = 1 << 12;
  static constexpr int kCapacity = kMaxIntersections;

  DirectionGrid() { Clear(); }

  void Clear() {
    heads_.Fill(-1);
    count_ = 0;
  }

  // Stores entry `index` (its direction must stay valid in `dirs` for later queries).
  void Insert(const Vector3d& v, int32_t index) {
    if (count_ >= kCapacity) return;
    Vector3d c = Canonical(v);
    uint32_t b = Bucket(Cell(c.x), Cell(c.y), Cell(c.z));
    next_[index] = heads_[b];
    heads_[b] = index;
    ++count_;
  }

  // Some stored entry j whose direction d = dirs[j] has |v . d| > minAbsDot, or -1 when there is
  // none. The test itself is the caller's predicate evaluated exactly as a linear scan would, so
  // the grid changes only the number of candidates examined, never whether one exists.
  int32_t FindNear(const Vector3d& v, const Vector3d* dirs, float minAbsDot) const {
    Vector3d c = Canonical(v);
    int32_t j = Visit(c, dirs, minAbsDot);
    // Antipodes of directions near the canonical boundary (z = 0) live on the other side.
    if (j < 0 && std::fabs(c.z) < kRadius) j = Visit(-c, dirs, minAbsDot);
    return j;
  }
  // The same predicate for one known entry, to try a likely candidate first.
  static bool IsNear(const Vector3d& v, const Vector3d& d, float minAbsDot) {
    return std::fabs(DotInline(v, d)) > minAbsDot;
  }

 private:
  // The representative of {v, -v}: z > 0, or z == 0 and y > 0, or z == y == 0 and x >= 0.
  static Vector3d Canonical(const Vector3d& v) {
    bool flip = v.z < 0 || (v.z == 0 && (v.y < 0 || (v.y == 0 && v.x < 0)));
    return flip ? -v : v;
  }
  // The same expression as Dot(), inlined for the hot loop.
  static float DotInline(const Vector3d& a, const Vector3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
  static int32_t Cell(float x) { return static_cast<int32_t>(std::floor(x / kCell)); }
  static uint32_t Bucket(int32_t ix, int32_t iy, int32_t iz) {
    uint32_t h = static_cast<uint32_t>(ix) * 73856093u ^ static_cast<uint32_t>(iy) * 19349663u ^
                 static_cast<uint32_t>(iz) * 83492791u;
    return (h ^ (h >> 16)) & (kBuckets - 1);
  }

  int32_t Visit(const Vector3d& c, const Vector3d* dirs, float minAbsDot) const {
    const int32_t x0 = Cell(c.x - kRadius), x1 = Cell(c.x + kRadius);
    const int32_t y0 = Cell(c.y - kRadius), y1 = Cell(c.y + kRadius);
    const int32_t z0 = Cell(c.z - kRadius), z1 = Cell(c.z + kRadius);
    for (int32_t ix = x0; ix <= x1; ++ix)
      for (int32_t iy = y0; iy <= y1; ++iy)
        for (int32_t iz = z0; iz <= z1; ++iz)
          for (int32_t j = heads_[Bucket(ix, iy, iz)]; j >= 0; j = next_[j])
            if (std::fabs(DotInline(c, dirs[j])) > minAbsDot) return j;
    return -1;
  }

  FixedArray<int32_t, kBuckets> heads_;
  FixedArray<int32_t, kCapacity> next_;
  int32_t count_ = 0;

 public:
  // Scratch of the crossing stage, kept with its hash so the engine holds one object for the
  // stage: the crossings through each trace, in equal shares of one pool (a count above the share
  // means the list overflowed), and the crossings of one row in slots along its trace, four
  // directions in columns per slot and the rest of a slot in a list.
  static constexpr int kTraceCrossingPool = kMaxTraces * 256;
  FixedArray<int32_t, kTraceCrossingPool> crossingsOfTrace;
  FixedArray<int32_t, kMaxTraces> crossingsOfTraceCount;
  static constexpr int kRowSlots = 1024;
  struct SlotQuad {
    alignas(16) float x[4], y[4], z[4];
  };
  FixedArray<SlotQuad, kRowSlots> rowSlots;
  FixedArray<uint8_t, kRowSlots> rowSlotCount;   // 0 to 4, 5 when the slot's list holds more
  IndexLists<kRowSlots, kMaxIntersections + kMaxTraces> rowSlotOverflow;
};

}  // namespace varnex
