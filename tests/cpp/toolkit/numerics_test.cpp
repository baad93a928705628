// Numerical helpers, checked against closed forms, R's own distribution
// functions (mvtnorm, Rmath) and a naive stable ordering.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "embedded_r.h"
#include "toolkit.h"

using NEWMAT::ColumnVector;
using NEWMAT::Matrix;
using NEWMAT::SymmetricMatrix;

namespace {

// Natural log of 2 pi. A p-dimensional normal log density subtracts p / 2 times this, so in two
// dimensions exactly one kLog2Pi comes off.
constexpr double kLog2Pi = 1.8378770664093453;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// newmat counts elements from 1 and std::vector from 0, hence the shift by one. An empty list
// gives a vector of zero rows, which the empty-input cases rely on.
ColumnVector col(const std::vector<double>& values) {
  ColumnVector v(static_cast<int>(values.size()));
  for (int i = 1; i <= v.Nrows(); ++i) v(i) = values[i - 1];
  return v;
}

// The way back from col, so that a whole result can be compared in one EXPECT_EQ. NaN never equals
// itself, so results that may hold NaN are checked element by element instead.
std::vector<double> values(const ColumnVector& v) {
  std::vector<double> out;
  for (int i = 1; i <= v.Nrows(); ++i) out.push_back(v(i));
  return out;
}

// Only the lower triangle of the list is read, and newmat mirrors it: with p = 3, P(3, 2) comes
// from index 2 * 3 + 1 = 7. The entries above the diagonal are ignored, so a list must be
// symmetric to mean what it shows.
SymmetricMatrix symmetric(int p, const std::vector<double>& rowMajor) {
  SymmetricMatrix P(p);
  for (int i = 1; i <= p; ++i)
    for (int j = 1; j <= i; ++j) P(i, j) = rowMajor[(i - 1) * p + (j - 1)];
  return P;
}

// Evaluates R code that must yield one double. An integer or logical result is reported as a
// failure, and REAL is not applied to it. The NaN returned for a wrong type or length also fails
// the caller's EXPECT_NEAR, since no comparison with NaN holds.
double evalDouble(const std::string& code) {
  SEXP value = evalR(code.c_str());
  EXPECT_EQ(TYPEOF(value), REALSXP) << code;
  if (TYPEOF(value) != REALSXP || Rf_xlength(value) != 1) return kNaN;
  return REAL(value)[0];
}

// ---------------------------------------------------------------- dmvnorm

TEST(NumericsDmvnorm, ThreeDimensionalAgreesWithMvtnormThroughTheCovariance) {
  const std::vector<double> p = {4.0, 1.0, 0.5, 1.0, 3.0, -0.7, 0.5, -0.7, 2.0};
  const SymmetricMatrix P = symmetric(3, p);
  const ColumnVector x = col({0.3, -1.2, 2.0});
  const ColumnVector mu = col({-0.5, 0.4, 1.1});

  // mvtnorm expects a covariance while dmvnorm here takes a precision, so R inverts the matrix
  // with solve. The literals repeat x, mu and p from above and must change together with them. The
  // call is left open at log = and closed by each use.
  const std::string call =
      "mvtnorm::dmvnorm(c(0.3, -1.2, 2.0), c(-0.5, 0.4, 1.1), "
      "solve(matrix(c(4, 1, 0.5, 1, 3, -0.7, 0.5, -0.7, 2), 3, 3)), log = ";
  const double logExpected = evalDouble(call + "TRUE)");
  const double expected = evalDouble(call + "FALSE)");

  EXPECT_NEAR(dmvnorm(x, mu, P, true), logExpected, 1e-12 * std::fabs(logExpected));
  EXPECT_NEAR(dmvnorm(x, mu, P, false), expected, 1e-12 * expected);
}

// 100 blocks [[2s, s], [s, 3s]] along the diagonal: log det = sum log(5 s^2)
// and the quadratic form is a sum over blocks, both without any determinant.
struct BlockCase {
  const char* label;
  // The factor s of the first 50 blocks. It scales the precision, so a large s means small
  // variances.
  double scaleFirstHalf;
  double scaleSecondHalf;
};

void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.label; }

class NumericsDmvnormBlocks : public ::testing::TestWithParam<BlockCase> {};

TEST_P(NumericsDmvnormBlocks, LogDensityMatchesClosedFormWhereTheDeterminantIsOutOfRange) {
  const BlockCase c = GetParam();
  const int blocks = 100, p = 2 * blocks;
  SymmetricMatrix P(p);
  // newmat does not initialise a new matrix, and the loop sets only the entries inside the blocks;
  // the rest must be zero for the blocks to be independent.
  P = 0.0;
  ColumnVector x(p), mu(p);
  double logdet = 0.0, quad = 0.0;
  for (int b = 0; b < blocks; ++b) {
    const double s = b < blocks / 2 ? c.scaleFirstHalf : c.scaleSecondHalf;
    const int i = 2 * b + 1;
    P(i, i) = 2 * s;
    P(i + 1, i) = s;
    P(i + 1, i + 1) = 3 * s;
    // Dividing by sqrt(s) cancels the s in the quadratic form, which keeps it moderate at any
    // scale. Block 0 has r1 = -3 / sqrt(s) and r2 = -2 / sqrt(s) and adds 18 + 12 + 12 = 42
    // whatever s is.
    const double r1 = ((b % 7) - 3) / std::sqrt(s), r2 = ((b % 5) - 2) / std::sqrt(s);
    mu(i) = 0.25 * b;
    mu(i + 1) = -0.5;
    x(i) = mu(i) + r1;
    x(i + 1) = mu(i + 1) + r2;
    // The block determinant is 2s * 3s - s * s = 5 s^2. Summing logs stays in range: s = 1e6 gives
    // about 2924 in total, while a double overflows beyond exp(709.8).
    logdet += std::log(5.0) + 2.0 * std::log(s);
    quad += s * (2 * r1 * r1 + 2 * r1 * r2 + 3 * r2 * r2);
  }
  const double expected = 0.5 * (logdet - p * kLog2Pi - quad);
  const double got = dmvnorm(x, mu, P, true);
  EXPECT_TRUE(std::isfinite(got)) << c.label;
  EXPECT_NEAR(got, expected, 1e-9 * std::fabs(expected)) << c.label;
}

// The mixed case has a representable determinant, 5^100 or about 7.9e69, but the product over its
// first 50 blocks alone overflows, so multiplying up the factors in order fails there too.
INSTANTIATE_TEST_SUITE_P(
    Scales, NumericsDmvnormBlocks,
    ::testing::Values(BlockCase{"small variances, det overflows", 1e6, 1e6},
                      BlockCase{"large variances, det underflows", 1e-6, 1e-6},
                      BlockCase{"mixed scales", 1e8, 1e-8}),
    [](const ::testing::TestParamInfo<BlockCase>& info) {
      // Test names may hold only letters, digits and underscores, which rules out the labels. The
      // names follow the order of the values above, and a fourth case would need its own name
      // because duplicates are rejected.
      return std::string(info.index == 0 ? "Overflow" : info.index == 1 ? "Underflow" : "Mixed");
    });

TEST(NumericsDmvnorm, BlockFixtureReallyLeavesTheDoubleRange) {
  // Guards the fixture above: the plain determinant of 100 blocks of det 5e12
  // is not a finite double (newmat says so by an overflow exception).
  SymmetricMatrix P(200);
  P = 0.0;
  // The same blocks as s = 1e6 above. Their product is about 1e1270, against a largest double of
  // about 1.8e308.
  for (int i = 1; i <= 200; i += 2) {
    P(i, i) = 2e6;
    P(i + 1, i) = 1e6;
    P(i + 1, i + 1) = 3e6;
  }
  bool finite = true;
  try {
    finite = std::isfinite(P.Determinant());
  } catch (const NEWMAT::BaseException&) {
    finite = false;
  }
  EXPECT_FALSE(finite);
}

TEST(NumericsDmvnorm, SmallClosedForms) {
  NEWMAT::IdentityMatrix I2(2);
  const SymmetricMatrix P2 = SymmetricMatrix(I2);
  const ColumnVector zero = col({0.0, 0.0});
  // With x = mu and a unit determinant only the normalising constant is left.
  EXPECT_DOUBLE_EQ(dmvnorm(zero, zero, P2, true), -kLog2Pi);
  EXPECT_DOUBLE_EQ(dmvnorm(zero, zero, P2, false), 1.0 / (2.0 * M_PI));

  // The 4 is a precision, so the variance is 1/4. The distance is 1, which makes the quadratic
  // form 4 * 1 * 1 = 4.
  const SymmetricMatrix P1 = symmetric(1, {4.0});
  EXPECT_DOUBLE_EQ(dmvnorm(col({3.0}), col({2.0}), P1, true),
                   0.5 * (std::log(4.0) - kLog2Pi - 4.0));
}

TEST(NumericsDmvnorm, DegeneratePrecisionGivesNumbersNotErrors) {
  const ColumnVector x = col({0.5, -0.5}), mu = col({0.0, 0.0});
  // Determinant 0, and x - mu = (0.5, -0.5) lies in the null direction, so the quadratic form is 0
  // too. The log determinant alone drives the result to minus infinity, and its exponential to 0.
  const SymmetricMatrix singular = symmetric(2, {1.0, 1.0, 1.0, 1.0});
  EXPECT_EQ(dmvnorm(x, mu, singular, true), -kInf);
  EXPECT_EQ(dmvnorm(x, mu, singular, false), 0.0);

  // The determinant is 1 - 4 = -3, whose logarithm is NaN.
  const SymmetricMatrix indefinite = symmetric(2, {1.0, 2.0, 2.0, 1.0});
  EXPECT_TRUE(std::isnan(dmvnorm(x, mu, indefinite, true)));
}

TEST(NumericsDmvnorm, MismatchedDimensionsRaiseTheMatrixLibrarysException) {
  const SymmetricMatrix P = symmetric(2, {1.0, 0.0, 0.0, 1.0});
  // First x and mu differ in length; then they agree with each other but not with the 2 x 2
  // precision.
  EXPECT_THROW(dmvnorm(col({1.0, 2.0, 3.0}), col({1.0, 2.0}), P, true), NEWMAT::BaseException);
  EXPECT_THROW(dmvnorm(col({1.0, 2.0, 3.0}), col({1.0, 2.0, 3.0}), P, true),
               NEWMAT::BaseException);
}

// ---------------------------------------------------------------- order

// Positions of x from largest to smallest, first position first among equal
// values, NaN after every number: picked one at a time, the slow way.
std::vector<double> naiveOrder(const std::vector<double>& x) {
  std::vector<bool> used(x.size(), false);
  std::vector<double> out;
  for (size_t rank = 0; rank < x.size(); ++rank) {
    // -1 means no candidate yet for this rank. Each rank uses up one position, so an unused one is
    // always found before used[best] is set.
    int best = -1;
    for (size_t i = 0; i < x.size(); ++i) {
      if (used[i]) continue;
      if (best < 0) {
        best = static_cast<int>(i);
        continue;
      }
      const bool bestNaN = std::isnan(x[best]), iNaN = std::isnan(x[i]);
      // A number displaces a NaN candidate, never the reverse, and the strict > below keeps the
      // earlier of equal values. For {NaN, 1, NaN, 2, 1} the candidate of the first rank moves
      // from position 1 to 2 to 4, and the full order is 4, 2, 5, 1, 3.
      if (bestNaN && !iNaN) best = static_cast<int>(i);
      else if (!bestNaN && !iNaN && x[i] > x[best]) best = static_cast<int>(i);
    }
    used[best] = true;
    out.push_back(best + 1.0);
  }
  return out;
}

struct OrderCase {
  std::vector<double> x;
  std::vector<double> expected;
};

TEST(NumericsOrder, KnownCases) {
  const std::vector<OrderCase> cases = {
      {{0.2, 0.5, 0.2, 0.1}, {2, 1, 3, 4}},
      {{1, 1, 1}, {1, 2, 3}},
      {{3, 1, 2}, {1, 3, 2}},
      {{}, {}},
      {{-0.0, 0.0, -0.0}, {1, 2, 3}},
      {{-1.0, -kInf, kInf, 0.0}, {3, 4, 1, 2}},
      {{kNaN, 1, kNaN, 2, 1}, {4, 2, 5, 1, 3}},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.x));
    EXPECT_EQ(values(order(col(c.x))), c.expected);
  }
}

TEST(NumericsOrder, MatchesNaiveStableOrderWithTiesAndNaN) {
  // The fixed seed repeats the same trials in each run. Lengths go from 0 to 39 with six values to
  // draw from, so longer vectors are bound to contain ties.
  std::mt19937 rng(20240611u);
  const double pool[] = {0.0, -0.0, 1.0, 2.5, -3.0, kNaN};
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<double> x(rng() % 40);
    for (double& v : x) v = pool[rng() % 6];
    SCOPED_TRACE(::testing::PrintToString(x));
    ASSERT_EQ(values(order(col(x))), naiveOrder(x));
  }
}

TEST(NumericsOrder, LeavesTheArgumentUnchanged) {
  const ColumnVector x = col({0.1, 0.9, 0.5});
  const ColumnVector o = order(x);
  EXPECT_EQ(values(x), (std::vector<double>{0.1, 0.9, 0.5}));
  // These are positions, not ranks: the largest value sits at 2, the next at 3, the smallest at 1.
  // Ranks would read {3, 1, 2}.
  EXPECT_EQ(values(o), (std::vector<double>{2, 3, 1}));
}

// ---------------------------------------------------------------- vectors

TEST(NumericsVector, ProdMultipliesInElementOrderFromOne) {
  EXPECT_EQ(prod(col({})), 1.0);
  EXPECT_EQ(prod(col({2.0, 0.5, 3.0})), 3.0);
  // Left to right, the first partial product already overflows.
  EXPECT_EQ(prod(col({1e308, 10.0, 1e-308})), kInf);
  // Here the partial products stay in range: 1e-307, then 10.
  EXPECT_DOUBLE_EQ(prod(col({1e-308, 10.0, 1e308})), 10.0);
}

TEST(NumericsVector, ElementwiseFunctionsHaveNoGuards) {
  const ColumnVector x = col({0.0, -1.0, 1.0, -0.0, 2.5});
  const std::vector<double> logs = values(logVector(x));
  ASSERT_EQ(logs.size(), 5u);
  EXPECT_EQ(logs[0], -kInf);
  EXPECT_TRUE(std::isnan(logs[1]));
  EXPECT_EQ(logs[2], 0.0);
  EXPECT_EQ(logs[3], -kInf);
  EXPECT_EQ(logs[4], std::log(2.5));

  EXPECT_EQ(values(expVector(x)),
            (std::vector<double>{1.0, std::exp(-1.0), std::exp(1.0), 1.0, std::exp(2.5)}));
  const std::vector<double> abs = values(absVector(x));
  EXPECT_EQ(abs, (std::vector<double>{0.0, 1.0, 1.0, 0.0, 2.5}));
  // The comparison above cannot tell -0.0 from 0.0, so the sign bit is checked separately.
  EXPECT_FALSE(std::signbit(abs[3]));

  EXPECT_EQ(ColumnVector(logVector(col({}))).Nrows(), 0);
  EXPECT_EQ(ColumnVector(expVector(col({}))).Nrows(), 0);
  EXPECT_EQ(ColumnVector(absVector(col({}))).Nrows(), 0);
}

// Each entry spells its own place, row 2 column 1 being 21, so a moved or lost row shows in the
// values. This is unambiguous for up to nine columns.
Matrix rowsOf(int r, int c) {
  Matrix M(r, c);
  for (int i = 1; i <= r; ++i)
    for (int j = 1; j <= c; ++j) M(i, j) = 10 * i + j;
  return M;
}

TEST(NumericsVector, DeleteRowKeepsTheOtherRowsInOrder) {
  const Matrix M = rowsOf(3, 2);
  const struct {
    int k;
    // Original row numbers expected in the result, in order. Deleting row 2 leaves {1, 3}, so D(2,
    // 1) must be 31.
    std::vector<int> kept;
  } cases[] = {{1, {2, 3}}, {2, {1, 3}}, {3, {1, 2}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.k);
    const Matrix D = deleteRow(M, c.k);
    ASSERT_EQ(D.Nrows(), 2);
    ASSERT_EQ(D.Ncols(), 2);
    for (int i = 1; i <= 2; ++i)
      for (int j = 1; j <= 2; ++j) EXPECT_EQ(D(i, j), 10 * c.kept[i - 1] + j);
  }
  EXPECT_EQ(values(M.Column(1)), (std::vector<double>{11, 21, 31}));
}

TEST(NumericsVector, DeleteRowOfOneRowLeavesZeroRowsAndAllColumns) {
  const Matrix D = deleteRow(rowsOf(1, 2), 1);
  EXPECT_EQ(D.Nrows(), 0);
  EXPECT_EQ(D.Ncols(), 2);
}

TEST(NumericsVector, DeleteRowOutsideTheMatrixRaisesTheMatrixLibrarysException) {
  EXPECT_THROW(deleteRow(rowsOf(3, 2), 0), NEWMAT::BaseException);
  EXPECT_THROW(deleteRow(rowsOf(3, 2), 4), NEWMAT::BaseException);
}

// Matching is by ==: 2.5 is not truncated to 2, the double just above 3 is not 3, and -0.0 counts
// as 0. A NaN matches nothing but does not stop the search from reaching a later 3.0.
TEST(NumericsVector, IselementComparesExactly) {
  const struct {
    int v;
    std::vector<double> x;
    bool expected;
  } cases[] = {
      {2, {1, 2, 3}, true}, {2, {2.5}, false},      {0, {}, false},
      {0, {-0.0}, true},    {1, {kNaN}, false},     {3, {kNaN, 3.0}, true},
      {3, {3.0000000000000004}, false},             {-7, {1, 2, -7}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.x));
    EXPECT_EQ(iselement(c.v, col(c.x)), c.expected) << c.v;
  }
}

TEST(NumericsVector, LogpenpiClosedForms) {
  // Under Beta(1, a) a remainder x contributes log a + (a - 1) log x. That is 0 for a = 1, and for
  // a = 2 with x = 0.5 it is log 2 - log 2.
  EXPECT_DOUBLE_EQ(logpenpi(col({0.5, 0.5}), 1.0), 0.0);
  EXPECT_NEAR(logpenpi(col({0.5, 0.5}), 2.0), 0.0, 1e-15);
  EXPECT_EQ(logpenpi(col({}), 3.0), 0.0);
  // A remainder floored at 1e-323 still gives a finite penalty.
  EXPECT_DOUBLE_EQ(logpenpi(col({1e-323}), 2.0), std::log(2.0) + std::log(1e-323));
}

TEST(NumericsVector, LogpenpiIsTheBetaLogDensityOfTheStickFractions) {
  // Remainders x_k = 1 - v_k; under Beta(1, a) priors the log density of the
  // fractions v_k is what logpenpi returns.
  ensureEmbeddedR();
  const std::vector<double> remainders = {0.3, 0.8, 0.55};
  for (double a : {0.4, 1.0, 2.7}) {
    double expected = 0.0;
    for (double x : remainders) expected += Rf_dbeta(1.0 - x, 1.0, a, 1);
    // For a = 1 the expected value is 0, so a purely relative tolerance would allow no rounding at
    // all; hence the added 1.
    EXPECT_NEAR(logpenpi(col(remainders), a), expected, 1e-12 * (1.0 + std::fabs(expected))) << a;
  }
}

// ---------------------------------------------------------------- integers and rounding

TEST(NumericsIntegers, FakIs32BitFactorial) {
  // Values past 12! are 32-bit two's-complement wraps of n!.
  const struct {
    // 13! is 6227020800, and taking off 2^32 leaves 1932053504. 33! contains 2 exactly 31 times,
    // which leaves only the sign bit; 34! contains it 32 times, so it and every later factorial
    // wrap to 0. Negative n gives 1.
    int n;
    int expected;
  } cases[] = {
      {INT_MIN, 1}, {-3, 1},         {0, 1},           {1, 1},          {5, 120},
      {12, 479001600}, {13, 1932053504}, {17, -288522240}, {33, INT_MIN}, {34, 0},
      {INT_MAX, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(fak(c.n), c.expected) << c.n;
}

TEST(NumericsIntegers, BincoeffFromThreeFactorials) {
  const struct {
    // The quotient is fak(n) / (fak(k) * fak(n - k)) in integer division: 5 over 2 is 120 / (2 *
    // 6) = 10. For INT_MIN over 1 the expected 1 needs n - k to count as negative, with factorial
    // 1; wrapped to INT_MAX it would have factorial 0.
    int n, k, expected;
  } cases[] = {
      {5, 2, 10},  {0, 0, 1},  {5, 0, 1}, {5, 5, 1}, {12, 6, 924},
      {3, 5, 0},   // 6 / (120 * 1), truncated
      {-4, 2, 0},  // 1 / (2 * 1)
      {13, 1, 4},  // wrapped 13! over 12!
      {40, 1, 0},  // both factorials wrap to 0: no quotient
      {INT_MIN, 1, 1},
      {INT_MAX, -1, 0},
      {INT_MIN, INT_MAX, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(bincoeff(c.n, c.k), c.expected) << c.n << " " << c.k;
}

TEST(NumericsIntegers, RounddigitsTakesHalvesAwayFromZero) {
  const struct {
    double x;
    // Number of decimals kept; a negative d rounds to the left of the point. With d = -2, 1234.5
    // becomes 12.345, then 12, then 1200. The halves in the table, such as 1.25 and 0.125, are
    // exact in binary, so they are true ties.
    int d;
    double expected;
  } cases[] = {
      {1.25, 1, 1.3},   {-1.25, 1, -1.3}, {-0.5, 0, -1.0}, {0.5, 0, 1.0},
      {2.5, 0, 3.0},    {0.125, 2, 0.13}, {1234.5, -2, 1200.0}, {-0.4, 0, -0.0},
      {3.14159, 3, 3.142},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(rounddigits(c.x, c.d), c.expected) << c.x << " " << c.d;
}

}  // namespace
