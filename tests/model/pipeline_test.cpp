// Recompute pipeline: replay of the log, crossings (fast against the literal scan), band
// derivation through zones, the zone listing and band proposal.
#include "model/pipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "document/editing.h"
#include "document/engine.h"
#include "model/literal_pipeline.h"
#include "support/synthetic_pattern.h"

namespace varnex {
namespace {

constexpr float kDegF = kPi / 180;

Vector3d Rotate(const Vector3d& v, const Vector3d& axis, float angle) {
  // Rodrigues' rotation formula.
  const Vector3d k = Normalize(axis);
  const float c = Cosf(angle), s = Sinf(angle);
  return v * c + Cross(k, v) * s + k * (Dot(k, v) * (1 - c));
}

// Plane normals set directly, as a rebuild would leave them.
void SetNormals(Engine& e, std::initializer_list<Vector3d> normals) {
  int i = 0;
  for (const Vector3d& n : normals) e.model.planeNormal[i++] = Normalize(n);
  e.model.traceCount = i;
}

Vector3d RandomUnit(std::mt19937& rng) {
  std::normal_distribution<float> g;
  return Normalize({g(rng), g(rng), g(rng)});
}

TEST(RebuildTraces, ThreeBaseTracesAndThreeCrossingsGivePolesInLogOrder) {
  Engine e;
  const Trace base[3] = {{0.5f, 0.2f, 1, 0}, {0.3f, 0.5f, 0, 1}, {0.5f, 0.5f, 0.6f, 0.8f}};
  for (int i = 0; i < 3; ++i) e.model.traces[i] = base[i];
  e.model.traceCount = 3;
  const Connection log[3] = {{kPoleAtCrossing, 0, 1}, {kPoleAtCrossing, 0, 2}, {kPoleAtCrossing, 1, 2}};
  for (int i = 0; i < 3; ++i) e.connections[i] = log[i];
  e.connectionCount = 3;
  RebuildTraces(e.model, e);
  ASSERT_EQ(e.poleCount, 3);
  EXPECT_EQ(e.model.traceCount, 3);
  const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    Vector3d expected = PoleFromNormals(e.model.planeNormal[pairs[p][0]], e.model.planeNormal[pairs[p][1]]);
    EXPECT_EQ(e.poles[p], expected);
    EXPECT_GE(e.poles[p].z, 0);
    EXPECT_EQ(e.polePositions[p], SphereToGnomonic(expected, e.model.pc));
  }
  // Pole 0 lies where traces 0 and 1 cross in the pattern: (0.3, 0.2).
  EXPECT_NEAR(e.polePositions[0].x, 0.3f, 1e-5f);
  EXPECT_NEAR(e.polePositions[0].y, 0.2f, 1e-5f);
}

TEST(RebuildTraces, ReplayIsStableAndRecordsBeyondTheTablesKeepTheNumbering) {
  testsupport::SyntheticOptions o;
  Engine e;
  testsupport::BuildSyntheticPattern(e, o);
  const int traces = e.model.traceCount, poles = e.poleCount;
  ASSERT_GT(traces, 7);
  const Vector3d lastNormal = e.model.planeNormal[traces - 1];
  RebuildTraces(e.model, e);
  EXPECT_EQ(e.model.traceCount, traces);
  EXPECT_EQ(e.poleCount, poles);
  EXPECT_EQ(e.model.planeNormal[traces - 1], lastNormal);

  // A corrupt record in the middle of the log names a trace that does not exist; it still makes
  // a (placeholder) pole so that the poles after it keep their numbers.
  Engine bad = e;
  bad.connections[bad.connectionCount - 1] = {kPoleAtCrossing, 499, 7};
  RebuildTraces(bad.model, bad);
  EXPECT_EQ(bad.poleCount, poles);
  EXPECT_EQ(bad.poles[poles - 1], Vector3d{});
  const Connection wrongTrace = {kTraceThroughPoles, 19999, 0};
  bad.connections[bad.connectionCount++] = wrongTrace;
  RebuildTraces(bad.model, bad);
  EXPECT_EQ(bad.model.traceCount, traces + 1);
  EXPECT_EQ(bad.model.planeNormal[traces], Vector3d{});
  EXPECT_TRUE(std::isfinite(bad.model.traces[traces].x0));
  // Records of unknown kind are skipped.
  bad.connections[bad.connectionCount++] = {7, 0, 1};
  RebuildTraces(bad.model, bad);
  EXPECT_EQ(bad.model.traceCount, traces + 1);
}

TEST(ComputeIntersections, MergesCrossingsCloserThanAboutAnEighthOfADegree) {
  struct Case {
    const char* name;
    float offsetDeg;
    int expected;
  };
  const Case cases[] = {
      {"0.05 deg merges", 0.05f, 2},
      {"0.2 deg stays apart", 0.2f, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e;
    // Plane 0 with normal N; planes 1 and 2 contain N and cross plane 0 at z0 and at z1, the
    // offset further along it. Crossings: (0,1) z0, (0,2) z1, (1,2) N.
    const Vector3d N = Normalize({0.1f, -0.3f, -1});
    const Vector3d z0 = Normalize(Cross(N, {1, 0, 0}));
    const Vector3d z1 = Rotate(z0, N, c.offsetDeg * kDegF);
    SetNormals(e, {N, Cross(N, z0), Cross(N, z1)});
    EXPECT_EQ(ComputeIntersections(e.model, e, e.crossingGrid), c.expected);
    EXPECT_EQ(e.intersectionCount, c.expected);
    EXPECT_NEAR(std::fabs(Dot(e.model.intersections[0], z0)), 1, 1e-6f);
    EXPECT_NEAR(std::fabs(Dot(e.model.intersections[c.expected - 1], N)), 1, 1e-6f);
  }
}

TEST(ComputeIntersections, ListsEveryTraceThatPassesWithinTheZoneTolerance) {
  struct Case {
    const char* name;
    float tiltDeg;
    bool listed;
  };
  const Case cases[] = {
      {"on the zone", 0, true},
      {"0.1 deg off", 0.1f, true},
      {"0.13 deg off", 0.13f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e;
    const Vector3d z = Normalize({0.2f, -0.1f, 1});
    const Vector3d n0 = Normalize(Cross(z, {1, 0, 0}));
    const Vector3d n1 = Normalize(Cross(z, {0, 1, 0}));
    const Vector3d inPlane = Normalize(Cross(z, {1, 1, 0}));
    // Tilt the third plane about an axis in it and perpendicular to z: its normal leaves the
    // zone's great circle by the tilt.
    const Vector3d n2 = Rotate(inPlane, Cross(z, inPlane), c.tiltDeg * kDegF);
    SetNormals(e, {n0, n1, n2});
    ComputeIntersections(e.model, e, e.crossingGrid);
    const IntersectionTraces& first = e.model.intersectionTraces[0];
    ASSERT_GE(first.count, 2);
    EXPECT_EQ(first.traces[0], 0);
    EXPECT_EQ(first.traces[1], 1);
    EXPECT_EQ(first.count == 3, c.listed);
    // The position is the gnomonic image of the crossing without a floor.
    const Vector3d& zk = e.model.intersections[0];
    EXPECT_FLOAT_EQ(e.intersectionPositions[0].x, e.model.pc.x + e.model.pc.z * (zk.x / zk.z));
  }
}

TEST(ComputeIntersections, CoincidentPlanesCrossNowhere) {
  Engine e;
  const Vector3d n = Normalize({0.3f, 0.1f, -0.2f});
  SetNormals(e, {n, n, -n});
  EXPECT_EQ(ComputeIntersections(e.model, e, e.crossingGrid), 0);
}

void ExpectSameCrossings(const Engine& fast, const Engine& slow) {
  ASSERT_EQ(fast.intersectionCount, slow.intersectionCount);
  for (int k = 0; k < fast.intersectionCount; ++k) {
    ASSERT_EQ(fast.model.intersections[k], slow.model.intersections[k]) << k;
    const IntersectionTraces& a = fast.model.intersectionTraces[k];
    const IntersectionTraces& b = slow.model.intersectionTraces[k];
    ASSERT_EQ(a.count, b.count) << k;
    for (int i = 0; i < a.count; ++i) ASSERT_EQ(a.traces[i], b.traces[i]) << k;
    ASSERT_EQ(fast.intersectionPositions[k], slow.intersectionPositions[k]) << k;
  }
}

TEST(ComputeIntersections, HashedMergeEqualsTheLiteralScanOnRandomPatterns) {
  std::mt19937 rng(20240611);
  struct Case {
    const char* name;
    int traces;
    int zones;      // planes are drawn through a few shared zone axes, with jitter
    float jitterDeg;
  };
  const Case cases[] = {
      {"random planes", 200, 0, 0},
      {"planes through 12 zones", 150, 12, 0.0f},
      {"planes near 20 zones, jitter at the merge threshold", 200, 20, 0.09f},
      {"planes near 5 zones, jitter on the tolerance", 120, 5, 0.12f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int run = 0; run < 2; ++run) {
      Engine fast;
      Vector3d zones[32];
      for (int z = 0; z < c.zones; ++z) zones[z] = RandomUnit(rng);
      std::uniform_real_distribution<float> u(-1, 1);
      for (int t = 0; t < c.traces; ++t) {
        Vector3d n = RandomUnit(rng);
        if (c.zones > 0) {
          const Vector3d z = zones[t % c.zones];
          n = Normalize(Cross(z, RandomUnit(rng)));
          n = Rotate(n, RandomUnit(rng), u(rng) * c.jitterDeg * kDegF);
        }
        fast.model.planeNormal[t] = n;
      }
      fast.model.traceCount = c.traces;
      Engine slow = fast;
      ComputeIntersections(fast.model, fast, fast.crossingGrid);
      literal::ComputeIntersections(slow);
      ExpectSameCrossings(fast, slow);
    }
  }
}

// Inputs aimed at each way the fast stage finds a merge: slots along the first trace of a pair,
// their overflow lists, the wrap of positions along a trace, the sphere hash for pairs outside
// the bounds of the slots (normals not of unit length, nearly parallel planes), traces with more
// crossings than their fixed list holds, and the full table.
TEST(ComputeIntersections, EveryMergePathEqualsTheLiteralScan) {
  std::mt19937 rng(20261220);
  struct Case {
    const char* name;
    int traces;
    int zones;          // 0: random planes; else planes through zone t % zones, jittered
    float jitterDeg;
    float normalScale;  // lengths of the normals
    int twinEvery;      // every twinEvery-th plane nearly repeats the one before (0: none)
    bool wrapAxis;      // trace 0 is z = 0 and the zones lie near the y axis, where its positions wrap
    int loner = -1;     // this trace is a random plane among planes of one zone
  };
  const Case cases[] = {
      // name                                                  traces zones jitter scale twins wrap
      {"crowded slots: 200 planes through 3 zones",              200,  3,   0.10f, 1.0f,   0,  false},
      {"zones at the wrap of trace 0's positions",               120,  4,   0.09f, 1.0f,   0,  true},
      {"normals 0.1 % long: the hash answers",                   150,  10,  0.09f, 1.001f, 0,  false},
      {"normals 1 % short: the hash answers",                    100,  0,   0.0f,  0.99f,  0,  false},
      {"nearly parallel twins",                                  150,  12,  0.05f, 1.0f,   3,  false},
      {"260 random planes: the table fills",                     260,  0,   0.0f,  1.0f,   0,  false},
      {"a plane across 499 of one zone: its list overflows",      500,  1,   0.0f,  1.0f,   0,  false, 480},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine fast;
    Vector3d zones[16];
    std::uniform_real_distribution<float> u(-1, 1);
    for (int z = 0; z < c.zones; ++z) {
      zones[z] = RandomUnit(rng);
      if (c.wrapAxis) zones[z] = Rotate({0, 1, 0}, RandomUnit(rng), u(rng) * 0.05f * kDegF);
    }
    for (int t = 0; t < c.traces; ++t) {
      Vector3d n = RandomUnit(rng);
      if (c.zones > 0) {
        n = Normalize(Cross(zones[t % c.zones], RandomUnit(rng)));
        n = Rotate(n, RandomUnit(rng), u(rng) * c.jitterDeg * kDegF);
      }
      if (c.twinEvery > 0 && t % c.twinEvery == c.twinEvery - 1)
        n = Rotate(fast.model.planeNormal[t - 1], RandomUnit(rng), u(rng) * 0.001f * kDegF);
      if (c.wrapAxis && t == 0) n = {0, 0, 1};
      if (t == c.loner) n = RandomUnit(rng);
      fast.model.planeNormal[t] = n * c.normalScale;
    }
    fast.model.traceCount = c.traces;
    Engine slow = fast;
    ComputeIntersections(fast.model, fast, fast.crossingGrid);
    literal::ComputeIntersections(slow);
    ExpectSameCrossings(fast, slow);
  }
}

TEST(ComputeIntersections, SyntheticConstructionEqualsTheLiteralScan) {
  const char centrings[] = {'P', 'F', 'I'};
  for (char centring : centrings) {
    SCOPED_TRACE(centring);
    testsupport::SyntheticOptions o;
    o.centring = centring;
    o.orientation = testsupport::EulerOrientation(17, 33, 51);
    o.maxTraces = 60;
    Engine fast;
    testsupport::BuildSyntheticPattern(fast, o);
    Engine slow = fast;
    ComputeIntersections(fast.model, fast, fast.crossingGrid);
    literal::ComputeIntersections(slow);
    ExpectSameCrossings(fast, slow);
    // Zone axes of a real lattice gather many traces.
    int maxMultiplicity = 0;
    for (int k = 0; k < fast.intersectionCount; ++k)
      maxMultiplicity = std::max(maxMultiplicity, fast.model.intersectionTraces[k].count);
    EXPECT_GE(maxMultiplicity, 4);
    EXPECT_LT(fast.intersectionCount, fast.model.traceCount * (fast.model.traceCount - 1) / 2);
  }
}

TEST(DerivedReciprocalLength, SumOfReferenceAndDirectionAlongTheTarget) {
  struct Case {
    const char* name;
    float gr, gd, angleDeg;
  };
  const Case cases[] = {
      {"orthogonal", 0.4f, 0.3f, 90},
      {"acute", 0.35f, 0.5f, 60},
      {"obtuse", 0.25f, 0.25f, 120},
  };
  Engine e;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Vector3d zone = Normalize({0.2f, 0.3f, 0.9f});
    const Vector3d nr = Normalize(Cross(zone, {1, 0, 0}));
    const Vector3d nd = Rotate(nr, zone, c.angleDeg * kDegF);
    const Vector3d gt = nr * c.gr + nd * c.gd;
    SetNormals(e, {nr, nd, Normalize(gt)});
    EXPECT_NEAR(std::fabs(DerivedReciprocalLength(e.model, c.gr, 0, 1, 2)), Length(gt), 1e-5f);
    // The sign of the target's normal does not change the magnitude.
    e.model.planeNormal[2] = -e.model.planeNormal[2];
    EXPECT_NEAR(std::fabs(DerivedReciprocalLength(e.model, c.gr, 0, 1, 2)), Length(gt), 1e-5f);
  }
}

TEST(DeriveBandWidths, WithoutConnectionsTheStoredWidthsStay) {
  Engine e;
  e.model.traceCount = 6;
  for (int t = 0; t < 6; ++t) e.model.theta[t] = 0.01f * float(t + 1);
  DeriveBandWidths(e.model, e);
  for (int t = 0; t < 6; ++t) EXPECT_FLOAT_EQ(e.model.theta[t], 0.01f * float(t + 1));
}

TEST(DeriveBandWidths, ReproducesTheTrueBraggAnglesAlongZones) {
  struct Case {
    const char* name;
    testsupport::CellParameters cell;
    char centring;
  };
  const Case cases[] = {
      {"cubic F", {3.6, 3.6, 3.6, 90, 90, 90}, 'F'},
      {"orthorhombic P", {3.1, 4.4, 5.2, 90, 90, 90}, 'P'},
      {"monoclinic P", {4.1, 5.0, 6.3, 90, 104, 90}, 'P'},
      {"hexagonal P", {3.2, 3.2, 5.2, 90, 90, 120}, 'P'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::SyntheticOptions o;
    o.cell = c.cell;
    o.centring = c.centring;
    o.orientation = testsupport::EulerOrientation(12, 41, 63);
    o.maxTraces = 30;
    o.bandConnections = true;
    Engine e;
    testsupport::SyntheticPattern p = testsupport::BuildSyntheticPattern(e, o);
    ASSERT_GE(p.bandConnectionCount, 5);
    // Every target now carries its true width; every other trace but the measured one has none.
    std::vector<char> target(size_t(p.traceCount), 0);
    for (int i = 0; i < e.bandConnectionCount; ++i) target[e.bandConnections[i].target] = 1;
    for (int t = 0; t < p.traceCount; ++t) {
      SCOPED_TRACE(t);
      if (target[size_t(t)] || t == o.measuredTrace)
        EXPECT_NEAR(e.model.theta[t], p.trueTheta[size_t(t)], 2e-5f * p.trueTheta[size_t(t)] + 1e-7f);
      else
        EXPECT_EQ(e.model.theta[t], 0);
    }
    // A stale width of a non-target is cleared by the next derivation.
    int other = -1;
    for (int t = 0; t < p.traceCount && other < 0; ++t)
      if (!target[size_t(t)] && t != o.measuredTrace) other = t;
    if (other >= 0) {
      e.model.theta[other] = 0.02f;
      DeriveBandWidths(e.model, e);
      EXPECT_EQ(e.model.theta[other], 0);
    }
  }
}

// The reference band's width stands for |G| = n 2 sin(theta) / lambda of its order n: marked as
// order 2, a band of half the width derives the same widths as the first-order one; taken as
// first order it would halve every derived |G| and double the cell with no misfit.
TEST(DeriveBandWidths, TheReferenceBandsOrderOfReflectionCounts) {
  testsupport::SyntheticOptions o;
  o.cell = {3.6, 3.6, 3.6, 90, 90, 90};
  o.centring = 'F';
  o.orientation = testsupport::EulerOrientation(12, 41, 63);
  o.maxTraces = 30;
  o.bandConnections = true;
  Engine first;
  testsupport::SyntheticPattern p = testsupport::BuildSyntheticPattern(first, o);
  ASSERT_GE(p.bandConnectionCount, 5);
  struct Case {
    uint8_t referenceMask;
    uint8_t targetMask;
    float n;       // order of the reference
    float nt;      // order of each target
  };
  const Case cases[] = {{0x01, 0x01, 1, 1}, {0x02, 0x01, 2, 1}, {0x04, 0x01, 3, 1}, {0x02, 0x02, 2, 2},
                        {0x00, 0x01, 1, 1}};
  const int r = first.bandConnections[0].reference;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "reference mask " << int(c.referenceMask) << ", targets " << int(c.targetMask));
    Engine e = first;
    e.model.ordersOfReflection.Fill(c.targetMask);
    e.model.ordersOfReflection[r] = c.referenceMask;
    // Order n: the same |G| from a band with sin(theta) smaller by n.
    e.model.theta[r] = Asinf(Sinf(p.trueTheta[size_t(r)]) / c.n);
    DeriveBandWidths(e.model, e);
    for (int i = 0; i < e.bandConnectionCount; ++i) {
      const int t = e.bandConnections[i].target;
      SCOPED_TRACE(t);
      // Each target's width is that of its own order: n_t 2 sin(theta_t) / lambda is its |G|.
      const float want = Asinf(Sinf(p.trueTheta[size_t(t)]) / c.nt);
      EXPECT_NEAR(e.model.theta[t], want, 5e-5f * want);
    }
  }
}

// A direction band parallel to the target (a slot filled by an unrelated trace after an undo)
// gives the target no width instead of a non-finite one.
TEST(DeriveBandWidths, DegenerateGeometryGivesNoWidthRatherThanNaN) {
  testsupport::SyntheticOptions o;
  o.bandConnections = true;
  Engine e;
  testsupport::BuildSyntheticPattern(e, o);
  ASSERT_GT(e.bandConnectionCount, 1);
  const BandConnection last = e.bandConnections[e.bandConnectionCount - 1];
  for (const Vector3d& n : {e.model.planeNormal[last.target], e.model.planeNormal[last.reference]}) {
    Engine f = e;
    f.model.planeNormal[last.direction] = n;
    DeriveBandWidths(f.model, f);
    EXPECT_TRUE(std::isfinite(f.model.theta[last.target]));
    EXPECT_EQ(f.model.theta[last.target], 0);
  }
}

TEST(DeriveBandWidths, RecordsNamingMissingTracesDeriveNothing) {
  testsupport::SyntheticOptions o;
  o.bandConnections = true;
  Engine e;
  testsupport::BuildSyntheticPattern(e, o);
  ASSERT_GT(e.bandConnectionCount, 1);
  const BandConnection last = e.bandConnections[e.bandConnectionCount - 1];
  e.bandConnections[e.bandConnectionCount - 1].direction = 450;
  DeriveBandWidths(e.model, e);
  EXPECT_EQ(e.model.theta[last.target], 0);
}

// Three traces through one zone axis (pole 0) and a fourth elsewhere, in "All with" mode.
struct ZoneFixture {
  Engine e;
  ZoneFixture() {
    e.workMode = 2;
    const Vector3d z = Normalize({0.1f, 0.1f, 1});
    SetNormals(e, {Normalize(Cross(z, {1, 0, 0})), Normalize(Cross(z, {0, 1, 0})),
                   Normalize(Cross(z, {1, 1, 0})), Normalize({0.9f, 0.1f, 0.2f}),
                   Normalize(Cross(z, {1, -1, 0}))});
    ComputeIntersections(e.model, e, e.crossingGrid);
  }
};

TEST(ProposeBandConnection, ChoosesReferenceTargetAndDirectionAtTheSelectedCrossing) {
  struct Case {
    const char* name;
    std::vector<float> theta;   // per trace 0..4
    BandProposal expected;
  };
  const Case cases[] = {
      {"first width is the reference, first without is the target", {0, 0.02f, 0, 0, 0}, {1, 2, 0}},
      {"all measured: no target", {0.01f, 0.02f, 0.03f, 0, 0.01f}, {-1, -1, -1}},
      {"none measured: no reference", {0, 0, 0, 0.02f, 0}, {-1, -1, -1}},
      {"target after the reference", {0.02f, 0.02f, 0, 0, 0}, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZoneFixture f;
    for (size_t t = 0; t < c.theta.size(); ++t) f.e.model.theta[int(t)] = c.theta[t];
    f.e.model.selectedPole = 0;
    ProposeBandConnection(f.e.model, f.e);
    EXPECT_EQ(f.e.model.zoneTraceCount, 4);
    EXPECT_EQ(f.e.model.bandProposal.reference, c.expected.reference);
    EXPECT_EQ(f.e.model.bandProposal.direction, c.expected.direction);
    EXPECT_EQ(f.e.model.bandProposal.target, c.expected.target);
  }
}

TEST(ProposeBandConnection, KeepsTheReferenceSharedWithThePreviousZone) {
  ZoneFixture f;
  f.e.model.theta[0] = 0.02f;
  f.e.model.theta[2] = 0.03f;
  // The previous zone listed trace 2 (with a width): it stays the reference although trace 0
  // comes first in the new list.
  f.e.model.zoneTraces[0] = 2;
  f.e.model.zoneTraceCount = 1;
  f.e.model.selectedPole = 0;
  ProposeBandConnection(f.e.model, f.e);
  EXPECT_EQ(f.e.model.bandProposal.reference, 2);
  EXPECT_EQ(f.e.model.bandProposal.target, 1);
  EXPECT_EQ(f.e.model.bandProposal.direction, 0);
}

TEST(ProposeBandConnection, TwoTracesOrAnInvalidSelectionProposeNothing) {
  ZoneFixture f;
  f.e.model.theta[0] = 0.02f;
  // A crossing of only two traces.
  int two = -1;
  for (int k = 0; k < f.e.intersectionCount && two < 0; ++k)
    if (f.e.model.intersectionTraces[k].count == 2) two = k;
  ASSERT_GE(two, 0);
  const int selections[] = {two, f.e.intersectionCount, -1};
  for (int s : selections) {
    SCOPED_TRACE(s);
    f.e.model.bandProposal = {1, 2, 3};
    f.e.model.selectedPole = s;
    ProposeBandConnection(f.e.model, f.e);
    EXPECT_EQ(f.e.model.bandProposal.target, -1);
    EXPECT_EQ(f.e.model.bandProposal.reference, -1);
  }
}

TEST(ListTracesAtIntersection, UsesThePoleSetOfTheMode) {
  testsupport::SyntheticOptions o;
  Engine e;
  testsupport::BuildSyntheticPattern(e, o);
  // "Declared": selection indexes the declared poles; pole 0 is T0 x T1.
  e.workMode = 1;
  e.model.selectedPole = 0;
  const int declared = ListTracesAtIntersection(e.model, e);
  ASSERT_GE(declared, 2);
  EXPECT_EQ(e.model.zoneTraces[0], 0);
  EXPECT_EQ(e.model.zoneTraces[1], 1);
  for (int i = 0; i < declared; ++i)
    EXPECT_LT(std::fabs(Dot(e.model.planeNormal[e.model.zoneTraces[i]], e.poles[0])), 0.002f);
  // "All with": the same index names a crossing.
  e.workMode = 2;
  e.model.selectedPole = e.intersectionCount - 1;
  const int all = ListTracesAtIntersection(e.model, e);
  EXPECT_EQ(all, e.model.intersectionTraces[e.intersectionCount - 1].count);
  e.model.selectedPole = e.intersectionCount;
  EXPECT_EQ(ListTracesAtIntersection(e.model, e), 0);
}

}  // namespace
}  // namespace varnex
