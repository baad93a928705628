#include "lmmlasso.h"

#include <cmath>
#include <vector>

#include "console.h"
#include "errors.h"
#include "meansstatistics.h"
#include "modulestate.h"
#include "nelmin.h"
#include "objectives.h"
#include "searchstatistics.h"

using NEWMAT::ColumnVector;

namespace {

// lambda * sqrt(nrandom * N), the product taken in integers.
double fusionWeight(double lambda) { return lambda * std::sqrt(static_cast<double>(nrandom * N)); }

// Components with a weight above 0 stay; a NaN weight does not count.
int positiveWeights(const ColumnVector& pi) {
  int K = 0;
  for (int k = 1; k <= pi.Nrows(); ++k)
    if (pi(k) > 0.0) ++K;
  return K;
}

// The means step under a penalty weight other than 0: a simplex search on
// Qmu from the current means. nelmin writes nothing when it rejects its
// settings (reqmin <= 0, konvge < 1); the result buffer therefore starts as a
// copy of the means, which then stay as they are.
void searchMeans(const SearchSettings& settings, std::vector<double>& step) {
  std::vector<double> start;
  packMeans(mumat, start);
  std::vector<double> found = start;
  double ynewlo = 0.0;
  int icount = 0, numres = 0, ifault = 0;
  {
    const SearchStatistics<MeansStatistics> statistics;
    nelmin(Qmu, nrandom * N, start.data(), found.data(), &ynewlo, settings.reqmin, step.data(),
           settings.konvge, settings.kcount, &icount, &numres, &ifault);
  }
  stateWritten();
  mumat = unpackMeans(found.data(), nrandom, N);
}

}  // namespace

MixtureFit fitLmmLASSO(const MixtureInput& in, double lambda) {
  lambdafactor = fusionWeight(lambda);
  MixtureRun run(in);
  // Long enough for every later N, since N only falls.
  std::vector<double> meansStep(static_cast<std::size_t>(nrandom) * N, 1.0);

  for (int t = 1;; ++t) {
    checkInterrupt();
    consolePrintf("Outer loop:  %d\n", t);
    if (lambda > 0.0)
      mergeClusters(run.pi, 0.01 / std::sqrt(static_cast<double>(nrandom * N)), 0.0, true);
    reorderClusters(run.pi, run.pi);
    // After the reordering the components of positive weight come first.
    const int K = positiveWeights(run.pi);
    run.cut(K);
    lambdafactor = fusionWeight(lambda);
    updatePimat(run.data, run.beta, run.pi);
    run.weightsFromPosteriors();
    run.innerLoop([&] {
      if (lambda != 0.0)  // NaN included
        searchMeans(in.search, meansStep);
      else
        updateClusterMeans(run.data, ClusterMeanStep{K, true, kSummatError});
    });
    if (run.closeOuterIteration(t, K)) break;
  }

  MixtureFit fit = collectFit(run);
  fit.b = predictRandomEffects(run.data, run.Psi);
  fit.scores = leaveOneOutScores(run.data, run.beta, run.Psi, run.sigma2, run.pi, in.ntot,
                                 LooSums::Three);
  return fit;
}
