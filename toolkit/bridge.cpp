/*
 * Copies numbers between R objects and newmat objects, changing between column-major and row-major
 * order. The inbound functions check the R type and throw RError before reading. The outbound ones
 * allocate and fill R objects inside rcall, through makeMatrix and makeVector. ResultList first
 * gathers its values on the C++ side, and creates R objects only when build runs.
 */
#include "bridge.h"

#include "entry.h"

using NEWMAT::ColumnVector;
using NEWMAT::Matrix;

namespace {

// Copies a newmat matrix (row-major store) into R's column-major data. Reads
// only the raw stores: these run inside rcall, where nothing may throw.
void fillColumnMajor(double* out, const Matrix& M) {
  const int rows = M.Nrows(), cols = M.Ncols();
  const double* store = M.Store();
  // In a 2 x 3 matrix the element at i = 0, j = 1 moves from store[1] to out[2]. The cast makes
  // the product use R's wide index type.
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) out[i + static_cast<R_xlen_t>(j) * rows] = store[i * cols + j];
}

// The result is unprotected on return, so a caller must protect it before allocating again.
SEXP makeMatrix(const Matrix& M) {
  SEXP out = Rf_protect(Rf_allocMatrix(REALSXP, M.Nrows(), M.Ncols()));
  fillColumnMajor(REAL(out), M);
  Rf_unprotect(1);
  return out;
}

// Takes a general Matrix because ResultList keeps its vectors in a Matrix field too.
SEXP makeVector(const Matrix& v) {
  const int len = v.Nrows() * v.Ncols();
  SEXP out = Rf_protect(Rf_allocVector(REALSXP, len));
  const double* store = v.Store();
  double* data = REAL(out);
  for (int i = 0; i < len; ++i) data[i] = store[i];
  Rf_unprotect(1);
  return out;
}

}  // namespace

NEWMAT::ReturnMatrix getMatrix(const SEXP& x) {
  if (TYPEOF(x) != REALSXP) throw RError("Argument of getMatrix is not a double matrix\n");
  SEXP dim = Rf_getAttrib(x, R_DimSymbol);
  if (TYPEOF(dim) != INTSXP || Rf_length(dim) != 2)
    throw RError("Argument of getMatrix is not a double matrix\n");
  const int rows = INTEGER(dim)[0], cols = INTEGER(dim)[1];
  Matrix M(rows, cols);
  const double* data = REAL(x);
  // With two rows, M(1, 2) comes from data[2].
  for (int i = 1; i <= rows; ++i)
    for (int j = 1; j <= cols; ++j)
      M(i, j) = data[(i - 1) + static_cast<R_xlen_t>(j - 1) * rows];
  // Release marks the storage as no longer needed here, so newmat can hand it to the result
  // instead of copying it.
  M.Release();
  return M.ForReturn();
}

// The matrix test comes first, so an integer matrix is reported as a matrix, not as a wrong type.
NEWMAT::ReturnMatrix vec2col(const SEXP& x) {
  if (Rf_isMatrix(x)) throw RError("Argument of vec2col is a matrix\n");
  if (TYPEOF(x) != REALSXP) throw RError("Argument of vec2col is not a double vector\n");
  const int len = Rf_length(x);
  ColumnVector v(len);
  const double* data = REAL(x);
  for (int i = 1; i <= len; ++i) v(i) = data[i - 1];
  v.Release();
  return v.ForReturn();
}

SEXP putMatrix(const Matrix& M) {
  return rcall([&M] { return makeMatrix(M); });
}

SEXP putVector(const ColumnVector& v) {
  return rcall([&v] { return makeVector(v); });
}

// Returns the list itself so that calls can be chained; their order is the order of the R list.
ResultList& ResultList::vector(const ColumnVector& v) {
  elements_.push_back({Kind::Vektor, v, 0.0});
  return *this;
}

ResultList& ResultList::matrix(const Matrix& M) {
  elements_.push_back({Kind::Matrix, M, 0.0});
  return *this;
}

ResultList& ResultList::scalar(double x) {
  elements_.push_back({Kind::Skalar, Matrix(), x});
  return *this;
}

SEXP ResultList::build() const {
  const std::vector<Element>& elements = elements_;
  return rcall([&elements] {
    const int k = static_cast<int>(elements.size());
    SEXP list = Rf_protect(Rf_allocVector(VECSXP, k));
    SEXP names = Rf_protect(Rf_allocVector(STRSXP, k));
    for (int i = 0; i < k; ++i) {
      const char* tag = elements[i].kind == Kind::Vektor   ? "Vektor"
                        : elements[i].kind == Kind::Matrix ? "Matrix"
                                                           : "Skalar";
      SET_STRING_ELT(names, i, Rf_mkChar(tag));
    }
    Rf_setAttrib(list, R_NamesSymbol, names);
    // R's transient memory, not a C++ container: nothing here may need a destructor.
    SEXP* made = static_cast<SEXP*>(static_cast<void*>(R_alloc(k > 0 ? k : 1, sizeof(SEXP))));
    for (int i = 0; i < k; ++i) {
      const Element& e = elements[i];
      SEXP element = e.kind == Kind::Vektor   ? makeVector(e.values)
                     : e.kind == Kind::Matrix ? makeMatrix(e.values)
                                              : Rf_ScalarReal(e.scalar);
      // Protected at once, because making the next element may run R's collector before this one
      // is in the list.
      made[i] = Rf_protect(element);
    }
    for (int i = 0; i < k; ++i) SET_VECTOR_ELT(list, i, made[i]);
    // The k elements plus list and names: three elements release five protections.
    Rf_unprotect(k + 2);
    return list;
  });
}
