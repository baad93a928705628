/*
 * Fits the mixture by alternating outer and inner EM loops. Each outer iteration merges close
 * components, recomputes the posteriors, updates the stick-breaking weights and then repeats the
 * beta, means and variance steps in an inner loop. Means and posteriors pass between the steps
 * through mumat and pimat in the module state, while beta, pi, Psi and sigma2 are working copies
 * of the input. Random effects and leave-one-out scores are formed once, from the final values.
 */
#include "lmmdpmem.h"

#include "console.h"
#include "emsteps.h"
#include "errors.h"
#include "modulestate.h"
#include "newmatextras.h"
#include "objectives.h"

using NEWMAT::ColumnVector;
using NEWMAT::LowerTriangularMatrix;
using NEWMAT::Matrix;

namespace {
// The lower Cholesky factor of Psi as the searches leave it in varpar, as a
// full matrix with zeros above the diagonal.
Matrix choleskyFactor(const VarianceSearch& search, int q) {
  // Only the lower triangle is loaded, row by row: with q = 2 the first three entries of varpar
  // become L(1,1), L(2,1) and L(2,2).
  LowerTriangularMatrix L(q);
  L << search.varpar.data();
  return Matrix(L);
}
}  // namespace

WembricDpmemFit fitWembricDPMEM(const WembricDpmemInput& in) {
  Matrix Psi = in.Psi;
  double sigma2 = in.sigma2;
  ColumnVector beta = in.beta, pi = in.pi;
  zeroPosteriors();
  StickBreaking sticks(N, in.alpha);
  MembershipHistory history(MembershipHistory::Kind::Preallocated, n, in.maxiter);
  SubjectData data(n, in.groupsizes, in.y, in.X, in.Zall, Psi, sigma2, nullptr, &beta);
  VarianceSearch search(nvarpar);
  double Qgammaold = -100000000.0, pllOld = -100000000.0;
  double loglik = 0.0, penalty = 0.0, pll = 0.0;
  int K = in.K, t = 1;

  for (;; ++t) {
    checkInterrupt();
    consolePrintf("Outer loop:  %d\n", t);
    const double shift =
        mergeAndReorder(pi, kLmmDpmemMergeDistance, kLmmDpmemMergedWeight, sticks.alpha, t, loglik,
                        [&] { return computeLoglik(data, beta, pi); });
    updatePimat(data, beta, pi);
    // The stick-breaking update depends on the order of the components, so they are ranked once by
    // posterior mass, which exists only after updatePimat.
    if (t == 1) reorderClusters(pi, columnSums(pimat).t());
    sticks.update(pi, in.tolinner, in.maxinner, true);
    // K is still the count from the end of the previous iteration, or in.K in the first.
    const ClusterMeanStep means{K, true, kSummatWarning};
    runInnerLoop(Qgammaold, in.tolinner, in.maxinner, [&] {
      updateBeta(data, beta);
      updateClusterMeans(data, means);
      centerClusterMeans(data, pi, beta, K, true);
      updateVarpar(search, Qgamma, kFixedSearch, data, Psi, sigma2);
      const double Q = -Qgamma(search.varpar.data());
      consolePrintf("   Q(gamma) = %f\n", Q);
      return Q;
    });
    loglik = computeLoglik(data, beta, pi);
    penalty = sticks.penalty();
    K = occupiedClusters(pi);
    history.record(t, assignMembership());
    // This penalty is added, whereas MixtureRun subtracts its fusion penalty.
    pll = penalty + loglik;
    if (endOuterIteration(kOuterStop, {pll, loglik, {{"penalty", penalty}}, K}, pllOld,
                          in.tolouter, t, in.maxiter, true, shift))
      break;
  }

  WembricDpmemFit fit;
  fit.history = history.history();
  fit.membership = history.last();
  fit.b = predictRandomEffects(data, Psi);
  const LooScores scores = leaveOneOutScores(data, beta, Psi, sigma2, pi, in.ntot, LooSums::Three);
  fit.squaredError = scores.squaredError;
  fit.logScore = scores.logScore;
  fit.crps = scores.crps;
  fit.alpha = sticks.alpha;
  fit.pi = pi;
  fit.v = sticks.v;
  fit.beta = beta;
  fit.sigma2 = sigma2;
  fit.Psi = Psi;
  // L changes only with varpar, which only the searches change.
  fit.L = choleskyFactor(search, nrandom);
  fit.K = K;
  fit.pll = pll;
  fit.loglik = loglik;
  fit.penalty = penalty;
  return fit;
}
