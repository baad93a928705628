// The fusion penalty of the fusion-penalised fits and the packed layout of
// the cluster means that their means search works on.
#pragma once

#include <vector>

#include <newmat/newmat.h>

// Sum of the Euclidean distances between all pairs of the first N columns of
// M (h = 2..N outer, l = 1..h-1 inner), N the module-state count; 0 for N < 2.
double fusionSum(const NEWMAT::Matrix& M);
// The same of the q x N means packed column by column (the mupar layout), as
// the means searches evaluate it at every trial point.
double fusionSum(const double* mupar, int q);

// mupar: the nrandom x N means column by column, element (k-1)*q + (r-1) = M(r, k).
NEWMAT::ReturnMatrix unpackMeans(const double* x, int q, int components);
void packMeans(const NEWMAT::Matrix& M, std::vector<double>& x);
