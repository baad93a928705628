// Tessaron's objective functions for nelmin: everything but the packed
// parameter vector comes from the module state.
#pragma once

// The variance objective on varpar = (L row by row, sigma):
// sum_i [ log det V_i + sum_k pimat(i,k) r_ik' V_i^-1 r_ik ].
double Qvarpar(double* x);
