// Fixed effects by generalised least squares, the closed-form cluster means,
// and the centring that moves the weighted mean of the means into beta.
#pragma once

#include <vector>

#include <newmat/newmat.h>

#include "subjectdata.h"

// m = sum_k pimat(i,k) mu_k over the N components (q elements), subject i
// 0-based: the posterior mean of subject i's component mean.
void posteriorComponentMean(int i, double* m);

// updateBeta: beta = [sum_i X_i' VInv_i X_i]^-1 sum_i X_i' VInv_i (y_i - Z_i m_i),
// m_i = sum_k pimat(i,k) mu_k; then yWork is cut from the new beta. With the
// additive fit's spline coefficients a, B_i a is subtracted as well, the step is
// skipped for an empty beta and yWork is left to the fit.
void updateBeta(SubjectData& data, NEWMAT::ColumnVector& beta,
                const NEWMAT::ColumnVector* a = nullptr);

// sum_i sum_k pimat(i,k) log N(yWork_i; Z_i mu_k, V_i) with the stored
// precisions VInv held fixed, at the means mu_k = the columns of `means`
// (mumat unless given; columns beyond N are not read): the expected
// log-likelihood of the working responses that the fits' inner loops watch.
// Inside a means search it is evaluated from the search's statistics
// (meansstatistics.h), elsewhere from fresh ones. Its counterpart at trial
// variances is expectedLogDensityGivenMeans (variance.h).
double expectedLogDensityGivenPrecisions();
double expectedLogDensityGivenPrecisions(const NEWMAT::Matrix& means);

// The notices of an exactly singular S_k (printed whatever verbose says).
extern const char* const kSummatWarning;  // "Warning: Matrix summat is singular for cluster %d\n"
extern const char* const kSummatError;    // "Error: Matrix summat is singular for cluster %d\n"
extern const char* const kZVZmatWarning;  // "Warning: Matrix ZVZmat is singular for cluster %d\n"

struct ClusterMeanStep {
  int bound;           // columns 1..bound of mumat are updated
  bool zeroFirst;      // mumat is set to 0 before the update
  const char* notice;  // printed with k when det S_k is exactly 0
};

// updateClusterMeans: mu_k = [sum_i pimat(i,k) Z_i' VInv_i Z_i]^-1
// sum_i pimat(i,k) Z_i' VInv_i w_i for k = 1..bound, w_i = yWork_i or, for the
// additive fit, the right-hand sides it passes.
void updateClusterMeans(const SubjectData& data, const ClusterMeanStep& step,
                        const std::vector<NEWMAT::ColumnVector>* rhs = nullptr);

// centerClusterMeans: mbar = sum_{k<=bound} pi_k mu_k is subtracted from those
// means; intoBeta adds it to beta(1..q) and cuts yWork from the new beta.
// Returns mbar by value: the fits call the step for its effects and drop the
// result, and a dropped ReturnMatrix is never freed.
NEWMAT::ColumnVector centerClusterMeans(SubjectData& data, const NEWMAT::ColumnVector& pi,
                                        NEWMAT::ColumnVector& beta, int bound, bool intoBeta);
