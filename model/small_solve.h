// Small dense symmetric positive definite systems, as the normal equations of the least-squares
// fits (band model, lattice, pattern centre) give them: the Cholesky factor of the leading n x n
// block of an N x N array, solves with it, and the inverse (the covariance of a fit).
//
//   SmallCholesky<8> chol;
//   if (chol.Factor(a, n)) chol.Solve(g, step);         // a step = g
//   if (chol.Factor(a, n)) chol.Inverse(covariance);
//
// Fixed size, no allocation; only the lower triangle of `a` is read.
#pragma once

#include <cmath>

namespace varnex {

template <int N>
struct SmallCholesky {
  int n = 0;
  double l[N][N];   // lower triangle: a = l l^T

  // False when a pivot is not above minPivot (not positive definite, or not finite).
  bool Factor(const double (*a)[N], int size, double minPivot = 0) {
    n = size;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j <= i; ++j) {
        double s = a[i][j];
        for (int k = 0; k < j; ++k) s -= l[i][k] * l[j][k];
        if (i == j) {
          if (!(s > minPivot)) return false;
          l[i][i] = std::sqrt(s);
        } else {
          l[i][j] = s / l[j][j];
        }
      }
    return true;
  }

  // x = a^-1 b (x may not alias b).
  void Solve(const double* b, double* x) const {
    double z[N];
    for (int i = 0; i < n; ++i) {
      double s = b[i];
      for (int k = 0; k < i; ++k) s -= l[i][k] * z[k];
      z[i] = s / l[i][i];
    }
    for (int i = n - 1; i >= 0; --i) {
      double s = z[i];
      for (int k = i + 1; k < n; ++k) s -= l[k][i] * x[k];
      x[i] = s / l[i][i];
    }
  }

  // The leading n x n block of inverse = a^-1, column by column.
  void Inverse(double (*inverse)[N]) const {
    for (int c = 0; c < n; ++c) {
      double e[N] = {}, column[N];
      e[c] = 1;
      Solve(e, column);
      for (int r = 0; r < n; ++r) inverse[r][c] = column[r];
    }
  }
};

}  // namespace varnex
