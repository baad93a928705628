// Wembric's variance and means objectives, which evaluate from sufficient
// statistics, against their direct n_i x n_i values on mixed designs, with
// regular and singular Psi for q = 1, 2, 3.
#include "../emsteps/designs.h"
#include "meansstatistics.h"
#include "objectives.h"
#include "searchstatistics.h"

namespace emtest {
namespace {

// Saves the global ::lambdafactor before setting the weight 0.7 and puts it back before the base
// teardown, so the value does not leak into later tests.
class WembricDirect : public MixedDesignTest {
 protected:
  void SetUp() override {
    MixedDesignTest::SetUp();
    saved_ = ::lambdafactor;
    ::lambdafactor = 0.7;
  }
  void TearDown() override {
    ::lambdafactor = saved_;
    MixedDesignTest::TearDown();
  }

 private:
  double saved_ = 0.0;
};

TEST_P(WembricDirect, VarianceObjectives) {
  const VariancePoint& c = GetParam();
  build(c.q);
  std::vector<double> x = c.x;
  const Dense means = dense(::mumat);
  // The last entry of c.x is sigma, squared here; the entries before it are the packed factor of
  // Psi.
  const double S = direct_->logDensity(psiFromFactor(c.x, c.q), c.x.back() * c.x.back(), means);
  EXPECT_TRUE(relativelyNear(Qgamma(x.data()), -S));
  EXPECT_TRUE(relativelyNear(Qvarpar(x.data()), 0.7 * pairwiseDistanceSum(means, 3) - S));
}

TEST_P(WembricDirect, MeansObjectiveInsideAndOutsideASearch) {
  const VariancePoint& c = GetParam();
  build(c.q);
  std::vector<double> m(3 * c.q);
  // The index wraps when there are more means than entries in c.x; the falling term keeps repeated
  // entries apart.
  for (std::size_t j = 0; j < m.size(); ++j) m[j] = 0.8 * c.x[j % c.x.size()] - 0.25 * j;
  const auto expected = [&](const std::vector<double>& at) {
    Dense M(c.q, 3);
    // Means lie column by column: with q = 2, M(1, 3) is at[4].
    for (int k = 1; k <= 3; ++k)
      for (int r = 1; r <= c.q; ++r) M(r, k) = at[(k - 1) * c.q + r - 1];
    return 0.7 * pairwiseDistanceSum(M, 3) - direct_->logDensity(Psi0_, sigma0_, M);
  };
  EXPECT_TRUE(relativelyNear(Qmu(m.data()), expected(m)));
  const SearchStatistics<MeansStatistics> search;
  // Shift 0.0 repeats the point evaluated before the search object existed. A common shift leaves
  // the column differences alone, so only the density part changes.
  for (double shift : {0.0, 1.5, -3.0}) {
    std::vector<double> at = m;
    for (double& e : at) e += shift;
    EXPECT_TRUE(relativelyNear(Qmu(at.data()), expected(at))) << shift;
  }
}

INSTANTIATE_TEST_SUITE_P(MixedDesigns, WembricDirect, ::testing::ValuesIn(variancePoints()));

}  // namespace
}  // namespace emtest
