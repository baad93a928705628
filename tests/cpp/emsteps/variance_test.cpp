// The packed variance parameters, the expected variance objective against its
// formula through the covariance, and the variance search: its start, its warm
// start, reqmin = 0, and the closed-form optimum of a balanced random
// intercept.
#include "fixture.h"

namespace emtest {
namespace {

// The objective every variance search of the fits minimises, recording where
// it is evaluated.
std::vector<std::vector<double>>& evaluations() {
  static std::vector<std::vector<double>> points;
  return points;
}
double recordingObjective(double* x) {
  evaluations().emplace_back(x, x + ::nvarpar);
  return expectedVarianceObjective(unpackPsi(x, ::nrandom), unpackSigma2(x, ::nvarpar));
}

class VarianceTest : public ModuleStateTest {
 protected:
  void SetUp() override {
    ModuleStateTest::SetUp();
    evaluations().clear();
  }
};

// ---------------------------------------------------------------- packing

struct Packing {
  int q;
  std::vector<double> x;    // L row by row, then sigma
  std::vector<double> psi;  // L L', row-major
};

void PrintTo(const Packing& c, std::ostream* os) { *os << "q = " << c.q; }

class VariancePacking : public ::testing::TestWithParam<Packing> {};

TEST_P(VariancePacking, LowerFactorRowByRowThenSigma) {
  const Packing& c = GetParam();
  std::vector<double> x = c.x;
  const Matrix Psi = unpackPsi(x.data(), c.q);
  ASSERT_EQ(Psi.Nrows(), c.q);
  ASSERT_EQ(Psi.Ncols(), c.q);
  for (int r = 1; r <= c.q; ++r)
    for (int s = 1; s <= c.q; ++s) EXPECT_DOUBLE_EQ(Psi(r, s), c.psi[(r - 1) * c.q + s - 1]);
  const double sigma = x.back();
  EXPECT_EQ(unpackSigma2(x.data(), static_cast<int>(x.size())), sigma * sigma);
}

// For q = 2, (L11, L21, L22) gives [[L11^2, L11 L21], [L11 L21, L21^2 + L22^2]].
INSTANTIATE_TEST_SUITE_P(
    Variance, VariancePacking,
    ::testing::Values(
        Packing{1, {0.1, 0.1}, {0.01}},
        Packing{1, {-3.0, -0.5}, {9.0}},  // signs are free
        Packing{2, {2.0, 3.0, 5.0, 0.7}, {4.0, 6.0, 6.0, 34.0}},
        Packing{2, {-2.0, 3.0, -5.0, -0.7}, {4.0, -6.0, -6.0, 34.0}},
        Packing{3, {1, 2, 3, 4, 5, 6, 0.3},
                {1, 2, 4, 2, 13, 23, 4, 23, 77}}));

// ---------------------------------------------------------------- objective

class VarianceObjective : public VarianceTest {
 protected:
  // q = 2, two components, rows of pimat summing to 1, yWork = y - X beta.
  void SetUp() override {
    VarianceTest::SetUp();
    setState(3, 2, 2, {-0.5, 1.0, 0.2, -0.3});
    ::pimat = mat(3, 2, {0.9, 0.1, 0.3, 0.7, 0.5, 0.5});
  }
  double formula(const Stacked& d, const Dense& Psi, double sigma2) const {
    double Q = 0.0;
    for (int i = 0; i < 3; ++i) {
      const Dense V = covariance(d.Zi(i), Psi, sigma2);
      const Dense L = cholesky(V);
      for (int j = 1; j <= L.r; ++j) Q += 2.0 * std::log(L(j, j));
      for (int k = 1; k <= 2; ++k) {
        const std::vector<double> r =
            minus(vec(::yWork[i]), times(d.Zi(i), vec(::mumat.Column(k))));
        double quad = 0.0;
        for (double e : forward(L, r)) quad += e * e;
        Q += ::pimat(i + 1, k) * quad;
      }
    }
    return Q;
  }
};

TEST_F(VarianceObjective, IsLogDeterminantPlusWeightedQuadraticForms) {
  const Stacked d(2);
  SubjectData data(3, d.groupsizes, d.y, d.X, d.Zall, d.Psi, d.sigma2);
  data.cutWorkingResponseFromBeta(col({0.4, 0.3}));
  const Matrix Psi = mat(2, 2, {1.3, -0.4, -0.4, 0.6});
  const double value = expectedVarianceObjective(Psi, 0.35);
  EXPECT_NEAR(value, formula(d, dense(Psi), 0.35), 1e-12);

  // With rows of pimat summing to 1 it is -2 times the expected log density
  // less ntot log(2 pi).
  double expectedLog = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int k = 1; k <= 2; ++k)
      expectedLog += ::pimat(i + 1, k) *
                     logNormal(vec(::yWork[i]), times(d.Zi(i), vec(::mumat.Column(k))),
                               covariance(d.Zi(i), dense(Psi), 0.35));
  EXPECT_NEAR(value, -2.0 * expectedLog - d.ntot() * kLog2Pi, 1e-11);
}

TEST_F(VarianceObjective, ExpectedLogDensityUsesTheStoredPrecisions) {
  const Stacked d(2);
  SubjectData data(3, d.groupsizes, d.y, d.X, d.Zall, d.Psi, d.sigma2);
  data.cutWorkingResponseFromBeta(col({0.4, 0.3}));
  double expected = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int k = 1; k <= 2; ++k)
      expected += ::pimat(i + 1, k) *
                  logNormal(vec(::yWork[i]), times(d.Zi(i), vec(::mumat.Column(k))), d.Vi(i));
  EXPECT_NEAR(expectedLogDensityGivenPrecisions(), expected, 1e-12);
}

TEST_F(VarianceObjective, NoSubjectsGiveZero) {
  ::n = 0;
  EXPECT_EQ(expectedVarianceObjective(mat(2, 2, {1, 0, 0, 1}), 1.0), 0.0);
  EXPECT_EQ(expectedLogDensityGivenPrecisions(), 0.0);
}

// ---------------------------------------------------------------- search

TEST_F(VarianceTest, ReqminZeroKeepsTheStartPointForTheWholeCall) {
  // Whatever Psi and sigma2 the caller passed, the first search starts from
  // 0.1 everywhere; with reqmin = 0 it returns at once, so Psi = 0.01 and
  // sigma2 = 0.01 (q = 1) after every search.
  setState(3, 1, 1, {0.0});
  ::pimat = filled(3, 1.0);
  const Stacked d(1);
  SubjectData data(3, d.groupsizes, d.y, d.X, d.Zall, d.Psi, d.sigma2);
  data.cutWorkingResponse(d.y);
  VarianceSearch search(::nvarpar);
  Matrix Psi = d.Psi;
  double sigma2 = d.sigma2;
  for (int call = 1; call <= 2; ++call) {
    updateVarpar(search, recordingObjective, SearchSettings{0.0, 1, 100}, data, Psi, sigma2);
    EXPECT_EQ(search.varpar, (std::vector<double>{0.1, 0.1}));
    ASSERT_EQ(Psi.Nrows(), 1);
    EXPECT_DOUBLE_EQ(Psi(1, 1), 0.01);
    EXPECT_DOUBLE_EQ(sigma2, 0.01);
  }
  EXPECT_TRUE(evaluations().empty());
  for (int i = 0; i < 3; ++i) {
    const Dense P = times(dense(data.VInvList[i]), covariance(d.Zi(i), Dense(1, 1, 0.01), 0.01));
    for (int r = 1; r <= P.r; ++r)
      for (int c = 1; c <= P.c; ++c) EXPECT_NEAR(P(r, c), r == c ? 1.0 : 0.0, 1e-10);
  }
}

TEST_F(VarianceTest, PackedLayoutForTwoRandomEffectsRebuildsPsiAndPrecisions) {
  setState(3, 1, 2, {0.0, 0.0});
  const Stacked d(2);
  SubjectData data(3, d.groupsizes, d.y, d.X, d.Zall, d.Psi, d.sigma2);
  VarianceSearch search(::nvarpar);
  ASSERT_EQ(search.length(), 4);
  search.varpar = {1.5, -0.5, 0.8, 0.6};
  Matrix Psi;
  double sigma2 = 0.0;
  updateVarpar(search, recordingObjective, SearchSettings{0.0, 1, 100}, data, Psi, sigma2);
  const Dense expected = dense(mat(2, 2, {2.25, -0.75, -0.75, 0.89}));
  for (int r = 1; r <= 2; ++r)
    for (int c = 1; c <= 2; ++c) EXPECT_DOUBLE_EQ(Psi(r, c), expected(r, c));
  EXPECT_DOUBLE_EQ(sigma2, 0.36);
  for (int i = 0; i < 3; ++i) {
    const Dense P = times(dense(data.VInvList[i]), covariance(d.Zi(i), expected, 0.36));
    for (int r = 1; r <= P.r; ++r)
      for (int c = 1; c <= P.c; ++c) EXPECT_NEAR(P(r, c), r == c ? 1.0 : 0.0, 1e-12);
  }
}

// A balanced one-way layout: n = 4 subjects of m = 3 observations, random
// intercept, one component at 0. With V = tau2 J + sigma2 I the objective is
// n[(m-1) log sigma2 + log(sigma2 + m tau2)] + W / sigma2 + B / (sigma2 + m tau2),
// W the within-subject and B = m sum ybar_i^2 the between sum of squares,
// minimised at sigma2 = W / (n (m-1)), sigma2 + m tau2 = B / n.
class VarianceSearchTest : public VarianceTest {
 protected:
  void SetUp() override {
    VarianceTest::SetUp();
    setState(4, 1, 1, {0.0});
    ::pimat = filled(4, 1.0);
  }
  const std::vector<double> y_ = {2.0, 2.5, 1.9, -1.5, -1.0, -2.1, 0.3, 0.9, 0.1, 3.1, 2.2, 2.8};
  Matrix Zall_ = Matrix(12, 1);
  Matrix X_ = Matrix(12, 1);
  void closedForm(double& sigma2, double& tau2) const {
    double W = 0.0, B = 0.0;
    for (int i = 0; i < 4; ++i) {
      const double mean = (y_[3 * i] + y_[3 * i + 1] + y_[3 * i + 2]) / 3.0;
      for (int j = 0; j < 3; ++j) W += (y_[3 * i + j] - mean) * (y_[3 * i + j] - mean);
      B += 3.0 * mean * mean;
    }
    sigma2 = W / (4 * 2);
    tau2 = (B / 4 - sigma2) / 3;
  }
};

TEST_F(VarianceSearchTest, FindsTheClosedFormOptimumAndWarmStartsTheNextSearch) {
  Zall_ = 1.0;
  X_ = 1.0;
  SubjectData data(4, col({3, 3, 3, 3}), col(y_), X_, Zall_, mat(1, 1, {5.0}), 2.0);
  data.cutWorkingResponse(col(y_));
  VarianceSearch search(::nvarpar);
  Matrix Psi;
  double sigma2 = 0.0;
  updateVarpar(search, recordingObjective, SearchSettings{1e-20, 1, 20000}, data, Psi, sigma2);

  ASSERT_FALSE(evaluations().empty());
  EXPECT_EQ(evaluations().front(), (std::vector<double>{0.1, 0.1}));  // the fixed start
  double sigma2Hat, tau2Hat;
  closedForm(sigma2Hat, tau2Hat);
  ASSERT_GT(tau2Hat, 0.0);
  EXPECT_NEAR(sigma2, sigma2Hat, 1e-4 * sigma2Hat);
  EXPECT_NEAR(Psi(1, 1), tau2Hat, 1e-4 * tau2Hat);
  EXPECT_DOUBLE_EQ(Psi(1, 1), search.varpar[0] * search.varpar[0]);
  EXPECT_DOUBLE_EQ(sigma2, search.varpar[1] * search.varpar[1]);
  for (int i = 0; i < 4; ++i) {
    const Dense P = times(dense(data.VInvList[i]),
                          covariance(dense(Zall_.Rows(1, 3)), dense(Psi), sigma2));
    for (int r = 1; r <= 3; ++r)
      for (int c = 1; c <= 3; ++c) EXPECT_NEAR(P(r, c), r == c ? 1.0 : 0.0, 1e-10);
  }

  // The next search of the call starts exactly where this one ended.
  const std::vector<double> first = search.varpar;
  evaluations().clear();
  data.yWorkList[0] += 0.5;  // a later iteration's working response
  updateVarpar(search, recordingObjective, SearchSettings{1e-20, 1, 20000}, data, Psi, sigma2);
  ASSERT_FALSE(evaluations().empty());
  EXPECT_EQ(evaluations().front(), first);
}

}  // namespace
}  // namespace emtest
