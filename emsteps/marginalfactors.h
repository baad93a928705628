// Cholesky factors of the subjects' marginal covariances V_i = Z_i Psi Z_i' +
// sigma2 I, one per design (subjects whose n_i and Z_i agree bit for bit share
// one), and the scratch space of the per-iteration steps. Both are sized once
// per fit call, so that the steps allocate nothing in their loops.
#pragma once

#include <cstddef>
#include <vector>

#include <newmat/newmat.h>

// Packed lower triangles are stored row by row, (1,1), (2,1), (2,2), (3,1), ...,
// the layout of newmat's SymmetricMatrix and LowerTriangularMatrix.
inline std::size_t packedSize(int m) { return static_cast<std::size_t>(m) * (m + 1) / 2; }

// V = Z Psi Z' + sigma2 I as a packed lower triangle, Z m x q row-major.
// zpsi receives Z Psi (m x q).
void marginalCovariance(const double* Z, int m, int q, const double* Psi, double sigma2,
                        double* zpsi, double* V);

// In place: the packed lower triangle of a symmetric matrix becomes its lower
// Cholesky factor. False, leaving a partial factor, when a pivot is not
// clearly positive (relative to its diagonal element) or not finite: the
// matrix is then singular, near it, indefinite or holds a NaN, and the caller
// takes the general route.
bool choleskyInPlace(double* a, int m);

// x = L^-1 x, L packed lower.
void forwardSolve(const double* L, int m, double* x);

// The full m x m inverse (row-major) of L L', L packed lower; work has m
// elements.
void inverseFromFactor(const double* L, int m, double* full, double* work);

// The full m x m (row-major) form of a SymmetricMatrix.
void expandSymmetric(const NEWMAT::SymmetricMatrix& S, double* full);

// U = D' P (cols x m, row-major) for a design D (m x cols, row-major) and a
// full symmetric P (m x m).
void designTimesPrecision(const double* D, int m, int cols, const double* P, double* U);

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
