/*
 * Small matrix kernels that work in arrays supplied by the caller and allocate nothing. One chain
 * is LU: luFactor leaves factors and row swaps that luSolve applies to a right-hand side. The
 * other is Cholesky: marginalCovariance fills a packed triangle, choleskyInPlace overwrites it
 * with its factor, and forwardSolve or inverseFromFactor reads that factor. Sizes are not checked,
 * so each array must already have the length its layout implies.
 */
#include "smalldense.h"

#include <cmath>
#include <utility>

using NEWMAT::SymmetricMatrix;

namespace {

// A pivot below this fraction of its diagonal element means a condition
// number beyond about 1e10: there the factor and newmat's general inverse no
// longer agree to rounding, and the general inverse decides (and raises its
// singular-matrix error where it did).
constexpr double kPivotFloor = 1e-10;

}  // namespace

// For rows (0, 2) and (3, 4) the rows are swapped, giving sign -1, and the pivots are 3 and 2, so
// logAbs is log 6 and the determinant -6.
LuDeterminant luFactor(double* a, int* pivot, int m) {
  LuDeterminant det{0.0, 1};
  for (int j = 0; j < m; ++j) {
    int p = j;
    double largest = std::fabs(a[j * m + j]);
    for (int i = j + 1; i < m; ++i)
      if (std::fabs(a[i * m + j]) > largest) {
        largest = std::fabs(a[i * m + j]);
        p = i;
      }
    pivot[j] = p;
    // Whole rows are swapped, including the multipliers already stored to the left, so luSolve can
    // apply all swaps before it eliminates.
    if (p != j) {
      for (int c = 0; c < m; ++c) std::swap(a[j * m + c], a[p * m + c]);
      det.sign = -det.sign;
    }
    const double d = a[j * m + j];
    // On this exit the later pivot entries are unset and logAbs covers only the earlier columns.
    if (d == 0.0) {
      det.sign = 0;
      return det;
    }
    if (d < 0.0) det.sign = -det.sign;
    det.logAbs += std::log(std::fabs(d));
    for (int i = j + 1; i < m; ++i) {
      // The multiplier is kept in the position it eliminates, as the unit lower triangle's entry.
      const double f = a[i * m + j] /= d;
      for (int c = j + 1; c < m; ++c) a[i * m + c] -= f * a[j * m + c];
    }
  }
  return det;
}

void luSolve(const double* lu, const int* pivot, int m, double* b, int cols) {
  // The swaps must run in the order they were made, since a later one may move a row again.
  for (int j = 0; j < m; ++j)
    if (pivot[j] != j)
      for (int c = 0; c < cols; ++c) std::swap(b[j * cols + c], b[pivot[j] * cols + c]);
  for (int i = 1; i < m; ++i)  // unit lower triangle
    for (int l = 0; l < i; ++l) {
      const double f = lu[i * m + l];
      for (int c = 0; c < cols; ++c) b[i * cols + c] -= f * b[l * cols + c];
    }
  for (int i = m - 1; i >= 0; --i) {
    for (int l = i + 1; l < m; ++l) {
      const double f = lu[i * m + l];
      for (int c = 0; c < cols; ++c) b[i * cols + c] -= f * b[l * cols + c];
    }
    const double d = lu[i * m + i];
    for (int c = 0; c < cols; ++c) b[i * cols + c] /= d;
  }
}

// The inner sum stops at j because row j of L is zero beyond it. Packed L = (2, 1, 3) gives Psi
// with rows (4, 2) and (2, 10).
void lowerTimesTranspose(const double* packedL, int m, double* psi) {
  // Row i of L starts at i(i+1)/2 and has i+1 entries.
  for (int i = 0; i < m; ++i)
    for (int j = 0; j <= i; ++j) {
      const double* Li = packedL + i * (i + 1) / 2;
      const double* Lj = packedL + j * (j + 1) / 2;
      double s = 0.0;
      for (int l = 0; l <= j; ++l) s += Li[l] * Lj[l];
      psi[i * m + j] = psi[j * m + i] = s;
    }
}

void marginalCovariance(const double* Z, int m, int q, const double* Psi, double sigma2,
                        double* zpsi, double* V) {
  for (int j = 0; j < m; ++j)
    for (int c = 0; c < q; ++c) {
      double s = 0.0;
      for (int l = 0; l < q; ++l) s += Z[j * q + l] * Psi[l * q + c];
      zpsi[j * q + c] = s;
    }
  std::size_t idx = 0;
  for (int j = 0; j < m; ++j)
    for (int l = 0; l <= j; ++l, ++idx) {
      double s = 0.0;
      for (int c = 0; c < q; ++c) s += zpsi[j * q + c] * Z[l * q + c];
      // idx follows the packed order, and sigma2 is added on the diagonal only.
      V[idx] = l == j ? s + sigma2 : s;
    }
}

// Works row by row, so each entry needs only finished rows and the finished part of its own.
// Packed (4, 2, 5) becomes (2, 1, 2). The input is lost even when the result is false.
bool choleskyInPlace(double* a, int m) {
  for (int j = 0; j < m; ++j) {
    double* rowj = a + packedSize(j);
    for (int l = 0; l <= j; ++l) {
      const double* rowl = a + packedSize(l);
      double s = rowj[l];
      for (int c = 0; c < l; ++c) s -= rowj[c] * rowl[c];
      if (l < j) {
        rowj[l] = s / rowl[l];
      } else {
        // Still the original diagonal element, as this row's earlier steps wrote only to its left.
        const double diagonal = rowj[j];
        // The comparison is negated so that a NaN also fails it. With a diagonal of 4, what
        // remains must exceed 4e-10.
        if (!(s > kPivotFloor * diagonal) || !std::isfinite(s)) return false;
        rowj[j] = std::sqrt(s);
      }
    }
  }
  return true;
}

void forwardSolve(const double* L, int m, double* x) {
  for (int j = 0; j < m; ++j) {
    const double* row = L + packedSize(j);
    double s = x[j];
    for (int c = 0; c < j; ++c) s -= row[c] * x[c];
    x[j] = s / row[j];
  }
}

void inverseFromFactor(const double* L, int m, double* full, double* work) {
  for (int col = 0; col < m; ++col) {
    // L L' x = e_col: forward from the first nonzero row, then backward.
    for (int j = 0; j < m; ++j) work[j] = 0.0;
    work[col] = 1.0;
    // Entries above col stay zero in the forward solve, so both loops can start at col.
    for (int j = col; j < m; ++j) {
      const double* row = L + packedSize(j);
      double s = work[j];
      for (int c = col; c < j; ++c) s -= row[c] * work[c];
      work[j] = s / row[j];
    }
    for (int j = m - 1; j >= 0; --j) {
      double s = work[j];
      // The backward solve needs L', so it walks down column j of L, one packed row at a time.
      for (int r = j + 1; r < m; ++r) s -= L[packedSize(r) + j] * work[r];
      work[j] = s / L[packedSize(j) + j];
    }
    for (int j = 0; j < m; ++j) full[j * m + col] = work[j];
  }
}

void expandSymmetric(const SymmetricMatrix& S, double* full) {
  const int m = S.Nrows();
  const double* s = S.Store();
  for (int j = 0; j < m; ++j)
    for (int l = 0; l <= j; ++l) {
      const double v = *s++;
      full[j * m + l] = v;
      full[l * m + j] = v;
    }
}

void designTimesPrecision(const double* D, int m, int cols, const double* P, double* U) {
  for (int r = 0; r < cols; ++r)
    for (int l = 0; l < m; ++l) {
      double s = 0.0;
      for (int j = 0; j < m; ++j) s += D[j * cols + r] * P[j * m + l];
      U[r * m + l] = s;
    }
}
