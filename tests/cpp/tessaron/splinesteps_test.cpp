// The spline steps of the additive fit against penalized generalised least
// squares solved independently (whitening by the Cholesky factor of each V_i),
// the closed-form spline variance with its error, the spline penalty as a
// normal log density, pengamma and QvarparAMM against their formulas, and the
// fit's outer stop rule.
#include <string>

#include "../emsteps/fixture.h"
#include "ammdpmem.h"
#include "splineobjectives.h"
#include "splinestate.h"
#include "splinesteps.h"

namespace emtest {
namespace {

Matrix zeros(int rows, int cols) {
  Matrix m(rows, cols);
  m = 0.0;
  return m;
}

// The stacked data of the fixture (q = 1, two components) with a spline basis
// of four columns in t; Wu (4 x 1) and Wp (4 x 3) mix its columns so that no
// block is a plain selection.
class SplineSteps : public SplineStepsState {
 protected:
  void SetUp() override {
    SplineStepsState::SetUp();
    setState(3, 2, 1, {-0.5, 0.8});
    ::pimat = mat(3, 2, {0.9, 0.1, 0.3, 0.7, 0.5, 0.5});
    const ColumnVector t = d.X.Column(2);
    B = Matrix(d.ntot(), 4);
    for (int r = 1; r <= d.ntot(); ++r) {
      B(r, 1) = t(r) * t(r);
      B(r, 2) = t(r) > 0.5 ? t(r) - 0.5 : 0.0;
      B(r, 3) = t(r) > 1.5 ? t(r) - 1.5 : 0.0;
      B(r, 4) = std::sin(t(r) + 0.3 * r);  // varies within a subject's equal times too
    }
    Wu = mat(4, 1, {1.0, 0.5, -0.2, 0.1});
    Wp = mat(4, 3, {0.2, 0.0, 0.1, 1.0, 0.3, 0.0, -0.4, 1.0, 0.2, 0.1, 0.0, 1.0});
    ::nbasispen = 3;
  }

  // Subject i's rows of a stacked matrix, as dense.
  Dense rowsOf(const Matrix& M, int i) const {
    return dense(M.Rows(d.first(i), d.first(i) + d.sizes[i] - 1));
  }
  // y_i - X_i beta - Z_i m_i, m_i = sum_k pimat(i,k) mu_k.
  std::vector<double> target(int i, const ColumnVector& beta) const {
    double m = 0.0;
    for (int k = 1; k <= ::N; ++k) m += ::pimat(i + 1, k) * ::mumat(1, k);
    std::vector<double> e = minus(d.yi(i), times(d.Xi(i), vec(beta)));
    for (double& v : e) v -= m;
    return e;
  }
  // Minimises sum_i |L_i^-1 (t_i - D_i x)|^2 + x' diag(ridge) x, D_i = B_i W.
  std::vector<double> penalizedLeastSquares(const Matrix& W, const std::vector<double>& ridge,
                                            const std::vector<std::vector<double>>& t) const {
    const int c = W.Ncols();
    Dense A(c, c);
    std::vector<double> b(c, 0.0);
    for (int j = 1; j <= c; ++j) A(j, j) = ridge[j - 1];
    for (int i = 0; i < 3; ++i) {
      const Dense L = cholesky(d.Vi(i));
      const Dense Dt = forward(L, times(rowsOf(B, i), dense(W)));
      const std::vector<double> tt = forward(L, t[i]);
      for (int r = 1; r <= c; ++r) {
        for (int s = 1; s <= c; ++s)
          for (int j = 1; j <= Dt.r; ++j) A(r, s) += Dt(j, r) * Dt(j, s);
        for (int j = 1; j <= Dt.r; ++j) b[r - 1] += Dt(j, r) * tt[j - 1];
      }
    }
    return solve(A, b);
  }
  static void expectNear(const std::vector<double>& got, const std::vector<double>& expected,
                         double tol) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t j = 0; j < got.size(); ++j) EXPECT_NEAR(got[j], expected[j], tol) << j;
  }

  const Stacked d{1};
  Matrix B, Wu, Wp;
  const ColumnVector beta = col({0.4, 0.3});
};

TEST_F(SplineSteps, OneStepSolvesEachBlockGivenTheOther) {
  SubjectData data(3, d.groupsizes, d.y, d.X, d.Zall, d.Psi, d.sigma2, &B);
  const ColumnVector gamma0 = col({0.3, -0.2, 0.5});
  const double tau2 = 0.7;
  PenalizedSpline spline(Wu, Wp, col({9.0}), gamma0, tau2);

  // Each block against the targets freed of the other block's current value:
  // betau with the start gamma, then gamma with the new betau.
  std::vector<std::vector<double>> tu(3), tp(3);
  for (int i = 0; i < 3; ++i)
    tu[i] = minus(target(i, beta), times(times(rowsOf(B, i), dense(Wp)), vec(gamma0)));
  const std::vector<double> betau = penalizedLeastSquares(Wu, {0.0}, tu);
  for (int i = 0; i < 3; ++i)
    tp[i] = minus(target(i, beta), times(times(rowsOf(B, i), dense(Wu)), betau));
  const std::vector<double> gamma = penalizedLeastSquares(Wp, {1 / tau2, 1 / tau2, 1 / tau2}, tp);

  spline.updateCoefficients(data, beta);
  expectNear(vec(spline.betau), betau, 1e-12);
  expectNear(vec(spline.gamma), gamma, 1e-12);
  double square = 0.0;
  for (double g : gamma) square += g * g;
  EXPECT_NEAR(::gammapensquare, square, 1e-12);
  std::vector<double> a = times(dense(Wu), betau);
  const std::vector<double> ap = times(dense(Wp), gamma);
  for (int j = 0; j < 4; ++j) a[j] += ap[j];
  expectNear(vec(spline.a), a, 1e-12);
  EXPECT_EQ(spline.tau2, tau2);  // the step reads tau2; updateTau2 writes it
}

TEST_F(SplineSteps, RepeatedStepsReachTheJointPenalizedSolution) {
  SubjectData data(3, d.groupsizes, d.y, d.X, d.Zall, d.Psi, d.sigma2, &B);
  const double tau2 = 0.7;
  PenalizedSpline spline(Wu, Wp, col({0.0}), col({0.0, 0.0, 0.0}), tau2);
  for (int s = 0; s < 2000; ++s) spline.updateCoefficients(data, beta);

  // Both blocks at once: [Wu Wp] with the ridge 1/tau2 on the penalized part.
  const Matrix W = Wu | Wp;
  std::vector<std::vector<double>> t(3);
  for (int i = 0; i < 3; ++i) t[i] = target(i, beta);
  const double r = 1 / tau2;
  const std::vector<double> joint = penalizedLeastSquares(W, {0.0, r, r, r}, t);
  expectNear(vec(spline.betau), {joint[0]}, 1e-9);
  expectNear(vec(spline.gamma), {joint[1], joint[2], joint[3]}, 1e-9);
}

TEST_F(SplineSteps, NoUnpenalizedBlockLeavesBetauEmpty) {
  SubjectData data(3, d.groupsizes, d.y, d.X, d.Zall, d.Psi, d.sigma2, &B);
  const Matrix none = zeros(4, 0);
  const double tau2 = 2.5;
  PenalizedSpline spline(none, Wp, ColumnVector(0), col({1.0, 1.0, 1.0}), tau2);
  spline.updateCoefficients(data, beta);

  std::vector<std::vector<double>> t(3);
  for (int i = 0; i < 3; ++i) t[i] = target(i, beta);
  EXPECT_EQ(spline.betau.Nrows(), 0);
  const double r = 1 / tau2;
  expectNear(vec(spline.gamma), penalizedLeastSquares(Wp, {r, r, r}, t), 1e-12);
  expectNear(vec(spline.a), vec(Wp * spline.gamma), 1e-15);
}

TEST_F(SplineSteps, TinyStartVarianceShrinksGammaToTheTau2Error) {
  SubjectData data(3, d.groupsizes, d.y, d.X, d.Zall, d.Psi, d.sigma2, &B);
  PenalizedSpline spline(Wu, Wp, col({0.0}), col({5.0, 5.0, 5.0}), 1e-200);
  spline.updateCoefficients(data, beta);
  EXPECT_LT(std::sqrt(::gammapensquare), 1e-150);
  try {
    spline.updateTau2();
    ADD_FAILURE() << "no tau2 error";
  } catch (const RError& e) {
    EXPECT_STREQ(e.what(), "tau2 < 10^{-100}! Take a higher starting value for tau2!");
  }
}

// ---------------------------------------------------------------- tau2, penalty

struct Tau2Case {
  const char* name;
  int nbasispen;
  double gammapensquare;
  double tau2;  // expected; NaN compares as NaN
  bool throws;
};

void PrintTo(const Tau2Case& c, std::ostream* os) { *os << c.name; }

class SplineStepsTau2 : public SplineStepsState, public ::testing::WithParamInterface<Tau2Case> {};

TEST_P(SplineStepsTau2, ClosedFormAndItsLowerBound) {
  const Tau2Case& c = GetParam();
  ::nbasispen = c.nbasispen;
  ::gammapensquare = c.gammapensquare;
  PenalizedSpline spline(zeros(1, 0), zeros(1, c.nbasispen), ColumnVector(0),
                         filled(c.nbasispen, 0.0), 1.0);
  if (c.throws) {
    EXPECT_THROW(spline.updateTau2(), RError);
    return;
  }
  spline.updateTau2();
  if (std::isnan(c.tau2))
    EXPECT_TRUE(std::isnan(spline.tau2));
  else
    EXPECT_EQ(spline.tau2, c.tau2);
}

INSTANTIATE_TEST_SUITE_P(
    SplineSteps, SplineStepsTau2,
    ::testing::Values(Tau2Case{"MeanSquareOfGamma", 4, 3.0, 0.75, false},
                      Tau2Case{"ZeroGammaIsTheError", 3, 0.0, 0.0, true},
                      Tau2Case{"JustBelowTheBoundIsTheError", 1, 9.9e-101, 0.0, true},
                      Tau2Case{"ExactlyTheBoundIsNoError", 1, 1e-100, 1e-100, false},
                      Tau2Case{"NaNIsNoError", 2, kNaN, kNaN, false}),
    [](const ::testing::TestParamInfo<Tau2Case>& info) { return info.param.name; });

TEST_F(SplineStepsState, PenaltyIsTheLogDensityOfGamma) {
  // One coefficient 0.5 with tau2 = 0.25: -0.5 (1 + log(2 pi 0.25)).
  ::nbasispen = 1;
  ::gammapensquare = 0.25;
  PenalizedSpline one(zeros(1, 0), zeros(1, 1), ColumnVector(0), col({0.5}), 0.25);
  EXPECT_NEAR(one.penalty(), -0.5 * (1.0 + std::log(2.0 * 3.141592653589793 * 0.25)), 1e-15);

  // Three coefficients: the sum of their normal log densities.
  const std::vector<double> g = {0.4, -1.3, 2.2};
  const double tau2 = 1.7;
  ::nbasispen = 3;
  ::gammapensquare = g[0] * g[0] + g[1] * g[1] + g[2] * g[2];
  PenalizedSpline three(zeros(3, 0), zeros(3, 3), ColumnVector(0), col(g), tau2);
  double expected = 0.0;
  for (double x : g) expected += -0.5 * (kLog2Pi + std::log(tau2) + x * x / tau2);
  EXPECT_NEAR(three.penalty(), expected, 1e-13);
}

// ---------------------------------------------------------------- objectives

TEST(SplineStepsObjectives, PengammaIsTheScaledQuadraticForm) {
  EXPECT_EQ(pengamma(2.0, col({1.0, 2.0}), mat(2, 2, {1, 0, 0, 1})), 10.0);
  // A non-symmetric P: g' P g = 1 + 2*2 + 3*2 + 4*4 = 27.
  EXPECT_EQ(pengamma(0.5, col({1.0, 2.0}), mat(2, 2, {1, 2, 3, 4})), 13.5);
}

class SplineStepsQvarparAMM : public SplineStepsState {
 protected:
  void SetUp() override {
    SplineStepsState::SetUp();
    setState(3, 2, 2, {-0.5, 1.0, 0.2, -0.3});
    ::nvarpar = 5;  // L11, L21, L22, tau, sigma
    ::pimat = mat(3, 2, {0.9, 0.1, 0.3, 0.7, 0.5, 0.5});
    ::nbasispen = 3;
    ::gammapensquare = 1.7;
  }
};

TEST_F(SplineStepsQvarparAMM, SplineTermsPlusTheVarianceObjective) {
  const Stacked d(2);
  SubjectData data(3, d.groupsizes, d.y, d.X, d.Zall, d.Psi, d.sigma2);
  data.cutWorkingResponseFromBeta(col({0.4, 0.3}));

  std::vector<double> x = {1.2, -0.4, 0.5, 0.8, 0.6};
  const double tau2 = 0.64, s2 = 0.36;
  Dense Psi(2, 2);
  Psi(1, 1) = 1.44;
  Psi(1, 2) = Psi(2, 1) = 1.2 * -0.4;
  Psi(2, 2) = 0.16 + 0.25;
  double expected = 3 * std::log(tau2) + 1.7 / tau2;
  for (int i = 0; i < 3; ++i) {
    const Dense L = cholesky(covariance(d.Zi(i), Psi, s2));
    for (int j = 1; j <= L.r; ++j) expected += 2.0 * std::log(L(j, j));
    for (int k = 1; k <= 2; ++k) {
      double quad = 0.0;
      for (double e : forward(L, minus(vec(::yWork[i]), times(d.Zi(i), vec(::mumat.Column(k))))))
        quad += e * e;
      expected += ::pimat(i + 1, k) * quad;
    }
  }
  EXPECT_NEAR(QvarparAMM(x.data()), expected, 1e-12);
  EXPECT_EQ(x, (std::vector<double>{1.2, -0.4, 0.5, 0.8, 0.6}));
  EXPECT_EQ(::gammapensquare, 1.7);

  std::vector<double> flipped = {-1.2, 0.4, -0.5, -0.8, -0.6};
  EXPECT_NEAR(QvarparAMM(flipped.data()), expected, 1e-12);
}

TEST_F(SplineStepsQvarparAMM, NoSubjectsLeaveTheSplineTerms) {
  ::n = 0;
  std::vector<double> x = {0.1, 0.1, 0.1, 2.0, 0.1};
  EXPECT_NEAR(QvarparAMM(x.data()), 3 * std::log(4.0) + 1.7 / 4.0, 1e-15);
}

// ---------------------------------------------------------------- outer stop

TEST(SplineStepsStopRule, FallsUpToOneHundredthAreMeasuredBySize) {
  EXPECT_EQ(kAmmOuterStop.decrease, -0.01);
  EXPECT_STREQ(kAmmOuterStop.message,
               "Penalized loglikelihood is decreasing!\n Maybe 'N' is too low!");
  EXPECT_TRUE(kAmmOuterStop.absolute);
  EXPECT_FALSE(outerLoopEnds(kAmmOuterStop, -0.01, 1e-3, 2, 10));  // no error, goes on
  EXPECT_TRUE(outerLoopEnds(kAmmOuterStop, -0.005, 0.01, 2, 10));
  EXPECT_FALSE(outerLoopEnds(kAmmOuterStop, -0.005, 0.001, 2, 10));
  EXPECT_TRUE(outerLoopEnds(kAmmOuterStop, 0.001, 0.001, 2, 10));
  EXPECT_TRUE(outerLoopEnds(kAmmOuterStop, -0.001, 0.001, 2, 10));
  EXPECT_THROW(outerLoopEnds(kAmmOuterStop, -0.0100001, 1.0, 2, 10), RError);
}

}  // namespace
}  // namespace emtest
