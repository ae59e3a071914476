// The crossing stage of the recompute pipeline: every pairwise crossing of the traces, merged
// with the earlier ones, with the traces through each and its pattern position. The row loops run
// in SSE or AVX2 lanes with the scalar functions' float operations.
#include "model/pipeline.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <immintrin.h>
#endif
// AVX2 variants of the crossing stage's loops are chosen at run time where the CPU has it.
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#define VARNEX_AVX2_DISPATCH 1
#endif

#include "model/construction.h"
#include "model/direction_grid.h"
#include "model/pattern_model.h"

namespace varnex {

namespace {

// Two crossings closer than about 0.08 degree (either sign) are one.
constexpr float kSameCrossingCos = 0.999999f;

}  // namespace

namespace {

// Plane normals of the crossing stage in columns, padded to a whole number of SIMD blocks with
// NaN normals, which never pass a test.
constexpr int kStep = 8;
constexpr int kPaddedTraces = (kMaxTraces + kStep - 1) / kStep * kStep;
struct NormalColumns {
  alignas(16) float x[kPaddedTraces], y[kPaddedTraces], z[kPaddedTraces];
};

// What RowCrossings knows of a pair's crossing Z.
enum PairFlags : uint8_t {
  kPairValid = 1,      // IsUnitDirection(Z): the pair takes part
  kPairUnitLength = 2, // |Z|^2 within 5e-7 of 1
  kPairExact = 4,      // also n_i of unit length and |n_i . Z| < 4e-5
};
// Bounds of kPairExact. When Z and a stored crossing Zj both have |.|^2 within 5e-7 of 1, the
// float test |Z . Zj| > 0.999999 puts them less than 1.95e-3 rad apart (the float rounding of
// the dot product and the norms included), so a unit normal n with |n . Z| < 4e-5 has
// |n . Zj| < 1.991e-3 even after rounding, below the zone tolerance of 0.002: every crossing
// the pair can merge into has trace i on its list, and lies within 1.95e-3 rad of Z along
// trace i.
constexpr float kUnitLengthSlack = 5e-7f;
constexpr float kUnitNormalSlack = 1e-5f;
constexpr float kOnPairPlane = 4e-5f;

uint8_t FlagsOf(const Vector3d& z, const Vector3d& a) {
  if (!IsUnitDirection(z)) return 0;
  uint8_t f = kPairValid;
  const float q = z.x * z.x + z.y * z.y + z.z * z.z;
  if (!(std::fabs(q - 1) <= kUnitLengthSlack)) return f;
  f |= kPairUnitLength;
  const float qa = a.x * a.x + a.y * a.y + a.z * a.z;
  if (std::fabs(qa - 1) <= kUnitNormalSlack && std::fabs(a.x * z.x + a.y * z.y + a.z * z.z) < kOnPairPlane)
    f |= kPairExact;
  return f;
}

// Where a direction near the plane of a trace lies along the trace, modulo a half turn (Z and -Z
// are one crossing), from its coordinates (x, y) in an orthonormal basis of the plane: a
// pseudo-angle in [0, 2) that within each quadrant changes no faster than the angle itself
// (y / (x + y) in the first quadrant, 1 + |x| / (|x| + y) in the second, after turning y >= 0).
// The slots of one row cover [0, 2) in equal parts no narrower than 2 x 2.2e-3, 2.2e-3 being
// above the 1.95e-3 of kPairExact with room for the rounding of the positions and of the plane
// basis: a crossing that can merge with a pair lies in the pair's slot or in the neighbour
// (cyclically) on the side of the half slot the pair is in. The returned value counts half
// slots: the slot is value / 2, the side value % 2.
constexpr int kRowSlotCount = int(2 / (2 * 2.2e-3));
static_assert(kRowSlotCount <= DirectionGrid::kRowSlots);
constexpr float kHalfSlotsPerUnit = kRowSlotCount;   // 2 kRowSlotCount half slots over [0, 2)

int SlotOf(float x, float y) {
  if (y < 0 || (y == 0 && x < 0)) {
    x = -x;
    y = -y;
  }
  const float ax = std::fabs(x);
  const float d = (x < 0 ? 1.0f : 0.0f) + (x < 0 ? ax : y) / (ax + y);
  return d >= 0 && d < 2 ? int(std::min(d * kHalfSlotsPerUnit, float(2 * kRowSlotCount - 1))) : 0;
}

#if defined(__SSE2__)
// SlotOf in four lanes.
__m128i SlotsOf(__m128 x, __m128 y) {
  const __m128 zero = _mm_setzero_ps();
  const __m128 signBit = _mm_castsi128_ps(_mm_set1_epi32(int(0x80000000u)));
  const __m128 flip = _mm_or_ps(_mm_cmplt_ps(y, zero), _mm_and_ps(_mm_cmpeq_ps(y, zero), _mm_cmplt_ps(x, zero)));
  x = _mm_xor_ps(x, _mm_and_ps(flip, signBit));
  y = _mm_xor_ps(y, _mm_and_ps(flip, signBit));
  const __m128 ax = _mm_andnot_ps(signBit, x);
  const __m128 second = _mm_cmplt_ps(x, zero);
  const __m128 num = _mm_or_ps(_mm_and_ps(second, ax), _mm_andnot_ps(second, y));
  const __m128 d = _mm_add_ps(_mm_and_ps(second, _mm_set1_ps(1)), _mm_div_ps(num, _mm_add_ps(ax, y)));
  const __m128 ok = _mm_and_ps(_mm_cmpge_ps(d, zero), _mm_cmplt_ps(d, _mm_set1_ps(2)));
  const __m128 s = _mm_min_ps(_mm_mul_ps(d, _mm_set1_ps(kHalfSlotsPerUnit)), _mm_set1_ps(float(2 * kRowSlotCount - 1)));
  return _mm_cvttps_epi32(_mm_and_ps(ok, s));
}
#endif

struct TraceBasis {
  Vector3d u, v;
  int Slot(const Vector3d& z) const {
    return SlotOf(z.x * u.x + z.y * u.y + z.z * u.z, z.x * v.x + z.y * v.y + z.z * v.z);
  }
};

TraceBasis BasisOfPlane(const Vector3d& n) {
  const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
  const Vector3d e = ax <= ay && ax <= az ? Vector3d{1, 0, 0} : ay <= az ? Vector3d{0, 1, 0} : Vector3d{0, 0, 1};
  const Vector3d u = Normalize(Cross(n, e));
  return {u, Cross(n, u)};
}

#if defined(VARNEX_AVX2_DISPATCH)
// SlotOf in eight lanes (the operations of SlotsOf).
__attribute__((target("avx2"))) __m256i SlotsOf8(__m256 x, __m256 y) {
  const __m256 zero = _mm256_setzero_ps();
  const __m256 signBit = _mm256_castsi256_ps(_mm256_set1_epi32(int(0x80000000u)));
  const __m256 flip = _mm256_or_ps(_mm256_cmp_ps(y, zero, _CMP_LT_OQ),
                                   _mm256_and_ps(_mm256_cmp_ps(y, zero, _CMP_EQ_OQ), _mm256_cmp_ps(x, zero, _CMP_LT_OQ)));
  x = _mm256_xor_ps(x, _mm256_and_ps(flip, signBit));
  y = _mm256_xor_ps(y, _mm256_and_ps(flip, signBit));
  const __m256 ax = _mm256_andnot_ps(signBit, x);
  const __m256 second = _mm256_cmp_ps(x, zero, _CMP_LT_OQ);
  const __m256 num = _mm256_or_ps(_mm256_and_ps(second, ax), _mm256_andnot_ps(second, y));
  const __m256 d = _mm256_add_ps(_mm256_and_ps(second, _mm256_set1_ps(1)), _mm256_div_ps(num, _mm256_add_ps(ax, y)));
  const __m256 ok = _mm256_and_ps(_mm256_cmp_ps(d, zero, _CMP_GE_OQ), _mm256_cmp_ps(d, _mm256_set1_ps(2), _CMP_LT_OQ));
  const __m256 s = _mm256_min_ps(_mm256_mul_ps(d, _mm256_set1_ps(kHalfSlotsPerUnit)),
                                 _mm256_set1_ps(float(2 * kRowSlotCount - 1)));
  return _mm256_cvttps_epi32(_mm256_and_ps(ok, s));
}

__attribute__((target("avx2"))) inline __m256 Abs8(__m256 mask, __m256 v) { return _mm256_and_ps(v, mask); }
__attribute__((target("avx2"))) inline __m256 Dot8(__m256 px, __m256 py, __m256 pz, __m256 qx, __m256 qy,
                                                   __m256 qz) {
  return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(px, qx), _mm256_mul_ps(py, qy)), _mm256_mul_ps(pz, qz));
}
// float(sqrt(double sum of squares)) in four lanes, as Length().
__attribute__((target("avx2"))) inline __m128 Root4(__m128 p, __m128 q, __m128 r) {
  const __m256d dp = _mm256_cvtps_pd(p), dq = _mm256_cvtps_pd(q), dr = _mm256_cvtps_pd(r);
  return _mm256_cvtpd_ps(_mm256_sqrt_pd(
      _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(dp, dp), _mm256_mul_pd(dq, dq)), _mm256_mul_pd(dr, dr))));
}

// RowCrossings for the lanes l in [l0, l0 + 8k) below n, eight at a time, with the operations of
// the SSE path; returns the first lane left.
__attribute__((target("avx2"))) int RowCrossingsAvx2(const NormalColumns& c, int i, int l0, int n,
                                                     const TraceBasis& basis, NormalColumns* z,
                                                     uint8_t* flags, int16_t* slots) {
  const Vector3d a{c.x[i], c.y[i], c.z[i]};
  const __m256 ax = _mm256_set1_ps(a.x), ay = _mm256_set1_ps(a.y), az = _mm256_set1_ps(a.z);
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1), half = _mm256_set1_ps(0.5f);
  const __m256 oneHalf = _mm256_set1_ps(1.5f), lengthSlack = _mm256_set1_ps(kUnitLengthSlack);
  const __m256 onPlane = _mm256_set1_ps(kOnPairPlane);
  const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  const float qa = a.x * a.x + a.y * a.y + a.z * a.z;
  const __m256 unitA = std::fabs(qa - 1) <= kUnitNormalSlack ? _mm256_castsi256_ps(_mm256_set1_epi32(-1)) : zero;
  const __m256 bux = _mm256_set1_ps(basis.u.x), buy = _mm256_set1_ps(basis.u.y), buz = _mm256_set1_ps(basis.u.z);
  const __m256 bvx = _mm256_set1_ps(basis.v.x), bvy = _mm256_set1_ps(basis.v.y), bvz = _mm256_set1_ps(basis.v.z);
  int l = l0;
  for (; l + 8 <= n; l += 8) {
    const __m256 bx = _mm256_loadu_ps(c.x + l), by = _mm256_loadu_ps(c.y + l), bz = _mm256_loadu_ps(c.z + l);
    const __m256 cx = _mm256_sub_ps(_mm256_mul_ps(ay, bz), _mm256_mul_ps(az, by));
    const __m256 cy = _mm256_sub_ps(_mm256_mul_ps(az, bx), _mm256_mul_ps(ax, bz));
    const __m256 cz = _mm256_sub_ps(_mm256_mul_ps(ax, by), _mm256_mul_ps(ay, bx));
    const __m256 len = _mm256_set_m128(
        Root4(_mm256_extractf128_ps(cx, 1), _mm256_extractf128_ps(cy, 1), _mm256_extractf128_ps(cz, 1)),
        Root4(_mm256_castps256_ps128(cx), _mm256_castps256_ps128(cy), _mm256_castps256_ps128(cz)));
    const __m256 ux = _mm256_div_ps(cx, len), uy = _mm256_div_ps(cy, len), uz = _mm256_div_ps(cz, len);
    const __m256 q = Dot8(ux, uy, uz, ux, uy, uz);
    const __m256 valid = _mm256_and_ps(_mm256_cmp_ps(len, zero, _CMP_GT_OQ),
                                       _mm256_and_ps(_mm256_cmp_ps(q, half, _CMP_GT_OQ), _mm256_cmp_ps(q, oneHalf, _CMP_LT_OQ)));
    const __m256 unitLength = _mm256_and_ps(valid, _mm256_cmp_ps(Abs8(absMask, _mm256_sub_ps(q, one)), lengthSlack, _CMP_LE_OQ));
    const __m256 exact = _mm256_and_ps(_mm256_and_ps(unitLength, unitA),
                                       _mm256_cmp_ps(Abs8(absMask, Dot8(ax, ay, az, ux, uy, uz)), onPlane, _CMP_LT_OQ));
    _mm256_storeu_ps(z->x + l, ux);
    _mm256_storeu_ps(z->y + l, uy);
    _mm256_storeu_ps(z->z + l, uz);
    alignas(32) int32_t slot[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(slot),
                       SlotsOf8(Dot8(ux, uy, uz, bux, buy, buz), Dot8(ux, uy, uz, bvx, bvy, bvz)));
    for (int h = 0; h < 8; ++h) slots[l + h] = int16_t(slot[h]);
    const int v = _mm256_movemask_ps(valid), u = _mm256_movemask_ps(unitLength), x = _mm256_movemask_ps(exact);
    for (int h = 0; h < 8; ++h)
      flags[l + h] = uint8_t(((v >> h) & 1) * kPairValid | ((u >> h) & 1) * kPairUnitLength |
                             ((x >> h) & 1) * kPairExact);
  }
  return l;
}
#endif

// The crossings Z_l = Normalize(Cross(n_i, n_l)) of trace i with the traces l in (i, n), with
// their PairFlags. The arithmetic is that of Cross() and Normalize() step for step (float
// products, the squared length summed in double, one rounding of the root to float), and the
// validity test that of IsUnitDirection(), so every lane is bit-identical to the scalar functions.
void RowCrossings(const NormalColumns& c, int i, int n, const TraceBasis& basis, NormalColumns* z,
                  uint8_t* flags, int16_t* slots) {
  const Vector3d a{c.x[i], c.y[i], c.z[i]};
  int l = i + 1;
#if defined(VARNEX_AVX2_DISPATCH)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) l = RowCrossingsAvx2(c, i, l, n, basis, z, flags, slots);
#endif
#if defined(__SSE2__)
  const __m128 ax = _mm_set1_ps(a.x), ay = _mm_set1_ps(a.y), az = _mm_set1_ps(a.z);
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1), half = _mm_set1_ps(0.5f);
  const __m128 oneHalf = _mm_set1_ps(1.5f), lengthSlack = _mm_set1_ps(kUnitLengthSlack);
  const __m128 onPlane = _mm_set1_ps(kOnPairPlane);
  const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const float qa = a.x * a.x + a.y * a.y + a.z * a.z;
  const __m128 unitA = std::fabs(qa - 1) <= kUnitNormalSlack ? _mm_castsi128_ps(_mm_set1_epi32(-1)) : zero;
  auto abs = [&](__m128 v) { return _mm_and_ps(v, absMask); };
  auto dot = [](__m128 px, __m128 py, __m128 pz, __m128 qx, __m128 qy, __m128 qz) {
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(px, qx), _mm_mul_ps(py, qy)), _mm_mul_ps(pz, qz));
  };
  auto root = [](__m128 p, __m128 q, __m128 r) {   // float(sqrt(double sum of squares)), 2 lanes
    const __m128d dp = _mm_cvtps_pd(p), dq = _mm_cvtps_pd(q), dr = _mm_cvtps_pd(r);
    return _mm_cvtpd_ps(
        _mm_sqrt_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(dp, dp), _mm_mul_pd(dq, dq)), _mm_mul_pd(dr, dr))));
  };
  const __m128 bux = _mm_set1_ps(basis.u.x), buy = _mm_set1_ps(basis.u.y), buz = _mm_set1_ps(basis.u.z);
  const __m128 bvx = _mm_set1_ps(basis.v.x), bvy = _mm_set1_ps(basis.v.y), bvz = _mm_set1_ps(basis.v.z);
  for (; l + 4 <= n; l += 4) {
    const __m128 bx = _mm_loadu_ps(c.x + l), by = _mm_loadu_ps(c.y + l), bz = _mm_loadu_ps(c.z + l);
    const __m128 cx = _mm_sub_ps(_mm_mul_ps(ay, bz), _mm_mul_ps(az, by));
    const __m128 cy = _mm_sub_ps(_mm_mul_ps(az, bx), _mm_mul_ps(ax, bz));
    const __m128 cz = _mm_sub_ps(_mm_mul_ps(ax, by), _mm_mul_ps(ay, bx));
    const __m128 len = _mm_movelh_ps(
        root(cx, cy, cz), root(_mm_movehl_ps(cx, cx), _mm_movehl_ps(cy, cy), _mm_movehl_ps(cz, cz)));
    // Normalize() returns the zero vector when !(len > 0); such lanes are invalid either way.
    const __m128 ux = _mm_div_ps(cx, len), uy = _mm_div_ps(cy, len), uz = _mm_div_ps(cz, len);
    const __m128 q = dot(ux, uy, uz, ux, uy, uz);
    const __m128 valid =
        _mm_and_ps(_mm_cmpgt_ps(len, zero), _mm_and_ps(_mm_cmpgt_ps(q, half), _mm_cmplt_ps(q, oneHalf)));
    const __m128 unitLength = _mm_and_ps(valid, _mm_cmple_ps(abs(_mm_sub_ps(q, one)), lengthSlack));
    const __m128 exact = _mm_and_ps(_mm_and_ps(unitLength, unitA),
                                    _mm_cmplt_ps(abs(dot(ax, ay, az, ux, uy, uz)), onPlane));
    _mm_storeu_ps(z->x + l, ux);
    _mm_storeu_ps(z->y + l, uy);
    _mm_storeu_ps(z->z + l, uz);
    alignas(16) int32_t slot[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(slot),
                    SlotsOf(dot(ux, uy, uz, bux, buy, buz), dot(ux, uy, uz, bvx, bvy, bvz)));
    for (int h = 0; h < 4; ++h) slots[l + h] = int16_t(slot[h]);
    const int v = _mm_movemask_ps(valid), u = _mm_movemask_ps(unitLength), x = _mm_movemask_ps(exact);
    for (int h = 0; h < 4; ++h)
      flags[l + h] = uint8_t(((v >> h) & 1) * kPairValid | ((u >> h) & 1) * kPairUnitLength |
                             ((x >> h) & 1) * kPairExact);
  }
#endif
  for (; l < n; ++l) {
    const Vector3d b{c.x[l], c.y[l], c.z[l]};
    const Vector3d v = Normalize(Cross(a, b));
    z->x[l] = v.x;
    z->y[l] = v.y;
    z->z[l] = v.z;
    flags[l] = FlagsOf(v, a);
    slots[l] = int16_t(basis.Slot(v));
  }
}

// The zone test |n_a . z| < 0.002 of every trace a < n as bits of `words`. Each test forms
// (nx zx + ny zy) + nz zz, the order of Dot(), in every variant, so all agree bit for bit.
#if !defined(__SSE2__)
void ZoneTestsScalar(const NormalColumns& c, int n, const Vector3d& z, uint64_t* words) {
  for (int a = 0; a < n; ++a)
    if (std::fabs(c.x[a] * z.x + c.y[a] * z.y + c.z[a] * z.z) < kOnZoneSin) words[a >> 6] |= uint64_t(1) << (a & 63);
}
#else
void ZoneTestsSse(const NormalColumns& c, int n, const Vector3d& z, uint64_t* words) {
  const __m128 zx = _mm_set1_ps(z.x), zy = _mm_set1_ps(z.y), zz = _mm_set1_ps(z.z);
  const __m128 limit = _mm_set1_ps(kOnZoneSin);
  const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  for (int a0 = 0; a0 < n; a0 += 4) {
    const __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(c.x + a0), zx),
                                           _mm_mul_ps(_mm_load_ps(c.y + a0), zy)),
                                _mm_mul_ps(_mm_load_ps(c.z + a0), zz));
    words[a0 >> 6] |= uint64_t(_mm_movemask_ps(_mm_cmplt_ps(_mm_and_ps(d, absMask), limit))) << (a0 & 63);
  }
}
#endif

#if defined(VARNEX_AVX2_DISPATCH)
// Eight lanes; no FMA, so the products and sums round as in the other variants.
__attribute__((target("avx2"))) void ZoneTestsAvx2(const NormalColumns& c, int n, const Vector3d& z,
                                                   uint64_t* words) {
  const __m256 zx = _mm256_set1_ps(z.x), zy = _mm256_set1_ps(z.y), zz = _mm256_set1_ps(z.z);
  const __m256 limit = _mm256_set1_ps(kOnZoneSin);
  const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  for (int w0 = 0; w0 < n; w0 += 64) {
    uint64_t bits = 0;   // one word in a register rather than eight updates in memory
    for (int a0 = w0; a0 < w0 + 64 && a0 < n; a0 += 8) {
      const __m256 d = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(c.x + a0), zx),
                                                   _mm256_mul_ps(_mm256_loadu_ps(c.y + a0), zy)),
                                     _mm256_mul_ps(_mm256_loadu_ps(c.z + a0), zz));
      const __m256 hit = _mm256_cmp_ps(_mm256_and_ps(d, absMask), limit, _CMP_LT_OQ);
      bits |= uint64_t(_mm256_movemask_ps(hit)) << (a0 - w0);
    }
    words[w0 >> 6] = bits;
  }
}
#endif

// Every trace a with |n_a . z| < 0.002, in order, into `out`; returns their number. All tests
// come first and the members are read off word by word: a branch per member would mispredict.
int TracesThrough(const NormalColumns& c, int n, const Vector3d& z, int32_t* out) {
  uint64_t words[kPaddedTraces / 64 + 1] = {};
#if defined(VARNEX_AVX2_DISPATCH)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2)
    ZoneTestsAvx2(c, n, z, words);
  else
#endif
#if defined(__SSE2__)
    ZoneTestsSse(c, n, z, words);
#else
    ZoneTestsScalar(c, n, z, words);
#endif
  int count = 0;
  for (int w = 0; w * 64 < n; ++w)
    for (uint64_t bits = words[w]; bits; bits &= bits - 1) out[count++] = w * 64 + __builtin_ctzll(bits);
  return count;
}

// The plane normals of the first n traces in columns, NaN up to the next whole SIMD block.
void LoadNormalColumns(const PatternModel& m, int n, NormalColumns* normals) {
  const int padded = (n + kStep - 1) / kStep * kStep;
  for (int a = 0; a < padded; ++a) {
    const Vector3d v = a < n ? m.planeNormal[a] : Vector3d{NAN, NAN, NAN};
    normals->x[a] = v.x;
    normals->y[a] = v.y;
    normals->z[a] = v.z;
  }
}

// The spatial hash of all crossings, for the pairs outside the bounds of the row slots. It holds
// crossings [0, hashed) once a pair has needed it.
struct CrossingHash {
  DirectionGrid& grid;
  const Vector3d* dirs;
  int hashed = -1;

  int FindNear(const Vector3d& z, int count) {
    if (hashed < 0) {
      grid.Clear();
      hashed = 0;
    }
    for (; hashed < count; ++hashed) grid.Insert(dirs[hashed], hashed);
    return grid.FindNear(z, dirs, kSameCrossingCos);
  }
};

// The crossings of the current row in slots along its trace: four in place per slot, the rest of
// a slot in its overflow list.
struct RowSlots {
  DirectionGrid::SlotQuad* quads;
  uint8_t* quadCount;
  IndexLists<DirectionGrid::kRowSlots, kMaxIntersections + kMaxTraces>& overflow;
  const Vector3d* dirs;

  void Clear() {
    std::fill(quadCount, quadCount + kRowSlotCount, uint8_t(0));
    overflow.Clear(0, kRowSlotCount);
  }
  void Place(int slot, const Vector3d& d, int32_t j) {
    uint8_t& c = quadCount[slot];
    if (c < 4) {
      quads[slot].x[c] = d.x;
      quads[slot].y[c] = d.y;
      quads[slot].z[c] = d.z;
      ++c;
    } else {
      overflow.Push(slot, j);
      c = 5;
    }
  }
  // Whether the first four crossings of slot s hold one within |cos| > 0.999999 of z, with the
  // arithmetic of Dot(); NearInSlot adds the rest of the slot.
  bool NearInQuad(int s, const Vector3d& z) const {
    static constexpr int kLanes[6] = {0, 1, 3, 7, 15, 15};   // lanes in use for each count
#if defined(__SSE2__)
    const DirectionGrid::SlotQuad& q = quads[s];
    const __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(z.x), _mm_load_ps(q.x)),
                                           _mm_mul_ps(_mm_set1_ps(z.y), _mm_load_ps(q.y))),
                                _mm_mul_ps(_mm_set1_ps(z.z), _mm_load_ps(q.z)));
    const __m128 hit = _mm_cmpgt_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), d), _mm_set1_ps(kSameCrossingCos));
    return (_mm_movemask_ps(hit) & kLanes[quadCount[s]]) != 0;
#else
    bool found = false;
    for (int k = 0; k < 4; ++k)
      found |= (kLanes[quadCount[s]] >> k & 1) &&
               DirectionGrid::IsNear(z, {quads[s].x[k], quads[s].y[k], quads[s].z[k]}, kSameCrossingCos);
    return found;
#endif
  }
  bool NearInSlot(int s, const Vector3d& z) const {
    bool found = NearInQuad(s, z);
    if (quadCount[s] > 4)
      for (int32_t p = overflow.Head(s); p >= 0 && !found; p = overflow.Next(p))
        found = DirectionGrid::IsNear(z, dirs[overflow.Value(p)], kSameCrossingCos);
    return found;
  }
  // The slot of a pair and its neighbour on the side of the pair's half slot.
  static void PairSlots(int halfSlot, int* slot, int* side) {
    *slot = halfSlot >> 1;
    const int s = *slot + (halfSlot & 1 ? 1 : -1);
    *side = s < 0 ? kRowSlotCount - 1 : s == kRowSlotCount ? 0 : s;
  }
  // The crossings `through` (of earlier rows, through the row's trace) into their slots.
  void PlaceAll(const TraceBasis& basis, const int32_t* through, int throughCount) {
    int p = 0;
#if defined(__SSE2__)
    const __m128 ux = _mm_set1_ps(basis.u.x), uy = _mm_set1_ps(basis.u.y), uz = _mm_set1_ps(basis.u.z);
    const __m128 vx = _mm_set1_ps(basis.v.x), vy = _mm_set1_ps(basis.v.y), vz = _mm_set1_ps(basis.v.z);
    for (; p + 4 <= throughCount; p += 4) {
      const Vector3d& d0 = dirs[through[p]];
      const Vector3d& d1 = dirs[through[p + 1]];
      const Vector3d& d2 = dirs[through[p + 2]];
      const Vector3d& d3 = dirs[through[p + 3]];
      const __m128 x = _mm_setr_ps(d0.x, d1.x, d2.x, d3.x);
      const __m128 y = _mm_setr_ps(d0.y, d1.y, d2.y, d3.y);
      const __m128 z = _mm_setr_ps(d0.z, d1.z, d2.z, d3.z);
      alignas(16) int32_t half[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(half),
                      SlotsOf(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, ux), _mm_mul_ps(y, uy)), _mm_mul_ps(z, uz)),
                              _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, vx), _mm_mul_ps(y, vy)), _mm_mul_ps(z, vz))));
      for (int h = 0; h < 4; ++h) Place(half[h] >> 1, dirs[through[p + h]], through[p + h]);
    }
#endif
    for (; p < throughCount; ++p) Place(basis.Slot(dirs[through[p]]) >> 1, dirs[through[p]], through[p]);
  }
};

}  // namespace

// Why this is fast while giving the literal scan's result bit for bit:
// - A pair merges when SOME earlier crossing lies within |cos| > 0.999999, so one crossing that
//   passes that exact test settles it, and the candidates need not be searched in order.
// - A crossing that pair (i, l) can merge into lies on trace i: trace i is on the list of traces
//   made with that crossing, and the crossing is close to Z_il along trace i (kPairExact). So
//   row i puts the crossings through i (kept per trace as they are made) and those the row makes
//   into slots along trace i, and two slots are the whole search; a pair that meets nothing
//   there is new. The slots take a few kilobytes and stay in cache, where a hash of the sphere
//   would not; at a pole shared by k traces a pair costs a few dot products.
// - Most pairs of a construction merge into crossings of earlier rows, so all pairs of a row are
//   first tested against those without a branch; only the rest are taken in order.
// - The crossing's traces (step 2) are listed when it is made, since they depend only on it.
// - Pairs outside those bounds (nearly parallel planes, normals not of unit length) and rows
//   whose list overflowed fall back to a spatial hash of all crossings, built on first need.
// - Row crossings, slots and zone tests use the float operations of Cross(), Normalize() and
//   Dot() in SSE or AVX2 lanes (no FMA), so no result differs from the scalar scan.
int ComputeIntersections(PatternModel& m, Construction& c, DirectionGrid& grid) {
  const int n = std::clamp(m.traceCount, 0, kMaxTraces);
  Vector3d* dirs = m.intersections.data();
  const int perTrace = DirectionGrid::kTraceCrossingPool / std::max(n, 1);
  int32_t* crossingsOf = grid.crossingsOfTrace.data();
  int32_t* crossingsOfCount = grid.crossingsOfTraceCount.data();
  std::fill(crossingsOfCount, crossingsOfCount + n, 0);
  int count = 0;

  NormalColumns normals;
  LoadNormalColumns(m, n, &normals);
  CrossingHash hash{grid, dirs};
  RowSlots slots{grid.rowSlots.data(), grid.rowSlotCount.data(), grid.rowSlotOverflow, dirs};

  // Pairs (i, l) in order; each merges into an earlier crossing within |cos| > 0.999999 or
  // becomes a new one, whose traces (step 2) and position (step 3) follow at once.
  NormalColumns row;
  uint8_t rowFlags[kPaddedTraces];
  int16_t rowSlot[kPaddedTraces];
  int32_t members[kPaddedTraces];
  bool unitLengths = true;   // every stored crossing has |Z|^2 within 5e-7 of 1
  for (int i = 0; i < n && count < kMaxIntersections; ++i) {
    const TraceBasis basis = BasisOfPlane(m.planeNormal[i]);
    RowCrossings(normals, i, n, basis, &row, rowFlags, rowSlot);
    slots.Clear();
    // The crossings of earlier rows through trace i, unless its list overflowed.
    bool rowExact = unitLengths && crossingsOfCount[i] <= perTrace;
    if (rowExact) slots.PlaceAll(basis, crossingsOf + i * perTrace, crossingsOfCount[i]);
    // First, without branches, every pair against the first four crossings of its two slots as
    // they stand before the row adds any: in a construction most pairs merge there, and a hit
    // is a merge whatever the order. Then the pairs in order, with what the row has made.
    uint8_t merged[kPaddedTraces];
    for (int l = i + 1; l < n; ++l) {
      int slot, side;
      RowSlots::PairSlots(rowSlot[l], &slot, &side);
      const Vector3d z{row.x[l], row.y[l], row.z[l]};
      merged[l] = uint8_t(slots.NearInQuad(slot, z) | slots.NearInQuad(side, z));
    }
    for (int l = i + 1; l < n; ++l) {
      const uint8_t flags = rowFlags[l];
      if (!(flags & kPairValid)) continue;   // coincident or corrupted planes cross nowhere
      if (merged[l]) continue;
      const Vector3d z{row.x[l], row.y[l], row.z[l]};
      int slot, side;
      RowSlots::PairSlots(rowSlot[l], &slot, &side);
      if (rowExact && (flags & kPairExact)) {
        if (slots.NearInSlot(slot, z) | slots.NearInSlot(side, z)) continue;
      } else if (hash.FindNear(z, count) >= 0) {
        continue;
      }

      // A crossing of a looser length would void the bound of kPairExact for later pairs.
      if (!(flags & kPairUnitLength)) unitLengths = rowExact = false;
      dirs[count] = z;
      slots.Place(slot, z, count);
      const int through = TracesThrough(normals, n, z, members);
      IntersectionTraces& list = m.intersectionTraces[count];
      list.count = std::min(through, kMaxTracesPerIntersection);
      std::copy(members, members + list.count, list.traces);
      // Gnomonic position, without the floor of SphereToGnomonic.
      c.intersectionPositions[count] = {m.pc.x + m.pc.z * (z.x / z.z), m.pc.y + m.pc.z * (z.y / z.z)};
      for (int t = through - 1; t >= 0 && members[t] > i; --t) {
        const int32_t a = members[t], p = crossingsOfCount[a]++;
        if (p < perTrace) crossingsOf[a * perTrace + p] = count;
      }
      if (++count == kMaxIntersections) break;
    }
  }
  c.intersectionCount = count;
  return count;
}

}  // namespace varnex
