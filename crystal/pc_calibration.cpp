// Pattern-centre fit from four indexed zone axes.
#include "crystal/pc_calibration.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crystal/lattice_params.h"

namespace varnex {

namespace {

MillerIndex CrossInt(const MillerIndex& p, const MillerIndex& q) {
  return {p.k * q.l - p.l * q.k, p.l * q.h - p.h * q.l, p.h * q.k - p.k * q.h};
}

// Direct-lattice metric tensor: t . G . t' is the dot product of the directions t and t'.
struct Metric {
  float g[3][3];

  float Product(const MillerIndex& p, const MillerIndex& q) const {
    const float pv[3] = {float(p.h), float(p.k), float(p.l)};
    const float qv[3] = {float(q.h), float(q.k), float(q.l)};
    float sum = 0;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) sum += pv[i] * g[i][j] * qv[j];
    return sum;
  }
};

Metric MakeMetric(const PcCalibration& cal) {
  const float ab = cal.a * cal.b * Cosf(cal.gamma);
  const float ac = cal.a * cal.c * Cosf(cal.beta);
  const float bc = cal.b * cal.c * Cosf(cal.alpha);
  return {{{cal.a * cal.a, ab, ac}, {ab, cal.b * cal.b, bc}, {ac, bc, cal.c * cal.c}}};
}

float Distance(const Vector2f& p, const Vector2f& q) {
  const double dx = p.x - q.x, dy = p.y - q.y;
  return Sqrtf(dx * dx + dy * dy);
}

float Cot(float angle) { return static_cast<float>(1.0 / std::tan(double(angle))); }

}  // namespace

void AddPcFitLine(PcFitLines& lines, const char* format, ...) {
  if (lines.count >= kPcFitMaxLines) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(lines.text[lines.count], kPcFitLineLength, format, args);
  va_end(args);
  ++lines.count;
}

MillerIndex ParseZoneIndices(const char* text) {
  int32_t values[3] = {};
  const char* rest = text ? text : "";
  for (int i = 0; i < 3; ++i) {
    values[i] = static_cast<int32_t>(std::strtol(rest, nullptr, 10));
    if (const char* blank = std::strchr(rest, ' ')) rest = blank + 1;
  }
  return {values[0], values[1], values[2]};
}

void PcCalibration::Reset() {
  zoneCount = 0;
  zonePoles.fill(0);
  fittedPc = {};
}

bool PcCalibration::AddCalibrationZone(int32_t u, int32_t v, int32_t w, const PatternModel& model) {
  if (zoneCount > kCalibrationZones - 1) return false;
  const int32_t pole = model.selectedPole;
  if (pole < 0 || pole >= model.drawnPoleCount || !model.drawnPolePositions) return false;
  zoneIndices[zoneCount] = {u, v, w};
  zonePoles[zoneCount] = pole;
  zonePositions[zoneCount] = model.drawnPolePositions[pole];
  ++zoneCount;
  return true;
}

void PcCalibration::AutoPickCalibrationZones(const PatternModel& model, Dialogs& dialogs) {
  if (model.drawnPoleCount < kMinPolesForAutoPick || !model.drawnPolePositions ||
      !model.drawnPoles) {
    dialogs.ShowMessage("Define at least 20 traces");
    return;
  }
  // Zones 1 and 3, and 2 and 4, lie near opposite corners: the fit's lines are the diagonals.
  const Vector2f corners[kCalibrationZones] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  for (const Vector2f& corner : corners) {
    int32_t nearest = 0;
    float best = 0;
    for (int32_t i = 0; i < model.drawnPoleCount; ++i) {
      const float dx = model.drawnPolePositions[i].x - corner.x;
      const float dy = model.drawnPolePositions[i].y - corner.y;
      const float d2 = dx * dx + dy * dy;
      if (i == 0 || d2 < best) {
        best = d2;
        nearest = i;
      }
    }
    if (zoneCount > kCalibrationZones - 1) break;
    MillerIndex uvw = model.poleIndices[nearest];
    // Crossings keep the sign of their cross product; the fit needs the axis towards the pattern.
    if (model.drawnPoles[nearest].z < 0) uvw = {-uvw.h, -uvw.k, -uvw.l};
    zoneIndices[zoneCount] = uvw;
    zonePoles[zoneCount] = nearest;
    zonePositions[zoneCount] = model.drawnPolePositions[nearest];
    ++zoneCount;
  }
}

void PcCalibration::Calibrate(const char* text, const PatternModel& model, Dialogs& dialogs) {
  const MillerIndex uvw = ParseZoneIndices(text);
  if (std::abs(uvw.h) + std::abs(uvw.k) + std::abs(uvw.l) < 1) {
    if (model.selectedSolutionIndex >= 0)
      AutoPickCalibrationZones(model, dialogs);
    else
      dialogs.ShowMessage("Please select a solution first!");
    return;
  }
  AddCalibrationZone(uvw.h, uvw.k, uvw.l, model);
}

PcFitReport PcCalibration::ComputePcDetermination(const PatternModel& model,
                                                  const LatticeParams& lattice) {
  PcFitReport report;
  PcFitLines& lines = report.lines;
  a = lattice.a;
  b = lattice.b;
  c = lattice.c;
  alpha = lattice.alpha;
  beta = lattice.beta;
  gamma = lattice.gamma;
  // A change of the PC or of the traces moves the crossings, and the zones follow them.
  for (int32_t i = 0; i < zoneCount; ++i) {
    const int32_t pole = zonePoles[i];
    if (model.drawnPolePositions && pole >= 0 && pole < model.drawnPoleCount)
      zonePositions[i] = model.drawnPolePositions[pole];
  }

  AddPcFitLine(lines, "a, b, c= %.3f, %.3f, %.3f", a, b, c);
  const float toDeg = 57.295776f;
  AddPcFitLine(lines, "\x80, \x81, \x86= %.2f, %.2f, %.2f", alpha * toDeg, beta * toDeg, gamma * toDeg);
  for (int32_t i = 0; i < zoneCount; ++i)
    AddPcFitLine(lines, "%d. [%d,%d,%d]; x= %.3f y=%.3f", i + 1, zoneIndices[i].h, zoneIndices[i].k,
            zoneIndices[i].l, zonePositions[i].x, zonePositions[i].y);
  if (zoneCount < kCalibrationZones) return report;

  report.complete = true;
  PcFitDetail& f = report.detail;
  const Vector2f& p1 = zonePositions[0];
  const Vector2f& p2 = zonePositions[1];
  const Vector2f& p3 = zonePositions[2];
  const Vector2f& p4 = zonePositions[3];

  // S: the crossing of the diagonals 1-3 and 2-4, the trace of the zone common to both planes.
  f.m13 = (p3.y - p1.y) / (p3.x - p1.x);
  f.c13 = p1.y - p1.x * f.m13;
  f.m24 = (p4.y - p2.y) / (p4.x - p2.x);
  f.c24 = p2.y - p2.x * f.m24;
  f.s.x = (f.c24 - f.c13) / (f.m13 - f.m24);
  f.s.y = f.s.x * f.m13 + f.c13;
  const Vector2f& s = f.s;

  f.a1 = Distance(p1, s);
  f.a2 = Distance(p3, s);
  f.b1 = Distance(p2, s);
  f.b2 = Distance(p4, s);
  AddPcFitLine(lines, "a1,a2,b1,b2= %.3f, %.3f, %.3f, %.3f", f.a1, f.a2, f.b1, f.b2);
  AddPcFitLine(lines, "Sx,y= %.3f, %.3f", s.x, s.y);

  const MillerIndex n13 = CrossInt(zoneIndices[0], zoneIndices[2]);
  const MillerIndex n24 = CrossInt(zoneIndices[1], zoneIndices[3]);
  f.sUvw = CrossInt(n13, n24);
  AddPcFitLine(lines, "Suvw= %d, %d, %d", f.sUvw.h, f.sUvw.k, f.sUvw.l);

  // The angle at the PC between two zone axes is their angle in the crystal: cos = t.G.t' / |t||t'|.
  const Metric metric = MakeMetric(*this);
  const float sNorm = Sqrtf(metric.Product(f.sUvw, f.sUvw));
  for (int i = 0; i < kCalibrationZones; ++i) {
    const float zNorm = Sqrtf(metric.Product(zoneIndices[i], zoneIndices[i]));
    const float quotient = metric.Product(zoneIndices[i], f.sUvw) / (zNorm * sNorm);
    f.rho[i] = Acosf(quotient);
  }
  const float toDegRho = 180.0f / 3.1415f;
  AddPcFitLine(lines, "a1,a2,b1,b2= %.3f, %.3f, %.3f, %.3f", f.rho[0] * toDegRho, f.rho[2] * toDegRho,
          f.rho[1] * toDegRho, f.rho[3] * toDegRho);

  // Law of sines in the triangles PC-S-P1 and PC-S-P3, which share the side S-PC:
  // r = a1 (sin phi cot rho1 + cos phi) = a2 (sin phi cot rho3 - cos phi), hence cot phi = X1.
  const float halfPi = 2 * Atanf(1.0);
  const float x1 = (f.a2 * Cot(f.rho[2]) - f.a1 * Cot(f.rho[0])) / (f.a1 + f.a2);
  f.phi = halfPi - Atanf(x1);
  const float x2 = (f.b2 * Cot(f.rho[3]) - f.b1 * Cot(f.rho[1])) / (f.b1 + f.b2);
  f.psi = halfPi - Atanf(x2);
  const float toDegPhi = 180.0f / 3.141592f;
  AddPcFitLine(lines, "phi, psi= %.3f, %.3f", f.phi * toDegPhi, f.psi * toDegPhi);

  f.r = f.a1 * (Sinf(f.phi) * Cot(f.rho[0]) + Cosf(f.phi));
  f.rPsi = f.b1 * (Sinf(f.psi) * Cot(f.rho[1]) + Cosf(f.psi));
  AddPcFitLine(lines, "r_phi, r_psi= %.5f, %.5f", f.r, f.rPsi);

  // Foot point (rx, ry) from S: its projections on the unit directions towards P1 and P2 are
  // r cos phi and r cos psi; a 2 x 2 system solved by Cramer's rule.
  const float det = (p2.y - s.y) * (p1.x - s.x) - (p2.x - s.x) * (p1.y - s.y);
  const float along1 = f.r * f.a1 * Cosf(f.phi);
  const float along2 = f.r * f.b1 * Cosf(f.psi);
  f.rx = (along1 * (p2.y - s.y) - along2 * (p1.y - s.y)) / det;
  f.ry = (along2 * (p1.x - s.x) - along1 * (p2.x - s.x)) / det;
  AddPcFitLine(lines, "rx,ry= %.3f, %.3f", f.rx, f.ry);

  f.h = Sqrtf(double(f.r) * f.r - double(f.rx) * f.rx - double(f.ry) * f.ry);
  f.pcShown = {s.x + f.rx, (s.y + f.ry) * model.y_to_x, f.h * model.y_to_x};
  AddPcFitLine(lines, "PC= %.3f, %.3f, %.3f", f.pcShown.x, f.pcShown.y, f.pcShown.z);

  // Degenerate zone sets (a vertical or parallel diagonal, S_uvw = 0, no real height) give
  // non-finite numbers: they are shown, but "Adopt" must not take them.
  f.finite = std::isfinite(f.pcShown.x) && std::isfinite(f.pcShown.y) &&
             std::isfinite(f.pcShown.z);
  fittedPc = f.finite ? f.pcShown : Vector3d{};
  return report;
}

}  // namespace varnex
