// R's headers come in on purpose: our Rf_nlevels overload has to live beside
// R's Rf_nlevels(SEXP) in one translation unit.
#include "rapi.h"

#include "samplerhelpers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "errors.h"

using NEWMAT::ColumnVector;
using NEWMAT::Matrix;

ColumnVector rmvnorm(const Matrix& mu, const Matrix& Sigma) {
  const int d = mu.Nrows();
  ColumnVector x(d);
  x(d) = Rf_rnorm(mu(d, 1), std::sqrt(Sigma(d, d)));
  // Component n is drawn given components n + 1 to d already in x, so the loop must run downwards.
  // With mu = 0, Sigma = (2 1; 1 1) and x(2) = 3, A is 1, so x(1) has mean 3 and variance 2 - 1 =
  // 1.
  for (int n = d - 1; n >= 1; --n) {
    const Matrix s = Sigma.SubMatrix(n, n, n + 1, d);
    const Matrix G = Sigma.SubMatrix(n + 1, d, n + 1, d).i();
    const Matrix A = s * G;
    const Matrix drawn = x.Rows(n + 1, d);
    const Matrix centre = mu.SubMatrix(n + 1, d, 1, 1);
    const double mean = mu(n, 1) + (A * (drawn - centre)).AsScalar();
    const double var = Sigma(n, n) - (A * s.t()).AsScalar();
    x(n) = Rf_rnorm(mean, std::sqrt(var));
  }
  return x;
}

ColumnVector seq(int a, int b) {
  ColumnVector v(b - a + 1);
  for (int i = 1; i <= v.Nrows(); ++i) v(i) = a + i - 1;
  return v;
}

int Rf_nlevels(const ColumnVector& v) {
  const int len = v.Nrows();
  if (len <= 1) return 1;
  // Sorting instead of comparing every pair: NaN equals nothing, so each NaN
  // counts once and stays out of the sort.
  std::vector<double> values;
  values.reserve(len);
  int nans = 0;
  for (int i = 1; i <= len; ++i) {
    if (std::isnan(v(i)))
      ++nans;
    else
      values.push_back(v(i));
  }
  std::sort(values.begin(), values.end());
  // unique drops only adjacent repeats, so it relies on the sort: (2, NaN, 2, NaN) gives one
  // number plus two NaNs, hence 3.
  const int distinct = static_cast<int>(std::unique(values.begin(), values.end()) - values.begin());
  return distinct + nans;
}

Matrix clusterspecific(const Matrix& W, const ColumnVector& lab, int j) {
  const int rows = W.Nrows(), cols = W.Ncols();
  const double label = j;
  std::vector<int> members;
  for (int i = 1; i <= cols; ++i)
    if (lab(i) == label) members.push_back(i);
  Matrix out(rows, static_cast<int>(members.size()));
  for (int c = 1; c <= out.Ncols(); ++c) out.Column(c) = W.Column(members[c - 1]);
  return out;
}

int walkCumulative(const ColumnVector& p, double u) {
  const int len = p.Nrows();
  int k = 1;
  double c = p(1);
  // For p = (0.2, 0.5, 0.3) and u = 0.6 the sum runs 0.2, 0.7 and the walk stops at k = 2.
  while (u > c) {
    // Tested before k advances, so p is not read past its end.
    if (k == len) {
      while (k > 1 && !(p(k) > 0.0)) --k;
      return k;
    }
    ++k;
    c += p(k);
  }
  return k;
}

double sample(const ColumnVector& grid, const ColumnVector& w) {
  if (grid.Nrows() != w.Nrows())
    throw RError("Gridvektor und Wahrscheinlichkeitsvektor haben nicht dieselbe L\xe4"
                 "nge!\n");
  // All-zero weights become NaN here, which makes the walk's first comparison false and leaves k
  // at 1.
  const ColumnVector p = w / w.Sum();
  const double u = Rf_runif(0.0, 1.0);
  return grid(walkCumulative(p, u));
}

ColumnVector weightsFromLogs(const ColumnVector& logw) {
  double top = -std::numeric_limits<double>::infinity();
  for (int j = 1; j <= logw.Nrows(); ++j)
    if (logw(j) > top) top = logw(j);
  // Logs -1000 and -1001 would both underflow to 0; shifted by -1000 they give 1 and about 0.37.
  // An infinite shift would turn equal infinities into NaN.
  const double shift = std::isfinite(top) ? top : 0.0;
  ColumnVector w(logw.Nrows());
  for (int j = 1; j <= logw.Nrows(); ++j) w(j) = std::exp(logw(j) - shift);
  return w;
}
