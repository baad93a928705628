// Wembric's linear mixed model whose random effects follow a mixture of
// normals with a truncated stick-breaking prior on the weights, fitted by
// penalized EM. Unlike its Tessaron namesake it always reports its progress,
// searches the variance parameters with fixed settings and restarts the
// closed-form cluster means from 0 in every pass.
#pragma once

#include <newmat/newmat.h>

#include "fitinput.h"

// The merge that opens every outer iteration: a component whose mean lies
// closer than this to a lower-numbered one hands it its weight and keeps
// the merged weight.
inline constexpr double kLmmDpmemMergeDistance = 0.005;
inline constexpr double kLmmDpmemMergedWeight = 1e-100;

struct WembricDpmemInput : MixtureArgumentValues {
  int ntot;  // divisor of the leave-one-out scores
  int K;     // bound of the mean and centring steps in the first outer iteration
  double tolouter, tolinner;
  double alpha, sigma2;
};

struct WembricDpmemFit {
  double alpha = 0;
  NEWMAT::ColumnVector pi, v, membership, beta;
  NEWMAT::Matrix history, b, Psi, L;
  double sigma2 = 0;
  int K = 0;
  double squaredError = 0, logScore = 0, crps = 0;
  double pll = 0, loglik = 0, penalty = 0;
};

// Runs the fit on the module state that the caller has set: n, N, nrandom,
// nvarpar and the start means in mumat. pimat is made here.
WembricDpmemFit fitWembricDPMEM(const WembricDpmemInput& in);
