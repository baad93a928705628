/*
 * Accumulates and solves weighted normal equations for the fixed effects and the cluster means,
 * with the posteriors in pimat as weights and the subjects' VInv as precisions. Both steps read
 * VInv as it stands, so it must be formed for the current variances beforehand. They are coupled
 * through the data: the fixed effects subtract the posterior mean of the cluster means, while the
 * cluster means by default fit the working responses in yWorkList, which are cut again whenever
 * beta changes here, except in the additive fit. Raw loops use row-major stores and scratch arrays
 * owned by the data object.
 */
#include "means.h"

#include <optional>

#include "console.h"
#include "fusion.h"
#include "meansstatistics.h"
#include "modulestate.h"
#include "searchstatistics.h"
#include "smalldense.h"
#include "stepmarker.h"

using NEWMAT::ColumnVector;
using NEWMAT::Matrix;

const char* const kSummatWarning = "Warning: Matrix summat is singular for cluster %d\n";
const char* const kSummatError = "Error: Matrix summat is singular for cluster %d\n";
const char* const kZVZmatWarning = "Warning: Matrix ZVZmat is singular for cluster %d\n";

namespace {

// Guards the raw loops, which read a fixed number of elements through a pointer without newmat's
// bounds checks.
void requireRows(const ColumnVector& v, int rows) {
  if (v.Nrows() != rows) throw NEWMAT::IncompatibleDimensionsException();
}

}  // namespace

void posteriorComponentMean(int i, double* m) {
  const int q = nrandom;
  if (mumat.Nrows() != q || mumat.Ncols() < N) throw NEWMAT::IndexException(N, mumat);
  for (int r = 0; r < q; ++r) m[r] = 0.0;
  const double* mu = mumat.Store();
  const int stride = mumat.Ncols();
  for (int k = 1; k <= N; ++k) {
    const double w = pimat(i + 1, k);
    // The store runs row by row, so with 2 rows and 3 columns the second mean sits at elements 1
    // and 4. The stride is the real column count, which may exceed N.
    for (int r = 0; r < q; ++r) m[r] += w * mu[r * stride + (k - 1)];
  }
}

void updateBeta(SubjectData& data, ColumnVector& beta, const ColumnVector* a) {
  const StepMarker marker("the fixed-effects step");
  const int p = beta.Nrows(), q = nrandom;
  // Without fixed effects the additive fit has nothing to solve, and this return avoids an empty
  // system.
  if (a && p <= 0) return;
  if (p != data.X.Ncols()) throw NEWMAT::IncompatibleDimensionsException(data.X, beta);
  if (mumat.Nrows() != q || mumat.Ncols() < N) throw NEWMAT::IndexException(N, mumat);
  if (a && static_cast<int>(data.BList.size()) != data.subjects())
    throw NEWMAT::ProgramException("spline coefficients without spline rows");
  Matrix A(p, p);
  A = 0.0;
  ColumnVector r(p);
  r = 0.0;
  const std::size_t rows = static_cast<std::size_t>(data.factors.maxRows());
  StepWork::FixedEffects& work = data.work().fixedEffects;
  // Buffers are sized for the subject with the most rows and reused, so for a shorter subject only
  // the leading part is valid.
  double* P = work.precision.of(rows * rows);
  double* W = work.designTimesP.of(rows * p);
  double* e = work.residual.of(rows);
  double* m = work.componentMean.of(q);
  double* Ast = A.Store();
  double* rst = r.Store();
  for (int i = 0; i < n; ++i) {
    const int ni = data.size[i];
    const double* X = data.XList[i].Store();
    const double* Z = data.ZList[i].Store();
    const double* y = data.yList[i].Store();
    expandSymmetric(data.VInvList[i], P);
    designTimesPrecision(X, ni, p, P, W);  // W_i = X_i' VInv_i
    for (int rr = 0; rr < p; ++rr)
      for (int c = 0; c < p; ++c) {
        double s = 0.0;
        for (int l = 0; l < ni; ++l) s += W[rr * ni + l] * X[l * p + c];
        // W is p x ni and X is ni x p, both row by row, hence the different index patterns.
        Ast[rr * p + c] += s;
      }
    // e_i = y_i - B_i a - Z_i m_i
    posteriorComponentMean(i, m);
    for (int l = 0; l < ni; ++l) {
      double zm = 0.0;
      for (int c = 0; c < q; ++c) zm += Z[l * q + c] * m[c];
      e[l] = y[l] - zm;
    }
    if (a) {
      const int na = a->Nrows();
      if (data.BList[i].Ncols() != na) throw NEWMAT::IncompatibleDimensionsException(data.BList[i], *a);
      const double* B = data.BList[i].Store();
      for (int l = 0; l < ni; ++l) {
        double s = 0.0;
        for (int c = 0; c < na; ++c) s += B[l * na + c] * a->Store()[c];
        e[l] -= s;
      }
    }
    for (int rr = 0; rr < p; ++rr) {
      double s = 0.0;
      for (int l = 0; l < ni; ++l) s += W[rr * ni + l] * e[l];
      rst[rr] += s;
    }
  }
  // One subject with X = (1, 1)', VInv = I, y = (3, 5)' and Z m = (1, 1)' gives A = 2, e = (2,
  // 4)', r = 6 and beta = 3. A singular A makes newmat throw, and beta then keeps its old value.
  beta = A.i() * r;
  if (!a) data.cutWorkingResponseFromBeta(beta);
}

void updateClusterMeans(const SubjectData& data, const ClusterMeanStep& step,
                        const std::vector<ColumnVector>* rhs) {
  const int q = nrandom;
  stateWritten();
  // Zeroing precedes the bound test, so a bound of 0 still clears the means. Without zeroing,
  // columns beyond the bound keep their values.
  if (step.zeroFirst) mumat = 0.0;
  if (step.bound <= 0) return;
  const std::vector<ColumnVector>& w = rhs ? *rhs : data.yWorkList;
  // U_i Z_i and U_i w_i, U_i = Z_i' VInv_i, do not depend on the component:
  // they are formed once per subject and weighted per component.
  const std::size_t rows = static_cast<std::size_t>(data.factors.maxRows());
  const std::size_t qq = static_cast<std::size_t>(q) * q;
  StepWork::ClusterMeans& work = data.work().clusterMeans;
  double* P = work.precision.of(rows * rows);
  double* U = work.designTimesP.of(rows * q);
  // All subjects' products are kept at once, in blocks: with q = 2, subject i = 3 starts at
  // element 12 here and at element 6 of Uw.
  double* UZ = work.ZtPZ.of(static_cast<std::size_t>(n) * qq);
  double* Uw = work.ZtPw.of(static_cast<std::size_t>(n) * q);
  for (int i = 0; i < n; ++i) {
    const int ni = data.size[i];
    requireRows(w[i], ni);
    const double* Z = data.ZList[i].Store();
    const double* wi = w[i].Store();
    expandSymmetric(data.VInvList[i], P);
    designTimesPrecision(Z, ni, q, P, U);
    double* C = UZ + i * qq;
    double* d = Uw + static_cast<std::size_t>(i) * q;
    for (int r = 0; r < q; ++r) {
      for (int c = 0; c < q; ++c) {
        double s = 0.0;
        for (int l = 0; l < ni; ++l) s += U[r * ni + l] * Z[l * q + c];
        C[r * q + c] = s;
      }
      double s = 0.0;
      for (int l = 0; l < ni; ++l) s += U[r * ni + l] * wi[l];
      d[r] = s;
    }
  }
  Matrix S(q, q);
  ColumnVector s(q);
  for (int k = 1; k <= step.bound; ++k) {
    const StepMarker marker("the cluster-mean step for cluster", k);
    S = 0.0;
    s = 0.0;
    double* Sst = S.Store();
    double* sst = s.Store();
    for (int i = 0; i < n; ++i) {
      const double weight = pimat(i + 1, k);
      const double* C = UZ + i * qq;
      const double* d = Uw + static_cast<std::size_t>(i) * q;
      // With q = 1, C = 2 and 4, d = 2 and 8, and weights 0.5 and 0.25, S = 2 and s = 3, so the
      // mean becomes 1.5.
      for (std::size_t e = 0; e < qq; ++e) Sst[e] += weight * C[e];
      for (int r = 0; r < q; ++r) sst[r] += weight * d[r];
    }
    // Only a determinant of exactly 0 prints the notice, as for a cluster whose posteriors are all
    // 0; a nearly singular S_k is inverted without one.
    if (S.Determinant() == 0.0) consolePrintf(step.notice, k);
    mumat.Column(k) = S.i() * s;  // runs anyway: a singular S_k ends the fit here
  }
}

double expectedLogDensityGivenPrecisions() { return expectedLogDensityGivenPrecisions(mumat); }

double expectedLogDensityGivenPrecisions(const Matrix& means) {
  if (N > 0 && means.Ncols() < N) throw NEWMAT::IndexException(1, N, means);
  if (means.Nrows() != nrandom) throw NEWMAT::IncompatibleDimensionsException(means, mumat);
  std::vector<double> x;
  // Packing puts the means column by column, the layout in which the statistics read a trial
  // point.
  packMeans(means, x);
  // Declared outside the call so that statistics built in it live until the evaluation is done.
  std::optional<MeansStatistics> local;
  return SearchStatistics<MeansStatistics>::of(local).expectedLogDensity(x.data());
}

ColumnVector centerClusterMeans(SubjectData& data, const ColumnVector& pi,
                                ColumnVector& beta, int bound, bool intoBeta) {
  const int q = nrandom;
  ColumnVector mbar(q);
  mbar = 0.0;
  for (int k = 1; k <= bound; ++k) {
    const double w = pi(k);
    // The weights enter as they are, without division by their sum. mbar must be complete before
    // the first mean is shifted.
    for (int r = 1; r <= q; ++r) mbar(r) += w * mumat(r, k);
  }
  // Where the first q columns of X_i equal Z_i, adding mbar here offsets its removal from the
  // means. With q = 1, pi = (0.5, 0.5) and means 1 and 3, mbar = 2: the means become -1 and 1, and
  // beta(1) grows by 2.
  if (intoBeta) beta.Rows(1, q) += mbar;
  stateWritten();
  for (int k = 1; k <= bound; ++k)
    for (int r = 1; r <= q; ++r) mumat(r, k) -= mbar(r);
  // The working responses depend on beta, so they are cut only after it has its new value.
  if (intoBeta) data.cutWorkingResponseFromBeta(beta);
  return mbar;
}
