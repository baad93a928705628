// Small building blocks of the DP mixture sampler. The draws go through R's
// generators, so every result follows R's random-number state; the caller
// takes and writes back that state (GetRNGstate / PutRNGstate).
#pragma once

#include <newmat/newmat.h>

// One draw x ~ N(mu, Sigma) by sequential conditioning, x(d) first and x(1)
// last, one general inverse per component; mu is d x 1, Sigma at least d x d.
// Only the rows of Sigma above the diagonal block enter the conditionals.
NEWMAT::ColumnVector rmvnorm(const NEWMAT::Matrix& mu, const NEWMAT::Matrix& Sigma);

// (a, a + 1, ..., b); empty for b = a - 1.
NEWMAT::ColumnVector seq(int a, int b);

// Number of distinct values of v compared exactly as doubles (each NaN is a
// value of its own, -0 equals +0); 1 for a vector of length 0 or 1. An
// overload beside R's Rf_nlevels(SEXP), which counts the levels of a factor.
int Rf_nlevels(const NEWMAT::ColumnVector& v);

// The columns i of W with lab(i) == j, in their order; rows(W) x 0 if none.
NEWMAT::Matrix clusterspecific(const NEWMAT::Matrix& W, const NEWMAT::ColumnVector& lab, int j);

// One element of grid, drawn with probability proportional to w, from exactly
// one uniform of R's generator. Throws RError (the system's own message) when
// the lengths differ. Zero-sum or NaN weights give grid(1).
double sample(const NEWMAT::ColumnVector& grid, const NEWMAT::ColumnVector& w);

// The walk behind sample: the first k with u <= p(1) + ... + p(k) (a NaN sum
// stops the walk too). When rounding leaves the whole sum below u, the last k
// with p(k) > 0 (1 if there is none). p must not be empty.
int walkCumulative(const NEWMAT::ColumnVector& p, double u);

// exp(logw - max(logw)): weights proportional to exp(logw) that cannot all
// underflow. Without a finite maximum (every entry -inf, or +inf present)
// exp(logw) itself, so that sample treats them as it treats plain weights.
NEWMAT::ColumnVector weightsFromLogs(const NEWMAT::ColumnVector& logw);
