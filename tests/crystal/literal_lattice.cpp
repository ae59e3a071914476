// The shortest-vector stage and the lattice search, step by step as first described.
#include "literal_lattice.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "crystal/bragg.h"

namespace latticetest {

using varnex::BravaisSolution;
using varnex::ShortestVector;
using varnex::Vec3;
using namespace varnex;

namespace {

// T sets the precision of the whole shortest-vector stage; the lattice search uses double
// throughout. Each operator deduces T from all its arguments, so float and double can't mix
// without an explicit cast, hence the T(1) and T(-1) below.
template <typename T>
struct V3 {
  T x = 0, y = 0, z = 0;
};
template <typename T> V3<T> operator+(V3<T> a, V3<T> b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
template <typename T> V3<T> operator-(V3<T> a, V3<T> b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
template <typename T> V3<T> operator*(V3<T> a, T s) { return {a.x * s, a.y * s, a.z * s}; }
template <typename T> T Dot(V3<T> a, V3<T> b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
template <typename T> V3<T> Cross(V3<T> a, V3<T> b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// The dot product is summed in T and only the root is taken in double, so the float stage keeps
// its single-precision rounding.
template <typename T> T Len(V3<T> a) { return T(std::sqrt(double(Dot(a, a)))); }
// A zero vector gives NaN components. The "< 0.995" tests below are then false, so an exactly
// parallel pair counts as dependent.
template <typename T> V3<T> Unit(V3<T> a) { return a * (T(1) / Len(a)); }

using D3 = V3<double>;
D3 ToD(const Vec3& v) { return {v.x, v.y, v.z}; }
Vec3 FromD(const D3& v) { return {v.x, v.y, v.z}; }

// Degrees per radian: multiply to get degrees, divide to get radians.
constexpr double kDeg = 57.29577951308232;

// Turns bands into candidate lattice planes. Each usable band gives a spacing, each pair of bands
// offers the sum or difference of its reciprocal vectors, and the bands of largest spacing are
// added themselves. The candidates are then sorted, merged by direction and returned with the
// largest spacing first.
template <typename T>
std::vector<ShortestVector> Shortest(const Vector3d* normal, const uint8_t* orders, const float* theta,
                                     int traceCount, float lambda, const LiteralOptions& o) {
  struct Work { int t; T d; };
  std::vector<Work> work;
  for (int t = 0; t < traceCount; ++t) {
    // Written as a negated comparison so that a NaN angle is dropped as well as a zero or negative
    // one.
    if (!(theta[t] > 1e-5f) || orders[t] == 0) continue;
    T d;
    if constexpr (sizeof(T) == 4) {
      d = PlaneSpacing(theta[t], ReflectionOrder(orders[t]), lambda);
    } else {
      // Bragg's law with every factor widened first. With lambda 0.1, order 1 and sin(theta) 0.05
      // the spacing is 0.1 / (2 * 0.05) = 1.
      d = double(lambda) / (2.0 * double(ReflectionOrder(orders[t])) * std::sin(double(theta[t])));
    }
    work.push_back({t, d});
  }
  // The five selection passes and work[3] below read without bounds checks and rely on this.
  if (work.size() < 5) return {};
  // Indexed by trace number, because work is about to be reordered. Skipped traces keep 0 but are
  // never looked up: the pair loop runs only over traces found in work.
  std::vector<T> dOf(traceCount, 0);
  for (const Work& w : work) dOf[w.t] = w.d;
  auto n3 = [&](int t) { return V3<T>{T(normal[t].x), T(normal[t].y), T(normal[t].z)}; };
  // Partial selection sort of the five largest spacings.
  const int n = int(work.size());
  // Swaps the largest remaining spacing into position p. It is right only if positions 0 to p - 1
  // are already done, so p must rise one by one.
  auto selectInto = [&](int p) {
    int best = p;
    for (int i = p + 1; i < n; ++i)
      if (work[i].d > work[best].d) best = i;
    std::swap(work[p], work[best]);
  };
  for (int p = 0; p < 5; ++p) selectInto(p);
  // The fourth largest band spacing is the bar a pair must beat to become a candidate.
  const T d4 = work[3].d;

  struct Cand { T d; V3<T> u; };
  std::vector<Cand> cand;
  std::vector<int> traces;
  // Pairs are visited by trace number, not by spacing. The order matters because later sorting
  // settles equal spacings by position.
  for (const Work& w : work) traces.push_back(w.t);
  std::sort(traces.begin(), traces.end());
  for (size_t a = 0; a < traces.size(); ++a)
    for (size_t b = a + 1; b < traces.size(); ++b) {
      const int m = traces[a], k = traces[b];
      V3<T> gm, gk;
      if constexpr (sizeof(T) == 4) {
        gm = {T(normal[m].x / dOf[m]), T(normal[m].y / dOf[m]), T(normal[m].z / dOf[m])};
        gk = {T(normal[k].x / dOf[k]), T(normal[k].y / dOf[k]), T(normal[k].z / dOf[k])};
      } else {
        // The normals are widened before the division, so the quotient is a true double. Each
        // result is a reciprocal vector of length 1/d.
        gm = {double(normal[m].x) / dOf[m], double(normal[m].y) / dOf[m], double(normal[m].z) / dOf[m]};
        gk = {double(normal[k].x) / dOf[k], double(normal[k].y) / dOf[k], double(normal[k].z) / dOf[k]};
      }
      // A normal's sign is arbitrary, so both combinations are tried and the shorter one, with the
      // larger spacing, is kept. Two normals 60 degrees apart with d = 2 give |s| = 0.5 and |t| =
      // 0.866, so dS = 2 beats dT = 1.155.
      V3<T> s = gm - gk, t = gm + gk;
      T ns = Len(s), nt = Len(t);
      T dS = T(1) / ns, dT = T(1) / nt;
      if (dS > dT) {
        if (dS > d4) cand.push_back({dS, s * (T(1) / ns)});
      } else if (dT > d4) {
        cand.push_back({dT, t * (T(1) / nt)});
      }
    }
  // The widest bands.
  auto unitD = [&](int t) { return Unit(D3{normal[t].x, normal[t].y, normal[t].z}); };
  // Positions in work, not trace numbers: the band of largest spacing, and the next one more than
  // about 5.7 degrees (cosine 0.995) away from it.
  int first = -1, second = -1;
  bool independent = false;
  for (int p = 0; p < n; ++p) {
    // Only five positions were sorted above; the order is extended one position at a time, as far
    // as this loop gets.
    if (p >= 5) selectInto(p);
    cand.push_back({work[p].d, n3(work[p].t)});
    // With the switch off exactly three bands are appended, whether or not they span space.
    if (!o.appendUntilIndependent) {
      if (p == 2) break;
      continue;
    }
    D3 u = unitD(work[p].t);
    if (first < 0) {
      first = p;
    } else if (second < 0) {
      if (std::fabs(Dot(unitD(work[first].t), u)) < 0.995) second = p;
    } else if (!independent) {
      D3 u0 = unitD(work[first].t);
      D3 plane = Unit(Cross(u0, unitD(work[second].t)));
      // The first test keeps the cross product away from zero length. The second asks that the
      // plane through the first band and this one differ from the plane of the first two, so that
      // the three normals span space.
      if (std::fabs(Dot(u0, u)) < 0.995 && std::fabs(Dot(Unit(Cross(u0, u)), plane)) < 0.995)
        independent = true;
    }
    // If no third independent direction turns up, the loop ends with every usable band appended.
    if (p >= 2 && independent) break;
  }
  // Selection sort by decreasing spacing.
  const int c = int(cand.size());
  for (int p = 0; p < c; ++p) {
    int best = p;
    for (int i = p + 1; i < c; ++i)
      if (cand[i].d > cand[best].d) best = i;
    std::swap(cand[p], cand[best]);
  }
  // A sentinel for the cand[p + 1] read in the merge. c was taken before it was added, so the
  // loops never treat it as a candidate.
  cand.push_back({T(0), {}});
  // Merge of parallel directions (the test looks at the next position's spacing).
  const T cosHalf = T(0.9999619);
  for (int p = 0; p < c; ++p) {
    if (!(cand[p + 1].d > T(0.001))) continue;
    // Entries are sorted, so of two parallel directions the larger spacing stays: 2.0 and 1.0
    // along one line leave 2.0. The absolute value makes opposite senses count as parallel.
    for (int l = p + 1; l < c; ++l)
      if (std::fabs(Dot(cand[p].u, cand[l].u)) > cosHalf) cand[l].d = 0;
  }
  std::vector<ShortestVector> out;
  for (int p = 0; p < c && out.size() < size_t(kMaxShortestVectors); ++p) {
    // Merged entries carry spacing 0 and fall out here. The first position is written whatever its
    // spacing.
    if (p > 0 && !(cand[p].d > T(0.01))) continue;
    // One sense per direction, the one with positive z; a vector with z = 0 is negated too.
    V3<T> u = cand[p].u.z > 0 ? cand[p].u : cand[p].u * T(-1);
    out.push_back({double(cand[p].d), {double(u.x), double(u.y), double(u.z)}});
  }
  return out;
}

// Pairwise reduction as first described (no Minkowski completion).
std::array<D3, 3> LiteralReduce(D3 b1, D3 b2, D3 b3) {
  // Ascending by length, changing the parameters in place. Lengths 3, 2, 1 become 1, 3, 2 after
  // the first pass and 1, 2, 3 after the second.
  auto sort = [&] {
    for (int pass = 0; pass < 2; ++pass) {
      if (Len(b2) > Len(b3)) std::swap(b2, b3);
      if (Len(b1) > Len(b2)) std::swap(b1, b2);
    }
  };
  // Returns the shortest of v + i * b for i from -5 to 5. Adding whole multiples leaves the
  // spanned lattice and the cell volume unchanged.
  auto shorten = [](D3 v, D3 b) {
    D3 best = v;
    double bl = Len(v);
    for (int i = -5; i <= 5; ++i) {
      D3 c = v + b * double(i);
      // The margin lets an equally long vector replace the held one, so ties go to the highest i.
      // For b = (1, 0), both (-0.5, 1) and (0.5, 1) end as (0.5, 1).
      if (Len(c) < bl + 1e-5) {
        best = c;
        bl = Len(c);
      }
    }
    return best;
  };
  auto round = [&] {
    b3 = shorten(b3, b1);
    b2 = shorten(b2, b1);
    // Uses the b2 shortened one line above, so the order of these steps affects the result.
    b3 = shorten(b3, b2);
  };
  sort();
  round();
  // A fixed number of rounds rather than a convergence test; the closing sort makes the result
  // ascend in length.
  for (int r = 0; r < 3; ++r) {
    sort();
    round();
  }
  sort();
  return {b1, b2, b3};
}

double Angle(D3 a, D3 b) {
  double c = Dot(a, b) / (Len(a) * Len(b));
  // Rounding can push the cosine of nearly parallel vectors just past 1, where acos would give
  // NaN.
  if (c > 1 || c < -1) return 0;
  return std::acos(c) * kDeg;
}
// The difference is measured against the mean length. With tolL = 0.02, 4.00 and 4.05 match
// because 0.05 < 0.0805. The test is strict, so tolL = 0 matches nothing.
bool Equal(double x, double y, double tolL) { return std::fabs(x - y) < tolL * (x + y) / 2; }
double Volume(D3 a, D3 b, D3 c) { return std::fabs(Dot(a, Cross(b, c))); }

// Reads the basis back from s, so the basis must be stored first. Angles are stored in radians,
// although Angle works in degrees.
void Params(BravaisSolution& s) {
  D3 a = ToD(s.basis[0]), b = ToD(s.basis[1]), c = ToD(s.basis[2]);
  s.a = Len(a);
  s.b = Len(b);
  s.c = Len(c);
  s.alpha = Angle(b, c) / kDeg;
  s.beta = Angle(a, c) / kDeg;
  s.gamma = Angle(a, b) / kDeg;
}

// Leaves the symbol and both deviations alone; callers fill in the deviations afterwards where
// they have them.
void Set(BravaisSolution& s, D3 a, D3 b, D3 c, double vol) {
  s.found = 1;
  s.basis[0] = FromD(a);
  s.basis[1] = FromD(b);
  s.basis[2] = FromD(c);
  s.volume = vol;
  Params(s);
}

}  // namespace

// The three arrays must hold traceCount entries each. Fewer than five usable bands give an empty
// result, which LiteralLatticeSearch then refuses.
std::vector<ShortestVector> LiteralShortestVectors(const Vector3d* planeNormal, const uint8_t* orders,
                                                   const float* theta, int traceCount, float lambda,
                                                   const LiteralOptions& options) {
  if (options.doublePrecision)
    return Shortest<double>(planeNormal, orders, theta, traceCount, lambda, options);
  return Shortest<float>(planeNormal, orders, theta, traceCount, lambda, options);
}

// Builds a reciprocal basis from the shortest vectors, inverts it and lists short lattice vectors.
// The smallest cell volume v0 becomes the yardstick: the symmetric cells are recognised by their
// angles, lengths and volume as a multiple of v0. tolA is in degrees, tolL a fraction. It also
// returns false if no three listed vectors span a volume.
bool LiteralLatticeSearch(const std::vector<ShortestVector>& sv, double tolA, double tolL,
                          const LiteralOptions& o, BravaisSolution sol[kBravaisTypes]) {
  static const char* const kSymbols[kBravaisTypes] = {"cP", "cI", "cF", "hP", "hR", "tP", "tI",
                                                      "oP", "oC", "oI", "oF", "mP", "mC", "aP"};
  // All rows are reset before the first return, so a failed search leaves no old solution behind.
  // kSymbols must stay in row order.
  for (int r = 0; r < kBravaisTypes; ++r) {
    sol[r] = BravaisSolution{};
    std::strcpy(sol[r].symbol, kSymbols[r]);
  }
  if (sv.size() < 3) return false;
  // 1. Reciprocal basis.
  const int limit = std::min<int>(30, int(sv.size()));
  D3 u0 = Unit(ToD(sv[0].u));
  int i2 = 1;
  if (o.g2OffG1) {
    i2 = -1;
    for (int k = 1; k < limit && i2 < 0; ++k)
      if (std::fabs(Dot(u0, Unit(ToD(sv[k].u)))) < 0.995) i2 = k;
    if (i2 < 0) return false;
  }
  D3 N = Unit(Cross(u0, ToD(sv[i2].u)));
  int i3 = -1;
  for (int k = (o.g2OffG1 ? i2 + 1 : 2); k < limit && i3 < 0; ++k) {
    D3 uk = Unit(ToD(sv[k].u));
    // Near-parallel vectors have a cross product too short to give a reliable plane normal.
    if (o.g2OffG1 && std::fabs(Dot(u0, uk)) >= 0.995) continue;
    // Both planes contain g1, so differing normals mean that this vector leaves the plane of g1
    // and g2.
    if (std::fabs(Dot(Unit(Cross(u0, uk)), N)) < 0.995) i3 = k;
  }
  if (i3 < 0) return false;
  // Reciprocal length is 1/d, so the largest spacing gives the shortest vector.
  D3 g1 = ToD(sv[0].u) * (1 / sv[0].d), g2 = ToD(sv[i2].u) * (1 / sv[i2].d),
     g3 = ToD(sv[i3].u) * (1 / sv[i3].d);
  // 2-3.
  std::array<D3, 3> r = LiteralReduce(g1, g2, g3);
  double V = Volume(r[0], r[1], r[2]);
  // The reciprocal of the reciprocal basis. Orthogonal lengths 0.5, 0.5, 0.25 give V = 0.0625 and
  // direct lengths 2, 2, 4. V is unsigned, so a left-handed basis comes out negated, which is
  // harmless because the list below takes both senses.
  D3 a1 = Cross(r[1], r[2]) * (1 / V), a2 = Cross(r[2], r[0]) * (1 / V), a3 = Cross(r[0], r[1]) * (1 / V);
  if (o.coefficientRange > 1) {
    std::array<D3, 3> a = LiteralReduce(a1, a2, a3);
    a1 = a[0];
    a2 = a[1];
    a3 = a[2];
  }
  // 4. Lattice vectors.
  std::vector<D3> lv;
  const int R = o.coefficientRange;
  for (int i = -R; i <= R; ++i)
    for (int j = -R; j <= R; ++j)
      for (int k = -R; k <= R; ++k) {
        if (!i && !j && !k) continue;
        D3 v = a1 * double(i) + a2 * double(j) + a3 * double(k);
        bool merged = false;
        // One entry per direction within about 0.8 degrees, the shortest. There is no absolute
        // value here, so v and -v both stay, and the angle tests below can meet either the acute
        // or the obtuse pairing.
        for (D3& e : lv)
          if (Dot(Unit(e), Unit(v)) > 0.9999) {
            if (Len(v) < Len(e)) e = v;
            merged = true;
            break;
          }
        if (!merged) lv.push_back(v);
      }
  const int n = int(lv.size());
  // 6. Triclinic and V0.
  double v0 = 1e30, bestSum = 1e30;
  int bi = -1, bj = -1, bk = -1;
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j)
      for (int k = j + 1; k < n; ++k) {
        double W = Volume(lv[i], lv[j], lv[k]);
        // Drops coplanar triples, among them those holding both v and -v.
        if (!(W > 0.001)) continue;
        D3 ui = Unit(lv[i]), uj = Unit(lv[j]), uk = Unit(lv[k]);
        // The sum of squared cosines is 0 for a right-angled cell and 0.25 for angles 90, 90, 60.
        // It decides between cells of equal volume.
        double sum = Dot(ui, uj) * Dot(ui, uj) + Dot(ui, uk) * Dot(ui, uk) + Dot(uj, uk) * Dot(uj, uk);
        if (W < v0 - 1e-4) {
          v0 = W;
          bestSum = sum;
          bi = i, bj = j, bk = k;
        } else if (std::fabs(W - v0) <= 1e-4 && sum < bestSum) {
          bestSum = sum;
          bi = i, bj = j, bk = k;
        }
      }
  if (bi < 0) return false;
  Set(sol[kTriclinic], lv[bi], lv[bj], lv[bk], v0);
  // 7. Rhombohedral.
  {
    double vlast = v0, best = 1e30;
    int ri = -1, rj = -1, rk = -1;
    double ang[3] = {0, 0, 0};
    for (int i = 0; i < n; ++i)
      for (int j = i + 1; j < n; ++j)
        for (int k = j + 1; k < n; ++k) {
          double li = Len(lv[i]), lj = Len(lv[j]), lk = Len(lv[k]);
          if (!(Equal(li, lj, tolL) && Equal(li, lk, tolL) && Equal(lj, lk, tolL))) continue;
          double W = Volume(lv[i], lv[j], lv[k]);
          if (!(W > 0.001 && W < vlast + 0.0001)) continue;
          vlast = W;
          double aij = Angle(lv[i], lv[j]), aik = Angle(lv[i], lv[k]), ajk = Angle(lv[j], lv[k]);
          double d1 = std::fabs(aij - aik), d2 = std::fabs(aij - ajk), d3 = std::fabs(aik - ajk);
          if (!(d1 < tolA && d2 < tolA && d3 < tolA)) continue;
          if (d1 + d2 + d3 < best) {
            best = d1 + d2 + d3;
            ri = i, rj = j, rk = k;
            ang[0] = ajk, ang[1] = aik, ang[2] = aij;
          }
        }
    if (ri >= 0) {
      BravaisSolution& s = sol[kRhombohedral];
      Set(s, lv[rk], lv[rj], lv[ri], Volume(lv[ri], lv[rj], lv[rk]));
      s.lengthDeviation = (std::fabs(1 - s.b / s.a) + std::fabs(1 - s.c / s.a)) / 2;
      double m = (ang[0] + ang[1] + ang[2]) / 3;
      s.angleDeviation = (std::fabs(m - ang[0]) / 3 + std::fabs(m - ang[1]) / 3 + std::fabs(m - ang[2])) / 3;
    }
  }
  // 8. Perpendicular triples.
  struct Tri { int a, b, c; double W; };
  // orth holds triples with three right angles, one those with exactly two. In one, field a is
  // always the axis perpendicular to the other two, which the hexagonal and monoclinic steps rely
  // on.
  std::vector<Tri> orth, one;
  auto perp = [&](int x, int y) { return std::fabs(Angle(lv[x], lv[y]) - 90) < tolA; };
  for (int i = 0; i < n; ++i)
    for (int l = i + 1; l < n; ++l)
      for (int q = l + 1; q < n; ++q) {
        double W = Volume(lv[i], lv[l], lv[q]);
        bool il = perp(i, l), iq = perp(i, q), lq = perp(l, q);
        if (il && iq && lq) {
          // Up to four times v0, since a face-centred cell holds four lattice points.
          if (W > 0.001 && W < 4 * v0 + 0.001) orth.push_back({i, l, q, W});
        } else if (W > 0.001 && W < 2 * v0 + 0.001) {
          if (il && iq && !lq) one.push_back({i, l, q, W});
          else if (il && lq && !iq) one.push_back({l, i, q, W});
          else if (iq && lq && !il) one.push_back({q, i, l, W});
        }
      }
  auto inList = [&](D3 v) {
    for (const D3& e : lv)
      if (Len(e - v) < 0.001) return true;
    return false;
  };
  // 9. Orthogonal solutions.
  {
    std::vector<Tri> cells;
    if (o.everyOrthogonalCell) {
      cells = orth;
    } else {
      const size_t lim = orth.size() >= 124 ? 100 : orth.size();
      int pick[3] = {-1, -1, -1};
      // Later triples overwrite earlier ones, so the last one at v0, 2 v0 and 4 v0 remains.
      for (size_t t = 0; t < lim; ++t)
        for (int m = 0; m < 3; ++m)
          if (std::fabs(orth[t].W - double(1 << m) * v0) < 0.001) pick[m] = int(t);
      for (int m = 0; m < 3; ++m)
        if (pick[m] >= 0) cells.push_back(orth[pick[m]]);
    }
    double best[kBravaisTypes];
    for (double& b : best) b = 1e30;
    auto offer = [&](int row, D3 a, D3 b, D3 c, double W, double dev, double ldev) {
      // With the switch on, the smallest angular deviation wins within a row and the first cell
      // wins a tie. With it off each later offer overwrites.
      if (o.everyOrthogonalCell && !(dev < best[row])) return;
      best[row] = dev;
      Set(sol[row], a, b, c, W);
      sol[row].angleDeviation = dev;
      sol[row].lengthDeviation = ldev;
    };
    for (const Tri& t : cells) {
      D3 a = lv[t.a], b = lv[t.b], c = lv[t.c];
      // M counts centred faces, halves the body-centring vectors. With v0 = 20, a volume of 40
      // with one centred face is C, 80 with three is F, 40 with no face and all three halves is I,
      // and 20 is P.
      int M = int(inList((a + b) * 0.5)) + int(inList((a + c) * 0.5)) + int(inList((b + c) * 0.5));
      int halves = int(inList((b + c - a) * 0.5)) + int(inList((a - b + c) * 0.5)) + int(inList((a + b - c) * 0.5));
      char cen = 0;
      if (M == 1 && std::fabs(t.W - 2 * v0) < 0.001) cen = 'C';
      else if (M == 3 && std::fabs(t.W - 4 * v0) < 0.001) cen = 'F';
      else if (M == 0 && halves == 3 && std::fabs(t.W - 2 * v0) < 0.001) cen = 'I';
      else if (std::fabs(t.W - v0) < 0.001) cen = 'P';
      if (!cen) continue;
      double la = Len(a), lb = Len(b), lc = Len(c);
      double dev = (std::fabs(90 - Angle(b, c)) + std::fabs(90 - Angle(a, c)) + std::fabs(90 - Angle(a, b))) / 3;
      if (cen != 'C' && Equal(la, lb, tolL) && Equal(la, lc, tolL) && Equal(lb, lc, tolL))
        offer(cen == 'P' ? kCubicP : cen == 'I' ? kCubicI : kCubicF, a, b, c, t.W, dev,
              (std::fabs(1 - lc / la) + std::fabs(1 - lb / la)) / 2);
      if (cen == 'P' || cen == 'I') {
        D3 ax[3] = {a, b, c};
        double len[3] = {la, lb, lc};
        int unique = -1;
        // Looks for an axis that stands apart from two equal ones. The 0.8 makes this overlap with
        // the cubic test: for tolL = 0.02, lengths 4.00, 4.00, 4.07 pass as cubic (0.07 < 0.0807)
        // and as tetragonal (0.07 >= 0.064). Step 12 then keeps the cubic row.
        for (int u : {2, 0, 1}) {
          int p = std::min((u + 1) % 3, (u + 2) % 3), q = std::max((u + 1) % 3, (u + 2) % 3);
          double mean = (len[p] + len[q]) / 2;
          if (Equal(len[p], len[q], tolL) && std::fabs(len[u] - mean) >= 0.8 * tolL * mean) unique = u;
        }
        if (unique >= 0) {
          int p = std::min((unique + 1) % 3, (unique + 2) % 3), q = std::max((unique + 1) % 3, (unique + 2) % 3);
          // The unique axis goes last, as c.
          offer(cen == 'P' ? kTetragonalP : kTetragonalI, ax[p], ax[q], ax[unique], t.W, dev,
                std::fabs(1 - len[q] / len[p]));
        }
      }
      D3 ax[3] = {a, b, c};
      // Every recognised cell is offered as orthorhombic too, axes ascending in length; the
      // exclusions remove the row where a higher symmetry was found.
      std::stable_sort(ax, ax + 3, [](D3 x, D3 y) { return Len(x) < Len(y); });
      offer(cen == 'P' ? kOrthorhombicP : cen == 'C' ? kOrthorhombicC : cen == 'I' ? kOrthorhombicI : kOrthorhombicF,
            ax[0], ax[1], ax[2], t.W, dev, 0);
    }
  }
  // 11. Hexagonal.
  for (const Tri& t : one) {
    D3 c = lv[t.a], a = lv[t.b], b = lv[t.c];
    if (!Equal(Len(a), Len(b), tolL)) continue;
    double cs = Dot(a, b) / (Len(a) * Len(b));
    // The window is the cosine change over tolA beyond 120 degrees: for tolA = 1 it is about 0.015
    // around -0.5. Pairs at 60 degrees fail, but reversing one vector makes them 120.
    if (!(std::fabs(cs + 0.5) < std::cos(120 / kDeg) - std::cos((120 + tolA) / kDeg))) continue;
    if (!(t.W < v0 + 0.001)) continue;
    BravaisSolution& s = sol[kHexagonalP];
    Set(s, a, b, c, t.W);
    s.lengthDeviation = std::fabs(1 - s.a / s.b);
    s.angleDeviation = (std::fabs(s.gamma * kDeg - 120) + std::fabs(s.beta * kDeg - 90) + std::fabs(s.alpha * kDeg - 90)) / 3;
    break;
  }
  // Monoclinic.
  {
    double bestV = 1e8, bestCos = 1000;
    int best = -1, bestFace = -1;
    for (size_t t = 0; t < one.size(); ++t) {
      D3 a = lv[one[t].a], b = lv[one[t].b], c = lv[one[t].c];
      double cs = std::fabs(Dot(b, c) / (Len(b) * Len(c)));
      // A replacement must be no larger in volume and have its free angle nearer to 90 degrees.
      if (!(one[t].W - bestV < 1e-5 && cs < bestCos)) continue;
      int face = -1;
      for (const D3& e : lv) {
        // Face 0 lies opposite the unique axis a; faces 1 and 2 contain it.
        if (Len(e - (b + c) * 0.5) < 0.001) { face = 0; break; }
        if (Len(e - (a + c) * 0.5) < 0.001) { face = 1; break; }
        if (Len(e - (a + b) * 0.5) < 0.001) { face = 2; break; }
      }
      bool ok;
      if (face >= 0) {
        // A centre at (b + c) / 2 lies in the plane normal to the unique axis, where a smaller
        // oblique cell describes the same lattice. Only faces containing the axis give true
        // centring.
        bool faceOk = o.monoclinicFacesWithAxis ? face >= 1 : face == 0;
        ok = faceOk && std::fabs(one[t].W - 2 * v0) < 0.01;
      } else {
        ok = std::fabs(one[t].W - v0) < 0.01;
      }
      if (!ok) continue;
      bestV = one[t].W;
      bestCos = cs;
      best = int(t);
      bestFace = face;
    }
    if (best >= 0) {
      const Tri& t = one[best];
      if (std::fabs(t.W - 2 * v0) < 0.01) {
        static const char* const kFace[3] = {"mA", "mB", "mC"};
        if (bestFace >= 0) {
          std::strcpy(sol[kMonoclinicC].symbol, kFace[bestFace]);
          Set(sol[kMonoclinicC], lv[t.a], lv[t.b], lv[t.c], t.W);
        } else {
          std::strcpy(sol[kMonoclinicC].symbol, "err");
        }
      } else if (std::fabs(t.W - v0) < 0.01) {
        Set(sol[kMonoclinicP], lv[t.a], lv[t.b], lv[t.c], t.W);
      }
    }
  }
  // 12. Exclusions.
  BravaisSolution* s = sol;
  // Clearing found hides a row but leaves its cell in place. Higher symmetry goes first, since its
  // lattice satisfies the lower rows as well.
  if (s[kCubicP].found || s[kCubicI].found || s[kCubicF].found) s[kRhombohedral].found = 0;
  if (s[kCubicP].found) s[kOrthorhombicP].found = s[kTetragonalP].found = 0;
  if (s[kCubicI].found) s[kOrthorhombicI].found = s[kTetragonalI].found = 0;
  if (s[kCubicF].found) s[kOrthorhombicF].found = 0;
  if (s[kTetragonalP].found) s[kOrthorhombicP].found = 0;
  if (s[kTetragonalI].found) s[kOrthorhombicI].found = 0;
  if (s[kCubicP].found) s[kMonoclinicP].found = 0;
  if (s[kOrthorhombicC].found) s[kMonoclinicP].found = 0;
  // 13. Volume check.
  for (int row = 0; row <= kMonoclinicP; ++row) {
    // The multiple is the number of lattice points per cell: 2 for cI, tI, oC and oI, 4 for cF and
    // oF. With v0 = 20 a cF row survives up to 80.001. The mC and aP rows are not checked.
    int m = (row == 1 || row == 6 || row == 8 || row == 9) ? 2 : (row == 2 || row == 10) ? 4 : 1;
    if (s[row].found && s[row].volume > m * v0 + 0.001) s[row].found = 0;
  }
  return true;
}

}  // namespace latticetest
