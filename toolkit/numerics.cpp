#include "numerics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

using NEWMAT::ColumnVector;
using NEWMAT::Matrix;
using NEWMAT::SymmetricMatrix;

namespace {
constexpr double kLog2Pi = 1.8378770664093453;  // the double nearest to log(2 pi)
}

double dmvnorm(const ColumnVector& x, const ColumnVector& mu, const SymmetricMatrix& P,
               bool logd) {
  const int p = mu.Nrows();
  // The log-determinant directly: the determinant itself over- or underflows
  // for long series with small variances.
  const NEWMAT::LogAndSign ld = P.LogDeterminant();
  double logdet;
  if (ld.Sign() > 0)
    logdet = ld.LogValue();
  else if (ld.Sign() == 0)
    logdet = -std::numeric_limits<double>::infinity();
  else
    logdet = std::numeric_limits<double>::quiet_NaN();
  const ColumnVector r = x - mu;
  const double quad = ((r.t() * P) * r).AsScalar();
  const double value = (logdet + (-p) * kLog2Pi - quad) * 0.5;
  return logd ? value : std::exp(value);
}

NEWMAT::ReturnMatrix order(const ColumnVector& x) {
  const int len = x.Nrows();
  std::vector<int> pos(len);
  std::iota(pos.begin(), pos.end(), 1);
  // Decreasing, ties in ascending position; NaN keys go last so that the
  // result is still a permutation.
  std::stable_sort(pos.begin(), pos.end(), [&x](int a, int b) {
    const double xa = x(a), xb = x(b);
    if (std::isnan(xb)) return !std::isnan(xa);
    return xa > xb;
  });
  ColumnVector o(len);
  for (int i = 1; i <= len; ++i) o(i) = pos[i - 1];
  o.Release();
  return o.ForReturn();
}

double prod(const ColumnVector& x) {
  double result = 1.0;
  for (int i = 1; i <= x.Nrows(); ++i) result *= x(i);
  return result;
}

namespace {
template <class F>
NEWMAT::ReturnMatrix elementwise(const ColumnVector& x, F f) {
  ColumnVector out(x.Nrows());
  for (int i = 1; i <= x.Nrows(); ++i) out(i) = f(x(i));
  out.Release();
  return out.ForReturn();
}
}  // namespace

NEWMAT::ReturnMatrix logVector(const ColumnVector& x) {
  return elementwise(x, [](double v) { return std::log(v); });
}

NEWMAT::ReturnMatrix expVector(const ColumnVector& x) {
  return elementwise(x, [](double v) { return std::exp(v); });
}

NEWMAT::ReturnMatrix absVector(const ColumnVector& x) {
  return elementwise(x, [](double v) { return std::fabs(v); });
}

NEWMAT::ReturnMatrix deleteRow(const Matrix& M, int k) {
  const int r = M.Nrows(), c = M.Ncols();
  if (k < 1 || k > r) throw NEWMAT::IndexException(k, M);
  Matrix out(r - 1, c);
  for (int i = 1, o = 1; i <= r; ++i) {
    if (i == k) continue;
    for (int j = 1; j <= c; ++j) out(o, j) = M(i, j);
    ++o;
  }
  out.Release();
  return out.ForReturn();
}

bool iselement(int v, const ColumnVector& x) {
  bool found = false;
  for (int i = 1; i <= x.Nrows(); ++i) found = found || x(i) == static_cast<double>(v);
  return found;
}

double logpenpi(const ColumnVector& x, double a) {
  const ColumnVector logs = logVector(x);
  double sum = 0.0;
  for (int k = 1; k <= logs.Nrows(); ++k) sum += logs(k);
  return x.Nrows() * std::log(a) + (a - 1.0) * sum;
}

// 32-bit factorial. Unsigned arithmetic wraps where signed overflow would be
// undefined; the result is the two's-complement value a wrapping int gives.
// From 34! on, 2^32 divides the product, so the wrapped value stays 0.
int fak(int n) {
  std::uint32_t result = 1;
  for (int i = 2; i <= n && result != 0; ++i) result *= static_cast<std::uint32_t>(i);
  return static_cast<int>(static_cast<std::int32_t>(result));
}

int bincoeff(int n, int k) {
  // n - k in 64 bits, then clamped to 0 ... 34 where fak takes the same value.
  const std::int64_t nk = std::min<std::int64_t>(
      std::max<std::int64_t>(static_cast<std::int64_t>(n) - k, 0), 34);
  const std::int64_t numerator = fak(n);
  const std::int64_t denominator =
      static_cast<std::int64_t>(fak(k)) * static_cast<std::int64_t>(fak(static_cast<int>(nk)));
  const std::int32_t d32 = static_cast<std::int32_t>(static_cast<std::uint32_t>(denominator));
  if (d32 == 0) return 0;  // a factorial that wrapped to 0: there is no quotient
  return static_cast<int>(static_cast<std::int32_t>(
      static_cast<std::uint32_t>(numerator / static_cast<std::int64_t>(d32))));
}

double rounddigits(double x, int d) {
  const double scale = std::pow(10.0, d);
  return std::round(x * scale) / scale;
}
