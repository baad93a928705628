// The fusion penalty of Tessaron's fusion-penalised fit and the two
// objectives of its inner loop. Everything but the packed parameter vector
// comes from the module state.
#pragma once

#include <newmat/newmat.h>

// Sum of the Euclidean distances between all pairs of the first N columns of
// M, N the module-state count; unweighted, 0 for N < 2.
double penmu(const NEWMAT::Matrix& M);

// Means objective on mupar (the nrandom x N means column by column):
// 0.5 sum_i sum_k pimat(i,k) r_ik' VInv_i r_ik + lambdafactor penmu(M),
// r_ik = yWork_i - Z_i M_k, with the stored precisions VInv_i.
double Qmulasso(double* x);

// Variance objective on varpar = (L row by row, sigma), with V_i formed and
// inverted here: -sum_i sum_k pimat(i,k) log N(yWork_i; Z_i mu_k, V_i)
// + lambdafactor penmu(mumat).
double Qpsilasso(double* x);
