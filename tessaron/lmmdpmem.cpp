/*
 * Repeats an outer iteration: merge and reorder the components, recompute the posteriors, update
 * the stick-breaking weights, then cycle through fixed effects, means, centring and variances in
 * an inner loop. Weights, beta, Psi and sigma2 are local copies passed from step to step, while
 * means and posteriors sit in the module state as mumat and pimat. Predictions and scores are
 * computed once, after the last iteration.
 */
#include "lmmdpmem.h"

#include "console.h"
#include "emsteps.h"
#include "errors.h"
#include "modulestate.h"
#include "newmatextras.h"
#include "objectives.h"
#include "scores.h"

using NEWMAT::ColumnVector;
using NEWMAT::Matrix;

LmmDpmemFit fitLmmDPMEM(const LmmDpmemInput& in) {
  Matrix Psi = in.Psi;
  double sigma2 = in.sigma2;
  ColumnVector beta = in.beta, pi = in.pi;
  MembershipHistory history(MembershipHistory::Kind::Grown, n, in.maxiter);
  zeroPosteriors();
  SubjectData data(n, in.groupsizes, in.y, in.X, in.Zall, Psi, sigma2);
  VarianceSearch search(nvarpar);
  StickBreaking sticks(N, in.alpha);
  double Q2old = -100000000.0, plOld = -100000000.0;
  double loglik = 0.0, penalty = 0.0, pl = 0.0;
  int K = in.K, t = 1;

  for (;; ++t) {
    checkInterrupt();
    if (in.verbose) consolePrintf("Outer loop:  %d\n", t);
    const double shift =
        mergeAndReorder(pi, kLmmDpmemMergeDistance, kLmmDpmemMergedWeight, sticks.alpha, t, loglik,
                        [&] { return computeLoglik(data, beta, pi); });
    updatePimat(data, beta, pi);
    // Stick-breaking weights depend on the order of the components, so the first pass sorts again,
    // by the posterior masses just computed, before the sticks are updated.
    if (t == 1) reorderClusters(pi, columnSums(pimat).t());
    sticks.update(pi, in.tolinner, in.maxinner, in.verbose);
    // Built anew in each pass because K changes below: the first pass uses in.K, a later one the
    // occupied count that the pass before left.
    const ClusterMeanStep means{K, false, kSummatWarning};
    runInnerLoop(Q2old, in.tolinner, in.maxinner, [&] {
      updateBeta(data, beta);
      updateClusterMeans(data, means);
      centerClusterMeans(data, pi, beta, K, true);
      updateVarpar(search, Qvarpar, in.search, data, Psi, sigma2);
      const double Q = expectedLogDensityGivenPrecisions();
      if (in.verbose) consolePrintf("   Q(psi) = %f\n", Q);
      return Q;
    });
    loglik = computeLoglik(data, beta, pi);
    penalty = sticks.penalty();
    K = occupiedClusters(pi);
    history.record(t, assignMembership());
    pl = penalty + loglik;
    if (endOuterIteration(kOuterStop, {pl, loglik, {{"penalty", penalty}}, K}, plOld, in.tolouter,
                          t, in.maxiter, in.verbose, shift))
      break;
  }

  LmmDpmemFit fit;
  fit.membership = history.last();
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
  // The break skips ++t, so a stop in the third pass reports 3.
  fit.iterations = t;
  fit.pl = pl;
  fit.loglik = loglik;
  fit.penalty = penalty;
  fit.alpha = sticks.alpha;
  fit.v = sticks.v;
  fit.history = history.history();
  return fit;
}
