// Cholesky factors of the subjects' marginal covariances V_i = Z_i Psi Z_i' +
// sigma2 I, one per design (subjects whose n_i and Z_i agree bit for bit
// share one), sized once per fit call so that forming them again allocates
// nothing.
#pragma once

#include <cstddef>
#include <vector>

#include <newmat/newmat.h>

class MarginalFactors {
 public:
  // Groups the subjects by their designs Z and keeps Z for formPrecisions:
  // called once per fit call, whose designs are fixed and outlive this.
  void group(const std::vector<NEWMAT::Matrix>& Z);

  // Every VInv(i) from the factor of its design's V at Psi, sigma2. A design
  // whose V the factor does not take (see choleskyInPlace) gets newmat's
  // general inverse, with its exceptions, subject by subject as before.
  void formPrecisions(const NEWMAT::Matrix& Psi, double sigma2,
                      std::vector<NEWMAT::SymmetricMatrix>& VInv);

  int designs() const { return static_cast<int>(representative_.size()); }
  int maxRows() const { return maxRows_; }  // the largest n_i
  int designOf(int i) const { return design_[i]; }
  // Whether subject i's VInv came from a factor, which then serves the
  // densities; otherwise they go through VInv.
  bool factored(int i) const { return factored_[design_[i]] != 0; }
  const double* factor(int i) const { return &factors_[offset_[design_[i]]]; }
  double logDetV(int i) const { return logDetV_[design_[i]]; }

 private:
  const std::vector<NEWMAT::Matrix>* designs_ = nullptr;
  std::vector<int> design_;          // per subject
  std::vector<int> representative_;  // per design: its first subject
  std::vector<std::size_t> offset_;  // per design: start of its factor
  std::vector<double> factors_;      // the packed factors, one after another
  std::vector<double> logDetV_;      // per design
  std::vector<char> factored_;       // per design
  int maxRows_ = 0;
  // Work of formPrecisions: Z_i Psi, the full inverse, one column of it.
  std::vector<double> zPsi_, inverse_, column_;
};
