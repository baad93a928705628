// The linear mixed model whose random effects follow a mixture of normals
// with a truncated stick-breaking prior on the weights, fitted by penalized EM.
#pragma once

#include <newmat/newmat.h>

#include "fitinput.h"
#include "variance.h"

// The merge that opens every outer iteration: a component whose mean lies
// closer than this to a lower-numbered one hands it its weight and keeps
// the merged weight.
inline constexpr double kLmmDpmemMergeDistance = 0.005;
inline constexpr double kLmmDpmemMergedWeight = 1e-100;

struct LmmDpmemInput : MixtureArgumentValues {
  bool verbose;
  int ntot;
  int K;  // bound of the mean and centring steps in the first outer iteration
  double tolouter, tolinner;
  SearchSettings search;
  double alpha, sigma2;
};

struct LmmDpmemFit {
  NEWMAT::ColumnVector membership, pi, beta, v;
  NEWMAT::Matrix b, Psi, history;
  double sigma2 = 0, alpha = 0;
  int K = 0, iterations = 0;
  double squaredError = 0, logScore = 0, crps = 0;
  double pl = 0, loglik = 0, penalty = 0;
};

// Runs the fit on the module state that the caller has set: n, N, nrandom,
// nvarpar and the start means in mumat.
LmmDpmemFit fitLmmDPMEM(const LmmDpmemInput& in);
