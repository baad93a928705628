#include "fusionobjectives.h"

#include <optional>

#include "fusion.h"
#include "meansstatistics.h"
#include "modulestate.h"
#include "searchstatistics.h"
#include "variance.h"
#include "stepmarker.h"

using NEWMAT::Matrix;

double penmu(const Matrix& M) { return fusionSum(M); }

double Qmulasso(double* x) {
  const StepMarker marker("the means objective Qmulasso");
  // Evaluated at every trial point of the means search: from the search's
  // statistics of the stored precisions, inverting nothing.
  std::optional<MeansStatistics> local;
  const double data = SearchStatistics<MeansStatistics>::of(local).weightedQuadratic(x);
  return data * 0.5 + fusionSum(x, nrandom) * lambdafactor;
}

double Qpsilasso(double* x) {
  const StepMarker marker("the variance objective Qpsilasso");
  const double total = -expectedLogDensityGivenMeans(x, unpackSigma2(x, nvarpar));
  return penmu(mumat) * lambdafactor + total;
}
