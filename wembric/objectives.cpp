#include "objectives.h"

#include "fusion.h"
#include "modulestate.h"
#include "stepmarker.h"
#include "variance.h"

using NEWMAT::Matrix;

double Qmu(double* x) {
  const StepMarker marker("the means objective Qmu");
  const Matrix M = unpackMeans(x, nrandom, N);
  return lambdafactor * fusionSum(M) - expectedLogDensity(M);
}

double Qvarpar(double* x) {
  const StepMarker marker("the variance objective Qvarpar");
  const Matrix Psi = unpackPsi(x, nrandom);
  return lambdafactor * fusionSum(mumat) - expectedLogDensityAt(Psi, unpackSigma2(x, nvarpar));
}

double Qgamma(double* x) {
  const StepMarker marker("the variance objective Qgamma");
  const Matrix Psi = unpackPsi(x, nrandom);
  return -expectedLogDensityAt(Psi, unpackSigma2(x, nvarpar));
}

double logpenmu(const Matrix& M) { return lambdafactor * fusionSum(M); }
