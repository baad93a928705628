#include "fusionobjectives.h"

#include "fusion.h"
#include "modulestate.h"
#include "stepmarker.h"
#include "variance.h"

using NEWMAT::ColumnVector;
using NEWMAT::Matrix;

double penmu(const Matrix& M) { return fusionSum(M); }

double Qmulasso(double* x) {
  const StepMarker marker("the means objective Qmulasso");
  const Matrix M = unpackMeans(x, nrandom, N);
  // Evaluated at every trial point of the means search, so it works with the
  // stored precisions and inverts nothing.
  double data = 0.0;
  for (int i = 0; i < n; ++i)
    for (int k = 1; k <= N; ++k) {
      const ColumnVector r = yWork[i] - Z[i] * M.Column(k);
      data += (r.t() * VInv[i] * r).AsScalar() * pimat(i + 1, k);
    }
  return data * 0.5 + penmu(M) * lambdafactor;
}

double Qpsilasso(double* x) {
  const StepMarker marker("the variance objective Qpsilasso");
  const Matrix Psi = unpackPsi(x, nrandom);
  const double total = -expectedLogDensityAt(Psi, unpackSigma2(x, nvarpar));
  return penmu(mumat) * lambdafactor + total;
}
