// Subjects of mixed designs for the objectives formed from sufficient
// statistics: a balanced group seen at t = 0..3 (not all adjacent), one with
// the same times in reverse order (the same Z'Z, other rows), one of as many
// rows at other times, shorter and irregular series, and a single observation (fewer rows than random effects
// for q > 1); Z = (1, t, t^2) cut to q columns. Beside it the direct values of
// the objectives through each subject's n_i x n_i covariance, in the plain
// doubles of fixture.h.
#pragma once

#include <memory>

#include "fixture.h"

namespace emtest {

struct MixedDesigns {
  std::vector<std::vector<double>> times{{0, 1, 2, 3}, {0, 1},       {0, 1, 2, 3}, {3, 2, 1, 0},
                                         {0, 2, 5},    {0, 1, 2, 3}, {1.5},        {0, 1, 2, 3},
                                         {0, 1, 2, 4}};

  int q;
  int subjects() const { return static_cast<int>(times.size()); }
  std::vector<Dense> Zi, Xi;
  std::vector<std::vector<double>> yi;
  ColumnVector groupsizes, y;
  Matrix X, Zall;

  explicit MixedDesigns(int randomEffects) : q(randomEffects) {
    int rows = 0;
    for (const auto& t : times) rows += static_cast<int>(t.size());
    groupsizes = ColumnVector(subjects());
    y = ColumnVector(rows);
    X = Matrix(rows, 2);
    Zall = Matrix(rows, q);
    int row = 1;
    for (int i = 0; i < subjects(); ++i) {
      const int ni = static_cast<int>(times[i].size());
      groupsizes(i + 1) = ni;
      Dense Z(ni, q), Xd(ni, 2);
      std::vector<double> yv(ni);
      for (int j = 0; j < ni; ++j, ++row) {
        const double t = times[i][j];
        for (int c = 1; c <= q; ++c) Zall(row, c) = Z(j + 1, c) = std::pow(t, c - 1);
        X(row, 1) = Xd(j + 1, 1) = 1.0;
        X(row, 2) = Xd(j + 1, 2) = t;
        y(row) = yv[j] = 0.5 + 0.3 * t + 1.7 * std::sin(2.3 * row + 0.4 * i);
      }
      Zi.push_back(Z);
      Xi.push_back(Xd);
      yi.push_back(yv);
    }
  }
};

// Three component means for q random effects (q <= 3), and posteriors for the
// nine subjects of MixedDesigns whose rows need not sum to 1 (one is all 0).
inline std::vector<double> mixedMeans(int q) {
  const std::vector<double> mu = {-0.5, 1.0, 0.2, 0.3, -0.3, 0.1, 0.05, 0.02, -0.04};
  return std::vector<double>(mu.begin(), mu.begin() + 3 * q);
}
inline Matrix mixedPosteriors() {
  return mat(9, 3, {0.9, 0.05, 0.05,  0.3, 0.6, 0.1,  0.2, 0.2, 0.6,
                    0.0, 0.0, 0.0,   0.5, 0.25, 0.5,  1.0, 0.0, 0.0,
                    0.1, 0.7, 0.2,   0.4, 0.4, 0.2,  0.3, 0.3, 0.3});
}


// Psi = L L' from L packed row by row.
inline Dense psiFromFactor(const std::vector<double>& packed, int q) {
  Dense L(q, q);
  int pos = 0;
  for (int i = 1; i <= q; ++i)
    for (int j = 1; j <= i; ++j) L(i, j) = packed[pos++];
  return times(L, transpose(L));
}

inline std::vector<double> column(const Dense& M, int k) {
  std::vector<double> c(M.r);
  for (int r = 1; r <= M.r; ++r) c[r - 1] = M(r, k);
  return c;
}

// r' V^-1 r through the Cholesky factor of V.
inline double quadraticForm(const Dense& V, const std::vector<double>& r) {
  double quad = 0.0;
  for (double e : forward(cholesky(V), r)) quad += e * e;
  return quad;
}

inline double logDet(const Dense& V) {
  const Dense L = cholesky(V);
  double s = 0.0;
  for (int j = 1; j <= L.r; ++j) s += 2.0 * std::log(L(j, j));
  return s;
}

// The direct values on the working responses yw (one per subject), with
// pimat's weights and the component means in the columns of means.
struct DirectValues {
  const MixedDesigns& d;
  std::vector<std::vector<double>> yw;
  Dense weights;

  std::vector<double> residual(int i, const Dense& means, int k) const {
    return minus(yw[i], times(d.Zi[i], column(means, k)));
  }
  // sum_i [ log det V_i + sum_k pimat(i,k) r_ik'V_i^-1 r_ik ]
  double objective(const Dense& Psi, double sigma2, const Dense& means) const {
    double Q = 0.0;
    for (int i = 0; i < d.subjects(); ++i) {
      const Dense V = covariance(d.Zi[i], Psi, sigma2);
      Q += logDet(V);
      for (int k = 1; k <= means.c; ++k) Q += weights(i + 1, k) * quadraticForm(V, residual(i, means, k));
    }
    return Q;
  }
  // sum_i sum_k pimat(i,k) log N(yw_i; Z_i m_k, V_i)
  double logDensity(const Dense& Psi, double sigma2, const Dense& means) const {
    double S = 0.0;
    for (int i = 0; i < d.subjects(); ++i) {
      const Dense V = covariance(d.Zi[i], Psi, sigma2);
      for (int k = 1; k <= means.c; ++k)
        S += weights(i + 1, k) * logNormal(yw[i], times(d.Zi[i], column(means, k)), V);
    }
    return S;
  }
  // sum_i sum_k pimat(i,k) r_ik'V_i^-1 r_ik
  double quadratic(const Dense& Psi, double sigma2, const Dense& means) const {
    double Q = 0.0;
    for (int i = 0; i < d.subjects(); ++i) {
      const Dense V = covariance(d.Zi[i], Psi, sigma2);
      for (int k = 1; k <= means.c; ++k) Q += weights(i + 1, k) * quadraticForm(V, residual(i, means, k));
    }
    return Q;
  }
};

// A variance point: L packed row by row, then sigma.
struct VariancePoint {
  const char* what;
  int q;
  std::vector<double> x;
};

inline void PrintTo(const VariancePoint& c, std::ostream* os) { *os << c.what; }

// Regular and singular Psi (a zero row of L) for q = 1, 2, 3.
inline std::vector<VariancePoint> variancePoints() {
  return {
      {"q = 1", 1, {0.9, 0.7}},
      {"q = 1, Psi = 0", 1, {0.0, 0.8}},
      {"q = 2", 2, {1.2, -0.4, 0.5, 0.6}},
      {"q = 2, L row 2 zero", 2, {1.2, 0.0, 0.0, 0.6}},
      {"q = 2, L row 1 zero", 2, {0.0, 0.7, -0.3, 0.9}},
      {"q = 3", 3, {1.1, 0.3, 0.6, -0.2, 0.1, 0.25, 0.55}},
      {"q = 3, L row 2 zero", 3, {1.1, 0.0, 0.0, -0.2, 0.1, 0.25, 0.55}},
      {"q = 3, small sigma", 3, {2.0, 0.5, 0.8, -0.4, 0.3, 0.5, 0.05}},
  };
}

// The module state for the designs: three components, weights whose rows do
// not sum to 1 (one of them zero), yWork = y - X beta, the stored precisions
// from Psi0 and sigma0^2; the means of mumat are q x 3.
class MixedDesignTest : public ModuleStateTest,
                        public ::testing::WithParamInterface<VariancePoint> {
 protected:
  void build(int q) {
    data_.reset();  // before the next one publishes its arrays
    d_ = std::make_unique<MixedDesigns>(q);
    setState(d_->subjects(), 3, q, mixedMeans(q));
    ::pimat = mixedPosteriors();
    Psi0_ = psiFromFactor(std::vector<double>{0.9, 0.2, 0.4, 0.1, -0.1, 0.2}, q);
    Matrix Psi0(q, q);
    for (int r = 1; r <= q; ++r)
      for (int c = 1; c <= q; ++c) Psi0(r, c) = Psi0_(r, c);
    data_ = std::make_unique<SubjectData>(d_->subjects(), d_->groupsizes, d_->y, d_->X, d_->Zall,
                                          Psi0, sigma0_);
    data_->cutWorkingResponseFromBeta(col(beta_));
    direct_ = std::make_unique<DirectValues>(DirectValues{*d_, {}, dense(::pimat)});
    for (int i = 0; i < d_->subjects(); ++i)
      direct_->yw.push_back(minus(d_->yi[i], times(d_->Xi[i], beta_)));
  }
  void TearDown() override {
    data_.reset();
    ModuleStateTest::TearDown();
  }

  std::vector<double> beta_{0.4, 0.3};
  double sigma0_ = 0.45;
  Dense Psi0_;
  std::unique_ptr<MixedDesigns> d_;
  std::unique_ptr<SubjectData> data_;
  std::unique_ptr<DirectValues> direct_;
};

inline ::testing::AssertionResult relativelyNear(double value, double expected, double rel = 1e-12) {
  if (std::fabs(value - expected) <= rel * std::fabs(expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << value << " differs from " << expected << " by "
                                       << (value - expected) / expected << " relative";
}

}  // namespace emtest
