// Conversion between R objects and newmat objects, and the tagged result list
// of the EM fits. R stores a matrix column by column; element [i, j] of an
// R matrix becomes M(i, j).
#pragma once

#include <vector>

#include "rapi.h"

NEWMAT::ReturnMatrix getMatrix(const SEXP& x);
// Throws RError("Argument of vec2col is a matrix\n") for any R matrix.
NEWMAT::ReturnMatrix vec2col(const SEXP& x);

// New, unprotected R objects.
SEXP putMatrix(const NEWMAT::Matrix& M);
SEXP putVector(const NEWMAT::ColumnVector& v);

// The result list of an EM fit: elements in list order, each named by the kind
// tag of its maker ("Vektor", "Matrix", "Skalar").
class ResultList {
 public:
  ResultList& vector(const NEWMAT::ColumnVector& v);
  ResultList& matrix(const NEWMAT::Matrix& M);
  ResultList& scalar(double x);
  int size() const { return static_cast<int>(elements_.size()); }
  // Builds the R list; every element stays protected until it is stored.
  SEXP build() const;

 private:
  enum class Kind { Vektor, Matrix, Skalar };
  struct Element {
    Kind kind;
    NEWMAT::Matrix values;
    double scalar;
  };
  std::vector<Element> elements_;
};

inline SEXP putResultList(const ResultList& list) { return list.build(); }
