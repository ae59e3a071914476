// `varnex info --json` on projects that probe the reading rules: per case a project file beside a
// small image, the real program run on it, and the numbers and warnings it prints checked.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/image_fixtures.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// ASCII text as UTF-16 little-endian bytes, no byte-order mark.
std::string Wide(const std::string& ascii) {
  // Each character becomes its own byte followed by a zero byte, so "a=" turns into 61 00 3D 00.
  // That matches UTF-16 only for ASCII input. The cases also pass search strings through here,
  // because they are matched against text that is already wide.
  std::string out;
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

// The last line gets its CR LF too. A case that needs a text cut off in the middle of a line
// therefore builds its string by hand or cuts bytes off the result.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

// One operand must already be a vector: a bare braced list cannot stand beside a plus sign, which
// is why the cases spell out std::vector<std::string>{...}. The left side is taken by value and
// extended, so shared constants such as kBaseTraces stay unchanged when they are combined.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A project as the program writes it: the version lines, then the given ones, every line ended
// by CR LF, UTF-16LE. (A file without any of the entries every project has is reported.)
const std::vector<std::string> kVersionLines = {"Software version=1.2.0", "GPD file version=1.1"};
std::string Project(const std::vector<std::string>& lines) { return Wide(Joined(kVersionLines + lines)); }

// Four base traces on a square pattern: y = 0.2, x = 0.3, and two slanted ones from (0.1, 0.1)
// and (0.9, 0.1) that cross at (0.5, 0.6333).
const std::vector<std::string> kBaseTraces = {
    "Nbr_of_lines=4",
    "x0[0]=0.100000", "y0[0]=0.200000", "a[0]=1.000000",  "b[0]=0.000000",
    "x0[1]=0.300000", "y0[1]=0.100000", "a[1]=0.000000",  "b[1]=1.000000",
    "x0[2]=0.100000", "y0[2]=0.100000", "a[2]=0.600000",  "b[2]=0.800000",
    "x0[3]=0.900000", "y0[3]=0.100000", "a[3]=-0.600000", "b[3]=0.800000",
};

// Crossings of the base traces, worked out by hand in the pattern plane.
struct Point {
  double x, y;
};
constexpr Point kCross01{0.3, 0.2};
constexpr Point kCross23{0.5, 1.9 / 3.0};
constexpr Point kCross02{0.175, 0.2};
constexpr Point kCross13{0.3, 0.9};

// Distance of p from the JSON trace's line.
double DistanceFromTrace(const json& t, Point p) {
  // The cross product of the direction (a, b) with the vector from (x0, y0) to p, divided by the
  // direction's length, is the perpendicular distance. The result does not depend on which point
  // of the line is stored or on how long the direction is, so a rebuilt trace can be checked
  // without knowing its exact numbers. A zero direction gives NaN, which fails the EXPECT_LT
  // checks.
  const double x0 = t["x0"], y0 = t["y0"], a = t["a"], b = t["b"];
  return std::fabs((p.x - x0) * b - (p.y - y0) * a) / std::hypot(a, b);
}

// This is an exact comparison: the defaults must print as exactly 1 and 90, whereas angles read
// from a file are allowed 1e-4. JSON integers and floating-point numbers of equal value compare
// equal here, so 90 matches 90.0.
void ExpectDefaultLattice(const json& j) {
  EXPECT_EQ(j["lattice"], json::parse(R"({"a":1,"b":1,"c":1,"alpha":90,"beta":90,"gamma":90})"));
}

const json kIdentity = json::parse("[1, 0, 0, 0, 1, 0, 0, 0, 1]");

// The records are of type 2 and join neighbouring base traces in a ring: 2,0,1 then 2,1,2 then
// 2,2,3 then 2,3,0 and round again. They need kBaseTraces in the same project, since they name
// traces 0 to 3. The count line is written from n, so a count above the limit comes with as many
// records as it announces.
std::vector<std::string> ConnectionRecords(int n) {
  std::vector<std::string> lines = {"Nbr_of_connections=" + std::to_string(n)};
  for (int i = 0; i < n; ++i)
    lines.push_back("Connection[" + std::to_string(i) + "]=2," + std::to_string(i % 4) + "," +
                    std::to_string((i + 1) % 4));
  return lines;
}

// The message texts of the project reader (each shown after the file's name) and of the table
// check that follows the load.
const std::string kNoProjectEntries =
    "The file holds no project entries (it is not UTF-16 text written by this program, or it is "
    "damaged). The pattern opens as an empty project.";
// The table check's texts are compared whole, line breaks included, and carry no file-name prefix,
// unlike the reader's messages.
const std::string kBadLineNumber = "WaRNiNG !!!\nConnection table is corrupted.\nLine number is invalid.";
const std::string kBadPoleNumber =
    "WaRNiNG !!!\nConnection table is corrupted.\nIntersection number is invalid.";
const std::string kCorruptTraces = "WaRNiNG !!!\nData in lines table is corrupted.";

}  // namespace

// Each case writes its bytes as p.gpd beside the same p.tif, runs the program on the image, and
// compares the complete warning list before its own check looks at the numbers. The cases share
// the two file names, so they run one after another and each replaces the project of the one
// before.
TEST(CliInfoEdgeCases, ReadingRulesSeenThroughTheProgram) {
  struct Case {
    const char* name;
    std::string bytes;                         // the whole project file
    std::vector<std::string> readerWarnings;   // project reader, without the file-name prefix
    std::vector<std::string> tableWarnings;    // table check after the load
    // Gets the parsed output after the warnings have been compared. An ASSERT inside such a
    // function leaves only that function, so the loop goes on to the unchanged-file checks and the
    // next case.
    std::function<void(const json&)> check;
  };
  std::string garbage;
  // A fixed formula keeps the bytes the same on every run. 7919 is odd, so the sequence passes
  // through all 256 byte values, zero included, before it repeats: it starts 13, 252, 235.
  for (int i = 0; i < 3000; ++i) garbage.push_back(static_cast<char>((i * 7919 + 13) % 256));
  // 30 kV differs from the 20 kV default, so the checks can tell a voltage that was read from one
  // that was filled in.
  const std::vector<std::string> withVoltage = kBaseTraces + std::vector<std::string>{"Acc_volt=30.000000"};

  const Case cases[] = {
      {"0-byte file is an empty project", "", {}, {},
       [](const json& j) {
         // An empty file still counts as an existing project and brings no warning, unlike the
         // files further down that hold bytes but no entries. The values that follow are the
         // defaults other cases fall back to.
         EXPECT_EQ(j["project"]["exists"], true);
         EXPECT_DOUBLE_EQ(j["accVolt"].get<double>(), 20.0);
         EXPECT_EQ(j["pc"], json::parse("[0.5, 0.5, 0.5]"));
         EXPECT_EQ(j["rotMx"], kIdentity);
         ExpectDefaultLattice(j);
         EXPECT_EQ(j["traceCount"], 0);
       }},
      {"alpha=90 reads 90 degrees and a= finds its own line",
       Project({"a=3.000000", "b=4.000000", "c=5.000000", "alpha=90.000000", "beta=60.000000",
                "gamma=120.000000"}),
       {}, {},
       [](const json& j) {
         // A key is looked up as text, and "alpha=", "beta=" and "gamma=" all end in "a=". Here
         // the line "a=3.000000" stands before them, so the search meets it first.
         EXPECT_DOUBLE_EQ(j["lattice"]["a"].get<double>(), 3.0);
         EXPECT_DOUBLE_EQ(j["lattice"]["b"].get<double>(), 4.0);
         EXPECT_DOUBLE_EQ(j["lattice"]["c"].get<double>(), 5.0);
         EXPECT_NEAR(j["lattice"]["alpha"].get<double>(), 90.0, 1e-4);
         EXPECT_NEAR(j["lattice"]["beta"].get<double>(), 60.0, 1e-4);
         EXPECT_NEAR(j["lattice"]["gamma"].get<double>(), 120.0, 1e-4);
       }},
      {"first occurrence anywhere: a= inside an earlier alpha= wins",
       Project({"alpha=90.000000", "a=3.000000", "b=4.000000", "c=5.000000", "beta=60.000000",
                "gamma=120.000000"}),
       {}, {},
       [](const json& j) {
         // The search for "a=" stops at the last two characters of "alpha=" and reads the 90
         // behind them; the later a=3.000000 is not reached. "b=" and "c=" do not occur inside an
         // earlier key, so those values come from their own lines.
         EXPECT_DOUBLE_EQ(j["lattice"]["a"].get<double>(), 90.0);
         EXPECT_DOUBLE_EQ(j["lattice"]["b"].get<double>(), 4.0);
       }},
      {"c=0.005 resets all six lattice parameters",
       Project({"a=3.000000", "b=4.000000", "c=0.005000", "alpha=80.000000", "beta=70.000000",
                "gamma=100.000000"}),
       {}, {}, ExpectDefaultLattice},
      {"rotMx first row missing gives the identity",
       Project({"rotMx[3]=1.000000", "rotMx[4]=0.000000", "rotMx[7]=1.000000"}), {}, {},
       [](const json& j) { EXPECT_EQ(j["rotMx"], kIdentity); }},
      {"rotMx first row zero gives the identity",
       Project({"rotMx[0]=0.000000", "rotMx[1]=0.000000", "rotMx[2]=0.000000", "rotMx[3]=0.000000",
                "rotMx[4]=0.000000", "rotMx[5]=1.000000", "rotMx[6]=0.000000", "rotMx[7]=-1.000000",
                "rotMx[8]=0.000000"}),
       {}, {}, [](const json& j) { EXPECT_EQ(j["rotMx"], kIdentity); }},
      {"rotMx with a non-zero first row is kept",
       Project({"rotMx[0]=0.000000", "rotMx[1]=0.000000", "rotMx[2]=1.000000", "rotMx[3]=0.000000",
                "rotMx[4]=1.000000", "rotMx[5]=0.000000", "rotMx[6]=-1.000000", "rotMx[7]=0.000000",
                "rotMx[8]=0.000000"}),
       {}, {}, [](const json& j) { EXPECT_EQ(j["rotMx"], json::parse("[0, 0, 1, 0, 1, 0, -1, 0, 0]")); }},
      {"PC keys 0 give 0.5, 0.5, 0.5",
       Project({"Proj_center_x=0.000000", "Proj_center_y=0.000000", "Proj_center_z=0.000000"}), {}, {},
       [](const json& j) {
         // Zeros in the three keys mean the same as missing keys, so the result equals that of the
         // empty project. The shown centre is checked as well, since it is a separate entry of the
         // output.
         EXPECT_EQ(j["pc"], json::parse("[0.5, 0.5, 0.5]"));
         EXPECT_EQ(j["pcShown"], json::parse("[0.5, 0.5, 0.5]"));
       }},
      {"Acc_volt=0 gives 20 kV", Project({"Acc_volt=0.000000"}), {}, {},
       [](const json& j) {
         EXPECT_DOUBLE_EQ(j["accVolt"].get<double>(), 20.0);
         // The electron wavelength at 20 kV in ångström with the relativistic correction. Without
         // the correction it would be about 0.0867, far outside the tolerance of 5e-5, so this
         // line also fixes which formula is used.
         EXPECT_NEAR(j["wavelength"].get<double>(), 0.08588, 5e-5);
       }},
      {"a full log of 2000 connections is read", Project(kBaseTraces + ConnectionRecords(2000)), {}, {},
       [](const json& j) {
         // The size must be asserted before the index is used, because operator[] on a const JSON
         // array does not check its range. The last record follows from the generator: 1999 % 4 =
         // 3 and 2000 % 4 = 0, hence 2,3,0.
         ASSERT_EQ(j["connections"].size(), 2000u);
         EXPECT_EQ(j["connections"][1999], json::parse("[2, 3, 0]"));
       }},
      {"2001 connections drop that list only",
       Project(kBaseTraces + ConnectionRecords(2001) +
               std::vector<std::string>{"Nbr_of_connections_for_bands=1", "ConnectionsForBand[0]=0,1,2"}),
       {"The entry \"Nbr_of_connections=\" holds 2001, which is not a valid number of records (0 to "
        "2000); that list was not read."},
       {},
       [](const json& j) {
         // The limit is 2000 records, and one more discards the whole list instead of cutting it
         // to 2000. The band connections and the traces come from other entries and must survive.
         EXPECT_TRUE(j["connections"].empty());
         EXPECT_EQ(j["bandConnections"], json::parse("[[0, 1, 2]]"));
         EXPECT_EQ(j["traceCount"], 4);
       }},
      {"all orders 0 give order 1 everywhere",
       Project(kBaseTraces + std::vector<std::string>{"OrdersOfReflection[0]=0", "OrdersOfReflection[1]=0",
                                                      "OrdersOfReflection[2]=0", "OrdersOfReflection[3]=0"}),
       {}, {},
       [](const json& j) {
         // The size check keeps the loop from passing on an empty list. Zeros throughout count as
         // "not set" and become 1; the next case shows that a single non-zero order makes the
         // zeros count as real values.
         ASSERT_EQ(j["traces"].size(), 4u);
         for (const json& t : j["traces"]) EXPECT_EQ(t["orders"], 1);
       }},
      {"one order 2 keeps the zeros",
       Project(kBaseTraces + std::vector<std::string>{"OrdersOfReflection[0]=0", "OrdersOfReflection[1]=2",
                                                      "OrdersOfReflection[2]=0", "OrdersOfReflection[3]=0"}),
       {}, {},
       [](const json& j) {
         ASSERT_EQ(j["traces"].size(), 4u);
         // Orders 0, 2, 0, 0 come back unchanged: the replacement by 1 applies to the list as a
         // whole, not to single zeros.
         const int expected[] = {0, 2, 0, 0};
         for (int i = 0; i < 4; ++i) EXPECT_EQ(j["traces"][size_t(i)]["orders"], expected[i]) << i;
       }},
      {"six traces and two type-1 connections: traces 4 and 5 are rebuilt",
       Project(std::vector<std::string>{"Nbr_of_lines=6"} + kBaseTraces +
               std::vector<std::string>{"x0[4]=0.900000", "y0[4]=0.900000", "a[4]=1.000000",
                                        "b[4]=0.000000", "x0[5]=0.050000", "y0[5]=0.500000",
                                        "a[5]=0.000000", "b[5]=1.000000", "Nbr_of_connections=6",
                                        "Connection[0]=2,0,1", "Connection[1]=2,2,3",
                                        "Connection[2]=2,0,2", "Connection[3]=2,1,3",
                                        "Connection[4]=1,0,1", "Connection[5]=1,2,3"}),
       {}, {},
       [](const json& j) {
         // "Nbr_of_lines=6" stands before the base lines, which hold their own "Nbr_of_lines=4";
         // the first occurrence counts. The six are the four base traces plus one for each of the
         // two type-1 records.
         EXPECT_EQ(j["traceCount"], 6);
         ASSERT_EQ(j["traces"].size(), 6u);
         // Each type-2 record makes a pole where its two traces cross, numbered in record order:
         // pole 0 from traces 0 and 1, pole 1 from 2 and 3, pole 2 from 0 and 2, pole 3 from 1 and
         // 3. The type-1 records then use these pole numbers.
         EXPECT_EQ(j["poles"].size(), 4u);
         // The base traces are the file's lines; 4 and 5 join the poles, not the file's values.
         EXPECT_LT(DistanceFromTrace(j["traces"][0], kCross01), 1e-5);
         EXPECT_LT(DistanceFromTrace(j["traces"][3], kCross13), 1e-5);
         // Record 1,0,1 draws trace 4 through poles 0 and 1. Two points fix a line, so both are
         // checked. The file's own trace 4 is the line y = 0.9, which lies 0.7 away from the first
         // pole and would fail.
         EXPECT_LT(DistanceFromTrace(j["traces"][4], kCross01), 1e-5);
         EXPECT_LT(DistanceFromTrace(j["traces"][4], kCross23), 1e-5);
         EXPECT_LT(DistanceFromTrace(j["traces"][5], kCross02), 1e-5);
         EXPECT_LT(DistanceFromTrace(j["traces"][5], kCross13), 1e-5);
       }},
      {"a value runs up to CR LF: a lone LF or CR belongs to it",
       Wide("MP_file=mp\nmaster\r.bmp\r\nAcc_volt=25.5 kV\r\n"), {}, {},
       [](const json& j) {
         // The lone LF and CR stay inside the value because this text also holds CR LF pairs,
         // which end the lines. The project with LF line ends in the next test has no CR LF at
         // all. The voltage shows that text after a number is ignored.
         EXPECT_EQ(j["mpFile"], "mp\nmaster\r.bmp");
         EXPECT_DOUBLE_EQ(j["accVolt"].get<double>(), 25.5);
       }},
      {"a last line without CR LF reads empty",
       Wide("Proj_center_x=0.400000\r\nAcc_volt=30.000000"),
       {"The file ends in the middle of a line (it was cut short); its last entry was not read.",
        "The entry \"Acc_volt=\" holds no number; read as 0."},
       {},
       [](const json& j) {
         // The complete first line is still read. The voltage has no line end, so its value reads
         // empty, becomes 0, and the rule for 0 then gives 20 kV and not the 30 in the text.
         EXPECT_DOUBLE_EQ(j["pc"][0].get<double>(), 0.4);
         EXPECT_DOUBLE_EQ(j["accVolt"].get<double>(), 20.0);
       }},
      {"GetInt3 fills missing numbers from the last one",
       Project(kBaseTraces + std::vector<std::string>{"Nbr_of_connections=3", "Connection[0]=2,0,1",
                                                      "Connection[1]=2,3", "Connection[2]=7"}),
       {}, {},
       [](const json& j) { EXPECT_EQ(j["connections"], json::parse("[[2, 0, 1], [2, 3, 3], [7, 7, 7]]")); }},
      {"a missing connection record builds nothing",
       Project(kBaseTraces + std::vector<std::string>{"Nbr_of_connections=3", "Connection[0]=2,0,1",
                                                      "Connection[2]=2,2,3"}),
       {"1 of the \"Connection\" records are missing; each was read as 0,0,0, a record that builds "
        "nothing."},
       {},
       [](const json& j) {
         // The zero record holds the place of the missing one, so the third record stays at index
         // 2. Only the two type-2 records make poles, hence two.
         EXPECT_EQ(j["connections"], json::parse("[[2, 0, 1], [0, 0, 0], [2, 2, 3]]"));
         EXPECT_EQ(j["poles"].size(), 2u);
       }},
      {"trace count below 0", Project(std::vector<std::string>{"Nbr_of_lines=-3"} + kBaseTraces),
       {"The entry \"Nbr_of_lines=\" holds -3, but a project has 0 to 500 traces; no traces were read."},
       {},
       [](const json& j) {
         // The base trace lines and their own count of 4 follow in the file, but the first count
         // entry decides, so they are not used.
         EXPECT_EQ(j["traceCount"], 0);
         EXPECT_TRUE(j["traces"].empty());
       }},
      {"trace count above 500: the rebuild keeps the base traces",
       Project(std::vector<std::string>{"Nbr_of_lines=501"} + kBaseTraces),
       {"The entry \"Nbr_of_lines=\" holds 501, but a project has 0 to 500 traces; the first 500 "
        "were read."},
       {},
       [](const json& j) {
         // The warning speaks of 500 traces read, yet four remain: the rebuild keeps the base
         // traces and adds one for each type-1 record, and this project has none. Trace 2 must
         // still pass through its crossing with trace 3, so its values come from the file.
         EXPECT_EQ(j["traceCount"], 4);
         EXPECT_LT(DistanceFromTrace(j["traces"][2], kCross23), 1e-5);
       }},
      {"a connection naming a missing trace",
       Project(kBaseTraces + std::vector<std::string>{"Nbr_of_connections=1", "Connection[0]=2,0,7"}),
       {}, {kBadLineNumber},
       [](const json& j) {
         EXPECT_EQ(j["connections"], json::parse("[[2, 0, 7]]"));
         EXPECT_EQ(j["poles"].size(), 1u);   // a placeholder keeps the numbering of later poles
       }},
      {"a connection naming a missing pole",
       Project(kBaseTraces + std::vector<std::string>{"Nbr_of_connections=2", "Connection[0]=2,0,1",
                                                      "Connection[1]=1,0,5"}),
       {}, {kBadPoleNumber},
       [](const json& j) {
         // The faulty record stays in the list as the file holds it. The trace count is 5 although
         // the file announces 4: it follows from four base traces and one type-1 record, even one
         // whose pole 5 does not exist.
         EXPECT_EQ(j["connections"], json::parse("[[2, 0, 1], [1, 0, 5]]"));
         EXPECT_EQ(j["traceCount"], 5);   // a placeholder trace keeps the numbering
       }},
      {"NaN in every kind of value",
       Project(std::vector<std::string>{"x0[0]=nan", "Acc_volt=nan", "rotMx[0]=nan", "rotMx[4]=1",
                                        "rotMx[8]=1", "Proj_center_x=nan", "Proj_center_y=0.3",
                                        "Proj_center_z=0.6", "a=3", "b=3", "c=3", "alpha=nan",
                                        "beta=90", "gamma=90"} +
               kBaseTraces + std::vector<std::string>{"theta[1]=nan"}),
       {"The accelerating voltage is not a usable number; 20 kV is used instead.",
        "The orientation matrix holds numbers that are not finite; the identity is used.",
        "The pattern centre holds numbers that are not finite; (0.5, 0.5, 0.5) is used.",
        "The lattice parameters hold numbers that are not finite; 1, 1, 1, 90, 90, 90 is used.",
        "1 band width(s) are not finite numbers; those traces have no band width now."},
       {kCorruptTraces},
       [](const json& j) {
         // The NaN lines stand ahead of the base traces, so "x0[0]=nan" is found before the good
         // x0[0]. One bad number gives up its whole group: the centre loses its usable 0.3 and
         // 0.6, and the lattice its three lengths of 3. The reader's warnings come in a fixed
         // order, followed by that of the table check.
         EXPECT_DOUBLE_EQ(j["accVolt"].get<double>(), 20.0);
         EXPECT_EQ(j["rotMx"], kIdentity);
         EXPECT_EQ(j["pc"], json::parse("[0.5, 0.5, 0.5]"));
         ExpectDefaultLattice(j);
         EXPECT_TRUE(j["traces"][0]["x0"].is_null());   // kept as read, printed as null
         EXPECT_DOUBLE_EQ(j["traces"][1]["theta"].get<double>(), 0.0);
       }},
      {"odd byte count: the last byte is ignored", Project(withVoltage) + "\x01", {}, {},
       [](const json& j) {
         // The extra byte comes after the last CR LF, so it cannot form a UTF-16 unit and leaves
         // no unfinished line behind. No warning is expected.
         EXPECT_DOUBLE_EQ(j["accVolt"].get<double>(), 30.0);
         EXPECT_EQ(j["traceCount"], 4);
       }},
      {"a byte-order mark is part of the first line", std::string("\xFF\xFE", 2) + Project(withVoltage),
       {}, {},
       [](const json& j) {
         // The mark decodes to one more character in front of "Software version=". Keys are found
         // anywhere in the text, so nothing else is disturbed.
         EXPECT_DOUBLE_EQ(j["accVolt"].get<double>(), 30.0);
         EXPECT_EQ(j["traceCount"], 4);
       }},
      {"an 8-bit file reads as no entries", Joined(kVersionLines + withVoltage), {kNoProjectEntries}, {},
       [](const json& j) {
         // Read as UTF-16, two neighbouring letters merge into one unit, so no key can be found.
         // The voltage is therefore the default 20 and not the 30 in the file.
         EXPECT_DOUBLE_EQ(j["accVolt"].get<double>(), 20.0);
         EXPECT_EQ(j["traceCount"], 0);
       }},
      {"binary garbage reads as no entries", garbage, {kNoProjectEntries}, {},
       [](const json& j) {
         EXPECT_EQ(j["traceCount"], 0);
         EXPECT_EQ(j["pc"], json::parse("[0.5, 0.5, 0.5]"));
         ExpectDefaultLattice(j);
       }},
  };

  const fs::path dir = testsupport::ScratchDir();
  testsupport::WriteGreyTiff8(dir / "p.tif", testsupport::Gradient(64, 64));
  const fs::path project = dir / "p.gpd";
  // Reader warnings quote the project's path as the program sees it, so the prefix is built from
  // the same directory that is passed on the command line.
  const std::string prefix = "Project file \"" + project.string() + "\":\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // the program starts. Binary mode keeps CR LF and zero bytes as they are.
    std::ofstream(project, std::ios::binary | std::ios::trunc) << c.bytes;
    testsupport::CommandResult r =
        testsupport::RunCommand("'" + testsupport::VarnexBinary().string() + "' info --json '" +
                                (dir / "p.tif").string() + "'");
    // A failed run ends the whole test here, since without output there is nothing to check; the
    // EXPECT checks below let the remaining cases run.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // With exceptions off, text that is not JSON gives a discarded value, and the next line can
    // then report the raw output.
    const json j = json::parse(r.out, nullptr, /*allow_exceptions=*/false);
    ASSERT_FALSE(j.is_discarded()) << r.out;
    std::vector<std::string> expected;
    // The reader's messages come first and the table check's after them, as in the program's
    // output. Whole lists are compared, so a case with two empty lists also demands that nothing
    // was warned about.
    for (const std::string& w : c.readerWarnings) expected.push_back(prefix + w);
    expected.insert(expected.end(), c.tableWarnings.begin(), c.tableWarnings.end());
    EXPECT_EQ(j["warnings"].get<std::vector<std::string>>(), expected);
    c.check(j);
    // Inspection never writes: the project is left as it was, and no copy is made beside it.
    std::ifstream in(project, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.bytes);
    EXPECT_FALSE(fs::exists(dir / "p.gpd.damaged"));
  }
}

namespace {

// Seven traces: the four base traces and three built from poles, as a saved project has them.
std::vector<std::string> SevenTraceLines() {
  // The counts here must agree with the records below: four base traces plus three type-1
  // connections make 7 traces, and seven connection records follow.
  std::vector<std::string> lines = {"Acc_volt=20.000000", "Nbr_of_lines=7", "Nbr_of_connections=7",
                                    "Nbr_of_connections_for_bands=0"};
  // Starts at 1 to leave out the base list's own "Nbr_of_lines=4". The count of 7 is already in,
  // and a second entry would remain behind when a case removes or changes the first.
  for (size_t i = 1; i < kBaseTraces.size(); ++i) lines.push_back(kBaseTraces[i]);
  // Zeros are enough for traces 4 to 6, because the rebuild computes them from their poles.
  for (int i = 4; i < 7; ++i)
    for (const char* f : {"x0[", "y0[", "a[", "b["})
      lines.push_back(std::string(f) + std::to_string(i) + "]=0.000000");
  // Records 0, 1, 3 and 4 make poles 0 to 3. Records 2, 5 and 6 join poles into traces 4, 5 and 6,
  // and each names only poles made by records above it.
  const char* connections[] = {"2,0,1", "2,2,3", "1,0,1", "2,0,2", "2,1,3", "1,2,3", "1,1,3"};
  for (int i = 0; i < 7; ++i)
    lines.push_back("Connection[" + std::to_string(i) + "]=" + connections[i]);
  for (int i = 0; i < 7; ++i) lines.push_back("OrdersOfReflection[" + std::to_string(i) + "]=1");
  return lines;
}

// Matches at the start of a line only. The prefix should include the equals sign:
// "Nbr_of_connections=" removes that count but leaves "Nbr_of_connections_for_bands=0" in place.
std::vector<std::string> Without(std::vector<std::string> lines, const std::string& prefix) {
  std::erase_if(lines, [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  return lines;
}

// Replaces all occurrences and goes on behind the inserted text, so a replacement that contains
// the searched text, as in the NUL case, does not loop. The searched text must not be empty.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

// Projects that do not read back to what they hold: each is named in a warning (so the window
// keeps a copy before it saves), and what can be read is read. Line ends that are LF alone are
// simply read.
TEST(CliInfoEdgeCases, PartlyReadableProjectsAreWarned) {
  const std::vector<std::string> seven = kVersionLines + SevenTraceLines();
  const std::string whole = Wide(Joined(seven));
  // Two zero bytes form one UTF-16 NUL unit. The count is given because a plain literal would end
  // at its first zero byte.
  const std::string nul = std::string(2, '\0');
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> warnings;   // pieces, one per expected warning, in order
    // The number after the rebuild, so it follows from the connections that were read. With the
    // count cut to 5, records 0 to 4 hold one type-1 record, which gives 4 + 1 = 5 traces. In the
    // NUL case the three type-1 records stand behind the NUL and build nothing, so 4 remain.
    int traceCount;
    int connectionCount;
  };
  // The cases after the first are made from the whole project by one change each. Cutting 8 bytes
  // removes four characters, the "=1" of the last order and its CR LF, so traces and connections
  // are still complete there.
  const Case cases[] = {
      {"the whole project", whole, {}, 7, 7},
      {"LF line ends are read", Replaced(whole, Wide("\r\n"), Wide("\n")), {}, 7, 7},
      {"a NUL unit inside", Replaced(whole, Wide("Connection[2]="), nul + Wide("Connection[2]=")),
       {"NUL character"}, 4, 7},
      {"\"Nbr_of_connections=\" missing", Wide(Joined(Without(seven, "Nbr_of_connections="))),
       {"\"Nbr_of_connections=\" is missing; the 7 \"Connection\" records"}, 7, 7},
      {"\"Nbr_of_lines=\" missing", Wide(Joined(Without(seven, "Nbr_of_lines="))),
       {"\"Nbr_of_lines=\" is missing; the 7 trace records"}, 7, 7},
      {"a count without its records", Wide(Joined(Without(seven, "x0[5]="))),
       {"Of the 7 traces that \"Nbr_of_lines=\" announces, 1 have missing"}, 7, 7},
      {"records beyond the count", Replaced(whole, Wide("Nbr_of_connections=7"), Wide("Nbr_of_connections=5")),
       {"records beyond the 5 that \"Nbr_of_connections=\" announces"}, 5, 5},
      {"an empty value where a number belongs",
       Replaced(whole, Wide("Acc_volt=20.000000"), Wide("Acc_volt=")),
       {"\"Acc_volt=\" holds no number"}, 7, 7},
      {"text ending early", whole.substr(0, whole.size() - 8), {"ends in the middle of a line"}, 7, 7},
      {"a wrapped count is shown as the file holds it",
       Replaced(whole, Wide("Nbr_of_lines=7"), Wide("Nbr_of_lines=99999999999")),
       {"holds 99999999999, but a project has 0 to 500"}, 7, 7},
      {"raw bytes in a count are escaped",
       Replaced(whole, Wide("Nbr_of_connections=7"), Wide("Nbr_of_connections=99999") + std::string("\x01\x00", 2) + Wide("7")),
       {"holds 99999\\x017, which is not a valid number"}, 4, 0},
  };
  const fs::path dir = testsupport::ScratchDir();
  testsupport::WriteGreyTiff8(dir / "p.tif", testsupport::Gradient(64, 64));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(dir / "p.gpd", std::ios::binary | std::ios::trunc) << c.bytes;
    testsupport::CommandResult r = testsupport::RunCommand(
        "'" + testsupport::VarnexBinary().string() + "' info --json '" + (dir / "p.tif").string() + "'");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const json j = json::parse(r.out, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << r.out;
    const auto warnings = j["warnings"].get<std::vector<std::string>>();
    // Warnings that follow from the first (a cut text also leaves counts without records) may
    // come after it; the expected ones come first and in order.
    ASSERT_GE(warnings.size(), c.warnings.size());
    // Without expected pieces the list must be empty. The front element is read only when the
    // check fails, and then there is one.
    if (c.warnings.empty()) {
      EXPECT_TRUE(warnings.empty()) << warnings.front();
    }
    // Warnings are matched by position, which the size check above makes possible. A piece is
    // enough here, so the wording around it may change.
    for (size_t i = 0; i < c.warnings.size(); ++i)
      EXPECT_NE(warnings[i].find(c.warnings[i]), std::string::npos) << warnings[i];
    EXPECT_EQ(j["traceCount"], c.traceCount);
    EXPECT_EQ(j["connections"].size(), size_t(c.connectionCount));
  }
}

// A small file of a large image (4096 x 4096 RGB, 16-bit samples, Deflate: about 115 KB) is read
// row by row into the 8-bit picture, within a few bytes a pixel; where memory runs out the image
// is refused with the message, and the program does not abort.
TEST(CliInfoEdgeCases, LargeDeepTiffStaysWithinMemoryAndRefusesWhenShort) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than any limit allows";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  // Has its own #if because a preprocessor without __has_feature could not parse the call, even
  // behind a && in the line above.
  GTEST_SKIP() << "the address sanitizer reserves more address space than any limit allows";
#endif
#endif
  const fs::path dir = testsupport::ScratchDir();
  const fs::path image = dir / "big.tif";
  testsupport::WriteLargeDeflateRgb16(image, 4096, 4096);
  // Confirms that the fixture really is small on disk: the samples alone unpack to 4096 x 4096 x 3
  // x 2 bytes, about 100 MB.
  ASSERT_LT(fs::file_size(image), 1u << 20);
  // Holds no limit itself, so each run below can put its own ulimit in front. The limit applies to
  // the shell started for that run and to the program in it, not to the test process.
  const std::string varnex = "'" + testsupport::VarnexBinary().string() + "' info --json '" +
                             image.string() + "'";
  // 300 MB of address space: the picture (64 MB), its working copy and the program. Samples held
  // as numbers of their own would need 400 MB more.
  testsupport::CommandResult r = testsupport::RunCommand("ulimit -v 300000; " + varnex);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const json j = json::parse(r.out, nullptr, false);
  ASSERT_FALSE(j.is_discarded());
  EXPECT_EQ(j["image"]["width"], 4096);
  EXPECT_EQ(j["image"]["height"], 4096);
  // Too little for the picture itself: refused, not aborted.
  r = testsupport::RunCommand("ulimit -v 100000; " + varnex);
  // Status 2 is the program's own refusal; an abort would end it by a signal instead.
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_NE(r.err.find("big.tif is not valid image file (there is not enough memory"),
            std::string::npos)
      << r.err;
}

// Hostile and unusual pattern files through the real program: read as the pictures they are, or
// refused with the message and exit status 2, never shown with invented rows and never hanging.
TEST(CliInfoEdgeCases, HostileImagesAreReadOrRefused) {
  const fs::path dir = testsupport::ScratchDir();
  // Returns the whole file as bytes. A file that cannot be opened gives an empty string, and in
  // the table below an empty string means that the image already exists.
  auto bytesOf = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const fs::path data = testsupport::SourceDir() / "tests/data";
  const std::string bmp = bytesOf(data / "ni_r0c0_raw.bmp");
  const std::string gif = bytesOf(data / "ni_r0c0.gif");
  testsupport::WriteGreyTiff8(dir / "plain.tif", testsupport::Gradient(64, 48));
  std::vector<float> ramp(64 * 48);
  // A horizontal ramp, the same in each row: the value grows from 0 at the left to 63/64 at the
  // right.
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i % 64) / 64.0f;
  testsupport::WriteHalfFloatTiff(dir / "half.tif", 64, 48, ramp);
  struct Case {
    const char* file;
    std::string bytes;   // written unless empty (then the file is made above)
    int exitCode;
    const char* reason;  // piece of the refusal on stderr
  };
  // A chunk whose type holds bytes that are not letters, right after the PNG's header chunk.
  const std::string png = bytesOf(testsupport::SourceDir() / "fuzz/corpus/image/grey8.png");
  // The 8 signature bytes and the 25-byte header chunk make 33, so the new chunk lands directly
  // behind them. Its 15 bytes are the length 3, the type, the data "xyz" and four bytes of
  // checksum; the size is passed because the literal contains zero bytes. The message must show
  // the bytes C3 and 01 of the type as [C3][01].
  const std::string badChunk = png.substr(0, 33) + std::string("\0\0\0\3ID\xC3\x01xyz\0\0\0\0", 15) +
                               png.substr(33);
  const Case cases[] = {
      {"topdown.bmp", testsupport::TopDownBmp(bmp), 0, ""},
      {"chunk.png", badChunk, 2, "chunk.png is not valid image file (the PNG is damaged (ID[C3][01]: "},
      {"half.tif", "", 0, ""},
      {"cut.gif", gif.substr(0, gif.size() / 2), 2, "cut.gif is not valid image file (the image is truncated)"},
      {"huffman.jpg", testsupport::JpegWithOversizedHuffmanTable(bytesOf(testsupport::SourceDir() / "fuzz/corpus/image/baseline.jpg")),
       2, "huffman.jpg is not valid image file (the JPEG is damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (!c.bytes.empty()) std::ofstream(dir / c.file, std::ios::binary) << c.bytes;
    // A program that hangs is stopped after 20 seconds, and timeout then returns 124, which
    // matches neither expected status.
    const testsupport::CommandResult r = testsupport::RunCommand(
        "timeout 20 '" + testsupport::VarnexBinary().string() + "' info '" + (dir / c.file).string() + "'");
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    // An empty reason is found at position 0, so for the readable images this check has no effect
    // and the exit status decides.
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    // Bytes taken from a damaged file must not reach the terminal raw: apart from line breaks,
    // only printable ASCII from 0x20 to 0x7E may appear.
    for (unsigned char ch : r.err) EXPECT_TRUE(ch == '\n' || (ch >= 0x20 && ch < 0x7F)) << r.err;
  }
  // A FIFO under the project's name is not waited on: the pattern opens as an empty project.
  ASSERT_EQ(::mkfifo((dir / "plain.gpd").c_str(), 0644), 0);
  // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody does
  // here. If the program waited, the timeout would turn that into a failed status.
  const testsupport::CommandResult r = testsupport::RunCommand(
      "timeout 20 '" + testsupport::VarnexBinary().string() + "' info --json '" +
      (dir / "plain.tif").string() + "'");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const json j = json::parse(r.out, nullptr, false);
  ASSERT_FALSE(j.is_discarded());
  EXPECT_EQ(j["traceCount"], 0);
  ASSERT_EQ(j["warnings"].size(), 1u);
  EXPECT_NE(j["warnings"][0].get<std::string>().find("not a file"), std::string::npos);
}
