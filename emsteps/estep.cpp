#include "estep.h"

#include <cmath>
#include <limits>

#include "modulestate.h"
#include "numerics.h"
#include "stepmarker.h"

using NEWMAT::ColumnVector;
using NEWMAT::Matrix;

namespace {

// log(pi_k) + log density of subject i under component k. Working on the log
// scale keeps the posteriors of a subject far from every component (or with a
// long series) finite where the densities themselves underflow to 0.
Matrix logWeightedDensities(const SubjectData& data, const ColumnVector& beta,
                            const ColumnVector& pi, const ColumnVector* a) {
  Matrix logF(n, N);
  for (int i = 0; i < n; ++i) {
    ColumnVector m0 = data.XList[i] * beta;
    if (a) m0 += data.BList[i] * *a;
    for (int k = 1; k <= N; ++k) {
      const ColumnVector mean = m0 + data.ZList[i] * mumat.Column(k);
      logF(i + 1, k) = dmvnorm(data.yList[i], mean, data.VInvList[i], true) + std::log(pi(k));
    }
  }
  return logF;
}

double rowMaximum(const Matrix& M, int i) {
  double m = -std::numeric_limits<double>::infinity();
  for (int k = 1; k <= M.Ncols(); ++k)
    if (M(i, k) > m) m = M(i, k);
  return m;
}

}  // namespace

void updatePimat(const SubjectData& data, const ColumnVector& beta, const ColumnVector& pi,
                 const ColumnVector* a) {
  const StepMarker marker("the E-step");
  const Matrix logF = logWeightedDensities(data, beta, pi, a);
  Matrix posterior(n, N);
  for (int i = 1; i <= n; ++i) {
    const double shift = rowMaximum(logF, i);
    double sum = 0.0;
    for (int k = 1; k <= N; ++k) {
      posterior(i, k) = std::exp(logF(i, k) - shift);
      sum += posterior(i, k);
    }
    for (int k = 1; k <= N; ++k) posterior(i, k) /= sum;
  }
  pimat = posterior;
}

double computeLoglik(const SubjectData& data, const ColumnVector& beta, const ColumnVector& pi,
                     const ColumnVector* a) {
  const StepMarker marker("the log-likelihood");
  const Matrix logF = logWeightedDensities(data, beta, pi, a);
  double loglik = 0.0;
  for (int i = 1; i <= n; ++i) {
    const double shift = rowMaximum(logF, i);
    double sum = 0.0;
    if (std::isinf(shift) && shift < 0) {
      // No finite term to shift by: every weighted density is 0 or NaN, and
      // the plain sum gives log(0) = -inf, or NaN when a NaN is among them.
      for (int k = 1; k <= N; ++k) sum += std::exp(logF(i, k));
      loglik += std::log(sum);
      continue;
    }
    for (int k = 1; k <= N; ++k) sum += std::exp(logF(i, k) - shift);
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
    : kind_(kind), columns_(subjects, kind == Kind::Grown ? 0 : maxiter) {
  columns_ = 0.0;
}

void MembershipHistory::record(int t, const ColumnVector& a) {
  if (kind_ == Kind::Grown)
    columns_ = columns_ | a;
  else
    columns_.Column(t) = a;
  recorded_ = t;
}

NEWMAT::ReturnMatrix MembershipHistory::history() const {
  Matrix h = columns_.Columns(1, recorded_);
  h.Release();
  return h.ForReturn();
}

NEWMAT::ReturnMatrix MembershipHistory::last() const {
  ColumnVector a = columns_.Column(recorded_);
  a.Release();
  return a.ForReturn();
}
