// A matrix-library failure reaches R as one line: the innermost step that
// was running, what went wrong, and newmat's reason without its trace.
#include <gtest/gtest.h>
#include <newmat/newmatap.h>

#include <stdexcept>
#include <string>

#include "embedded_r.h"
#include "toolkit.h"

using NEWMAT::Matrix;

namespace {

std::string errorOf(SEXP (*entry)(void*)) {
  std::string error;
  callLikeR(entry, nullptr, &error);
  return error;
}

Matrix singularMatrix() {
  Matrix M(2, 2);
  M << 1.0 << 2.0 << 2.0 << 4.0;
  return M;
}

// A fit's shape: an outer step, a loop of inner steps of which the third
// fails; the marker of the failing one is the one named.
SEXP failsInThirdCluster(void*) {
  return guardedCall([]() -> SEXP {
    const StepMarker outer("the outer step");
    for (int k = 1; k <= 4; ++k) {
      const StepMarker marker("the cluster-mean step for cluster", k);
      Matrix S = k == 3 ? singularMatrix() : Matrix(NEWMAT::IdentityMatrix(2));
      Matrix inverse = S.i();
    }
    return R_NilValue;
  });
}

// The steps that ran and finished leave nothing behind: a failure after them,
// outside any step, is the computation's.
SEXP failsAfterTheSteps(void*) {
  return guardedCall([]() -> SEXP {
    {
      const StepMarker marker("the variance step");
    }
    Matrix A(2, 3), B(2, 3);
    A = 1.0;
    B = 1.0;
    Matrix C = A * B;
    return R_NilValue;
  });
}

SEXP notPositiveDefinite(void*) {
  return guardedCall([]() -> SEXP {
    const StepMarker marker("the inversion of the marginal covariance of subject", 4);
    NEWMAT::SymmetricMatrix S(2);
    S << -1.0 << 0.0 << -1.0;
    NEWMAT::LowerTriangularMatrix L = NEWMAT::Cholesky(S);
    return R_NilValue;
  });
}

// Other failures keep their own message, and the step they left is not
// carried into the next call.
SEXP otherFailureInAStep(void*) {
  return guardedCall([]() -> SEXP {
    const StepMarker marker("the spline-coefficient step");
    throw RError("tau2 < 10^{-100}! Take a higher starting value for tau2!");
  });
}

SEXP matrixFailureOutsideSteps(void*) {
  return guardedCall([]() -> SEXP {
    Matrix inverse = singularMatrix().i();
    return R_NilValue;
  });
}

}  // namespace

TEST(StepMarkerTest, TheFailingStepIsNamedInOneLine) {
  ensureEmbeddedR();
  EXPECT_EQ(errorOf(failsInThirdCluster),
            "the cluster-mean step for cluster 3 met a singular matrix (newmat: matrix is singular)");
  EXPECT_EQ(errorOf(failsAfterTheSteps),
            "the computation failed (newmat: incompatible dimensions)");
  EXPECT_EQ(errorOf(notPositiveDefinite),
            "the inversion of the marginal covariance of subject 4 met a matrix that is not "
            "positive definite (newmat: matrix not positive definite)");
  EXPECT_EQ(errorOf(otherFailureInAStep),
            "tau2 < 10^{-100}! Take a higher starting value for tau2!");
  EXPECT_EQ(errorOf(matrixFailureOutsideSteps),
            "the computation met a singular matrix (newmat: matrix is singular)");
}

TEST(StepMarkerTest, TheReasonIsNewmatsOwnLine) {
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"\n\nAn exception has been thrown\nRuntime error:- detected by Newmat: matrix is singular\n\n"
       "MatrixType = Crout  # Rows = 2; # Cols = 2\nTrace: Crout(lubksb); GeneralSolv.\n",
       "matrix is singular"},
      {"Logic error:- detected by Newmat: incompatible dimensions", "incompatible dimensions"},
      {"\nAn exception has been thrown\n  something else\nTrace: x\n", "something else"},
      {"", ""},
      {nullptr, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(newmatReason(c.text), c.reason) << (c.text ? c.text : "null");
}
