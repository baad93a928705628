#include "scores.h"

#include <cmath>
#include <limits>

#include "rmath.h"

#include "means.h"
#include "modulestate.h"
#include "numerics.h"
#include "smalldense.h"
#include "stepmarker.h"

using NEWMAT::ColumnVector;
using NEWMAT::IdentityMatrix;
using NEWMAT::Matrix;
using NEWMAT::RowVector;

NEWMAT::ReturnMatrix predictRandomEffects(const SubjectData& data, const Matrix& Psi) {
  const StepMarker marker("the random-effects prediction");
  const int q = nrandom;
  if (Psi.Nrows() != q || Psi.Ncols() != q) throw NEWMAT::IncompatibleDimensionsException();
  Matrix b(q, n);
  const std::size_t rows = static_cast<std::size_t>(data.factors.maxRows());
  StepWork::RandomEffects& work = data.work().randomEffects;
  double* P = work.precision.of(rows * rows);
  double* U = work.designTimesP.of(rows * q);
  double* t = work.residual.of(rows);
  double* m = work.componentMean.of(q);
  const double* psi = Psi.Store();
  double* bst = b.Store();
  for (int i = 0; i < n; ++i) {
    const int ni = data.size[i];
    if (yWork[i].Nrows() != ni) throw NEWMAT::IncompatibleDimensionsException();
    const double* Z = data.ZList[i].Store();
    const double* w = yWork[i].Store();
    posteriorComponentMean(i, m);
    expandSymmetric(data.VInvList[i], P);
    designTimesPrecision(Z, ni, q, P, U);  // Z_i' VInv_i
    // b_i = m_i + G_i (yWork_i - Z_i m_i), G_i = Psi Z_i' VInv_i: the same as
    // G_i yWork_i + (I - G_i Z_i) m_i.
    for (int l = 0; l < ni; ++l) {
      double zm = 0.0;
      for (int c = 0; c < q; ++c) zm += Z[l * q + c] * m[c];
      t[l] = w[l] - zm;
    }
    for (int r = 0; r < q; ++r) {
      double s = 0.0;
      for (int l = 0; l < ni; ++l) {
        double g = 0.0;
        for (int c = 0; c < q; ++c) g += psi[r * q + c] * U[c * ni + l];
        s += g * t[l];
      }
      bst[r * n + i] = m[r] + s;
    }
  }
  b.Release();
  return b.ForReturn();
}

namespace {

constexpr double kInvSqrtPi = 0.5641895835477563;  // 1/sqrt(pi)

// The component scores of one observation y whose predictive law under
// component k is N(means[k], s^2), weighted by pi_k and summed over k.
void scoreObservation(double y, double s, const double* means, const double* pi, double& e1,
                      double& e2, double& e3) {
  e1 = e2 = e3 = 0.0;
  for (int k = 0; k < N; ++k) {
    const double m = means[k];
    const double d = Rf_dnorm4(y, m, s, 0);
    const double P = Rf_pnorm5(y, m, s, 1, 0);
    const double phi = s * d;  // the standard normal density at (y - m)/s
    e1 += (m - y) * (m - y) * pi[k];
    e2 += Rf_dnorm4(y, m, s, 1) * pi[k];
    e3 += s * pi[k] * ((kInvSqrtPi - 2.0 * phi) - (2.0 * P - 1.0) * (y - m) / s);
  }
}

// The predictive laws of subject i's observations from the precision matrix
// P = V_i^-1 of the whole series: given the others, observation j has
// variance 1/P_jj and mean y_j - (P r)_j / P_jj, r = y_i - X_i beta - Z_i mu_k
// (the partitioned inverse). means receives n_i x N means row by row, sd the
// n_i standard deviations. False when V_i has no factor.
bool lawsFromPrecision(const SubjectData& data, int i, const ColumnVector& beta, const Matrix& Psi,
                       double sigma2, double* means, double* sd) {
  const int ni = data.size[i], q = nrandom, p = beta.Nrows();
  if (Psi.Nrows() != q || Psi.Ncols() != q || data.ZList[i].Ncols() != q) return false;
  const std::size_t rows = static_cast<std::size_t>(data.factors.maxRows());
  StepWork::LeaveOneOut& work = data.work().leaveOneOut;
  double* L = work.factor.of(packedSize(ni));
  double* P = work.precision.of(rows * rows);
  double* e = work.fixedResidual.of(rows);
  double* r = work.componentResidual.of(rows);
  const double* Z = data.ZList[i].Store();
  marginalCovariance(Z, ni, q, Psi.Store(), sigma2, work.zPsi.of(rows * q), L);
  if (!choleskyInPlace(L, ni)) return false;
  inverseFromFactor(L, ni, P, work.inverseColumn.of(rows));
  const double* X = data.XList[i].Store();
  const double* y = data.yList[i].Store();
  const double* b = beta.Store();
  for (int j = 0; j < ni; ++j) {
    double s = 0.0;
    for (int c = 0; c < p; ++c) s += X[j * p + c] * b[c];
    e[j] = y[j] - s;
    sd[j] = std::sqrt(1.0 / P[j * ni + j]);
  }
  const double* mu = mumat.Store();
  const int stride = mumat.Ncols();
  for (int k = 0; k < N; ++k) {
    for (int j = 0; j < ni; ++j) {
      double zmu = 0.0;
      for (int c = 0; c < q; ++c) zmu += Z[j * q + c] * mu[c * stride + k];
      r[j] = e[j] - zmu;
    }
    for (int j = 0; j < ni; ++j) {
      double s = 0.0;
      for (int l = 0; l < ni; ++l) s += P[j * ni + l] * r[l];
      means[j * N + k] = y[j] - s / P[j * ni + j];
    }
  }
  return true;
}

// The same law of observation j (1-based) by conditioning on the other
// observations directly, for a V_i without a factor: m_k = x beta + z mu_k +
// cW r_k, r_k = (y- - X- beta) - Z- mu_k, s^2 = a - cW c~ + sigma2 with
// W = (sigma2 I + Z- Psi Z-')^-1.
void lawByConditioning(const SubjectData& data, int i, int j, const ColumnVector& beta,
                       const Matrix& Psi, double sigma2, double* means, double& sd) {
  const RowVector x = data.XList[i].Row(j);
  const RowVector z = data.ZList[i].Row(j);
  const double a = (z * Psi * z.t()).AsScalar();
  const double xb = (x * beta).AsScalar();
  const int others = data.size[i] - 1;
  if (others == 0) {  // nothing to condition on: the marginal law
    sd = std::sqrt(a + sigma2);
    for (int k = 1; k <= N; ++k) means[k - 1] = xb + (z * mumat.Column(k)).AsScalar();
    return;
  }
  const Matrix XMinus = deleteRow(data.XList[i], j);
  const ColumnVector residual = ColumnVector(deleteRow(data.yList[i], j)) - XMinus * beta;
  const Matrix ZMinus = deleteRow(data.ZList[i], j);
  const Matrix c = z * Psi * ZMinus.t();
  const Matrix ct = ZMinus * Psi * z.t();
  const Matrix W = (sigma2 * IdentityMatrix(others) + ZMinus * Psi * ZMinus.t()).i();
  const RowVector cW = c * W;
  sd = std::sqrt((a - (cW * ct).AsScalar()) + sigma2);
  for (int k = 1; k <= N; ++k) {
    const ColumnVector mu = mumat.Column(k);
    means[k - 1] = xb + (z * mu).AsScalar() + (cW * (residual - ZMinus * mu)).AsScalar();
  }
}

}  // namespace

LooScores leaveOneOutScores(const SubjectData& data, const ColumnVector& beta, const Matrix& Psi,
                            double sigma2, const ColumnVector& pi, int ntot, LooSums sums) {
  if (beta.Nrows() != data.X.Ncols()) throw NEWMAT::IncompatibleDimensionsException(data.X, beta);
  if (data.subjects() > 0 && pi.Nrows() < N) throw NEWMAT::IndexException(N, pi);
  if (mumat.Nrows() != nrandom || mumat.Ncols() < N) throw NEWMAT::IndexException(N, mumat);
  const std::size_t rows = static_cast<std::size_t>(data.factors.maxRows());
  StepWork::LeaveOneOut& work = data.work().leaveOneOut;
  double* means = work.means.of(rows * N);
  double* sd = work.sd.of(rows);
  const double* weights = pi.Store();
  double S1 = 0.0, S2 = 0.0, S3 = 0.0;
  for (int i = 0; i < data.subjects(); ++i) {
    const StepMarker marker("the leave-one-out scores of subject", i + 1);
    const bool fromPrecision = lawsFromPrecision(data, i, beta, Psi, sigma2, means, sd);
    for (int j = 1; j <= data.size[i]; ++j) {
      double* m = means + static_cast<std::size_t>(j - 1) * N;
      double& s = sd[j - 1];
      if (!fromPrecision) lawByConditioning(data, i, j, beta, Psi, sigma2, m, s);
      double e1, e2, e3;
      scoreObservation(data.yList[i](j), s, m, weights, e1, e2, e3);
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
