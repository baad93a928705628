#include "estep.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <string>

#include "errors.h"
#include "modulestate.h"
#include "numerics.h"
#include "smalldense.h"
#include "stepmarker.h"

using NEWMAT::ColumnVector;
using NEWMAT::Matrix;

namespace {

constexpr double kLog2Pi = 1.8378770664093453;  // the double nearest to log(2 pi)

// log(pi_k) + log density of subject i under component k. Working on the log
// scale keeps the posteriors of a subject far from every component (or with a
// long series) finite where the densities themselves underflow to 0. The log
// density comes from the factor of V_i: its log determinant once per subject,
// one triangular solve per residual; a subject whose V_i has no factor goes
// through its precision matrix.
class LogWeightedDensities {
 public:
  LogWeightedDensities(const SubjectData& data, const ColumnVector& beta, const ColumnVector& pi,
                       const ColumnVector* a)
      : data_(data), beta_(beta), a_(a), q_(nrandom) {
    if (beta.Nrows() != data.X.Ncols()) throw NEWMAT::IncompatibleDimensionsException(data.X, beta);
    if (a && static_cast<int>(data.BList.size()) != data.subjects())
      throw NEWMAT::ProgramException("spline coefficients without spline rows");
    if (a && data.subjects() > 0 && a->Nrows() != data.BList[0].Ncols())
      throw NEWMAT::IncompatibleDimensionsException(data.BList[0], *a);
    if (pi.Nrows() < N) throw NEWMAT::IndexException(N, pi);
    if (mumat.Ncols() < N || mumat.Nrows() != q_) throw NEWMAT::IndexException(N, mumat);
    const std::size_t rows = static_cast<std::size_t>(data.factors.maxRows());
    StepWork::EStep& work = data.work().estep;
    logPi_ = work.logWeights.of(N);
    m0_ = work.fixedMean.of(rows);
    r_ = work.residual.of(rows);
    for (int k = 0; k < N; ++k) logPi_[k] = std::log(pi(k + 1));
  }

  // Row i of log F into out[0 .. N-1].
  void row(int i, double* out) const {
    const int m = data_.size[i], p = beta_.Nrows();
    const double* X = data_.XList[i].Store();
    const double* b = beta_.Store();
    for (int j = 0; j < m; ++j) {
      double s = 0.0;
      for (int c = 0; c < p; ++c) s += X[j * p + c] * b[c];
      m0_[j] = s;
    }
    if (a_) {
      const int na = a_->Nrows();
      const double* B = data_.BList[i].Store();
      const double* av = a_->Store();
      for (int j = 0; j < m; ++j) {
        double s = 0.0;
        for (int c = 0; c < na; ++c) s += B[j * na + c] * av[c];
        m0_[j] += s;
      }
    }
    if (!data_.factors.factored(i)) {
      generalRow(i, out);
      return;
    }
    const double* L = data_.factors.factor(i);
    const double* Z = data_.ZList[i].Store();
    const double* y = data_.yList[i].Store();
    const double* mu = mumat.Store();
    const int stride = mumat.Ncols();
    const double logDetP = -data_.factors.logDetV(i);
    for (int k = 0; k < N; ++k) {
      for (int j = 0; j < m; ++j) {
        double zmu = 0.0;
        for (int c = 0; c < q_; ++c) zmu += Z[j * q_ + c] * mu[c * stride + k];
        r_[j] = y[j] - (m0_[j] + zmu);
      }
      forwardSolve(L, m, r_);
      double quad = 0.0;
      for (int j = 0; j < m; ++j) quad += r_[j] * r_[j];
      out[k] = (logDetP + (-m) * kLog2Pi - quad) * 0.5 + logPi_[k];
    }
  }

 private:
  // Through the precision matrix, for a V_i that has no factor.
  void generalRow(int i, double* out) const {
    ColumnVector m0(data_.size[i]);
    for (int j = 0; j < data_.size[i]; ++j) m0(j + 1) = m0_[j];
    for (int k = 1; k <= N; ++k) {
      const ColumnVector mean = m0 + data_.ZList[i] * mumat.Column(k);
      out[k - 1] = dmvnorm(data_.yList[i], mean, data_.VInvList[i], true) + logPi_[k - 1];
    }
  }

  const SubjectData& data_;
  const ColumnVector& beta_;
  const ColumnVector* a_;
  const int q_;
  double* logPi_;
  double* m0_;
  double* r_;
};

double rowMaximum(const double* row) {
  double m = -std::numeric_limits<double>::infinity();
  for (int k = 0; k < N; ++k)
    if (row[k] > m) m = row[k];
  return m;
}

}  // namespace

void zeroPosteriors() {
  stateWritten();
  pimat = Matrix(n, N);
  pimat = 0.0;
}

void updatePimat(const SubjectData& data, const ColumnVector& beta, const ColumnVector& pi,
                 const ColumnVector* a) {
  const StepMarker marker("the E-step");
  const LogWeightedDensities logF(data, beta, pi, a);
  stateWritten();
  if (pimat.Nrows() != n || pimat.Ncols() != N) pimat.ReSize(n, N);
  double* row = data.work().estep.logDensities.of(N);
  for (int i = 0; i < n; ++i) {
    logF.row(i, row);
    double* posterior = pimat.Store() + static_cast<std::size_t>(i) * N;
    const double shift = rowMaximum(row);
    double sum = 0.0;
    for (int k = 0; k < N; ++k) {
      posterior[k] = std::exp(row[k] - shift);
      sum += posterior[k];
    }
    for (int k = 0; k < N; ++k) posterior[k] /= sum;
  }
}

double computeLoglik(const SubjectData& data, const ColumnVector& beta, const ColumnVector& pi,
                     const ColumnVector* a) {
  const StepMarker marker("the log-likelihood");
  const LogWeightedDensities logF(data, beta, pi, a);
  double* row = data.work().estep.logDensities.of(N);
  double loglik = 0.0;
  for (int i = 0; i < n; ++i) {
    logF.row(i, row);
    const double shift = rowMaximum(row);
    double sum = 0.0;
    if (std::isinf(shift) && shift < 0) {
      // No finite term to shift by: every weighted density is 0 or NaN, and
      // the plain sum gives log(0) = -inf, or NaN when a NaN is among them.
      for (int k = 0; k < N; ++k) sum += std::exp(row[k]);
      loglik += std::log(sum);
      continue;
    }
    for (int k = 0; k < N; ++k) sum += std::exp(row[k] - shift);
    loglik += shift + std::log(sum);
  }
  return loglik;
}

NEWMAT::ReturnMatrix assignMembership() {
  ColumnVector a(n);
  for (int i = 1; i <= n; ++i) {
    int best = 1;
    for (int k = 2; k <= N; ++k)
      if (pimat(i, k) >= pimat(i, best)) best = k;  // a NaN never wins
    a(i) = best;
  }
  a.Release();
  return a.ForReturn();
}

MembershipHistory::MembershipHistory(Kind kind, int subjects, int maxiter)
    : kind_(kind), rows_(subjects) {
  if (kind == Kind::Preallocated) {
    capacity_ = maxiter;
    columns_.assign(static_cast<std::size_t>(subjects) * maxiter, 0.0);
  }
}

void MembershipHistory::record(int t, const ColumnVector& a) {
  if (a.Nrows() != rows_) throw NEWMAT::IncompatibleDimensionsException();
  if (t < 1 || (kind_ == Kind::Preallocated && t > capacity_)) throw NEWMAT::IndexException(t, a);
  // The grown history's size follows the iterations run, not maxiter, so it
  // is checked here: the returned matrix counts its elements in an int.
  if (static_cast<long long>(t) * rows_ > INT_MAX - 1LL)
    throw RError("the membership history of " + std::to_string(rows_) + " subjects over " +
                 std::to_string(t) + " iterations has more elements than a matrix can hold");
  // The grown history takes its column at the end; the vector grows
  // geometrically, so what is stored is copied O(log t) times, not t times.
  const std::size_t end = static_cast<std::size_t>(t) * rows_;
  if (columns_.size() < end) columns_.resize(end);
  std::copy(a.Store(), a.Store() + rows_, columns_.begin() + (end - rows_));
  recorded_ = t;
}

NEWMAT::ReturnMatrix MembershipHistory::history() const {
  Matrix h(rows_, recorded_);
  for (int i = 0; i < rows_; ++i)
    for (int t = 0; t < recorded_; ++t)
      h.Store()[static_cast<std::size_t>(i) * recorded_ + t] =
          columns_[static_cast<std::size_t>(t) * rows_ + i];
  h.Release();
  return h.ForReturn();
}

NEWMAT::ReturnMatrix MembershipHistory::last() const {
  ColumnVector a(rows_);
  if (recorded_ < 1) throw NEWMAT::IndexException(recorded_, a);
  std::copy(columns_.begin() + static_cast<std::size_t>(recorded_ - 1) * rows_,
            columns_.begin() + static_cast<std::size_t>(recorded_) * rows_, a.Store());
  a.Release();
  return a.ForReturn();
}
