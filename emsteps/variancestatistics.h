// The variance objectives from per-subject sufficient statistics.
//
// With A_i = Z_i'Z_i, r_ik = yWork_i - Z_i mu_k and u_ik = Z_i'r_ik, the
// Woodbury identity without an inverse of Psi,
//   V_i^-1 = (I - Z_i M_i^-1 Psi Z_i') / sigma2,  M_i = sigma2 I_q + Psi A_i,
// and Sylvester's determinant identity give
//   log det V_i = (n_i - q) log sigma2 + log det M_i,
//   sum_k pimat(i,k) r_ik'V_i^-1 r_ik = (c_i - tr(M_i^-1 Psi G_i)) / sigma2,
// c_i = sum_k pimat(i,k) r_ik'r_ik, G_i = sum_k pimat(i,k) u_ik u_ik'.
// M_i depends on the subject only through n_i and A_i, so the subjects of one
// design (equal n_i and A_i, as in a balanced study) are pooled: an
// evaluation costs O(q^3) per design and allocates nothing. A singular Psi is
// fine; at sigma2 = 0, or where M_i is exactly singular, the reduction does
// not hold and the value is formed from the n_i x n_i matrices V_i instead.
#pragma once

#include <vector>

#include <newmat/newmat.h>

#include "modulestate.h"

class VarianceStatistics {
 public:
  enum class Form {
    // sum_i [ log det V_i + sum_k pimat(i,k) r_ik'V_i^-1 r_ik ]
    Objective,
    // sum_i sum_k pimat(i,k) log N(yWork_i; Z_i mu_k, V_i)
    LogDensity,
  };

  // From the module state: n, N, nrandom, Z, yWork, mumat, pimat. Valid while
  // these stay as they are (one search): while the sizes and stateRevision
  // are those they were formed at.
  VarianceStatistics();

  // At the row-major q x q Psi.
  double value(const double* Psi, double sigma2, Form form) const;
  // At Psi = L L', L packed row by row.
  double valueFromFactor(const double* packedL, double sigma2, Form form) const;

  // Whether the module state is still the one these were formed from.
  bool current() const;

 private:
  double direct(const double* Psi, double sigma2, Form form) const;

  int q_ = 0, subjects_ = 0, components_ = 0;
  StateRevision formedAt_;
  // Per design g: its row count, its subjects, the sum of their pimat rows,
  // and (row-major q x q) A_g and the sums of the c_i and G_i.
  std::vector<int> rows_, count_;
  std::vector<double> weight_, c_, A_, G_;
  // Work space of one evaluation.
  mutable std::vector<double> psi_, M_, H_;
  mutable std::vector<int> pivot_;
};

