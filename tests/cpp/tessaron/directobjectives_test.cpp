// Tessaron's variance and means objectives, which evaluate from sufficient
// statistics, against their direct n_i x n_i values on mixed designs, with
// regular and singular Psi for q = 1, 2, 3.
#include "../emsteps/designs.h"
#include "fusionobjectives.h"
#include "meansstatistics.h"
#include "objectives.h"
#include "searchstatistics.h"
#include "splineobjectives.h"
#include "tessaronstate.h"

namespace emtest {
namespace {

// Evaluates Tessaron's packed-vector objectives at a mixed design and requires each to be
// relatively near the value that direct_ gives at the same parameters. The penalty weights and the
// spline count are globals, so SetUp saves them and fixes lambdafactor, and TearDown restores them
// before the base class cleans up. Both tests call build before they evaluate anything. One varies
// the variance parameters at the means in mumat, the other varies the means at the fixed Psi0_ and
// sigma0_.
class TessaronDirect : public MixedDesignTest {
 protected:
  void SetUp() override {
    MixedDesignTest::SetUp();
    // TearDown reads these back by position, so lambdafactor must stay first and gammapensquare
    // second.
    saved_ = {::lambdafactor, ::gammapensquare};
    savedBasis_ = ::nbasispen;
    ::lambdafactor = 0.7;
  }
  void TearDown() override {
    ::lambdafactor = saved_[0];
    ::gammapensquare = saved_[1];
    ::nbasispen = savedBasis_;
    MixedDesignTest::TearDown();
  }
  // Candidate means (q x 3) away from mumat, packed column by column.
  static std::vector<double> candidate(const VariancePoint& c) {
    std::vector<double> m(3 * c.q);
    // The modulo reuses the entries of x when 3q exceeds its length, and the -0.25 * j term keeps
    // entries that share an x value apart.
    for (std::size_t j = 0; j < m.size(); ++j) m[j] = 0.8 * c.x[j % c.x.size()] - 0.25 * j;
    return m;
  }
  static Dense unpacked(const std::vector<double>& m, int q) {
    Dense M(q, 3);
    for (int k = 1; k <= 3; ++k)
      for (int r = 1; r <= q; ++r) M(r, k) = m[(k - 1) * q + r - 1];
    return M;
  }

 private:
  std::vector<double> saved_;
  int savedBasis_ = 0;
};

TEST_P(TessaronDirect, VarianceObjectives) {
  const VariancePoint& c = GetParam();
  build(c.q);
  std::vector<double> x = c.x;
  const Dense Psi = psiFromFactor(c.x, c.q);
  // The last packed entry is sigma, not its square.
  const double sigma2 = c.x.back() * c.x.back();
  const Dense means = dense(::mumat);

  EXPECT_TRUE(relativelyNear(Qvarpar(x.data()), direct_->objective(Psi, sigma2, means)));
  EXPECT_TRUE(relativelyNear(Qpsilasso(x.data()),
                             0.7 * pairwiseDistanceSum(means, 3) -
                                 direct_->logDensity(Psi, sigma2, means)));

  // The spline layout: L, tau, sigma.
  ::nbasispen = 5;
  ::gammapensquare = 2.3;
  // Tau goes between the factor and sigma. With tau = 0.6 the penalty below uses tau squared =
  // 0.36, and nvarpar grows by one to match the longer vector.
  std::vector<double> withTau(c.x.begin(), c.x.end() - 1);
  withTau.push_back(0.6);
  withTau.push_back(c.x.back());
  ::nvarpar += 1;
  EXPECT_TRUE(relativelyNear(QvarparAMM(withTau.data()),
                             5 * std::log(0.36) + 2.3 / 0.36 +
                                 direct_->objective(Psi, sigma2, means)));
  ::nvarpar -= 1;
  EXPECT_EQ(x, c.x);
}

TEST_P(TessaronDirect, MeansObjectiveInsideAndOutsideASearch) {
  const VariancePoint& c = GetParam();
  build(c.q);
  std::vector<double> m = candidate(c);
  const auto expected = [&](const std::vector<double>& at) {
    const Dense M = unpacked(at, c.q);
    return 0.5 * direct_->quadratic(Psi0_, sigma0_, M) + 0.7 * pairwiseDistanceSum(M, 3);
  };
  EXPECT_TRUE(relativelyNear(Qmulasso(m.data()), expected(m)));
  {
    const SearchStatistics<MeansStatistics> search;
    EXPECT_TRUE(relativelyNear(Qmulasso(m.data()), expected(m)));
    // A second point under the same statistics object shows that the result follows the argument
    // and is not kept from the first call.
    std::vector<double> other = m;
    for (double& e : other) e = -2.0 * e + 0.1;
    EXPECT_TRUE(relativelyNear(Qmulasso(other.data()), expected(other)));
  }
}

INSTANTIATE_TEST_SUITE_P(MixedDesigns, TessaronDirect, ::testing::ValuesIn(variancePoints()));

}  // namespace
}  // namespace emtest
