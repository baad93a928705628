// The linear mixed model whose random effects follow a finite mixture of
// normals, fitted by EM with a fusion penalty on the component means that
// merges components whose means come together.
#pragma once

#include <newmat/newmat.h>

#include "fitinput.h"
#include "variance.h"

struct LmmLassoInput : MixtureArgumentValues {
  bool verbose;
  int ntot;
  int K;  // bound of the closed-form means and of the centring while lambda <= 0
  double tolouter, tolinner;
  SearchSettings search;  // the means search and the variance search alike
  double lambda, sigma2;
};

struct LmmLassoFit {
  NEWMAT::ColumnVector membership, pi, beta;
  NEWMAT::Matrix b, Psi;
  double sigma2 = 0;
  int K = 0, iterations = 0;
  double squaredError = 0, logScore = 0, crps = 0;
  double pl = 0, loglik = 0, penalty = 0;  // penalty: penmu(mumat), without the weight
};

// Runs the fit on the module state that the caller has set: n, N, nrandom,
// nvarpar and the start means in mumat. Sets lambdafactor, and lowers N (with
// mumat, pimat and lambdafactor) when lambda > 0 cuts components.
LmmLassoFit fitLmmLASSO(const LmmLassoInput& in);
