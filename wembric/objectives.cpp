#include "objectives.h"

#include <optional>

#include "fusion.h"
#include "meansstatistics.h"
#include "modulestate.h"
#include "searchstatistics.h"
#include "variance.h"

using NEWMAT::Matrix;

double Qmu(double* x) {
  std::optional<MeansStatistics> local;
  return lambdafactor * fusionSum(x, nrandom) - SearchStatistics<MeansStatistics>::of(local).expectedLogDensity(x);
}

double Qvarpar(double* x) {
  return lambdafactor * fusionSum(mumat) - expectedLogDensityAt(x, unpackSigma2(x, nvarpar));
}

double Qgamma(double* x) { return -expectedLogDensityAt(x, unpackSigma2(x, nvarpar)); }

double logpenmu(const Matrix& M) { return lambdafactor * fusionSum(M); }
