// The means objectives from per-component sufficient statistics.
//
// With the stored precisions P_i = VInv_i fixed during a means search, the
// pimat-weighted quadratic forms at candidate means m_k are quadratic in the
// m_k: with d_k = m_k - m0_k and the residuals r0_ik = yWork_i - Z_i m0_k at
// reference means m0_k (mumat when the statistics are formed, the start of
// the search, so that the sums below cancel little near it),
//   sum_i pimat(i,k) (yWork_i - Z_i m_k)' P_i (yWork_i - Z_i m_k)
//     = c_k - 2 d_k'b_k + d_k'A_k d_k,
// A_k = sum_i pimat(i,k) Z_i'P_i Z_i, b_k = sum_i pimat(i,k) Z_i'P_i r0_ik,
// c_k = sum_i pimat(i,k) r0_ik'P_i r0_ik. An evaluation costs O(N q^2) and
// allocates nothing.
#pragma once

#include <vector>

#include "modulestate.h"

class MeansStatistics {
 public:
  // From the module state: n, N, nrandom, Z, yWork, VInv, pimat, and mumat as
  // the reference means. Valid while these stay as they are (one search):
  // while the sizes and stateRevision are those they were formed at.
  MeansStatistics();

  // sum_i sum_k pimat(i,k) r_ik' VInv_i r_ik, r_ik = yWork_i - Z_i m_k, at the
  // means m_k packed column by column (the mupar layout).
  double weightedQuadratic(const double* x) const;
  // sum_i sum_k pimat(i,k) log N(yWork_i; Z_i m_k, VInv_i^-1) at the same.
  double expectedLogDensity(const double* x) const;

  // Whether the module state is still the one these were formed from.
  bool current() const;

 private:
  int q_ = 0, subjects_ = 0, components_ = 0;
  StateRevision formedAt_;
  std::vector<double> reference_;  // m0, packed column by column
  std::vector<double> A_, b_, c_;  // per component: q x q row-major, q, 1
  // sum_i (sum_k pimat(i,k)) (log det VInv_i - n_i log(2 pi))
  double logDetTerm_ = 0.0;
  mutable std::vector<double> d_;
};

