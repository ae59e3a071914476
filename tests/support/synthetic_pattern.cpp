// Synthetic patterns: the construction of a known lattice, with true or derived band widths.
#include "support/synthetic_pattern.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <numeric>

#include "crystal/bragg.h"
#include "document/editing.h"
#include "model/pipeline.h"

namespace testsupport {

using varnex::Engine;
using varnex::MillerIndex;
using varnex::Vector3d;

namespace {

using I3 = std::array<long long, 3>;
using D3 = std::array<double, 3>;

// Turns a cell and an orientation into a real and a reciprocal basis, ranks lattice planes by the
// length of their reciprocal vector, and records a construction of traces and poles in the engine.
// Incidence (plane in zone, pole on trace) is decided on integer triples, so rounding plays no
// part; doubles serve lengths and angles. The local lists of traces and poles share their
// numbering with the engine's connection records, so a record and its list entry must be added
// together and in the same order. Bragg angles and band connections follow once the traces are
// rebuilt, and the crossings come last.
constexpr double kDeg = 3.14159265358979323846 / 180;

I3 CrossI(const I3& a, const I3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
long long DotI(const I3& a, const I3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
bool IsZero(const I3& a) { return a[0] == 0 && a[1] == 0 && a[2] == 0; }
long long Det(const I3& a, const I3& b, const I3& c) { return DotI(a, CrossI(b, c)); }

// Divides by the gcd and makes the first non-zero component positive.
I3 Primitive(I3 a) {
  // The result is one canonical triple per direction, which lets == find duplicates: {-2, 4, 0}
  // has gcd 2, becomes {-1, 2, 0} and then {1, -2, 0}. The zero triple has gcd 0 and returns
  // before the division.
  long long g = std::gcd(std::gcd(std::llabs(a[0]), std::llabs(a[1])), std::llabs(a[2]));
  if (g == 0) return a;
  for (long long& x : a) x /= g;
  for (long long x : a) {
    if (x == 0) continue;
    if (x < 0)
      for (long long& y : a) y = -y;
    break;
  }
  return a;
}

bool Allowed(const I3& h, char centring) {
  // The remainder of a negative odd number is -1 in C++, so the test compares with 0, which works
  // for both signs.
  auto even = [](long long v) { return v % 2 == 0; };
  switch (centring) {
    case 'I': return even(h[0] + h[1] + h[2]);
    case 'F': return (even(h[0]) == even(h[1])) && (even(h[1]) == even(h[2]));
    case 'A': return even(h[1] + h[2]);
    case 'B': return even(h[0] + h[2]);
    case 'C': return even(h[0] + h[1]);
    case 'R': return (((-h[0] + h[1] + h[2]) % 3) + 3) % 3 == 0;
    default: return true;
  }
}

// The shortest allowed reciprocal vector along a primitive direction.
I3 AllowedMultiple(const I3& primitive, char centring) {
  // With 'F', {1, 1, 0} mixes parities and is rejected, then m = 2 gives {2, 2, 0}, which passes.
  // Doubling satisfies the parity rules and tripling the 'R' rule, so the listed centrings return
  // by m = 3.
  for (long long m = 1; m <= 6; ++m) {
    I3 h{primitive[0] * m, primitive[1] * m, primitive[2] * m};
    if (Allowed(h, centring)) return h;
  }
  return primitive;
}

// Sums the basis rows weighted by the integer coefficients. With the real rows it gives a zone
// axis, with the reciprocal rows a plane normal of length 1/d.
D3 Combine(const double (*basis)[3], const I3& c) {
  D3 v{};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) v[k] += double(c[i]) * basis[i][k];
  return v;
}
double Norm(const D3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
Vector3d ToFloat(const D3& v) { return {float(v[0]), float(v[1]), float(v[2])}; }

struct Lattice {
  double real[3][3];   // rows a1, a2, a3, detector frame
  double recip[3][3];  // rows b1, b2, b3
};

Lattice MakeLattice(const SyntheticOptions& o) {
  const CellParameters& p = o.cell;
  const double ca = std::cos(p.alpha * kDeg), cb = std::cos(p.beta * kDeg);
  const double cg = std::cos(p.gamma * kDeg), sg = std::sin(p.gamma * kDeg);
  // Follows from b · c = |b||c| cos(alpha): cb * cg + cy * sg must equal ca. gamma must not be 0
  // or 180 degrees, because sg is the divisor.
  const double cy = (ca - cb * cg) / sg;
  // The third component of c is what remains of its unit length. The clamp to 0 keeps a slightly
  // negative remainder from turning the square root into NaN.
  const double crystal[3][3] = {{p.a, 0, 0},
                                {p.b * cg, p.b * sg, 0},
                                {p.c * cb, p.c * cy, p.c * std::sqrt(std::max(0.0, 1 - cb * cb - cy * cy))}};
  Lattice l{};
  for (int i = 0; i < 3; ++i)
    for (int r = 0; r < 3; ++r) {
      double s = 0;
      // Rotates each crystal-frame row into the detector frame, so the reciprocal rows computed
      // from them below are in that frame too.
      for (int k = 0; k < 3; ++k) s += double(o.orientation(r, k)) * crystal[i][k];
      l.real[i][r] = s;
    }
  auto cross = [](const double* a, const double* b, double* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
  };
  // The cyclic order gives a_i · b_j = 0 for i != j, and dividing by the volume v makes the i = j
  // products 1. For a cubic cell of 4 the cross products have length 16, v is 64 and the
  // reciprocal rows have length 0.25. A flat cell would give v = 0.
  cross(l.real[1], l.real[2], l.recip[0]);
  cross(l.real[2], l.real[0], l.recip[1]);
  cross(l.real[0], l.real[1], l.recip[2]);
  const double v = l.real[0][0] * l.recip[0][0] + l.real[0][1] * l.recip[0][1] + l.real[0][2] * l.recip[0][2];
  for (auto& row : l.recip)
    for (double& x : row) x /= v;
  return l;
}

// Signed distance of each pattern corner from the trace; the plane is usable when its trace
// crosses the pattern with some margin on both sides.
bool CrossesPattern(const Vector3d& n, const SyntheticOptions& o) {
  bool parallel = false;
  varnex::Trace t = varnex::TraceFromNormal(n, o.pc, &parallel);
  if (parallel) return false;
  const float h = 1 / o.y_to_x;
  // Coordinates are in units of the pattern width, so the height is 1 / y_to_x. The corners
  // suffice because a linear function takes its extremes over a rectangle there.
  const float corners[4][2] = {{0, 0}, {1, 0}, {0, h}, {1, h}};
  float lo = 1e9f, hi = -1e9f;
  for (auto& c : corners) {
    float s = (c[1] - t.y0) * t.a - (c[0] - t.x0) * t.b;
    lo = std::min(lo, s);
    hi = std::max(hi, s);
  }
  // A trace that only clips a corner fails: with 0.05 on one side and 0.9 on the other, the
  // smaller side stays within the 0.08 margin.
  return lo < -0.08f && hi > 0.08f;
}

// hkl sets the length and so the Bragg angle; primitive identifies the plane in duplicate and zone
// tests. They differ where centring forbids the first order, as with {2, 2, 0} and {1, 1, 0} under
// 'F'.
struct TraceInfo {
  I3 hkl;        // allowed reciprocal vector
  I3 primitive;  // its direction, gcd 1
};

}  // namespace

varnex::Matrix3d EulerOrientation(double phi1, double Phi, double phi2) {
  const double c1 = std::cos(phi1 * kDeg), s1 = std::sin(phi1 * kDeg);
  const double c = std::cos(Phi * kDeg), s = std::sin(Phi * kDeg);
  const double c2 = std::cos(phi2 * kDeg), s2 = std::sin(phi2 * kDeg);
  // Bunge: g = Rz(phi2) Rx(Phi) Rz(phi1) maps sample to crystal; its transpose crystal to
  // detector, which is what the generator wants.
  const double g[9] = {c1 * c2 - s1 * s2 * c,  s1 * c2 + c1 * s2 * c,  s2 * s,
                       -c1 * s2 - s1 * c2 * c, -s1 * s2 + c1 * c2 * c, c2 * s,
                       s1 * s,                 -c1 * s,                c};
  varnex::Matrix3d m;
  // Reading g with row and column swapped stores the transpose, which for a rotation is the
  // inverse.
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) m.m[r * 3 + k] = float(g[k * 3 + r]);
  return m;
}

// Normalises h b1 + k b2 + l b3, keeping the sign of the indices. (0 0 0) has no direction and
// would divide by zero.
Vector3d PlaneNormalOf(const SyntheticOptions& options, const MillerIndex& hkl) {
  Lattice l = MakeLattice(options);
  D3 g = Combine(l.recip, {hkl.h, hkl.k, hkl.l});
  double n = Norm(g);
  return {float(g[0] / n), float(g[1] / n), float(g[2] / n)};
}

SyntheticPattern BuildSyntheticPattern(Engine& e, const SyntheticOptions& o) {
  SyntheticPattern out;
  const Lattice lat = MakeLattice(o);
  for (int i = 0; i < 3; ++i) {
    out.realBasis[i] = ToFloat({lat.real[i][0], lat.real[i][1], lat.real[i][2]});
    out.reciprocalBasis[i] = ToFloat({lat.recip[i][0], lat.recip[i][1], lat.recip[i][2]});
    for (int k = 0; k < 3; ++k) out.realBasisD[i][k] = lat.real[i][k];
  }

  // The reset precedes the engine writes below, so it cannot discard them.
  e.ResetProject();
  varnex::PatternModel& m = e.model;
  m.pc = o.pc;
  m.y_to_x = o.y_to_x;
  m.pcShown = varnex::PcToShown(o.pc, o.y_to_x);
  e.accVolt = o.accVolt;
  m.wavelength = varnex::ElectronWavelength(o.accVolt);
  e.patternLoaded = 1;
  e.requests.SetAll();
  const double lambda = m.wavelength;

  // Candidate planes, shortest reciprocal vector first.
  struct Candidate {
    TraceInfo info;
    double g;
    Vector3d n;
  };
  std::vector<Candidate> candidates;
  const int k = o.maxIndex;
  for (long long h0 = -k; h0 <= k; ++h0)
    for (long long h1 = -k; h1 <= k; ++h1)
      for (long long h2 = -k; h2 <= k; ++h2) {
        I3 p{h0, h1, h2};
        // Keeps one triple per plane: {2, 0, 0} reduces to {1, 0, 0} and {-1, 0, 0} flips to it,
        // so both are skipped. For maxIndex 1, the 26 non-zero triples leave 13 candidates.
        if (IsZero(p) || Primitive(p) != p) continue;
        I3 h = AllowedMultiple(p, o.centring);
        D3 g = Combine(lat.recip, h);
        double len = Norm(g);
        candidates.push_back({{h, p}, len, ToFloat({g[0] / len, g[1] / len, g[2] / len})});
      }
  // The tolerance treats lengths that differ only by rounding as ties, and the stable sort leaves
  // ties in loop order. In a cubic cell {0, 0, 1}, {0, 1, 0} and {1, 0, 0} stay in that order,
  // which keeps the choice of traces repeatable.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.g < b.g - 1e-12; });

  std::vector<TraceInfo> traces;
  std::vector<I3> poles;       // primitive zone axes, in pole order
  auto poleDirection = [&](const I3& uvw) {
    D3 d = Combine(lat.real, uvw);
    double n = Norm(d);
    // A negative divisor flips the axis to the side with z >= 0, since an axis and its opposite
    // denote the same pole.
    if (d[2] < 0) n = -n;
    return D3{d[0] / n, d[1] / n, d[2] / n};
  };
  auto normalOf = [&](const I3& h) {
    D3 g = Combine(lat.recip, h);
    double n = Norm(g);
    return D3{g[0] / n, g[1] / n, g[2] / n};
  };
  // The absolute value gives the angle between undirected lines, 0 to 90 degrees. The cap at 1
  // keeps acos from returning NaN when rounding pushes the product of parallel unit vectors past
  // 1.
  auto angleBetween = [](const D3& a, const D3& b) {
    double c = std::fabs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
    return std::acos(std::min(1.0, c)) / kDeg;
  };
  auto hasTrace = [&](const I3& p) {
    for (const TraceInfo& t : traces)
      if (t.primitive == p) return true;
    return false;
  };
  auto hasPole = [&](const I3& p) {
    for (const I3& q : poles)
      if (q == p) return true;
    return false;
  };
  // Returns false when the log is full; the caller must then leave its own list alone, or later
  // indices would no longer match the records.
  auto appendConnection = [&](uint16_t kind, int a, int b) {
    if (e.connectionCount >= varnex::kMaxConnections) return false;
    e.connections[e.connectionCount++] = {kind, uint16_t(a), uint16_t(b)};
    return true;
  };

  // Four base traces in general position: no two parallel, no three through one zone, and
  // crossings that are not too acute (the seeded diagonals must be well defined).
  for (const Candidate& c : candidates) {
    if (traces.size() == 4) break;
    if (!CrossesPattern(c.n, o) || hasTrace(c.info.primitive)) continue;
    bool ok = true;
    for (size_t i = 0; i < traces.size() && ok; ++i) {
      // A determinant of 0 means that the three normals are coplanar and the planes share a zone,
      // as {1, 0, 0}, {0, 1, 0} and {1, 1, 0} do. Their traces would meet in one point and could
      // not span a quadrilateral.
      ok = angleBetween(normalOf(traces[i].hkl), normalOf(c.info.hkl)) > 10;
      for (size_t j = i + 1; j < traces.size() && ok; ++j)
        ok = Det(traces[i].primitive, traces[j].primitive, c.info.primitive) != 0;
    }
    if (!ok) continue;
    m.traces[int(traces.size())] = varnex::TraceFromNormal(c.n, o.pc);
    traces.push_back(c.info);
  }
  m.traceCount = int(traces.size());
  // With fewer than four base traces there is nothing to seed. The result then carries the bases
  // and the trace count, while its index, angle and pole lists stay empty.
  if (traces.size() < 4) {
    varnex::RebuildTraces(e.model, e);
    out.traceCount = m.traceCount;
    return out;
  }

  // The seeded quadrilateral, with the indices its steps imply.
  varnex::SeedConstruction(e);
  // Replays the log in order to give the new traces and poles their indices. A pole record refers
  // to two traces and the other kind to two poles, so the entries they name must already be in the
  // lists.
  for (int c = 0; c < e.connectionCount; ++c) {
    const varnex::Connection& r = e.connections[c];
    if (r.kind == varnex::kPoleAtCrossing) {
      poles.push_back(Primitive(CrossI(traces[r.first].primitive, traces[r.second].primitive)));
    } else {
      // The plane containing two zone axes has their cross product as its normal: [0 0 1] and [1 0
      // 0] give {0, 1, 0}.
      I3 p = Primitive(CrossI(poles[r.first], poles[r.second]));
      traces.push_back({AllowedMultiple(p, o.centring), p});
    }
  }

  // Further planes: through the two poles on them that are furthest apart, then poles at the
  // crossings with every earlier trace that are new and not too acute.
  for (const Candidate& c : candidates) {
    // Stopping one short of the limit leaves room for the trace's own record and at least one pole
    // on it.
    if (int(traces.size()) >= o.maxTraces || e.connectionCount >= varnex::kMaxConnections - 1) break;
    if (hasTrace(c.info.primitive) || !CrossesPattern(c.n, o)) continue;
    int best[2] = {-1, -1};
    // Starting at 20 degrees makes this the minimum separation: a trace drawn through two close
    // poles would be poorly fixed in direction.
    double bestAngle = 20;
    for (size_t i = 0; i < poles.size(); ++i) {
      // Zone law: hu + kv + lw = 0 exactly when the pole lies on the plane.
      if (DotI(c.info.primitive, poles[i]) != 0) continue;
      for (size_t j = i + 1; j < poles.size(); ++j) {
        if (DotI(c.info.primitive, poles[j]) != 0) continue;
        double a = angleBetween(poleDirection(poles[i]), poleDirection(poles[j]));
        if (a > bestAngle) {
          bestAngle = a;
          best[0] = int(i);
          best[1] = int(j);
        }
      }
    }
    // Without two well separated poles on it, the plane cannot be declared at this point and is
    // passed over.
    if (best[0] < 0) continue;
    if (!appendConnection(varnex::kTraceThroughPoles, best[0], best[1])) break;
    const int added = int(traces.size());
    traces.push_back(c.info);
    for (int other = 0; other < added; ++other) {
      // Reaching maxPoles ends only the search for poles; further traces may still be added
      // through the existing ones.
      if (int(poles.size()) >= o.maxPoles) break;
      if (angleBetween(normalOf(traces[other].hkl), normalOf(c.info.hkl)) < 5) continue;
      I3 uvw = Primitive(CrossI(c.info.primitive, traces[other].primitive));
      // Several traces can meet in one zone axis. Both triples are in canonical form, so the
      // comparison finds a pole already declared by another pair.
      if (hasPole(uvw)) continue;
      if (!appendConnection(varnex::kPoleAtCrossing, added, other)) break;
      poles.push_back(uvw);
    }
  }

  varnex::RebuildTraces(e.model, e);
  const int n = m.traceCount;
  for (int t = 0; t < n; ++t) {
    const TraceInfo& info = traces[size_t(t)];
    double g = Norm(Combine(lat.recip, info.hkl));
    // Bragg's law: 2 d sin(theta) = lambda with 1/d = |G|.
    out.trueTheta.push_back(float(std::asin(lambda * g / 2)));
    out.hkl.push_back({int(info.hkl[0]), int(info.hkl[1]), int(info.hkl[2])});
  }
  for (const I3& p : poles) out.uvw.push_back({int(p[0]), int(p[1]), int(p[2])});

  if (!o.bandConnections) {
    for (int t = 0; t < n; ++t) m.theta[t] = out.trueTheta[size_t(t)];
  } else {
    // An out-of-range measuredTrace is moved to the nearest valid trace instead of indexing
    // outside the arrays.
    const int measured = std::clamp(o.measuredTrace, 0, n - 1);
    m.theta[measured] = out.trueTheta[size_t(measured)];
    std::vector<char> known(size_t(n), 0);
    known[size_t(measured)] = 1;
    // G_t = +-G_r + s G_d: the derivation through the zone is exact only when the difference (or
    // sum) of the target's and the reference's vectors lies along the direction plane's normal.
    auto derivable = [&](int r, int d, int t) {
      const I3& hr = traces[size_t(r)].hkl;
      const I3& hd = traces[size_t(d)].hkl;
      const I3& ht = traces[size_t(t)].hkl;
      // A non-zero determinant means that the three planes share no zone, so no sum or difference
      // of two can lie along the third.
      if (Det(hr, hd, ht) != 0) return false;
      for (int sign : {-1, 1}) {
        I3 diff{ht[0] + sign * hr[0], ht[1] + sign * hr[1], ht[2] + sign * hr[2]};
        // A zero cross product means parallel. Reference {2, 0, 0} and target {2, 2, 0} differ by
        // {0, 2, 0}, so direction {0, 2, 0} works. Reference {1, 0, 0}, target {1, 1, 0} and
        // direction {1, 2, 0} share a zone, but {0, 1, 0} and {2, 1, 0} are not parallel to the
        // direction, so it fails.
        if (!IsZero(diff) && IsZero(CrossI(diff, hd))) return true;
      }
      return false;
    };
    // A band derived here becomes a reference for others, so passes repeat until one adds nothing.
    // Bands still unknown then have no usable chain back to the measured one.
    bool progress = true;
    while (progress && e.bandConnectionCount < varnex::kMaxBandConnections) {
      progress = false;
      for (int t = 0; t < n; ++t) {
        if (known[size_t(t)]) continue;
        int found[2] = {-1, -1};
        for (int r = 0; r < n && found[0] < 0; ++r) {
          if (!known[size_t(r)]) continue;
          // The first record must start from the measured band, which the derivation keeps.
          if (e.bandConnectionCount == 0 && r != measured) continue;
          // The direction trace need not have a known width, since only the orientation of its
          // normal enters the test.
          for (int d = 0; d < n; ++d)
            if (d != r && d != t && derivable(r, d, t)) {
              found[0] = r;
              found[1] = d;
              break;
            }
        }
        if (found[0] < 0) continue;
        e.bandConnections[e.bandConnectionCount++] = {uint16_t(found[0]), uint16_t(found[1]), uint16_t(t)};
        known[size_t(t)] = 1;
        progress = true;
      }
    }
    // Runs after the records are complete, as it works from them and the measured width.
    varnex::DeriveBandWidths(e.model, e);
  }
  // Comes before the pole count is copied, so the result reports the count after the crossings
  // have been computed.
  varnex::ComputeIntersections(e.model, e, e.crossingGrid);
  out.traceCount = n;
  out.poleCount = e.poleCount;
  out.bandConnectionCount = e.bandConnectionCount;
  return out;
}

}  // namespace testsupport
