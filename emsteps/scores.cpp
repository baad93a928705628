#include "scores.h"

#include <cmath>
#include <limits>

#include "rmath.h"

#include "modulestate.h"
#include "numerics.h"
#include "stepmarker.h"

using NEWMAT::ColumnVector;
using NEWMAT::IdentityMatrix;
using NEWMAT::Matrix;
using NEWMAT::RowVector;

NEWMAT::ReturnMatrix predictRandomEffects(const SubjectData& data, const Matrix& Psi) {
  const int q = nrandom;
  const StepMarker marker("the random-effects prediction");
  Matrix b(q, n);
  for (int i = 0; i < n; ++i) {
    ColumnVector m(q);
    m = 0.0;
    for (int k = 1; k <= N; ++k) m += pimat(i + 1, k) * mumat.Column(k);
    const Matrix G = Psi * data.ZList[i].t() * data.VInvList[i];
    b.Column(i + 1) = G * yWork[i] + (IdentityMatrix(q) - G * data.ZList[i]) * m;
  }
  b.Release();
  return b.ForReturn();
}

namespace {

constexpr double kInvSqrtPi = 0.5641895835477563;  // 1/sqrt(pi)

// The conditional law of observation j given the others is N(m_k, s^2) with
// m_k = x beta + z mu_k + cW r_k, r_k = (y- - X- beta) - Z- mu_k, and
// s^2 = a - cW c~ + sigma2. Everything but r_k is the same for all
// components and is formed once per observation.
struct LeaveOneOut {
  RowVector cW;    // z Psi Z-' W, with W = (sigma2 I + Z- Psi Z-')^-1
  double s = 0.0;  // the conditional standard deviation
  ColumnVector residual;  // y- - X- beta
  Matrix ZMinus;
};

LeaveOneOut leaveOut(const SubjectData& data, int i, int j, const ColumnVector& beta,
                     const Matrix& Psi, double sigma2) {
  LeaveOneOut out;
  const RowVector z = data.ZList[i].Row(j);
  const double a = (z * Psi * z.t()).AsScalar();
  const int others = data.size[i] - 1;
  if (others == 0) {  // nothing to condition on: the marginal law
    out.cW.ReSize(0);
    out.s = std::sqrt(a + sigma2);
    return out;
  }
  const Matrix XMinus = deleteRow(data.XList[i], j);
  out.residual = ColumnVector(deleteRow(data.yList[i], j)) - XMinus * beta;
  out.ZMinus = deleteRow(data.ZList[i], j);
  const Matrix c = z * Psi * out.ZMinus.t();
  const Matrix ct = out.ZMinus * Psi * z.t();
  const Matrix W = (sigma2 * IdentityMatrix(others) + out.ZMinus * Psi * out.ZMinus.t()).i();
  out.cW = c * W;
  out.s = std::sqrt((a - (out.cW * ct).AsScalar()) + sigma2);
  return out;
}

}  // namespace

LooScores leaveOneOutScores(const SubjectData& data, const ColumnVector& beta, const Matrix& Psi,
                            double sigma2, const ColumnVector& pi, int ntot, LooSums sums) {
  double S1 = 0.0, S2 = 0.0, S3 = 0.0;
  for (int i = 0; i < data.subjects(); ++i) {
    const StepMarker marker("the leave-one-out scores of subject", i + 1);
    for (int j = 1; j <= data.size[i]; ++j) {
      const double y = data.yList[i](j);
      const RowVector x = data.XList[i].Row(j);
      const RowVector z = data.ZList[i].Row(j);
      const LeaveOneOut loo = leaveOut(data, i, j, beta, Psi, sigma2);
      const double s = loo.s;
      const double xb = (x * beta).AsScalar();
      double e1 = 0.0, e2 = 0.0, e3 = 0.0;
      for (int k = 1; k <= N; ++k) {
        const ColumnVector mu = mumat.Column(k);
        double m = xb + (z * mu).AsScalar();
        if (loo.cW.Ncols() > 0) m += (loo.cW * (loo.residual - loo.ZMinus * mu)).AsScalar();
        const double d = Rf_dnorm4(y, m, s, 0);
        const double P = Rf_pnorm5(y, m, s, 1, 0);
        const double phi = s * d;  // the standard normal density at (y - m)/s
        e1 += (m - y) * (m - y) * pi(k);
        e2 += Rf_dnorm4(y, m, s, 1) * pi(k);
        e3 += s * pi(k) * ((kInvSqrtPi - 2.0 * phi) - (2.0 * P - 1.0) * (y - m) / s);
      }
      S1 += e1;
      S2 += e2;
      S3 += e3;
    }
  }
  const double total = static_cast<double>(ntot);
  LooScores scores;
  scores.squaredError = sums == LooSums::Three ? S1 / total : std::numeric_limits<double>::quiet_NaN();
  scores.logScore = S2 / total;
  scores.crps = S3 / total;
  return scores;
}
