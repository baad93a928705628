// The E-step, the observed-data log-likelihood and the memberships.
#pragma once

#include <vector>

#include <newmat/newmat.h>

#include "subjectdata.h"

// pimat = n x N zeros: the posteriors before a fit's first E-step.
void zeroPosteriors();

// updatePimat: posterior probabilities of every subject for every component,
// into the module-state pimat. The component mean of subject i is
// X_i beta + Z_i mu_k, plus B_i a when the additive fit passes its spline
// coefficients a.
void updatePimat(const SubjectData& data, const NEWMAT::ColumnVector& beta,
                 const NEWMAT::ColumnVector& pi, const NEWMAT::ColumnVector* a = nullptr);

// computeLoglik: sum over subjects of log sum_k pi_k N(y_i; mean_ik, V_i).
// pimat is left as it is.
double computeLoglik(const SubjectData& data, const NEWMAT::ColumnVector& beta,
                     const NEWMAT::ColumnVector& pi, const NEWMAT::ColumnVector* a = nullptr);

// Position of the largest posterior probability of each subject; among equal
// largest entries the highest position wins.
NEWMAT::ReturnMatrix assignMembership();

// The memberships after each outer iteration, one column per iteration,
// stored column after column.
class MembershipHistory {
 public:
  enum class Kind {
    Grown,         // starts n x 0 and gains a column per iteration
    Preallocated,  // n x maxiter from the start, cut to the iterations run
  };
  MembershipHistory(Kind kind, int n, int maxiter);
  // Membership vector a after outer iteration t (1-based).
  void record(int t, const NEWMAT::ColumnVector& a);
  // The history up to the last recorded iteration, and its last column.
  NEWMAT::ReturnMatrix history() const;
  NEWMAT::ReturnMatrix last() const;

 private:
  Kind kind_;
  int rows_;
  int capacity_ = 0;  // the preallocated columns
  std::vector<double> columns_;
  int recorded_ = 0;
};
