// The variance and means objectives formed from sufficient statistics against
// their direct n_i x n_i values on mixed designs, inside and outside a search;
// that a finished search leaves nothing behind; sigma = 0.
#include <functional>
#include <stdexcept>

#include "designs.h"
#include "meansstatistics.h"
#include "searchstatistics.h"
#include "variancestatistics.h"

namespace emtest {
namespace {

using SufficientStatistics = MixedDesignTest;

// The packed factor and the assembled Psi go through separate overloads, and both are held to one
// reference value, so a fault in either shows up on its own.
TEST_P(SufficientStatistics, VarianceFormsMatchTheDirectValues) {
  const VariancePoint& c = GetParam();
  build(c.q);
  const Dense Psi = psiFromFactor(c.x, c.q);
  // The last packed entry is sigma, not the variance, so it is squared here and its sign has no
  // effect.
  const double sigma2 = c.x.back() * c.x.back();
  const Dense means = dense(::mumat);
  Matrix PsiMatrix(c.q, c.q);
  for (int r = 1; r <= c.q; ++r)
    for (int s = 1; s <= c.q; ++s) PsiMatrix(r, s) = Psi(r, s);

  const double objective = direct_->objective(Psi, sigma2, means);
  const double logDensity = direct_->logDensity(Psi, sigma2, means);
  EXPECT_TRUE(relativelyNear(expectedVarianceObjective(c.x.data(), sigma2), objective));
  EXPECT_TRUE(relativelyNear(expectedVarianceObjective(PsiMatrix, sigma2), objective));
  EXPECT_TRUE(relativelyNear(expectedLogDensityGivenMeans(c.x.data(), sigma2), logDensity));
  EXPECT_TRUE(relativelyNear(expectedLogDensityGivenMeans(PsiMatrix, sigma2), logDensity));
}

TEST_P(SufficientStatistics, StoredPrecisionLogDensityMatchesTheDirectValue) {
  const VariancePoint& c = GetParam();
  build(c.q);
  // The stored VInv are those of Psi0 and sigma0^2; the means are mumat or
  // others (columns beyond N are not read).
  EXPECT_TRUE(relativelyNear(expectedLogDensityGivenPrecisions(), direct_->logDensity(Psi0_, sigma0_, dense(::mumat))));
  // The index wraps modulo the length of x, so it stays in range for any q. The term 0.3 * k keeps
  // columns apart where the index repeats: with two entries in x, columns 1 and 3 of a row use the
  // same entry but differ by 0.6.
  Matrix other(c.q, 4);
  for (int r = 1; r <= c.q; ++r)
    for (int k = 1; k <= 4; ++k) other(r, k) = c.x[(r + k) % c.x.size()] - 0.3 * k;
  // The reference gets three columns only, so a statistic that read the fourth column of other
  // would no longer match it.
  Dense firstThree(c.q, 3);
  for (int r = 1; r <= c.q; ++r)
    for (int k = 1; k <= 3; ++k) firstThree(r, k) = other(r, k);
  EXPECT_TRUE(relativelyNear(expectedLogDensityGivenPrecisions(other), direct_->logDensity(Psi0_, sigma0_, firstThree)));
}

INSTANTIATE_TEST_SUITE_P(MixedDesigns, SufficientStatistics,
                         ::testing::ValuesIn(variancePoints()));

// ---------------------------------------------------------------- searches

struct Trial {
  double value, direct;
};
// The list outlives a single test, so the fixture clears it in SetUp. Its length also serves as
// the trial counter that gThrowAt is compared with.
std::vector<Trial>& trials() {
  static std::vector<Trial> t;
  return t;
}
// Borrowed from the fixture's direct_, because the objective is handed nothing but the packed
// point. It is null outside a running test of the fixture.
const DirectValues* gDirect = nullptr;
// One-based number of the trial that throws. The comparison value is at least 1, so 0 turns
// throwing off.
int gThrowAt = 0;

double checkedObjective(double* x) {
  // Throws before anything is evaluated or recorded: with gThrowAt = 4, three trials are in the
  // list when the fourth call fails.
  if (static_cast<int>(trials().size()) + 1 == gThrowAt) throw std::runtime_error("interrupted");
  const std::vector<double> packed(x, x + ::nvarpar);
  const double sigma2 = x[::nvarpar - 1] * x[::nvarpar - 1];
  const double value = expectedVarianceObjective(x, sigma2);
  // The reference is computed during the trial itself, from the means as they stand at that
  // moment.
  trials().push_back({value, gDirect->objective(psiFromFactor(packed, ::nrandom), sigma2,
                                                dense(::mumat))});
  return value;
}

class VarianceSearchStatistics : public MixedDesignTest {
 protected:
  void SetUp() override {
    MixedDesignTest::SetUp();
    trials().clear();
    gThrowAt = 0;
    build(2);
    // Taken after build(2), so that it points at the reference belonging to the design just built.
    gDirect = direct_.get();
  }
  void TearDown() override {
    // Cleared before the base class tears down, so the borrowed pointer does not outlast what it
    // points to.
    gDirect = nullptr;
    gThrowAt = 0;
    MixedDesignTest::TearDown();
  }
};

TEST_F(VarianceSearchStatistics, EveryTrialPointOfASearchMatchesTheDirectValue) {
  VarianceSearch search(::nvarpar);
  Matrix Psi;
  double sigma2 = 0.0;
  updateVarpar(search, checkedObjective, SearchSettings{1e-10, 1, 400}, *data_, Psi, sigma2);
  // Guards the loop below against passing on an empty or very short list of trials.
  ASSERT_GT(trials().size(), 50u);
  for (std::size_t t = 0; t < trials().size(); ++t)
    EXPECT_TRUE(relativelyNear(trials()[t].value, trials()[t].direct)) << "trial " << t;
}

TEST_F(VarianceSearchStatistics, NothingOfAFinishedSearchIsUsedAgain) {
  // A search that ends in an exception, then new working responses in the
  // same storage: the next evaluation must see them.
  VarianceSearch search(::nvarpar);
  Matrix Psi;
  double sigma2 = 0.0;
  // Three evaluations succeed first, so the search has already worked with its statistics when the
  // exception leaves it.
  gThrowAt = 4;
  EXPECT_THROW(updateVarpar(search, checkedObjective, SearchSettings{1e-10, 1, 400}, *data_,
                            Psi, sigma2),
               std::runtime_error);
  std::vector<double> x = {1.2, -0.4, 0.5, 0.6};
  // Round 0 checks the state after the search that threw, round 1 the state after the search that
  // ended normally at the foot of round 0.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < d_->subjects(); ++i) {
      // Scaling in place keeps address and size, so only the values reveal the change. The
      // reference copy is scaled alike; by round 1 both stand at 2.25 times the original
      // responses.
      data_->yWorkList[i] *= 1.5;
      for (double& e : direct_->yw[i]) e *= 1.5;
    }
    EXPECT_TRUE(relativelyNear(expectedVarianceObjective(x.data(), 0.36),
                               direct_->objective(psiFromFactor(x, 2), 0.36, dense(::mumat))));
    // The same after a search that ended normally.
    gThrowAt = 0;
    trials().clear();
    updateVarpar(search, checkedObjective, SearchSettings{1e-10, 1, 50}, *data_, Psi, sigma2);
  }
}

// A writer that rewrites state the statistics read in place, storage and
// sizes unchanged, while a search is open.
struct InPlaceRewrite {
  const char* what;
  std::function<void(SubjectData&)> rewrite;
  // Compared before and after the rewrite, to prove that the case really is one that an address
  // check could not detect.
  std::function<const double*(const SubjectData&)> storage;  // keeps its address
  bool precisions;  // VInv is rewritten, at kOtherPsi and kOtherSigma2
};

// Row by row, a symmetric 2 x 2 matrix with determinant 0.7 * 0.2 - 0.1 * 0.1 = 0.13, hence
// positive definite and valid as a covariance.
const std::vector<double> kOtherPsi = {0.7, 0.1, 0.1, 0.2};
constexpr double kOtherSigma2 = 0.3;

std::vector<InPlaceRewrite> inPlaceRewrites() {
  return {
      {"yWork cut from another beta",
       [](SubjectData& data) { data.cutWorkingResponseFromBeta(col({-0.6, 0.9})); },
       [](const SubjectData& data) { return data.yWorkList[0].Store(); }, false},
      {"VInv formed at other variances",
       [](SubjectData& data) { data.formPrecisions(mat(2, 2, kOtherPsi), kOtherSigma2); },
       [](const SubjectData& data) { return data.VInvList[0].Store(); }, true},
      {"pimat from an E-step",
       [](SubjectData& data) { updatePimat(data, col({0.4, 0.3}), col({0.5, 0.3, 0.2})); },
       [](const SubjectData&) { return ::pimat.Store(); }, false},
      {"mumat from the cluster-mean step",
       [](SubjectData& data) {
         updateClusterMeans(data, ClusterMeanStep{3, false, kSummatWarning});
       },
       [](const SubjectData&) { return ::mumat.Store(); }, false},
      {"components reordered",
       [](SubjectData&) {
         ColumnVector pi = col({0.2, 0.3, 0.5});
         reorderClusters(pi, pi);
       },
       [](const SubjectData&) { return ::mumat.Store(); }, false},
  };
}

TEST_F(VarianceSearchStatistics, ARewriteInPlaceDuringASearchIsSeen) {
  const std::vector<double> x = {1.2, -0.4, 0.5, 0.6};
  const double sigma2 = 0.36;
  for (const InPlaceRewrite& c : inPlaceRewrites()) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh design, whose stored precisions are again those of Psi0_ and
    // sigma0_.
    build(2);
    // These two objects keep a search of each kind open until the end of the loop body, so the
    // rewrite and both rounds of checks fall within their lifetime.
    const SearchStatistics<VarianceStatistics> varianceSearch;
    const SearchStatistics<MeansStatistics> meansSearch;
    // The variance objective takes its variances from x, while the log density relies on the
    // stored VInv. Only the second therefore needs to be told which variances those were formed
    // at.
    const auto expectDirectValues = [&](const Dense& storedPsi, double storedSigma2) {
      EXPECT_TRUE(relativelyNear(expectedVarianceObjective(x.data(), sigma2),
                                 direct_->objective(psiFromFactor(x, 2), sigma2, dense(::mumat))));
      EXPECT_TRUE(relativelyNear(expectedLogDensityGivenPrecisions(),
                                 direct_->logDensity(storedPsi, storedSigma2, dense(::mumat))));
    };
    // Without this call before the rewrite, the later check would form its statistics for the
    // first time and could not expose stale ones.
    expectDirectValues(Psi0_, sigma0_);  // forms the statistics of the search
    const double* before = c.storage(*data_);
    c.rewrite(*data_);
    ASSERT_EQ(c.storage(*data_), before);
    // The reference holds its own copies of the weights and working responses, so they are
    // refreshed whichever item was rewritten. The means need no refresh, as the lambda reads mumat
    // at each call.
    direct_->weights = dense(::pimat);
    for (int i = 0; i < d_->subjects(); ++i) direct_->yw[i] = vec(data_->yWorkList[i]);
    if (c.precisions)
      expectDirectValues(dense(mat(2, 2, kOtherPsi)), kOtherSigma2);
    else
      expectDirectValues(Psi0_, sigma0_);
  }
}

TEST_F(VarianceSearchStatistics, ZeroSigmaIsSingularWhereASubjectHasMoreRowsThanRandomEffects) {
  // V_i = Z_i Psi Z_i' has rank at most q: the matrix library's singular-matrix
  // error, for both forms.
  std::vector<double> x = {1.2, -0.4, 0.5, 0.0};
  // With q = 2, a subject with three rows has a 3 x 3 covariance of rank at most 2 once sigma2 is
  // 0, so it has no inverse and its log determinant is not finite.
  EXPECT_THROW(expectedVarianceObjective(x.data(), 0.0), NEWMAT::SingularException);
  EXPECT_THROW(expectedLogDensityGivenMeans(x.data(), 0.0), NEWMAT::SingularException);
}

}  // namespace
}  // namespace emtest
