#include "objectives.h"

#include "modulestate.h"
#include "variance.h"

double Qvarpar(double* x) {
  if (n <= 0) return 0.0;
  return expectedVarianceObjective(x, unpackSigma2(x, nvarpar));
}
