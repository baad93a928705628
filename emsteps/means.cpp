#include "means.h"

#include "console.h"
#include "modulestate.h"
#include "stepmarker.h"

using NEWMAT::ColumnVector;
using NEWMAT::Matrix;

const char* const kSummatWarning = "Warning: Matrix summat is singular for cluster %d\n";
const char* const kSummatError = "Error: Matrix summat is singular for cluster %d\n";
const char* const kZVZmatWarning = "Warning: Matrix ZVZmat is singular for cluster %d\n";

void updateBeta(SubjectData& data, ColumnVector& beta, const ColumnVector* a) {
  const int p = beta.Nrows();
  if (a && p <= 0) return;
  const StepMarker marker("the fixed-effects step");
  Matrix A(p, p);
  A = 0.0;
  ColumnVector r(p);
  r = 0.0;
  for (int i = 0; i < n; ++i) {
    const Matrix W = data.XList[i].t() * data.VInvList[i];
    A += W * data.XList[i];
    if (a)
      r += W * (data.yList[i] - data.BList[i] * *a);
    else
      r += W * data.yList[i];
    for (int k = 1; k <= N; ++k) r -= pimat(i + 1, k) * (W * (data.ZList[i] * mumat.Column(k)));
  }
  beta = A.i() * r;
  if (!a) data.cutWorkingResponseFromBeta(beta);
}

void updateClusterMeans(const SubjectData& data, const ClusterMeanStep& step,
                        const std::vector<ColumnVector>* rhs) {
  const int q = nrandom;
  if (step.zeroFirst) mumat = 0.0;
  const std::vector<ColumnVector>& w = rhs ? *rhs : data.yWorkList;
  for (int k = 1; k <= step.bound; ++k) {
    const StepMarker marker("the cluster-mean step for cluster", k);
    Matrix S(q, q);
    S = 0.0;
    ColumnVector s(q);
    s = 0.0;
    for (int i = 0; i < n; ++i) {
      const Matrix U = data.ZList[i].t() * data.VInvList[i];
      const double weight = pimat(i + 1, k);
      S += weight * (U * data.ZList[i]);
      s += weight * (U * w[i]);
    }
    if (S.Determinant() == 0.0) consolePrintf(step.notice, k);
    mumat.Column(k) = S.i() * s;  // runs anyway: a singular S_k ends the fit here
  }
}

ColumnVector centerClusterMeans(SubjectData& data, const ColumnVector& pi,
                                ColumnVector& beta, int bound, bool intoBeta) {
  const int q = nrandom;
  ColumnVector mbar(q);
  mbar = 0.0;
  for (int k = 1; k <= bound; ++k) mbar += pi(k) * mumat.Column(k);
  if (intoBeta) beta.Rows(1, q) += mbar;
  for (int k = 1; k <= bound; ++k) mumat.Column(k) -= mbar;
  if (intoBeta) data.cutWorkingResponseFromBeta(beta);
  return mbar;
}
