/*
 * Alternates between posteriors, weights and an inner loop over fixed effects, means and variances
 * until the penalized log-likelihood settles or the iterations run out. With a positive lambda
 * each outer iteration first merges close components and cuts the emptied ones, which shrinks the
 * shared module state (N, mumat, pimat) and changes lambdafactor. The means come from a simplex
 * search when lambda is nonzero and from the closed form otherwise.
 */
#include "lmmlasso.h"

#include <cmath>
#include <vector>

#include "console.h"
#include "emsteps.h"
#include "errors.h"
#include "fusionobjectives.h"
#include "meansstatistics.h"
#include "modulestate.h"
#include "nelmin.h"
#include "newmatextras.h"
#include "objectives.h"
#include "searchstatistics.h"

using NEWMAT::ColumnVector;
using NEWMAT::Matrix;
using NEWMAT::RowVector;

namespace {
constexpr double kMergeDistance = 0.01;
// Exactly zero, so that positiveWeights leaves a merged component out and the cut removes it.
constexpr double kMergedWeight = 0.0;

// lambda * sqrt(nrandom * N), the product of the two counts in integers.
double fusionWeight(double lambda) { return std::sqrt(static_cast<double>(nrandom * N)) * lambda; }

int positiveWeights(const ColumnVector& pi) {
  int K = 0;
  for (int k = 1; k <= N; ++k)
    if (pi(k) > 0.0) ++K;  // a NaN weight is not counted
  return K;
}

// Keeps components 1..keep, which after the reordering by weight are those
// with positive weight; the penalty weight follows the new count.
void cutComponents(ColumnVector& pi, int keep, double lambda) {
  // The cut must come first, because fusionWeight reads the N it lowers. With nrandom = 2 and
  // lambda = 0.5, going from N = 8 to N = 2 takes lambdafactor from 2 to 1.
  keepLeadingComponents(pi, keep);
  lambdafactor = fusionWeight(lambda);
}

// The means step of a nonzero penalty weight: a simplex search of Qmulasso
// from the current means. start is overwritten by the search, result is
// where it leaves its best point.
void searchClusterMeans(std::vector<double>& start, std::vector<double>& result,
                        std::vector<double>& step, const SearchSettings& settings) {
  double ynewlo = 0.0;
  int icount = 0, numres = 0, ifault = 0;
  packMeans(mumat, start);
  {
    // Lives just for the search: Qmulasso picks these statistics up at every trial point instead
    // of rebuilding them. They stay valid because the search moves the means and leaves the stored
    // precisions alone.
    const SearchStatistics<MeansStatistics> statistics;
    nelmin(Qmulasso, static_cast<int>(start.size()), start.data(), result.data(), &ynewlo,
           settings.reqmin, step.data(), settings.konvge, settings.kcount, &icount, &numres,
           &ifault);
  }
  stateWritten();
  mumat = unpackMeans(result.data(), nrandom, N);
}
}  // namespace

LmmLassoFit fitLmmLASSO(const LmmLassoInput& in) {
  Matrix Psi = in.Psi;
  double sigma2 = in.sigma2;
  ColumnVector beta = in.beta, pi = in.pi;
  const bool fusing = in.lambda > 0.0;        // merge and cut; not for NaN
  // A negative lambda searches the means too, but merges and cuts nothing.
  const bool searchMeans = in.lambda != 0.0;  // NaN included
  lambdafactor = fusionWeight(in.lambda);
  zeroPosteriors();
  SubjectData data(n, in.groupsizes, in.y, in.X, in.Zall, Psi, sigma2);
  VarianceSearch search(nvarpar);
  double QpsiOld = -100000000.0, plOld = -100000000.0;
  double loglik = 0.0, penalty = 0.0, pl = 0.0;
  int K = in.K, t = 1;
  ColumnVector membership;

  for (;; ++t) {
    checkInterrupt();
    if (in.verbose) consolePrintf("Outer loop:  %d\n", t);
    if (fusing) mergeClusters(pi, kMergeDistance, kMergedWeight);
    // Sorting by weight has to precede the cut, which keeps the leading K components whatever
    // their weights.
    reorderClusters(pi, pi);
    if (fusing) {
      K = positiveWeights(pi);
      cutComponents(pi, K, in.lambda);
    }
    // Sized inside the loop, after the cut, since N may have dropped; nelmin takes its dimension
    // from this length.
    const std::size_t length = static_cast<std::size_t>(nrandom) * N;
    std::vector<double> muStart(length), muResult(length), muStep(length, 1.0);

    updatePimat(data, beta, pi);
    const RowVector masses = columnSums(pimat);
    double Qpi = 0.0;
    for (int k = 1; k <= N; ++k) {
      // With n = 50, a mass of 20 gives weight 0.4 and adds 20 log 0.4, about -18.3, to Qpi, which
      // is used for printing alone.
      pi(k) = masses(k) / static_cast<double>(n);
      Qpi += masses(k) * std::log(pi(k));
    }
    if (in.verbose) consolePrintf("   Q(pi) = %f\n", Qpi);

    const ClusterMeanStep means{K, true, kSummatError};
    runInnerLoop(QpsiOld, in.tolinner, in.maxinner, [&] {
      updateBeta(data, beta);
      if (searchMeans)
        searchClusterMeans(muStart, muResult, muStep, in.search);
      else
        updateClusterMeans(data, means);
      centerClusterMeans(data, pi, beta, K, true);
      updateVarpar(search, Qvarpar, in.search, data, Psi, sigma2);
      // The variance search can minimise Qvarpar without the penalty, which does not depend on
      // varpar. The penalty is included here because the means move between inner passes; the sign
      // is flipped so that larger is better.
      const double Q = -Qpsilasso(search.varpar.data());
      if (in.verbose) consolePrintf("   Q(psi) = %f\n", Q);
      return Q;
    });

    loglik = computeLoglik(data, beta, pi);
    penalty = penmu(mumat);
    membership = assignMembership();
    // penalty stays unweighted and is reported that way: loglik -100, penalty 3 and lambdafactor 2
    // give pl = -106.
    pl = loglik - lambdafactor * penalty;
    if (endOuterIteration(kOuterStop, {pl, loglik, {{"penalty", penalty}}, K}, plOld, in.tolouter,
                          t, in.maxiter, in.verbose))
      break;
  }

  LmmLassoFit fit;
  fit.membership = membership;
  fit.b = predictRandomEffects(data, Psi);
  const LooScores scores = leaveOneOutScores(data, beta, Psi, sigma2, pi, in.ntot, LooSums::Three);
  fit.squaredError = scores.squaredError;
  fit.logScore = scores.logScore;
  fit.crps = scores.crps;
  fit.pi = pi;
  fit.beta = beta;
  fit.Psi = Psi;
  fit.sigma2 = sigma2;
  fit.K = K;
  fit.iterations = t;
  fit.pl = pl;
  fit.loglik = loglik;
  fit.penalty = penalty;
  return fit;
}
