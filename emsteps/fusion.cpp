/*
 * Sums the distances between component means for two storage layouts through one strided loop, and
 * converts between a newmat matrix and the packed vector. The sums take N from the module state,
 * so the means passed in must cover N components.
 */
#include "fusion.h"

#include <cmath>
#include <cstddef>

#include "modulestate.h"

using NEWMAT::Matrix;

namespace {

// Entry (r, k), 0-based, at base[r * rowStride + k * colStride].
double pairwiseDistances(const double* base, int q, std::ptrdiff_t rowStride,
                         std::ptrdiff_t colStride) {
  double total = 0.0;
  for (int h = 1; h < N; ++h)
    for (int l = 0; l < h; ++l) {
      double s = 0.0;
      for (int r = 0; r < q; ++r) {
        const double d = base[r * rowStride + h * colStride] - base[r * rowStride + l * colStride];
        s += d * d;
      }
      total += std::sqrt(s);
    }
  return total;
}

}  // namespace

double fusionSum(const Matrix& M) {
  if (N >= 2 && M.Ncols() < N) throw NEWMAT::IndexException(1, N, M);
  // newmat stores by rows, so going down a column steps by Ncols; the packed form swaps the roles,
  // with strides 1 and q.
  return pairwiseDistances(M.Store(), M.Nrows(), M.Ncols(), 1);
}

double fusionSum(const double* mupar, int q) { return pairwiseDistances(mupar, q, 1, q); }

NEWMAT::ReturnMatrix unpackMeans(const double* x, int q, int components) {
  Matrix M(q, components);
  for (int k = 1; k <= components; ++k)
    for (int r = 1; r <= q; ++r) M(r, k) = x[(k - 1) * q + (r - 1)];
  M.Release();
  return M.ForReturn();
}

void packMeans(const Matrix& M, std::vector<double>& x) {
  const int q = M.Nrows(), components = M.Ncols();
  x.resize(static_cast<std::size_t>(q) * components);
  // With q = 2, M(2, 3) lands at x[(3-1)*2 + 1] = x[5].
  for (int k = 1; k <= components; ++k)
    for (int r = 1; r <= q; ++r) x[(k - 1) * q + (r - 1)] = M(r, k);
}
