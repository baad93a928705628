// The E-step and the observed-data log-likelihood against the mixture density
// computed through each subject's covariance, the membership tie rule and the
// two kinds of membership history.
#include "fixture.h"

namespace emtest {
namespace {

// Compares the E-step and log-likelihood, which work through SubjectData, with logWeighted, which
// takes the same inputs through the full covariance V_i of each subject. Component count, means
// and posteriors are module globals, so a test that changes the number of components has to change
// them together.
class EStepTest : public ModuleStateTest {
 protected:
  // q = 1, two components with means -1 and 1.5.
  void SetUp() override {
    ModuleStateTest::SetUp();
    // Three subjects, two components, one random effect; tests that need another shape call
    // setState again or replace the globals themselves.
    setState(3, 2, 1, {-1.0, 1.5});
  }
  // log(pi_k) + log N(y_i; X_i beta + B_i a + Z_i mu_k, V_i), through V_i.
  std::vector<double> logWeighted(const Stacked& d, int i, const ColumnVector& beta,
                                  const ColumnVector& pi, const Matrix* B = nullptr,
                                  const ColumnVector* a = nullptr) const {
    std::vector<double> m0 = times(d.Xi(i), vec(beta));
    if (B) {
      // Cuts subject i's rows out of the stacked B. The index i counts from 0, but newmat's Rows
      // takes 1-based inclusive bounds, hence the - 1.
      const Dense Bi = dense(B->Rows(d.first(i), d.first(i) + d.sizes[i] - 1));
      const std::vector<double> ba = times(Bi, vec(*a));
      for (std::size_t j = 0; j < m0.size(); ++j) m0[j] += ba[j];
    }
    std::vector<double> out;
    for (int k = 1; k <= ::N; ++k) {
      std::vector<double> mean = m0;
      const std::vector<double> zm = times(d.Zi(i), vec(::mumat.Column(k)));
      for (std::size_t j = 0; j < mean.size(); ++j) mean[j] += zm[j];
      // Stays on the log scale so that the values remain usable for a subject whose densities
      // underflow to 0.
      out.push_back(std::log(pi(k)) + logNormal(d.yi(i), mean, d.Vi(i)));
    }
    return out;
  }
  const ColumnVector beta_ = col({0.5, 0.8});
  const ColumnVector pi_ = col({0.3, 0.7});
};

TEST_F(EStepTest, PosteriorsAreTheNormalisedWeightedDensities) {
  const Stacked d(1);
  SubjectData data(3, d.groupsizes, d.y, d.X, d.Zall, d.Psi, d.sigma2);
  updatePimat(data, beta_, pi_);
  ASSERT_EQ(::pimat.Nrows(), 3);
  ASSERT_EQ(::pimat.Ncols(), 2);
  for (int i = 0; i < 3; ++i) {
    const std::vector<double> lw = logWeighted(d, i, beta_, pi_);
    const double f1 = std::exp(lw[0]), f2 = std::exp(lw[1]);  // plain form: no underflow here
    EXPECT_NEAR(::pimat(i + 1, 1), f1 / (f1 + f2), 1e-13);
    EXPECT_NEAR(::pimat(i + 1, 2), f2 / (f1 + f2), 1e-13);
  }
}

TEST_F(EStepTest, SplineTermShiftsTheComponentMeans) {
  const Stacked d(1);
  // One row per stacked observation (7) and one column per spline coefficient (2), matching the
  // length of a.
  const Matrix B = mat(7, 2, {0.1, 0.0, 0.2, 0.5, 0.3, 0.1, 0.0, 0.4, 0.6, 0.6, 0.2, 0.9, 0.5, 0.3});
  const ColumnVector a = col({1.5, -2.0});
  SubjectData data(3, d.groupsizes, d.y, d.X, d.Zall, d.Psi, d.sigma2, &B);
  updatePimat(data, beta_, pi_, &a);
  double expectedLoglik = 0.0;
  for (int i = 0; i < 3; ++i) {
    const std::vector<double> lw = logWeighted(d, i, beta_, pi_, &B, &a);
    const double f1 = std::exp(lw[0]), f2 = std::exp(lw[1]);
    EXPECT_NEAR(::pimat(i + 1, 1), f1 / (f1 + f2), 1e-13);
    expectedLoglik += std::log(f1 + f2);
  }
  // With posteriors f_k / (f1 + f2), the log-likelihood is the sum over subjects of log(f1 + f2),
  // so the same two densities check both functions.
  EXPECT_NEAR(computeLoglik(data, beta_, pi_, &a), expectedLoglik, 1e-12);
}

// N, mumat and pimat are enlarged together to match the three weights. The second weight has log 0
// = -infinity, which must come out as a posterior of exactly 0 without spoiling the other two.
TEST_F(EStepTest, ZeroWeightGivesAZeroColumnAndRowsStillSumToOne) {
  ::N = 3;
  ::mumat = mat(1, 3, {-1.0, 1.5, 0.2});
  ::pimat = Matrix(3, 3);
  const Stacked d(1);
  SubjectData data(3, d.groupsizes, d.y, d.X, d.Zall, d.Psi, d.sigma2);
  updatePimat(data, beta_, col({0.4, 0.0, 0.6}));
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(::pimat(i, 2), 0.0);
    EXPECT_NEAR(::pimat(i, 1) + ::pimat(i, 3), 1.0, 1e-15);
  }
}

TEST_F(EStepTest, SubjectFarFromEveryComponentKeepsFinitePosteriors) {
  // Subject 3 lies about 2600 standard deviations above both components: each
  // weighted density underflows to 0, so the plain ratio would be 0/0.
  Stacked d(1);
  // Rows 6 and 7 are subject 3; the other subjects keep their ordinary data, so one update covers
  // both regimes.
  for (int r = 6; r <= 7; ++r) d.y(r) += 3000.0;
  SubjectData data(3, d.groupsizes, d.y, d.X, d.Zall, d.Psi, d.sigma2);
  const std::vector<double> far = logWeighted(d, 2, beta_, pi_);
  // Confirms that the shifted data really underflow; otherwise the checks below would pass without
  // exercising the log-scale path.
  ASSERT_EQ(std::exp(far[0]), 0.0);
  ASSERT_EQ(std::exp(far[1]), 0.0);

  updatePimat(data, beta_, pi_);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const std::vector<double> lw = logWeighted(d, i, beta_, pi_);
    const double lse = logSumExp(lw);
    EXPECT_TRUE(std::isfinite(::pimat(i + 1, 1)) && std::isfinite(::pimat(i + 1, 2)));
    EXPECT_NEAR(::pimat(i + 1, 1) + ::pimat(i + 1, 2), 1.0, 1e-15);
    // The tolerance is wider than the 1e-13 used above because the log densities are near -2600^2
    // / 2, about -3.4 million, where neighbouring doubles are some 5e-10 apart. Their difference
    // carries that rounding into the posterior.
    EXPECT_NEAR(::pimat(i + 1, 1), std::exp(lw[0] - lse), 1e-8);
    EXPECT_NEAR(::pimat(i + 1, 2), std::exp(lw[1] - lse), 1e-8);
  }

  double expected = 0.0;
  for (int i = 0; i < 3; ++i) expected += logSumExp(logWeighted(d, i, beta_, pi_));
  const double loglik = computeLoglik(data, beta_, pi_);
  ASSERT_TRUE(std::isfinite(loglik));
  // Relative tolerance, since subject 3 makes the sum millions in size.
  EXPECT_NEAR(loglik, expected, 1e-10 * std::fabs(expected));
}

TEST_F(EStepTest, LoglikOfOneSubjectAndOneComponent) {
  setState(1, 1, 1, {0.7});
  const Stacked d(1);
  const ColumnVector sizes = col({2});
  const ColumnVector y = d.y.Rows(1, 2);
  const Matrix X = d.X.Rows(1, 2), Zall = d.Zall.Rows(1, 2);
  SubjectData data(1, sizes, y, X, Zall, d.Psi, d.sigma2);
  // With a single component the posterior would be 1, so 0.25 is a marker that shows whether
  // computeLoglik overwrote pimat.
  const Matrix before = mat(1, 1, {0.25});
  ::pimat = before;
  const double loglik = computeLoglik(data, beta_, col({0.4}));
  // Subtracting -0.7 adds the component mean 0.7 to both observations. The weight 0.4 is
  // deliberately not 1: its logarithm has to appear in the result, so weights are taken as given
  // and not rescaled.
  const std::vector<double> mean = minus(times(dense(X), vec(beta_)), {-0.7, -0.7});
  EXPECT_NEAR(loglik, std::log(0.4) + logNormal(vec(y), mean, d.Vi(0)), 1e-13);
  EXPECT_EQ(::pimat(1, 1), 0.25);  // not recomputed
}

TEST_F(EStepTest, LoglikIsMinusInfinityWhenEveryWeightIsZero) {
  const Stacked d(1);
  SubjectData data(3, d.groupsizes, d.y, d.X, d.Zall, d.Psi, d.sigma2);
  // Needs exact comparison: the difference of two infinities is NaN, which no tolerance would
  // accept.
  EXPECT_EQ(computeLoglik(data, beta_, col({0.0, 0.0})), -kInf);
}

TEST_F(EStepTest, NotANumberInTheMeansGivesNotANumberNotMinusInfinity) {
  // The plain sum of densities is NaN here; the log-scale form must not
  // turn it into log(0), which would fire the decrease error instead of
  // letting the fit run to its cap.
  const Stacked d(1);
  SubjectData data(3, d.groupsizes, d.y, d.X, d.Zall, d.Psi, d.sigma2);
  // One NaN coefficient is enough, because NaN times any entry of X is NaN and so reaches the mean
  // of every observation.
  const ColumnVector nanBeta = col({kNaN, 0.8});
  EXPECT_TRUE(std::isnan(computeLoglik(data, nanBeta, pi_)));
  updatePimat(data, nanBeta, pi_);
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(std::isnan(::pimat(i, 1)));
}

// ---------------------------------------------------------------- membership

struct TieCase {
  std::vector<double> row;
  double expected;
};

// googletest calls this to show a case in its output. It reads three entries, so each row needs
// three, as many as the components set in the test.
void PrintTo(const TieCase& c, std::ostream* os) {
  *os << "(" << c.row[0] << ", " << c.row[1] << ", " << c.row[2] << ")";
}

class EStepMembership : public ModuleStateTest,
                        public ::testing::WithParamInterface<TieCase> {};

TEST_P(EStepMembership, LargestPosteriorHighestPositionAmongTies) {
  const TieCase& c = GetParam();
  setState(2, 3, 1, {0, 0, 0});
  ::pimat = mat(2, 3, {0.1, 0.8, 0.1, c.row[0], c.row[1], c.row[2]});
  const ColumnVector a = assignMembership();
  ASSERT_EQ(a.Nrows(), 2);
  EXPECT_EQ(a(1), 2.0);
  EXPECT_EQ(a(2), c.expected);
}

// The expected values follow a left-to-right scan that moves on when an entry is >= the best so
// far. For (0.5, 0.2, 0.5) it starts at 1, skips 0.2 and moves to 3. Comparisons with NaN are
// false, so a leading NaN stays at 1, while (0.2, NaN, 0.8) skips the NaN and ends at 3.
INSTANTIATE_TEST_SUITE_P(
    EStep, EStepMembership,
    ::testing::Values(TieCase{{0.5, 0.2, 0.5}, 3.0},   // tie: the later position wins
                      TieCase{{0.4, 0.4, 0.2}, 2.0},
                      TieCase{{1.0 / 3, 1.0 / 3, 1.0 / 3}, 3.0},
                      TieCase{{0.7, 0.2, 0.1}, 1.0},
                      TieCase{{kNaN, 0.9, 0.1}, 1.0},  // a NaN first entry is never replaced
                      TieCase{{0.2, kNaN, 0.8}, 3.0},
                      TieCase{{0.9, 0.1, kNaN}, 1.0}));

TEST_F(EStepTest, GrownHistoryGainsAColumnPerIteration) {
  MembershipHistory history(MembershipHistory::Kind::Grown, 3, 10);
  // Column t is (t, 2, 3 + t), different for each iteration, so a misplaced or repeated column
  // would be noticed.
  for (int t = 1; t <= 4; ++t) history.record(t, col({1.0 * t, 2.0, 3.0 + t}));
  const Matrix h = history.history();
  ASSERT_EQ(h.Nrows(), 3);
  ASSERT_EQ(h.Ncols(), 4);
  for (int t = 1; t <= 4; ++t) EXPECT_EQ(vec(h.Column(t)), (std::vector<double>{1.0 * t, 2, 3.0 + t}));
  EXPECT_EQ(vec(history.last()), vec(h.Column(4)));
}

// 1000 x 2147484 = 2147484000 exceeds INT_MAX = 2147483647, while one iteration fewer gives
// 2147483000 and would fit. The iteration number alone triggers the refusal, as only one column
// has been recorded by then. The huge limit passed to the constructor must not be refused or
// reserved in advance.
TEST_F(EStepTest, GrownHistoryRefusesAColumnThatWouldOverflowTheMatrix) {
  // 1000 subjects x 2147484 iterations passes INT_MAX elements: refused
  // before anything is allocated, and what is stored stays readable.
  MembershipHistory history(MembershipHistory::Kind::Grown, 1000, 2000000000);
  history.record(1, filled(1000, 1.0));
  try {
    history.record(2147484, filled(1000, 2.0));
    ADD_FAILURE() << "no error";
  } catch (const RError& e) {
    EXPECT_STREQ(e.what(), "the membership history of 1000 subjects over 2147484 iterations has "
                           "more elements than a matrix can hold");
  }
  // The refused call must leave the history at its single earlier column.
  EXPECT_EQ(Matrix(history.history()).Ncols(), 1);
}

// Room is made for 10 iterations but only 4 are recorded, so the result must have 4 columns, and
// last() must give the fourth, not the tenth.
TEST_F(EStepTest, PreallocatedHistoryIsCutToTheIterationsRun) {
  MembershipHistory history(MembershipHistory::Kind::Preallocated, 3, 10);
  for (int t = 1; t <= 4; ++t) history.record(t, col({1.0 * t, 2.0, 3.0 + t}));
  const Matrix h = history.history();
  ASSERT_EQ(h.Nrows(), 3);
  ASSERT_EQ(h.Ncols(), 4);
  for (int t = 1; t <= 4; ++t) EXPECT_EQ(vec(h.Column(t)), (std::vector<double>{1.0 * t, 2, 3.0 + t}));
  EXPECT_EQ(vec(history.last()), (std::vector<double>{4, 2, 7}));
}

// The smallest history for both kinds: the first column is also the last, and the preallocated one
// is exactly full.
TEST_F(EStepTest, OneIterationHistoryHasOneColumn) {
  for (auto kind : {MembershipHistory::Kind::Grown, MembershipHistory::Kind::Preallocated}) {
    MembershipHistory history(kind, 2, 1);
    history.record(1, col({2.0, 1.0}));
    EXPECT_EQ(Matrix(history.history()).Ncols(), 1);
    EXPECT_EQ(vec(history.last()), (std::vector<double>{2, 1}));
  }
}

}  // namespace
}  // namespace emtest
