// The fixed-effects and cluster-mean steps against weighted least squares on
// the whitened data (L_i^-1 from the Cholesky factor of each V_i), the
// centring's closed form, the bound and zero-first variants, and the
// singular-matrix notice.
#include <cstdio>

#include "fixture.h"

namespace emtest {
namespace {

// Expected values come from the covariances V_i by Cholesky and elimination in plain doubles, so
// an error in the library's precisions can't cancel out of a comparison.
class MeansTest : public ModuleStateTest {
 protected:
  // q = 2 (random intercept and slope), two components.
  void SetUp() override {
    ModuleStateTest::SetUp();
    // setState fills pimat with zeros, so the posteriors have to be assigned after it.
    setState(3, 2, 2, {-0.5, 1.0, 0.2, -0.3});
    ::pimat = mat(3, 2, {0.9, 0.1, 0.3, 0.7, 0.5, 0.5});
  }
  // Weighted least squares: minimise sum_i w_i |L_i^-1 (t_i - D_i x)|^2 by its
  // normal equations, D_i the design and t_i the target of subject i.
  static std::vector<double> whitenedLeastSquares(const Stacked& d,
                                                  const std::vector<Dense>& design,
                                                  const std::vector<std::vector<double>>& target,
                                                  const std::vector<double>& w) {
    const int cols = design[0].c;
    Dense A(cols, cols);
    std::vector<double> b(cols, 0.0);
    for (int i = 0; i < 3; ++i) {
      // With V_i = L L', the squared length of L^-1 r equals r' V_i^-1 r. Whitening design and
      // target with the same L therefore turns the generalised problem into an ordinary one,
      // without forming an inverse.
      const Dense L = cholesky(d.Vi(i));
      const Dense Dt = forward(L, design[i]);
      const std::vector<double> tt = forward(L, target[i]);
      for (int r = 1; r <= cols; ++r) {
        // Adds w_i D_i' V_i^-1 D_i, built from the whitened columns. A subject of weight 0 drops
        // out entirely.
        for (int c = 1; c <= cols; ++c)
          for (int j = 1; j <= Dt.r; ++j) A(r, c) += w[i] * Dt(j, r) * Dt(j, c);
        for (int j = 1; j <= Dt.r; ++j) b[r - 1] += w[i] * Dt(j, r) * tt[j - 1];
      }
    }
    return solve(A, b);
  }
  std::vector<double> posteriorMean(int i) const {  // m_i = sum_k pimat(i,k) mu_k
    // Reads the current module state, so a test must call it before a step that changes mumat or
    // pimat.
    std::vector<double> m(::nrandom, 0.0);
    for (int k = 1; k <= ::N; ++k)
      for (int r = 1; r <= ::nrandom; ++r) m[r - 1] += ::pimat(i + 1, k) * ::mumat(r, k);
    return m;
  }
  static void expectWorkingResponse(const Stacked& d, const SubjectData& data,
                                    const ColumnVector& beta) {
    // Checks that yWorkList holds y_i - X_i beta for the beta given, which shows whether a step
    // has cut it again after changing beta.
    for (int i = 0; i < 3; ++i) {
      const std::vector<double> expected = minus(d.yi(i), times(d.Xi(i), vec(beta)));
      const std::vector<double> got = vec(data.yWorkList[i]);
      ASSERT_EQ(got.size(), expected.size());
      for (std::size_t j = 0; j < got.size(); ++j) EXPECT_NEAR(got[j], expected[j], 1e-14);
    }
  }
};

TEST_F(MeansTest, UpdateBetaIsGeneralisedLeastSquaresGivenThePosteriorMeans) {
  const Stacked d(2);
  SubjectData data(3, d.groupsizes, d.y, d.X, d.Zall, d.Psi, d.sigma2);
  // The component means enter through the target alone, y_i - Z_i m_i with m_i the posterior mean;
  // the subjects themselves all have weight 1.
  std::vector<Dense> design;
  std::vector<std::vector<double>> target;
  for (int i = 0; i < 3; ++i) {
    design.push_back(d.Xi(i));
    target.push_back(minus(d.yi(i), times(d.Zi(i), posteriorMean(i))));
  }
  const std::vector<double> expected = whitenedLeastSquares(d, design, target, {1, 1, 1});

  ColumnVector beta = col({10.0, -10.0});
  updateBeta(data, beta);
  ASSERT_EQ(beta.Nrows(), 2);
  EXPECT_NEAR(beta(1), expected[0], 1e-12);
  EXPECT_NEAR(beta(2), expected[1], 1e-12);
  // Without a spline term the step also refreshes the working response, and it must do so with the
  // new beta, not with the 10 and -10 it started from.
  expectWorkingResponse(d, data, beta);
}

TEST_F(MeansTest, UpdateBetaWithSplineTermSubtractsItAndLeavesTheWorkingResponse) {
  const Stacked d(2);
  const Matrix B = mat(7, 1, {0.3, -0.2, 0.5, 0.1, 0.9, -0.4, 0.2});
  const ColumnVector a = col({1.7});
  SubjectData data(3, d.groupsizes, d.y, d.X, d.Zall, d.Psi, d.sigma2, &B);
  // 42 is a marker: with a spline term the step must leave the working response alone, and the
  // exact comparison below finds any rewritten entry.
  data.cutWorkingResponse(filled(7, 42.0));
  std::vector<Dense> design;
  std::vector<std::vector<double>> target;
  for (int i = 0; i < 3; ++i) {
    design.push_back(d.Xi(i));
    std::vector<double> t = minus(d.yi(i), times(d.Zi(i), posteriorMean(i)));
    // B is stacked like y: first(i) is the 1-based first row of subject i, so j = 0 hits its first
    // observation. For the second subject the rows are 3, 4 and 5.
    for (int j = 0; j < d.sizes[i]; ++j) t[j] -= B(d.first(i) + j, 1) * a(1);
    target.push_back(t);
  }
  const std::vector<double> expected = whitenedLeastSquares(d, design, target, {1, 1, 1});

  ColumnVector beta = col({0.0, 0.0});
  updateBeta(data, beta, &a);
  EXPECT_NEAR(beta(1), expected[0], 1e-12);
  EXPECT_NEAR(beta(2), expected[1], 1e-12);
  for (int i = 0; i < 3; ++i)
    for (int j = 1; j <= d.sizes[i]; ++j) EXPECT_EQ(data.yWorkList[i](j), 42.0);

  ColumnVector none;  // p = 0: the additive fit without fixed effects
  EXPECT_NO_THROW(updateBeta(data, none, &a));
  EXPECT_EQ(none.Nrows(), 0);
}

TEST_F(MeansTest, ClusterMeansAreWeightedLeastSquaresOfTheWorkingResponses) {
  const Stacked d(2);
  SubjectData data(3, d.groupsizes, d.y, d.X, d.Zall, d.Psi, d.sigma2);
  const ColumnVector beta = col({0.4, 0.3});
  // The targets below are copied from yWorkList, so it must be cut before they are collected and
  // before the step reads it.
  data.cutWorkingResponseFromBeta(beta);
  std::vector<Dense> design;
  std::vector<std::vector<double>> target;
  for (int i = 0; i < 3; ++i) {
    design.push_back(d.Zi(i));
    target.push_back(vec(data.yWorkList[i]));
  }
  updateClusterMeans(data, ClusterMeanStep{2, false, kSummatWarning});
  for (int k = 1; k <= 2; ++k) {
    // One least-squares problem per component: column k of pimat holds the subject weights, and
    // the other components have no influence on mu_k.
    const std::vector<double> w = {::pimat(1, k), ::pimat(2, k), ::pimat(3, k)};
    const std::vector<double> expected = whitenedLeastSquares(d, design, target, w);
    EXPECT_NEAR(::mumat(1, k), expected[0], 1e-12) << k;
    EXPECT_NEAR(::mumat(2, k), expected[1], 1e-12) << k;
  }
  EXPECT_EQ(printed(), "");
}

TEST_F(MeansTest, ClusterMeansFromTheRightHandSidesTheFitPasses) {
  const Stacked d(2);
  SubjectData data(3, d.groupsizes, d.y, d.X, d.Zall, d.Psi, d.sigma2);
  data.cutWorkingResponse(filled(7, 1e6));  // must not be read
  std::vector<ColumnVector> rhs;
  std::vector<Dense> design;
  std::vector<std::vector<double>> target;
  for (int i = 0; i < 3; ++i) {
    std::vector<double> t = d.yi(i);
    // Makes the passed right-hand sides differ from the raw responses as well, so a step that fell
    // back on y would be noticed.
    for (double& e : t) e = 0.5 * e - 0.1;
    rhs.push_back(col(t));
    design.push_back(d.Zi(i));
    target.push_back(t);
  }
  // With bound 1 only the first component is fitted, so just that column is compared, with the
  // posteriors of component 1 as weights.
  updateClusterMeans(data, ClusterMeanStep{1, false, kZVZmatWarning}, &rhs);
  const std::vector<double> expected =
      whitenedLeastSquares(d, design, target, {::pimat(1, 1), ::pimat(2, 1), ::pimat(3, 1)});
  EXPECT_NEAR(::mumat(1, 1), expected[0], 1e-12);
  EXPECT_NEAR(::mumat(2, 1), expected[1], 1e-12);
}

TEST_F(MeansTest, BoundLeavesLaterColumnsAloneOrZeroedFirst) {
  // Bound 2 of N = 4: without zeroing, columns 3 and 4 keep their exact
  // values through both the update and the centring; zeroing first leaves
  // them 0. Columns 1 and 2 come out the same either way.
  const std::vector<double> start = {-0.5, 1.0, 0.7, -2.25, 0.2, -0.3, 3.5, 0.125};
  const Stacked d(2);
  Matrix result[2];
  for (bool zeroFirst : {false, true}) {
    SCOPED_TRACE(zeroFirst);
    // Both rounds must start from the same means and posteriors, since the first round changes
    // mumat.
    setState(3, 4, 2, start);
    ::pimat = mat(3, 4, {0.5, 0.2, 0.2, 0.1, 0.1, 0.6, 0.1, 0.2, 0.3, 0.3, 0.3, 0.1});
    SubjectData data(3, d.groupsizes, d.y, d.X, d.Zall, d.Psi, d.sigma2);
    ColumnVector beta = col({0.4, 0.3});
    data.cutWorkingResponseFromBeta(beta);
    updateClusterMeans(data, ClusterMeanStep{2, zeroFirst, kSummatWarning});
    const ColumnVector pi = col({0.3, 0.5, 0.1, 0.1});
    centerClusterMeans(data, pi, beta, 2, true);
    // start is row-major with four columns: r = 2, k = 3 reads index 4 + 2 = 6, which is 3.5. The
    // comparison is exact because these columns must not be computed on at all.
    for (int k = 3; k <= 4; ++k)
      for (int r = 1; r <= 2; ++r)
        EXPECT_EQ(::mumat(r, k), zeroFirst ? 0.0 : start[(r - 1) * 4 + (k - 1)]) << r << k;
    // The bool serves as index: 0 holds the run without zeroing, 1 the run with it.
    result[zeroFirst] = ::mumat.Columns(1, 2);
  }
  for (int k = 1; k <= 2; ++k)
    for (int r = 1; r <= 2; ++r) EXPECT_DOUBLE_EQ(result[0](r, k), result[1](r, k));
}

TEST_F(MeansTest, BoundZeroChangesNothingButTheWorkingResponse) {
  const std::vector<double> start = {-0.5, 1.0, 0.2, -0.3};
  const Stacked d(2);
  SubjectData data(3, d.groupsizes, d.y, d.X, d.Zall, d.Psi, d.sigma2);
  // A marker that has to be gone at the end, when centring has cut the working response again from
  // beta.
  data.cutWorkingResponse(filled(7, 9.0));
  updateClusterMeans(data, ClusterMeanStep{0, false, kSummatWarning});
  EXPECT_EQ(dense(::mumat).a, start);
  ColumnVector beta = col({0.4, 0.3});
  // With bound 0 no component enters the mean, so mbar is a zero vector and beta keeps its values
  // to the bit. The flag true still has the working response cut from beta.
  const ColumnVector mbar = centerClusterMeans(data, col({0.5, 0.5}), beta, 0, true);
  EXPECT_EQ(vec(mbar), (std::vector<double>{0, 0}));
  EXPECT_EQ(vec(beta), (std::vector<double>{0.4, 0.3}));
  EXPECT_EQ(dense(::mumat).a, start);
  expectWorkingResponse(d, data, beta);

  // Zeroing works on the whole of mumat and not just up to the bound, so bound 0 clears both
  // columns.
  updateClusterMeans(data, ClusterMeanStep{0, true, kSummatWarning});
  EXPECT_EQ(dense(::mumat).a, (std::vector<double>{0, 0, 0, 0}));
}

TEST_F(MeansTest, CentringMovesTheWeightedMeanIntoBeta) {
  setState(3, 2, 1, {-1.0, 1.0});
  const Stacked d(1);
  SubjectData data(3, d.groupsizes, d.y, d.X, d.Zall, d.Psi, d.sigma2);
  ColumnVector beta = col({0.4, 0.3});
  // The weighted mean is 0.25 * (-1) + 0.75 * 1 = 0.5. It is taken off both means, giving -1.5 and
  // 0.5, and added to the intercept: 0.4 + 0.5 = 0.9. With q = 1 the slope has no counterpart in
  // mbar and stays exactly 0.3.
  const ColumnVector mbar = centerClusterMeans(data, col({0.25, 0.75}), beta, 2, true);
  EXPECT_DOUBLE_EQ(mbar(1), 0.5);
  EXPECT_DOUBLE_EQ(::mumat(1, 1), -1.5);
  EXPECT_DOUBLE_EQ(::mumat(1, 2), 0.5);
  EXPECT_DOUBLE_EQ(beta(1), 0.9);
  EXPECT_EQ(beta(2), 0.3);
  expectWorkingResponse(d, data, beta);
}

TEST_F(MeansTest, CentringNotIntoBetaShiftsOnlyTheMeans) {
  setState(3, 2, 1, {-1.0, 1.0});
  const Stacked d(1);
  SubjectData data(3, d.groupsizes, d.y, d.X, d.Zall, d.Psi, d.sigma2);
  // A marker again: when the shift doesn't go into beta, nothing calls for a new working response,
  // and the 5 must survive.
  data.cutWorkingResponse(filled(7, 5.0));
  ColumnVector beta = col({0.4, 0.3});
  centerClusterMeans(data, col({0.25, 0.75}), beta, 2, false);
  EXPECT_EQ(vec(beta), (std::vector<double>{0.4, 0.3}));
  EXPECT_DOUBLE_EQ(::mumat(1, 1), -1.5);
  EXPECT_DOUBLE_EQ(::mumat(1, 2), 0.5);
  EXPECT_EQ(data.yWorkList[0](1), 5.0);
}

TEST_F(MeansTest, CentringKeepsEveryComponentMeanWhenZIsPartOfX) {
  // Zall equals the first q columns of X: X_i beta + Z_i mu_k is unchanged.
  const Stacked d(2);
  SubjectData data(3, d.groupsizes, d.y, d.X, d.Zall, d.Psi, d.sigma2);
  ColumnVector beta = col({0.4, 0.3});
  // Copies from before the step, because centring changes both mumat and beta in place.
  const Matrix muBefore = ::mumat;
  const ColumnVector betaBefore = beta;
  const ColumnVector pi = col({0.6, 0.4});
  // Here mbar is 0.6 * (-0.5) + 0.4 * 1 = 0.1 for the intercept and 0.12 - 0.12 = 0 for the slope.
  // The 0.1 added through X beta is the 0.1 taken off through Z mu_k, so each component mean stays
  // where it was, up to rounding.
  centerClusterMeans(data, pi, beta, 2, true);
  for (int k = 1; k <= 2; ++k) {
    const ColumnVector before = d.X * betaBefore + d.Zall * muBefore.Column(k);
    const ColumnVector after = d.X * beta + d.Zall * ::mumat.Column(k);
    for (int r = 1; r <= 7; ++r) EXPECT_NEAR(after(r), before(r), 1e-14);
  }
  // The other half of the rule: after centring, the means weighted with pi add up to zero in each
  // random effect.
  const ColumnVector weighted = pi(1) * ::mumat.Column(1) + pi(2) * ::mumat.Column(2);
  EXPECT_NEAR(weighted(1), 0.0, 1e-15);
  EXPECT_NEAR(weighted(2), 0.0, 1e-15);
}

TEST_F(MeansTest, NoticeTextsAreTheFixedOnes) {
  // The texts are compared as a whole, the %d and the newline included, because they also serve as
  // the format into which the component's number is printed.
  EXPECT_STREQ(kSummatWarning, "Warning: Matrix summat is singular for cluster %d\n");
  EXPECT_STREQ(kSummatError, "Error: Matrix summat is singular for cluster %d\n");
  EXPECT_STREQ(kZVZmatWarning, "Warning: Matrix ZVZmat is singular for cluster %d\n");
}

TEST_F(MeansTest, EmptyComponentPrintsTheNoticeThenTheSolveFails) {
  // Component 2 has posterior 0 for every subject, so S_2 = 0: the notice
  // comes with its position, then the matrix library's singular error.
  for (const char* notice : {kSummatWarning, kSummatError, kZVZmatWarning}) {
    SCOPED_TRACE(notice);
    // Set again for each notice: the failed step before it has already changed component 1, and
    // both that mean and the 7 of component 3 are checked below.
    setState(3, 3, 1, {0.0, 0.0, 7.0});
    ::pimat = mat(3, 3, {1, 0, 0, 0.5, 0, 0.5, 0.2, 0, 0.8});
    const Stacked d(1);
    SubjectData data(3, d.groupsizes, d.y, d.X, d.Zall, d.Psi, d.sigma2);
    data.cutWorkingResponseFromBeta(col({0.4, 0.3}));
    // Clears the text of the previous round, so that exactly one notice is compared.
    printed().clear();
    // The notice alone doesn't stop the step. The exception comes from the solve that follows, so
    // a caller sees the text first and must then handle the error, with mumat updated in part.
    EXPECT_THROW(updateClusterMeans(data, ClusterMeanStep{3, false, notice}),
                 NEWMAT::SingularException);
    char expected[128];
    // Components are numbered from 1 in the notice, so the empty one is reported as 2.
    std::snprintf(expected, sizeof expected, notice, 2);
    EXPECT_EQ(printed(), expected);
    EXPECT_NE(::mumat(1, 1), 0.0);  // component 1 was updated before
    EXPECT_EQ(::mumat(1, 3), 7.0);  // component 3 never reached
  }
}

}  // namespace
}  // namespace emtest
