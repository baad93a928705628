// Checked reading of an entry routine's positional arguments. Every check runs
// before the value is touched, so a wrong storage type or an empty scalar is a
// clear R error instead of a read outside the R object. Positions are 1-based,
// as in .Call.
#pragma once

#include <climits>
#include <string>

#include "rapi.h"

// newmat counts the elements of a matrix in an int and walks them with int
// loops that run up to and including the count, so a count that wraps gives a
// tiny buffer written past its end, and INT_MAX itself never ends a loop.
constexpr long long kLargestMatrix = INT_MAX - 1LL;

// A double as a message shows it: as R prints NA, NaN, Inf and -Inf, other
// values with up to 15 significant digits.
std::string shownNumber(double value);

class Arguments {
 public:
  // values and names hold count entries, in .Call order.
  Arguments(const SEXP* values, const char* const* names, int count)
      : values_(values), names_(names), count_(count) {}

  SEXP operator[](int pos) const;
  const char* name(int pos) const;

  int integer(int pos) const;      // element 0 of an integer vector
  double real(int pos) const;      // element 0 of a double vector
  NEWMAT::ReturnMatrix vector(int pos) const;  // a double vector, through vec2col
  NEWMAT::ReturnMatrix matrix(int pos) const;  // a double matrix, through getMatrix

  // Storage checks only; vector() and matrix() read without checking again.
  // A vector or matrix must also have fewer than kLargestMatrix elements.
  void requireInteger(int pos) const;
  void requireReal(int pos) const;
  void requireVector(int pos) const;  // any double object (vec2col rejects matrices itself)
  void requireMatrix(int pos) const;

  // Value checks, for arguments whose storage has been checked. NA, NaN and
  // +-Inf are refused with the first offending element (1-based, in R's
  // column-major order for a matrix); a scalar's element 0 alone is read.
  void requireFinite(int pos) const;
  void requireFiniteScalar(int pos) const;

  // A matrix of rows x cols elements that a routine makes from its arguments
  // must fit newmat's count; what names it, factors the arguments it comes
  // from ("n x maxiter"). Named after argument pos.
  void requireStorable(long long rows, long long cols, int pos, const std::string& what,
                       const std::string& factors) const;

  // Shape checks, for arguments whose storage has been checked.
  R_xlen_t length(int pos) const;
  int rows(int pos) const;
  int cols(int pos) const;
  void requireLength(int pos, R_xlen_t expected) const;
  void requireMinLength(int pos, R_xlen_t minimum) const;
  void requireDims(int pos, int nrow, int ncol) const;

  // Throws RError("argument <pos> (<name>) <what>").
  [[noreturn]] void fail(int pos, const std::string& what) const;
  void require(bool condition, int pos, const std::string& what) const {
    if (!condition) fail(pos, what);
  }

 private:
  const SEXP* values_;
  const char* const* names_;
  int count_;
};
