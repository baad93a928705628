/*
 * Turns a 1-based argument position into a checked value, or into an RError that names the
 * argument. Lookups go through the bounds check in operator[], and a failed check ends in fail(),
 * which adds position and name to the message. The typed readers run their storage check first and
 * then read the R object directly or hand it to vec2col or getMatrix. Nothing is coerced or
 * cached, so each call inspects the R object again.
 */
#include "args.h"

#include <cmath>
#include <cstdio>

#include "bridge.h"
#include "entry.h"

namespace {
std::string dims(long long r, long long c) { return std::to_string(r) + " x " + std::to_string(c); }
}  // namespace

std::string shownNumber(double value) {
  // R's NA is itself a NaN, so it has to be tested before std::isnan or it would be shown as
  // "NaN".
  if (ISNA(value)) return "NA";
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Inf" : "-Inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

SEXP Arguments::operator[](int pos) const {
  // Throws directly because fail() looks up the name through this operator and would recurse
  // without end on a bad position.
  if (pos < 1 || pos > count_) throw RError("internal error: no argument " + std::to_string(pos));
  return values_[pos - 1];
}

const char* Arguments::name(int pos) const {
  (void)(*this)[pos];
  return names_[pos - 1];
}

void Arguments::fail(int pos, const std::string& what) const {
  throw RError("argument " + std::to_string(pos) + " (" + name(pos) + ") " + what);
}

void Arguments::requireInteger(int pos) const {
  SEXP x = (*this)[pos];
  // An R literal 3 is stored as a double and is refused here; 3L passes.
  if (TYPEOF(x) != INTSXP || Rf_xlength(x) < 1)
    fail(pos, "must be an integer vector of length >= 1");
}

void Arguments::requireReal(int pos) const {
  SEXP x = (*this)[pos];
  if (TYPEOF(x) != REALSXP || Rf_xlength(x) < 1)
    fail(pos, "must be a double vector of length >= 1");
}

namespace {
// R holds longer vectors than newmat; Rf_length of one would even leave
// through R's error exit.
void requireNewmatLength(const Arguments& a, int pos) {
  const R_xlen_t length = Rf_xlength(a[pos]);
  a.require(length <= kLargestMatrix, pos,
            "has " + std::to_string(static_cast<long long>(length)) +
                " elements, more than a matrix can hold");
}
}  // namespace

void Arguments::requireVector(int pos) const {
  // Unlike requireReal, this accepts a vector of length zero.
  if (TYPEOF((*this)[pos]) != REALSXP) fail(pos, "must be a double vector");
  requireNewmatLength(*this, pos);
}

void Arguments::requireMatrix(int pos) const {
  SEXP x = (*this)[pos];
  SEXP dim = Rf_getAttrib(x, R_DimSymbol);
  // Without a dim attribute the lookup gives R's NULL, which the type test refuses; a three-way
  // array fails on the length of its dim. Zero rows or columns pass.
  if (TYPEOF(x) != REALSXP || TYPEOF(dim) != INTSXP || Rf_length(dim) != 2)
    fail(pos, "must be a double matrix");
  requireNewmatLength(*this, pos);
}

void Arguments::requireFinite(int pos) const {
  SEXP x = (*this)[pos];
  if (TYPEOF(x) != REALSXP) fail(pos, "must be a double vector");
  requireNewmatLength(*this, pos);
  const R_xlen_t length = Rf_xlength(x);
  const double* data = REAL(x);
  for (R_xlen_t i = 0; i < length; ++i) {
    if (std::isfinite(data[i])) continue;
    std::string where = "holds a non-finite value at element " + std::to_string(i + 1);
    if (Rf_isMatrix(x)) {
      // Reached only when an element exists, so rows is at least 1. With 3 rows, i = 4 is element
      // 5: row 4 % 3 + 1 = 2, column 4 / 3 + 1 = 2.
      const R_xlen_t rows = Rf_nrows(x);
      where += " (row " + std::to_string(i % rows + 1) + ", column " +
               std::to_string(i / rows + 1) + ")";
    }
    fail(pos, where);
  }
}

void Arguments::requireFiniteScalar(int pos) const {
  const double value = real(pos);
  if (std::isfinite(value)) return;
  fail(pos, "must be a finite number, not " + shownNumber(value));
}

void Arguments::requireStorable(long long rows, long long cols, int pos, const std::string& what,
                                const std::string& factors) const {
  // Both are counts of at most INT_MAX, so the product cannot overflow here.
  require(rows * cols <= kLargestMatrix, pos,
          "gives a " + what + " of " + dims(rows, cols) + " elements (" + factors +
              "), more than a matrix can hold");
}

int Arguments::integer(int pos) const {
  // Guarantees that element 0 exists, but lets NA through, which arrives as INT_MIN.
  requireInteger(pos);
  return INTEGER((*this)[pos])[0];
}

double Arguments::real(int pos) const {
  requireReal(pos);
  return REAL((*this)[pos])[0];
}

NEWMAT::ReturnMatrix Arguments::vector(int pos) const {
  requireVector(pos);
  return vec2col((*this)[pos]);
}

NEWMAT::ReturnMatrix Arguments::matrix(int pos) const {
  requireMatrix(pos);
  return getMatrix((*this)[pos]);
}

R_xlen_t Arguments::length(int pos) const { return Rf_xlength((*this)[pos]); }

int Arguments::rows(int pos) const {
  requireMatrix(pos);
  return INTEGER(Rf_getAttrib((*this)[pos], R_DimSymbol))[0];
}

int Arguments::cols(int pos) const {
  requireMatrix(pos);
  return INTEGER(Rf_getAttrib((*this)[pos], R_DimSymbol))[1];
}

// For a matrix the length is its element count, so a 2 x 3 matrix has length 6.
void Arguments::requireLength(int pos, R_xlen_t expected) const {
  if (length(pos) != expected)
    fail(pos, "must have length " + std::to_string(expected) + ", not " +
                  std::to_string(length(pos)));
}

void Arguments::requireMinLength(int pos, R_xlen_t minimum) const {
  if (length(pos) < minimum)
    fail(pos, "must have length >= " + std::to_string(minimum) + ", not " +
                  std::to_string(length(pos)));
}

void Arguments::requireDims(int pos, int nrow, int ncol) const {
  // rows() runs first, so a non-matrix is reported as such before any shape is compared.
  if (rows(pos) != nrow || cols(pos) != ncol)
    fail(pos, "must be a " + dims(nrow, ncol) + " matrix, not " + dims(rows(pos), cols(pos)));
}
