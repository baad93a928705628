/*
 * Turns newmat's sign and log value into one number, and sums matrix columns.
 */
#include "newmatextras.h"

#include <limits>

double logDeterminant(const NEWMAT::LogAndSign& ld) {
  if (ld.Sign() > 0) return ld.LogValue();
  if (ld.Sign() == 0) return -std::numeric_limits<double>::infinity();
  return std::numeric_limits<double>::quiet_NaN();
}

NEWMAT::ReturnMatrix columnSums(const NEWMAT::Matrix& M) {
  NEWMAT::RowVector sums(M.Ncols());
  // A newly sized newmat vector is uninitialised, so summing needs this zero.
  sums = 0.0;
  for (int i = 1; i <= M.Nrows(); ++i)
    for (int j = 1; j <= M.Ncols(); ++j) sums(j) += M(i, j);
  sums.Release();
  return sums.ForReturn();
}
