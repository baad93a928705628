/*
 * Carries out the steps that two mixture fits share. MixtureRun holds the working parameters,
 * while the means, posteriors and component count N live in the module state. After the caller's
 * cut and E-step the weights are renewed, inner passes end in the variance search, and
 * closeOuterIteration judges the result.
 */
#include "mixturesteps.h"

#include <cmath>

#include "console.h"
#include "modulestate.h"
#include "newmatextras.h"
#include "objectives.h"

using NEWMAT::ColumnVector;
using NEWMAT::Matrix;
using NEWMAT::RowVector;

// Only a reference to input is kept, so it must outlive the run; beta, pi, Psi and sigma2 are
// copies that the steps change.
MixtureRun::MixtureRun(const MixtureInput& input)
    : in(input),
      data(n, input.groupsizes, input.y, input.X, input.Zall, input.Psi, input.sigma2, nullptr,
           &input.beta),
      beta(input.beta),
      pi(input.pi),
      Psi(input.Psi),
      sigma2(input.sigma2),
      L(nrandom),
      search(nvarpar),
      history(MembershipHistory::Kind::Preallocated, n, input.maxiter) {
  zeroPosteriors();
  L = 0.0;
}

void MixtureRun::cut(int K) { keepLeadingComponents(pi, K); }

void MixtureRun::weightsFromPosteriors() {
  const RowVector c = columnSums(pimat);
  const double subjects = static_cast<double>(n);
  double Q = 0.0;
  for (int k = 1; k <= N; ++k) {
    // With n = 10 and column sums 6 and 4 the weights become 0.6 and 0.4, and Q is about -6.73; Q
    // is only printed.
    pi(k) = c(k) / subjects;
    Q += c(k) * std::log(pi(k));
  }
  consolePrintf("   Q(pi) = %f\n", Q);
}

double MixtureRun::centreAndSearchVariance() {
  centerClusterMeans(data, pi, beta, N, true);
  updateVarpar(search, Qvarpar, in.search, data, Psi, sigma2);
  // Refreshed in each pass, so L matches the latest varpar.
  L << search.varpar.data();  // row by row, as Psi was unpacked
  const double Qg = -Qvarpar(search.varpar.data());
  consolePrintf("   Q(gamma) = %f\n", Qg);
  return Qg;
}

bool MixtureRun::closeOuterIteration(int t, int K, double shift) {
  loglik = computeLoglik(data, beta, pi);
  penalty = logpenmu(mumat);
  history.record(t, assignMembership());
  pll = loglik - penalty;
  return endOuterIteration(kOuterStop, {pll, loglik, {{"penalty", penalty}}, K}, pllOld,
                           in.tolouter, t, in.maxiter, true, shift);
}

MixtureFit collectFit(const MixtureRun& run) {
  MixtureFit fit;
  fit.pi = run.pi;
  fit.history = run.history.history();
  fit.membership = run.history.last();
  fit.beta = run.beta;
  fit.Psi = run.Psi;
  fit.L = run.L;
  fit.sigma2 = run.sigma2;
  // cut has set N to the number of kept components.
  fit.K = N;
  fit.pll = run.pll;
  fit.loglik = run.loglik;
  fit.penalty = run.penalty;
  return fit;
}
