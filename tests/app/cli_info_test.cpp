// `varnex info`: the image and project as the program reads them, as text and as JSON; failures
// on stderr with exit status 2; the help and version texts.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include "support/image_fixtures.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using nlohmann::json;
using testsupport::RunCommand;

namespace {

// Wraps the path in single quotes so that the shell passes a path with spaces as one argument. The
// path itself must hold no single quote, since that would end the quoting early.
std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

// Only the program's own path is quoted here. The arguments go to the shell as they stand, so
// callers quote every path they put into them.
testsupport::CommandResult Varnex(const std::string& args) {
  return RunCommand(Quote(testsupport::VarnexBinary()) + " " + args);
}

// Demands an empty stderr as well as status 0, so problems of a project have to arrive inside the
// JSON. The EXPECTs do not stop the run: output that is not JSON makes parse throw, and that fails
// the calling test.
json InfoJson(const fs::path& image) {
  testsupport::CommandResult r = Varnex("info --json " + Quote(image));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  return json::parse(r.out);
}

// A project as the program writes it: UTF-16 little-endian, no byte-order mark, CR LF.
void WriteUtf16Project(const fs::path& path, const std::vector<std::string>& lines) {
  // Works for ASCII only: each character becomes its own byte followed by a zero high byte. The
  // line "a=1" with its CR LF is 5 characters and so 10 bytes.
  std::string bytes;
  for (const std::string& line : lines)
    for (char c : line + "\r\n") {
      bytes.push_back(c);
      bytes.push_back('\0');
    }
  // Binary mode keeps the CR LF bytes as built. The temporary stream closes at the end of the
  // statement, so the file is complete before the program is started on it.
  std::ofstream(path, std::ios::binary) << bytes;
}

// A set, because directory_iterator gives entries in no fixed order. Only names directly in dir
// are compared: a new or removed file shows, a changed content does not.
std::set<std::string> Listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// Counts newline characters, so "a\nb" gives 1. A caller that wants exactly one finished line must
// also check that the text ends in a newline.
int LineCount(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

}  // namespace

TEST(CliInfo, JsonKeysAndTypes) {
  const fs::path dir = testsupport::ScratchDir();
  // Copied alone into the scratch directory: with no .gpd of the same stem beside it, the report
  // has to fall back on the defaults checked below.
  fs::copy_file(testsupport::SourceDir() / "tests/data/ni_r0c0_raw_8bit.tif", dir / "ni.tif");
  const json j = InfoJson(dir / "ni.tif");

  struct Key {
    const char* pointer;
    json::value_t type;
  };
  const Key keys[] = {
      {"/image/path", json::value_t::string},          {"/image/width", json::value_t::number_integer},
      {"/image/height", json::value_t::number_integer}, {"/image/enlargement", json::value_t::number_integer},
      {"/image/textureSide", json::value_t::number_integer},
      {"/image/textureScale", json::value_t::number_float},
      {"/image/yToX", json::value_t::number_float},     {"/project/path", json::value_t::string},
      {"/project/exists", json::value_t::boolean},      {"/accVolt", json::value_t::number_float},
      {"/wavelength", json::value_t::number_float},     {"/mpFile", json::value_t::string},
      {"/pc", json::value_t::array},                    {"/pcShown", json::value_t::array},
      {"/rotMx", json::value_t::array},                 {"/lattice/a", json::value_t::number_float},
      {"/lattice/b", json::value_t::number_float},      {"/lattice/c", json::value_t::number_float},
      {"/lattice/alpha", json::value_t::number_float},  {"/lattice/beta", json::value_t::number_float},
      {"/lattice/gamma", json::value_t::number_float},  {"/traceCount", json::value_t::number_integer},
      {"/traces", json::value_t::array},                {"/connections", json::value_t::array},
      {"/bandConnections", json::value_t::array},       {"/warnings", json::value_t::array},
  };
  for (const Key& k : keys) {
    SCOPED_TRACE(k.pointer);
    // Stops at the first missing key, before at() would throw. The checks after the loop rely on
    // it too, since operator[] on a const json must not be given an absent key.
    ASSERT_TRUE(j.contains(json::json_pointer(k.pointer)));
    json v = j.at(json::json_pointer(k.pointer));
    // Whole-valued floats may print without a fraction; integers must not be floats.
    if (k.type == json::value_t::number_float)
      EXPECT_TRUE(v.is_number());
    else if (k.type == json::value_t::number_integer)
      EXPECT_TRUE(v.is_number_integer());
    else
      EXPECT_EQ(v.type(), k.type);
  }
  EXPECT_EQ(j["pc"].size(), 3u);
  EXPECT_EQ(j["pcShown"].size(), 3u);
  EXPECT_EQ(j["rotMx"].size(), 9u);

  // A 60 x 60 pattern without project: enlarged 4 times, the empty project's defaults.
  EXPECT_EQ(j["image"]["path"], (dir / "ni.tif").string());
  EXPECT_EQ(j["image"]["width"], 60);
  EXPECT_EQ(j["image"]["height"], 60);
  EXPECT_EQ(j["image"]["enlargement"], 4);
  // The enlarged side is 60 * 4 = 240 pixels, held in a texture of 256, which gives the scale 240
  // / 256 = 0.9375 expected next.
  EXPECT_EQ(j["image"]["textureSide"], 256);
  EXPECT_DOUBLE_EQ(j["image"]["textureScale"].get<double>(), 0.9375);
  EXPECT_DOUBLE_EQ(j["image"]["yToX"].get<double>(), 1.0);
  EXPECT_EQ(j["project"]["path"], (dir / "ni.gpd").string());
  EXPECT_EQ(j["project"]["exists"], false);
  EXPECT_DOUBLE_EQ(j["accVolt"].get<double>(), 20.0);
  // The tolerance is tight enough to tell the relativistic wavelength from the plain one, which
  // would be about 0.0867 at 20 kV.
  EXPECT_NEAR(j["wavelength"].get<double>(), 0.08588, 5e-5);
  EXPECT_EQ(j["mpFile"], "");
  EXPECT_EQ(j["pc"], json::parse("[0.5, 0.5, 0.5]"));
  // json compares integers and floats by value, so these whole numbers also match entries printed
  // as 1.0 or 0.0.
  EXPECT_EQ(j["rotMx"], json::parse("[1, 0, 0, 0, 1, 0, 0, 0, 1]"));
  EXPECT_EQ(j["lattice"], json::parse(R"({"a":1,"b":1,"c":1,"alpha":90,"beta":90,"gamma":90})"));
  EXPECT_EQ(j["traceCount"], 0);
  EXPECT_TRUE(j["traces"].empty());
  EXPECT_TRUE(j["connections"].empty());
  EXPECT_TRUE(j["warnings"].empty());
  EXPECT_EQ(Listing(dir), std::set<std::string>{"ni.tif"});   // inspection writes nothing
}

TEST(CliInfo, ReadsTheProjectBesideTheImage) {
  const fs::path dir = testsupport::ScratchDir();
  testsupport::WriteGreyTiff8(dir / "grain.tif", testsupport::Gradient(320, 240));
  // The project is found by name: same directory and stem as the image, with the extension .gpd.
  WriteUtf16Project(dir / "grain.gpd",
                    {"Software version=1.2.0", "GPD file version=1.1", "MP_file=", "Acc_volt=30.000000",
                     "a=3.523600", "b=3.523600", "c=3.523600", "alpha=90.000000", "beta=90.000000",
                     "gamma=120.000000", "Nbr_of_lines=4", "Nbr_of_connections=1",
                     "Nbr_of_connections_for_bands=0", "Proj_center_x=0.450000", "Proj_center_y=0.300000",
                     "Proj_center_z=0.600000", "rotMx[0]=0.000000", "rotMx[1]=1.000000",
                     "rotMx[2]=0.000000", "rotMx[3]=-1.000000", "rotMx[4]=0.000000", "rotMx[5]=0.000000",
                     "rotMx[6]=0.000000", "rotMx[7]=0.000000", "rotMx[8]=1.000000",
                     "x0[0]=0.100000", "y0[0]=0.200000", "a[0]=1.000000", "b[0]=0.000000",
                     "x0[1]=0.300000", "y0[1]=0.100000", "a[1]=0.000000", "b[1]=1.000000",
                     "x0[2]=0.100000", "y0[2]=0.100000", "a[2]=0.600000", "b[2]=0.800000",
                     "x0[3]=0.900000", "y0[3]=0.100000", "a[3]=-0.600000", "b[3]=0.800000",
                     "Connection[0]=2,0,1", "theta[0]=0.012000", "theta[1]=0.000000",
                     "theta[2]=0.000000", "theta[3]=0.000000", "OrdersOfReflection[0]=1",
                     "OrdersOfReflection[1]=2", "OrdersOfReflection[2]=1", "OrdersOfReflection[3]=1"});
  const json j = InfoJson(dir / "grain.tif");
  EXPECT_EQ(j["project"]["exists"], true);
  EXPECT_EQ(j["image"]["enlargement"], 1);
  EXPECT_EQ(j["image"]["textureSide"], 512);
  // Without enlargement the 320 pixels of the width lie in a texture of 512: 320 / 512 = 0.625.
  EXPECT_DOUBLE_EQ(j["image"]["textureScale"].get<double>(), 0.625);
  EXPECT_NEAR(j["image"]["yToX"].get<double>(), 4.0 / 3.0, 1e-6);
  EXPECT_DOUBLE_EQ(j["accVolt"].get<double>(), 30.0);
  EXPECT_NEAR(j["wavelength"].get<double>(), 0.06979, 5e-5);   // relativistic, 30 kV
  // An exact comparison, unlike the ones with a tolerance around it: the printed numbers must read
  // back as these very doubles. A float 0.45 widened to double would come out as 0.449999988 and
  // fail.
  EXPECT_EQ(j["pc"], json::parse("[0.45, 0.3, 0.6]"));
  // The stored y is multiplied by yToX: 0.3 * 4 / 3 = 0.4, and likewise z on the next line, 0.6 *
  // 4 / 3 = 0.8.
  EXPECT_NEAR(j["pcShown"][1].get<double>(), 0.4, 1e-6);        // y in pattern heights
  EXPECT_NEAR(j["pcShown"][2].get<double>(), 0.8, 1e-6);
  EXPECT_EQ(j["rotMx"], json::parse("[0, 1, 0, -1, 0, 0, 0, 0, 1]"));
  EXPECT_NEAR(j["lattice"]["a"].get<double>(), 3.5236, 1e-6);
  EXPECT_NEAR(j["lattice"]["gamma"].get<double>(), 120.0, 1e-4);
  ASSERT_EQ(j["traceCount"], 4);
  // Must be an ASSERT, as the loop below indexes four traces.
  ASSERT_EQ(j["traces"].size(), 4u);
  // Each base trace is the line of the file (the rebuild may move its anchor along it).
  const double lines[4][4] = {{0.1, 0.2, 1, 0}, {0.3, 0.1, 0, 1}, {0.1, 0.1, 0.6, 0.8}, {0.9, 0.1, -0.6, 0.8}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const json& t = j["traces"][size_t(i)];
    const double x0 = t["x0"], y0 = t["y0"], a = t["a"], b = t["b"];
    // The cross product of the two directions is zero when they are parallel, and also when one is
    // reversed, so the sign of (a, b) is left free. For trace 2: 0.6 * 0.8 - 0.8 * 0.6 = 0.
    EXPECT_NEAR(std::fabs(a * lines[i][3] - b * lines[i][2]), 0, 1e-6);   // parallel
    // The cross product of the step from the reported anchor to the file's point with the
    // direction. For a unit direction this is the point's distance from the line, so an anchor
    // moved along the trace still gives 0.
    EXPECT_NEAR((lines[i][0] - x0) * b - (lines[i][1] - y0) * a, 0, 1e-5); // through the point
  }
  EXPECT_DOUBLE_EQ(j["traces"][0]["theta"].get<double>(), 0.012);
  EXPECT_EQ(j["traces"][1]["orders"], 2);
  EXPECT_EQ(j["connections"], json::parse("[[2, 0, 1]]"));
  EXPECT_TRUE(j["bandConnections"].empty());
  EXPECT_TRUE(j["warnings"].empty()) << j["warnings"].dump();

  // The readable form says the same.
  testsupport::CommandResult text = Varnex("info " + Quote(dir / "grain.tif"));
  EXPECT_EQ(text.exitCode, 0);
  EXPECT_NE(text.out.find("320 x 240 px"), std::string::npos) << text.out;
  // The run of spaces is part of the match, so a change to the column padding of the text output
  // has to be made here too.
  EXPECT_NE(text.out.find("Traces:           4"), std::string::npos) << text.out;
  // Traces 0 and 1 are the last two numbers of Connection[0]=2,0,1.
  EXPECT_NE(text.out.find("pole at the crossing of traces 0 and 1"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("30 kV"), std::string::npos) << text.out;
}

TEST(CliInfo, ProblemsOfTheProjectAreWarnings) {
  const fs::path dir = testsupport::ScratchDir();
  testsupport::WriteGreyTiff8(dir / "p.tif", testsupport::Gradient(320, 240));
  // The count claims 5000 connections, yet the file has no Connection entry and no traces.
  // InfoJson still expects status 0, so such a project is reported rather than refused.
  WriteUtf16Project(dir / "p.gpd", {"GPD file version=1.1", "Acc_volt=20.000000", "Nbr_of_lines=0",
                                    "Nbr_of_connections=5000", "Nbr_of_connections_for_bands=0"});
  // Taken after both files are written and before the program runs, so any difference later comes
  // from the program.
  const auto before = Listing(dir);
  const json j = InfoJson(dir / "p.tif");
  ASSERT_FALSE(j["warnings"].empty());
  bool named = false;
  // The "=" belongs to the search: without it a warning about Nbr_of_connections_for_bands would
  // match as well.
  for (const json& w : j["warnings"]) named = named || w.get<std::string>().find("Nbr_of_connections=") != std::string::npos;
  EXPECT_TRUE(named) << j["warnings"].dump();
  EXPECT_TRUE(j["connections"].empty());
  EXPECT_EQ(Listing(dir), before);   // no copy of the damaged file, nothing saved
}

TEST(CliInfo, MissingOrUndecodableImageExitsWith2) {
  const fs::path dir = testsupport::ScratchDir();
  std::ofstream(dir / "notes.txt") << "Software version=1.2.0\n";
  // Opening the stream is enough to create a file of zero bytes, the case of an image that exists
  // but has no content.
  std::ofstream(dir / "empty.bmp");
  struct Case {
    const char* file;
    const char* expected;
  };
  const Case cases[] = {
      {"absent.tif", "absent.tif is not valid image file"},
      {"notes.txt", "notes.txt is not valid image file"},
      {"empty.bmp", "empty.bmp is not valid image file"},
  };
  for (const Case& c : cases) {
    // Each file is tried in both formats, since --json must not move the failure to stdout or
    // change the status.
    for (const char* format : {"", "--json "}) {
      SCOPED_TRACE(std::string(c.file) + " " + format);
      testsupport::CommandResult r = Varnex(std::string("info ") + format + Quote(dir / c.file));
      EXPECT_EQ(r.exitCode, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(LineCount(r.err), 1) << r.err;
      EXPECT_EQ(r.err.back(), '\n');
      // Searched for as a part of the message, so the directory may stand before the file name.
      EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
    }
  }
}

TEST(CliInfo, HelpAndVersion) {
  testsupport::CommandResult version = Varnex("--version");
  EXPECT_EQ(version.exitCode, 0);
  // VARNEX_VERSION has to be a string literal defined when this test is built, and equal to the
  // one the program was built with. The whole output is compared, including the final newline.
  EXPECT_EQ(version.out, std::string("varnex ") + VARNEX_VERSION + "\n");

  testsupport::CommandResult help = Varnex("--help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("info"), std::string::npos);
  EXPECT_NE(help.out.find("Usage: varnex"), std::string::npos);

  testsupport::CommandResult info = Varnex("info --help");
  EXPECT_EQ(info.exitCode, 0);
  // The help text has to name these options and JSON keys, so a key renamed in the report needs
  // its help and this list changed with it.
  for (const char* key : {"--json", "image", "width", "height", "enlargement", "textureSide",
                          "textureScale", "yToX", "project", "exists", "accVolt", "wavelength",
                          "mpFile", "pcShown", "rotMx", "lattice", "alpha", "traceCount", "traces",
                          "theta", "orders", "connections", "bandConnections", "warnings"})
    EXPECT_NE(info.out.find(key), std::string::npos) << key;

  // Here any status but 0 will do, unlike the 2 for an unreadable image; what counts is that
  // stderr names the missing argument.
  testsupport::CommandResult noImage = Varnex("info");
  EXPECT_NE(noImage.exitCode, 0);
  EXPECT_NE(noImage.err.find("IMAGE"), std::string::npos) << noImage.err;
}
