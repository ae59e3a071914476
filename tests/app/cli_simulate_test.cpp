// `varnex simulate` as a user runs it: silicon at the demo's PC and orientation, measured on the
// image it writes; its master pattern loaded by a project; a bcc lattice solved from its project;
// the refusals.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "io/pattern_image.h"
#include "model/geometry.h"
#include "support/cli_run.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using nlohmann::json;
using testsupport::FileBytes;
using testsupport::Quote;
using testsupport::Varnex;

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180;

// Silicon, diamond structure: one site, the space group does the rest.
constexpr const char* kSiliconCif = R"(data_Si
_cell_length_a 5.431
_cell_length_b 5.431
_cell_length_c 5.431
_cell_angle_alpha 90
_cell_angle_beta 90
_cell_angle_gamma 90
_symmetry_space_group_name_H-M 'F d -3 m'
loop_
_atom_site_label
_atom_site_type_symbol
_atom_site_fract_x
_atom_site_fract_y
_atom_site_fract_z
_atom_site_U_iso_or_equiv
Si1 Si 0 0 0 0.0059
)";

struct Grey {
  int w = 0, h = 0;
  std::vector<double> v;
  // Bilinear at pattern point (x, y) in pattern units; false outside.
  bool At(double x, double y, double& out) const {
    const double px = x * w - 0.5, py = y * w - 0.5;
    if (px < 1 || py < 1 || px > w - 2 || py > h - 2) return false;
    const int i = int(px), j = int(py);
    const double fx = px - i, fy = py - j;
    auto g = [&](int a, int b) { return v[size_t(b) * size_t(w) + size_t(a)]; };
    out = (1 - fy) * ((1 - fx) * g(i, j) + fx * g(i + 1, j)) + fy * ((1 - fx) * g(i, j + 1) + fx * g(i + 1, j + 1));
    return true;
  }
};

Grey ReadGrey(const fs::path& p) {
  varnex::ArgbImage image;
  EXPECT_TRUE(varnex::DecodeImageFile(p, image));
  Grey g{image.width, image.height, {}};
  for (uint32_t px : image.pixels) g.v.push_back(varnex::BlueOf(px));
  return g;
}

// The band of the plane with unit normal n measured on the image as a user measures a band
// profile: across the band along the great circle through n, at several places along the trace;
// the edges are where the profile rises and falls fastest. Returns the median offset of the
// band's middle from the plane and the median half-width, in degrees.
struct Measured {
  double centre = 1e9, halfWidth = 1e9;
  int places = 0;
};
Measured MeasureBand(const Grey& g, const double n[3], const double pc[3], double thetaGuess) {
  // A direction in the plane near the screen normal, turned about n for further places.
  double t0[3] = {-n[2] * n[0], -n[2] * n[1], 1 - n[2] * n[2]};
  double l = std::sqrt(t0[0] * t0[0] + t0[1] * t0[1] + t0[2] * t0[2]);
  for (double& x : t0) x /= l;
  const double b[3] = {n[1] * t0[2] - n[2] * t0[1], n[2] * t0[0] - n[0] * t0[2], n[0] * t0[1] - n[1] * t0[0]};
  std::vector<double> centres, halves;
  const double step = thetaGuess / 40;
  const int half = 120;   // +-3 theta
  for (int k = -8; k <= 8; ++k) {
    const double turn = k * 4 * kDeg;
    double t[3];
    for (int i = 0; i < 3; ++i) t[i] = std::cos(turn) * t0[i] + std::sin(turn) * b[i];
    std::vector<double> p;
    bool inside = true;
    for (int s = -half; s <= half && inside; ++s) {
      const double a = s * step;
      double d[3];
      for (int i = 0; i < 3; ++i) d[i] = std::cos(a) * t[i] + std::sin(a) * n[i];
      if (d[2] <= 0.05) inside = false;
      double value = 0;
      if (inside) inside = g.At(pc[0] + pc[2] * d[0] / d[2], pc[1] + pc[2] * d[1] / d[2], value);
      p.push_back(value);
    }
    if (!inside) continue;
    // Derivative over +-3 samples.
    std::vector<double> dp(p.size(), 0);
    for (size_t s = 3; s + 3 < p.size(); ++s) dp[s] = p[s + 3] - p[s - 3];
    // Each edge is looked for within 0.6 theta of where the trace puts it, as a user reads the
    // profile of the band under the trace rather than of its neighbours.
    const size_t lo = size_t(half - 64), mid1 = size_t(half - 16), mid2 = size_t(half + 16), hi = size_t(half + 64);
    size_t rise = lo, fall = mid2;
    for (size_t s = lo; s <= mid1; ++s)
      if (dp[s] > dp[rise]) rise = s;
    for (size_t s = mid2; s <= hi; ++s)
      if (dp[s] < dp[fall]) fall = s;
    const double aRise = (double(rise) - half) * step, aFall = (double(fall) - half) * step;
    centres.push_back((aRise + aFall) / 2 / kDeg);
    halves.push_back((aFall - aRise) / 2 / kDeg);
  }
  Measured m;
  m.places = int(centres.size());
  if (centres.empty()) return m;
  std::nth_element(centres.begin(), centres.begin() + centres.size() / 2, centres.end());
  std::nth_element(halves.begin(), halves.begin() + halves.size() / 2, halves.end());
  m.centre = centres[centres.size() / 2];
  m.halfWidth = halves[halves.size() / 2];
  return m;
}

}  // namespace

// Silicon simulated at the demo's PC and (fitted) orientation: the bands of the image lie on the
// demo's seven traces and are as wide as their Bragg angles.
TEST(CliSimulate, SiliconAtTheDemosPcAndOrientationLiesOnTheDemosTraces) {
  const fs::path dir = testsupport::ScratchDir();
  std::ofstream(dir / "si.cif") << kSiliconCif;
  const testsupport::CommandResult sim =
      Varnex("simulate " + Quote(dir / "si.tif") + " --cif " + Quote(dir / "si.cif") +
             " --pc 0.5192,0.154,0.4855 --euler 210.57,1.39,192.95 --project --json");
  ASSERT_EQ(sim.exitCode, 0) << sim.err;
  const json summary = json::parse(sim.out);
  EXPECT_EQ(summary["width"], 480);
  const Grey g = ReadGrey(dir / "si.tif");
  ASSERT_EQ(g.w, 480);

  const testsupport::CommandResult demo = Varnex("info --json " + Quote(testsupport::SourceDir() / "examples/si_in.tif"));
  ASSERT_EQ(demo.exitCode, 0) << demo.err;
  const json d = json::parse(demo.out);
  const double pc[3] = {d["pc"][0], d["pc"][1], d["pc"][2]};
  const varnex::Vector3d pcf{float(pc[0]), float(pc[1]), float(pc[2])};
  const json widths = json::parse(FileBytes(dir / "si_widths.json"))["traces"];
  const testsupport::CommandResult simInfo = Varnex("info --json " + Quote(dir / "si.tif"));
  const json project = json::parse(simInfo.out);
  ASSERT_EQ(d["traces"].size(), 7u);
  int placedInProject = 0;
  for (size_t i = 0; i < d["traces"].size(); ++i) {
    const json& t = d["traces"][i];
    const varnex::Vector3d nf = varnex::TraceNormal({t["x0"], t["y0"], t["a"], t["b"]}, pcf);
    const double n[3] = {nf.x, nf.y, nf.z};
    const double theta = t["theta"].get<double>();
    const Measured m = MeasureBand(g, n, pc, theta);
    ASSERT_GE(m.places, 3) << "trace " << i;
    EXPECT_LT(std::fabs(m.centre), 0.2) << "trace " << i;
    EXPECT_NEAR(m.halfWidth, theta / kDeg, 0.05) << "trace " << i << " measured " << m.halfWidth;
    // The simulated project has a trace on this plane, and its side file the same Bragg angle.
    bool found = false;
    for (size_t k = 0; k < project["traces"].size(); ++k) {
      const json& s = project["traces"][k];
      const varnex::Vector3d sn = varnex::TraceNormal({s["x0"], s["y0"], s["a"], s["b"]}, pcf);
      if (std::fabs(sn.x * nf.x + sn.y * nf.y + sn.z * nf.z) < std::cos(0.2 * kDeg)) continue;
      found = true;
      EXPECT_NEAR(widths[k]["theta"].get<double>(), theta, 1e-5) << "trace " << i;
      // Without --with-widths the project leaves the widths to be measured.
      EXPECT_EQ(s["theta"].get<double>(), 0);
    }
    placedInProject += found;
    std::printf("demo trace %zu: theta %.4f deg, measured middle %+.4f deg, half-width %.4f deg%s\n", i,
                theta / kDeg, m.centre, m.halfWidth, found ? "" : " (not among the project's traces)");
  }
  // The project holds the strongest visible bands: all but the weak (331) band of the demo.
  EXPECT_GE(placedInProject, 6);
}

TEST(CliSimulate, TheMasterPatternLoadsWithTheProject) {
  const fs::path dir = testsupport::ScratchDir();
  std::ofstream(dir / "si.cif") << kSiliconCif;
  const testsupport::CommandResult sim =
      Varnex("simulate " + Quote(dir / "p.png") + " --cif " + Quote(dir / "si.cif") + " --euler 10,20,30 --size 200,150" +
             " --project --master " + Quote(dir / "mp.png") + " --master-size 300");
  ASSERT_EQ(sim.exitCode, 0) << sim.err;
  const testsupport::CommandResult info = Varnex("info " + Quote(dir / "p.png"));
  ASSERT_EQ(info.exitCode, 0) << info.err;
  EXPECT_NE(info.out.find("mp.png (loaded)"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("200 x 150 px"), std::string::npos) << info.out;
  const Grey mp = ReadGrey(dir / "mp.png");
  EXPECT_EQ(mp.w, 300);
  EXPECT_EQ(mp.h, 300);
  // Black outside the stereographic disc, the pattern inside; the (001) pole of the cubic
  // crystal, in the middle, lies on {220} bands and is brighter than the disc's mean.
  EXPECT_EQ(mp.v[0], 0);
  double mean = 0;
  int count = 0;
  for (int j = 0; j < 300; ++j)
    for (int i = 0; i < 300; ++i) {
      const double x = (i + 0.5) / 150 - 1, y = (j + 0.5) / 150 - 1;
      if (x * x + y * y < 0.9) mean += mp.v[size_t(j) * 300 + size_t(i)], ++count;
    }
  mean /= count;
  EXPECT_GT(mp.v[150 * 300 + 150], mean);
}

TEST(CliSimulate, ABccLatticesProjectSolvesAsCubicI) {
  const fs::path dir = testsupport::ScratchDir();
  const testsupport::CommandResult sim = Varnex("simulate " + Quote(dir / "fe.tif") +
                                                " --cell 2.8665 --centring I --euler 30,40,50 --size 400,300 --bits 16" +
                                                " --pc 0.5,0.55,0.6 --pc-convention bruker --project --with-widths");
  ASSERT_EQ(sim.exitCode, 0) << sim.err;
  const testsupport::CommandResult s = Varnex("solve --json " + Quote(dir / "fe.tif"));
  ASSERT_EQ(s.exitCode, 0) << s.err;
  const json j = json::parse(s.out);
  const json& ci = j["solutions"][1];
  ASSERT_TRUE(ci["found"].get<bool>()) << s.out;
  for (const char* key : {"a", "b", "c"}) EXPECT_NEAR(ci[key].get<double>(), 2.8665, 0.01 * 2.8665) << key;
  // The Bruker PC on a 4:3 pattern, in pattern units.
  EXPECT_NEAR(j["pc"][1].get<double>(), 0.55 * 0.75, 1e-6);

  // Its bands written as data.txt and read into a fresh copy of the image build a project that
  // solves the same way.
  ASSERT_EQ(Varnex("bands export -o " + Quote(dir / "data.txt") + " " + Quote(dir / "fe.tif")).exitCode, 0);
  fs::create_directory(dir / "fresh");
  fs::copy_file(dir / "fe.tif", dir / "fresh/fe.tif");
  const testsupport::CommandResult in = Varnex("bands import " + Quote(dir / "data.txt") + " --image " +
                                               Quote(dir / "fresh/fe.tif") + " --pc 0.5,0.55,0.6 --pc-convention bruker");
  ASSERT_EQ(in.exitCode, 0) << in.err;
  const testsupport::CommandResult again = Varnex("solve --json " + Quote(dir / "fresh/fe.tif"));
  ASSERT_EQ(again.exitCode, 0) << again.err;
  const json ci2 = json::parse(again.out)["solutions"][1];
  ASSERT_TRUE(ci2["found"].get<bool>()) << again.out;
  EXPECT_NEAR(ci2["a"].get<double>(), 2.8665, 0.01 * 2.8665);
}

TEST(CliSimulate, RefusesWhatItCannotUse) {
  const fs::path dir = testsupport::ScratchDir();
  std::ofstream(dir / "bad.cif") << "data_x\n_cell_length_a 3\n";
  struct Case {
    std::string args;
    const char* message;
  };
  const Case cases[] = {
      {"simulate " + Quote(dir / "a.tif"), "--cif FILE or --cell"},
      {"simulate " + Quote(dir / "a.tif") + " --cell 3,3", "--cell takes"},
      {"simulate " + Quote(dir / "a.tif") + " --cell 3 --centring Q", "--centring"},
      {"simulate " + Quote(dir / "a.tif") + " --cell 3 --euler 1,2", "--euler"},
      {"simulate " + Quote(dir / "a.tif") + " --cell 3 --size 4,4", "--size"},
      {"simulate " + Quote(dir / "a.tif") + " --cell 3 --bits 12", "--bits"},
      {"simulate " + Quote(dir / "a.tif") + " --cif " + Quote(dir / "bad.cif"), "bad.cif"},
      {"simulate " + Quote(dir / "a.tif") + " --cif " + Quote(dir / "missing.cif"), "missing.cif"},
  };
  for (const Case& c : cases) {
    const testsupport::CommandResult r = Varnex(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    EXPECT_FALSE(fs::exists(dir / "a.tif")) << c.args;
  }
  // An existing project is kept unless --force.
  std::ofstream(dir / "a.gpd") << "mine";
  const testsupport::CommandResult kept = Varnex("simulate " + Quote(dir / "a.tif") + " --cell 3 --project");
  EXPECT_EQ(kept.exitCode, 1);
  EXPECT_NE(kept.err.find("--force"), std::string::npos) << kept.err;
  EXPECT_EQ(FileBytes(dir / "a.gpd"), "mine");
  ASSERT_EQ(Varnex("simulate " + Quote(dir / "a.tif") + " --cell 3 --project --force").exitCode, 0);
  EXPECT_NE(FileBytes(dir / "a.gpd"), "mine");
  // So is an image that exists already.
  const std::string image = FileBytes(dir / "a.tif");
  const testsupport::CommandResult again = Varnex("simulate " + Quote(dir / "a.tif") + " --cell 4");
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("exists"), std::string::npos) << again.err;
  EXPECT_EQ(FileBytes(dir / "a.tif"), image);
}
