// Pattern-centre fit: the zone list, the corner pick, the "Calib." field and the fit on ideal
// patterns projected from a known lattice, orientation and PC.
#include "crystal/pc_calibration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "crystal/lattice_types.h"
#include "document/engine.h"

using namespace varnex;

namespace {

// Radians per degree, the inverse of the constant of the same name in literal_lattice.cpp.
constexpr float kDeg = kPi / 180;

// Right-handed rotation in radians about axis 0, 1 or 2. The element m(axis, axis) isn't written,
// so this needs a default Matrix3d to be the identity.
Matrix3d Rotation(int axis, float angle) {
  const float c = Cosf(angle), s = Sinf(angle);
  Matrix3d m;
  const int i = (axis + 1) % 3, j = (axis + 2) % 3;
  m(i, i) = c;
  m(i, j) = -s;
  m(j, i) = s;
  m(j, j) = c;
  return m;
}

// Crystal-to-detector rotation from three Euler angles about z, x, z.
Matrix3d Orientation(float phi1Deg, float bigPhiDeg, float phi2Deg) {
  // Acts on column vectors, so the factor on the right, phi2, turns the crystal first.
  return Rotation(2, phi1Deg * kDeg) * Rotation(0, bigPhiDeg * kDeg) * Rotation(2, phi2Deg * kDeg);
}

// Cartesian cell vectors: a along x, b in the xy plane (the usual crystallographic setting).
void CellVectors(const LatticeParams& p, Vector3d basis[3]) {
  const double ca = std::cos(p.alpha), cb = std::cos(p.beta), cg = std::cos(p.gamma),
               sg = std::sin(p.gamma);
  // Follows from b . c = |b||c| cos(alpha). Dividing by sin(gamma) rules out gamma of 0 or 180.
  // With alpha = gamma = 90 and beta = 104 it is 0, and c becomes about (-0.242, 0, 0.970) times
  // its length.
  const double cy = (ca - cb * cg) / sg;
  basis[0] = {p.a, 0, 0};
  basis[1] = {float(p.b * cg), float(p.b * sg), 0};
  basis[2] = {float(p.c * cb), float(p.c * cy), float(p.c * std::sqrt(1 - cb * cb - cy * cy))};
}

// All sign and order variants of the index families, each direction once.
std::vector<MillerIndex> ZoneFamilies(const std::vector<MillerIndex>& families) {
  std::vector<MillerIndex> out;
  for (const MillerIndex& f : families) {
    int v[3] = {f.h, f.k, f.l};
    // next_permutation reaches every order only when it starts from the sorted one; it also skips
    // repeats of equal indices.
    std::sort(v, v + 3);
    do {
      for (int signs = 0; signs < 8; ++signs) {
        MillerIndex m{(signs & 1) ? -v[0] : v[0], (signs & 2) ? -v[1] : v[1],
                      (signs & 4) ? -v[2] : v[2]};
        // Negating a zero index gives the same triple again, which this search drops.
        if (std::find(out.begin(), out.end(), m) == out.end()) out.push_back(m);
      }
    } while (std::next_permutation(v, v + 3));
  }
  return out;
}

// The drawn pole set of an "All with" pattern: every zone axis of the families, both senses,
// placed where its gnomonic projection through the PC falls (crossings keep either sign, and a
// direction and its antipode project to the same point).
struct IdealPattern {
  // The model keeps raw pointers into directions and positions, so both vectors must outlive its
  // use and must not grow after construction.
  std::unique_ptr<PatternModel> model = std::make_unique<PatternModel>();
  std::vector<Vector3d> directions;
  std::vector<Vector2f> positions;
  LatticeParams lattice;
  Vector3d pc;

  IdealPattern(const LatticeParams& lat, const Matrix3d& orientation, const Vector3d& pcPattern,
               float yToX, const std::vector<MillerIndex>& families)
      : lattice(lat), pc(pcPattern) {
    Vector3d basis[3];
    CellVectors(lat, basis);
    for (const MillerIndex& m : ZoneFamilies(families)) {
      const Vector3d t = basis[0] * float(m.h) + basis[1] * float(m.k) + basis[2] * float(m.l);
      const Vector3d d = Normalize(orientation * t);
      // The projection divides by d.z, so nearly in-plane directions would land at huge
      // coordinates.
      if (std::fabs(d.z) < 0.05f) continue;   // far outside the pattern
      // Must come before the push_back: the current size is the number the new pole is about to
      // get.
      model->poleIndices[directions.size()] = m;
      directions.push_back(d);
      // With pc = (0.5, 0.5, 0.6) and d = (0.6, 0, 0.8), x is 0.5 + 0.6 * 0.75 = 0.95.
      positions.push_back({pc.x + pc.z * d.x / d.z, pc.y + pc.z * d.y / d.z});
    }
    model->pc = pc;
    model->y_to_x = yToX;
    model->drawnPoleCount = int32_t(directions.size());
    // Taken only after the last push_back, since growth would move the storage.
    model->drawnPoles = directions.data();
    model->drawnPolePositions = positions.data();
    model->selectedSolutionIndex = kCubicP;
  }

  // Index of the direction [uvw] in the drawn set, -1 when it is not there.
  int Find(const MillerIndex& m) const {
    for (int i = 0; i < model->drawnPoleCount; ++i)
      if (model->poleIndices[i] == m) return i;
    return -1;
  }
};

// The families expand to 6 + 12 + 8 + 24 + 24 = 74 directions, which leaves room for a few to be
// dropped near the pattern plane while the automatic pick still has enough.
const std::vector<MillerIndex> kLowIndexFamilies = {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 1, 2},
                                                    {0, 1, 2}};

// Takes degrees for readable case tables and stores radians, which CellVectors and the fit expect.
LatticeParams Lattice(float a, float b, float c, float alphaDeg, float betaDeg, float gammaDeg) {
  return {a, b, c, alphaDeg * kDeg, betaDeg * kDeg, gammaDeg * kDeg};
}

// The copy into std::string supplies the terminator that sscanf needs and a string_view doesn't
// promise. A mismatch is reported but not fatal, and unread components stay at their initial
// value.
Vector3d ParsePcLine(const std::string_view line) {
  Vector3d v{};
  EXPECT_EQ(std::sscanf(std::string(line).c_str(), "PC= %f, %f, %f", &v.x, &v.y, &v.z), 3) << line;
  return v;
}

}  // namespace

// Each case projects a known lattice through a known PC, lets the automatic pick choose four zones
// and checks that the fit recovers that PC. The crystal systems are all covered because the zone
// geometry depends on the cell angles.
TEST(PcCalibration, FitReproducesTheKnownPcOfIdealPatterns) {
  struct Case {
    const char* name;
    LatticeParams lattice;
    Matrix3d orientation;
    Vector3d pc;   // pattern units
    float yToX;
  };
  const Case cases[] = {
      {"cubic a=1, square pattern", Lattice(1, 1, 1, 90, 90, 90), Orientation(12, 8, 21),
       {0.5f, 0.5f, 0.6f}, 1.0f},
      {"cubic a=1, off-centre PC", Lattice(1, 1, 1, 90, 90, 90), Orientation(-33, 14, 40),
       {0.43f, 0.56f, 0.52f}, 1.0f},
      {"cubic silicon, 5:4 pattern", Lattice(5.431f, 5.431f, 5.431f, 90, 90, 90),
       Orientation(25, 20, -10), {0.52f, 0.38f, 0.55f}, 1.25f},
      {"monoclinic cell, beta 104 deg", Lattice(4.2f, 5.1f, 6.3f, 90, 104, 90),
       Orientation(5, 30, 18), {0.47f, 0.52f, 0.7f}, 1.0f},
      // One cell of each of the other crystal systems.
      {"tetragonal cell", Lattice(4.737f, 4.737f, 3.186f, 90, 90, 90), Orientation(17, 36, 8),
       {0.48f, 0.45f, 0.62f}, 1.0f},
      {"hexagonal cell", Lattice(3.209f, 3.209f, 5.211f, 90, 90, 120), Orientation(-21, 27, 33),
       {0.52f, 0.47f, 0.58f}, 1.0f},
      {"rhombohedral cell", Lattice(4.746f, 4.746f, 4.746f, 57.23f, 57.23f, 57.23f),
       Orientation(40, 22, -15), {0.5f, 0.42f, 0.66f}, 1.0f},
      {"orthorhombic cell, 4:3 pattern", Lattice(4.756f, 10.207f, 5.98f, 90, 90, 90),
       Orientation(8, 44, 71), {0.46f, 0.41f, 0.6f}, 4.0f / 3},
      {"triclinic cell", Lattice(6.12f, 10.69f, 5.96f, 97.6f, 107.2f, 77.3f), Orientation(28, 33, 12),
       {0.51f, 0.48f, 0.64f}, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IdealPattern p(c.lattice, c.orientation, c.pc, c.yToX, kLowIndexFamilies);
    // With too few poles the automatic pick would refuse, and the later failures would hide the
    // cause.
    ASSERT_GE(p.model->drawnPoleCount, kMinPolesForAutoPick);
    PcCalibration cal;
    ScriptedDialogs dialogs;
    cal.AutoPickCalibrationZones(*p.model, dialogs);
    EXPECT_TRUE(dialogs.log.empty());
    ASSERT_EQ(cal.zoneCount, 4);

    const PcFitReport report = cal.ComputePcDetermination(*p.model, c.lattice);
    ASSERT_TRUE(report.complete);
    // Two lattice lines and four zone lines come first; the PC line is the last, at index 13.
    ASSERT_EQ(report.lines.count, 14);
    // The fit reports shown units, so the known PC is converted with the pattern's aspect ratio
    // before comparing.
    const Vector3d expected = PcToShown(c.pc, c.yToX);
    const PcFitDetail& f = report.detail;
    EXPECT_TRUE(f.finite);
    EXPECT_NEAR(f.pcShown.x, expected.x, 2e-4f);
    EXPECT_NEAR(f.pcShown.y, expected.y, 2e-4f);
    EXPECT_NEAR(f.pcShown.z, expected.z, 2e-4f);
    // Exact equality: the stored fit must be the reported value, not a second computation.
    EXPECT_EQ(cal.fittedPc, f.pcShown);
    EXPECT_TRUE(cal.HasFit());
    // Both diagonals give the same distance from S to the PC.
    EXPECT_NEAR(f.r, f.rPsi, 2e-4f * std::fabs(f.r));
    // S is the projection of the zone axis S_uvw (or of its antipode).
    Vector3d basis[3];
    CellVectors(c.lattice, basis);
    // Rebuilds the axis from its indices with the same cell and rotation that made the pattern, so
    // the check doesn't rest on the fit's own directions.
    const Vector3d sDir = Normalize(c.orientation * (basis[0] * float(f.sUvw.h) +
                                                     basis[1] * float(f.sUvw.k) +
                                                     basis[2] * float(f.sUvw.l)));
    // Only the ratios x/z and y/z enter, so reversing the axis gives the same point.
    EXPECT_NEAR(f.s.x, c.pc.x + c.pc.z * sDir.x / sDir.z, 1e-4f);
    EXPECT_NEAR(f.s.y, c.pc.y + c.pc.z * sDir.y / sDir.z, 1e-4f);
    // The shown text carries the same fit.
    const Vector3d shown = ParsePcLine(report.lines[13]);
    // Wider than the check on the detail above, because these numbers have been rounded to text
    // and read back.
    EXPECT_NEAR(shown.x, expected.x, 1.5e-3f);
    EXPECT_NEAR(shown.y, expected.y, 1.5e-3f);
    EXPECT_NEAR(shown.z, expected.z, 1.5e-3f);
  }
}

// S_uvw comes from the plane normals of the pairs 1-3 and 2-4. Exchanging one pair negates one
// normal and so S_uvw; exchanging both cancels out. The PC must come out the same either way.
TEST(PcCalibration, ReversingTheZoneAxisOfSLeavesTheFitUnchanged) {
  const LatticeParams cubic = Lattice(1, 1, 1, 90, 90, 90);
  IdealPattern p(cubic, Orientation(-33, 14, 40), {0.43f, 0.56f, 0.52f}, 1.0f, kLowIndexFamilies);
  PcCalibration picked;
  ScriptedDialogs dialogs;
  picked.AutoPickCalibrationZones(*p.model, dialogs);
  ASSERT_EQ(picked.zoneCount, 4);
  const PcFitDetail reference = picked.ComputePcDetermination(*p.model, cubic).detail;

  // Re-enter the same four zones by hand in other orders. Exchanging zones 2 and 4 (or 1 and 3)
  // reverses one of the two plane normals and with it S_uvw.
  struct Order {
    const char* name;
    // Entry i names the picked zone that is entered in place i.
    int zone[4];
    bool reversesS;
  };
  const Order orders[] = {
      {"as picked", {0, 1, 2, 3}, false},
      {"2 and 4 exchanged", {0, 3, 2, 1}, true},
      {"1 and 3 exchanged", {2, 1, 0, 3}, true},
      {"both exchanged", {2, 3, 0, 1}, false},
  };
  for (const Order& o : orders) {
    SCOPED_TRACE(o.name);
    PcCalibration cal;
    for (int i : o.zone) {
      // The position comes from the selected crossing, so it must be selected before the zone is
      // added.
      p.model->selectedPole = picked.zonePoles[i];
      const MillerIndex& m = picked.zoneIndices[i];
      ASSERT_TRUE(cal.AddCalibrationZone(m.h, m.k, m.l, *p.model));
    }
    const PcFitDetail f = cal.ComputePcDetermination(*p.model, cubic).detail;
    const int sign = o.reversesS ? -1 : 1;
    EXPECT_EQ(f.sUvw, (MillerIndex{sign * reference.sUvw.h, sign * reference.sUvw.k,
                                   sign * reference.sUvw.l}));
    for (int i = 0; i < 4; ++i) {
      // Place i now holds picked zone o.zone[i], so the reference angle is looked up through the
      // same permutation.
      const float rho = f.rho[i], ref = reference.rho[o.zone[i]];
      // With S reversed each angle becomes its supplement: 0.6 turns into about 2.542.
      EXPECT_NEAR(rho, o.reversesS ? kPi - ref : ref, 1e-5f) << "zone " << i + 1;
    }
    // Reversal may change the sign of r, so only the magnitude is compared.
    EXPECT_NEAR(std::fabs(f.r), std::fabs(reference.r), 1e-5f);
    EXPECT_NEAR(f.pcShown.x, reference.pcShown.x, 1e-5f);
    EXPECT_NEAR(f.pcShown.y, reference.pcShown.y, 1e-5f);
    EXPECT_NEAR(f.pcShown.z, reference.pcShown.z, 1e-5f);
  }
}

TEST(PcCalibration, PanelLinesBeforeTheFourthZone) {
  PatternModel model;
  // These values are exact in binary, so the expected text depends on the formatting alone.
  const Vector2f positions[] = {{0.25f, 0.125f}, {0.5f, -0.0625f}};
  model.drawnPoleCount = 2;
  model.drawnPolePositions = positions;
  PcCalibration cal;
  cal.fittedPc = {0.5f, 0.4f, 0.6f};   // from an earlier frame with four zones

  model.selectedPole = 0;
  ASSERT_TRUE(cal.AddCalibrationZone(1, 0, 0, model));
  model.selectedPole = 1;
  ASSERT_TRUE(cal.AddCalibrationZone(-1, 1, 2, model));
  PcFitReport report = cal.ComputePcDetermination(model, Lattice(5.431f, 5.431f, 5.431f, 90, 90, 90));
  // Two lattice lines plus one line for each of the two zones entered so far.
  ASSERT_EQ(report.lines.count, 4);
  EXPECT_EQ(report.lines[0], "a, b, c= 5.431, 5.431, 5.431");
  EXPECT_EQ(report.lines[1], "\x80, \x81, \x86= 90.00, 90.00, 90.00");
  EXPECT_EQ(report.lines[2], "1. [1,0,0]; x= 0.250 y=0.125");
  // -0.0625 lies exactly halfway at three decimals; rounding half to even prints -0.062, not
  // -0.063.
  EXPECT_EQ(report.lines[3], "2. [-1,1,2]; x= 0.500 y=-0.062");
  EXPECT_FALSE(report.complete);
  EXPECT_EQ(cal.fittedPc, (Vector3d{0.5f, 0.4f, 0.6f}));   // only a four-zone frame stores a fit

  // The lattice is copied every frame and the zones follow their crossings.
  const Vector2f moved[] = {{0.75f, 0.5f}, {0.5f, -0.0625f}};
  // Only the position table is exchanged. The new x of zone 1 shows that a zone remembers its pole
  // number and reads the position afresh.
  model.drawnPolePositions = moved;
  report = cal.ComputePcDetermination(model, Lattice(3, 4, 5, 80, 95.5f, 120));
  EXPECT_EQ(report.lines[0], "a, b, c= 3.000, 4.000, 5.000");
  EXPECT_EQ(report.lines[1], "\x80, \x81, \x86= 80.00, 95.50, 120.00");
  EXPECT_EQ(report.lines[2], "1. [1,0,0]; x= 0.750 y=0.500");
  // The calibration holds the lattice of the latest call, in radians, while the panel prints
  // degrees.
  EXPECT_FLOAT_EQ(cal.beta, 95.5f * kDeg);
}

// Covers the manual path: a zone needs a selected crossing, takes its number and position, and is
// refused once four are stored.
TEST(PcCalibration, CalibButtonAddsZonesUpToFour) {
  PatternModel model;
  const Vector2f positions[] = {{0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}};
  model.drawnPoleCount = 3;
  model.drawnPolePositions = positions;
  ScriptedDialogs dialogs;
  PcCalibration cal;

  model.selectedPole = -1;   // no crossing selected: nothing to take a position from
  cal.Calibrate("1 0 0", model, dialogs);
  EXPECT_EQ(cal.zoneCount, 0);

  model.selectedPole = 2;
  cal.Calibrate("1 0 0", model, dialogs);
  ASSERT_EQ(cal.zoneCount, 1);
  EXPECT_EQ(cal.zoneIndices[0], (MillerIndex{1, 0, 0}));
  EXPECT_EQ(cal.zonePoles[0], 2);
  EXPECT_EQ(cal.zonePositions[0], (Vector2f{0.5f, 0.6f}));

  model.selectedPole = 1;
  // Three places are free, so the first three texts fill them and "2 2 2" and "3 3 3" are ignored;
  // the last stored zone must then be 1 1 2.
  for (const char* text : {"0 1 1", "-1 1 1", "1 1 2", "2 2 2", "3 3 3"}) cal.Calibrate(text, model, dialogs);
  ASSERT_EQ(cal.zoneCount, 4);
  EXPECT_EQ(cal.zoneIndices[3], (MillerIndex{1, 1, 2}));
  EXPECT_FALSE(cal.AddCalibrationZone(5, 5, 5, model));
  // Neither a missing selection nor a full list raises a message.
  EXPECT_TRUE(dialogs.log.empty());

  cal.Reset();
  EXPECT_EQ(cal.zoneCount, 0);
  // Reset clears the stored pole numbers as well as the count, so nothing of the old zones
  // remains.
  EXPECT_EQ(cal.zonePoles, (std::array<int32_t, 4>{0, 0, 0, 0}));
  EXPECT_FALSE(cal.HasFit());
}

// Entering 0 0 0 asks for the automatic pick. The test shows that it is refused with a message
// while no solution is selected, and fills all four zones once one is.
TEST(PcCalibration, ThreeZerosNeedASelectedSolution) {
  PatternModel model;
  // A hundred crossings are enough for the pick, so in the first half only the missing solution
  // can stop it. They may share one point because only the zone count is checked.
  std::vector<Vector2f> positions(100, {0.5f, 0.5f});
  std::vector<Vector3d> directions(100, {0, 0, 1});
  model.drawnPoleCount = 100;
  model.drawnPolePositions = positions.data();
  model.drawnPoles = directions.data();
  PcCalibration cal;
  ScriptedDialogs dialogs;
  model.selectedSolutionIndex = -1;
  cal.Calibrate("0 0 0", model, dialogs);
  EXPECT_EQ(dialogs.Messages(), std::vector<std::string>{"Please select a solution first!"});
  EXPECT_EQ(cal.zoneCount, 0);

  model.selectedSolutionIndex = kCubicF;
  // The log accumulates, so the earlier message must go before checking that this call adds none.
  dialogs.log.clear();
  cal.Calibrate("0 0 0", model, dialogs);
  EXPECT_TRUE(dialogs.log.empty());
  EXPECT_EQ(cal.zoneCount, 4);
}

// Pins down how incomplete text is read: a missing number repeats the last one, so "1 2" gives 1,
// 2, 2; text that isn't a number reads as 0; an empty field gives three zeros.
TEST(PcCalibration, ParsesTheIndexField) {
  struct Case {
    const char* text;
    MillerIndex expected;
  };
  const Case cases[] = {
      {"1 0 0", {1, 0, 0}},
      {"-1 2 -3", {-1, 2, -3}},
      {"12 0 7", {12, 0, 7}},
      {"0 0 0", {0, 0, 0}},
      {"", {0, 0, 0}},
      {"2", {2, 2, 2}},      // no further blank: the remainder is read again
      {"1 2", {1, 2, 2}},
      {"1 x 3", {1, 0, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseZoneIndices(c.text), c.expected);
  }
}

TEST(PcCalibration, CornerPickTakesTheNearestPolesInCornerOrder) {
  // An 8 x 8 grid of crossings over the pattern; pole 8 * row + col lies at column col, row row.
  std::vector<Vector2f> positions;
  std::vector<Vector3d> directions;
  PatternModel model;
  for (int row = 0; row < 8; ++row)
    for (int col = 0; col < 8; ++col) {
      const int i = row * 8 + col;
      // Columns and rows run from 0.05 to 0.89, so each corner of the pattern has one clearly
      // nearest pole.
      positions.push_back({0.05f + 0.12f * float(col), 0.05f + 0.12f * float(row)});
      directions.push_back({0, 0, 1});
      // The first index equals the pole number, so the stored zone indices reveal which pole was
      // taken.
      model.poleIndices[i] = {i, 1, 2};
    }
  directions[63] = {0, 0, -1};   // a crossing whose cross product points away from the pattern
  struct Case {
    const char* name;
    int poles;
    int zones;
    int picked[4];
  };
  // One crossing below the limit and one at it. The expected poles go round the pattern: (0.05,
  // 0.05), (0.05, 0.89), (0.89, 0.89), (0.89, 0.05). Zones 1-3 and 2-4 are therefore the diagonals
  // the fit needs.
  const Case cases[] = {
      {"63 crossings", 63, 0, {}},
      {"64 crossings", 64, 4, {0, 56, 63, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model.drawnPoleCount = c.poles;
    model.drawnPolePositions = positions.data();
    model.drawnPoles = directions.data();
    PcCalibration cal;
    ScriptedDialogs dialogs;
    cal.AutoPickCalibrationZones(model, dialogs);
    ASSERT_EQ(cal.zoneCount, c.zones);
    if (c.zones == 0) {
      // Too few crossings must leave the list empty and tell the user why.
      EXPECT_EQ(dialogs.Messages(), std::vector<std::string>{"Define at least 20 traces"});
      continue;
    }
    EXPECT_TRUE(dialogs.log.empty());
    for (int z = 0; z < 4; ++z) {
      const int pole = c.picked[z];
      EXPECT_EQ(cal.zonePoles[z], pole);
      EXPECT_EQ(cal.zonePositions[z], positions[pole]);
      // A pole with negative z is stored with all three indices negated, so pole 63 is expected as
      // -63, -1, -2.
      const int sign = directions[pole].z < 0 ? -1 : 1;
      EXPECT_EQ(cal.zoneIndices[z], (MillerIndex{sign * pole, sign * 1, sign * 2}));
    }
  }

  // Equal distances: the first pole in table order wins; a full list takes no more zones.
  positions.push_back(positions[0]);
  directions.push_back({0, 0, 1});
  // Indices unlike the grid's for the duplicate of pole 0, which lies at the same distance from
  // the corner.
  model.poleIndices[64] = {99, 99, 99};
  model.drawnPoleCount = 65;
  // The push_back calls above may have moved the storage, so the pointers are taken again.
  model.drawnPolePositions = positions.data();
  model.drawnPoles = directions.data();
  PcCalibration cal;
  ScriptedDialogs dialogs;
  cal.AutoPickCalibrationZones(model, dialogs);
  EXPECT_EQ(cal.zonePoles[0], 0);
  cal.AutoPickCalibrationZones(model, dialogs);
  EXPECT_EQ(cal.zoneCount, 4);
}

// Four zones can be complete and still fix no PC. Such a set must show its lines, report a
// non-finite result and leave nothing that could be adopted.
TEST(PcCalibration, DegenerateZoneSetsGiveNoFitToAdopt) {
  struct Case {
    const char* name;
    MillerIndex uvw[4];
    Vector2f pos[4];
  };
  // In the first case zones 1 and 3 share x = 0.2, so the slope is infinite. In the second both
  // diagonals have slope 1 and never cross. In the third the plane normals are (0, 0, 1) and (0,
  // 0, -1), whose cross product is zero.
  const Case cases[] = {
      {"vertical diagonal 1-3",
       {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 0, 1}},
       {{0.2f, 0.1f}, {0.1f, 0.9f}, {0.2f, 0.8f}, {0.9f, 0.2f}}},
      {"parallel diagonals",
       {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 0, 1}},
       {{0.0f, 0.0f}, {0.0f, 0.5f}, {1.0f, 1.0f}, {0.5f, 1.0f}}},
      {"all four zones in one plane: S_uvw = 0",
       {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, -1, 0}},
       {{0.1f, 0.1f}, {0.1f, 0.9f}, {0.9f, 0.9f}, {0.9f, 0.1f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PatternModel model;
    model.drawnPoleCount = 4;
    model.drawnPolePositions = c.pos;
    PcCalibration cal;
    // Starting from a valid fit shows that the failed one replaces it; with an empty start the
    // last check would prove little.
    cal.fittedPc = {0.5f, 0.5f, 0.5f};   // a fit from an earlier frame
    for (int i = 0; i < 4; ++i) {
      model.selectedPole = i;
      cal.AddCalibrationZone(c.uvw[i].h, c.uvw[i].k, c.uvw[i].l, model);
    }
    const PcFitReport report = cal.ComputePcDetermination(model, Lattice(1, 1, 1, 90, 90, 90));
    // Complete means that four zones were entered, not that the numbers are usable; that is what
    // finite tells.
    EXPECT_TRUE(report.complete);
    EXPECT_EQ(report.lines.count, 14);   // the construction is still shown
    EXPECT_FALSE(report.detail.finite);
    EXPECT_FALSE(cal.HasFit());
  }
}
