// The plain-array kernels against the newmat expressions they stand for, on
// a table of shapes; the cases where the Cholesky kernel must refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <newmat/newmatap.h>

#include "smalldense.h"

namespace {

using NEWMAT::IdentityMatrix;
using NEWMAT::LowerTriangularMatrix;
using NEWMAT::Matrix;
using NEWMAT::SymmetricMatrix;

constexpr double kRel = 1e-12;

Matrix randomMatrix(int rows, int cols, std::mt19937& gen) {
  std::normal_distribution<double> normal;
  Matrix M(rows, cols);
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= cols; ++c) M(r, c) = normal(gen);
  return M;
}

// A positive definite q x q matrix, well away from singular.
Matrix randomPsi(int q, std::mt19937& gen) {
  const Matrix A = randomMatrix(q, q, gen);
  Matrix Psi = A * A.t() + 0.5 * IdentityMatrix(q);
  return Psi;
}

// got[0 ..] against want's elements in order, to rounding of their scale.
void expectNearAll(const double* got, const std::vector<double>& want) {
  double scale = 0.0;
  for (double w : want) scale = std::max(scale, std::fabs(w));
  for (std::size_t e = 0; e < want.size(); ++e)
    EXPECT_NEAR(got[e], want[e], kRel * scale) << "element " << e;
}

// The row-major values of a newmat matrix of any kind.
std::vector<double> rowMajor(const NEWMAT::BaseMatrix& B) {
  const Matrix M = B;
  return std::vector<double>(M.Store(), M.Store() + M.Storage());
}

// The packed lower triangle of a square matrix, row by row.
std::vector<double> packedLower(const NEWMAT::BaseMatrix& B) {
  const Matrix M = B;
  std::vector<double> packed;
  for (int r = 1; r <= M.Nrows(); ++r)
    for (int c = 1; c <= r; ++c) packed.push_back(M(r, c));
  return packed;
}

struct Shape {
  int m;  // the size of V: rows of the designs
  int q;  // random effects
};

class SmallDenseKernels : public ::testing::TestWithParam<Shape> {
 protected:
  void SetUp() override {
    m = GetParam().m;
    q = GetParam().q;
    std::mt19937 gen(7919u * m + q);
    Z = randomMatrix(m, q, gen);
    Psi = randomPsi(q, gen);
    D = randomMatrix(m, 3, gen);
    x = randomMatrix(m, 1, gen);
    V << Z * Psi * Z.t() + sigma2 * IdentityMatrix(m);
  }
  // The kernel's factor of V.
  std::vector<double> factor() const {
    std::vector<double> L = packedLower(V);
    EXPECT_TRUE(choleskyInPlace(L.data(), m));
    return L;
  }
  int m = 0, q = 0;
  double sigma2 = 0.7;
  Matrix Z, Psi, D, x;
  SymmetricMatrix V;
};

TEST_P(SmallDenseKernels, MarginalCovarianceIsZPsiZtPlusSigma2I) {
  std::vector<double> zpsi(static_cast<std::size_t>(m) * q), packed(packedSize(m));
  marginalCovariance(Z.Store(), m, q, Psi.Store(), sigma2, zpsi.data(), packed.data());
  expectNearAll(zpsi.data(), rowMajor(Z * Psi));
  expectNearAll(packed.data(), packedLower(V));
}

TEST_P(SmallDenseKernels, FactorSolveAndInverseAgreeWithNewmat) {
  const std::vector<double> L = factor();
  const LowerTriangularMatrix want = NEWMAT::Cholesky(V);
  expectNearAll(L.data(), packedLower(want));
  std::vector<double> solved = rowMajor(x);
  forwardSolve(L.data(), m, solved.data());
  expectNearAll(solved.data(), rowMajor(want.i() * x));
  std::vector<double> full(static_cast<std::size_t>(m) * m), work(m);
  inverseFromFactor(L.data(), m, full.data(), work.data());
  expectNearAll(full.data(), rowMajor(V.i()));
}

TEST_P(SmallDenseKernels, ExpandedPrecisionAndDesignProductAgreeWithNewmat) {
  SymmetricMatrix P;
  P << V.i();
  std::vector<double> full(static_cast<std::size_t>(m) * m);
  expandSymmetric(P, full.data());
  expectNearAll(full.data(), rowMajor(P));
  std::vector<double> U(static_cast<std::size_t>(3) * m);
  designTimesPrecision(D.Store(), m, 3, full.data(), U.data());
  expectNearAll(U.data(), rowMajor(D.t() * P));
}

INSTANTIATE_TEST_SUITE_P(Shapes, SmallDenseKernels,
                         ::testing::Values(Shape{1, 1}, Shape{4, 2}, Shape{6, 3}, Shape{2, 3}));

// A matrix the factor must not take: the caller then goes through newmat's
// general inverse, which raises or returns what it always did.
struct Refused {
  const char* what;
  std::vector<double> packed;  // 2 x 2, row by row
};

TEST(CholeskyInPlace, RefusesWhatIsNotClearlyPositiveDefinite) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Refused> cases = {
      {"indefinite", {1.0, 2.0, 1.0}},
      {"singular", {1.0, 1.0, 1.0}},
      {"condition near 1e12", {1.0, 1.0, 1.0 + 1e-12}},
      {"negative diagonal", {-1.0, 0.0, 1.0}},
      {"NaN", {1.0, nan, 1.0}},
      {"infinite", {1.0, 0.0, std::numeric_limits<double>::infinity()}},
  };
  for (const Refused& c : cases) {
    std::vector<double> a = c.packed;
    EXPECT_FALSE(choleskyInPlace(a.data(), 2)) << c.what;
  }
  std::vector<double> wellConditioned = {1.0, 1.0, 1.0 + 1e-6};
  EXPECT_TRUE(choleskyInPlace(wellConditioned.data(), 2));
}

}  // namespace
