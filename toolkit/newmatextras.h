// Small facilities that newmat 10 lacks.
#pragma once

#include <newmat/newmat.h>

// Natural log of the determinant: -inf for a singular matrix, NaN for a
// negative determinant. Taken from newmat's LogDeterminant, which neither
// overflows nor underflows where the determinant itself would.
double logDeterminant(const NEWMAT::LogAndSign& ld);

// The sums of the columns of M, summed from the first row down.
NEWMAT::ReturnMatrix columnSums(const NEWMAT::Matrix& M);
