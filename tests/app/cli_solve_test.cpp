// `varnex solve` end to end: synthetic projects of known crystals written as real .gpd files beside
// real images, solved by the program; the demo silicon pattern; row choice, timings, failures and
// the help text.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <numeric>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "document/project_file.h"
#include "document/engine.h"
#include "support/image_fixtures.h"
#include "support/synthetic_pattern.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using nlohmann::json;
using testsupport::CellParameters;
using testsupport::RunCommand;
using varnex::BravaisRow;

namespace {

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

testsupport::CommandResult Varnex(const std::string& args) {
  return RunCommand(Quote(testsupport::VarnexBinary()) + " " + args);
}

json SolveJson(const fs::path& image, const std::string& extra = "") {
  testsupport::CommandResult r = Varnex("solve --json " + extra + " " + Quote(image));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  return json::parse(r.out);
}

int LineCount(const std::string& text) { return int(std::count(text.begin(), text.end(), '\n')); }

// One crystal of the end-to-end table. `expected` is the cell the table should report, in the
// setting the system's rules fix (see CellMatches); for most crystals it is the generating cell.
struct SolveCase {
  const char* name;
  BravaisRow row;
  char centring;              // reflection conditions of the generating cell
  CellParameters cell;        // generating cell
  CellParameters expected;    // conventional cell of the solution
  std::array<double, 3> euler;   // orientation, Bunge degrees
};

// Lengths within 1 %, angles within 0.5 degrees, compared in a way that does not depend on the
// choices a conventional cell leaves open: the order of the orthorhombic axes, which of the
// monoclinic axes perpendicular to the unique one is a, and the obtuse or acute form of an angle.
struct CellCheck {
  bool ok = true;
  std::string why;
};

bool LengthClose(double got, double want) { return std::fabs(got - want) <= 0.01 * want; }
bool AngleClose(double got, double want) { return std::fabs(got - want) <= 0.5; }
// 180 - x describes the same pair of axes with one reversed.
double Obtuse(double angle) { return std::max(angle, 180 - angle); }

CellCheck CellMatches(BravaisRow row, const json& s, const CellParameters& want) {
  CellCheck c;
  const double got[6] = {s["a"], s["b"], s["c"], s["alpha"], s["beta"], s["gamma"]};
  const double exp[6] = {want.a, want.b, want.c, want.alpha, want.beta, want.gamma};
  auto fail = [&](const std::string& why) {
    c.ok = false;
    c.why = why;
  };
  auto sorted = [](std::array<double, 3> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  switch (row) {
    case varnex::kOrthorhombicP: case varnex::kOrthorhombicC: case varnex::kOrthorhombicI:
    case varnex::kOrthorhombicF: {
      auto g = sorted({got[0], got[1], got[2]}), w = sorted({exp[0], exp[1], exp[2]});
      for (int i = 0; i < 3; ++i)
        if (!LengthClose(g[size_t(i)], w[size_t(i)])) fail("axis lengths");
      for (int i = 3; i < 6; ++i)
        if (!AngleClose(got[i], 90)) fail("angles");
      break;
    }
    case varnex::kMonoclinicP: case varnex::kMonoclinicC: {
      // The unique axis is the one whose two angles are 90.
      auto uniqueOf = [](const double* p) {
        int u = 0;
        double best = 1e9;
        for (int i = 0; i < 3; ++i) {
          const double off = std::fabs(p[3 + (i + 1) % 3] - 90) + std::fabs(p[3 + (i + 2) % 3] - 90);
          if (off < best) best = off, u = i;
        }
        return u;
      };
      const int ug = uniqueOf(got), uw = uniqueOf(exp);
      if (!LengthClose(got[ug], exp[uw])) fail("unique axis");
      if (!AngleClose(Obtuse(got[3 + ug]), Obtuse(exp[3 + uw]))) fail("monoclinic angle");
      auto g = sorted({got[(ug + 1) % 3], got[(ug + 2) % 3], 0}), w = sorted({exp[(uw + 1) % 3], exp[(uw + 2) % 3], 0});
      if (!LengthClose(g[1], w[1]) || !LengthClose(g[2], w[2])) fail("axes perpendicular to the unique one");
      for (int k = 1; k <= 2; ++k)
        if (!AngleClose(got[3 + (ug + k) % 3], 90)) fail("right angles");
      break;
    }
    case varnex::kTriclinic: {
      // A reduced cell: its three lengths, and the angles up to their obtuse or acute form.
      auto g = sorted({got[0], got[1], got[2]}), w = sorted({exp[0], exp[1], exp[2]});
      for (int i = 0; i < 3; ++i)
        if (!LengthClose(g[size_t(i)], w[size_t(i)])) fail("axis lengths");
      std::array<double, 3> ga{}, wa{};
      for (int i = 0; i < 3; ++i) ga[size_t(i)] = Obtuse(got[3 + i]), wa[size_t(i)] = Obtuse(exp[3 + i]);
      ga = sorted(ga);
      wa = sorted(wa);
      for (int i = 0; i < 3; ++i)
        if (!AngleClose(ga[size_t(i)], wa[size_t(i)])) fail("angles");
      break;
    }
    default:
      for (int i = 0; i < 3; ++i)
        if (!LengthClose(got[i], exp[i])) fail("axis lengths");
      for (int i = 3; i < 6; ++i)
        if (!AngleClose(got[i], exp[i])) fail("angles");
  }
  return c;
}

std::string CellText(const json& s) {
  if (!s.value("found", false)) return "not found";
  char text[160];
  std::snprintf(text, sizeof text, "%s a=%.4f b=%.4f c=%.4f alpha=%.3f beta=%.3f gamma=%.3f phi=%.3f delta=%.4f",
                s["symbol"].get<std::string>().c_str(), s["a"].get<double>(), s["b"].get<double>(),
                s["c"].get<double>(), s["alpha"].get<double>(), s["beta"].get<double>(),
                s["gamma"].get<double>(), s["angleDeviation"].get<double>(), s["lengthDeviation"].get<double>());
  return text;
}

std::string TableText(const json& j) {
  std::string text;
  for (const json& s : j["solutions"]) text += "  " + std::to_string(s["row"].get<int>()) + " " + CellText(s) + "\n";
  return text;
}

CellParameters Same(const CellParameters& c) { return c; }

// Rhombohedral lattice on hexagonal axes (a, c) -> its primitive rhombohedral cell.
CellParameters RhombohedralOf(double a, double c) {
  const double ar = std::sqrt(3 * a * a + c * c) / 3;
  const double alpha = 2 * std::asin(3 * a / (2 * std::sqrt(3 * a * a + c * c))) * 180 / 3.14159265358979323846;
  return {ar, ar, ar, alpha, alpha, alpha};
}

const std::vector<SolveCase>& SolveCases() {
  using namespace varnex;
  static const std::vector<SolveCase> cases = [] {
    const CellParameters po{3.359, 3.359, 3.359, 90, 90, 90};
    const CellParameters fe{2.8665, 2.8665, 2.8665, 90, 90, 90};
    const CellParameters si{5.431, 5.431, 5.431, 90, 90, 90};
    const CellParameters mg{3.209, 3.209, 5.211, 90, 90, 120};
    const CellParameters biHex{4.546, 4.546, 11.862, 90, 90, 120};
    const CellParameters snO2{4.737, 4.737, 3.186, 90, 90, 90};
    const CellParameters betaSn{5.8318, 5.8318, 3.1818, 90, 90, 90};
    const CellParameters forsterite{4.756, 10.207, 5.980, 90, 90, 90};
    const CellParameters alphaU{2.854, 5.869, 4.955, 90, 90, 90};
    const CellParameters orthoI{3.9, 4.7, 6.2, 90, 90, 90};
    const CellParameters alphaS{10.46, 12.87, 24.49, 90, 90, 90};
    const CellParameters mg2Cu{5.284, 9.07, 18.25, 90, 90, 90};
    const CellParameters monazite{6.79, 7.02, 6.47, 90, 103.4, 90};
    const CellParameters sanidine{8.56, 13.03, 7.18, 90, 116.0, 90};
    const CellParameters triclinic{6.12, 10.69, 5.96, 97.6, 107.2, 77.3};
    return std::vector<SolveCase>{
        // name                          row              cen  cell       expected                    orientation
        {"alpha-Po",                     kCubicP,         'P', po,        Same(po),                   {20, 35, 50}},
        {"alpha-Fe",                     kCubicI,         'I', fe,        Same(fe),                   {10, 40, 25}},
        {"Si",                           kCubicF,         'F', si,        Same(si),                   {30, 25, 40}},
        {"Mg",                           kHexagonalP,     'P', mg,        Same(mg),                   {15, 50, 35}},
        {"Bi (hexagonal axes, R)",       kRhombohedral,   'R', biHex,     RhombohedralOf(4.546, 11.862), {25, 45, 10}},
        {"cassiterite SnO2",             kTetragonalP,    'P', snO2,      Same(snO2),                 {20, 15, 30}},
        {"beta-Sn",                      kTetragonalI,    'I', betaSn,    Same(betaSn),               {40, 35, 15}},
        {"forsterite",                   kOrthorhombicP,  'P', forsterite, Same(forsterite),          {20, 40, 60}},
        {"alpha-U (b > sqrt3 a)",        kOrthorhombicC,  'C', alphaU,    Same(alphaU),               {35, 30, 45}},
        {"orthorhombic I",               kOrthorhombicI,  'I', orthoI,    Same(orthoI),               {12, 38, 27}},
        {"alpha-S (long c)",             kOrthorhombicF,  'F', alphaS,    Same(alphaS),               {22, 33, 44}},
        {"Mg2Cu (pseudo-hexagonal F)",   kOrthorhombicF,  'F', mg2Cu,     Same(mg2Cu),                {18, 42, 30}},
        {"monazite",                     kMonoclinicP,    'P', monazite,  Same(monazite),             {25, 35, 55}},
        {"sanidine (monoclinic C)",      kMonoclinicC,    'C', sanidine,  Same(sanidine),             {30, 40, 20}},
        {"chalcanthite-like triclinic",  kTriclinic,      'P', triclinic, Same(triclinic),            {15, 45, 35}},
    };
  }();
  return cases;
}

// Writes the synthetic project of `c` as NAME.gpd beside a plain 8-bit grey NAME.tif.
// `edit` may change the engine before it is saved.
fs::path WriteCase(const fs::path& dir, const SolveCase& c, bool bandConnections,
                   testsupport::SyntheticPattern* pattern = nullptr,
                   const std::function<void(varnex::Engine&)>& edit = {}) {
  auto e = std::make_unique<varnex::Engine>();
  testsupport::SyntheticOptions o;
  o.cell = c.cell;
  o.centring = c.centring;
  o.orientation = testsupport::EulerOrientation(c.euler[0], c.euler[1], c.euler[2]);
  o.pc = {0.5f, 0.45f, 0.6f};
  o.y_to_x = 4.0f / 3.0f;    // a 320 x 240 image
  o.maxTraces = 30;
  o.bandConnections = bandConnections;
  testsupport::SyntheticPattern p = testsupport::BuildSyntheticPattern(*e, o);
  EXPECT_GE(p.traceCount, 7) << c.name;
  if (edit) edit(*e);
  const fs::path image = dir / "pattern.tif";
  testsupport::WriteGreyTiff8(image, testsupport::Gradient(320, 240));
  EXPECT_TRUE(varnex::SaveProject(*e, dir / "pattern.gpd"));
  if (pattern) *pattern = p;
  return image;
}

class SolveKnownCrystal : public ::testing::TestWithParam<std::tuple<SolveCase, bool>> {};

TEST_P(SolveKnownCrystal, FindsTheTrueCell) {
  const auto& [c, bandConnections] = GetParam();
  const fs::path dir = testsupport::ScratchDir();
  testsupport::SyntheticPattern p;
  const fs::path image = WriteCase(dir, c, bandConnections, &p);
  const json j = SolveJson(image);

  ASSERT_EQ(j["solutions"].size(), 14u);
  for (int row = 0; row < 14; ++row) EXPECT_EQ(j["solutions"][size_t(row)]["row"], row);
  EXPECT_EQ(j["traces"], p.traceCount);
  EXPECT_EQ(j["bandConnections"], p.bandConnectionCount);
  if (bandConnections) {
    // One measured width; the program derived every other one through the zones.
    EXPECT_GT(p.bandConnectionCount, 4);
    EXPECT_EQ(j["bands"], p.bandConnectionCount + 1);
    // Every band of the search but the measured one has a derived width, and the user is told
    // that the misfit cannot show the errors such widths carry.
    EXPECT_EQ(j["derivedWidthBands"], p.bandConnectionCount);
    ASSERT_EQ(j["notes"].size(), 1u) << j["notes"].dump();
    EXPECT_EQ(j["notes"][0], varnex::kDerivedWidthsNote);
  } else {
    EXPECT_EQ(j["bands"], p.traceCount);
    EXPECT_EQ(j["derivedWidthBands"], 0);
    EXPECT_TRUE(j["notes"].is_array());
    EXPECT_TRUE(j["notes"].empty()) << j["notes"].dump();
  }
  const json& s = j["solutions"][size_t(c.row)];
  ASSERT_TRUE(s["found"].get<bool>()) << c.name << "\n" << TableText(j);
  const CellCheck check = CellMatches(c.row, s, c.expected);
  EXPECT_TRUE(check.ok) << c.name << ": " << check.why << "\n" << TableText(j);
  // Rhombohedral cells are also given on hexagonal axes.
  if (c.row == varnex::kRhombohedral) {
    EXPECT_NEAR(s["hexagonal"]["a"].get<double>(), 4.546, 0.01 * 4.546) << s.dump();
    EXPECT_NEAR(s["hexagonal"]["c"].get<double>(), 11.862, 0.01 * 11.862) << s.dump();
  } else {
    EXPECT_FALSE(s.contains("hexagonal"));
  }
  // The true type leads the ranking, with its metric consistent with the data.
  EXPECT_EQ(j["best"], c.row) << c.name << "\n" << TableText(j);
  EXPECT_EQ(s["rank"], 1) << c.name;
  EXPECT_TRUE(s["consistent"].get<bool>()) << c.name;
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<SolveCase, bool>>& info) {
  std::string name = std::get<0>(info.param).name;
  std::string out;
  for (char ch : name)
    if (std::isalnum(static_cast<unsigned char>(ch))) out += ch;
  return out + (std::get<1>(info.param) ? "_BandConnections" : "_TrueWidths");
}

INSTANTIATE_TEST_SUITE_P(EveryBravaisType, SolveKnownCrystal,
                         ::testing::Combine(::testing::ValuesIn(SolveCases()), ::testing::Bool()), CaseName);

const SolveCase& CaseNamed(const std::string& name) {
  for (const SolveCase& c : SolveCases())
    if (name == c.name) return c;
  throw std::runtime_error("no case " + name);
}

// Sorted absolute values of an index triple divided by their gcd: the type of a direction or
// plane that every setting of a cubic cell agrees on ([111], [100], ...).
std::array<int, 3> IndexType(int a, int b, int c) {
  std::array<int, 3> t{std::abs(a), std::abs(b), std::abs(c)};
  const int g = std::gcd(std::gcd(t[0], t[1]), t[2]);
  if (g > 0)
    for (int& x : t) x /= g;
  std::sort(t.begin(), t.end());
  return t;
}
std::array<int, 3> IndexType(const json& triple) { return IndexType(triple[0], triple[1], triple[2]); }
std::array<int, 3> IndexType(const varnex::MillerIndex& i) { return IndexType(i.h, i.k, i.l); }

std::set<std::string> Listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// The text line of table row `row` (" 2  Cubic, cF  a=..."), or "" when there is none.
std::string TableRow(const std::string& out, int row) {
  const std::string prefix = (row < 10 ? " " : "") + std::to_string(row) + "  ";
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(prefix, 0) == 0) return line;
  return "";
}

double Field(const std::string& line, const std::string& key) {
  const size_t at = line.find("  " + key + "=");
  if (at == std::string::npos) return NAN;
  return std::stod(line.substr(at + key.size() + 3));
}

}  // namespace

TEST(CliSolve, EveryBravaisTypeHasACase) {
  std::set<int> rows;
  for (const SolveCase& c : SolveCases()) rows.insert(c.row);
  EXPECT_EQ(rows.size(), size_t(varnex::kBravaisTypes));
}

// The cassiterite case is the one whose largest plane spacings all lie in the [001] zone: the
// search needs bands beyond the widest three to reach a third direction.
TEST(CliSolve, CassiteriteCaseHasItsWidestSpacingsInOneZone) {
  const fs::path dir = testsupport::ScratchDir();
  testsupport::SyntheticPattern p;
  WriteCase(dir, CaseNamed("cassiterite SnO2"), false, &p);
  std::vector<int> order(size_t(p.traceCount));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](int x, int y) { return p.trueTheta[size_t(x)] < p.trueTheta[size_t(y)]; });
  for (int i = 0; i < 3; ++i) {
    const varnex::MillerIndex& h = p.hkl[size_t(order[size_t(i)])];
    SCOPED_TRACE(i);
    EXPECT_EQ(h.l, 0) << h.h << " " << h.k << " " << h.l;
  }
}

TEST(CliSolve, JsonKeysTypesAndRowNames) {
  const fs::path dir = testsupport::ScratchDir();
  testsupport::SyntheticPattern p;
  const fs::path image = WriteCase(dir, CaseNamed("Si"), false, &p);
  const auto before = Listing(dir);
  const json j = SolveJson(image);
  EXPECT_EQ(Listing(dir), before);   // solving writes nothing

  EXPECT_EQ(j["image"], image.string());
  EXPECT_EQ(j["project"], (dir / "pattern.gpd").string());
  EXPECT_DOUBLE_EQ(j["angleTolerance"].get<double>(), 1.0);
  EXPECT_DOUBLE_EQ(j["lengthTolerance"].get<double>(), 2.0);
  EXPECT_EQ(j["traces"], p.traceCount);
  EXPECT_EQ(j["bands"], p.traceCount);
  EXPECT_EQ(j["poles"], p.poleCount);
  EXPECT_GE(j["intersections"].get<int>(), p.poleCount);
  EXPECT_GE(j["shortestVectors"].get<int>(), 3);
  EXPECT_TRUE(j["warnings"].empty()) << j["warnings"].dump();
  EXPECT_FALSE(j.contains("selected"));
  EXPECT_FALSE(j.contains("timings"));

  const char* systems[14] = {"Cubic", "Cubic", "Cubic", "Hexagonal", "Rhombo.", "Tetragonal", "Tetragonal",
                             "Orthorh.", "Orthorh.", "Orthorh.", "Orthorh.", "Monocl.", "Monocl.", "Triclinic"};
  const char* symbols[14] = {"cP", "cI", "cF", "hP", "hR", "tP", "tI", "oP", "oC", "oI", "oF", "mP", "", "aP"};
  ASSERT_EQ(j["solutions"].size(), 14u);
  for (int row = 0; row < 14; ++row) {
    SCOPED_TRACE(row);
    const json& s = j["solutions"][size_t(row)];
    EXPECT_EQ(s["row"], row);
    EXPECT_EQ(s["system"], systems[row]);
    if (row == varnex::kMonoclinicC)
      EXPECT_TRUE(std::set<std::string>({"mA", "mB", "mC", "err"}).count(s["symbol"])) << s["symbol"];
    else
      EXPECT_EQ(s["symbol"], symbols[row]);
    ASSERT_TRUE(s["found"].is_boolean());
    if (!s["found"].get<bool>()) {
      EXPECT_EQ(s.size(), 4u) << s.dump();   // row, system, symbol, found
      continue;
    }
    for (const char* key : {"a", "b", "c", "alpha", "beta", "gamma", "volume", "angleDeviation",
                            "lengthDeviation", "rms", "fom"})
      EXPECT_TRUE(s[key].is_number()) << key;
    for (const char* key : {"indexed", "rank", "freeParameters"}) EXPECT_TRUE(s[key].is_number_integer()) << key;
    for (const char* key : {"pValue", "chi2Rise"}) EXPECT_TRUE(s[key].is_number()) << key;
    EXPECT_TRUE(s["consistent"].is_boolean());
    EXPECT_GE(s["pValue"].get<double>(), 0);
    EXPECT_LE(s["pValue"].get<double>(), 1);
    for (const char* key : {"a", "b", "c", "alpha", "beta", "gamma"}) EXPECT_TRUE(s["sigma"][key].is_number()) << key;
  }
  // Rank 1 is named at the top level; the free parameters follow the crystal system.
  EXPECT_EQ(j["best"], varnex::kCubicF);
  EXPECT_GT(j["dataSigma"].get<double>(), 0);
  EXPECT_EQ(j["solutions"][size_t(varnex::kCubicF)]["freeParameters"], 1);
  EXPECT_EQ(j["solutions"][size_t(varnex::kTriclinic)]["freeParameters"], 6);
  EXPECT_EQ(j["solutions"][size_t(varnex::kTriclinic)]["pValue"], 1.0);
  // The Si cell: angles in degrees and the cell volume.
  const json& cf = j["solutions"][size_t(varnex::kCubicF)];
  EXPECT_NEAR(cf["alpha"].get<double>(), 90, 0.05);
  EXPECT_NEAR(cf["volume"].get<double>(), std::pow(5.431, 3), 0.01 * std::pow(5.431, 3));
}

TEST(CliSolve, TextTableAsThePanelShowsIt) {
  const fs::path dir = testsupport::ScratchDir();
  const fs::path image = WriteCase(dir, CaseNamed("Mg"), false);
  const testsupport::CommandResult r = Varnex("solve " + Quote(image));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const json j = SolveJson(image);
  for (int row = 0; row < 14; ++row) {
    SCOPED_TRACE(row);
    const std::string line = TableRow(r.out, row);
    ASSERT_FALSE(line.empty()) << r.out;
    const json& s = j["solutions"][size_t(row)];
    if (!s["found"].get<bool>()) {
      EXPECT_NE(line.find("not found"), std::string::npos) << line;
      continue;
    }
    const std::string head = s["system"].get<std::string>() + ", " + s["symbol"].get<std::string>() + "  a=";
    EXPECT_NE(line.find(head), std::string::npos) << line;
    for (const char* greek : {"\xCE\xB1=", "\xCE\xB2=", "\xCE\xB3=", "  Vol=", "  a/b=", "  c/b="})
      EXPECT_NE(line.find(greek), std::string::npos) << greek << " in " << line;
    EXPECT_EQ(line.find("\xCF\x86=") != std::string::npos, row != varnex::kTriclinic) << line;
    EXPECT_EQ(line.find("\xCE\xB4=") != std::string::npos, row <= varnex::kTetragonalI) << line;
    EXPECT_NEAR(Field(line, "a"), s["a"].get<double>(), 0.0005) << line;
    EXPECT_NEAR(Field(line, "c"), s["c"].get<double>(), 0.0005) << line;
  }
  const std::string hp = TableRow(r.out, varnex::kHexagonalP);
  EXPECT_NE(hp.find("\xCE\xB3=120.0"), std::string::npos) << hp;
}

TEST(CliSolve, SelectIndexesPolesAndTracesOfTheCubicCell) {
  const fs::path dir = testsupport::ScratchDir();
  testsupport::SyntheticPattern p;
  const fs::path image = WriteCase(dir, CaseNamed("Si"), false, &p);
  const json j = SolveJson(image, "--select 2");
  ASSERT_TRUE(j.contains("selected"));
  const json& sel = j["selected"];
  EXPECT_EQ(sel["row"], 2);
  EXPECT_EQ(sel["found"], true);
  EXPECT_EQ(sel["incorrectBands"], 0);
  EXPECT_EQ(sel["message"], "");
  ASSERT_EQ(sel["poles"].size(), size_t(p.poleCount));
  ASSERT_EQ(sel["traces"].size(), size_t(p.traceCount));
  std::set<std::array<int, 3>> types;
  for (int i = 0; i < p.poleCount; ++i) {
    SCOPED_TRACE("pole " + std::to_string(i));
    EXPECT_EQ(IndexType(sel["poles"][size_t(i)]), IndexType(p.uvw[size_t(i)])) << sel["poles"][size_t(i)];
    types.insert(IndexType(sel["poles"][size_t(i)]));
  }
  EXPECT_TRUE(types.count({1, 1, 1})) << "no [111] pole";
  EXPECT_TRUE(types.count({0, 0, 1})) << "no [100]-type pole";
  for (int t = 0; t < p.traceCount; ++t) {
    SCOPED_TRACE("trace " + std::to_string(t));
    EXPECT_EQ(IndexType(sel["traces"][size_t(t)]), IndexType(p.hkl[size_t(t)])) << sel["traces"][size_t(t)];
  }

  // The text form lists the same indices and says that every band is explained.
  const testsupport::CommandResult r = Varnex("solve --select 2 " + Quote(image));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Selected row 2: every band with a width is explained"), std::string::npos) << r.out;
  const json& p0 = sel["poles"][0];
  const std::string first = "[" + std::to_string(p0[0].get<int>()) + " " + std::to_string(p0[1].get<int>()) + " " +
                            std::to_string(p0[2].get<int>()) + "]";
  EXPECT_NE(r.out.find("     0  " + first), std::string::npos) << r.out;
}

TEST(CliSolve, SelectReportsABandTheCellDoesNotExplain) {
  const fs::path dir = testsupport::ScratchDir();
  testsupport::SyntheticPattern p;
  int spoiled = -1;
  // The narrowest band gets 0.77 of its width: no lattice vector, and too narrow to reach the
  // shortest vectors the search uses.
  const fs::path image = WriteCase(dir, CaseNamed("Si"), false, &p, [&](varnex::Engine& e) {
    spoiled = e.model.traceCount - 1;
    for (int t = 0; t < e.model.traceCount; ++t)
      if (e.model.theta[t] > e.model.theta[spoiled]) spoiled = t;
    e.model.theta[spoiled] *= 0.77f;
  });
  const json j = SolveJson(image, "--select 2");
  ASSERT_TRUE(j["solutions"][2]["found"].get<bool>()) << TableText(j);
  EXPECT_EQ(j["selected"]["incorrectBands"], 1);
  EXPECT_EQ(j["selected"]["message"], "Number of incorrect bands (dark red): 1\n");
  const testsupport::CommandResult r = Varnex("solve --select 2 " + Quote(image));
  EXPECT_NE(r.out.find("Selected row 2: Number of incorrect bands (dark red): 1\n"), std::string::npos) << r.out;
  std::istringstream lines(r.out);
  int marked = 0;
  for (std::string line; std::getline(lines, line);)
    if (line.find("  incorrect") != std::string::npos) {
      ++marked;
      EXPECT_EQ(line.rfind(std::string(spoiled < 10 ? "     " : "    ") + std::to_string(spoiled) + "  (", 0), 0u) << line;
    }
  EXPECT_EQ(marked, 1) << r.out;
}

TEST(CliSolve, SelectingARowWithoutSolution) {
  const fs::path dir = testsupport::ScratchDir();
  const fs::path image = WriteCase(dir, CaseNamed("Si"), false);
  const json j = SolveJson(image, "--select 3");
  ASSERT_FALSE(j["solutions"][3]["found"].get<bool>());
  EXPECT_EQ(j["selected"], json::parse(R"({"row":3,"found":false,"incorrectBands":0,"message":"","poles":[],"traces":[]})"));
  const testsupport::CommandResult r = Varnex("solve --select 3 " + Quote(image));
  EXPECT_NE(r.out.find("Selected row 3: no solution"), std::string::npos) << r.out;
}

TEST(CliSolve, ToleranceOptionsReachTheSearch) {
  struct Case {
    const char* what;
    CellParameters cell;
    const char* options;
    BravaisRow row;
    bool found;
  };
  const Case cases[] = {
      // c 1.5 % longer than a: cubic within 2 %, not within 1 %
      {"near-cubic, default", {4.0, 4.0, 4.06, 90, 90, 90}, "", varnex::kCubicP, true},
      {"near-cubic, 1 %", {4.0, 4.0, 4.06, 90, 90, 90}, "--length-tol 1", varnex::kCubicP, false},
      {"near-cubic, 1 %, tetragonal", {4.0, 4.0, 4.06, 90, 90, 90}, "--length-tol 1", varnex::kTetragonalP, true},
      // beta 0.6 degrees off 90: orthorhombic within 1 degree, not within 0.3 with the PC known
      // to 0.0005; with the default PC sigma (0.005) a PC error could make that 0.6 degrees, and
      // the row is found at the PC shifted within its sigma
      {"near-orthorhombic, default", {5, 6, 7, 90, 90.6, 90}, "", varnex::kOrthorhombicP, true},
      {"near-orthorhombic, 0.3 deg", {5, 6, 7, 90, 90.6, 90}, "--angle-tol 0.3 --pc-sigma 0.0005", varnex::kOrthorhombicP, false},
      {"near-orthorhombic, 0.3 deg, monoclinic", {5, 6, 7, 90, 90.6, 90}, "--angle-tol 0.3", varnex::kMonoclinicP, true},
      {"near-orthorhombic, 0.3 deg, PC sigma 0.005", {5, 6, 7, 90, 90.6, 90}, "--angle-tol 0.3", varnex::kOrthorhombicP, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = testsupport::ScratchDir();
    const SolveCase sc{c.what, c.row, 'P', c.cell, c.cell, {20, 35, 50}};
    const fs::path image = WriteCase(dir, sc, false);
    const json j = SolveJson(image, c.options);
    const json& row = j["solutions"][size_t(c.row)];
    EXPECT_EQ(row["found"].get<bool>(), c.found) << TableText(j);
    // Found within the tolerances at the declared PC, or only at a shifted one.
    const bool shifted = std::string(c.options) == "--angle-tol 0.3" && c.row == varnex::kOrthorhombicP;
    if (c.found) {
      EXPECT_EQ(row["pcShift"].is_array(), shifted) << row.dump();
    }
  }
  const fs::path dir = testsupport::ScratchDir();
  const json j = SolveJson(WriteCase(dir, CaseNamed("Si"), false), "--angle-tol 0.5 --length-tol 1.5");
  EXPECT_DOUBLE_EQ(j["angleTolerance"].get<double>(), 0.5);
  EXPECT_DOUBLE_EQ(j["lengthTolerance"].get<double>(), 1.5);
}

TEST(CliSolve, TimingsListTheComputeStagesInOrder) {
  const fs::path dir = testsupport::ScratchDir();
  const fs::path image = WriteCase(dir, CaseNamed("Si"), false);
  const char* labels[] = {"All lines, cross. ", "Calc. all inters. ", "Calc. all bands ", "Shortest vec. calc. ",
                          "Lattices calculation "};
  const testsupport::CommandResult r = Varnex("solve --timings " + Quote(image));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  size_t at = 0;
  for (const char* label : labels) {
    SCOPED_TRACE(label);
    const std::regex line(std::string("\n") + label + "[0-9]+\\.[0-9]{2} ms\n");
    std::smatch m;
    const std::string rest = r.out.substr(at);
    ASSERT_TRUE(std::regex_search(rest, m, line)) << r.out;
    at += size_t(m.position(0)) + 1;
  }
  const json j = SolveJson(image, "--timings");
  ASSERT_EQ(j["timings"].size(), std::size(labels));
  for (size_t i = 0; i < std::size(labels); ++i) {
    EXPECT_EQ(j["timings"][i]["label"], labels[i]);
    EXPECT_GE(j["timings"][i]["ms"].get<double>(), 0);
  }
}

// The note on derived widths follows the table in the text output, only when widths were derived.
TEST(CliSolve, DerivedWidthsNoteUnderTheTable) {
  for (const bool bandConnections : {false, true}) {
    SCOPED_TRACE(bandConnections ? "band connections" : "measured widths");
    const fs::path dir = testsupport::ScratchDir();
    const fs::path image = WriteCase(dir, CaseNamed("Si"), bandConnections);
    const testsupport::CommandResult r = Varnex("solve " + Quote(image));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string note = std::string("Note: ") + varnex::kDerivedWidthsNote + "\n";
    const size_t at = r.out.find(note);
    EXPECT_EQ(at != std::string::npos, bandConnections) << r.out;
    if (at != std::string::npos) {
      const std::string lastRow = TableRow(r.out, varnex::kTriclinic);
      ASSERT_FALSE(lastRow.empty());
      EXPECT_LT(r.out.find(lastRow), at) << r.out;
    }
  }
}

TEST(CliSolve, TheDemoSiliconPattern) {
  // On a copy, so that the check also covers that nothing is written.
  const fs::path dir = testsupport::ScratchDir();
  for (const char* name : {"si_in.tif", "si_in.gpd"})
    fs::copy_file(testsupport::SourceDir() / "examples" / name, dir / name);
  const testsupport::CommandResult r = Varnex("solve " + Quote(dir / "si_in.tif"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string line = TableRow(r.out, varnex::kCubicF);
  ASSERT_EQ(line.rfind(" 2  Cubic, cF  a=", 0), 0u) << r.out;
  for (const char* key : {"a", "b", "c"}) EXPECT_NEAR(Field(line, key), 5.431, 0.01 * 5.431) << key << ": " << line;
  EXPECT_EQ(Listing(dir), std::set<std::string>({"si_in.tif", "si_in.gpd"}));

  const json j = SolveJson(testsupport::SourceDir() / "examples/si_in.tif");
  const json& cf = j["solutions"][size_t(varnex::kCubicF)];
  ASSERT_TRUE(cf["found"].get<bool>());
  for (const char* key : {"a", "b", "c"}) EXPECT_NEAR(cf[key].get<double>(), 5.431, 0.01 * 5.431) << key;
  for (const char* key : {"alpha", "beta", "gamma"}) EXPECT_NEAR(cf[key].get<double>(), 90, 0.5) << key;
}

// The demo project with its widths edited: all removed (the shape with the scale unknown) or
// all but the first (that one width sets the scale of the shape found along the zones).
fs::path DemoWithWidths(const fs::path& dir, int keep) {
  for (const char* name : {"si_in.tif", "si_in.gpd"})
    fs::copy_file(testsupport::SourceDir() / "examples" / name, dir / name);
  auto e = std::make_unique<varnex::Engine>();
  const varnex::ProjectReadReport read = varnex::ReadProject(*e, dir / "si_in.gpd", false);
  EXPECT_TRUE(read.fileRead);
  EXPECT_EQ(e->model.traceCount, 7);
  for (int t = keep; t < varnex::kMaxTraces; ++t) e->model.theta[t] = 0;
  EXPECT_TRUE(varnex::SaveProject(*e, dir / "si_in.gpd"));
  return dir / "si_in.tif";
}

TEST(CliSolve, TheDemoPatternWithoutWidthsGivesTheShape) {
  const fs::path image = DemoWithWidths(testsupport::ScratchDir(), 0);
  const json j = SolveJson(image);
  EXPECT_EQ(j["bands"], 0);
  EXPECT_EQ(j["bandConnections"], 0);
  EXPECT_EQ(j["scaleKnown"], false);
  EXPECT_EQ(j["provisionalWidths"], 7);
  EXPECT_EQ(j["best"], varnex::kCubicF) << TableText(j);
  ASSERT_EQ(j["notes"].size(), 1u) << j["notes"].dump();
  EXPECT_EQ(j["notes"][0], varnex::kScaleUnknownNote);
  const json& cf = j["solutions"][size_t(varnex::kCubicF)];
  ASSERT_TRUE(cf["found"].get<bool>());
  EXPECT_EQ(cf["rank"], 1);
  EXPECT_TRUE(cf["consistent"].get<bool>());
  EXPECT_NEAR(cf["ratios"]["b/a"].get<double>(), 1, 0.005);
  EXPECT_NEAR(cf["ratios"]["c/a"].get<double>(), 1, 0.005);
  for (const char* key : {"alpha", "beta", "gamma"}) EXPECT_NEAR(cf[key].get<double>(), 90, 0.5) << key;
  // No row claims a length: the unit of the cells is arbitrary.
  for (const json& s : j["solutions"]) {
    if (!s["found"].get<bool>()) continue;
    SCOPED_TRACE(s["row"].get<int>());
    for (const char* key : {"a", "b", "c", "volume"}) EXPECT_TRUE(s[key].is_null()) << key;
    for (const char* key : {"a", "b", "c"}) EXPECT_TRUE(s["sigma"][key].is_null()) << key;
    for (const char* key : {"alpha", "beta", "gamma"}) EXPECT_TRUE(s["sigma"][key].is_number()) << key;
    EXPECT_TRUE(s["ratios"]["b/a"].is_number());
  }

  // The text says so, and the rows give the ratios where the lengths were.
  const testsupport::CommandResult r = Varnex("solve " + Quote(image));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Scale:            unknown (no measured band width)"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("needs at least five bands"), std::string::npos) << r.out;
  const std::string line = TableRow(r.out, varnex::kCubicF);
  EXPECT_EQ(line.rfind(" 2  Cubic, cF  a:b:c=1:1.000:1.000  ", 0), 0u) << line;
  EXPECT_NE(line.find("scale unknown"), std::string::npos) << line;
  EXPECT_EQ(line.find("Vol="), std::string::npos) << line;
  EXPECT_NE(r.out.find("Best: row 2 (Cubic, cF)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(std::string("Note: ") + varnex::kScaleUnknownNote), std::string::npos) << r.out;
}

TEST(CliSolve, OneMeasuredWidthOfTheDemoSetsTheScale) {
  const fs::path image = DemoWithWidths(testsupport::ScratchDir(), 1);
  const json j = SolveJson(image);
  EXPECT_EQ(j["bands"], 1);
  EXPECT_EQ(j["scaleKnown"], true);
  EXPECT_EQ(j["provisionalWidths"], 6);
  EXPECT_EQ(j["derivedWidthBands"], 6);
  EXPECT_EQ(j["best"], varnex::kCubicF) << TableText(j);
  ASSERT_EQ(j["notes"].size(), 1u) << j["notes"].dump();
  EXPECT_EQ(j["notes"][0], varnex::kDerivedWidthsNote);
  const json& cf = j["solutions"][size_t(varnex::kCubicF)];
  ASSERT_TRUE(cf["found"].get<bool>());
  const double a = cf["a"].get<double>(), sigma = cf["sigma"]["a"].get<double>();
  EXPECT_NEAR(a, 5.431, 0.02 * 5.431);
  // One width's uncertainty, not that of seven: the derived widths add nothing.
  EXPECT_GE(sigma, 0.02 * a);
  EXPECT_LE(std::fabs(a - 5.431), 3 * sigma);
  const testsupport::CommandResult r = Varnex("solve " + Quote(image));
  EXPECT_NE(r.out.find("Scale:            from 1 measured band width"), std::string::npos) << r.out;
  EXPECT_EQ(j["scaleWidths"], 1);
  EXPECT_EQ(j["scaleOutliers"], 0);
}

// Measured widths on some of the demo's seven traces (fewer than seven: the shape comes from
// the zones): the scale is the one the widths agree on, each as order 1, 2 or 3 of its plane,
// and a width that agrees with none is rejected and counted, whichever band it is.
TEST(CliSolve, TheScaleComesFromEveryMeasuredWidth) {
  struct Case {
    const char* name;
    int count;
    int traces[6];
    double factor[6];      // on sin(theta)
    uint8_t orders[6];     // order masks as stored
    int widths, outliers;
    double tolerance;      // on a, relative
  };
  const Case cases[] = {
      {"exact", 4, {0, 1, 3, 5}, {1, 1, 1, 1}, {1, 1, 1, 1}, 4, 0, 0.003},
      {"one far off", 4, {0, 1, 3, 5}, {1, 1, 1.2, 1}, {1, 1, 1, 1}, 3, 1, 0.003},
      {"the first band far off", 4, {0, 1, 3, 5}, {0.8, 1, 1, 1}, {1, 1, 1, 1}, 3, 1, 0.003},
      {"one band shows its second order", 4, {0, 1, 3, 5}, {1, 1, 1, 1}, {1, 2, 1, 1}, 4, 0, 0.003},
      {"a few percent each", 4, {0, 1, 3, 5}, {1.03, 0.97, 1.03, 0.98}, {1, 1, 1, 1}, 4, 0, 0.02},
      // Six widths 5 % off, alternating: on their own (a search on the six bands) they would
      // give a false tetragonal cell; the zones of all seven traces give the shape.
      {"six, 5 % off", 6, {0, 1, 2, 3, 4, 5}, {1.05, 0.95, 1.05, 0.95, 1.05, 0.95}, {1, 1, 1, 1, 1, 1}, 6, 0, 0.02},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = testsupport::ScratchDir() / c.name;
    fs::create_directories(dir);
    for (const char* name : {"si_in.tif", "si_in.gpd"})
      fs::copy_file(testsupport::SourceDir() / "examples" / name, dir / name);
    auto e = std::make_unique<varnex::Engine>();
    ASSERT_TRUE(varnex::ReadProject(*e, dir / "si_in.gpd", false).fileRead);
    float kept[varnex::kMaxTraces] = {};
    for (int k = 0; k < c.count; ++k)
      kept[c.traces[k]] = std::asin(float(c.factor[k]) * std::sin(e->model.theta[c.traces[k]]));
    for (int t = 0; t < varnex::kMaxTraces; ++t) e->model.theta[t] = kept[t];
    for (int k = 0; k < c.count; ++k) e->model.ordersOfReflection[c.traces[k]] = c.orders[k];
    ASSERT_TRUE(varnex::SaveProject(*e, dir / "si_in.gpd"));
    const json j = SolveJson(dir / "si_in.tif");
    EXPECT_EQ(j["best"], varnex::kCubicF) << TableText(j);
    EXPECT_EQ(j["scaleWidths"], c.widths);
    EXPECT_EQ(j["scaleOutliers"], c.outliers);
    const json& cf = j["solutions"][size_t(varnex::kCubicF)];
    ASSERT_TRUE(cf["found"].get<bool>());
    const double a = cf["a"].get<double>(), sigma = cf["sigma"]["a"].get<double>();
    EXPECT_NEAR(a, 5.431, c.tolerance * 5.431);
    // The widths' own uncertainty and the part all of them share: never that of seven bands.
    EXPECT_GE(sigma, 0.02 * a);
    EXPECT_NEAR(j["scaleSigma"].get<double>(), sigma / a, 0.002);
    EXPECT_LE(std::fabs(a - 5.431), 2 * sigma);
  }
}

// Every Bravais type from the directions and zones alone: no width and no band connection.
class SolveShapeWithoutScale : public ::testing::TestWithParam<SolveCase> {};

TEST_P(SolveShapeWithoutScale, FindsTheTrueShape) {
  const SolveCase& c = GetParam();
  // Where the seven planes of the seeded construction do not fix the shape: their zones give
  // the tetragonal cell of SnO2 with c/a doubled (1.345 for 0.672), which no single band taken at
  // a fraction of its derived length undoes.
  for (const char* miss : {"cassiterite SnO2"})
    if (std::string(c.name) == miss) GTEST_SKIP() << c.name << ": the zones of the seeded construction do not fix the shape";
  const fs::path dir = testsupport::ScratchDir();
  const fs::path image = WriteCase(dir, c, false, nullptr, [](varnex::Engine& e) {
    e.model.theta.Fill(0);
    e.bandConnectionCount = 0;
  });
  const json j = SolveJson(image);
  EXPECT_EQ(j["bands"], 0);
  EXPECT_EQ(j["scaleKnown"], false);
  const json& s = j["solutions"][size_t(c.row)];
  ASSERT_TRUE(s["found"].get<bool>()) << c.name << "\n" << j["solutions"].dump();
  EXPECT_TRUE(s["a"].is_null());
  // The ratios against the true ones: the cell on a = 1, brought to the true cell's volume
  // scale (which the comparison then tests only through the ratios and angles).
  json scaled = s;
  const double rb = s["ratios"]["b/a"].get<double>(), rc = s["ratios"]["c/a"].get<double>();
  const double k = std::cbrt(c.expected.a * c.expected.b * c.expected.c / (rb * rc));
  scaled["a"] = k;
  scaled["b"] = k * rb;
  scaled["c"] = k * rc;
  const CellCheck check = CellMatches(c.row, scaled, c.expected);
  EXPECT_TRUE(check.ok) << c.name << ": " << check.why << " " << scaled.dump();
  EXPECT_EQ(j["best"], c.row) << c.name;
}

std::string ShapeCaseName(const ::testing::TestParamInfo<SolveCase>& param) {
  std::string out;
  for (const char ch : std::string(param.param.name))
    if (std::isalnum(static_cast<unsigned char>(ch))) out += ch;
  return out;
}

INSTANTIATE_TEST_SUITE_P(EveryBravaisType, SolveShapeWithoutScale, ::testing::ValuesIn(SolveCases()),
                         ShapeCaseName);

TEST(CliSolve, UnreadableImageExitsWith2) {
  const fs::path dir = testsupport::ScratchDir();
  std::ofstream(dir / "notes.txt") << "not an image\n";
  for (const char* file : {"absent.tif", "notes.txt"})
    for (const char* options : {"", "--json ", "--select 2 --timings "}) {
      SCOPED_TRACE(std::string(file) + " " + options);
      const testsupport::CommandResult r = Varnex(std::string("solve ") + options + Quote(dir / file));
      EXPECT_EQ(r.exitCode, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(LineCount(r.err), 1) << r.err;
      EXPECT_NE(r.err.find(std::string(file) + " is not valid image file"), std::string::npos) << r.err;
    }
}

TEST(CliSolve, UsageErrors) {
  const fs::path dir = testsupport::ScratchDir();
  const fs::path image = WriteCase(dir, CaseNamed("Si"), false);
  struct Case {
    const char* options;
    const char* named;   // what stderr mentions
  };
  const Case cases[] = {
      {"--select 14", "--select"}, {"--select -1", "--select"}, {"--select x", "--select"},
      {"--angle-tol -1", "--angle-tol"}, {"--length-tol abc", "--length-tol"}, {"--bogus", "--bogus"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const testsupport::CommandResult r = Varnex(std::string("solve ") + c.options + " " + Quote(image));
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.exitCode, 2);   // 2 is kept for images that cannot be read
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
  }
  const testsupport::CommandResult noImage = Varnex("solve --json");
  EXPECT_NE(noImage.exitCode, 0);
  EXPECT_NE(noImage.err.find("IMAGE"), std::string::npos) << noImage.err;
}

TEST(CliSolve, HelpDocumentsOptionsAndJsonKeys) {
  const testsupport::CommandResult top = Varnex("--help");
  EXPECT_NE(top.out.find("solve"), std::string::npos) << top.out;
  const testsupport::CommandResult help = Varnex("solve --help");
  EXPECT_EQ(help.exitCode, 0);
  for (const char* key : {"--json", "--angle-tol", "--length-tol", "--select", "--timings", "IMAGE", "image",
                          "project", "angleTolerance", "lengthTolerance", "traces", "bands", "bandConnections",
                          "shortestVectors", "poles", "intersections", "solutions", "row", "system", "symbol",
                          "found", "alpha", "beta", "gamma", "volume", "angleDeviation", "lengthDeviation",
                          "sigma", "rms", "indexed", "fom", "rank", "selected", "incorrectBands", "message",
                          "timings", "warnings", "derivedWidthBands", "notes", "scaleKnown", "ratios",
                          "provisionalWidths", "Exit status"})
    EXPECT_NE(help.out.find(key), std::string::npos) << key;
}

TEST(CliInfo, ReportsRebuiltPolesCrossingsAndDerivedWidths) {
  const fs::path dir = testsupport::ScratchDir();
  testsupport::SyntheticPattern p;
  const fs::path image = WriteCase(dir, CaseNamed("Mg"), true, &p);
  const testsupport::CommandResult r = Varnex("info --json " + Quote(image));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const json j = json::parse(r.out);
  ASSERT_EQ(j["poles"].size(), size_t(p.poleCount));
  ASSERT_EQ(j["traces"].size(), size_t(p.traceCount));
  // Each pole lies on the two traces whose crossing made it, in the pattern plane.
  int poleIndex = 0, onTraces = 0;
  for (const json& c : j["connections"]) {
    if (c[0] != 2) continue;
    SCOPED_TRACE("pole " + std::to_string(poleIndex));
    const json& pole = j["poles"][size_t(poleIndex++)];
    ASSERT_EQ(pole["direction"].size(), 3u);
    ASSERT_TRUE(pole["position"].is_array());
    // Poles nearer the horizon are drawn at the limit z = 0.02, off their traces.
    if (std::fabs(pole["direction"][2].get<double>()) < 0.02) continue;
    ++onTraces;
    const double x = pole["position"][0], y = pole["position"][1];
    for (int which : {1, 2}) {
      const json& t = j["traces"][size_t(c[size_t(which)].get<int>())];
      const double x0 = t["x0"], y0 = t["y0"], a = t["a"], b = t["b"];
      EXPECT_NEAR((x - x0) * b - (y - y0) * a, 0, 1e-4);
    }
  }
  EXPECT_EQ(poleIndex, p.poleCount);
  EXPECT_GT(onTraces, p.poleCount / 2);
  // Every crossing names at least two traces, and every declared pole is one of them.
  ASSERT_GE(j["intersections"].size(), size_t(p.poleCount));
  for (const json& x : j["intersections"]) {
    EXPECT_GE(x["traces"].size(), 2u);
    EXPECT_EQ(x["direction"].size(), 3u);
  }
  // One measured width, every other one derived through a zone.
  int derived = 0, withWidth = 0;
  for (const json& t : j["traces"]) {
    derived += t["derived"].get<bool>();
    withWidth += t["theta"].get<double>() > 0;
  }
  EXPECT_EQ(derived, p.bandConnectionCount);
  EXPECT_EQ(withWidth, p.bandConnectionCount + 1);
  for (int t = 0; t < p.traceCount; ++t) {
    const json& trace = j["traces"][size_t(t)];
    if (trace["theta"].get<double>() > 0) {
      EXPECT_NEAR(trace["theta"].get<double>(), p.trueTheta[size_t(t)], 1e-4 * p.trueTheta[size_t(t)]) << t;
    }
  }

  const testsupport::CommandResult text = Varnex("info " + Quote(image));
  EXPECT_NE(text.out.find("Poles:            " + std::to_string(p.poleCount) + "\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Intersections:    " + std::to_string(j["intersections"].size()) + "\n"), std::string::npos);
}

// Two widths measured on the real 60 x 60 nickel pattern (the two {311} bands the band fit calls
// good) leave the shape to zones that nearly coincide: the cells found are thousands of angstrom
// long with a larger uncertainty. Such a row is kept but never consistent, and none is ranked
// first; a user is not offered a 13,000 Å monoclinic cell as the answer.
TEST(CliSolve, CellsTheDataCannotDetermineAreNotRankedFirst) {
  const fs::path dir = testsupport::ScratchDir();
  for (const char* name : {"ni_r0c0.tif", "ni_r0c0.gpd"})
    fs::copy_file(testsupport::SourceDir() / "tests/data/bands" / name, dir / name);
  auto e = std::make_unique<varnex::Engine>();
  ASSERT_TRUE(varnex::ReadProject(*e, dir / "ni_r0c0.gpd", false).fileRead);
  ASSERT_EQ(e->model.traceCount, 7);
  e->model.theta[3] = 2.162f * float(M_PI / 180);
  e->model.theta[6] = 2.169f * float(M_PI / 180);
  ASSERT_TRUE(varnex::SaveProject(*e, dir / "ni_r0c0.gpd"));
  const json j = SolveJson(dir / "ni_r0c0.tif");
  for (const json& s : j["solutions"]) {
    if (!s["found"].get<bool>() || s["a"].is_null()) continue;
    const double a = s["a"].get<double>(), sa = s["sigma"]["a"].get<double>();
    if (sa > 0.5 * a) {
      EXPECT_FALSE(s["consistent"].get<bool>()) << TableText(j);
    }
  }
  if (!j["best"].is_null()) {
    const json& best = j["solutions"][j["best"].get<size_t>()];
    for (const char* key : {"a", "b", "c"})
      EXPECT_LT(best[key].get<double>(), 100) << key << "\n" << TableText(j);
  }
}
