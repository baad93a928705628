// After the fit: the predicted random effects and the leave-one-out predictive
// scores of each observation given the subject's other observations.
#pragma once

#include <newmat/newmat.h>

#include "subjectdata.h"

// predictRandomEffects: column i is the posterior mean of b_i,
// G_i yWork_i + (I - G_i Z_i) m_i with G_i = Psi Z_i' VInv_i and
// m_i = sum_k pimat(i,k) mu_k.
NEWMAT::ReturnMatrix predictRandomEffects(const SubjectData& data, const NEWMAT::Matrix& Psi);

struct LooScores {
  double squaredError;  // mean of sum_k pi_k (m - y)^2; NaN when not formed
  double logScore;      // mean of sum_k pi_k log f_k(y)
  double crps;          // mean of sum_k pi_k times the positively oriented normal CRPS
};

enum class LooSums {
  Three,  // squared error, log score and CRPS
  Two,    // log score and CRPS only
};

// leaveOneOutScores: under each component k, the normal predictive law of
// y_ij given subject i's other observations, scored at y_ij and weighted by
// the fitted pi_k; the sums over all observations are divided by ntot.
// A subject with a single observation is scored with the marginal law of it.
LooScores leaveOneOutScores(const SubjectData& data, const NEWMAT::ColumnVector& beta,
                            const NEWMAT::Matrix& Psi, double sigma2,
                            const NEWMAT::ColumnVector& pi, int ntot, LooSums sums);
