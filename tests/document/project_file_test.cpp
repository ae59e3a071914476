// The project file: the exact bytes of a known project, the read-back of every stored field, the
// reading rules and defaults, and what the reader does with damaged files.
#include "document/project_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "crystal/bragg.h"
#include "io/io_test_util.h"
#include "support/test_support.h"

namespace varnex {
namespace {

namespace fs = std::filesystem;
using iotest::Wide;
using iotest::WideLines;

// An engine whose messages are recorded.
struct TestEngine {
  Engine engine;
  ScriptedDialogs dialogs;
  // The engine keeps the address of the member beside it, so a TestEngine must stay where it was
  // built; a copy would still report to the dialogs of the first.
  TestEngine() { engine.dialogs = &dialogs; }
  std::vector<std::string> messages() const { return dialogs.Messages(); }
};

// A small known project: two base traces, one pole step, one band connection.
void FillSmallProject(Engine& e) {
  // rotMx is not set here. The expected lines hold the identity, so they rely on a new engine
  // starting with that matrix.
  e.pattern = {"/data", "grain7", "tif"};
  e.patternLoaded = 1;
  e.mpFile = "";
  e.accVolt = 20.0f;
  e.latticeParams = LatticeParams{};   // 1, 1, 1, 90 degrees
  e.model.pc = {0.5f, 0.4f, 0.75f};
  e.model.traceCount = 2;
  e.model.traces[0] = {0.25f, 0.5f, 0.6f, 0.8f};
  e.model.traces[1] = {0.75f, 0.125f, -0.8f, 0.6f};
  // 0.015625 is 1/64, exact both in binary and in six decimals, so the value read back can be
  // compared with ==.
  e.model.theta[0] = 0.015625f;
  e.model.theta[1] = 0.0f;
  e.model.ordersOfReflection[0] = 1;
  e.model.ordersOfReflection[1] = 3;
  e.connectionCount = 1;
  // Kind 2 is a pole at the crossing of two traces, here 0 and 1. It is written as
  // "Connection[0]=2,0,1".
  e.connections[0] = {2, 0, 1};
  e.bandConnectionCount = 1;
  e.bandConnections[0] = {0, 1, 1};
}

// The lines stand in file order, without line ends: version, settings, counts, PC, matrix, then
// the geometry of each trace, connections, widths, band connections and orders. Angles are in
// degrees here but in radians in the engine. The list serves both as the expected output of the
// writer and as input for the reader, so a change of format must be made here as well.
const std::vector<std::string> kSmallProjectLines = {
    "Software version=1.2.0",
    "GPD file version=1.1",
    "MP_file=",
    "Acc_volt=20.000000",
    "a=1.000000",
    "b=1.000000",
    "c=1.000000",
    "alpha=90.000000",
    "beta=90.000000",
    "gamma=90.000000",
    "Nbr_of_lines=2",
    "Nbr_of_connections=1",
    "Nbr_of_connections_for_bands=1",
    "Proj_center_x=0.500000",
    "Proj_center_y=0.400000",
    "Proj_center_z=0.750000",
    "rotMx[0]=1.000000",
    "rotMx[1]=0.000000",
    "rotMx[2]=0.000000",
    "rotMx[3]=0.000000",
    "rotMx[4]=1.000000",
    "rotMx[5]=0.000000",
    "rotMx[6]=0.000000",
    "rotMx[7]=0.000000",
    "rotMx[8]=1.000000",
    "x0[0]=0.250000",
    "y0[0]=0.500000",
    "a[0]=0.600000",
    "b[0]=0.800000",
    "x0[1]=0.750000",
    "y0[1]=0.125000",
    "a[1]=-0.800000",
    "b[1]=0.600000",
    "Connection[0]=2,0,1",
    "theta[0]=0.015625",
    "theta[1]=0.000000",
    "ConnectionsForBand[0]=0,1,1",
    "OrdersOfReflection[0]=1",
    "OrdersOfReflection[1]=3",
};

TEST(ProjectFile, PathsJoinFolderNameAndExtension) {
  PatternIdentity p{"/data/scans", "grain7", "tif"};
  EXPECT_EQ(ImagePath(p), fs::path("/data/scans/grain7.tif"));
  // The image extension plays no part in the project name, so grain7.tif and grain7.bmp in one
  // folder share one project file.
  EXPECT_EQ(ProjectPath(p), fs::path("/data/scans/grain7.gpd"));
}

TEST(ProjectFile, SmallProjectIsWrittenByteForByte) {
  const fs::path dir = testsupport::ScratchDir();
  TestEngine t;
  FillSmallProject(t.engine);
  // FillSmallProject names a fixed folder; the save has to go to the scratch folder instead.
  t.engine.pattern.folder = dir.string();
  ASSERT_TRUE(SaveProject(t.engine));
  const std::string bytes = iotest::ReadBytes(dir / "grain7.gpd");
  // UTF-16LE without byte-order mark, CR LF line ends.
  ASSERT_GE(bytes.size(), 4u);
  // The length is given because the literal holds NUL bytes; without it the string would end after
  // the "S".
  EXPECT_EQ(bytes.substr(0, 4), std::string("S\0o\0", 4));
  EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\r\0\n\0", 4));
  // This comparison covers the whole file. The two before it make a wrong encoding or line end
  // easy to tell from a wrong value.
  EXPECT_EQ(bytes, WideLines(kSmallProjectLines));
}

TEST(ProjectFile, SmallProjectReadsBack) {
  TestEngine t;
  KeyValueFile f;
  // The bytes come from memory, so this exercises the reading rules alone, without the file
  // handling that ReadProject adds.
  f.LoadBytes(WideLines(kSmallProjectLines));
  ProjectReadReport r = ReadProjectFrom(t.engine, f);
  EXPECT_EQ(r.problems, 0);
  TestEngine expected;
  FillSmallProject(expected.engine);
  const Engine& e = t.engine;
  EXPECT_EQ(e.model.traceCount, 2);
  // Exact equality holds because both sides are the float nearest to the same short decimal.
  EXPECT_EQ(e.model.traces[0], expected.engine.model.traces[0]);
  EXPECT_EQ(e.model.traces[1], expected.engine.model.traces[1]);
  EXPECT_EQ(e.connectionCount, 1);
  EXPECT_EQ(e.connections[0], (Connection{2, 0, 1}));
  EXPECT_EQ(e.bandConnectionCount, 1);
  EXPECT_EQ(e.bandConnections[0], (BandConnection{0, 1, 1}));
  EXPECT_EQ(e.model.theta[0], 0.015625f);
  EXPECT_EQ(e.model.ordersOfReflection[1], 3);
  EXPECT_EQ(e.model.pc, (Vector3d{0.5f, 0.4f, 0.75f}));
  // 90 degrees in the file must arrive as the float nearest to pi/2.
  EXPECT_EQ(e.latticeParams.alpha, 1.5707964f);
  EXPECT_EQ(e.latticeParams.a, 1.0f);
  EXPECT_TRUE(t.messages().empty());
}

// Every stored field, with values that exercise signs, magnitudes and all index ranges.
TEST(ProjectFile, SavedProjectReadsBackToSixDecimals) {
  const fs::path dir = testsupport::ScratchDir();
  TestEngine src;
  Engine& s = src.engine;
  // The name holds a letter outside ASCII, so the save and the read must build the same path from
  // it.
  s.pattern = {dir.string(), "körner", "bmp"};
  s.patternLoaded = 1;
  // Key texts inside the path must not stand in for the lines after it.
  s.mpFile = dir.string() + "/Ni a=3.52 gamma=90 Nbr_of_lines=0/Master pattern Ni 20kV.bmp";
  s.accVolt = 15.5f;
  // The angles go through two conversions, radians to degrees on saving and back on reading, so
  // they are compared with a tolerance below.
  s.latticeParams = {3.524f, 2.4891f, 12.0f, DegToRad(91.25f), DegToRad(104.5f), DegToRad(60.0f)};
  s.model.pc = {0.512345f, 0.701234f, 0.654321f};
  // A rotation about z by 30 degrees, then about x by 10 degrees.
  const float c3 = std::cos(0.5235988f), s3 = std::sin(0.5235988f);
  const float c1 = std::cos(0.17453292f), s1 = std::sin(0.17453292f);
  // Stored row by row. It has to be a true rotation: the reader replaces a matrix that is not
  // orthonormal with the identity, and the comparison would then fail.
  s.model.rotMx = {{c3, -s3, 0, c1 * s3, c1 * c3, -s1, s1 * s3, s1 * c3, c1}};
  // 137 traces give indices of one, two and three digits, so "a[1]" must be told from "a[13]" and
  // "a[136]".
  const int traces = 137;
  s.model.traceCount = traces;
  for (int i = 0; i < traces; ++i) {
    // (a, b) is a unit vector turning by 0.1 rad per trace, more than two full turns in all, so
    // both numbers take both signs. x0 starts at -0.3 and becomes positive later.
    const float phi = 0.1f * float(i);
    s.model.traces[i] = {0.01f * float(i) - 0.3f, 1.25f - 0.007f * float(i), std::cos(phi),
                         std::sin(phi)};
    // A third of the widths are 0; the others run from 0.003 (i = 50) to 0.052 (i = 49).
    s.model.theta[i] = i % 3 == 0 ? 0.0f : 0.001f * float(i % 50) + 0.003f;
    // 37 is odd, so the remainders do not repeat within 256 steps: i = 7 gives 259 % 256 = 3.
    // Trace 0 gets order 0, which survives the read because other orders are not 0; a list of
    // zeros alone would come back as ones.
    s.model.ordersOfReflection[i] = static_cast<uint8_t>((i * 37) % 256);
  }
  // One below the capacity of 2000. The numbers spread over the 16-bit range, ending with {1,
  // 19980, 63537} at i = 1998. Many name traces that do not exist, which the reader accepts
  // without a message.
  s.connectionCount = 1999;
  for (int i = 0; i < s.connectionCount; ++i)
    s.connections[i] = {static_cast<uint16_t>(1 + i % 2), static_cast<uint16_t>(i * 10 % 20000),
                        static_cast<uint16_t>(65535 - i)};
  s.bandConnectionCount = 3;
  // Index 499 is the last a project can hold, as the reader stops at 500 traces. With 137 traces
  // in use it also shows that band connections are stored without a check against the trace count.
  s.bandConnections[0] = {1, 2, 4};
  s.bandConnections[1] = {4, 5, 499};
  s.bandConnections[2] = {499, 0, 7};
  ASSERT_TRUE(SaveProject(s));

  TestEngine dst;
  Engine& d = dst.engine;
  // The second engine is given the identity and nothing else, so the values compared below must
  // come from the file or be derived from it.
  d.pattern = s.pattern;
  ProjectReadReport r = ReadProject(d);
  EXPECT_TRUE(r.fileFound);
  EXPECT_EQ(r.problems, 0);
  EXPECT_TRUE(dst.messages().empty());

  // Six decimals are off by at most half a unit of the last place, 5e-7. The second term allows
  // for float rounding, which grows with the value: for a length of 12 the limit is 5e-7 + 1.2e-6
  // = 1.7e-6.
  auto near6 = [](float a, float b) { return std::fabs(a - b) <= 5e-7f + 1e-7f * std::fabs(b); };
  EXPECT_EQ(d.mpFile, s.mpFile);
  EXPECT_TRUE(near6(d.accVolt, s.accVolt));
  // The wavelength has no line in the file; the reader derives it from the voltage. 15.5 is exact
  // as text and as a float, so the result must be equal to the last bit.
  EXPECT_EQ(d.model.wavelength, ElectronWavelength(15.5f));
  const float* la = &d.latticeParams.a;
  const float* lb = &s.latticeParams.a;
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(near6(la[i], lb[i])) << i << ": " << la[i] << " " << lb[i];
  EXPECT_TRUE(near6(d.model.pc.x, s.model.pc.x));
  EXPECT_TRUE(near6(d.model.pc.y, s.model.pc.y));
  EXPECT_TRUE(near6(d.model.pc.z, s.model.pc.z));
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(near6(d.model.rotMx.m[i], s.model.rotMx.m[i])) << i;
  // A wrong count ends the test here, before the loop compares traces that were never read.
  ASSERT_EQ(d.model.traceCount, traces);
  for (int i = 0; i < traces; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(near6(d.model.traces[i].x0, s.model.traces[i].x0));
    EXPECT_TRUE(near6(d.model.traces[i].y0, s.model.traces[i].y0));
    EXPECT_TRUE(near6(d.model.traces[i].a, s.model.traces[i].a));
    EXPECT_TRUE(near6(d.model.traces[i].b, s.model.traces[i].b));
    EXPECT_TRUE(near6(d.model.theta[i], s.model.theta[i]));
    EXPECT_EQ(d.model.ordersOfReflection[i], s.model.ordersOfReflection[i]);
  }
  ASSERT_EQ(d.connectionCount, s.connectionCount);
  // ASSERT stops at the first difference; records shifted by one would otherwise give nearly two
  // thousand failures.
  for (int i = 0; i < s.connectionCount; ++i) ASSERT_EQ(d.connections[i], s.connections[i]) << i;
  ASSERT_EQ(d.bandConnectionCount, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(d.bandConnections[i], s.bandConnections[i]);
  // The reader asks the next frame to recompute everything.
  EXPECT_TRUE(d.requests.constructionChanged && d.requests.linesChanged && d.requests.pcChanged &&
              d.requests.profileChanged);
}

TEST(ProjectFile, SaveDoesNothingWithoutAPattern) {
  const fs::path dir = testsupport::ScratchDir();
  TestEngine t;
  FillSmallProject(t.engine);
  t.engine.pattern.folder = dir.string();
  // Folder and project are valid, so the cleared flag is the one reason for the save to be
  // refused.
  t.engine.patternLoaded = 0;
  EXPECT_FALSE(SaveProject(t.engine));
  EXPECT_FALSE(fs::exists(dir / "grain7.gpd"));
}

TEST(ProjectFile, FailedSaveKeepsThePreviousFile) {
  const fs::path dir = testsupport::ScratchDir();
  TestEngine t;
  FillSmallProject(t.engine);
  t.engine.pattern.folder = dir.string();
  ASSERT_TRUE(SaveProject(t.engine));
  const std::string before = iotest::ReadBytes(dir / "grain7.gpd");
  // Changes what a save would write. Without it an overwritten file would hold the same bytes and
  // the comparisons below would prove nothing.
  t.engine.model.traceCount = 0;
  // A write-protected project is left alone.
  fs::permissions(dir / "grain7.gpd", fs::perms::owner_read | fs::perms::group_read);
  // The folder is still writable, so the refusal depends on the permissions of the project file
  // itself.
  EXPECT_FALSE(SaveProject(t.engine));
  EXPECT_EQ(iotest::ReadBytes(dir / "grain7.gpd"), before);
  // Write permission comes back first, so the next failure can come from the folder path alone.
  fs::permissions(dir / "grain7.gpd", fs::perms::owner_read | fs::perms::owner_write);
  // A folder path that runs through a file.
  t.engine.pattern.folder = (dir / "grain7.gpd").string();
  // The target is now grain7.gpd/grain7.gpd, and no folder can exist where a file already stands.
  EXPECT_FALSE(SaveProject(t.engine));
  EXPECT_EQ(iotest::ReadBytes(dir / "grain7.gpd"), before);
}

// At Exit and at Load a project that cannot be saved is asked about, naming the file and the
// reason, and may be saved elsewhere through the chooser; declining leaves the old file whole.
TEST(ProjectFile, FailedSaveAtExitOrLoadOffersAnotherPlace) {
  // Both moments must behave alike, and each starts in its own folder with its own engine.
  for (SaveMoment moment : {SaveMoment::kExit, SaveMoment::kLoad}) {
    SCOPED_TRACE(moment == SaveMoment::kExit ? "Exit" : "Load");
    const fs::path dir = testsupport::ScratchDir();
    TestEngine t;
    FillSmallProject(t.engine);
    t.engine.pattern.folder = dir.string();
    // A short marker in place of a project: any write to the protected file would replace it.
    iotest::WriteBytes(dir / "grain7.gpd", "old");
    fs::permissions(dir / "grain7.gpd", fs::perms::owner_read);
    // First declined: nothing written anywhere.
    t.dialogs.answers = {false};
    // One answer is enough because declining ends the matter, and the caller learns from false
    // that the project is still unsaved.
    EXPECT_FALSE(SaveProjectTelling(t.engine, moment));
    ASSERT_EQ(t.dialogs.log.size(), 1u);
    EXPECT_TRUE(t.dialogs.log[0].question);
    // The message must give the full path in quotes and the reason, so the user knows which
    // project is at risk.
    EXPECT_NE(t.dialogs.log[0].text.find("The project could not be saved to \"" +
                                         (dir / "grain7.gpd").string() +
                                         "\": the file is write-protected."),
              std::string::npos)
        << t.dialogs.log[0].text;
    EXPECT_NE(t.dialogs.log[0].text.find("Save the project somewhere else?"), std::string::npos);
    EXPECT_EQ(iotest::ReadBytes(dir / "grain7.gpd"), "old");
    // Then accepted: a place that fails too is named, and the next one is taken.
    t.dialogs.log.clear();
    // Two rounds are scripted. The first yes leads to a path in a folder that was never created,
    // which fails and brings the question again; the second yes leads to elsewhere.gpd, which
    // works and makes the result true.
    t.dialogs.answers = {true, true};
    t.dialogs.savePaths = {(dir / "missing" / "x.gpd").string(), (dir / "elsewhere.gpd").string()};
    EXPECT_TRUE(SaveProjectTelling(t.engine, moment));
    // A save to another place writes the same bytes as a normal one.
    EXPECT_EQ(iotest::ReadBytes(dir / "elsewhere.gpd"), WideLines(kSmallProjectLines));
    EXPECT_EQ(iotest::ReadBytes(dir / "grain7.gpd"), "old");
    // Four entries cover the two rounds. log[2] opens the second round and must explain why the
    // place just chosen did not work.
    ASSERT_EQ(t.dialogs.log.size(), 4u);
    EXPECT_NE(t.dialogs.log[2].text.find("its folder does not exist any more"), std::string::npos)
        << t.dialogs.log[2].text;
  }
}

// "Nbr_of_connections=" n and n records (kind 2 for odd indices, 1 for even ones).
std::vector<std::string> ConnectionLines(int n) {
  // ConnectionLines(2) gives the count line, then "Connection[0]=1,0,1" and "Connection[1]=2,1,2".
  // The numbers follow from the index, so a test can check the last record without a table.
  std::vector<std::string> lines = {"Nbr_of_connections=" + std::to_string(n)};
  for (int i = 0; i < n; ++i)
    lines.push_back("Connection[" + std::to_string(i) + "]=" + std::to_string(1 + i % 2) + "," +
                    std::to_string(i) + "," + std::to_string(i + 1));
  return lines;
}

// The four numbers of traces 0 .. n-1 (all 0), which every trace the count announces must have.
std::vector<std::string> TraceGeometry(int n) {
  std::vector<std::string> lines;
  for (int i = 0; i < n; ++i)
    for (const char* f : {"x0[%d]=0.000000", "y0[%d]=0.000000", "a[%d]=0.000000", "b[%d]=0.000000"}) {
      char line[64];
      // The pattern holds one %d, for the trace index; 64 bytes are ample for the longest name
      // with an int.
      std::snprintf(line, sizeof line, f, i);
      lines.push_back(line);
    }
  return lines;
}

// The left lines stay in front, and this order matters. When a key occurs twice the reader takes
// the first, so a case puts its own "a[3]=0.600000" on the left and the zero that TraceGeometry
// adds for the same key has no effect. The left operand needs its vector type spelled out, as a
// braced list cannot stand beside an operator.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The reading rules of each entry, applied to a project given as lines.
TEST(ProjectFile, ReadingRulesAndDefaults) {
  using Check = std::function<void(const Engine&)>;
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    Check check;
  };
  // Some checks below capture this by reference, so it must outlive the table and the loop that
  // runs them.
  const Matrix3d identity = Matrix3d::Identity();
  const Case cases[] = {
      {"empty project gets every default",
       {"GPD file version=1.1"},
       [&](const Engine& e) {
         // A missing entry and an unusable zero end at the same default: the cases below with a
         // zero voltage and a zero PC expect 20 and 0.5 again.
         EXPECT_EQ(e.accVolt, 20.0f);
         EXPECT_EQ(e.model.wavelength, ElectronWavelength(20.0f));
         EXPECT_EQ(e.model.pc, (Vector3d{0.5f, 0.5f, 0.5f}));
         EXPECT_EQ(e.model.rotMx, identity);
         EXPECT_EQ(e.latticeParams.a, 1.0f);
         EXPECT_EQ(e.latticeParams.gamma, 1.5707964f);
         EXPECT_EQ(e.model.traceCount, 0);
         EXPECT_EQ(e.connectionCount, 0);
         EXPECT_EQ(e.bandConnectionCount, 0);
         EXPECT_EQ(e.mpFile, "");
       }},
      {"alpha 90 degrees reads 1.5707964 rad, a= finds its own line",
       {"a=3.000000", "b=4.000000", "c=5.000000", "alpha=90.000000", "beta=60.000000",
        "gamma=120.000000"},
       [](const Engine& e) {
         // "alpha=", "beta=" and "gamma=" all end in "a=", so a search for that text anywhere in
         // the file could land on an angle. The key has to match from the start of a line.
         EXPECT_EQ(e.latticeParams.a, 3.0f);
         EXPECT_EQ(e.latticeParams.b, 4.0f);
         EXPECT_EQ(e.latticeParams.c, 5.0f);
         EXPECT_EQ(e.latticeParams.alpha, 1.5707964f);
         // Written as the product of degrees and the float factor, because the comparison is exact
         // and a rounded literal might differ in the last bit.
         EXPECT_EQ(e.latticeParams.beta, 60.0f * 0.017453292f);
         EXPECT_EQ(e.latticeParams.gamma, 120.0f * 0.017453292f);
       }},
      {"c=0.005 resets all six lattice parameters",
       {"a=3.000000", "b=4.000000", "c=0.005000", "alpha=80.000000", "beta=70.000000",
        "gamma=100.000000"},
       [](const Engine& e) {
         // The six values stand or fall together: one length that is too small discards the usable
         // a = 3 and the angles as well.
         EXPECT_EQ(e.latticeParams.a, 1.0f);
         EXPECT_EQ(e.latticeParams.c, 1.0f);
         EXPECT_EQ(e.latticeParams.alpha, 1.5707964f);
         EXPECT_EQ(e.latticeParams.beta, 1.5707964f);
       }},
      {"Acc_volt 0 gives 20 kV", {"Acc_volt=0.000000"},
       [](const Engine& e) { EXPECT_EQ(e.accVolt, 20.0f); }},
      {"Acc_volt 30 recomputes the wavelength", {"Acc_volt=30.000000"},
       [](const Engine& e) {
         // The default wavelength belongs to 20 kV, so a new voltage without a new wavelength
         // would leave the two in conflict.
         EXPECT_EQ(e.accVolt, 30.0f);
         EXPECT_EQ(e.model.wavelength, ElectronWavelength(30.0f));
       }},
      {"PC of zeros gives 0.5, 0.5, 0.5",
       {"Proj_center_x=0.000000", "Proj_center_y=0.000000", "Proj_center_z=0.000000"},
       [](const Engine& e) { EXPECT_EQ(e.model.pc, (Vector3d{0.5f, 0.5f, 0.5f})); }},
      {"PC shown in units of the height",
       {"Proj_center_x=0.400000", "Proj_center_y=0.300000", "Proj_center_z=0.600000"},
       [](const Engine& e) {
         EXPECT_EQ(e.model.pc, (Vector3d{0.4f, 0.3f, 0.6f}));
         // The loop below sets y_to_x to 1.25, so y is shown as 0.3 * 1.25 = 0.375 and z as 0.6 *
         // 1.25 = 0.75. x is the same in both forms.
         EXPECT_EQ(e.model.pcShown, (Vector3d{0.4f, 0.3f * 1.25f, 0.6f * 1.25f}));
       }},
      {"zero first row of rotMx gives the identity",
       {"rotMx[0]=0.000000", "rotMx[4]=0.600000", "rotMx[8]=1.000000"},
       [&](const Engine& e) { EXPECT_EQ(e.model.rotMx, identity); }},
      {"orthonormal matrix is kept",
       {"rotMx[0]=0.000000", "rotMx[1]=1.000000", "rotMx[2]=0.000000", "rotMx[3]=-1.000000",
        "rotMx[4]=0.000000", "rotMx[5]=0.000000", "rotMx[6]=0.000000", "rotMx[7]=0.000000",
        "rotMx[8]=1.000000"},
       [](const Engine& e) {
         // rotMx[0] is 0 here too, yet the matrix is kept. The rule for a zero row must look at
         // all three numbers of the row, not just the first.
         EXPECT_EQ(e.model.rotMx, (Matrix3d{{0, 1, 0, -1, 0, 0, 0, 0, 1}}));
       }},
      {"matrix that is not orthonormal becomes the identity",
       {"rotMx[0]=2.000000", "rotMx[4]=1.000000", "rotMx[8]=1.000000"},
       [&](const Engine& e) { EXPECT_EQ(e.model.rotMx, identity); }},
      {"1999 connections accepted", ConnectionLines(1999),
       [](const Engine& e) {
         // The last record has the even index 1998, hence kind 1.
         EXPECT_EQ(e.connectionCount, 1999);
         EXPECT_EQ(e.connections[1998], (Connection{1, 1998, 1999}));
       }},
      {"a full log of 2000 connections is accepted", ConnectionLines(2000),
       [](const Engine& e) {
         // 2000 is the full capacity and is still read; one more and the list is refused, as the
         // test of damaged values shows.
         EXPECT_EQ(e.connectionCount, 2000);
         EXPECT_EQ(e.connections[1999], (Connection{2, 1999, 2000}));
       }},
      {"connection values are cut to 16 bits",
       {"Nbr_of_connections=1", "Connection[0]=65538,-1,70000"},
       [](const Engine& e) { EXPECT_EQ(e.connections[0], (Connection{2, 65535, 4464})); }},
      {"all orders 0 give order 1 everywhere",
       std::vector<std::string>{"Nbr_of_lines=3", "OrdersOfReflection[0]=0",
                                "OrdersOfReflection[1]=0", "OrdersOfReflection[2]=0"} +
           TraceGeometry(3),
       [](const Engine& e) {
         // Order 0 in all the traces counts as "never set", and the whole list becomes 1.
         for (int i = 0; i < 3; ++i) EXPECT_EQ(e.model.ordersOfReflection[i], 1);
       }},
      {"one order 2 keeps the zeros",
       std::vector<std::string>{"Nbr_of_lines=3", "OrdersOfReflection[0]=0",
                                "OrdersOfReflection[1]=2", "OrdersOfReflection[2]=0"} +
           TraceGeometry(3),
       [](const Engine& e) {
         // A single order other than 0 shows that the list was set, so its zeros are real values
         // and stay.
         EXPECT_EQ(e.model.ordersOfReflection[0], 0);
         EXPECT_EQ(e.model.ordersOfReflection[1], 2);
         EXPECT_EQ(e.model.ordersOfReflection[2], 0);
       }},
      {"orders keep their low 8 bits",
       std::vector<std::string>{"Nbr_of_lines=1", "OrdersOfReflection[0]=258"} + TraceGeometry(1),
       [](const Engine& e) { EXPECT_EQ(e.model.ordersOfReflection[0], 2); }},
      {"theta of trace 3 is not mistaken for a[3]",
       std::vector<std::string>{"Nbr_of_lines=4", "a[3]=0.600000", "theta[3]=0.020000",
                                "theta[0]=0", "theta[1]=0", "theta[2]=0"} +
           TraceGeometry(4),
       [](const Engine& e) {
         // "theta[3]=" ends in "a[3]=", the same trap as with the lattice angles. A match inside
         // the line would mix up 0.6 and 0.02.
         EXPECT_EQ(e.model.traces[3].a, 0.6f);
         EXPECT_EQ(e.model.theta[3], 0.02f);
       }},
      {"master-pattern path", {"MP_file=/data/mp/Ni.bmp"},
       [](const Engine& e) { EXPECT_EQ(e.mpFile, "/data/mp/Ni.bmp"); }},
      {"connections naming traces that do not exist stay as read",
       std::vector<std::string>{"Nbr_of_lines=2", "Nbr_of_connections=2", "Connection[0]=2,0,7",
                                "Connection[1]=1,40,41"} +
           TraceGeometry(2),
       [](const Engine& e) {
         // The reader does not compare connections with the trace count. That damage is reported
         // during the load of a pattern, which warns about a corrupted connection table.
         EXPECT_EQ(e.connectionCount, 2);
         EXPECT_EQ(e.connections[0], (Connection{2, 0, 7}));
         EXPECT_EQ(e.connections[1], (Connection{1, 40, 41}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestEngine t;
    // Must be set before the read: the ratio comes from the image, not from the project, and the
    // reader needs it for pcShown.
    t.engine.model.y_to_x = 1.25f;
    std::vector<std::string> lines = {"GPD file version=1.1"};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    KeyValueFile f;
    f.LoadBytes(WideLines(lines));
    ReadProjectFrom(t.engine, f);
    c.check(t.engine);
    // None of these rules may raise a message, not even those that change a value. 70000 cut to 16
    // bits becomes 70000 - 65536 = 4464 in silence. Values that do raise one belong in the next
    // test.
    EXPECT_EQ(t.messages(), std::vector<std::string>());
  }
}

// Damaged files: the reader stores only usable values, says what it did, and never reads past
// its tables.
TEST(ProjectFile, DamagedValuesAreReportedAndReplaced) {
  using Check = std::function<void(const Engine&)>;
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    const char* message;   // a piece of the one expected message
    Check check;
  };
  const Case cases[] = {
      {"negative trace count", {"Nbr_of_lines=-5", "x0[0]=1"}, "no traces were read",
       [](const Engine& e) { EXPECT_EQ(e.model.traceCount, 0); }},
      {"trace count above 500",
       {"Nbr_of_lines=501", "x0[499]=0.250000", "x0[500]=0.750000"}, "the first 500 were read",
       [](const Engine& e) {
         // Traces beyond the limit are dropped and the rest kept: slot 499 is filled, while
         // x0[500] has no place in the table. A count too large for 32 bits ends at the same 500.
         EXPECT_EQ(e.model.traceCount, 500);
         EXPECT_EQ(e.model.traces[499].x0, 0.25f);
       }},
      {"trace count beyond 32 bits", {"Nbr_of_lines=99999999999999"}, "Nbr_of_lines",
       [](const Engine& e) { EXPECT_EQ(e.model.traceCount, 500); }},
      {"connection count above the capacity",
       std::vector<std::string>{"Nbr_of_lines=4", "Nbr_of_connections=2001", "Connection[0]=2,0,1",
                                "Nbr_of_connections_for_bands=1", "ConnectionsForBand[0]=0,1,2"} +
           TraceGeometry(4),
       "Nbr_of_connections=",
       [](const Engine& e) {
         // Unlike traces, an overlong connection list is not cut to its capacity but dropped as a
         // whole.
         EXPECT_EQ(e.connectionCount, 0);
         EXPECT_EQ(e.bandConnectionCount, 1);   // the other list is read as usual
         EXPECT_EQ(e.model.traceCount, 4);
       }},
      {"negative band-connection count", {"Nbr_of_connections_for_bands=-1"},
       "Nbr_of_connections_for_bands=",
       [](const Engine& e) { EXPECT_EQ(e.bandConnectionCount, 0); }},
      {"missing connection record",
       {"Nbr_of_connections=3", "Connection[0]=2,0,1", "Connection[2]=2,1,2"}, "0,0,0",
       [](const Engine& e) {
         // A gap is filled with zeros, so the records after it keep their index. Moving them up
         // would change the place of each in the log.
         EXPECT_EQ(e.connectionCount, 3);
         EXPECT_EQ(e.connections[1], (Connection{0, 0, 0}));
         EXPECT_EQ(e.connections[2], (Connection{2, 1, 2}));
       }},
      {"missing band-connection record",
       {"Nbr_of_connections_for_bands=3", "ConnectionsForBand[0]=0,1,4",
        "ConnectionsForBand[2]=4,2,5"},
       "only the 1 before it",
       [](const Engine& e) {
         // Band connections treat a gap the other way: the list ends before it, and the intact
         // record 2 is given up.
         EXPECT_EQ(e.bandConnectionCount, 1);
         EXPECT_EQ(e.bandConnections[0], (BandConnection{0, 1, 4}));
       }},
      {"voltage not a number", {"Acc_volt=nan"}, "20 kV",
       [](const Engine& e) {
         // Comparisons with nan are false, so a test for "zero or less" would let it through; it
         // needs a check of its own. The wavelength must follow the replaced voltage, or nan would
         // spread from there.
         EXPECT_EQ(e.accVolt, 20.0f);
         EXPECT_EQ(e.model.wavelength, ElectronWavelength(20.0f));
       }},
      {"voltage too large for a float", {"Acc_volt=1e39"}, "20 kV",
       [](const Engine& e) { EXPECT_EQ(e.accVolt, 20.0f); }},
      {"negative voltage", {"Acc_volt=-15.000000"}, "20 kV",
       [](const Engine& e) { EXPECT_EQ(e.accVolt, 20.0f); }},
      {"PC not finite", {"Proj_center_x=inf", "Proj_center_y=0.3", "Proj_center_z=0.6"},
       "pattern centre",
       [](const Engine& e) { EXPECT_EQ(e.model.pc, (Vector3d{0.5f, 0.5f, 0.5f})); }},
      {"rotMx not finite", {"rotMx[0]=nan", "rotMx[4]=1", "rotMx[8]=1"}, "orientation",
       [](const Engine& e) { EXPECT_EQ(e.model.rotMx, Matrix3d::Identity()); }},
      {"lattice not finite",
       {"a=3", "b=3", "c=3", "alpha=-nan", "beta=90", "gamma=90"}, "lattice parameters",
       [](const Engine& e) {
         // One angle that is not a number resets the lengths too, although a, b and c were usable.
         EXPECT_EQ(e.latticeParams.a, 1.0f);
         EXPECT_EQ(e.latticeParams.alpha, 1.5707964f);
       }},
      {"measured band width not finite",
       std::vector<std::string>{"Nbr_of_lines=2", "theta[0]=-nan", "theta[1]=0.020000"} +
           TraceGeometry(2),
       "band width",
       [](const Engine& e) {
         // Widths are judged one by one: the bad one becomes 0 and its neighbour keeps 0.02.
         EXPECT_EQ(e.model.theta[0], 0.0f);
         EXPECT_EQ(e.model.theta[1], 0.02f);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestEngine t;
    std::vector<std::string> lines = {"GPD file version=1.1"};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    KeyValueFile f;
    f.LoadBytes(WideLines(lines));
    ProjectReadReport r = ReadProjectFrom(t.engine, f);
    c.check(t.engine);
    // Exactly one message for one fault, so a repair must not set off further complaints. ASSERT
    // also protects the access to element 0 below.
    ASSERT_EQ(t.messages().size(), 1u);
    EXPECT_EQ(r.problems, 1);
    EXPECT_NE(t.messages()[0].find(c.message), std::string::npos) << t.messages()[0];
  }
}

TEST(ProjectFile, BandWidthsWithoutSolutionAreDerivedAgainSilently) {
  // A derived band whose width had no solution was saved as not-a-number.
  TestEngine t;
  KeyValueFile f;
  f.LoadBytes(WideLines(std::vector<std::string>{"GPD file version=1.1", "Nbr_of_lines=3",
                                                 "theta[0]=0.020000", "theta[1]=0.000000",
                                                 "theta[2]=-nan", "Nbr_of_connections_for_bands=1",
                                                 "ConnectionsForBand[0]=0,1,2"} +
                        TraceGeometry(3)));
  ReadProjectFrom(t.engine, f);
  EXPECT_TRUE(t.messages().empty());
  // The last number of "ConnectionsForBand[0]=0,1,2" names trace 2, so its width belongs to a
  // derived band. It is set to 0 like a damaged measured width, but without the message that one
  // would cause.
  EXPECT_EQ(t.engine.model.theta[2], 0.0f);
  EXPECT_EQ(t.engine.model.theta[0], 0.02f);
}

// Whole files that are not projects, read from disk: a message, the defaults, and a copy of the
// file kept beside it so the next save does not destroy it.
TEST(ProjectFile, FilesThatAreNotProjectsAreKept) {
  std::string garbage;
  // A fixed formula gives the same bytes on each run. 7919 is odd, so all 256 byte values occur,
  // NUL among them.
  for (int i = 0; i < 3000; ++i) garbage.push_back(static_cast<char>((i * 7919 + 13) % 256));
  std::string ascii;
  // The right lines at one byte per character. Read as UTF-16, two letters melt into one unit and
  // no key is found.
  for (const std::string& l : kSmallProjectLines) ascii += l + "\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    bool reported;
  };
  // The last two files differ from a good project by a stray byte at the end and by a mark at the
  // front. Both must be read in full, without a message or a copy. The mark is given with its
  // length, like the other byte strings.
  const Case cases[] = {
      {"8-bit text", ascii, true},
      {"binary garbage", garbage, true},
      {"0-byte file", "", false},
      {"odd byte count", WideLines(kSmallProjectLines) + "\x01", false},
      {"byte-order mark", std::string("\xFF\xFE", 2) + WideLines(kSmallProjectLines), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = testsupport::ScratchDir();
    iotest::WriteBytes(dir / "p.gpd", c.bytes);
    TestEngine t;
    t.engine.pattern = {dir.string(), "p", "tif"};
    t.engine.patternLoaded = 1;
    ProjectReadReport r = ReadProject(t.engine);
    EXPECT_TRUE(r.fileFound);
    // True for garbage as well: it says that the bytes could be read, not that they made a
    // project.
    EXPECT_TRUE(r.fileRead);
    if (c.reported) {
      // Two messages in a fixed order: what is wrong with which file, then where the copy was put.
      ASSERT_EQ(t.messages().size(), 2u);
      EXPECT_NE(t.messages()[0].find("holds no project entries"), std::string::npos);
      EXPECT_NE(t.messages()[0].find(dir.string()), std::string::npos);
      EXPECT_EQ(r.keptCopy, dir / "p.gpd.damaged");
      EXPECT_NE(t.messages()[1].find("p.gpd.damaged"), std::string::npos);
      EXPECT_EQ(t.engine.model.traceCount, 0);
      EXPECT_EQ(t.engine.accVolt, 20.0f);
      // The next save replaces the project; the copy keeps the file as it was.
      ASSERT_TRUE(SaveProject(t.engine));
      // The copy must hold the bytes of the damaged file, not of the project that has just
      // replaced it.
      EXPECT_EQ(iotest::ReadBytes(dir / "p.gpd.damaged"), c.bytes);
      // A second damaged read picks the next free name.
      iotest::WriteBytes(dir / "p.gpd", c.bytes);
      // The first copy is still there and must not be overwritten, so the name gets a number.
      EXPECT_EQ(ReadProject(t.engine).keptCopy, dir / "p.gpd.damaged-2");
    } else {
      EXPECT_TRUE(t.messages().empty());
      EXPECT_TRUE(r.keptCopy.empty());
      EXPECT_FALSE(fs::exists(dir / "p.gpd.damaged"));
      // The 0-byte file holds nothing to lose and counts as an empty project. The other two hold
      // the small project with its 2 traces.
      if (!c.bytes.empty()) {
        EXPECT_EQ(t.engine.model.traceCount, 2);
      }
    }
  }
}

// A project file that reads only in part (counts missing, text cut at a NUL or mid-line) is kept
// as it was before the next save writes what could be read; an LF-only file is read whole and
// needs no copy.
TEST(ProjectFile, PartlyReadableProjectsAreKeptBeforeTheNextSave) {
  // rfind with position 0 tests the start of the line alone. The prefixes passed in end with "=",
  // so "Nbr_of_connections=" does not also remove "Nbr_of_connections_for_bands=".
  auto without = [](const std::string& prefix) {
    std::vector<std::string> lines;
    for (const std::string& l : kSmallProjectLines)
      if (l.rfind(prefix, 0) != 0) lines.push_back(l);
    return WideLines(lines);
  };
  std::string lf;
  for (const std::string& l : kSmallProjectLines) lf += l + "\n";
  const std::string whole = WideLines(kSmallProjectLines);
  struct Case {
    const char* name;
    std::string bytes;
    bool kept;
    int32_t traces, connections;
  };
  // With a count line gone, the expected 2 and 1 must come from the records themselves. The NUL
  // goes in at byte 200, an even place between two units, right after the "b=" line; reading ends
  // there, before any count, hence 0 and 0. Cutting 6 bytes takes the last "3" and its line end,
  // which leaves "OrdersOfReflection[1]=" without a value.
  const Case cases[] = {
      {"LF line ends", Wide(lf), false, 2, 1},
      {"no \"Nbr_of_connections=\"", without("Nbr_of_connections="), true, 2, 1},
      {"no \"Nbr_of_lines=\"", without("Nbr_of_lines="), true, 2, 1},
      {"NUL unit inside", whole.substr(0, 200) + std::string(2, '\0') + whole.substr(200), true, 0, 0},
      {"cut mid-line", whole.substr(0, whole.size() - 6), true, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = testsupport::ScratchDir();
    iotest::WriteBytes(dir / "p.gpd", c.bytes);
    TestEngine t;
    t.engine.pattern = {dir.string(), "p", "tif"};
    t.engine.patternLoaded = 1;
    ProjectReadReport r = ReadProject(t.engine);
    EXPECT_EQ(t.engine.model.traceCount, c.traces);
    EXPECT_EQ(t.engine.connectionCount, c.connections);
    // The save comes before the search for the copy, so the bytes must have been set aside by the
    // time the project is overwritten.
    ASSERT_TRUE(SaveProject(t.engine));
    if (c.kept) {
      ASSERT_FALSE(t.messages().empty());
      // The notice about the copy is the last message; what was found wrong may be reported before
      // it.
      EXPECT_NE(t.messages().back().find("p.gpd.damaged"), std::string::npos);
      EXPECT_EQ(iotest::ReadBytes(dir / "p.gpd.damaged"), c.bytes);
    } else {
      EXPECT_EQ(t.messages(), std::vector<std::string>());
      EXPECT_TRUE(r.keptCopy.empty());
      // Read whole: the save writes the same project, with CR LF.
      EXPECT_EQ(iotest::ReadBytes(dir / "p.gpd"), whole);
    }
  }
}

TEST(ProjectFile, MissingOrUnreadableProjects) {
  const fs::path dir = testsupport::ScratchDir();
  TestEngine t;
  // patternLoaded is not set: reading works without it, whereas SaveProject refuses.
  t.engine.pattern = {dir.string(), "p", "tif"};
  // Missing: an empty project, nothing reported.
  ProjectReadReport r = ReadProject(t.engine);
  EXPECT_FALSE(r.fileFound);
  EXPECT_TRUE(t.messages().empty());
  EXPECT_EQ(t.engine.accVolt, 20.0f);
  // Read-only inspection of a damaged file makes no copy.
  iotest::WriteBytes(dir / "p.gpd", "plain text");
  r = ReadProject(t.engine, /*keepDamagedCopy=*/false);
  // The damage is still reported, with one message instead of two, as there is no copy to
  // announce.
  EXPECT_TRUE(r.keptCopy.empty());
  EXPECT_EQ(t.messages().size(), 1u);
  // Frees the name, so that a folder can take the place of the file.
  fs::remove(dir / "p.gpd");
  // A folder where the project should be: reported, left alone.
  fs::create_directory(dir / "p.gpd");
  t.dialogs.log.clear();
  r = ReadProject(t.engine);
  // Found but not read: this pair tells an unusable project from a missing one, where fileFound is
  // false.
  EXPECT_TRUE(r.fileFound);
  EXPECT_FALSE(r.fileRead);
  ASSERT_EQ(t.messages().size(), 1u);
  EXPECT_NE(t.messages()[0].find("not a file"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(dir / "p.gpd"));
}

TEST(ProjectFile, ReadingOverwritesThePreviousProjectsCountsAndVoltage) {
  TestEngine t;
  FillSmallProject(t.engine);
  // FillSmallProject leaves 20, which is also the default. With 30 a voltage carried over from the
  // old project becomes visible.
  t.engine.accVolt = 30;
  KeyValueFile f;
  f.LoadBytes(WideLines({"GPD file version=1.1", "Nbr_of_lines=1"}));
  ReadProjectFrom(t.engine, f);
  EXPECT_EQ(t.engine.model.traceCount, 1);
  // The new file has no line for either list, and the old engine held one record in each. A
  // missing count must clear the list, not leave it alone.
  EXPECT_EQ(t.engine.connectionCount, 0);
  EXPECT_EQ(t.engine.bandConnectionCount, 0);
  EXPECT_EQ(t.engine.accVolt, 20.0f);
  // The file announces one trace but gives no geometry, so the slot must be emptied; otherwise the
  // old trace at (0.25, 0.5) would appear in the new project.
  EXPECT_EQ(t.engine.model.traces[0], Trace{});
}

}  // namespace
}  // namespace varnex
