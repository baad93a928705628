// Tessaron's variance objective on the packed vector, against its formula
// through each subject's covariance.
#include "../emsteps/fixture.h"
#include "objectives.h"

namespace emtest {
namespace {

// Rebuilds the value of Qvarpar subject by subject, as a log determinant plus quadratic forms
// weighted by pimat, and compares the two. The fixture sets three subjects, q = 2 and two
// components before each test. The tests with data then construct SubjectData and cut the working
// response before they evaluate. The remaining checks cover unchanged state, sign changes in the
// factor and an empty sample.
class VarianceQvarpar : public ModuleStateTest {
 protected:
  void SetUp() override {
    ModuleStateTest::SetUp();
    setState(3, 2, 2, {-0.5, 1.0, 0.2, -0.3});
    ::pimat = mat(3, 2, {0.9, 0.1, 0.3, 0.7, 0.5, 0.5});
  }
};

TEST_F(VarianceQvarpar, PackedFactorAndSigmaGiveTheObjectiveFormula) {
  const Stacked d(2);
  SubjectData data(3, d.groupsizes, d.y, d.X, d.Zall, d.Psi, d.sigma2);
  data.cutWorkingResponseFromBeta(col({0.4, 0.3}));
  const Matrix VInvBefore = data.VInvList[1];
  const Matrix muBefore = ::mumat, piBefore = ::pimat;

  // (L11, L21, L22, sigma): Psi = [[L11^2, L11 L21], [L11 L21, L21^2 + L22^2]].
  std::vector<double> x = {1.2, -0.4, 0.5, 0.6};
  // With these numbers Psi is [[1.44, -0.48], [-0.48, 0.41]] and sigma2 is 0.36.
  const double L11 = x[0], L21 = x[1], L22 = x[2], s2 = x[3] * x[3];
  Dense Psi(2, 2);
  Psi(1, 1) = L11 * L11;
  Psi(1, 2) = Psi(2, 1) = L11 * L21;
  Psi(2, 2) = L21 * L21 + L22 * L22;
  double expected = 0.0;
  for (int i = 0; i < 3; ++i) {
    const Dense L = cholesky(covariance(d.Zi(i), Psi, s2));
    // As V = L L', log det V is twice the sum of the logs of L's diagonal. It enters once per
    // subject, outside the loop over components.
    for (int j = 1; j <= L.r; ++j) expected += 2.0 * std::log(L(j, j));
    for (int k = 1; k <= 2; ++k) {
      double quad = 0.0;
      // Solving L e = r gives e'e = r' V^-1 r, so V is not inverted here.
      for (double e : forward(L, minus(vec(::yWork[i]), times(d.Zi(i), vec(::mumat.Column(k))))))
        quad += e * e;
      expected += ::pimat(i + 1, k) * quad;
    }
  }
  EXPECT_NEAR(Qvarpar(x.data()), expected, 1e-12);

  // It writes nothing: not its argument, nor the module state.
  EXPECT_EQ(x, (std::vector<double>{1.2, -0.4, 0.5, 0.6}));
  EXPECT_EQ(dense(data.VInvList[1]).a, dense(VInvBefore).a);
  EXPECT_EQ(dense(::mumat).a, dense(muBefore).a);
  EXPECT_EQ(dense(::pimat).a, dense(piBefore).a);
}

TEST_F(VarianceQvarpar, SignsOfTheFactorDoNotMatter) {
  const Stacked d(2);
  SubjectData data(3, d.groupsizes, d.y, d.X, d.Zall, d.Psi, d.sigma2);
  data.cutWorkingResponseFromBeta(col({0.4, 0.3}));
  std::vector<double> x = {1.2, -0.4, 0.5, 0.6};
  // L21 L11 stays -0.48 when both factors change sign, and sigma enters only as its square.
  std::vector<double> flipped = {-1.2, 0.4, -0.5, -0.6};  // L -> L diag(-1, -1)
  EXPECT_NEAR(Qvarpar(x.data()), Qvarpar(flipped.data()), 1e-12);
}

TEST_F(VarianceQvarpar, NoSubjectsGiveZero) {
  ::n = 0;
  std::vector<double> x = {0.1, 0.1, 0.1, 0.1};
  // The sum over subjects is empty, so exact equality is the right test, and no SubjectData is
  // needed.
  EXPECT_EQ(Qvarpar(x.data()), 0.0);
}

}  // namespace
}  // namespace emtest
