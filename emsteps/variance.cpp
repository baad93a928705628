#include "variance.h"

#include "newmatextras.h"
#include "modulestate.h"
#include "numerics.h"
#include "stepmarker.h"

using NEWMAT::ColumnVector;
using NEWMAT::CroutMatrix;
using NEWMAT::IdentityMatrix;
using NEWMAT::LowerTriangularMatrix;
using NEWMAT::Matrix;

NEWMAT::ReturnMatrix unpackPsi(const double* x, int q) {
  LowerTriangularMatrix L(q);
  L << x;  // newmat loads a lower-triangular matrix row by row
  Matrix Psi = L * L.t();
  Psi.Release();
  return Psi.ForReturn();
}

void updateVarpar(VarianceSearch& search, Objective objective, const SearchSettings& settings,
                  SubjectData& data, Matrix& Psi, double& sigma2) {
  const StepMarker marker("the variance step");
  double ynewlo = 0.0;
  int icount = 0, numres = 0, ifault = 0;
  double* varpar = search.varpar.data();
  nelmin(objective, search.length(), varpar, varpar, &ynewlo, settings.reqmin,
         search.step.data(), settings.konvge, settings.kcount, &icount, &numres, &ifault);
  Psi = unpackPsi(varpar, nrandom);
  sigma2 = unpackSigma2(varpar, search.length());
  data.formPrecisions(Psi, sigma2);
}

double expectedVarianceObjective(const Matrix& Psi, double sigma2) {
  double Q = 0.0;
  for (int i = 0; i < n; ++i) {
    const Matrix& Zi = Z[i];
    // One LU factorisation per subject serves the determinant and all N solves.
    CroutMatrix V = Zi * Psi * Zi.t() + sigma2 * IdentityMatrix(Zi.Nrows());
    Q += logDeterminant(V.LogDeterminant());
    for (int k = 1; k <= N; ++k) {
      const ColumnVector r = yWork[i] - Zi * mumat.Column(k);
      Q += pimat(i + 1, k) * (r.t() * (V.i() * r)).AsScalar();
    }
  }
  return Q;
}

double expectedLogDensity() { return expectedLogDensity(mumat); }

double expectedLogDensity(const Matrix& means) {
  double Q = 0.0;
  for (int i = 0; i < n; ++i)
    for (int k = 1; k <= N; ++k)
      Q += pimat(i + 1, k) * dmvnorm(yWork[i], Z[i] * means.Column(k), VInv[i], true);
  return Q;
}

double expectedLogDensityAt(const Matrix& Psi, double sigma2) {
  double Q = 0.0;
  for (int i = 0; i < n; ++i) {
    const Matrix& Zi = Z[i];
    const Matrix V = Zi * Psi * Zi.t() + sigma2 * IdentityMatrix(Zi.Nrows());
    NEWMAT::SymmetricMatrix P;
    P << V.i();
    for (int k = 1; k <= N; ++k)
      Q += pimat(i + 1, k) * dmvnorm(yWork[i], Zi * mumat.Column(k), P, true);
  }
  return Q;
}
