// Dense work on the q x q matrices of the random effects, in plain row-major
// arrays: evaluated at every trial point of a search, where newmat's
// temporaries would cost more than the arithmetic.
#pragma once

// log|det| and the sign of the determinant of an LU factorisation; sign 0
// marks an exactly zero pivot.
struct LuDeterminant {
  double logAbs;
  int sign;
};

// In-place LU factorisation with partial pivoting (Golub and Van Loan,
// Matrix Computations, algorithm 3.4.1) of the m x m matrix a; pivot[j] is
// the row swapped into row j. Stops at an exactly zero pivot (sign 0), after
// which the factors must not be used for solving.
LuDeterminant luFactor(double* a, int* pivot, int m);

// B <- A^-1 B for the m x cols matrix b, from luFactor's factors of A.
void luSolve(const double* lu, const int* pivot, int m, double* b, int cols);

// Psi = L L' (m x m) from L packed row by row (L11; L21, L22; ...).
void lowerTimesTranspose(const double* packedL, int m, double* psi);
