// `varnex bands export` and `varnex bands import` as a user runs them: the demo's bands read back
// with a small reader of EBSD-CONOGRAPH's data.txt written here, the round trip, a list written
// from a simulated bcc pattern solved after its import, and the refusals.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "document/project_file.h"
#include "document/engine.h"
#include "model/geometry.h"
#include "support/image_fixtures.h"
#include "support/synthetic_pattern.h"
#include "support/cli_run.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using nlohmann::json;
using testsupport::FileBytes;
using testsupport::Quote;
using testsupport::Varnex;

namespace {

// Radians per degree: multiplying by it gives radians, dividing by it gives degrees.
constexpr double kDeg = 3.14159265358979323846 / 180;

// Binary mode keeps the line ends as given. The temporary stream closes at the end of the
// statement, so the file is complete before a command reads it.
void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// A reader of data.txt of its own: the first line "flag wavelength", then "phi sigma sigma_begin
// sigma_end" in degrees per band, the screen at z = 1 with the PC at the origin.
struct ListBand {
  // The unit normal of the plane through the origin and the band's centre line; its sign carries
  // no meaning.
  double n[3];
  // Half the angular width of the band.
  double theta;   // rad
};
struct List {
  // Stays -1 when the text is empty, so a check for flag 1 cannot pass by accident.
  int flag = -1;
  double wavelength = 0;
  std::vector<ListBand> bands;
};
// Kept apart from the program's own parser, so that an error shared by its export and import would
// still show. Reading ends at the first row that lacks four numbers, which is why the tests also
// compare the number of bands.
List ReadList(const std::string& text) {
  List l;
  std::istringstream in(text);
  in >> l.flag >> l.wavelength;
  double phi, sigma, begin, end;
  while (in >> phi >> sigma >> begin >> end) {
    // The centre line x cos(phi) + y sin(phi) = tan(sigma) on z = 1; its plane through the origin.
    const double p = phi * kDeg, s = sigma * kDeg;
    // For a point (x, y, 1) on the line, the product with this normal is cos(s) tan(s) - sin(s) =
    // 0, so the normal is right and has length 1. The row "0 30 29 31" gives (0.866, 0, -0.5) and
    // a theta of 1 degree.
    l.bands.push_back({{std::cos(p) * std::cos(s), std::sin(p) * std::cos(s), -std::sin(s)}, (end - begin) / 2 * kDeg});
  }
  return l;
}
// The inverse of ReadList, with flag 1 in the first line. The normals must have unit length,
// because sigma is taken directly from the z component.
std::string WriteList(const std::vector<ListBand>& bands, double wavelength) {
  std::string out;
  char line[160];
  std::snprintf(line, sizeof line, "1 %.6f\n", wavelength);
  out += line;
  for (const ListBand& b : bands) {
    double n[3] = {b.n[0], b.n[1], b.n[2]};
    // n and -n describe the same plane; choosing the one with z <= 0 makes sigma run from 0 to 90
    // degrees. (0.866, 0, 0.5) is turned round and written with phi 180 and sigma 30.
    if (n[2] > 0)
      for (double& v : n) v = -v;
    double phi = std::atan2(n[1], n[0]) / kDeg;
    // atan2 gives -180 to 180 degrees; this moves the negative half up, so -90 becomes 270.
    if (phi < 0) phi += 360;
    const double sigma = std::asin(-n[2]) / kDeg, t = b.theta / kDeg;
    std::snprintf(line, sizeof line, "%.6f %.6f %.6f %.6f\n", phi, sigma, sigma - t, sigma + t);
    out += line;
  }
  return out;
}

// The angle between two planes, from 0 to 90 degrees: the absolute value makes n and -n equal, and
// the lengths need not be 1. The limit of 1.0 keeps rounding from pushing acos out of its domain,
// which would give NaN.
double AngleDeg(const double* a, const double* b) {
  const double d = std::fabs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
  const double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  const double lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
  return std::acos(std::min(1.0, d / (la * lb))) / kDeg;
}

// The traces of a pattern's project as `varnex info` reads them, with their plane normals.
struct InfoTrace {
  double n[3];
  double theta;
};
std::vector<InfoTrace> TracesWithWidth(const fs::path& image) {
  const testsupport::CommandResult r = Varnex("info --json " + Quote(image));
  // ASSERT_EQ cannot be used in a function that returns a value, so a failed command is recorded
  // here and the parse below still runs.
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const json j = json::parse(r.out);
  const varnex::Vector3d pc{j["pc"][0].get<float>(), j["pc"][1].get<float>(), j["pc"][2].get<float>()};
  std::vector<InfoTrace> out;
  for (const json& t : j["traces"]) {
    // Traces without a positive theta have no width to compare and are skipped; the others keep
    // their order, on which the comparison by index relies.
    if (!(t["theta"].get<double>() > 0)) continue;
    const varnex::Trace tr{t["x0"].get<float>(), t["y0"].get<float>(), t["a"].get<float>(), t["b"].get<float>()};
    // The trace is a line in the image; together with the PC it fixes the plane whose normal the
    // band lists are compared with.
    const varnex::Vector3d n = varnex::TraceNormal(tr, pc);
    out.push_back({{n.x, n.y, n.z}, t["theta"].get<double>()});
  }
  return out;
}

// Works on a copy in the given directory, so that a command which writes a project leaves the
// examples alone. The image and its project must stay side by side under the same stem.
fs::path DemoCopy(const fs::path& dir) {
  for (const char* name : {"si_in.tif", "si_in.gpd"})
    fs::copy_file(testsupport::SourceDir() / "examples" / name, dir / name);
  return dir / "si_in.tif";
}

}  // namespace

TEST(CliBands, TheDemosBandsReadBackWithTheirNormalsAndWidths) {
  const fs::path dir = testsupport::ScratchDir();
  const fs::path image = DemoCopy(dir);
  const testsupport::CommandResult r = Varnex("bands export " + Quote(image));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const List list = ReadList(r.out);
  EXPECT_EQ(list.flag, 1);
  EXPECT_NEAR(list.wavelength, 0.08588, 1e-5);   // 20 kV
  const std::vector<InfoTrace> traces = TracesWithWidth(image);
  ASSERT_EQ(traces.size(), 7u);
  // Has to stop the test on a mismatch, since the loops below index both lists with the same i.
  ASSERT_EQ(list.bands.size(), traces.size());
  for (size_t i = 0; i < traces.size(); ++i) {
    EXPECT_LT(AngleDeg(list.bands[i].n, traces[i].n), 0.01) << i;
    EXPECT_NEAR(list.bands[i].theta / kDeg, traces[i].theta / kDeg, 0.001) << i;
  }

  // The same bands as JSON and CSV.
  const testsupport::CommandResult j = Varnex("bands export --format json " + Quote(image));
  ASSERT_EQ(j.exitCode, 0) << j.err;
  const json bands = json::parse(j.out)["bands"];
  ASSERT_EQ(bands.size(), traces.size());
  for (size_t i = 0; i < traces.size(); ++i) {
    const double n[3] = {bands[i]["normal"][0], bands[i]["normal"][1], bands[i]["normal"][2]};
    EXPECT_LT(AngleDeg(n, traces[i].n), 0.01) << i;
    // The edges lie on either side of the centre on the perpendicular from the PC.
    EXPECT_NEAR(bands[i]["sigmaEnd"].get<double>() - bands[i]["sigmaBegin"].get<double>(),
                2 * bands[i]["theta"].get<double>(), 1e-9);
  }
  const testsupport::CommandResult c = Varnex("bands export --format csv -o " + Quote(dir / "b.csv") + " " + Quote(image));
  ASSERT_EQ(c.exitCode, 0) << c.err;
  const std::string csv = FileBytes(dir / "b.csv");
  // rfind with position 0 can match only at the start, so this tests the beginning of the header
  // line.
  EXPECT_EQ(csv.rfind("trace,nx,ny,nz,theta,phi,sigma,", 0), 0u);
  // One header line and seven bands make eight line ends.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 8);

  // The CSV and JSON lists read back into projects with the same bands.
  for (const char* name : {"b.csv", "b.json"}) {
    // The CSV file was written by the command itself; the JSON list is the captured output of the
    // earlier export.
    if (std::string(name) == "b.json") std::ofstream(dir / name) << j.out;
    const fs::path fresh = dir / (std::string("from_") + name);
    fs::create_directory(fresh);
    // Only the image is copied. With no project beside it, the import has nothing to overwrite and
    // the bands read back can come only from the list.
    fs::copy_file(image, fresh / "si_in.tif");
    const testsupport::CommandResult in = Varnex("bands import --json " + Quote(dir / name) + " --image " +
                                                 Quote(fresh / "si_in.tif") + " --pc 0.5192,0.154,0.4855");
    ASSERT_EQ(in.exitCode, 0) << name << ": " << in.err;
    EXPECT_EQ(json::parse(in.out)["placed"], 7) << name;
    const std::vector<InfoTrace> back = TracesWithWidth(fresh / "si_in.tif");
    ASSERT_EQ(back.size(), traces.size()) << name;
    for (const InfoTrace& t : traces) {
      // The order after an import is not assumed: each original trace looks for its nearest
      // counterpart. 180 lies above anything AngleDeg returns, so the first candidate always
      // replaces it.
      double best = 180;
      for (const InfoTrace& b : back) best = std::min(best, AngleDeg(t.n, b.n));
      EXPECT_LT(best, 0.01) << name;
    }
  }
}

// Goes from the demo project to a list, to a fresh project and to a second list, then compares the
// two lists. Unlike the test above, it also checks that the widths survive.
TEST(CliBands, ExportThenImportReproducesEveryBand) {
  const fs::path dir = testsupport::ScratchDir();
  const fs::path image = DemoCopy(dir);
  const testsupport::CommandResult out = Varnex("bands export -o " + Quote(dir / "data.txt") + " " + Quote(image));
  ASSERT_EQ(out.exitCode, 0) << out.err;
  const fs::path fresh = dir / "fresh";
  fs::create_directory(fresh);
  fs::copy_file(image, fresh / "si_in.tif");
  // data.txt describes the bands as seen from the PC but does not contain the PC, so a fresh
  // project has to be given it.
  const testsupport::CommandResult in = Varnex("bands import --json " + Quote(dir / "data.txt") + " --image " +
                                               Quote(fresh / "si_in.tif") + " --pc 0.5192,0.154,0.4855");
  ASSERT_EQ(in.exitCode, 0) << in.err;
  const json report = json::parse(in.out);
  EXPECT_EQ(report["placed"], 7);
  EXPECT_EQ(report["leftOut"], 0);
  EXPECT_NEAR(report["accVolt"].get<double>(), 20, 1e-3);

  const List before = ReadList(FileBytes(dir / "data.txt"));
  const testsupport::CommandResult again = Varnex("bands export " + Quote(fresh / "si_in.tif"));
  ASSERT_EQ(again.exitCode, 0) << again.err;
  const List after = ReadList(again.out);
  ASSERT_EQ(after.bands.size(), before.bands.size());
  for (size_t i = 0; i < before.bands.size(); ++i) {
    // Theta is taken from the band nearest in direction. The start value of -1 would fail the
    // width check if no band were found.
    double bestAngle = 180, theta = -1;
    for (const ListBand& b : after.bands)
      if (AngleDeg(before.bands[i].n, b.n) < bestAngle) bestAngle = AngleDeg(before.bands[i].n, b.n), theta = b.theta;
    EXPECT_LT(bestAngle, 0.01) << "band " << i;
    EXPECT_NEAR(theta / kDeg, before.bands[i].theta / kDeg, 0.01) << "band " << i;
  }
}

// A list written here from a simulated body-centred cubic pattern (alpha iron), imported into a
// fresh 400 x 300 pattern: the project's lattice search finds cubic I with the true cell.
TEST(CliBands, AnImportedBccListSolvesAsCubicI) {
  auto e = std::make_unique<varnex::Engine>();
  testsupport::SyntheticOptions o;
  o.cell = {2.8665, 2.8665, 2.8665, 90, 90, 90};
  o.centring = 'I';
  o.orientation = testsupport::EulerOrientation(25, 40, 15);
  o.pc = {0.5f, 0.42f, 0.62f};
  // Matches the 400 x 300 image written below; with another ratio the PC conversion would no
  // longer fit.
  o.y_to_x = 4.0f / 3.0f;
  o.maxTraces = 28;
  const testsupport::SyntheticPattern p = testsupport::BuildSyntheticPattern(*e, o);
  ASSERT_GE(p.traceCount, 12);
  std::vector<ListBand> bands;
  for (int t = 0; t < p.traceCount; ++t) {
    // The normals come from the indices and the simulated orientation, and the widths from the
    // true theta, so the list does not depend on how the engine measured its traces.
    const varnex::Vector3d n = testsupport::PlaneNormalOf(o, p.hkl[size_t(t)]);
    bands.push_back({{n.x, n.y, n.z}, p.trueTheta[size_t(t)]});
  }
  const fs::path dir = testsupport::ScratchDir();
  // The wavelength has to be the one the pattern was simulated with: the band widths give lattice
  // spacings only together with it, so another value would scale the cell found.
  Write(dir / "data.txt", WriteList(bands, e->model.wavelength));
  testsupport::WriteGreyTiff8(dir / "iron.tif", testsupport::Gradient(400, 300));
  // The PC given in Bruker's convention (y and z in pattern heights).
  char pc[96];
  // The options hold y and z in pattern widths, and a width is 4/3 of a height here: 0.42 becomes
  // 0.56 and 0.62 becomes 0.826667. x is the same in both.
  std::snprintf(pc, sizeof pc, "--pc %.6f,%.6f,%.6f --pc-convention bruker", o.pc.x, o.pc.y * 4 / 3.0, o.pc.z * 4 / 3.0);
  const testsupport::CommandResult in =
      Varnex("bands import --json " + Quote(dir / "data.txt") + " --image " + Quote(dir / "iron.tif") + " " + pc);
  ASSERT_EQ(in.exitCode, 0) << in.err;
  const json report = json::parse(in.out);
  // Up to two bands may be left out, but the loop below requires a reason for each of them and a
  // deviation under 0.01 for every band that was placed.
  EXPECT_GE(report["placed"].get<int>(), int(bands.size()) - 2) << in.out;
  for (const json& b : report["bands"])
    if (b["trace"].get<int>() >= 0)
      EXPECT_LT(b["deviation"].get<double>(), 0.01) << b;
    else
      EXPECT_FALSE(b["reason"].get<std::string>().empty()) << b;

  const testsupport::CommandResult s = Varnex("solve --json " + Quote(dir / "iron.tif"));
  ASSERT_EQ(s.exitCode, 0) << s.err;
  // The entry is picked by position, so the symbol is checked as well to make sure that it is
  // cubic I.
  const json ci = json::parse(s.out)["solutions"][1];
  ASSERT_TRUE(ci["found"].get<bool>()) << s.out;
  EXPECT_EQ(ci["symbol"], "cI");
  // One percent of 2.8665 is about 0.029, so each edge has to lie between roughly 2.838 and 2.895.
  for (const char* key : {"a", "b", "c"}) EXPECT_NEAR(ci[key].get<double>(), 2.8665, 0.01 * 2.8665) << key;
}

TEST(CliBands, ImportRefusesWhatWouldLoseWorkOrCannotBeRead) {
  const fs::path dir = testsupport::ScratchDir();
  const fs::path image = DemoCopy(dir);
  ASSERT_EQ(Varnex("bands export -o " + Quote(dir / "data.txt") + " " + Quote(image)).exitCode, 0);
  // The bytes before any import, used twice: the refused import must leave them in place, and the
  // forced one must move them to the backup.
  const std::string project = FileBytes(dir / "si_in.gpd");

  // An existing project stays as it is without --force, and is kept as .gpd.bak with it.
  const testsupport::CommandResult kept = Varnex("bands import " + Quote(dir / "data.txt") + " --image " + Quote(image));
  EXPECT_EQ(kept.exitCode, 1);
  EXPECT_NE(kept.err.find("--force"), std::string::npos) << kept.err;
  EXPECT_EQ(FileBytes(dir / "si_in.gpd"), project);
  const testsupport::CommandResult forced =
      Varnex("bands import --force " + Quote(dir / "data.txt") + " --image " + Quote(image));
  ASSERT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_EQ(FileBytes(dir / "si_in.gpd.bak"), project);

  struct Case {
    const char* list;
    const char* message;
  };
  // In order: a row with three numbers, a flag other than 1, a sigma beyond 90 degrees, three
  // bands where four are needed, and an empty file. Each expects its own words in the error text,
  // so a refusal for another reason does not pass.
  const Case cases[] = {
      {"1 0.0859\n10 20 19\n", "line 2"},
      {"2 0.0859\n10 20 19 21\n", "width flag"},
      {"1 0.0859\n10 95 94 96\n", "out of range"},
      {"1 0.0859\n10 20 19 21\n30 20 19 21\n50 20 19 21\n", "at least four bands"},
      {"", "empty list"},
  };
  // This directory has no project, so the refusal to overwrite one cannot hide the message
  // expected from a bad list.
  const fs::path fresh = dir / "fresh";
  fs::create_directory(fresh);
  fs::copy_file(image, fresh / "si_in.tif");
  for (const Case& c : cases) {
    Write(dir / "bad.txt", c.list);
    const testsupport::CommandResult r =
        Varnex("bands import " + Quote(dir / "bad.txt") + " --image " + Quote(fresh / "si_in.tif") + " --pc 0.5,0.2,0.5");
    EXPECT_EQ(r.exitCode, 1) << c.list;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.list << ": " << r.err;
    // The list has to be rejected before anything is written; a project left behind would also
    // make the next case fail for the wrong reason.
    EXPECT_FALSE(fs::exists(fresh / "si_in.gpd")) << c.list;
  }
  // Without a project to take the PC from, the PC must be given.
  const testsupport::CommandResult noPc = Varnex("bands import " + Quote(dir / "data.txt") + " --image " + Quote(fresh / "si_in.tif"));
  // data.txt is the list that the forced import accepted above, so here only the absent PC can
  // cause the refusal.
  EXPECT_EQ(noPc.exitCode, 1);
  EXPECT_NE(noPc.err.find("--pc"), std::string::npos) << noPc.err;
  EXPECT_FALSE(fs::exists(fresh / "si_in.gpd"));
}
