/*
 * Evaluates a scaled quadratic penalty and a variance objective joining spline and subject terms.
 */
#include "splineobjectives.h"

#include <cmath>

#include "modulestate.h"
#include "stepmarker.h"
#include "tessaronstate.h"
#include "variance.h"

double pengamma(double x, const NEWMAT::ColumnVector& g, const NEWMAT::Matrix& P) {
  return x * (g.t() * P * g).AsScalar();
}

double QvarparAMM(double* x) {
  const StepMarker marker("the variance objective QvarparAMM");
  const int m = nrandom * (nrandom + 1) / 2;
  // With nrandom = 2, m is 3 and x[3] is tau; squaring accepts either sign.
  const double tau2 = x[m] * x[m];
  const double sigma2 = unpackSigma2(x, nvarpar);
  const double Q = nbasispen * std::log(tau2) + gammapensquare / tau2;
  if (n <= 0) return Q;
  return Q + expectedVarianceObjective(x, sigma2);
}
