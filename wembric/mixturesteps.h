// What Wembric's fusion-penalised fit and its empty-cluster-dropping fit have
// in common: the same data and start values, weights re-estimated from the
// posteriors, the cut to the leading components after a reordering, the
// inner pass that ends in the variance search on the penalised Qvarpar, and
// the close of every outer iteration (log-likelihood, fusion penalty,
// memberships, progress lines, stop rule). The fits differ in how they decide
// which components stay and in their means step.
#pragma once

#include <newmat/newmat.h>

#include "emsteps.h"
#include "fitinput.h"

struct MixtureInput : MixtureArgumentValues {
  int ntot = 0;
  double tolouter = 0, tolinner = 0;
  SearchSettings search{0, 0, 0};
  double sigma2 = 0;
};

// The working values of one fit call, on the module state that the entry
// routine has set (n, N, nrandom, nvarpar, the start means in mumat).
class MixtureRun {
 public:
  // pimat = n x N zeros; the per-subject data with yWork cut from the start
  // beta; varpar = 0.1 everywhere; L = 0; a preallocated membership history.
  explicit MixtureRun(const MixtureInput& in);

  // Keeps components 1..K (mumat, pimat and pi) and sets N = K.
  void cut(int K);

  // After the E-step: pi_k = (column sum k of pimat) / n, and the line
  // "   Q(pi) = %f\n" with Q(pi) = sum_k c_k log pi_k.
  void weightsFromPosteriors();

  // The inner loop: passes of updateBeta, means(), the centring of the first
  // N means into beta and the variance search on Qvarpar; each pass prints
  // and is judged by Q(gamma) = -Qvarpar(varpar).
  template <class Means>
  void innerLoop(Means means) {
    runInnerLoop(QgOld, in.tolinner, in.maxinner, [&] {
      updateBeta(data, beta);
      means();
      return centreAndSearchVariance();
    });
  }

  // Log-likelihood, penalty logpenmu(mumat), memberships of iteration t, the
  // five progress lines with the cluster count K, then the stop rule (which
  // throws the decrease error; shift is the relabelling's change of pll).
  // True when the outer loop ends.
  bool closeOuterIteration(int t, int K, double shift = 0.0);

  const MixtureInput& in;
  SubjectData data;
  NEWMAT::ColumnVector beta, pi;
  NEWMAT::Matrix Psi;
  double sigma2;
  NEWMAT::LowerTriangularMatrix L;
  VarianceSearch search;
  MembershipHistory history;
  double QgOld = -100000000.0, pllOld = -100000000.0;
  double loglik = 0.0, penalty = 0.0, pll = 0.0;

 private:
  double centreAndSearchVariance();
};

// What both fits return beside their own elements.
struct MixtureFit {
  NEWMAT::ColumnVector pi, membership, beta;
  NEWMAT::Matrix history, b, Psi, L;
  double sigma2 = 0;
  int K = 0;
  LooScores scores{0, 0, 0};
  double pll = 0, loglik = 0, penalty = 0;
};

// Copies the estimates, the history and the last iteration's values of run.
// b and scores are left to the fit, which forms them in its own order.
MixtureFit collectFit(const MixtureRun& run);
