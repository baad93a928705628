// Wembric's objective and penalty functions: everything but the packed
// parameter vector comes from the module state.
#pragma once

#include <newmat/newmat.h>

// Means objective on mupar: -sum_i sum_j pimat ld(yWork_i; Z_i M_j, VInv_i) + lambdafactor F(M).
double Qmu(double* x);
// Variance objective on varpar: -sum_i sum_k pimat ld(yWork_i; Z_i mu_k, V_i^-1) + lambdafactor F(mumat).
double Qvarpar(double* x);
// Qvarpar without the penalty.
double Qgamma(double* x);
// lambdafactor F(M); it takes no logarithm.
double logpenmu(const NEWMAT::Matrix& M);
