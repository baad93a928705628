/*
 * Forms the functions that the parameter searches minimise, as negated expected log-densities,
 * with the fusion penalty added in Qmu and Qvarpar.
 */
#include "objectives.h"

#include <optional>

#include "fusion.h"
#include "meansstatistics.h"
#include "modulestate.h"
#include "searchstatistics.h"
#include "variance.h"
#include "stepmarker.h"

using NEWMAT::Matrix;

double Qmu(double* x) {
  const StepMarker marker("the means objective Qmu");
  std::optional<MeansStatistics> local;
  return lambdafactor * fusionSum(x, nrandom) -
         SearchStatistics<MeansStatistics>::of(local).expectedLogDensity(x);
}

double Qvarpar(double* x) {
  const StepMarker marker("the variance objective Qvarpar");
  // The penalty does not depend on x: it shifts all values alike and leaves the place of the
  // minimum unchanged.
  return lambdafactor * fusionSum(mumat) - expectedLogDensityGivenMeans(x, unpackSigma2(x, nvarpar));
}

double Qgamma(double* x) {
  const StepMarker marker("the variance objective Qgamma");
  return -expectedLogDensityGivenMeans(x, unpackSigma2(x, nvarpar));
}

double logpenmu(const Matrix& M) { return lambdafactor * fusionSum(M); }
