// Small numerical helpers over newmat values shared by the fits and the sampler.
#pragma once

#include <newmat/newmat.h>

// Normal density of x with mean mu and precision matrix P (log density when logd).
double dmvnorm(const NEWMAT::ColumnVector& x, const NEWMAT::ColumnVector& mu,
               const NEWMAT::SymmetricMatrix& P, bool logd);

// 1-based positions of the elements of x in decreasing order; ties keep their order.
NEWMAT::ReturnMatrix order(const NEWMAT::ColumnVector& x);

double prod(const NEWMAT::ColumnVector& x);
NEWMAT::ReturnMatrix logVector(const NEWMAT::ColumnVector& x);
NEWMAT::ReturnMatrix expVector(const NEWMAT::ColumnVector& x);
NEWMAT::ReturnMatrix absVector(const NEWMAT::ColumnVector& x);

// M without row k (1-based).
NEWMAT::ReturnMatrix deleteRow(const NEWMAT::Matrix& M, int k);

bool iselement(int v, const NEWMAT::ColumnVector& x);

// Log density of the stick fractions under Beta(1, a) priors, given their remainders x.
double logpenpi(const NEWMAT::ColumnVector& x, double a);

int fak(int n);
int bincoeff(int n, int k);
double rounddigits(double x, int d);
