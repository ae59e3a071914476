// The small Cholesky solver of the least-squares fits: solves and inverts the leading block of a
// fixed-size array reading only its lower triangle, and refuses what is not positive definite.
#include "model/small_solve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace varnex;

namespace {

constexpr int kN = 9;

// A random symmetric positive definite n x n block (B B^T + 0.1 I, B with entries of mixed
// scale), the rest of the array and the upper triangle filled with values that must not be read.
void RandomSpd(int n, std::mt19937& rng, double (&a)[kN][kN], double (&full)[kN][kN]) {
  std::uniform_real_distribution<double> u(-1, 1);
  double b[kN][kN];
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) b[i][j] = u(rng) * (1 + 10 * (i == j));
  for (int i = 0; i < kN; ++i)
    for (int j = 0; j < kN; ++j) {
      a[i][j] = 1e6 * (1 + i + j);   // junk
      full[i][j] = 0;
    }
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double s = 0.1 * (i == j);
      for (int k = 0; k < n; ++k) s += b[i][k] * b[j][k];
      full[i][j] = s;
      if (j <= i) a[i][j] = s;
    }
}

TEST(SmallCholesky, SolvesAndInvertsTheLeadingBlockFromItsLowerTriangle) {
  std::mt19937 rng(11);
  for (const int n : {1, 2, 3, 6, 8, 9}) {
    SCOPED_TRACE(n);
    double a[kN][kN], full[kN][kN];
    RandomSpd(n, rng, a, full);
    double b[kN], x[kN];
    for (int i = 0; i < n; ++i) b[i] = double(i) - 2.5;
    SmallCholesky<kN> chol;
    ASSERT_TRUE(chol.Factor(a, n));
    chol.Solve(b, x);
    for (int i = 0; i < n; ++i) {
      double r = 0;
      for (int j = 0; j < n; ++j) r += full[i][j] * x[j];
      EXPECT_NEAR(r, b[i], 1e-10 * (1 + std::fabs(b[i])));
    }
    double inv[kN][kN];
    chol.Inverse(inv);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        double p = 0;
        for (int k = 0; k < n; ++k) p += inv[i][k] * full[k][j];
        EXPECT_NEAR(p, i == j ? 1.0 : 0.0, 1e-10);
        EXPECT_NEAR(inv[i][j], inv[j][i], 1e-12);
      }
  }
}

TEST(SmallCholesky, KnownSystem) {
  // [[4, 2], [2, 3]] x = [2, 5]: x = [-0.5, 2]; inverse [[3, -2], [-2, 4]] / 8.
  double a[2][2] = {{4, 0}, {2, 3}};
  SmallCholesky<2> chol;
  ASSERT_TRUE(chol.Factor(a, 2));
  EXPECT_DOUBLE_EQ(chol.l[0][0], 2);
  EXPECT_DOUBLE_EQ(chol.l[1][0], 1);
  EXPECT_DOUBLE_EQ(chol.l[1][1], std::sqrt(2.0));
  const double b[2] = {2, 5};
  double x[2];
  chol.Solve(b, x);
  EXPECT_NEAR(x[0], -0.5, 1e-15);
  EXPECT_NEAR(x[1], 2, 1e-15);
  double inv[2][2];
  chol.Inverse(inv);
  EXPECT_NEAR(inv[0][0], 3.0 / 8, 1e-15);
  EXPECT_NEAR(inv[1][0], -2.0 / 8, 1e-15);
  EXPECT_NEAR(inv[0][1], -2.0 / 8, 1e-15);
  EXPECT_NEAR(inv[1][1], 4.0 / 8, 1e-15);
}

TEST(SmallCholesky, RefusesWhatIsNotPositiveDefinite) {
  struct Case {
    const char* what;
    double a[3][3];
    double minPivot;
  };
  const Case cases[] = {
      {"singular (rank 2)", {{1, 0, 0}, {1, 1, 0}, {2, 1, 5}}, 0},
      {"indefinite", {{1, 0, 0}, {2, 1, 0}, {0, 0, 1}}, 0},
      {"negative first pivot", {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0},
      {"not a number", {{1, 0, 0}, {0, NAN, 0}, {0, 0, 1}}, 0},
      {"pivot below the floor", {{1, 0, 0}, {0, 1e-310, 0}, {0, 0, 1}}, 1e-300},
  };
  for (const Case& c : cases) {
    SmallCholesky<3> chol;
    EXPECT_FALSE(chol.Factor(c.a, 3, c.minPivot)) << c.what;
  }
  // The same tiny pivot passes without the floor, and a leading block that is definite passes
  // although the full matrix is not.
  SmallCholesky<3> chol;
  EXPECT_TRUE(chol.Factor(cases[4].a, 3, 0));
  EXPECT_TRUE(chol.Factor(cases[1].a, 1));
}

}  // namespace
