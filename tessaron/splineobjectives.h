// Two functions of the additive model's spline term that the fit itself does
// not call: it takes tau2 from its closed form and searches the variances with
// Qvarpar. They are kept callable for searching tau beside the variances.
#pragma once

#include <newmat/newmat.h>

// x times the quadratic form g' P g.
double pengamma(double x, const NEWMAT::ColumnVector& g, const NEWMAT::Matrix& P);

// The variance objective on (L row by row, tau, sigma), nvarpar = q(q+1)/2 + 2:
// nbasispen log tau2 + gammapensquare / tau2
//   + sum_i [ log det V_i + sum_k pimat(i,k) r_ik' V_i^-1 r_ik ],
// tau2 = tau^2, r_ik = yWork_i - Z_i mu_k, V_i = Z_i L L' Z_i' + sigma^2 I.
double QvarparAMM(double* x);
