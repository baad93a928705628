#include "objectives.h"

#include "modulestate.h"
#include "stepmarker.h"
#include "variance.h"

double Qvarpar(double* x) {
  const StepMarker marker("the variance objective Qvarpar");
  const NEWMAT::Matrix Psi = unpackPsi(x, nrandom);
  const double sigma2 = unpackSigma2(x, nvarpar);
  if (n <= 0) return 0.0;
  return expectedVarianceObjective(Psi, sigma2);
}
