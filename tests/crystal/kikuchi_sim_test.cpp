// The kinematical pattern simulation: the orientation chain against a real pattern's zone axes,
// the reflection conditions of structures and lattices, and bands where their planes are.
#include "crystal/kikuchi_sim.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "crystal/bragg.h"
#include "model/geometry.h"

using namespace varnex;

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180;

CrystalModel Silicon() {
  CrystalModel si;
  si.a = si.b = si.c = 5.431;
  // Diamond: the fcc translations of the two atoms at 0 and 1/4.
  const double base[2][3] = {{0, 0, 0}, {0.25, 0.25, 0.25}};
  const double fcc[4][3] = {{0, 0, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}, {0.5, 0.5, 0}};
  for (const auto& b : base)
    for (const auto& t : fcc) {
      CrystalAtom atom;
      atom.atomicNumber = 14;
      for (int k = 0; k < 3; ++k) atom.fract[k] = b[k] + t[k];
      si.atoms.push_back(atom);
    }
  return si;
}

const Reflector* Find(const std::vector<Reflector>& list, int h, int k, int l) {
  for (const Reflector& r : list)
    if ((r.h == h && r.k == k && r.l == l) || (r.h == -h && r.k == -k && r.l == -l)) return &r;
  return nullptr;
}

}  // namespace

// The zone axes of si_in predicted from its fitted Euler angles and PC, as its metadata lists
// them (pixels from the image's top-left corner), come out of the orientation chain.
TEST(KikuchiSim, OrientationChainPutsTheZoneAxesOfARealPatternWhereItsMetadataDoes) {
  std::ifstream in(std::filesystem::path(VARNEX_SOURCE_DIR) / "tests/data/real_patterns/si_in.json");
  ASSERT_TRUE(in);
  const nlohmann::json j = nlohmann::json::parse(in);
  const nlohmann::json& o = j["orientation_derived_by_fit"];
  double O[9];
  OrientationFromEuler(o["euler_bunge_deg"][0], o["euler_bunge_deg"][1], o["euler_bunge_deg"][2],
                       j["acquisition"]["sample_tilt_deg"], j["acquisition"]["detector_tilt_elevation_deg"], O);
  const nlohmann::json& pcj = j["pc_this_project"]["recommended"];
  const double pc[3] = {pcj["x"], pcj["y"], pcj["z"]};
  const double width = j["acquisition"]["pattern_width_px"];
  ASSERT_GE(o["predicted_zone_axes_px"].size(), 10u);
  for (const nlohmann::json& z : o["predicted_zone_axes_px"]) {
    const double u[3] = {z["uvw"][0], z["uvw"][1], z["uvw"][2]};
    double v[3];
    for (int i = 0; i < 3; ++i) v[i] = O[i * 3] * u[0] + O[i * 3 + 1] * u[1] + O[i * 3 + 2] * u[2];
    if (v[2] < 0)
      for (double& x : v) x = -x;
    const double x = (pc[0] + pc[2] * v[0] / v[2]) * width, y = (pc[1] + pc[2] * v[1] / v[2]) * width;
    EXPECT_NEAR(x, z["x_px"].get<double>(), 0.1) << z["uvw"];
    EXPECT_NEAR(y, z["y_px"].get<double>(), 0.1) << z["uvw"];
  }
  // A rotation.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      double dot = 0;
      for (int k = 0; k < 3; ++k) dot += O[r * 3 + k] * O[c * 3 + k];
      EXPECT_NEAR(dot, r == c ? 1 : 0, 1e-12);
    }
}

TEST(KikuchiSim, ReflectionConditionsOfStructuresAndLattices) {
  const double lambda = ElectronWavelength(20);
  const std::vector<Reflector> si = ReflectorsOf(Silicon(), lambda, 4, 1e-6);
  struct Case {
    int h, k, l;
    bool present;
  };
  // Diamond: h, k, l unmixed, and all even ones only with h + k + l = 4n.
  const Case diamond[] = {{1, 1, 1, true}, {2, 2, 0, true},  {3, 1, 1, true}, {4, 0, 0, true},
                          {2, 0, 0, false}, {2, 2, 2, false}, {1, 1, 0, false}, {2, 1, 0, false}};
  for (const Case& c : diamond) EXPECT_EQ(Find(si, c.h, c.k, c.l) != nullptr, c.present) << c.h << c.k << c.l;
  ASSERT_FALSE(si.empty());
  EXPECT_DOUBLE_EQ(si.front().intensity, 1);
  const Reflector* r111 = Find(si, 1, 1, 1);
  ASSERT_NE(r111, nullptr);
  EXPECT_NEAR(r111->theta, std::asin(lambda * std::sqrt(3.0) / 5.431 / 2), 1e-12);
  // 111 is the strongest family, 400 weaker than 220.
  EXPECT_DOUBLE_EQ(r111->intensity, 1);
  EXPECT_LT(Find(si, 4, 0, 0)->intensity, Find(si, 2, 2, 0)->intensity);
  for (size_t i = 1; i < si.size(); ++i) EXPECT_GE(si[i - 1].intensity, si[i].intensity - 1e-12);

  CrystalModel bcc;
  bcc.a = bcc.b = bcc.c = 2.8665;
  bcc.centring = 'I';
  const std::vector<Reflector> i = ReflectorsOf(bcc, lambda, 3, 1e-6);
  EXPECT_NE(Find(i, 1, 1, 0), nullptr);
  EXPECT_NE(Find(i, 2, 0, 0), nullptr);
  EXPECT_EQ(Find(i, 1, 0, 0), nullptr);
  EXPECT_EQ(Find(i, 1, 1, 1), nullptr);
  EXPECT_EQ(i.front().h * i.front().h + i.front().k * i.front().k + i.front().l * i.front().l, 2);
}

// On the pattern, a band is bright within theta of its plane and dark beyond, with its excess
// line at one edge and its deficiency line at the other.
TEST(KikuchiSim, ABandIsBrightWithinThetaOfItsPlane) {
  CrystalModel cubic;
  cubic.a = cubic.b = cubic.c = 4.0;
  std::vector<Reflector> one = ReflectorsOf(cubic, ElectronWavelength(20), 1, 0);
  one.resize(1);
  const Reflector& r = one[0];
  const double n[3] = {r.g[0] / r.length, r.g[1] / r.length, r.g[2] / r.length};
  // A direction in the plane and one along the normal.
  double t[3] = {n[1], -n[0], 0};
  if (std::fabs(n[2]) > 0.9) t[0] = 1, t[1] = 0, t[2] = -n[0] / n[2];
  const double tl = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
  for (double& x : t) x /= tl;
  BandLook look;
  auto at = [&](double angle) {
    const double d[3] = {std::cos(angle) * t[0] + std::sin(angle) * n[0], std::cos(angle) * t[1] + std::sin(angle) * n[1],
                         std::cos(angle) * t[2] + std::sin(angle) * n[2]};
    return KikuchiIntensity(one, d, look);
  };
  EXPECT_NEAR(at(0), look.contrast, 1e-3);
  EXPECT_NEAR(at(0.5 * r.theta), look.contrast, 1e-3);
  EXPECT_NEAR(at(3 * r.theta), 0, 1e-6);
  EXPECT_NEAR(at(-3 * r.theta), 0, 1e-6);
  // The excess line just inside one edge outshines the band's middle; the deficiency line at
  // the other edge is darker than half of it.
  double brightest = 0, darkest = 1;
  for (int i = -20; i <= 20; ++i) {
    brightest = std::max(brightest, at(r.theta * (1 + i * 0.01)));
    darkest = std::min(darkest, at(-r.theta * (1 + i * 0.01)));
  }
  EXPECT_GT(brightest, 1.1 * at(0));
  EXPECT_LT(darkest, 0.5 * at(0));
}
