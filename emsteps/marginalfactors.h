// Cholesky factors of the subjects' marginal covariances V_i = Z_i Psi Z_i' +
// sigma2 I, one per design (subjects whose n_i and Z_i agree bit for bit share
// one), and the scratch space of the per-iteration steps. Both are sized once
// per fit call, so that the steps allocate nothing in their loops.
#pragma once

#include <cstddef>
#include <vector>

#include <newmat/newmat.h>

#include "smalldense.h"

class MarginalFactors {
 public:
  // Groups the subjects by design. Called once, the designs Z being fixed
  // for the call.
  void group(const std::vector<NEWMAT::Matrix>& Z);
  bool grouped(int subjects) const { return static_cast<int>(design_.size()) == subjects; }

  // Every VInv(i) from the factor of its design's V at Psi, sigma2. A design
  // whose V the factor does not take (see choleskyInPlace) gets newmat's
  // general inverse, with its exceptions, subject by subject as before.
  void formPrecisions(const std::vector<NEWMAT::Matrix>& Z, const NEWMAT::Matrix& Psi,
                      double sigma2, std::vector<NEWMAT::SymmetricMatrix>& VInv);

  int designs() const { return static_cast<int>(representative_.size()); }
  int maxRows() const { return maxRows_; }  // the largest n_i
  int designOf(int i) const { return design_[i]; }
  // Whether subject i's VInv came from a factor, which then serves the
  // densities; otherwise they go through VInv.
  bool factored(int i) const { return factored_[design_[i]] != 0; }
  const double* factor(int i) const { return &factors_[offset_[design_[i]]]; }
  double logDetV(int i) const { return logDetV_[design_[i]]; }

  // Scratch buffer number `slot` with at least len elements; it grows only
  // when a longer one is asked for, so after the first iteration of a fit no
  // step allocates. Buffers are scratch for one step call, never state.
  double* scratch(int slot, std::size_t len) const;

 private:
  std::vector<int> design_;          // per subject
  std::vector<int> representative_;  // per design: its first subject
  std::vector<std::size_t> offset_;  // per design: start of its factor
  std::vector<double> factors_;      // the packed factors, one after another
  std::vector<double> logDetV_;      // per design
  std::vector<char> factored_;       // per design
  int maxRows_ = 0;
  mutable std::vector<std::vector<double>> scratch_;
};
