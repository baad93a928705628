// Dense kernels on plain row-major arrays: the q x q matrices of the random
// effects, evaluated at every trial point of a search, and the n_i x n_i
// covariances of the per-iteration steps, formed once per subject and
// iteration. Both run where newmat's temporaries would cost more than the
// arithmetic.
#pragma once

#include <cstddef>

#include <newmat/newmat.h>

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

// Packed lower triangles are stored row by row, (1,1), (2,1), (2,2), (3,1), ...,
// the layout of newmat's SymmetricMatrix and LowerTriangularMatrix.
inline std::size_t packedSize(int m) { return static_cast<std::size_t>(m) * (m + 1) / 2; }

// V = Z Psi Z' + sigma2 I as a packed lower triangle, Z m x q row-major.
// zpsi receives Z Psi (m x q).
void marginalCovariance(const double* Z, int m, int q, const double* Psi, double sigma2,
                        double* zpsi, double* V);

// In place: the packed lower triangle of a symmetric matrix becomes its lower
// Cholesky factor. False, leaving a partial factor, when a pivot is not
// clearly positive (relative to its diagonal element) or not finite: the
// matrix is then singular, near it, indefinite or holds a NaN, and the caller
// takes the general route.
bool choleskyInPlace(double* a, int m);

// x = L^-1 x, L packed lower.
void forwardSolve(const double* L, int m, double* x);

// The full m x m inverse (row-major) of L L', L packed lower; work has m
// elements.
void inverseFromFactor(const double* L, int m, double* full, double* work);

// The full m x m (row-major) form of a SymmetricMatrix.
void expandSymmetric(const NEWMAT::SymmetricMatrix& S, double* full);

// U = D' P (cols x m, row-major) for a design D (m x cols, row-major) and a
// full symmetric P (m x m).
void designTimesPrecision(const double* D, int m, int cols, const double* P, double* U);
