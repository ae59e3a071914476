// Pattern-centre conventions: published pairs of values, the definitions in pixels, round trips.
#include "model/pc_convention.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace varnex;

namespace {

void ExpectPcNear(const PcValue& got, const PcValue& want, double tol, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, tol) << what;
  EXPECT_NEAR(got.y, want.y, tol) << what;
  EXPECT_NEAR(got.z, want.z, tol) << what;
}

// at() throws on a missing key, so incomplete metadata fails the test instead of yielding a
// made-up zero.
PcValue Xyz(const nlohmann::json& j) { return {j.at("x").get<double>(), j.at("y").get<double>(), j.at("z").get<double>()}; }

}  // namespace

// The seven real patterns carry their PC in Bruker's convention beside Varnex's pattern units
// (and the source value in EDAX TSL's): every pair converts both ways to 1e-4.
TEST(PcConvention, RealPatternsConvertAsTheirMetadataGivesThem) {
  const std::filesystem::path folder = std::filesystem::path(VARNEX_SOURCE_DIR) / "tests/data/real_patterns";
  const char* names[] = {"si_in", "si_out5mm", "si_out10mm", "ni_r0c0", "ni_r0c1", "ni_r1c0", "ni_r2c2"};
  for (const char* name : names) {
    std::ifstream in(folder / (std::string(name) + ".json"));
    // A missing file ends the whole test here, before the parser is given an unreadable stream.
    ASSERT_TRUE(in) << name;
    const nlohmann::json j = nlohmann::json::parse(in);
    DetectorGeometry g;
    // Only the pattern size is filled in. Bruker, EDAX and Varnex values are ratios of pixel
    // lengths, so pixel size and binning play no part in these conversions.
    g.width = j["acquisition"]["pattern_width_px"].get<double>();
    g.height = j["acquisition"]["pattern_height_px"].get<double>();
    const nlohmann::json& ours = j["pc_this_project"];
    struct Pair {
      PcValue bruker, varnex;
      std::string what;
    };
    std::vector<Pair> pairs;
    // On a const json, operator[] must be given a key that exists. The contains() checks here and
    // below therefore decide which optional entry is read.
    pairs.push_back({Xyz(j["pc_source"]),
                     Xyz(ours.contains("value") ? ours["value"] : ours["from_source_moving_screen"]),
                     std::string(name) + " source"});
    if (j.contains("pc_refined_by_fit"))
      pairs.push_back({Xyz(j["pc_refined_by_fit"]), Xyz(ours["recommended"]), std::string(name) + " refined"});
    ASSERT_EQ(pairs.size(), j.contains("pc_refined_by_fit") ? 2u : 1u);
    for (const Pair& p : pairs) {
      ExpectPcNear(PcToVarnex(PcConvention::Bruker, p.bruker, g), p.varnex, 1e-4, p.what + " to varnex");
      ExpectPcNear(PcFromVarnex(PcConvention::Bruker, p.varnex, g), p.bruker, 1e-4, p.what + " to bruker");
    }
    const nlohmann::json& tsl = j["pc_source"]["tsl_equivalent"];
    const PcValue edax{tsl["x_star"].get<double>(), tsl["y_star"].get<double>(), tsl["z_star"].get<double>()};
    // Neither end is Varnex here, so the pair tests the conversion between two foreign conventions
    // as well as the two formulas.
    ExpectPcNear(ConvertPc(PcConvention::Edax, PcConvention::Bruker, edax, g), Xyz(j["pc_source"]), 1e-4,
                 std::string(name) + " tsl");
    ExpectPcNear(ConvertPc(PcConvention::Bruker, PcConvention::Edax, Xyz(j["pc_source"]), g), edax, 1e-4,
                 std::string(name) + " tsl back");
  }
}

// Published worked values on rectangular detectors, where the conventions differ most. The
// expected numbers are as printed in the sources (rounded there; the tolerances follow the
// digits given).
TEST(PcConvention, PublishedRectangularDetectorValues) {
  struct Case {
    const char* source;
    double width, height, pixelSize, binning;
    PcValue oxford, bruker, emsoft;
    // The Bruker values are printed to three decimals, so they can be off by 5e-4 from rounding
    // alone; 6e-4 leaves a little slack.
    double brukerTol;
  };
  // The first case by hand: Bruker y = 1 - 0.61857 * 160 / 120 = 0.175 and z = 0.49397 * 160 / 120
  // = 0.659. EMsoft x = 80 - 0.48936 * 160 = 1.70 pixels and z = 0.49397 * 160 * 236.8 = 18715.6
  // um.
  const Case cases[] = {
      // kikuchipy issue 449: a 160 x 120 Oxford Nordlys detector, 236.8 um pixels.
      {"kikuchipy issue 449", 160, 120, 236.8, 1, {0.48935617839432832, 0.61856923343313686, 0.49397253582464035},
       {0.489, 0.175, 0.659}, {1.70301146, 38.9710773, 18715.6314}, 6e-4},
      // EMsoft issue 131 (kikuchipy's reply): a 622 x 512 pattern, 50 um pixels.
      {"EMsoft issue 131", 622, 512, 50, 1, {0.48, 0.54, 0.51}, {0.48, 0.344, 0.62}, {12.44, 79.88, 15861}, 6e-4},
  };
  for (const Case& c : cases) {
    DetectorGeometry g{c.width, c.height, c.pixelSize, c.binning};
    ExpectPcNear(ConvertPc(PcConvention::Oxford, PcConvention::Bruker, c.oxford, g), c.bruker, c.brukerTol, c.source);
    const PcValue e = ConvertPc(PcConvention::Oxford, PcConvention::Emsoft, c.oxford, g);
    EXPECT_NEAR(e.x, c.emsoft.x, 5e-3) << c.source;
    EXPECT_NEAR(e.y, c.emsoft.y, 5e-3) << c.source;
    // z is in micrometres and in the tens of thousands, so a tolerance of 1 is still tighter than
    // one part in ten thousand.
    EXPECT_NEAR(e.z, c.emsoft.z, 1) << c.source;
  }
}

// Each convention from its definition in pixels: the PC foot at (px, py) pixels from the image's
// top-left corner and the detector distance dd pixels, on landscape and portrait patterns, with
// binning. A fault in an edge, an axis sign or the length divided by shows here.
TEST(PcConvention, EachConventionFollowsItsDefinitionInPixels) {
  struct Detector {
    double w, h, px, py, dd, pixelSize, binning;
  };
  // The shorter side is the height on the first detector and the width on the second, which tells
  // a division by the shorter side from one by a fixed side. The third has its PC in the exact
  // centre, where both EMsoft offsets are zero.
  const Detector detectors[] = {
      {640, 480, 300, 130, 350, 59.2, 1},
      {480, 640, 260, 200, 400, 25, 2},
      {100, 100, 50, 50, 60, 70, 4},
  };
  for (const Detector& d : detectors) {
    const DetectorGeometry g{d.w, d.h, d.pixelSize, d.binning};
    const double m = std::min(d.w, d.h);
    // All three components are divided by the width, y included: on the first detector (300, 130,
    // 350) becomes (0.46875, 0.203125, 0.546875).
    const PcValue varnex{d.px / d.w, d.py / d.w, d.dd / d.w};
    const double nx = d.w * d.binning, ny = d.h * d.binning;
    // The distance is first taken back to unbinned pixels and then to micrometres: 400 * 2 * 25 =
    // 20000 on the second detector.
    const double ddUm = d.dd * d.binning * d.pixelSize;
    struct Expect {
      PcConvention c;
      PcValue v;
    };
    // Bruker and Varnex measure y down from the top edge, EDAX and Oxford up from the bottom. On
    // the first detector EDAX y is (480 - 130) / 480 = 0.729, while Oxford divides the same 350
    // pixels by the width and gets 0.547.
    const Expect expected[] = {
        {PcConvention::Bruker, {d.px / d.w, d.py / d.h, d.dd / d.h}},
        {PcConvention::Edax, {d.px / d.w, (d.h - d.py) / m, d.dd / m}},
        {PcConvention::Oxford, {d.px / d.w, (d.h - d.py) / d.w, d.dd / d.w}},
        // Unbinned pixels from the centre: left and up positive (EMsoft 5), right (EMsoft 4).
        {PcConvention::Emsoft, {nx / 2 - d.px * d.binning, ny / 2 - d.py * d.binning, ddUm}},
        {PcConvention::Emsoft4, {d.px * d.binning - nx / 2, ny / 2 - d.py * d.binning, ddUm}},
        {PcConvention::Varnex, varnex},
    };
    for (const Expect& e : expected) {
      const std::string what = std::string(PcConventionName(e.c)) + " on " + std::to_string(int(d.w)) + "x" +
                               std::to_string(int(d.h));
      // Conventions in pixels and micrometres reach values of about 20000, so their tolerance
      // grows with z, to about 0.02 there. Plain ratios are held to 1e-12.
      const double tol = PcConventionNeedsPixelSize(e.c) ? 1e-6 * std::max(1.0, std::fabs(e.v.z)) : 1e-12;
      ExpectPcNear(PcFromVarnex(e.c, varnex, g), e.v, tol, what);
      ExpectPcNear(PcToVarnex(e.c, e.v, g), varnex, 1e-12, what + " back");
    }
  }
}

TEST(PcConvention, EveryPairOfConventionsRoundTrips) {
  const DetectorGeometry geometries[] = {{480, 480, 46.0 / 508 * 1000, 1}, {1244, 1024, 18.97, 2}, {60, 80, 70, 8}};
  // The second value has y = 1.2 widths, which is below the bottom edge of the first two
  // detectors. A PC off the pattern is valid and must be converted without clamping.
  const PcValue varnexValues[] = {{0.5192, 0.154, 0.4855}, {0.05, 1.2, 2.5}, {0.5, 0.375, 0.6}};
  for (const DetectorGeometry& g : geometries)
    for (const PcValue& v : varnexValues)
      for (PcConvention from : kPcConventions) {
        const PcValue start = PcFromVarnex(from, v, g);
        // The inner loop includes the starting convention itself, so converting to the same
        // convention must change nothing.
        for (PcConvention to : kPcConventions) {
          const PcValue there = ConvertPc(from, to, start, g);
          const PcValue back = ConvertPc(to, from, there, g);
          const std::string what = std::string(PcConventionName(from)) + " -> " + PcConventionName(to);
          ExpectPcNear(back, start, 1e-9 * std::max(1.0, std::fabs(start.z)), what);
          // A round trip alone would pass if the two directions held errors that cancel. Taking
          // the intermediate value back to pattern units and comparing it with v catches that.
          ExpectPcNear(PcToVarnex(to, there, g), v, 1e-12, what + " in pattern units");
        }
      }
}

TEST(PcConvention, NamesAndTriples) {
  struct Name {
    const char* text;
    bool ok;
    PcConvention c;
  };
  // Case is ignored and aliases are accepted: "Kikuchipy" stands for Bruker, "TSL" for EDAX and
  // "EMsoft5" for the plain Emsoft entry. An unknown name is reported through the return value.
  const Name names[] = {{"bruker", true, PcConvention::Bruker},   {"Kikuchipy", true, PcConvention::Bruker},
                        {"TSL", true, PcConvention::Edax},        {"edax", true, PcConvention::Edax},
                        {"oxford", true, PcConvention::Oxford},   {"EMsoft5", true, PcConvention::Emsoft},
                        {"emsoft4", true, PcConvention::Emsoft4}, {"varnex", true, PcConvention::Varnex},
                        {"hkl", false, PcConvention::Varnex},     {"", false, PcConvention::Varnex}};
  for (const Name& n : names) {
    PcConvention c = PcConvention::Varnex;
    EXPECT_EQ(ParsePcConvention(n.text, c), n.ok) << n.text;
    // The output is compared only after a successful parse, so the test sets no rule for what a
    // failed one leaves in it.
    if (n.ok) {
      EXPECT_EQ(c, n.c) << n.text;
    }
  }
  for (PcConvention c : kPcConventions) {
    PcConvention back;
    // Each convention's own display name must be readable by the parser. The assertion has to stop
    // the test on failure, because back is uninitialised until the parse succeeds.
    ASSERT_TRUE(ParsePcConvention(PcConventionName(c), back));
    EXPECT_EQ(back, c);
  }

  struct Triple {
    const char* text;
    bool ok;
    PcValue v;
  };
  // Commas and spaces both separate, and signs and exponents are allowed. There must be exactly
  // three finite numbers with nothing left over: a fourth number, a trailing letter, nan or inf
  // rejects the whole text.
  const Triple triples[] = {
      {"0.5192,0.154,0.4855", true, {0.5192, 0.154, 0.4855}},
      {" 0.5 0.2  0.6 ", true, {0.5, 0.2, 0.6}},
      {"1e1,-2,+3", true, {10, -2, 3}},
      {"12.44, 79.88, 15861", true, {12.44, 79.88, 15861}},
      {"0.5,0.5", false, {}},
      {"0.5,0.5,0.5,0.5", false, {}},
      {"0.5,x,0.5", false, {}},
      {"0.5,0.5,0.5x", false, {}},
      {"nan,0.5,0.5", false, {}},
      {"inf,0.5,0.5", false, {}},
      {"", false, {}},
  };
  for (const Triple& t : triples) {
    // -7 occurs in none of the expected triples, so a component the parser failed to write would
    // show up.
    PcValue v{-7, -7, -7};
    EXPECT_EQ(ParsePcTriple(t.text, v), t.ok) << t.text;
    if (t.ok) {
      ExpectPcNear(v, t.v, 1e-12, t.text);
    }
  }
}
