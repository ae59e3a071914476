// Band lists: the list format's angles, reading and writing data.txt, and the construction of a
// project from a list by the zone law.
#include "model/band_list.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "model/construction.h"
#include "model/editing_rules.h"
#include "model/pattern_model.h"
#include "model/pipeline.h"

namespace varnex {

namespace {

// Converts bands between unit normals and list angles, reads and writes the list text, and
// rebuilds a project from a band list. For a rebuild, ChooseBaseBands first finds four independent
// bands; PlaceBands then seeds the construction with them and adds the other bands as traces
// through two existing poles. The geometry runs on double-precision copies of the poles and
// traces, whose indices must stay in step with the connection log. Both steps share one
// BandImportResult, which the first sizes and the second fills.
constexpr double kPiD = 3.14159265358979323846;
constexpr double kDeg = kPiD / 180;

using D3 = std::array<double, 3>;

D3 Cross(const D3& a, const D3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Dot(const D3& a, const D3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// A zero vector stays zero instead of becoming NaN, so parallel inputs to PoleOf or PlaneOf give a
// zero result.
D3 Unit(const D3& a) {
  const double n = std::sqrt(Dot(a, a));
  return n > 0 ? D3{a[0] / n, a[1] / n, a[2] / n} : D3{0, 0, 0};
}
// Angle between two planes (or two directions), either sign, in degrees.
double AxisAngleDeg(const D3& a, const D3& b) { return std::acos(std::min(1.0, std::fabs(Dot(a, b)))) / kDeg; }
D3 NormalOf(const BandRecord& b) { return {b.normal[0], b.normal[1], b.normal[2]}; }

// The construction's own rules (see PoleFromNormals and PlaneFromPoles): poles towards the
// pattern, constructed normals away from it.
D3 PoleOf(const D3& nA, const D3& nB) {
  D3 p = Unit(Cross(nA, nB));
  if (p[2] < 0) p = {-p[0], -p[1], -p[2]};
  return p;
}
D3 PlaneOf(const D3& pA, const D3& pB) {
  D3 n = Unit(Cross(pA, pB));
  if (n[2] > 0) n = {-n[0], -n[1], -n[2]};
  return n;
}

// Fills `out` with up to `max` numbers separated by blanks, tabs or commas. It fails on one number
// too many or on any other text; a blank line succeeds with a count of 0.
bool ParseNumbers(std::string_view line, double* out, int& count, int max) {
  count = 0;
  size_t i = 0;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r'; };
  while (i < line.size()) {
    while (i < line.size() && blank(line[i])) ++i;
    if (i == line.size()) break;
    if (count == max) return false;
    // std::from_chars does not accept a leading plus sign, so it is stepped over here.
    size_t start = i + (line[i] == '+' ? 1 : 0);
    auto [end, ec] = std::from_chars(line.data() + start, line.data() + line.size(), out[count]);
    // from_chars also reads "inf" and "nan", which the finiteness test turns away.
    if (ec != std::errc() || !std::isfinite(out[count])) return false;
    i = size_t(end - line.data());
    // A number must end at a separator or at the end of the line, so "12abc" is refused rather
    // than read as 12.
    if (i < line.size() && !blank(line[i])) return false;
    ++count;
  }
  return true;
}

}  // namespace

// The normal is first turned to z <= 0, so both signs of a normal give the same angles, with sigma
// in 0..90 and phi in 0..360. Example: (0, 0.6, -0.8) gives phi 90 and sigma 53.13; with a
// half-width of 1 degree the edges are 52.13 and 54.13.
BandAngles AnglesOfBand(const BandRecord& band) {
  D3 n = Unit(NormalOf(band));
  if (n[2] > 0) n = {-n[0], -n[1], -n[2]};
  BandAngles a;
  a.phi = std::atan2(n[1], n[0]) / kDeg;
  if (a.phi < 0) a.phi += 360;
  a.sigma = std::asin(std::min(1.0, -n[2])) / kDeg;
  const double thetaDeg = band.theta / kDeg;
  a.sigmaBegin = a.sigma - thetaDeg;
  a.sigmaEnd = a.sigma + thetaDeg;
  return a;
}

// Inverse of AnglesOfBand. Only the difference of the edges counts for the width: edges at 10 and
// 12 degrees give a half-width of 1 degree, stored in radians, wherever sigma lies between them.
BandRecord BandFromAngles(const BandAngles& a, bool withWidth) {
  BandRecord b;
  const double phi = a.phi * kDeg, sigma = a.sigma * kDeg;
  b.normal[0] = std::cos(phi) * std::cos(sigma);
  b.normal[1] = std::sin(phi) * std::cos(sigma);
  b.normal[2] = -std::sin(sigma);
  b.theta = withWidth ? std::fabs(a.sigmaEnd - a.sigmaBegin) / 2 * kDeg : 0;
  return b;
}

std::vector<BandRecord> BandsOfProject(const PatternModel& m) {
  std::vector<BandRecord> bands;
  for (int t = 0; t < std::clamp(m.traceCount, 0, kMaxTraces); ++t) {
    // Traces without a positive width are left out, so the list can be shorter than the traces;
    // b.trace keeps the way back.
    if (!(m.theta[t] > 0)) continue;
    const Vector3d& n = m.planeNormal[t];
    BandRecord b;
    b.trace = t;
    D3 u = Unit({double(n.x), double(n.y), double(n.z)});
    if (u[2] > 0) u = {-u[0], -u[1], -u[2]};
    for (int k = 0; k < 3; ++k) b.normal[k] = u[size_t(k)];
    b.theta = m.theta[t];
    bands.push_back(b);
  }
  return bands;
}

Vector2f ScreenPointOfAngle(const BandAngles& a, double sigmaDeg, const Vector3d& pc) {
  // On the screen z = 1 the point lies tan(sigma) from the PC along phi; in pattern units the
  // screen distance is PCz.
  const double d = std::tan(sigmaDeg * kDeg) * pc.z;
  return {float(pc.x + d * std::cos(a.phi * kDeg)), float(pc.y + d * std::sin(a.phi * kDeg))};
}

std::string WriteConographList(const std::vector<BandRecord>& bands, double wavelength) {
  std::string out;
  char line[160];
  // The width flag is always 1, so each band line carries four angles; a band of zero width is
  // written with both edges equal to sigma.
  std::snprintf(line, sizeof line, "1 %.6f\n", wavelength);
  out += line;
  for (const BandRecord& b : bands) {
    const BandAngles a = AnglesOfBand(b);
    std::snprintf(line, sizeof line, "%.6f %.6f %.6f %.6f\n", a.phi, a.sigma, a.sigmaBegin, a.sigmaEnd);
    out += line;
  }
  return out;
}

// Blank lines and lines starting with # are skipped but still counted, so error messages give the
// line's place in the text. On failure `bands` may hold the bands read before the bad line. A
// header without bands is accepted, and the minimum of four is left to ChooseBaseBands.
bool ReadConographList(std::string_view text, std::vector<BandRecord>& bands, double& wavelength,
                       bool& withWidths, std::string& error) {
  bands.clear();
  bool header = false;
  int lineNumber = 0;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    ++lineNumber;
    size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos || line[first] == '#') {
      if (end == text.size()) break;
      continue;
    }
    double v[4];
    int n = 0;
    if (!ParseNumbers(line, v, n, 4)) {
      error = "line " + std::to_string(lineNumber) + ": not a list of numbers";
      return false;
    }
    if (!header) {
      if (n != 2 || (v[0] != 0 && v[0] != 1) || !(v[1] > 0)) {
        error = "line " + std::to_string(lineNumber) +
                ": the first line holds the width flag (0 or 1) and the wavelength in angstrom";
        return false;
      }
      withWidths = v[0] == 1;
      wavelength = v[1];
      header = true;
    } else {
      if (n != (withWidths ? 4 : 2)) {
        error = "line " + std::to_string(lineNumber) + ": a band takes " +
                (withWidths ? "phi, sigma, sigma_begin and sigma_end" : "phi and sigma");
        return false;
      }
      // Without widths both edges are set to sigma, so the width comes out as 0.
      BandAngles a{v[0], v[1], withWidths ? v[2] : v[1], withWidths ? v[3] : v[1]};
      if (std::fabs(a.sigma) >= 90 || (withWidths && (a.sigmaEnd < a.sigmaBegin || a.sigmaEnd - a.sigmaBegin >= 90))) {
        error = "line " + std::to_string(lineNumber) + ": angles out of range";
        return false;
      }
      bands.push_back(BandFromAngles(a, withWidths));
    }
    if (end == text.size()) break;
  }
  if (!header) {
    error = "empty list";
    return false;
  }
  return true;
}

double VoltageForWavelength(double wavelength) {
  // lambda = 12.2639 / sqrt(V + 9.7845e-7 V^2), solved for V.
  const double a = 9.7845e-7;
  // Squaring the relation gives a V^2 + V - c = 0 with c = (12.2639 / lambda)^2. The positive root
  // is in volts and the final division makes it kilovolts: 0.0859 angstrom gives about 20.
  const double c = std::pow(12.263899803161621 / wavelength, 2);
  return (-1 + std::sqrt(1 + 4 * a * c)) / (2 * a) / 1000;
}

namespace {

// How many bands other than the four of `q` the construction seeded from them carries: bands
// through two of its poles (the crossings of the quadrilateral's seven traces), 5 degrees apart.
int CarriedBands(const std::vector<D3>& normals, const int q[4], double sinTol) {
  const int n = int(normals.size());
  // t[0..3] are the four sides. Their six crossings, joined in opposite pairs, give the three
  // diagonals t[4..6].
  D3 t[7] = {normals[size_t(q[0])], normals[size_t(q[1])], normals[size_t(q[2])], normals[size_t(q[3])]};
  const D3 v01 = PoleOf(t[0], t[1]), v02 = PoleOf(t[0], t[2]), v03 = PoleOf(t[0], t[3]);
  const D3 v12 = PoleOf(t[1], t[2]), v13 = PoleOf(t[1], t[3]), v23 = PoleOf(t[2], t[3]);
  t[4] = PlaneOf(v01, v23);
  t[5] = PlaneOf(v03, v12);
  t[6] = PlaneOf(v02, v13);
  D3 poles[21];
  int count = 0;
  // The 21 pairs give repeated poles: each of the six corners lies on two sides and a diagonal and
  // so appears three times, and the three crossings of diagonals appear once, 18 + 3.
  for (int i = 0; i < 7; ++i)
    for (int j = i + 1; j < 7; ++j) poles[count++] = PoleOf(t[i], t[j]);
  int carriedBands = 0;
  for (int b = 0; b < n; ++b) {
    if (b == q[0] || b == q[1] || b == q[2] || b == q[3]) continue;
    const D3& u = normals[size_t(b)];
    // A pole lies on the band when |u . p|, the sine of its angle from the band's plane, is within
    // sinTol. The second pole must be over 5 degrees from the first, so a repeated pole cannot
    // count twice.
    int on = 0;
    const D3* firstOn = nullptr;
    for (int k = 0; k < count && on < 2; ++k)
      if (std::fabs(Dot(u, poles[k])) <= sinTol && (!firstOn || AxisAngleDeg(*firstOn, poles[k]) > 5)) {
        if (!firstOn) firstOn = &poles[k];
        ++on;
      }
    carriedBands += on >= 2;
  }
  return carriedBands;
}

// Four base bands: no three through one zone and no two closer than 10 degrees; of those, the
// four whose construction (the seeded quadrilateral and the crossings of its seven traces)
// carries the most other bands, each through two of its poles; then the most spread out.
// Bands with a width come first; the search looks at the first 30. pick[0] stays -1 when no four
// are independent.
void PickBaseBands(const std::vector<BandRecord>& bands, const std::vector<D3>& normals,
                   double sinTol, int pick[4]) {
  const int n = int(normals.size());
  std::vector<int> candidates;
  // The first pass takes bands with a width, the second fills the remaining places with the
  // others. The limit of 30 bounds the search to 27405 sets of four.
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < n && candidates.size() < 30; ++i)
      if ((bands[size_t(i)].theta > 0) == (pass == 0)) candidates.push_back(i);
  const int c = int(candidates.size());
  int bestCarried = -1;
  double bestSpread = -1;
  for (int a = 0; a < c; ++a)
    for (int b = a + 1; b < c; ++b)
      for (int d = b + 1; d < c; ++d)
        for (int f = d + 1; f < c; ++f) {
          const int q[4] = {candidates[size_t(a)], candidates[size_t(b)], candidates[size_t(d)], candidates[size_t(f)]};
          // Both start at their largest possible values. The triple product of three unit normals
          // is 0 when they share a zone, so minDet measures how far the worst three are from that.
          double minAngle = 90, minDet = 1;
          for (int i = 0; i < 4; ++i)
            for (int j = i + 1; j < 4; ++j) {
              minAngle = std::min(minAngle, AxisAngleDeg(normals[size_t(q[i])], normals[size_t(q[j])]));
              for (int k = j + 1; k < 4; ++k)
                minDet = std::min(minDet, std::fabs(Dot(normals[size_t(q[i])], Cross(normals[size_t(q[j])], normals[size_t(q[k])]))));
            }
          // This cheap test comes before CarriedBands, which is far more costly and needs
          // independent sides to build its diagonals.
          if (minDet < 0.05 || minAngle < 10) continue;
          const int carries = CarriedBands(normals, q, sinTol);
          // The determinant adds at most 3 to the angle, so it mainly separates sets of similar
          // angle: 25 degrees with 0.4 scores 28, 26 degrees with 0.1 scores 27.
          const double spread = minAngle + 10 * std::min(minDet, 0.3);
          // `pick` is written only when a set qualifies, and on a full tie the earlier set stays.
          if (carries > bestCarried || (carries == bestCarried && spread > bestSpread)) {
            bestCarried = carries;
            bestSpread = spread;
            std::copy(q, q + 4, pick);
          }
        }
}

// The two poles (5 degrees apart at least, each within the tolerance of the band's plane) whose
// plane lies closest to normal u, no further than *deviation: into bestPair and *deviation.
void BestPlaneThroughPoles(const D3& u, const std::vector<D3>& poleList, double sinTol,
                           int bestPair[2], double* deviation) {
  std::vector<int> near;
  for (size_t p = 0; p < poleList.size(); ++p)
    if (std::fabs(Dot(u, poleList[p])) <= sinTol) near.push_back(int(p));
  // On entry this holds the largest deviation allowed, and it shrinks with each better pair. When
  // no pair qualifies, it and bestPair keep the caller's values.
  double& bestDeviation = *deviation;
  for (size_t i = 0; i < near.size(); ++i)
    for (size_t j = i + 1; j < near.size(); ++j) {
      const D3& pA = poleList[size_t(near[i])];
      const D3& pB = poleList[size_t(near[j])];
      // Two close poles fix their plane poorly, since a small error in either one tilts it
      // strongly.
      if (AxisAngleDeg(pA, pB) < 5) continue;
      const double dev = AxisAngleDeg(u, PlaneOf(pA, pB));
      if (dev <= bestDeviation) {
        bestDeviation = dev;
        bestPair[0] = near[i];
        bestPair[1] = near[j];
      }
    }
}

// The poles and traces of the seeded log, in double precision as the construction builds them.
void ReplaySeededLog(const Construction& c, std::vector<D3>& traceNormals,
                     std::vector<D3>& poleList, std::vector<int>& bandOfTrace) {
  // The log is replayed in order because each record refers to poles or traces by index.
  // traceNormals must already hold the four base traces.
  for (int k = 0; k < c.connectionCount; ++k) {
    const Connection& rec = c.connections[k];
    if (rec.kind == kPoleAtCrossing) {
      poleList.push_back(PoleOf(traceNormals[rec.first], traceNormals[rec.second]));
    } else {
      traceNormals.push_back(PlaneOf(poleList[rec.first], poleList[rec.second]));
      // Seeded diagonals belong to no band yet; the -1 keeps this list parallel to traceNormals
      // and marks the trace as free.
      bandOfTrace.push_back(-1);
    }
  }
}

// After the rebuild: each placed band's width on its trace, and the deviations of the traces as
// rebuilt in single precision.
void TakeWidthsAndDeviations(PatternModel& m, const std::vector<BandRecord>& bands,
                             const std::vector<D3>& normals, const std::vector<int>& bandOfTrace,
                             BandImportResult& r) {
  // Traces without a band keep the width they have after the rebuild.
  for (int t = 0; t < std::min(int(bandOfTrace.size()), m.traceCount); ++t)
    if (bandOfTrace[size_t(t)] >= 0) m.theta[t] = float(bands[size_t(bandOfTrace[size_t(t)])].theta);
  for (PlacedBand& p : r.bands) {
    if (p.trace < 0 || p.trace >= m.traceCount) continue;
    const Vector3d& t = m.planeNormal[p.trace];
    p.deviationDeg = AxisAngleDeg(normals[size_t(p.band)], Unit({t.x, t.y, t.z}));
  }
}

}  // namespace

// The caller must set pick[0] to a negative value first, since it is the only sign that no set was
// found. r.bands gets one entry for each band, in list order, which PlaceBands relies on.
bool ChooseBaseBands(const std::vector<BandRecord>& bands, double toleranceDeg, BandImportResult& r,
                     int pick[4]) {
  r.bands.resize(bands.size());
  for (size_t i = 0; i < bands.size(); ++i) r.bands[i].band = int(i);
  const int n = int(bands.size());
  if (n < 4) {
    r.error = "a project needs at least four bands (the list has " + std::to_string(n) + ")";
    return false;
  }
  std::vector<D3> normals;
  for (const BandRecord& b : bands) normals.push_back(Unit(NormalOf(b)));

  const double sinTol = std::sin(toleranceDeg * kDeg);
  PickBaseBands(bands, normals, sinTol, pick);
  if (pick[0] < 0) {
    r.error = "no four bands of the list are independent (every four share a zone)";
    return false;
  }
  return true;
}

// Expects `pick` and `r` from a successful ChooseBaseBands. A band that cannot be placed does not
// make the import fail: its entry gets a reason in `why`, and r.ok is still set.
void PlaceBands(PatternModel& m, Construction& c, const std::vector<BandRecord>& bands,
                double toleranceDeg, const int pick[4], BandImportResult& r) {
  const int n = int(bands.size());
  std::vector<D3> normals;
  for (const BandRecord& b : bands) normals.push_back(Unit(NormalOf(b)));
  const double sinTol = std::sin(toleranceDeg * kDeg);
  const Vector3d pc = m.pc;

  std::vector<D3> traceNormals;   // as the construction builds them
  std::vector<D3> poleList;
  std::vector<int> bandOfTrace;
  for (int i = 0; i < 4; ++i) {
    const D3& u = normals[size_t(pick[i])];
    m.traces[i] = TraceFromNormal({float(u[0]), float(u[1]), float(u[2])}, pc);
    traceNormals.push_back(u);
    bandOfTrace.push_back(pick[i]);
    r.baseBands[i] = pick[i];
    r.bands[size_t(pick[i])].trace = i;
  }
  m.traceCount = 4;
  SeedConstruction(c);
  // The seeded records must be replayed before any are added, so that the indices used below match
  // those in the log.
  ReplaySeededLog(c, traceNormals, poleList, bandOfTrace);

  auto isNewPole = [&](const D3& p) {
    for (const D3& q : poleList)
      if (AxisAngleDeg(p, q) < 0.1) return false;
    return true;
  };
  auto addPolesOf = [&](int trace) {
    for (int other = 0; other < trace; ++other) {
      // Poles stop one record short of the log's limit, which leaves room for another trace.
      if (c.connectionCount >= kMaxConnections - 1 || int(poleList.size()) >= kMaxPoles) return;
      // Nearly parallel planes have a poorly determined crossing, so they add no pole.
      if (AxisAngleDeg(traceNormals[size_t(trace)], traceNormals[size_t(other)]) < 2) continue;
      const D3 p = PoleOf(traceNormals[size_t(trace)], traceNormals[size_t(other)]);
      // Poles within 0.1 degrees count as one, because several traces often meet in the same zone.
      if (!isNewPole(p)) continue;
      c.connections[c.connectionCount++] = {kPoleAtCrossing, uint16_t(trace), uint16_t(other)};
      poleList.push_back(p);
    }
  };
  // Poles at every crossing of the seven seeded traces.
  for (int t = 1; t < 7; ++t) addPolesOf(t);

  // Every other band, pass after pass while one more can be placed: the trace already there
  // (a seeded diagonal), or the best trace through two poles.
  std::vector<char> done(size_t(n), 0);
  for (int i = 0; i < 4; ++i) done[size_t(pick[i])] = 1;
  bool progress = true;
  // Each new trace adds poles, so a band that failed earlier in the list may fit on a later pass.
  // A pass counts as progress only if it settles a band, so the loop ends after at most n + 1
  // passes.
  while (progress) {
    progress = false;
    for (int b = 0; b < n; ++b) {
      if (done[size_t(b)]) continue;
      const D3& u = normals[size_t(b)];
      int sameTrace = -1;
      double sameDeviation = 1e9;
      for (size_t t = 0; t < traceNormals.size(); ++t) {
        const double dev = AxisAngleDeg(u, traceNormals[t]);
        if (dev < sameDeviation) sameDeviation = dev, sameTrace = int(t);
      }
      if (sameTrace >= 0 && sameDeviation <= toleranceDeg) {
        done[size_t(b)] = 1;
        progress = true;
        // A trace takes one band only. A later band on the same plane is settled too, with the
        // reason and its deviation but without a trace.
        if (bandOfTrace[size_t(sameTrace)] >= 0) {
          r.bands[size_t(b)].why = "the same plane as band " + std::to_string(bandOfTrace[size_t(sameTrace)]);
          r.bands[size_t(b)].deviationDeg = sameDeviation;
          continue;
        }
        bandOfTrace[size_t(sameTrace)] = b;
        r.bands[size_t(b)].trace = sameTrace;
        r.bands[size_t(b)].deviationDeg = sameDeviation;
        continue;
      }
      if (int(traceNormals.size()) >= kMaxTraces || c.connectionCount >= kMaxConnections) continue;
      int bestPair[2] = {-1, -1};
      // The tolerance goes in as the starting limit, so any pair returned is already within it.
      double bestDeviation = toleranceDeg;
      BestPlaneThroughPoles(u, poleList, sinTol, bestPair, &bestDeviation);
      if (bestPair[0] < 0) continue;
      // The log record and the normal are added together: a trace's number is its position among
      // all traces, and later pole records refer to it by that number.
      c.connections[c.connectionCount++] = {kTraceThroughPoles, uint16_t(bestPair[0]), uint16_t(bestPair[1])};
      traceNormals.push_back(PlaneOf(poleList[size_t(bestPair[0])], poleList[size_t(bestPair[1])]));
      bandOfTrace.push_back(b);
      r.bands[size_t(b)].trace = int(traceNormals.size()) - 1;
      r.bands[size_t(b)].deviationDeg = bestDeviation;
      done[size_t(b)] = 1;
      progress = true;
      // The crossings of the new trace are added at once, so bands later in this same pass can
      // already use them.
      addPolesOf(int(traceNormals.size()) - 1);
    }
  }
  char text[96];
  std::snprintf(text, sizeof text, "no two poles of the construction span a plane within %g deg of it",
                toleranceDeg);
  for (int b = 0; b < n; ++b)
    if (!done[size_t(b)]) r.bands[size_t(b)].why = text;

  RebuildTraces(m, c);
  // Comes after the rebuild because it reads the rebuilt normals and trace count. Deviations of
  // placed bands are measured again there, replacing the double-precision values stored above.
  TakeWidthsAndDeviations(m, bands, normals, bandOfTrace, r);
  c.requests.SetAll();
  r.ok = true;
}

}  // namespace varnex
