// The fusion penalty and the two objectives of the fusion-penalised fit,
// against sums formed here through each subject's covariance.
#include "../emsteps/fixture.h"
#include "fusionobjectives.h"
#include "objectives.h"

namespace emtest {
namespace {

class FusionObjectives : public ModuleStateTest {
 protected:
  void SetUp() override {
    ModuleStateTest::SetUp();
    savedLambdafactor_ = ::lambdafactor;
    ::lambdafactor = 0.0;
  }
  void TearDown() override {
    ::lambdafactor = savedLambdafactor_;
    ModuleStateTest::TearDown();
  }

  // q = 2, three subjects and two components; pimat rows sum to 1.
  void twoComponents() {
    setState(3, 2, 2, {-0.5, 1.0, 0.2, -0.3});
    ::pimat = mat(3, 2, {0.9, 0.1, 0.3, 0.7, 0.5, 0.5});
  }

  // sum_i sum_k pimat(i,k) r' V_i^-1 r, r = yWork_i - Z_i M_k, through the
  // Cholesky factor of V_i = Z_i Psi Z_i' + sigma2 I.
  static double quadratic(const Stacked& d, const Dense& Psi, double sigma2, const Matrix& M) {
    double total = 0.0;
    for (int i = 0; i < ::n; ++i) {
      const Dense L = cholesky(covariance(d.Zi(i), Psi, sigma2));
      for (int k = 1; k <= ::N; ++k) {
        double quad = 0.0;
        for (double e : forward(L, minus(vec(::yWork[i]), times(d.Zi(i), vec(M.Column(k))))))
          quad += e * e;
        total += ::pimat(i + 1, k) * quad;
      }
    }
    return total;
  }

  // -sum_i sum_k pimat(i,k) log N(yWork_i; Z_i mu_k, V_i), mu_k from mumat.
  static double negativeLogDensity(const Stacked& d, const Dense& Psi, double sigma2) {
    double total = 0.0;
    for (int i = 0; i < ::n; ++i)
      for (int k = 1; k <= ::N; ++k)
        total -= ::pimat(i + 1, k) * logNormal(vec(::yWork[i]),
                                               times(d.Zi(i), vec(::mumat.Column(k))),
                                               covariance(d.Zi(i), Psi, sigma2));
    return total;
  }

 private:
  double savedLambdafactor_ = 0.0;
};

// ---------------------------------------------------------------- penmu

struct PenmuCase {
  const char* what;
  int q, columns, components;  // components: the module-state N
  std::vector<double> M;       // q x columns, row-major
  double expected;
};

void PrintTo(const PenmuCase& c, std::ostream* os) { *os << c.what; }

class Penmu : public FusionObjectives, public ::testing::WithParamInterface<PenmuCase> {};

TEST_P(Penmu, SumOfPairwiseDistancesOfTheFirstNColumns) {
  const PenmuCase& c = GetParam();
  ::N = c.components;
  ::lambdafactor = 7.5;  // the penalty is unweighted: this must not enter
  EXPECT_DOUBLE_EQ(penmu(mat(c.q, c.columns, c.M)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    FusionObjectives, Penmu,
    ::testing::Values(
        PenmuCase{"N = 0", 1, 3, 0, {0, 1, 3}, 0.0},
        PenmuCase{"N = 1", 2, 2, 1, {0, 3, 0, 4}, 0.0},
        PenmuCase{"N = 2 is the distance of the first two columns", 2, 2, 2, {0, 3, 0, 4}, 5.0},
        PenmuCase{"means 0, 1, 3 give 1 + 3 + 2", 1, 3, 3, {0, 1, 3}, 6.0},
        PenmuCase{"columns beyond N are not read", 1, 4, 2, {0, 1, 3, 100}, 1.0},
        PenmuCase{"q = 3 and N = 3", 3, 3, 3, {0, 1, 0, 0, 0, 2, 0, 0, 0},
                  1.0 + 2.0 + std::sqrt(5.0)}));

// ---------------------------------------------------------------- Qmulasso

TEST_F(FusionObjectives, MeansAreUnpackedColumnByColumn) {
  // q = 2, N = 3: mu_1(1), mu_1(2), mu_2(1), mu_2(2), mu_3(1), mu_3(2).
  const std::vector<double> x = {1, 2, 3, 4, 5, 6};
  const Matrix M = unpackMeans(x.data(), 2, 3);
  EXPECT_EQ(dense(M).a, (std::vector<double>{1, 3, 5, 2, 4, 6}));
  std::vector<double> back;
  packMeans(M, back);
  EXPECT_EQ(back, x);
}

TEST_F(FusionObjectives, QmulassoIsHalfTheWeightedQuadraticFormPlusTheWeightedPenalty) {
  twoComponents();
  const Stacked d(2);
  SubjectData data(3, d.groupsizes, d.y, d.X, d.Zall, d.Psi, d.sigma2);
  data.cutWorkingResponseFromBeta(col({0.4, 0.3}));
  const Matrix VInvBefore = data.VInvList[2];
  const Matrix muBefore = ::mumat, piBefore = ::pimat;

  // Candidate means, not mumat: the penalty is taken of them.
  std::vector<double> x = {0.3, -0.2, 1.1, 0.6};
  const Matrix M = mat(2, 2, {0.3, 1.1, -0.2, 0.6});
  const double data2 = quadratic(d, dense(d.Psi), d.sigma2, M);
  const double distance = std::sqrt(0.8 * 0.8 + 0.8 * 0.8);

  for (double weight : {0.0, 2.5, -1.5}) {
    ::lambdafactor = weight;
    EXPECT_NEAR(Qmulasso(x.data()), 0.5 * data2 + weight * distance, 1e-12) << weight;
  }
  EXPECT_EQ(x, (std::vector<double>{0.3, -0.2, 1.1, 0.6}));
  EXPECT_EQ(dense(data.VInvList[2]).a, dense(VInvBefore).a);
  EXPECT_EQ(dense(::mumat).a, dense(muBefore).a);
  EXPECT_EQ(dense(::pimat).a, dense(piBefore).a);
}

TEST_F(FusionObjectives, QmulassoUsesTheStoredPrecisions) {
  twoComponents();
  const Stacked d(2);
  SubjectData data(3, d.groupsizes, d.y, d.X, d.Zall, d.Psi, d.sigma2);
  data.cutWorkingResponseFromBeta(col({0.4, 0.3}));
  const Matrix otherPsi = mat(2, 2, {2.0, -0.3, -0.3, 0.5});
  data.formPrecisions(otherPsi, 1.7);
  std::vector<double> x = {0.3, -0.2, 1.1, 0.6};
  EXPECT_NEAR(Qmulasso(x.data()),
              0.5 * quadratic(d, dense(otherPsi), 1.7, unpackMeans(x.data(), 2, 2)), 1e-12);
}

TEST_F(FusionObjectives, UnpenalisedMinimumIsTheClosedFormClusterMeans) {
  twoComponents();
  const Stacked d(2);
  SubjectData data(3, d.groupsizes, d.y, d.X, d.Zall, d.Psi, d.sigma2);
  data.cutWorkingResponseFromBeta(col({0.4, 0.3}));
  updateClusterMeans(data, ClusterMeanStep{2, true, kSummatError});
  std::vector<double> best;
  packMeans(::mumat, best);

  // A quadratic in the means: at its minimum every central difference
  // vanishes and every second difference is positive.
  const double h = 1e-3;
  const double Q0 = Qmulasso(best.data());
  for (std::size_t j = 0; j < best.size(); ++j) {
    std::vector<double> up = best, down = best;
    up[j] += h;
    down[j] -= h;
    const double Qup = Qmulasso(up.data()), Qdown = Qmulasso(down.data());
    EXPECT_NEAR((Qup - Qdown) / (2 * h), 0.0, 1e-9) << j;
    EXPECT_GT(Qup + Qdown - 2 * Q0, 0.0) << j;
  }
  EXPECT_TRUE(printed().empty());
}

TEST_F(FusionObjectives, SubjectWithoutPosteriorMassAddsNothing) {
  twoComponents();
  const Stacked d(2);
  SubjectData data(3, d.groupsizes, d.y, d.X, d.Zall, d.Psi, d.sigma2);
  data.cutWorkingResponseFromBeta(col({0.4, 0.3}));
  std::vector<double> x = {0.3, -0.2, 1.1, 0.6};
  std::vector<double> varpar = {0.9, 0.2, 0.4, 0.7};
  ::lambdafactor = 1.25;
  const double muAll = Qmulasso(x.data()), psiAll = Qpsilasso(varpar.data());

  // Subject 2 with no mass, then without the subject at all (n = 2 keeps
  // subjects 1 and 2 of the arrays, so swap it to the end first).
  ::pimat = mat(3, 2, {0.9, 0.1, 0.5, 0.5, 0.0, 0.0});
  std::swap(data.yWorkList[1], data.yWorkList[2]);
  std::swap(data.ZList[1], data.ZList[2]);
  std::swap(data.VInvList[1], data.VInvList[2]);
  const double muZero = Qmulasso(x.data()), psiZero = Qpsilasso(varpar.data());
  ::n = 2;
  EXPECT_DOUBLE_EQ(Qmulasso(x.data()), muZero);
  EXPECT_DOUBLE_EQ(Qpsilasso(varpar.data()), psiZero);
  EXPECT_NE(muZero, muAll);
  EXPECT_NE(psiZero, psiAll);
}

TEST_F(FusionObjectives, NoSubjectsLeaveThePenaltyAlone) {
  setState(0, 3, 1, {0.0, 1.0, 3.0});
  ::lambdafactor = 2.0;
  std::vector<double> x = {0.0, 1.0, 3.0};
  EXPECT_EQ(Qmulasso(x.data()), 12.0);
  std::vector<double> varpar = {0.5, 0.5};
  EXPECT_EQ(Qpsilasso(varpar.data()), 12.0);
}

TEST_F(FusionObjectives, NaNWeightMakesBothObjectivesNaN) {
  twoComponents();
  const Stacked d(2);
  SubjectData data(3, d.groupsizes, d.y, d.X, d.Zall, d.Psi, d.sigma2);
  data.cutWorkingResponseFromBeta(col({0.4, 0.3}));
  ::lambdafactor = kNaN;
  std::vector<double> x = {0.3, -0.2, 1.1, 0.6};
  std::vector<double> varpar = {0.9, 0.2, 0.4, 0.7};
  EXPECT_TRUE(std::isnan(Qmulasso(x.data())));
  EXPECT_TRUE(std::isnan(Qpsilasso(varpar.data())));
}

// ---------------------------------------------------------------- Qpsilasso

TEST_F(FusionObjectives, QpsilassoIsTheExpectedNegativeLogDensityPlusThePenaltyOfMumat) {
  twoComponents();
  const Stacked d(2);
  SubjectData data(3, d.groupsizes, d.y, d.X, d.Zall, d.Psi, d.sigma2);
  data.cutWorkingResponseFromBeta(col({0.4, 0.3}));
  const Matrix muBefore = ::mumat, piBefore = ::pimat;

  // (L11, L21, L22, sigma) = (0.9, 0.2, 0.4, 0.7).
  std::vector<double> x = {0.9, 0.2, 0.4, 0.7};
  Dense Psi(2, 2);
  Psi(1, 1) = 0.81;
  Psi(1, 2) = Psi(2, 1) = 0.18;
  Psi(2, 2) = 0.04 + 0.16;
  const double s2 = 0.49;
  const double distance = std::sqrt(1.5 * 1.5 + 0.5 * 0.5);  // mumat columns (-0.5, 0.2), (1, -0.3)

  ::lambdafactor = 0.0;
  const double plain = Qpsilasso(x.data());
  EXPECT_NEAR(plain, negativeLogDensity(d, Psi, s2), 1e-11);
  ::lambdafactor = 3.0;
  EXPECT_NEAR(Qpsilasso(x.data()), negativeLogDensity(d, Psi, s2) + 3.0 * distance, 1e-11);

  // With rows of pimat summing to 1 it is Qvarpar on the log-likelihood
  // scale, so both searches share their minimiser.
  double log2pi = 0.0;
  for (int i = 0; i < 3; ++i) log2pi += d.sizes[i] * kLog2Pi;
  EXPECT_NEAR(plain, (Qvarpar(x.data()) + log2pi) / 2.0, 1e-11);

  // It neither reads nor writes the stored precisions, nor any other state.
  data.formPrecisions(mat(2, 2, {5.0, 0.0, 0.0, 5.0}), 9.0);
  const Matrix VInvOther = data.VInvList[0];
  ::lambdafactor = 0.0;
  EXPECT_EQ(Qpsilasso(x.data()), plain);
  EXPECT_EQ(dense(data.VInvList[0]).a, dense(VInvOther).a);
  EXPECT_EQ(dense(::mumat).a, dense(muBefore).a);
  EXPECT_EQ(dense(::pimat).a, dense(piBefore).a);
  EXPECT_EQ(x, (std::vector<double>{0.9, 0.2, 0.4, 0.7}));
}

TEST_F(FusionObjectives, QpsilassoOfARandomInterceptWithOneComponent) {
  // q = 1, N = 1: a plain normal log-likelihood of the working responses.
  setState(3, 1, 1, {0.25});
  ::pimat = mat(3, 1, {1.0, 1.0, 1.0});
  const Stacked d(1);
  SubjectData data(3, d.groupsizes, d.y, d.X, d.Zall, d.Psi, d.sigma2);
  data.cutWorkingResponseFromBeta(col({0.4, 0.3}));
  std::vector<double> x = {-0.6, 0.8};  // Psi = 0.36, sigma2 = 0.64
  Dense Psi(1, 1, 0.36);
  ::lambdafactor = 100.0;  // penmu of a single mean is 0
  EXPECT_NEAR(Qpsilasso(x.data()), negativeLogDensity(d, Psi, 0.64), 1e-12);
}

}  // namespace
}  // namespace emtest
