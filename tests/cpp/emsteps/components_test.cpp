// Merging close components, the stable reordering, and the stick-breaking
// weights against the maximisers of their objective.
#include <cstdint>
#include <cstring>

#include "fixture.h"
#include "newmatextras.h"

namespace emtest {
namespace {

class ComponentsTest : public ModuleStateTest {};

// ---------------------------------------------------------------- merge

struct EqualMeans {
  double merged;
  double expected2;
  double expected3;
};

void PrintTo(const EqualMeans& c, std::ostream* os) { *os << "m = " << c.merged; }

class ComponentsMergeEqualMeans : public ModuleStateTest,
                                  public ::testing::WithParamInterface<EqualMeans> {};

TEST_P(ComponentsMergeEqualMeans, LowerPositionCollectsAndTheHandedOnAreSetAgain) {
  // Pass h = 2: pi1 = a + b, pi2 = m. Pass h = 3: pi1 = a + b + c, then the
  // l = 2 test hands pi2's m on as well: pi2 = m + m, pi3 = m.
  const EqualMeans& c = GetParam();
  setState(2, 3, 2, {0.4, 0.4, 0.4, -1.0, -1.0, -1.0});
  const double a = 0.2, b = 0.3, w3 = 0.45;
  ColumnVector pi = col({a, b, w3});
  mergeClusters(pi, 0.005, c.merged);
  EXPECT_EQ(pi(1), (a + b) + w3);
  EXPECT_EQ(pi(2), c.expected2);
  EXPECT_EQ(pi(3), c.expected3);
  EXPECT_EQ(dense(::mumat).a, (std::vector<double>{0.4, 0.4, 0.4, -1.0, -1.0, -1.0}));
  EXPECT_EQ(printed(), "");
}

INSTANTIATE_TEST_SUITE_P(Components, ComponentsMergeEqualMeans,
                         ::testing::Values(EqualMeans{1e-100, 2e-100, 1e-100},
                                           EqualMeans{0.0, 0.0, 0.0}));

TEST_F(ComponentsTest, DistanceExactlyAtTheThresholdIsNotMerged) {
  ASSERT_EQ(std::sqrt(0.005 * 0.005), 0.005);
  setState(1, 2, 1, {0.0, 0.005});
  ColumnVector pi = col({0.6, 0.4});
  mergeClusters(pi, 0.005, 1e-100);
  EXPECT_EQ(vec(pi), (std::vector<double>{0.6, 0.4}));

  ::mumat = mat(1, 2, {0.0, 0.0049});
  mergeClusters(pi, 0.005, 1e-100);
  EXPECT_EQ(vec(pi), (std::vector<double>{1.0, 1e-100}));
}

TEST_F(ComponentsTest, OnlyClosePairsMergeAndWeightsAreNotRenormalised) {
  setState(1, 4, 1, {0.0, 1.0, 0.003, 1.004});
  ColumnVector pi = col({0.1, 0.2, 0.3, 0.4});
  mergeClusters(pi, 0.005, 1e-100);
  // Pairs (3,1) and (4,2) lie closer than 0.005; (4,3) does not.
  EXPECT_DOUBLE_EQ(pi(1), 0.4);
  EXPECT_DOUBLE_EQ(pi(2), 0.6);
  EXPECT_EQ(pi(3), 1e-100);
  EXPECT_EQ(pi(4), 1e-100);
}

TEST_F(ComponentsTest, NotANumberDistanceNeverMerges) {
  setState(1, 2, 1, {kNaN, 0.0});
  ColumnVector pi = col({0.5, 0.5});
  mergeClusters(pi, 0.005, 0.0);
  EXPECT_EQ(vec(pi), (std::vector<double>{0.5, 0.5}));
}

TEST_F(ComponentsTest, DistanceLinesOnePerPairBeforeTheTest) {
  setState(1, 3, 2, {0.0, 3.0, 0.0, 0.0, 4.0, 0.001});
  ColumnVector pi = col({0.2, 0.3, 0.5});
  mergeClusters(pi, 0.01, 0.0, true);
  EXPECT_EQ(printed(),
            "      euklid(h=2,l=1) = 5.000000\n"
            "      euklid(h=3,l=1) = 0.001000\n"
            "      euklid(h=3,l=2) = 4.999200\n");
  EXPECT_EQ(vec(pi), (std::vector<double>{0.7, 0.3, 0.0}));
}

// ---------------------------------------------------------------- reorder

TEST_F(ComponentsTest, ReorderIsStableAndPermutesMeansPosteriorsAndWeights) {
  setState(2, 4, 1, {10, 20, 30, 40});
  ::pimat = mat(2, 4, {0.1, 0.2, 0.3, 0.4, 0.4, 0.3, 0.2, 0.1});
  ColumnVector pi = col({0.2, 0.5, 0.2, 0.1});
  // Equal keys keep their relative order: 2, then 1 before 3, then 4.
  reorderClusters(pi, pi);
  EXPECT_EQ(vec(pi), (std::vector<double>{0.5, 0.2, 0.2, 0.1}));
  EXPECT_EQ(dense(::mumat).a, (std::vector<double>{20, 10, 30, 40}));
  EXPECT_EQ(dense(::pimat).a, (std::vector<double>{0.2, 0.1, 0.3, 0.4, 0.3, 0.4, 0.2, 0.1}));
}

TEST_F(ComponentsTest, ReorderByAnotherKeyPermutesTheWeightsWithoutReplacingThem) {
  setState(2, 3, 1, {1, 2, 3});
  ::pimat = mat(2, 3, {0.1, 0.1, 0.8, 0.2, 0.2, 0.6});
  ColumnVector pi = col({0.5, 0.3, 0.2});
  const Matrix sums = columnSums(::pimat);  // 0.3, 0.3, 1.4
  reorderClusters(pi, sums.t());
  EXPECT_EQ(vec(pi), (std::vector<double>{0.2, 0.5, 0.3}));
  EXPECT_EQ(dense(::mumat).a, (std::vector<double>{3, 1, 2}));
  EXPECT_EQ(dense(::pimat).a, (std::vector<double>{0.8, 0.1, 0.1, 0.6, 0.2, 0.2}));
}

// ---------------------------------------------------------------- sticks

class ComponentsSticks : public ModuleStateTest {
 protected:
  // The step reads only the column sums of pimat: one row holding them keeps
  // the masses exact.
  void setMasses(const std::vector<double>& masses) {
    const int components = static_cast<int>(masses.size());
    setState(1, components, 1, std::vector<double>(components, 0.0));
    for (int k = 1; k <= components; ++k) ::pimat(1, k) = masses[k - 1];
  }
  int passes() const {  // one printed Q per pass
    int count = 0;
    for (std::size_t p = printed().find("   Q(alpha,v) = "); p != std::string::npos;
         p = printed().find("   Q(alpha,v) = ", p + 1))
      ++count;
    return count;
  }
};

TEST_F(ComponentsSticks, OnePassMaximisesTheWeightObjectiveCoordinatewise) {
  const std::vector<double> m = {2.5, 1.2, 0.3};
  setMasses(m);
  const double alpha0 = 0.8;
  StickBreaking sticks(3, alpha0);
  ColumnVector pi(3);
  sticks.update(pi, 1e-8, 1, false);

  // v_k maximises n_k log v + (n_(k+1) + ... + n_N + alpha - 1) log(1 - v).
  for (int k = 1; k <= 2; ++k) {
    double rest = 0.0;
    for (int l = k + 1; l <= 3; ++l) rest += m[l - 1];
    const double v = sticks.v(k);
    EXPECT_NEAR(m[k - 1] / v - (rest + alpha0 - 1.0) / (1.0 - v), 0.0, 1e-9) << k;
    EXPECT_DOUBLE_EQ(sticks.r(k), 1.0 - v);
  }
  EXPECT_EQ(sticks.v(3), 1.0);
  // pi_k = v_k prod_(l<k) (1 - v_l); they sum to 1 since v_N = 1.
  EXPECT_DOUBLE_EQ(pi(1), sticks.v(1));
  EXPECT_DOUBLE_EQ(pi(2), (1 - sticks.v(1)) * sticks.v(2));
  EXPECT_DOUBLE_EQ(pi(3), (1 - sticks.v(1)) * (1 - sticks.v(2)));
  EXPECT_NEAR(pi(1) + pi(2) + pi(3), 1.0, 1e-15);
  // alpha maximises (N-1) log alpha + (alpha - 1) S.
  const double S = std::log(sticks.r(1)) + std::log(sticks.r(2));
  EXPECT_NEAR(2.0 / sticks.alpha + S, 0.0, 1e-12);
  // Q = penalty + sum n_k log pi_k, kept as the previous value.
  const double penalty = 2.0 * std::log(sticks.alpha) + (sticks.alpha - 1.0) * S;
  EXPECT_NEAR(sticks.penalty(), penalty, 1e-12);
  double Q = penalty;
  for (int k = 1; k <= 3; ++k) Q += m[k - 1] * std::log(pi(k));
  EXPECT_NEAR(sticks.Qold, Q, 1e-12);
}

TEST_F(ComponentsSticks, PassesRunUntilTheObjectiveSettles) {
  setMasses({2.5, 1.2, 0.3});
  StickBreaking sticks(3, 0.8);
  ColumnVector pi(3);
  sticks.update(pi, 1e-10, 200, true);
  const int run = passes();
  EXPECT_GT(run, 1);
  EXPECT_LT(run, 200);
  // The last two printed values agree within the tolerance, and a further
  // entry of the loop then runs a single pass.
  const double alpha = sticks.alpha;
  printed().clear();
  sticks.update(pi, 1e-10, 200, true);
  EXPECT_EQ(passes(), 1);
  EXPECT_NEAR(sticks.alpha, alpha, 1e-9);
}

TEST_F(ComponentsSticks, PrintsQWithThreeBlanks) {
  setMasses({1.0, 1.0});
  StickBreaking sticks(2, 1.0);
  ColumnVector pi(2);
  sticks.update(pi, 1e-8, 1, true);
  char expected[64];
  std::snprintf(expected, sizeof expected, "   Q(alpha,v) = %f\n", sticks.Qold);
  EXPECT_EQ(printed(), expected);
  printed().clear();
  sticks.update(pi, 1e-8, 3, false);
  EXPECT_EQ(printed(), "");
}

TEST_F(ComponentsSticks, OneComponentHasNoSticks) {
  // N = 1: alpha stays, the penalty is 0 and Q = n_1 log pi_1 = 0; nothing
  // is 0/0, so the second pass already settles.
  setMasses({3.0});
  StickBreaking sticks(1, 0.7);
  ColumnVector pi(1);
  sticks.update(pi, 1e-8, 10, true);
  EXPECT_EQ(sticks.alpha, 0.7);
  EXPECT_EQ(pi(1), 1.0);
  EXPECT_EQ(sticks.v(1), 1.0);
  EXPECT_EQ(sticks.r.Nrows(), 0);
  EXPECT_EQ(sticks.penalty(), 0.0);
  EXPECT_EQ(sticks.Qold, 0.0);
  EXPECT_EQ(passes(), 2);
}

TEST_F(ComponentsSticks, NoRemainderLeftKeepsAlpha) {
  // n_1 = 0 with the test holding gives v_1 = 0, r_1 = 1 and S = 0: alpha
  // stays instead of becoming (1 - N) / 0. pi_1 = v_1 = 0 has no floor.
  setMasses({0.0, 3.0});
  StickBreaking sticks(2, 0.5);
  ColumnVector pi(2);
  sticks.update(pi, 1e-8, 1, false);
  EXPECT_EQ(sticks.v(1), 0.0);
  EXPECT_EQ(sticks.r(1), 1.0);
  EXPECT_EQ(sticks.alpha, 0.5);
  EXPECT_EQ(pi(1), 0.0);
  EXPECT_EQ(pi(2), 1.0);
}

TEST_F(ComponentsSticks, UsedUpSticksAreFlooredAtTheSubnormal) {
  // With alpha = 0.5, n_2 + n_3 = 0.5 <= 1 - alpha: v_1 = 1, its remainder
  // and every later weight take the floor 2 * 2^-1074.
  std::uint64_t bits;
  std::memcpy(&bits, &kWeightFloor, sizeof bits);
  ASSERT_EQ(bits, 2u);
  setMasses({2.5, 0.25, 0.25});
  StickBreaking sticks(3, 0.5);
  ColumnVector pi(3);
  sticks.update(pi, 1e-8, 1, false);
  EXPECT_EQ(sticks.v(1), 1.0);
  EXPECT_EQ(sticks.r(1), kWeightFloor);
  EXPECT_EQ(pi(1), 1.0);
  EXPECT_EQ(pi(2), kWeightFloor);
  EXPECT_EQ(pi(3), kWeightFloor);
  const double S = std::log(sticks.r(1)) + std::log(sticks.r(2));
  EXPECT_NEAR(std::log(kWeightFloor), -743.746924740801, 1e-9);
  EXPECT_DOUBLE_EQ(sticks.alpha, -2.0 / S);
  EXPECT_TRUE(std::isfinite(sticks.Qold));
}

TEST_F(ComponentsSticks, FractionsAndRemaindersAreDefinedBeforeTheFirstPass) {
  StickBreaking sticks(4, 1.3);
  ASSERT_EQ(sticks.v.Nrows(), 4);
  ASSERT_EQ(sticks.r.Nrows(), 3);
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(sticks.v(k), 1.0);
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(sticks.r(k), kWeightFloor);
  EXPECT_TRUE(std::isfinite(sticks.penalty()));
  EXPECT_EQ(sticks.Qold, -1e8);
}

TEST_F(ComponentsSticks, NoPassLeavesEverythingAsItWas) {
  setMasses({2.0, 1.0});
  StickBreaking sticks(2, 0.9);
  ColumnVector pi = col({0.4, 0.6});
  sticks.update(pi, 1e-8, 0, true);
  EXPECT_EQ(vec(pi), (std::vector<double>{0.4, 0.6}));
  EXPECT_EQ(sticks.alpha, 0.9);
  EXPECT_EQ(sticks.Qold, -1e8);
  EXPECT_EQ(printed(), "");
}


// ---------------------------------------------------------------- relabelling

// The stick-breaking log prior written out from the remainders T_(k+1) / T_k.
double priorFromQuotients(const std::vector<double>& pi, double alpha) {
  const int N = static_cast<int>(pi.size());
  double S = 0.0;
  for (int k = 1; k < N; ++k) {
    double Tk = 0.0, Tnext = 0.0;
    for (int l = k; l <= N; ++l) Tk += pi[l - 1];
    for (int l = k + 1; l <= N; ++l) Tnext += pi[l - 1];
    S += std::log(Tnext / Tk);
  }
  return (N - 1) * std::log(alpha) + (alpha - 1.0) * S;
}

class ComponentsRelabelling : public ModuleStateTest {
 protected:
  // Means far apart (no merge) unless a test moves them.
  void SetUp() override {
    ModuleStateTest::SetUp();
    setState(2, 4, 1, {-6.0, -2.0, 2.0, 6.0});
  }
  int loglikCalls = 0;
  std::function<double()> loglikAfter(double value) {
    return [this, value] {
      ++loglikCalls;
      return value;
    };
  }
};

TEST_F(ComponentsRelabelling, AReorderShiftsPlByTheChangeOfTheLastWeight) {
  // When every weight is positive, the prior telescopes to
  // (N-1) log alpha + (alpha-1) log(pi_N / sum pi): a reorder moves pl by
  // (alpha-1) log(pi_N after / pi_N before), and loglik does not change.
  for (const double alpha : {0.4, 1.0, 2.5, 7.0}) {
    setState(2, 4, 1, {-6.0, -2.0, 2.0, 6.0});
    ColumnVector pi = col({0.1, 0.4, 0.3, 0.2});
    const double shift = mergeAndReorder(pi, 0.005, 1e-100, alpha, 2, -123.0, loglikAfter(0.0));
    EXPECT_EQ(vec(pi), (std::vector<double>{0.4, 0.3, 0.2, 0.1}));
    EXPECT_NEAR(shift, (alpha - 1.0) * std::log(0.1 / 0.2), 1e-14) << "alpha " << alpha;
  }
  EXPECT_EQ(loglikCalls, 0);
}

TEST_F(ComponentsRelabelling, AMergeAddsTheChangeOfLoglik) {
  ::mumat = mat(1, 4, {-6.0, -2.0, -2.001, 6.0});  // 2 and 3 merge
  ColumnVector pi = col({0.4, 0.3, 0.2, 0.1});
  const double alpha = 3.0;
  const double shift = mergeAndReorder(pi, 0.005, 1e-100, alpha, 5, -100.0, loglikAfter(-104.5));
  EXPECT_EQ(loglikCalls, 1);
  // pi_2 takes pi_3; pi_3 = 1e-100 is now the smallest and goes last.
  EXPECT_EQ(vec(pi), (std::vector<double>{0.5, 0.4, 0.1, 1e-100}));
  const double expected = -4.5 + (priorFromQuotients({0.5, 0.4, 0.1, 1e-100}, alpha) -
                                  priorFromQuotients({0.4, 0.3, 0.2, 0.1}, alpha));
  EXPECT_NEAR(shift, expected, 1e-12 * std::fabs(expected));
}

TEST_F(ComponentsRelabelling, NoShiftInTheFirstIterationOrWhenNothingMoved) {
  ColumnVector pi = col({0.1, 0.4, 0.3, 0.2});
  EXPECT_EQ(mergeAndReorder(pi, 0.005, 1e-100, 2.0, 1, -50.0, loglikAfter(0.0)), 0.0);
  EXPECT_EQ(vec(pi), (std::vector<double>{0.4, 0.3, 0.2, 0.1}));  // the relabelling still runs
  EXPECT_EQ(mergeAndReorder(pi, 0.005, 1e-100, 2.0, 2, -50.0, loglikAfter(0.0)), 0.0);
  EXPECT_EQ(loglikCalls, 0);
}

TEST_F(ComponentsRelabelling, PriorOfTheSticksWeightsIsTheirPenalty) {
  // pi built from fractions v: the remainders of the weights are 1 - v_k.
  const std::vector<double> v = {0.35, 0.5, 0.8, 1.0};
  std::vector<double> pi(4);
  double left = 1.0;
  for (int k = 0; k < 4; ++k) {
    pi[k] = left * v[k];
    left *= 1.0 - v[k];
  }
  const double alpha = 1.7;
  const double direct = 3 * std::log(alpha) +
                        (alpha - 1.0) * (std::log(0.65) + std::log(0.5) + std::log(0.2));
  EXPECT_NEAR(stickBreakingLogPrior(col(pi), alpha), direct, 1e-13);
}

TEST_F(ComponentsRelabelling, PriorFloorsTheRemaindersOfUsedUpSticks) {
  // Weights at the floor give quotients that are subnormal (or 0): each log
  // remainder is floored at log 1e-323, as the sticks' remainders are.
  const double logFloor = std::log(kWeightFloor);
  const double alpha = 0.5;
  // 2e-323 / 8 lies below the floor; 1e-323 / 2e-323 is exact.
  EXPECT_NEAR(stickBreakingLogPrior(col({8.0, 1e-323, 1e-323}), alpha),
              2 * std::log(alpha) + (alpha - 1.0) * (logFloor + std::log(0.5)), 1e-10);
  // Above the floor the remainders telescope, even between subnormal tails.
  EXPECT_NEAR(stickBreakingLogPrior(col({1.0, 1e-323, 1e-323}), alpha),
              2 * std::log(alpha) + (alpha - 1.0) * logFloor, 1e-10);
  EXPECT_NEAR(stickBreakingLogPrior(col({0.7, 0.3, 0.0}), alpha),
              2 * std::log(alpha) + (alpha - 1.0) * (std::log(0.3) + logFloor), 1e-10);
  EXPECT_TRUE(std::isnan(stickBreakingLogPrior(col({0.5, kNaN, 0.2}), alpha)));
}

}  // namespace
}  // namespace emtest
