// The sampler's helpers against draws that R makes itself from the same seed,
// and against hand-computed results on the cases where a fault would show.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "embedded_r.h"
#include "entry.h"
#include "rapi.h"
#include "samplerhelpers.h"

using NEWMAT::ColumnVector;
using NEWMAT::Matrix;

namespace {

// Runs each sampler helper from a fixed seed and compares its result with the same draw written in
// R, or with a value worked out by hand. withSeed leaves the advanced generator state in R, so a
// following runif(1) reveals how many numbers the helper consumed. That count matters as much as
// the value, because one extra or missing draw would shift everything sampled later. The helpers
// that draw nothing are checked on empty, NaN, infinite and tied inputs.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

ColumnVector column(const std::vector<double>& values) {
  ColumnVector v(static_cast<int>(values.size()));
  // NEWMAT counts elements from 1, the std::vector from 0.
  for (size_t i = 0; i < values.size(); ++i) v(static_cast<int>(i) + 1) = values[i];
  return v;
}

Matrix matrix(int rows, int cols, const std::vector<double>& byRow) {
  Matrix M(rows, cols);
  // NEWMAT copies rows * cols values from the bare pointer, row by row, and cannot check the
  // length, so byRow must hold that many.
  M << byRow.data();
  return M;
}

std::vector<double> realsFromR(const std::string& code) {
  // The code must yield a double vector, as REAL accepts no integers. The values are copied out
  // before more R code runs.
  SEXP x = evalR(code.c_str());
  return std::vector<double>(REAL(x), REAL(x) + Rf_xlength(x));
}

// Runs f with R's generator seeded as set.seed(seed) would, and writes the
// state back so that R code can continue the stream.
template <class F>
void withSeed(int seed, F f) {
  evalR(("set.seed(" + std::to_string(seed) + ")").c_str());
  GetRNGstate();
  f();
  PutRNGstate();
}

class SamplerHelpers : public ::testing::Test {
 protected:
  void SetUp() override { ensureEmbeddedR(); }
};

TEST_F(SamplerHelpers, RmvnormOfOneComponentIsOneNormalDraw) {
  ColumnVector x;
  // Sigma holds variances, so the 4 here matches a standard deviation of 2 in rnorm.
  withSeed(1, [&] { x = rmvnorm(column({2.0}), matrix(1, 1, {4.0})); });
  const double next = realsFromR("runif(1)")[0];
  const std::vector<double> r = realsFromR("set.seed(1); c(rnorm(1, 2, 2), runif(1))");
  ASSERT_EQ(x.Nrows(), 1);
  EXPECT_EQ(x(1), r[0]);
  EXPECT_EQ(next, r[1]) << "rmvnorm drew more than one number";
}

TEST_F(SamplerHelpers, RmvnormWithDiagonalSigmaDrawsLastComponentFirst) {
  ColumnVector x;
  withSeed(2, [&] {
    x = rmvnorm(column({1.0, 2.0, 3.0}), matrix(3, 3, {1, 0, 0, 0, 4, 0, 0, 0, 9}));
  });
  // rnorm pairs its means and deviations in order, so the first number drawn belongs to component
  // 3, with variance 9.
  const std::vector<double> r = realsFromR("set.seed(2); rnorm(3, c(3, 2, 1), c(3, 2, 1))");
  EXPECT_EQ(x(3), r[0]);
  EXPECT_EQ(x(2), r[1]);
  EXPECT_EQ(x(1), r[2]);
}

TEST_F(SamplerHelpers, RmvnormConditionsOnTheRowAboveTheBlock) {
  // The row Sigma(1, 2) enters both sides of s G s'; Sigma(2, 1) is not used,
  // so a non-symmetric Sigma shows which one the code reads.
  ColumnVector x;
  withSeed(3, [&] { x = rmvnorm(column({0.0, 0.0}), matrix(2, 2, {1.0, 0.5, 0.1, 1.0})); });
  // Given x2, the mean is 0.5 * x2 and the variance 1 - 0.5 * 0.5 = 0.75. Reading Sigma(2, 1)
  // instead would give 0.1 * x2 and 0.99.
  const std::vector<double> r = realsFromR(
      "set.seed(3); x2 <- rnorm(1, 0, 1); c(x2, rnorm(1, 0.5 * x2, sqrt(0.75)))");
  EXPECT_EQ(x(2), r[0]);
  EXPECT_NEAR(x(1), r[1], 1e-15);
}

TEST_F(SamplerHelpers, SeqCountsFromAToB) {
  const ColumnVector s = seq(1, 4);
  ASSERT_EQ(s.Nrows(), 4);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(s(i), i);
  // An end just below the start gives an empty vector, not a descending one.
  EXPECT_EQ(seq(1, 0).Nrows(), 0);
  const ColumnVector n = seq(-2, 0);
  ASSERT_EQ(n.Nrows(), 3);
  EXPECT_EQ(n(1), -2.0);
  EXPECT_EQ(n(3), 0.0);
}

TEST_F(SamplerHelpers, NlevelsCountsDistinctDoubles) {
  // Values are compared exactly. NaN differs from itself, so every NaN counts as a new value and
  // {NaN, 1, NaN, 1} has three, while -0.0 equals 0.0. An empty vector counts as 1.
  const struct {
    std::vector<double> v;
    int expected;
  } cases[] = {
      {{1, 2, 1, 3}, 3}, {{2}, 1},          {{}, 1},          {{kNaN, kNaN}, 2},
      {{-0.0, 0.0}, 1},  {{kNaN, 1, kNaN, 1}, 3}, {{3, 3, 3}, 1}, {{1, 1 + 1e-15}, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(Rf_nlevels(column(c.v)), c.expected) << c.v.size();
}

TEST_F(SamplerHelpers, NlevelsOverloadLivesBesideRsOwn) {
  SEXP f = evalR("factor(c('a', 'b', 'a', 'c'))");
  EXPECT_EQ(Rf_nlevels(f), 3);                       // R's: levels of a factor
  EXPECT_EQ(Rf_nlevels(column({1, 1, 2, 2})), 2);  // ours: distinct values
}

TEST_F(SamplerHelpers, ClusterspecificKeepsTheLabelledColumnsInOrder) {
  const Matrix W = matrix(2, 4, {1, 2, 3, 4, 5, 6, 7, 8});
  const ColumnVector lab = column({2, 1, 2, 3});
  // Label 2 marks columns 1 and 3 of W, which become columns 1 and 2 of the result.
  const Matrix two = clusterspecific(W, lab, 2);
  ASSERT_EQ(two.Nrows(), 2);
  ASSERT_EQ(two.Ncols(), 2);
  EXPECT_EQ(two(1, 1), 1.0);
  EXPECT_EQ(two(2, 1), 5.0);
  EXPECT_EQ(two(1, 2), 3.0);
  EXPECT_EQ(two(2, 2), 7.0);
  const Matrix none = clusterspecific(W, lab, 5);
  // A label that nobody holds keeps the row count and gives zero columns.
  EXPECT_EQ(none.Nrows(), 2);
  EXPECT_EQ(none.Ncols(), 0);
}

TEST_F(SamplerHelpers, WalkStopsAtTheFirstCumulativeWeightReachingU) {
  const ColumnVector p = column({0.25, 0.25, 0.5});
  const struct {
    double u;
    int k;
  } cases[] = {{0.1, 1}, {0.25, 1}, {0.2500001, 2}, {0.5, 2}, {0.50001, 3}, {0.99, 3}, {1.0, 3}};
  // A tie stops the walk: u = 0.25 gives 1, and 0.2500001 moves on to 2.
  for (const auto& c : cases) EXPECT_EQ(walkCumulative(p, c.u), c.k) << "u = " << c.u;
  EXPECT_EQ(walkCumulative(column({kNaN, kNaN}), 0.5), 1);
}

TEST_F(SamplerHelpers, WalkNeverPassesTheEnd) {
  // Weights whose sum stays below u: the last element with positive weight.
  EXPECT_EQ(walkCumulative(column({0.3, 0.3, 0.0}), 0.9), 2);
  // The weights reach only 0.9999, short of u, yet the result must remain a valid index.
  EXPECT_EQ(walkCumulative(column({0.2, 0.3, 0.4999}), 0.99999), 3);
  EXPECT_EQ(walkCumulative(column({0.0, 0.0}), 0.5), 1);
}

TEST_F(SamplerHelpers, SampleDrawsOneUniformAndFollowsTheWeights) {
  const ColumnVector grid = column({10, 20, 30});
  for (int seed = 1; seed <= 12; ++seed) {
    double got = 0;
    // Weights 1, 1, 2 become cumulative probabilities 0.25, 0.5 and 1. The first of the two
    // uniforms below decides the draw, and the second must be the next one in the stream.
    withSeed(seed, [&] { got = sample(grid, column({1, 1, 2})); });
    const double next = realsFromR("runif(1)")[0];
    const std::vector<double> u =
        realsFromR("set.seed(" + std::to_string(seed) + "); runif(2)");
    const double expected = u[0] <= 0.25 ? 10 : u[0] <= 0.5 ? 20 : 30;
    EXPECT_EQ(got, expected) << "seed " << seed;
    EXPECT_EQ(next, u[1]) << "seed " << seed;
  }
}

TEST_F(SamplerHelpers, SampleStopsWhenUEqualsTheCumulativeWeight) {
  const double u = realsFromR("set.seed(4); runif(1)")[0];
  ASSERT_GE(u, 0.5);  // then 1 - u is exact and the weights sum to 1 exactly
  double got = 0;
  // The first cumulative weight is u itself, so this fails if the walk compares strictly.
  withSeed(4, [&] { got = sample(column({1, 2}), column({u, 1.0 - u})); });
  EXPECT_EQ(got, 1.0);
}

TEST_F(SamplerHelpers, SampleOfZeroOrNaNWeightsGivesTheFirstElementForOneUniform) {
  for (const std::vector<double>& w :
       {std::vector<double>{0, 0, 0}, std::vector<double>{kNaN, 1, 1}}) {
    double got = 0;
    withSeed(5, [&] { got = sample(column({10, 20, 30}), column(w)); });
    const double next = realsFromR("runif(1)")[0];
    EXPECT_EQ(got, 10.0);
    // Even with unusable weights one uniform is spent, so the stream stays in step with an
    // ordinary draw.
    EXPECT_EQ(next, realsFromR("set.seed(5); runif(2)")[1]);
  }
}

TEST_F(SamplerHelpers, SampleRejectsUnequalLengthsBeforeDrawing) {
  // The hex escape ends before the n, which is not a hex digit, so it stands for a single Latin-1
  // byte.
  const std::string expected =
      "Gridvektor und Wahrscheinlichkeitsvektor haben nicht dieselbe L\xe4nge!\n";
  ASSERT_EQ(expected.size(), 69u);  // "L\xe4nge" is one byte per letter
  std::string message;
  withSeed(6, [&] {
    // The exception is caught inside the lambda so that withSeed still reaches PutRNGstate.
    // Otherwise the runif(1) below could not show whether a number had been drawn.
    try {
      sample(column({1, 2, 3}), column({1, 1}));
    } catch (const RError& e) {
      message = e.what();
    }
  });
  const double next = realsFromR("runif(1)")[0];
  EXPECT_EQ(message, expected);
  EXPECT_EQ(next, realsFromR("set.seed(6); runif(1)")[0]);
}

SEXP sampleThroughTheGuard(void*) {
  // The length error leaves the lambda as a C++ exception, so the return is there only to give the
  // lambda its SEXP type.
  return guardedCall([] {
    sample(column({1, 2, 3}), column({1, 1}));
    return R_NilValue;
  });
}

TEST_F(SamplerHelpers, SampleLengthErrorReachesRByteForByte) {
  std::string error;
  callLikeR(sampleThroughTheGuard, nullptr, &error);
  EXPECT_EQ(error, "Gridvektor und Wahrscheinlichkeitsvektor haben nicht dieselbe L\xe4nge!\n");
}

TEST_F(SamplerHelpers, WeightsFromLogsShiftByTheirMaximum) {
  // Subtracting the maximum, -1000, leaves 0, -1 and -Inf, hence 1, exp(-1) and 0. Without the
  // shift exp(-1000) would already be 0.
  const ColumnVector w = weightsFromLogs(column({-1000.0, -1001.0, -kInf}));
  EXPECT_EQ(w(1), 1.0);
  EXPECT_DOUBLE_EQ(w(2), std::exp(-1.0));
  EXPECT_EQ(w(3), 0.0);
  // Here the maximum is itself -Inf, and -Inf minus -Inf is NaN, so the zeros show that this case
  // is handled apart.
  const ColumnVector none = weightsFromLogs(column({-kInf, -kInf}));
  EXPECT_EQ(none(1), 0.0);
  EXPECT_EQ(none(2), 0.0);
  EXPECT_TRUE(std::isnan(weightsFromLogs(column({0.0, kNaN}))(2)));
}

}  // namespace
