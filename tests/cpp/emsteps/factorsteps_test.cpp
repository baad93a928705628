// The per-iteration steps, which work from factors of V_i and from work
// arrays, against the direct newmat computation through each subject's
// inverted covariance (written out here), on unbalanced subjects for one, two
// and three random effects; the grouping of subjects by design; the general
// route for a covariance without a factor; and the membership history over
// many iterations.
#include <climits>
#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "fixture.h"
#include "numerics.h"
#include "rmath.h"

namespace emtest {
namespace {

using NEWMAT::IdentityMatrix;
using NEWMAT::RowVector;

// Default relative tolerance, some 4500 machine epsilons: the steps and the direct formulas round
// in a different order, so equal bits can't be expected of them.
constexpr double kRel = 1e-12;

// |got - want| <= rel * max|want| over all elements: the entries of one
// result share a scale, and an entry near 0 is no worse than the largest.
void expectNearAll(const Matrix& got, const Matrix& want, double rel = kRel) {
  // A failed ASSERT leaves only this helper, not the calling test, and it does so before the loop
  // can index outside a result of the wrong shape.
  ASSERT_EQ(got.Nrows(), want.Nrows());
  ASSERT_EQ(got.Ncols(), want.Ncols());
  // With a largest entry of 50 the default tolerance is 5e-11 for each entry. If want is all zeros
  // the tolerance is 0, and got must be exactly zero too.
  const double scale = want.MaximumAbsoluteValue();
  for (int r = 1; r <= want.Nrows(); ++r)
    for (int c = 1; c <= want.Ncols(); ++c)
      EXPECT_NEAR(got(r, c), want(r, c), rel * scale) << "(" << r << ", " << c << ")";
}

// The tolerance follows want itself, so a want of 0 accepts nothing but an exact 0.
void expectNearScalar(double got, double want, double rel = kRel) {
  EXPECT_NEAR(got, want, rel * std::fabs(want));
}

// Eight subjects of 1 to 6 observations. Subjects 2, 5 and 8 are seen at the
// same times, so they share one design; the others have times of their own.
// X = [1, t, x], Z = the first q columns of [1, t, t^2].
struct Unbalanced {
  // The sizes add up to 29 rows. A size of 4 also marks the subjects with common times, so
  // changing a size to or from 4 changes which designs are shared.
  std::vector<int> sizes{1, 4, 2, 5, 4, 3, 6, 4};
  int q, n = 8, ntot = 0;
  ColumnVector groupsizes, y;
  Matrix X, Zall, B, Psi;
  double sigma2 = 0.35;

  explicit Unbalanced(int q_) : q(q_) {
    for (int s : sizes) ntot += s;
    groupsizes.ReSize(n);
    y.ReSize(ntot);
    X.ReSize(ntot, 3);
    Zall.ReSize(ntot, q);
    B.ReSize(ntot, 2);
    // A fixed seed for each q gives the same data on each run. No expected value is written down
    // as a number; both sides of a comparison are computed from these draws.
    std::mt19937 gen(20261227u + q);
    std::normal_distribution<double> normal;
    int row = 1;
    for (int i = 0; i < n; ++i) {
      groupsizes(i + 1) = sizes[i];
      // Subjects of size 4 get t = 0, 1, 2, 3 whatever i is. The others are shifted by their
      // index: the third visit of the fourth subject (i = 3, j = 2) is at 1.4 + 0.39 = 1.79.
      const bool shared = sizes[i] == 4;
      for (int j = 0; j < sizes[i]; ++j, ++row) {
        const double t = shared ? j : 0.7 * j + 0.13 * i;
        X(row, 1) = 1.0;
        X(row, 2) = t;
        // Drawn afresh for each row, so subjects with the same Z still differ in X and y. A step
        // that mixed up the subjects of one design would give another result.
        X(row, 3) = normal(gen);
        const double zrow[3] = {1.0, t, t * t};
        for (int c = 1; c <= q; ++c) Zall(row, c) = zrow[c - 1];
        B(row, 1) = std::sin(t + i);
        B(row, 2) = std::cos(2.0 * t);
        y(row) = 1.0 + 0.3 * t + 0.8 * X(row, 3) + normal(gen) * 1.5;
      }
    }
    // Psi is the leading q x q block, hence the row stride of 3 for every q; q = 2 gives 0.8, 0.1,
    // 0.1, 0.3. Each diagonal entry exceeds the sum of the others in its row, which keeps all
    // three blocks positive definite.
    const double psi3[9] = {0.8, 0.1, 0.05, 0.1, 0.3, 0.02, 0.05, 0.02, 0.1};
    Psi.ReSize(q, q);
    for (int r = 1; r <= q; ++r)
      for (int c = 1; c <= q; ++c) Psi(r, c) = psi3[(r - 1) * 3 + (c - 1)];
  }
};

// ------------------------------------------------ the direct computations

SymmetricMatrix directPrecision(const Matrix& Zi, const Matrix& Psi, double sigma2) {
  // The << assignment is needed because newmat types the product as a general matrix and converts
  // it to a symmetric one only on request.
  SymmetricMatrix V;
  V << Zi * Psi * Zi.t() + sigma2 * IdentityMatrix(Zi.Nrows());
  SymmetricMatrix P;
  P << V.i();
  return P;
}

std::vector<SymmetricMatrix> directPrecisions(const SubjectData& data, const Matrix& Psi,
                                              double sigma2) {
  // Psi and sigma2 are arguments, not read from data, so a test can ask for the precisions at
  // other values than those the subjects were set up with.
  std::vector<SymmetricMatrix> P;
  for (int i = 0; i < data.subjects(); ++i) P.push_back(directPrecision(data.ZList[i], Psi, sigma2));
  return P;
}

// log(pi_k) + dmvnorm(y_i; X_i beta + B_i a + Z_i mu_k, VInv_i).
Matrix directLogF(const SubjectData& data, const std::vector<SymmetricMatrix>& P,
                  const ColumnVector& beta, const ColumnVector& pi, const ColumnVector* a) {
  // Sizes and component means come from the module state, so setState must have run. The lists are
  // 0-based and the newmat rows 1-based, hence logF(i + 1, k).
  Matrix logF(::n, ::N);
  for (int i = 0; i < ::n; ++i) {
    ColumnVector m0 = data.XList[i] * beta;
    // A null a means a model without the spline term; BList is then not touched, and data built
    // without a B matrix will do.
    if (a) m0 += data.BList[i] * *a;
    for (int k = 1; k <= ::N; ++k) {
      const ColumnVector mean = m0 + data.ZList[i] * ::mumat.Column(k);
      logF(i + 1, k) = dmvnorm(data.yList[i], mean, P[i], true) + std::log(pi(k));
    }
  }
  return logF;
}

// Each row is shifted by its maximum before exponentiation, so its largest term is exp(0) = 1.
// Logs of -800 and -801 would both underflow and give 0/0; shifted, they become 1 and 0.368, hence
// 0.731 and 0.269. A NaN doesn't become the shift, as std::max keeps its first argument when the
// comparison is false, but it enters the sum and turns the whole row into NaN.
Matrix posteriorsOf(const Matrix& logF) {
  Matrix post(logF.Nrows(), logF.Ncols());
  for (int i = 1; i <= logF.Nrows(); ++i) {
    double shift = -kInf, sum = 0.0;
    for (int k = 1; k <= logF.Ncols(); ++k) shift = std::max(shift, logF(i, k));
    for (int k = 1; k <= logF.Ncols(); ++k) sum += (post(i, k) = std::exp(logF(i, k) - shift));
    for (int k = 1; k <= logF.Ncols(); ++k) post(i, k) /= sum;
  }
  return post;
}

// Adds the log of each subject's summed component densities. A NaN in a single row carries through
// to the total.
double loglikOf(const Matrix& logF) {
  double total = 0.0;
  for (int i = 1; i <= logF.Nrows(); ++i) {
    std::vector<double> row;
    for (int k = 1; k <= logF.Ncols(); ++k) row.push_back(logF(i, k));
    total += logSumExp(row);
  }
  return total;
}

ColumnVector directBeta(const SubjectData& data, const std::vector<SymmetricMatrix>& P, int p,
                        const ColumnVector* a) {
  // Collects the normal equations A beta = r, with A the sum of X_i' P_i X_i. The old beta plays
  // no part, so the answer can't depend on where an iteration starts.
  Matrix A(p, p);
  A = 0.0;
  ColumnVector r(p);
  r = 0.0;
  for (int i = 0; i < ::n; ++i) {
    const Matrix W = data.XList[i].t() * P[i];
    A += W * data.XList[i];
    // The target is the response less the spline term, if there is one. The expected random effect
    // is then taken off component by component, weighted with the posteriors, which equals
    // subtracting Z_i m_i once.
    r += a ? W * (data.yList[i] - data.BList[i] * *a) : W * data.yList[i];
    for (int k = 1; k <= ::N; ++k)
      r -= ::pimat(i + 1, k) * (W * (data.ZList[i] * ::mumat.Column(k)));
  }
  return A.i() * r;
}

Matrix directClusterMeans(const SubjectData& data, const std::vector<SymmetricMatrix>& P,
                          const std::vector<ColumnVector>& w) {
  const int q = ::nrandom;
  Matrix mu(q, ::N);
  // Each component has a q x q system of its own, in which subject i counts with its posterior for
  // k. S needs an inverse, so the weighted subjects together must determine all q effects. All N
  // columns are filled, which matches a step whose bound is N.
  for (int k = 1; k <= ::N; ++k) {
    Matrix S(q, q);
    S = 0.0;
    ColumnVector s(q);
    s = 0.0;
    for (int i = 0; i < ::n; ++i) {
      const Matrix U = data.ZList[i].t() * P[i];
      S += ::pimat(i + 1, k) * (U * data.ZList[i]);
      s += ::pimat(i + 1, k) * (U * w[i]);
    }
    mu.Column(k) = S.i() * s;
  }
  return mu;
}

Matrix directRandomEffects(const SubjectData& data, const std::vector<SymmetricMatrix>& P,
                           const Matrix& Psi) {
  const int q = ::nrandom;
  Matrix b(q, ::n);
  // The formula is m_i + G (w_i - Z_i m_i) rearranged: the prior mean m_i, mixed over the
  // components, is corrected by the part of the working response it leaves unexplained. yWorkList
  // must have been cut from beta beforehand, and Psi must be the one behind P.
  for (int i = 0; i < ::n; ++i) {
    ColumnVector m(q);
    m = 0.0;
    for (int k = 1; k <= ::N; ++k) m += ::pimat(i + 1, k) * ::mumat.Column(k);
    const Matrix G = Psi * data.ZList[i].t() * P[i];
    b.Column(i + 1) = G * data.yWorkList[i] + (IdentityMatrix(q) - G * data.ZList[i]) * m;
  }
  return b;
}

// Conditioning on the other observations of the subject, as the scores are
// defined: W = (sigma2 I + Z- Psi Z-')^-1 for each left-out observation.
LooScores directScores(const SubjectData& data, const ColumnVector& beta, const Matrix& Psi,
                       double sigma2, const ColumnVector& pi, int ntot) {
  // Sums of the squared error, the log density and the negated CRPS, each weighted with pi(k) over
  // the components.
  double S1 = 0.0, S2 = 0.0, S3 = 0.0;
  for (int i = 0; i < data.subjects(); ++i)
    for (int j = 1; j <= data.size[i]; ++j) {
      const double y = data.yList[i](j);
      const RowVector x = data.XList[i].Row(j), z = data.ZList[i].Row(j);
      const double a = (z * Psi * z.t()).AsScalar();
      // A subject with one observation has nothing to condition on, and the marginal mean and
      // variance stand. In the score test the first subject has a = 0.8 * 0.6 = 0.48 and sigma2 =
      // 0.5, so s = sqrt(0.98), about 0.990.
      const int others = data.size[i] - 1;
      RowVector cW;
      ColumnVector residual;
      Matrix ZMinus;
      double s = std::sqrt(a + sigma2);
      if (others > 0) {
        const Matrix XMinus = deleteRow(data.XList[i], j);
        residual = ColumnVector(deleteRow(data.yList[i], j)) - XMinus * beta;
        ZMinus = deleteRow(data.ZList[i], j);
        const Matrix W = (sigma2 * IdentityMatrix(others) + ZMinus * Psi * ZMinus.t()).i();
        cW = z * Psi * ZMinus.t() * W;
        // What the other observations explain is taken off the variance a of the random part, and
        // the noise of the left-out observation is added after that.
        s = std::sqrt((a - (cW * (ZMinus * Psi * z.t())).AsScalar()) + sigma2);
      }
      for (int k = 1; k <= ::N; ++k) {
        const ColumnVector mu = ::mumat.Column(k);
        double m = (x * beta).AsScalar() + (z * mu).AsScalar();
        // The mean moves by what the other residuals say about this subject's random effects,
        // measured from the component mean mu and so different for each k.
        if (others > 0) m += (cW * (residual - ZMinus * mu)).AsScalar();
        const double d = Rf_dnorm4(y, m, s, 0), P = Rf_pnorm5(y, m, s, 1, 0);
        // d is a density on the scale of y, so s * d is the standard normal density at (y - m) /
        // s. At y = m with s = 1 the term is 0.5642 - 2 * 0.3989 = -0.2337, before weighting with
        // pi(k).
        S1 += (m - y) * (m - y) * pi(k);
        S2 += Rf_dnorm4(y, m, s, 1) * pi(k);
        S3 += s * pi(k) * ((0.5641895835477563 - 2.0 * s * d) - (2.0 * P - 1.0) * (y - m) / s);
      }
    }
  // The divisor is the argument, not a count of the rows visited; the score test passes ntot + 3
  // to tell the two apart.
  return LooScores{S1 / ntot, S2 / ntot, S3 / ntot};
}

// ------------------------------------------------ the fixture

class FactorSteps : public ModuleStateTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    // The base SetUp has to come first: it saves the module state that setState overwrites below,
    // and TearDown puts that copy back.
    ModuleStateTest::SetUp();
    const int q = GetParam();
    d_ = std::make_unique<Unbalanced>(q);
    std::vector<double> mu;
    const double means[3][3] = {{-2.0, 0.5, 2.5}, {0.3, -0.4, 0.1}, {0.05, 0.0, -0.03}};
    // Takes the first q rows of means in row-major order, the layout setState expects for a q x 3
    // matrix.
    for (int r = 0; r < q; ++r)
      for (int k = 0; k < 3; ++k) mu.push_back(means[r][k]);
    setState(d_->n, 3, q, mu);
    std::mt19937 gen(7u + q);
    // The lower limit of 0.05 keeps each posterior above 0.05 / 2.05, about 0.024, after scaling,
    // so no component runs empty and each S_k can be inverted.
    std::uniform_real_distribution<double> unif(0.05, 1.0);
    for (int i = 1; i <= d_->n; ++i) {
      double sum = 0.0;
      for (int k = 1; k <= 3; ++k) sum += (::pimat(i, k) = unif(gen));
      for (int k = 1; k <= 3; ++k) ::pimat(i, k) /= sum;
    }
    data_ = std::make_unique<SubjectData>(d_->n, d_->groupsizes, d_->y, d_->X, d_->Zall, d_->Psi,
                                          d_->sigma2, &d_->B);
  }
  // Held by pointer because both objects depend on q, which GetParam supplies only when SetUp
  // runs.
  std::unique_ptr<Unbalanced> d_;
  std::unique_ptr<SubjectData> data_;
  // The lengths are tied to Unbalanced: beta_ matches the three columns of X, a_ the two columns
  // of B, and pi_ the three components.
  const ColumnVector beta_ = col({0.4, 0.3, -0.2});
  const ColumnVector pi_ = col({0.5, 0.3, 0.2});
  const ColumnVector a_ = col({0.6, -1.1});
};

TEST_P(FactorSteps, PrecisionsAreTheInverseCovariances) {
  // At set-up and after new variance parameters, shared designs included.
  Matrix Psi2 = d_->Psi * 1.7;
  // The extra 0.2 gives Psi2(1, 1) = 1.36 + 0.2 = 1.56, so Psi2 is not a mere multiple of Psi and
  // a step that only rescaled old results would show.
  Psi2(1, 1) += 0.2;
  for (const auto& [Psi, sigma2] : {std::pair<Matrix, double>{d_->Psi, d_->sigma2},
                                    std::pair<Matrix, double>{Psi2, 0.08}}) {
    // The first round repeats the set-up values; the second must replace the precisions of all
    // subjects, with nothing left over from the first.
    data_->formPrecisions(Psi, sigma2);
    const std::vector<SymmetricMatrix> P = directPrecisions(*data_, Psi, sigma2);
    for (int i = 0; i < d_->n; ++i) {
      SCOPED_TRACE(i);
      expectNearAll(data_->VInvList[i], P[i]);
    }
  }
}

TEST_P(FactorSteps, PosteriorsAndLoglikAreTheDirectOnes) {
  // The cast gives both list elements one type; a bare nullptr next to &a_ would keep the compiler
  // from deducing the type of the braced list.
  for (const ColumnVector* a : {static_cast<const ColumnVector*>(nullptr), &a_}) {
    SCOPED_TRACE(a ? "with spline term" : "without");
    const Matrix logF = directLogF(*data_, directPrecisions(*data_, d_->Psi, d_->sigma2), beta_,
                                   pi_, a);
    // Overwrites the random posteriors of SetUp. The second round isn't affected by that, since
    // directLogF reads mumat but not pimat.
    updatePimat(*data_, beta_, pi_, a);
    expectNearAll(::pimat, posteriorsOf(logF));
    expectNearScalar(computeLoglik(*data_, beta_, pi_, a), loglikOf(logF));
  }
}

TEST_P(FactorSteps, BetaIsTheDirectGeneralisedLeastSquares) {
  const std::vector<SymmetricMatrix> P = directPrecisions(*data_, d_->Psi, d_->sigma2);
  for (const ColumnVector* a : {static_cast<const ColumnVector*>(nullptr), &a_}) {
    SCOPED_TRACE(a ? "with spline term" : "without");
    const ColumnVector expected = directBeta(*data_, P, 3, a);
    // A start far from the solution: beta must come out of the equations alone, with no trace of
    // the 9s.
    ColumnVector beta = col({9.0, 9.0, 9.0});
    updateBeta(*data_, beta, a);
    expectNearAll(beta, expected);
  }
}

TEST_P(FactorSteps, ClusterMeansAreTheDirectClosedForm) {
  const std::vector<SymmetricMatrix> P = directPrecisions(*data_, d_->Psi, d_->sigma2);
  // Both sides read yWorkList, so it must hold y_i - X_i beta before either is computed.
  data_->cutWorkingResponseFromBeta(beta_);
  const Matrix expected = directClusterMeans(*data_, P, data_->yWorkList);
  // The bound 3 covers all components, so zeroing mumat first must leave no trace in the result.
  // The empty console below confirms that no S_k was taken for singular.
  updateClusterMeans(*data_, ClusterMeanStep{3, true, kSummatWarning});
  expectNearAll(::mumat, expected);
  EXPECT_EQ(printed(), "");
}

TEST_P(FactorSteps, RandomEffectsAreTheDirectPosteriorMeans) {
  // predictRandomEffects is compared on this working response; the direct formula reads the same
  // yWorkList, so the cut comes first.
  data_->cutWorkingResponseFromBeta(beta_);
  const Matrix expected =
      directRandomEffects(*data_, directPrecisions(*data_, d_->Psi, d_->sigma2), d_->Psi);
  expectNearAll(predictRandomEffects(*data_, d_->Psi), expected);
}

TEST_P(FactorSteps, ScoresAreTheDirectConditionalOnes) {
  // The scores take Psi and sigma2 of their own, not the stored precisions.
  const Matrix Psi = d_->Psi * 0.6;
  // Psi * 0.6 and 0.5 differ from the stored Psi and 0.35, so scores built on the stored
  // precisions would miss these values.
  const LooScores expected = directScores(*data_, beta_, Psi, 0.5, pi_, d_->ntot + 3);
  const LooScores three =
      leaveOneOutScores(*data_, beta_, Psi, 0.5, pi_, d_->ntot + 3, LooSums::Three);
  expectNearScalar(three.squaredError, expected.squaredError);
  expectNearScalar(three.logScore, expected.logScore);
  expectNearScalar(three.crps, expected.crps);
  // With two sums the squared error is reported as NaN rather than 0. The other two scores must
  // match bit for bit, hence EXPECT_EQ: leaving out one sum may not alter how the rest are added
  // up.
  const LooScores two = leaveOneOutScores(*data_, beta_, Psi, 0.5, pi_, d_->ntot + 3, LooSums::Two);
  EXPECT_TRUE(std::isnan(two.squaredError));
  EXPECT_EQ(two.logScore, three.logScore);
  EXPECT_EQ(two.crps, three.crps);
}

// Runs each FactorSteps test for one, two and three random effects, with a suffix such as q2 in
// the test name.
INSTANTIATE_TEST_SUITE_P(FactorSteps, FactorSteps, ::testing::Values(1, 2, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "q" + std::to_string(info.param);
                         });

// ------------------------------------------------ designs and the general route

class FactorDesigns : public ModuleStateTest {};

TEST_F(FactorDesigns, SubjectsShareAFactorOnlyWhenTheirDesignsAreEqualBitForBit) {
  // Subjects 1, 3 and 5 are seen at times 0, 1, 2; subject 2 at 0, 1; subject
  // 4 at 0, 1, 2 + 1 ulp; subject 6 at 0, 1, 2, 3.
  const double ulp = std::nextafter(2.0, 3.0);
  // Listed subject by subject in blocks of 3, 2, 3, 3, 3 and 4. The variable ulp holds the time
  // just above 2, not the spacing, so subject 4 differs from subject 1 in one last bit.
  const std::vector<double> times = {0, 1, 2, 0, 1, 0, 1, 2, 0, 1, ulp, 0, 1, 2, 0, 1, 2, 3};
  const ColumnVector sizes = col({3, 2, 3, 3, 3, 4});
  Matrix Zall(18, 2);
  ColumnVector y(18);
  for (int r = 1; r <= 18; ++r) {
    Zall(r, 1) = 1.0;
    Zall(r, 2) = times[r - 1];
    y(r) = 0.1 * r;
  }
  setState(6, 1, 2, {0, 0});
  const Matrix Psi = mat(2, 2, {0.8, 0.1, 0.1, 0.3});
  SubjectData data(6, sizes, y, Zall, Zall, Psi, 0.5);
  const MarginalFactors& f = data.factors;
  // The groups are {1, 3, 5}, {2}, {4} and {6}. designOf counts subjects from 0, so subjects 1, 3
  // and 5 are indices 0, 2 and 4.
  EXPECT_EQ(f.designs(), 4);
  EXPECT_EQ(f.designOf(0), f.designOf(2));
  EXPECT_EQ(f.designOf(0), f.designOf(4));
  for (int other : {1, 3, 5}) EXPECT_NE(f.designOf(0), f.designOf(other)) << other;
  EXPECT_EQ(f.maxRows(), 4);
  const std::vector<SymmetricMatrix> P = directPrecisions(data, Psi, 0.5);
  // Sharing must not show in the results: each subject still gets the precision of its own Z.
  for (int i = 0; i < 6; ++i) expectNearAll(data.VInvList[i], P[i]);
}

// Equal, or both NaN.
void expectSameOrBothNaN(double got, double want) {
  // NaN compares false with everything, so EXPECT_NEAR would fail even when both are NaN. For
  // finite values below 1 in size the tolerance is absolute, 1e-12.
  if (std::isnan(want))
    EXPECT_TRUE(std::isnan(got)) << got;
  else
    EXPECT_NEAR(got, want, kRel * std::max(1.0, std::fabs(want)));
}

TEST_F(FactorDesigns, CovarianceWithoutAFactorTakesTheGeneralRouteAsBefore) {
  // An indefinite start Psi (eigenvalues 3 and -1) makes V_2 (three visits)
  // indefinite with a negative determinant: it has no factor, and its
  // precision, densities and scores are those of the general inverse, NaN
  // included. V_1 and V_3 (two visits) stay positive definite.
  const Stacked d(2);
  setState(3, 2, 2, {-0.5, 1.0, 0.2, -0.3});
  ::pimat = mat(3, 2, {0.9, 0.1, 0.3, 0.7, 0.5, 0.5});
  // For times 0, 1, 2 and sigma2 = 0.5, det V_2 = (-18 + 0.5 * 20 + 0.25) * 0.5 = -3.875. For
  // times 0, 1 the determinant is -3 + 0.5 * 7 + 0.25 = 0.75 with trace 8, so those two subjects
  // do have a factor.
  const Matrix Psi = mat(2, 2, {1.0, 2.0, 2.0, 1.0});
  SubjectData data(3, d.groupsizes, d.y, d.X, d.Zall, Psi, d.sigma2);
  EXPECT_TRUE(data.factors.factored(0));
  EXPECT_FALSE(data.factors.factored(1));
  const std::vector<SymmetricMatrix> P = directPrecisions(data, Psi, d.sigma2);
  // Exact equality, since both sides should be the same general inverse of the same matrix; a
  // result by way of a factor would differ in the last bits.
  EXPECT_EQ(dense(data.VInvList[1]).a, dense(P[1]).a);
  const ColumnVector beta = col({0.5, 0.8}), pi = col({0.3, 0.7});
  const Matrix logF = directLogF(data, P, beta, pi, nullptr);
  // Makes sure the case really reaches the NaN path; without it the comparisons below could pass
  // on ordinary numbers.
  ASSERT_TRUE(std::isnan(logF(2, 1)));
  expectSameOrBothNaN(computeLoglik(data, beta, pi), loglikOf(logF));
  updatePimat(data, beta, pi);
  const Matrix post = posteriorsOf(logF);
  // Only row 2 is NaN. The rows of subjects 1 and 3 must stay ordinary posteriors, untouched by
  // their neighbour.
  for (int i = 1; i <= 3; ++i)
    for (int k = 1; k <= 2; ++k) expectSameOrBothNaN(::pimat(i, k), post(i, k));
  const LooScores want = directScores(data, beta, Psi, d.sigma2, pi, 7);
  const LooScores got = leaveOneOutScores(data, beta, Psi, d.sigma2, pi, 7, LooSums::Three);
  expectSameOrBothNaN(got.squaredError, want.squaredError);
  expectSameOrBothNaN(got.logScore, want.logScore);
  expectSameOrBothNaN(got.crps, want.crps);
}

TEST_F(FactorDesigns, IllConditionedCovarianceTakesTheGeneralRoute) {
  // Three visits, two random effects and sigma2 = 1e-14: V_i is positive
  // definite with a condition number near 1e14, where a factor and the
  // general inverse differ far beyond rounding. The general inverse decides,
  // as it did before; the well-conditioned subject keeps its factor.
  const std::vector<double> times = {0.1, 0.3, 0.7, 0.0, 1.0};
  Matrix Zall(5, 2);
  ColumnVector y(5);
  for (int r = 1; r <= 5; ++r) {
    Zall(r, 1) = 1.0;
    Zall(r, 2) = times[r - 1];
    y(r) = 0.2 * r;
  }
  setState(2, 1, 2, {0, 0});
  const Matrix Psi = mat(2, 2, {0.8, 0.1, 0.1, 0.3});
  // Z_1 Psi Z_1' is 3 x 3 but has rank 2, so the smallest eigenvalue of V_1 is sigma2 itself,
  // 1e-14. The second subject has two visits for two effects: its matrix has full rank without
  // sigma2 and stays well conditioned.
  SubjectData data(2, col({3, 2}), y, Zall, Zall, Psi, 1e-14);
  EXPECT_FALSE(data.factors.factored(0));
  EXPECT_TRUE(data.factors.factored(1));
  const std::vector<SymmetricMatrix> P = directPrecisions(data, Psi, 1e-14);
  EXPECT_EQ(dense(data.VInvList[0]).a, dense(P[0]).a);
}

// ------------------------------------------------ membership history

TEST_F(FactorDesigns, HistoryAfterManyIterationsHoldsEveryRecordedColumn) {
  constexpr int kSubjects = 5, kIterations = 1500;
  // Labels run from 1 to 4 and change with both t and i; t = 1, i = 1 gives 1 + 10 % 4 = 3. Since
  // 7 and 3 are odd, a column or row that is off by one, two or three places gives a mismatch.
  auto membership = [](int t) {
    ColumnVector a(kSubjects);
    for (int i = 1; i <= kSubjects; ++i) a(i) = 1 + (t * 7 + i * 3) % 4;
    return a;
  };
  for (auto kind : {MembershipHistory::Kind::Grown, MembershipHistory::Kind::Preallocated}) {
    SCOPED_TRACE(kind == MembershipHistory::Kind::Grown ? "grown" : "preallocated");
    // The cap of 2000 lies above the 1500 recorded iterations, so the preallocated kind must
    // return only the filled columns.
    MembershipHistory history(kind, kSubjects, 2000);
    for (int t = 1; t <= kIterations; ++t) history.record(t, membership(t));
    const Matrix h = history.history();
    ASSERT_EQ(h.Nrows(), kSubjects);
    ASSERT_EQ(h.Ncols(), kIterations);
    // Mismatches are counted and checked once, so a broken history gives one failure instead of up
    // to 7500.
    int wrong = 0;
    for (int t = 1; t <= kIterations; ++t) {
      const ColumnVector a = membership(t);
      for (int i = 1; i <= kSubjects; ++i) wrong += h(i, t) != a(i);
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(vec(history.last()), vec(membership(kIterations)));
  }
}

TEST_F(FactorDesigns, GrownHistoryDoesNotReserveTheIterationCap) {
  // maxiter may be as large as an int goes; only the recorded columns are kept.
  MembershipHistory history(MembershipHistory::Kind::Grown, 1000, INT_MAX);
  // Reserving the cap would take 1000 rows times INT_MAX columns of doubles, about 17 terabytes,
  // so the test could not get this far.
  history.record(1, filled(1000, 2.0));
  EXPECT_EQ(Matrix(history.history()).Ncols(), 1);
}

TEST_F(FactorDesigns, PreallocatedHistoryEndsAtItsCap) {
  MembershipHistory history(MembershipHistory::Kind::Preallocated, 2, 3);
  // Fills all three columns; an iteration equal to the cap is still allowed.
  for (int t = 1; t <= 3; ++t) history.record(t, col({1.0, 2.0}));
  EXPECT_THROW(history.record(4, col({1.0, 2.0})), NEWMAT::IndexException);
  // Column 3 exists, so it is the length that fails here: three labels for two subjects.
  EXPECT_THROW(history.record(3, col({1.0, 2.0, 3.0})), NEWMAT::IncompatibleDimensionsException);
}

}  // namespace
}  // namespace emtest
