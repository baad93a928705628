// The work arrays of the per-iteration steps: one set per step, each array
// named after what it holds, so that neither two steps nor two users inside
// one step can share an array by accident. They belong to one fit call's
// data (SubjectData::work) and keep the longest length a step has asked for,
// so that after a fit's first iteration no step allocates. They hold nothing
// from one step call to the next that a step may read.
#pragma once

#include <cstddef>
#include <vector>

class WorkArray {
 public:
  // At least `length` elements, of unspecified values.
  double* of(std::size_t length) {
    if (values_.size() < length) values_.resize(length);
    return values_.data();
  }

 private:
  std::vector<double> values_;
};

struct StepWork {
  // updatePimat and computeLoglik (estep.cpp).
  struct EStep {
    WorkArray logWeights;    // log pi_k
    WorkArray fixedMean;     // X_i beta (+ B_i a)
    WorkArray residual;      // y_i less the mean of one component, then L_i^-1 of it
    WorkArray logDensities;  // one row of log(pi_k f_k)
  } estep;

  // updateBeta (means.cpp).
  struct FixedEffects {
    WorkArray precision;       // VInv_i in full
    WorkArray designTimesP;    // X_i' VInv_i
    WorkArray residual;        // y_i - B_i a - Z_i m_i
    WorkArray componentMean;   // m_i
  } fixedEffects;

  // updateClusterMeans (means.cpp).
  struct ClusterMeans {
    WorkArray precision;     // VInv_i in full
    WorkArray designTimesP;  // Z_i' VInv_i
    WorkArray ZtPZ;          // Z_i' VInv_i Z_i of every subject
    WorkArray ZtPw;          // Z_i' VInv_i w_i of every subject
  } clusterMeans;

  // predictRandomEffects (scores.cpp).
  struct RandomEffects {
    WorkArray precision;      // VInv_i in full
    WorkArray designTimesP;   // Z_i' VInv_i
    WorkArray residual;       // yWork_i - Z_i m_i
    WorkArray componentMean;  // m_i
  } randomEffects;

  // leaveOneOutScores (scores.cpp).
  struct LeaveOneOut {
    WorkArray factor;             // of V_i at the fitted Psi, sigma2
    WorkArray precision;          // V_i^-1 in full
    WorkArray zPsi;               // Z_i Psi
    WorkArray inverseColumn;      // one column of V_i^-1 being solved for
    WorkArray fixedResidual;      // y_i - X_i beta
    WorkArray componentResidual;  // y_i - X_i beta - Z_i mu_k
    WorkArray means;              // the predictive means, n_i x N
    WorkArray sd;                 // the predictive standard deviations
  } leaveOneOut;
};
