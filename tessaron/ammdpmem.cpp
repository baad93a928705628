/*
 * Alternates an outer pass, which merges components and refreshes the posteriors and stick
 * weights, with an inner loop over the spline, the fixed effects, the means and the variances. The
 * steps communicate through the module state, through data and through spline, so their order
 * matters. Each outer pass ends by recomputing the penalized log-likelihood, on which
 * endOuterIteration decides whether to go on.
 */
#include "ammdpmem.h"

#include "console.h"
#include "emsteps.h"
#include "errors.h"
#include "modulestate.h"
#include "newmatextras.h"
#include "objectives.h"
#include "splinesteps.h"

using NEWMAT::ColumnVector;
using NEWMAT::Matrix;

const OuterStopRule kAmmOuterStop{
    -0.01, "Penalized loglikelihood is decreasing!\n Maybe 'N' is too low!", true};

AmmDpmemFit fitAmmDPMEM(const AmmDpmemInput& in) {
  Matrix Psi = in.Psi;
  double sigma2 = in.sigma2;
  ColumnVector beta = in.beta, pi = in.pi, membership;
  const int p = beta.Nrows();
  zeroPosteriors();
  PenalizedSpline spline(in.Wu, in.Wp, in.betau, in.gamma, in.tau2);
  // No start beta is passed, so the constructor leaves the working responses empty for the steps
  // below to cut.
  SubjectData data(n, in.groupsizes, in.y, in.X, in.Zall, Psi, sigma2, &in.B);
  VarianceSearch search(nvarpar);
  StickBreaking sticks(N, in.alpha);
  double Q2old = -100000000.0, plOld = -100000000.0;
  double loglik = 0.0, splinePenalty = 0.0, stickPenalty = 0.0, pl = 0.0;
  int K = in.K;

  // The loop has no condition of its own: it ends when endOuterIteration returns true, or by an
  // exception.
  for (int t = 1;; ++t) {
    checkInterrupt();
    if (in.verbose) consolePrintf("Outer loop:  %d\n", t);
    const double shift =
        mergeAndReorder(pi, kAmmDpmemMergeDistance, kAmmDpmemMergedWeight, sticks.alpha, t, loglik,
                        [&] { return computeLoglik(data, beta, pi, &spline.a); });
    updatePimat(data, beta, pi, &spline.a);
    if (t == 1) reorderClusters(pi, columnSums(pimat).t());
    sticks.update(pi, in.tolinner, in.maxinner, in.verbose);
    const ClusterMeanStep means{K, false, kZVZmatWarning};
    runInnerLoop(Q2old, in.tolinner, in.maxinner, [&] {
      spline.updateCoefficients(data, beta);
      if (p > 0) updateBeta(data, beta, &spline.a);
      if (K > 0) updateClusterMeans(data, means, &spline.meanResponses(data, beta));
      // The centring leaves beta alone; the mean it removes from the
      // components stays in the working responses instead.
      const ColumnVector mbar = centerClusterMeans(data, pi, beta, N, false);
      // Must follow the centring and precede the search, whose objective reads both the working
      // responses and mumat.
      spline.cutWorkingResponse(data, beta, mbar);
      spline.updateTau2();
      updateVarpar(search, Qvarpar, in.search, data, Psi, sigma2);
      splinePenalty = spline.penalty();
      // Uses the precisions that updateVarpar has just rebuilt from the new Psi and sigma2.
      const double Q = splinePenalty + expectedLogDensityGivenPrecisions();
      if (in.verbose) consolePrintf("    Q(psi) = %f\n", Q);
      return Q;
    });
    loglik = computeLoglik(data, beta, pi, &spline.a);
    stickPenalty = sticks.penalty();
    // The next outer pass takes this K as the bound of its mean step.
    K = occupiedClusters(pi);
    membership = assignMembership();
    pl = (splinePenalty + loglik) + stickPenalty;
    const IterationSummary summary{
        pl, loglik, {{"pspline penalty", splinePenalty}, {"stick breaking penalty", stickPenalty}},
        K};
    if (endOuterIteration(kAmmOuterStop, summary, plOld, in.tolouter, t, in.maxiter, in.verbose,
                          shift))
      break;
  }

  // pimat and mumat are not copied into the result; the caller reads them from the module state.
  AmmDpmemFit fit;
  fit.b = predictRandomEffects(data, Psi);
  fit.alpha = sticks.alpha;
  fit.pi = pi;
  fit.v = sticks.v;
  fit.membership = membership;
  fit.betau = spline.betau;
  fit.gamma = spline.gamma;
  fit.a = spline.a;
  fit.beta = beta;
  fit.Psi = Psi;
  fit.sigma2 = sigma2;
  fit.tau2 = spline.tau2;
  fit.K = K;
  fit.pl = pl;
  fit.loglik = loglik;
  fit.splinePenalty = splinePenalty;
  fit.stickPenalty = stickPenalty;
  return fit;
}
