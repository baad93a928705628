/*
 * Evaluates the variance objective at a packed vector, returning 0 without subjects.
 */
#include "objectives.h"

#include "modulestate.h"
#include "variance.h"
#include "stepmarker.h"

double Qvarpar(double* x) {
  const StepMarker marker("the variance objective Qvarpar");
  if (n <= 0) return 0.0;
  return expectedVarianceObjective(x, unpackSigma2(x, nvarpar));
}
