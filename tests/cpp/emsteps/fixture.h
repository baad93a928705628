// Shared by the EM-step tests: a small stacked data set, the module state set
// up and restored around each test, a console that records what is printed,
// and an independent dense linear algebra (Cholesky, elimination) in plain
// doubles, so that expected values go through the covariance V_i and never
// through the library's precision matrices.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "emsteps.h"
#include "console.h"
#include "errors.h"
#include "modulestate.h"

namespace emtest {

using NEWMAT::ColumnVector;
using NEWMAT::Matrix;
using NEWMAT::SymmetricMatrix;

constexpr double kLog2Pi = 1.8378770664093453;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

inline ColumnVector col(const std::vector<double>& v) {
  ColumnVector c(static_cast<int>(v.size()));
  for (int i = 1; i <= c.Nrows(); ++i) c(i) = v[i - 1];
  return c;
}

inline ColumnVector filled(int rows, double value) {
  ColumnVector c(rows);
  c = value;
  return c;
}

// rows x cols from row-major values.
inline Matrix mat(int rows, int cols, const std::vector<double>& v) {
  Matrix m(rows, cols);
  for (int i = 1; i <= rows; ++i)
    for (int j = 1; j <= cols; ++j) m(i, j) = v[(i - 1) * cols + (j - 1)];
  return m;
}

// ---------------------------------------------------------------- dense

// A plain row-major matrix, 1-based like the model's notation.
struct Dense {
  int r = 0, c = 0;
  std::vector<double> a;
  Dense() = default;
  Dense(int rows, int cols, double fill = 0.0) : r(rows), c(cols), a(rows * cols, fill) {}
  double& operator()(int i, int j) { return a[(i - 1) * c + (j - 1)]; }
  double operator()(int i, int j) const { return a[(i - 1) * c + (j - 1)]; }
};

// The fusion sum of the first `components` columns of M: pairs (h, l), l < h.
inline double pairwiseDistanceSum(const Dense& M, int components) {
  double F = 0.0;
  for (int h = 2; h <= components; ++h)
    for (int l = 1; l < h; ++l) {
      double s = 0.0;
      for (int r = 1; r <= M.r; ++r) s += (M(r, h) - M(r, l)) * (M(r, h) - M(r, l));
      F += std::sqrt(s);
    }
  return F;
}

inline Dense dense(const NEWMAT::BaseMatrix& m) {
  const Matrix full = m;
  Dense d(full.Nrows(), full.Ncols());
  for (int i = 1; i <= d.r; ++i)
    for (int j = 1; j <= d.c; ++j) d(i, j) = full(i, j);
  return d;
}

inline std::vector<double> vec(const ColumnVector& v) {
  std::vector<double> out(v.Nrows());
  for (int i = 1; i <= v.Nrows(); ++i) out[i - 1] = v(i);
  return out;
}

inline Dense times(const Dense& A, const Dense& B) {
  Dense C(A.r, B.c);
  for (int i = 1; i <= A.r; ++i)
    for (int j = 1; j <= B.c; ++j) {
      double s = 0.0;
      for (int l = 1; l <= A.c; ++l) s += A(i, l) * B(l, j);
      C(i, j) = s;
    }
  return C;
}

inline std::vector<double> times(const Dense& A, const std::vector<double>& x) {
  std::vector<double> y(A.r, 0.0);
  for (int i = 1; i <= A.r; ++i)
    for (int l = 1; l <= A.c; ++l) y[i - 1] += A(i, l) * x[l - 1];
  return y;
}

inline Dense transpose(const Dense& A) {
  Dense T(A.c, A.r);
  for (int i = 1; i <= A.r; ++i)
    for (int j = 1; j <= A.c; ++j) T(j, i) = A(i, j);
  return T;
}

// V = Z Psi Z' + sigma2 I: the marginal covariance of one subject.
inline Dense covariance(const Dense& Z, const Dense& Psi, double sigma2) {
  Dense V = times(times(Z, Psi), transpose(Z));
  for (int i = 1; i <= V.r; ++i) V(i, i) += sigma2;
  return V;
}

// Lower L with L L' = V (Cholesky-Banachiewicz).
inline Dense cholesky(const Dense& V) {
  Dense L(V.r, V.r);
  for (int i = 1; i <= V.r; ++i)
    for (int j = 1; j <= i; ++j) {
      double s = V(i, j);
      for (int l = 1; l < j; ++l) s -= L(i, l) * L(j, l);
      L(i, j) = i == j ? std::sqrt(s) : s / L(j, j);
    }
  return L;
}

// L^-1 b by forward substitution.
inline std::vector<double> forward(const Dense& L, std::vector<double> b) {
  for (int i = 1; i <= L.r; ++i) {
    for (int l = 1; l < i; ++l) b[i - 1] -= L(i, l) * b[l - 1];
    b[i - 1] /= L(i, i);
  }
  return b;
}

// L^-1 B column by column.
inline Dense forward(const Dense& L, const Dense& B) {
  Dense W(B.r, B.c);
  for (int j = 1; j <= B.c; ++j) {
    std::vector<double> b(B.r);
    for (int i = 1; i <= B.r; ++i) b[i - 1] = B(i, j);
    b = forward(L, b);
    for (int i = 1; i <= B.r; ++i) W(i, j) = b[i - 1];
  }
  return W;
}

// A x = b by Gaussian elimination with partial pivoting.
inline std::vector<double> solve(Dense A, std::vector<double> b) {
  const int m = A.r;
  for (int k = 1; k <= m; ++k) {
    int piv = k;
    for (int i = k + 1; i <= m; ++i)
      if (std::fabs(A(i, k)) > std::fabs(A(piv, k))) piv = i;
    for (int j = 1; j <= m; ++j) std::swap(A(k, j), A(piv, j));
    std::swap(b[k - 1], b[piv - 1]);
    for (int i = k + 1; i <= m; ++i) {
      const double f = A(i, k) / A(k, k);
      for (int j = k; j <= m; ++j) A(i, j) -= f * A(k, j);
      b[i - 1] -= f * b[k - 1];
    }
  }
  std::vector<double> x(m);
  for (int i = m; i >= 1; --i) {
    double s = b[i - 1];
    for (int j = i + 1; j <= m; ++j) s -= A(i, j) * x[j - 1];
    x[i - 1] = s / A(i, i);
  }
  return x;
}

inline std::vector<double> minus(std::vector<double> a, const std::vector<double>& b) {
  for (std::size_t i = 0; i < a.size(); ++i) a[i] -= b[i];
  return a;
}

// log N(x; m, V) through the Cholesky factor of the covariance V.
inline double logNormal(const std::vector<double>& x, const std::vector<double>& m,
                        const Dense& V) {
  const Dense L = cholesky(V);
  const std::vector<double> z = forward(L, minus(x, m));
  double logdet = 0.0, quad = 0.0;
  for (int i = 1; i <= L.r; ++i) logdet += 2.0 * std::log(L(i, i));
  for (double e : z) quad += e * e;
  return -0.5 * (L.r * kLog2Pi + logdet + quad);
}

inline double logSumExp(const std::vector<double>& v) {
  double m = -kInf;
  for (double e : v) m = std::max(m, e);
  double s = 0.0;
  for (double e : v) s += std::exp(e - m);
  return m + std::log(s);
}

// ---------------------------------------------------------------- data

// Three subjects of 2, 3 and 2 observations at times 0, 1, (2); X = [1, t],
// Zall = [1] for a random intercept (q = 1) or [1, t] (q = 2).
struct Stacked {
  std::vector<int> sizes{2, 3, 2};
  ColumnVector groupsizes = col({2, 3, 2});
  ColumnVector y = col({1.2, 2.1, -0.4, 0.3, 1.1, 2.5, 3.3});
  Matrix X = mat(7, 2, {1, 0, 1, 1, 1, 0, 1, 1, 1, 2, 1, 0, 1, 1});
  Matrix Zall;
  Matrix Psi;
  double sigma2 = 0.5;
  explicit Stacked(int q) {
    if (q == 1) {
      Zall = mat(7, 1, {1, 1, 1, 1, 1, 1, 1});
      Psi = mat(1, 1, {0.8});
    } else {
      Zall = X;
      Psi = mat(2, 2, {0.8, 0.2, 0.2, 0.3});
    }
  }
  int ntot() const { return y.Nrows(); }
  int first(int i) const {  // first row of subject i (0-based), 1-based row
    int s = 1;
    for (int j = 0; j < i; ++j) s += sizes[j];
    return s;
  }
  Dense Xi(int i) const { return dense(X.Rows(first(i), first(i) + sizes[i] - 1)); }
  Dense Zi(int i) const { return dense(Zall.Rows(first(i), first(i) + sizes[i] - 1)); }
  std::vector<double> yi(int i) const {
    return vec(y.Rows(first(i), first(i) + sizes[i] - 1));
  }
  Dense Vi(int i) const { return covariance(Zi(i), dense(Psi), sigma2); }
};

// ---------------------------------------------------------------- fixture

inline std::string& printed() {
  static std::string text;
  return text;
}
inline void capture(const char* text) { printed() += text; }

// Sets the module state for n subjects, N components and q random effects,
// and restores the previous state afterwards; the console is captured.
class ModuleStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = {::n, ::N, ::nrandom, ::nvarpar};
    savedMu_ = ::mumat;
    savedPi_ = ::pimat;
    previousSink_ = setConsoleSink(capture);
    printed().clear();
  }
  void TearDown() override {
    setConsoleSink(previousSink_);
    ::n = saved_[0];
    ::N = saved_[1];
    ::nrandom = saved_[2];
    ::nvarpar = saved_[3];
    ::mumat = savedMu_;
    ::pimat = savedPi_;
  }
  // mu is q x N row-major; pimat starts as zeros.
  void setState(int subjects, int components, int q, const std::vector<double>& mu) {
    ::n = subjects;
    ::N = components;
    ::nrandom = q;
    ::nvarpar = q * (q + 1) / 2 + 1;
    ::mumat = mat(q, components, mu);
    ::pimat = Matrix(subjects, components);
    ::pimat = 0.0;
  }

 private:
  std::vector<int> saved_;
  Matrix savedMu_, savedPi_;
  ConsoleSink previousSink_ = nullptr;
};

}  // namespace emtest
