/*
 * Factorises a small square matrix in place, solves with the factors, and multiplies a packed
 * lower triangle by its transpose. luFactor leaves the multipliers below the diagonal and the
 * upper factor on and above it; luSolve needs that array and pivot unchanged.
 */
#include "smalldense.h"

#include <cmath>
#include <utility>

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
    if (p != j) {
      // Whole rows are swapped, stored multipliers included, which lets luSolve apply every swap
      // to b before it eliminates.
      for (int c = 0; c < m; ++c) std::swap(a[j * m + c], a[p * m + c]);
      det.sign = -det.sign;
    }
    const double d = a[j * m + j];
    // On this exit logAbs covers only the earlier pivots, so sign has to be checked first.
    if (d == 0.0) {
      det.sign = 0;
      return det;
    }
    // For rows (0, 2) and (3, 4) the swap gives -1 and the pivots are 3 and 2: sign -1, logAbs log
    // 6, determinant -6.
    if (d < 0.0) det.sign = -det.sign;
    det.logAbs += std::log(std::fabs(d));
    for (int i = j + 1; i < m; ++i) {
      const double f = a[i * m + j] /= d;
      for (int c = j + 1; c < m; ++c) a[i * m + c] -= f * a[j * m + c];
    }
  }
  return det;
}

void luSolve(const double* lu, const int* pivot, int m, double* b, int cols) {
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
