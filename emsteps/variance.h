// The variance parameters: the packed vector searched by nelmin (the lower
// Cholesky factor L of Psi row by row, then the residual standard deviation
// sigma), the search step, and the objective shared by the variance searches.
#pragma once

#include <vector>

#include <newmat/newmat.h>

#include "nelmin.h"
#include "subjectdata.h"

struct SearchSettings {
  double reqmin;
  int konvge;
  int kcount;
};
// The settings of the fits that take none from their caller.
constexpr SearchSettings kFixedSearch{1e-8, 1, 10000};

// The search's buffers, made once per call: every search starts where the
// previous one of the call ended (0.1 in every element for the first).
class VarianceSearch {
 public:
  explicit VarianceSearch(int length) : varpar(length, 0.1), step(length, 1.0) {}
  int length() const { return static_cast<int>(varpar.size()); }
  std::vector<double> varpar;
  std::vector<double> step;
};

// Psi = L L' from x[0 .. q(q+1)/2 - 1] (L row by row).
NEWMAT::ReturnMatrix unpackPsi(const double* x, int q);
// sigma2 = (last of the length elements of x)^2.
inline double unpackSigma2(const double* x, int length) { return x[length - 1] * x[length - 1]; }

// updateVarpar: one nelmin search of the objective from the current varpar,
// whatever fault code it ends with; then Psi, sigma2 and every VInv(i) are
// rebuilt from the packed result. yWork, mumat and pimat stay fixed during
// the search, so the objectives below form their sufficient statistics once,
// at its first evaluation, and share them for the rest of it
// (searchstatistics.h).
void updateVarpar(VarianceSearch& search, Objective objective, const SearchSettings& settings,
                  SubjectData& data, NEWMAT::Matrix& Psi, double& sigma2);

// sum_i [ log det V_i + sum_k pimat(i,k) r_ik' V_i^-1 r_ik ], r_ik = yWork_i - Z_i mu_k,
// V_i = Z_i Psi Z_i' + sigma2 I, from the module state. Minimising it in the
// variance parameters maximises the expected log-likelihood of the working
// responses. Inside updateVarpar's search it is evaluated from the search's
// sufficient statistics (variancestatistics.h), elsewhere from fresh ones.
double expectedVarianceObjective(const NEWMAT::Matrix& Psi, double sigma2);
// The same at Psi = L L', L packed row by row (the varpar layout): allocates
// nothing inside a search.
double expectedVarianceObjective(const double* packedL, double sigma2);

// sum_i sum_k pimat(i,k) log N(yWork_i; Z_i mu_k, V_i) with the means mu_k =
// the columns of mumat held fixed, at the variance parameters Psi, sigma2 (or
// L packed row by row, sigma2): V_i = Z_i Psi Z_i' + sigma2 I. VInv is neither
// read nor written. Its counterpart at the stored precisions is
// expectedLogDensityGivenPrecisions (means.h).
double expectedLogDensityGivenMeans(const NEWMAT::Matrix& Psi, double sigma2);
double expectedLogDensityGivenMeans(const double* packedL, double sigma2);
