// The band-profile measurement on simulated patterns of known band widths: silicon at the demo's
// PC and orientation, each of its strongest bands measured as the program measures a band
// profile (CPU sampling, sliding slope, edge analysis) gives its Bragg angle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "crystal/bragg.h"
#include "crystal/kikuchi_sim.h"
#include "model/band_profile.h"
#include "model/geometry.h"

using namespace varnex;

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180;

struct Image {
  int w, h;
  std::vector<float> v;
};

// Bilinear, as the pattern texture's linear filter samples it.
float Sample(const void* context, float x, float y) {
  const Image& im = *static_cast<const Image*>(context);
  const float px = x * float(im.w) - 0.5f, py = y * float(im.w) - 0.5f;
  const int i = std::clamp(int(std::floor(px)), 0, im.w - 2), j = std::clamp(int(std::floor(py)), 0, im.h - 2);
  const float fx = std::clamp(px - float(i), 0.0f, 1.0f), fy = std::clamp(py - float(j), 0.0f, 1.0f);
  auto g = [&](int a, int b) { return im.v[size_t(b) * size_t(im.w) + size_t(a)]; };
  return (1 - fy) * ((1 - fx) * g(i, j) + fx * g(i + 1, j)) + fy * ((1 - fx) * g(i, j + 1) + fx * g(i + 1, j + 1));
}

CrystalModel Silicon() {
  CrystalModel si;
  si.a = si.b = si.c = 5.431;
  const double base[2][3] = {{0, 0, 0}, {0.25, 0.25, 0.25}};
  const double fcc[4][3] = {{0, 0, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}, {0.5, 0.5, 0}};
  for (const auto& b : base)
    for (const auto& t : fcc) {
      CrystalAtom atom;
      for (int k = 0; k < 3; ++k) atom.fract[k] = b[k] + t[k];
      si.atoms.push_back(atom);
    }
  return si;
}

}  // namespace

TEST(SimulatedBandProfile, TheStrongestBandsMeasureAtTheirBraggAngles) {
  const std::vector<Reflector> reflectors = ReflectorsOf(Silicon(), ElectronWavelength(20), 6, 0.02);
  double O[9];
  OrientationFromEuler(210.57, 1.39, 192.95, 70, 0, O);
  const Vector3d pc{0.5192f, 0.154f, 0.4855f};
  const Image image{480, 480, SimulatePattern(reflectors, O, pc, 480, 480, BandLook{})};
  const int pts = DerivativeWindow(5);   // the default "Smooth"

  int measured = 0;
  std::vector<Vector3d> done;
  for (const Reflector& r : reflectors) {
    if (measured == 8) break;
    Vector3d n{float((O[0] * r.g[0] + O[1] * r.g[1] + O[2] * r.g[2]) / r.length),
               float((O[3] * r.g[0] + O[4] * r.g[1] + O[5] * r.g[2]) / r.length),
               float((O[6] * r.g[0] + O[7] * r.g[1] + O[8] * r.g[2]) / r.length)};
    // One plane once (its strongest order), and only planes whose trace runs well inside.
    bool seen = false;
    for (const Vector3d& d : done) seen = seen || std::fabs(Dot(d, n)) > 0.9999f;
    if (seen || std::fabs(n.z) > 0.6f) continue;
    done.push_back(n);
    float row[kProfileLength], derivative[kProfileLength];
    SampleProfileRow(n, pc, 1, Sample, &image, row);
    ProfileDerivativeRow(row, pts, derivative);
    const ProfileResult p = AnalyseDerivativeRow(derivative);
    SCOPED_TRACE(testing::Message() << "(" << r.h << " " << r.k << " " << r.l << ") theta " << r.theta / kDeg);
    if (p.amplitude <= 0) continue;   // the analysis does not trust crowded rows
    ++measured;
    std::printf("(%d %d %d): theta %.4f deg, measured half-width %.4f deg, middle %+.4f deg\n", r.h, r.k, r.l,
                r.theta / kDeg, p.halfWidthDeg, p.centreOffsetDeg);
    EXPECT_NEAR(p.halfWidthDeg, r.theta / kDeg, 0.02) << "measured " << p.halfWidthDeg;
    EXPECT_NEAR(p.centreOffsetDeg, 0, 0.05);
  }
  EXPECT_GE(measured, 5);
}
