// Wembric's objectives and fusion penalty against sums formed afresh through
// each subject's covariance, with plain-double linear algebra.
#include <cmath>
#include <memory>
#include <vector>

#include "../emsteps/fixture.h"
#include "objectives.h"

namespace emtest {
namespace {

// Psi = L L' from the packed lower factor (row by row), in plain doubles.
Dense psiFromPacked(const std::vector<double>& x, int q) {
  Dense L(q, q);
  int pos = 0;
  for (int i = 1; i <= q; ++i)
    for (int j = 1; j <= i; ++j) L(i, j) = x[pos++];
  return times(L, transpose(L));
}

class WembricObjectives : public ModuleStateTest {
 protected:
  void SetUp() override {
    ModuleStateTest::SetUp();
    savedLambda_ = ::lambdafactor;
  }
  void TearDown() override {
    data_.reset();
    ::lambdafactor = savedLambda_;
    ModuleStateTest::TearDown();
  }

  // Three subjects, q random effects, N components; yWork = y - X beta.
  void build(int q, int components, const std::vector<double>& mu, const std::vector<double>& pis) {
    data_.reset();  // before the next one publishes its arrays
    setState(3, components, q, mu);
    ::pimat = mat(3, components, pis);
    d_ = std::make_unique<Stacked>(q);
    data_ = std::make_unique<SubjectData>(3, d_->groupsizes, d_->y, d_->X, d_->Zall, d_->Psi,
                                          d_->sigma2);
    data_->cutWorkingResponseFromBeta(col(beta_));
  }

  std::vector<double> workingResponse(int i) const {
    return minus(d_->yi(i), times(d_->Xi(i), beta_));
  }

  // sum_i sum_k pimat(i,k) log N(yWork_i; Z_i means_k, Z_i Psi Z_i' + sigma2 I).
  double expectedLogDensity(const Dense& Psi, double sigma2, const Dense& means) const {
    double S = 0.0;
    for (int i = 0; i < 3; ++i) {
      const Dense V = covariance(d_->Zi(i), Psi, sigma2);
      for (int k = 1; k <= means.c; ++k) {
        std::vector<double> m(means.r);
        for (int r = 1; r <= means.r; ++r) m[r - 1] = means(r, k);
        S += ::pimat(i + 1, k) * logNormal(workingResponse(i), times(d_->Zi(i), m), V);
      }
    }
    return S;
  }

  std::vector<double> beta_{0.4, 0.3};
  std::unique_ptr<Stacked> d_;
  std::unique_ptr<SubjectData> data_;
  double savedLambda_ = 0.0;
};

struct VarianceCase {
  int q;
  std::vector<double> x;  // packed L row by row, then sigma
};

TEST_F(WembricObjectives, QgammaAndQvarparAreTheExpectedLogDensityWithAndWithoutPenalty) {
  const std::vector<VarianceCase> cases = {
      {1, {0.9, 0.7}}, {1, {0.1, 0.1}}, {2, {1.2, -0.4, 0.5, 0.6}}, {2, {0.1, 0.1, 0.1, 0.1}}};
  for (const VarianceCase& c : cases) {
    SCOPED_TRACE(c.q);
    const std::vector<double> mu = c.q == 1 ? std::vector<double>{-0.5, 1.0, 0.2}
                                            : std::vector<double>{-0.5, 1.0, 0.2, 0.3, -0.3, 0.1};
    build(c.q, 3, mu, {0.9, 0.05, 0.05, 0.3, 0.6, 0.1, 0.2, 0.2, 0.6});
    ::lambdafactor = 0.7;
    std::vector<double> x = c.x;
    const double sigma2 = x.back() * x.back();
    const double S = expectedLogDensity(psiFromPacked(x, c.q), sigma2, dense(::mumat));
    const double F = pairwiseDistanceSum(dense(::mumat), 3);

    EXPECT_NEAR(Qgamma(x.data()), -S, 1e-11);
    EXPECT_NEAR(Qvarpar(x.data()), 0.7 * F - S, 1e-11);
    EXPECT_NEAR(Qvarpar(x.data()), Qgamma(x.data()) + ::lambdafactor * F, 1e-12);
    EXPECT_EQ(x, c.x);
  }
}

TEST_F(WembricObjectives, WithoutPenaltyWeightQvarparIsQgamma) {
  build(2, 3, {-0.5, 1.0, 0.2, 0.3, -0.3, 0.1}, {0.9, 0.05, 0.05, 0.3, 0.6, 0.1, 0.2, 0.2, 0.6});
  ::lambdafactor = 0.0;  // as after module load, before any fusion fit
  for (std::vector<double> x : {std::vector<double>{1.2, -0.4, 0.5, 0.6},
                                std::vector<double>{0.3, 0.9, -2.0, 1.5}})
    EXPECT_EQ(Qvarpar(x.data()), Qgamma(x.data()));
}

TEST_F(WembricObjectives, OneComponentHasNoPenalty) {
  build(1, 1, {0.4}, {1, 1, 1});
  ::lambdafactor = 2.5;
  std::vector<double> x = {0.9, 0.7};
  EXPECT_EQ(Qvarpar(x.data()), Qgamma(x.data()));
  EXPECT_EQ(logpenmu(::mumat), 0.0);
  std::vector<double> m = {-0.8};
  const double S = expectedLogDensity(dense(d_->Psi), d_->sigma2, dense(mat(1, 1, {-0.8})));
  EXPECT_NEAR(Qmu(m.data()), -S, 1e-11);
}

TEST_F(WembricObjectives, NoSubjectsLeaveThePenaltyAndANegativeZero) {
  build(1, 3, {0.0, 3.0, 1.0}, {0.2, 0.3, 0.5, 0.2, 0.3, 0.5, 0.2, 0.3, 0.5});
  ::lambdafactor = 0.5;
  ::n = 0;
  std::vector<double> x = {0.9, 0.7};
  const double g = Qgamma(x.data());
  EXPECT_EQ(g, 0.0);
  EXPECT_TRUE(std::signbit(g));
  // mumat's distances 3, 1 and 2.
  EXPECT_EQ(Qvarpar(x.data()), 0.5 * 6.0);
  std::vector<double> m = {0.0, 0.0, 4.0};
  EXPECT_EQ(Qmu(m.data()), 0.5 * 8.0);
}

struct Flip {
  const char* what;
  std::vector<double> x;
};

TEST_F(WembricObjectives, SignsOfSigmaAndOfTheColumnsOfLDoNotMatter) {
  build(2, 2, {-0.5, 1.0, 0.2, -0.3}, {0.9, 0.1, 0.3, 0.7, 0.5, 0.5});
  ::lambdafactor = 0.3;
  std::vector<double> x = {1.2, -0.4, 0.5, 0.6};  // (L11, L21, L22, sigma)
  const double Qg = Qgamma(x.data()), Qv = Qvarpar(x.data());
  const std::vector<Flip> flips = {{"sigma", {1.2, -0.4, 0.5, -0.6}},
                                   {"column 1 of L", {-1.2, 0.4, 0.5, 0.6}},
                                   {"column 2 of L", {1.2, -0.4, -0.5, 0.6}},
                                   {"all", {-1.2, 0.4, -0.5, -0.6}}};
  for (Flip f : flips) {
    SCOPED_TRACE(f.what);
    EXPECT_EQ(Qgamma(f.x.data()), Qg);
    EXPECT_EQ(Qvarpar(f.x.data()), Qv);
  }
}

TEST_F(WembricObjectives, LogpenmuIsTheWeightedSumOfPairwiseDistances) {
  build(2, 3, {0, 3, 0, 0, 4, 8}, {1, 0, 0, 0, 1, 0, 0, 0, 1});
  ::lambdafactor = 0.37;
  // Columns (0, 0), (3, 4), (0, 8): pairs (2,1), (3,1), (3,2) give 5 + 8 + 5.
  EXPECT_DOUBLE_EQ(logpenmu(::mumat), 18.0 * 0.37);
  // Only the first N columns count; it takes no logarithm.
  ::N = 2;
  EXPECT_DOUBLE_EQ(logpenmu(::mumat), 5.0 * 0.37);
  ::N = 1;
  EXPECT_EQ(logpenmu(::mumat), 0.0);
  ::lambdafactor = kNaN;
  EXPECT_TRUE(std::isnan(logpenmu(::mumat)));
}

TEST_F(WembricObjectives, QmuReadsTheMeansColumnByColumnAndUsesTheStoredPrecisions) {
  build(2, 2, {9, 9, 9, 9}, {0.9, 0.1, 0.3, 0.7, 0.5, 0.5});
  ::lambdafactor = 0.8;
  const Matrix VInvBefore = data_->VInvList[2], muBefore = ::mumat, piBefore = ::pimat;
  std::vector<double> x = {-0.5, 0.2, 1.0, -0.3};  // mupar: M(1,1), M(2,1), M(1,2), M(2,2)
  const Dense M = dense(mat(2, 2, {-0.5, 1.0, 0.2, -0.3}));
  // The precisions are those formed at set-up from the start Psi and sigma2.
  const double S = expectedLogDensity(dense(d_->Psi), d_->sigma2, M);
  EXPECT_NEAR(Qmu(x.data()), 0.8 * pairwiseDistanceSum(M, 2) - S, 1e-11);

  // Equal columns carry no penalty, whatever its weight.
  std::vector<double> same = {0.3, -0.2, 0.3, -0.2};
  const double Ssame = expectedLogDensity(dense(d_->Psi), d_->sigma2,
                                          dense(mat(2, 2, {0.3, 0.3, -0.2, -0.2})));
  EXPECT_NEAR(Qmu(same.data()), -Ssame, 1e-11);
  ::lambdafactor = 1e6;
  EXPECT_NEAR(Qmu(same.data()), -Ssame, 1e-11);

  // Neither objective writes its argument or the module state.
  std::vector<double> v = {1.2, -0.4, 0.5, 0.6};
  Qvarpar(v.data());
  Qgamma(v.data());
  EXPECT_EQ(x, (std::vector<double>{-0.5, 0.2, 1.0, -0.3}));
  EXPECT_EQ(v, (std::vector<double>{1.2, -0.4, 0.5, 0.6}));
  EXPECT_EQ(dense(data_->VInvList[2]).a, dense(VInvBefore).a);
  EXPECT_EQ(dense(::mumat).a, dense(muBefore).a);
  EXPECT_EQ(dense(::pimat).a, dense(piBefore).a);
}

}  // namespace
}  // namespace emtest
