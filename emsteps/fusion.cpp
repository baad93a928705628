#include "fusion.h"

#include <cmath>

#include "modulestate.h"

using NEWMAT::Matrix;

double fusionSum(const Matrix& M) {
  double total = 0.0;
  for (int h = 2; h <= N; ++h)
    for (int l = 1; l < h; ++l) total += std::sqrt((M.Column(h) - M.Column(l)).SumSquare());
  return total;
}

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
  for (int k = 1; k <= components; ++k)
    for (int r = 1; r <= q; ++r) x[(k - 1) * q + (r - 1)] = M(r, k);
}
