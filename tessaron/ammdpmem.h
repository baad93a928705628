// The additive mixed model y_i = X_i beta + B_i a + Z_i b_i + e_i: a penalized
// spline term a = Wu betau + Wp gamma beside the fixed effects, and random
// effects from a mixture of normals with a truncated stick-breaking prior on
// the weights, fitted by penalized EM.
#pragma once

#include <newmat/newmat.h>

#include "fitinput.h"
#include "stoprules.h"
#include "variance.h"

// The merge that opens every outer iteration: a component whose mean lies
// closer than this to a lower-numbered one hands it its weight and keeps
// the merged weight.
inline constexpr double kAmmDpmemMergeDistance = 0.05;
inline constexpr double kAmmDpmemMergedWeight = 1e-100;

// Falls of the penalized log-likelihood up to 0.01 are tolerated (the spline
// steps are not an exact EM ascent), and the loop stops on the size of the
// ascent.
extern const OuterStopRule kAmmOuterStop;

struct AmmDpmemInput : MixtureArgumentValues {
  bool verbose;
  int K;  // bound of the mean step in the first outer iteration
  double tolouter, tolinner;
  SearchSettings search;
  NEWMAT::Matrix Wu, Wp, B;
  NEWMAT::ColumnVector betau, gamma;
  double alpha, tau2, sigma2;
};

struct AmmDpmemFit {
  NEWMAT::ColumnVector pi, v, membership, betau, gamma, a, beta;
  NEWMAT::Matrix b, Psi;
  double alpha = 0, sigma2 = 0, tau2 = 0;
  int K = 0;
  double pl = 0, loglik = 0, splinePenalty = 0, stickPenalty = 0;
};

// Runs the fit on the module state that the caller has set: n, N, nrandom,
// nvarpar, nbasispen and the start means in mumat.
AmmDpmemFit fitAmmDPMEM(const AmmDpmemInput& in);
