// Cutting the stacked data into subjects, the set-up precision matrices, the
// rejection of stacked data that does not add up, and the lifetime of the
// borrowed module-state pointers.
#include <stdexcept>

#include "fixture.h"

namespace emtest {
namespace {

// Fixture for the tests that take no parameter; each one calls setState with its own dimensions
// before it builds a SubjectData, because the arrays are published through module globals.
class SubjectDataTest : public ModuleStateTest {};

TEST_F(SubjectDataTest, CutsEverySubjectsRowsAndPublishesTheArrays) {
  setState(3, 1, 2, {0, 0});
  const Stacked d(2);
  const Matrix B = mat(7, 1, {10, 11, 12, 13, 14, 15, 16});
  SubjectData data(3, d.groupsizes, d.y, d.X, d.Zall, d.Psi, d.sigma2, &B);
  ASSERT_EQ(data.subjects(), 3);
  // Offsets count from 0, so sizes 2, 3 and 2 start at 0, 2 and 5.
  EXPECT_EQ(data.start, (std::vector<int>{0, 2, 5}));
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(vec(data.yList[i]), d.yi(i));
    EXPECT_EQ(dense(data.XList[i]).a, d.Xi(i).a);
    EXPECT_EQ(dense(data.ZList[i]).a, d.Zi(i).a);
    ASSERT_EQ(data.BList[i].Nrows(), d.sizes[i]);
    // Row r of B holds 9 + r and d.first(i) counts from 1, so the second subject, whose first row
    // is 3, must see 12.
    EXPECT_EQ(data.BList[i](1, 1), 10.0 + d.first(i) - 1);
  }
  // Addresses are compared, not contents: the globals borrow the object's own storage and are
  // valid only while it lives.
  EXPECT_EQ(::Z, data.ZList.data());
  EXPECT_EQ(::yWork, data.yWorkList.data());
  EXPECT_EQ(::VInv, data.VInvList.data());
}

TEST_F(SubjectDataTest, PrecisionTimesTheCovarianceIsTheIdentity) {
  for (int q : {1, 2}) {
    SCOPED_TRACE(q);
    setState(3, 1, q, std::vector<double>(q, 0.0));
    const Stacked d(q);
    SubjectData data(3, d.groupsizes, d.y, d.X, d.Zall, d.Psi, d.sigma2);
    for (int i = 0; i < 3; ++i) {
      // Multiplying back by the covariance tests the inverse without computing a second one to
      // compare with.
      const Dense P = times(dense(data.VInvList[i]), d.Vi(i));
      for (int r = 1; r <= P.r; ++r)
        for (int c = 1; c <= P.c; ++c) EXPECT_NEAR(P(r, c), r == c ? 1.0 : 0.0, 1e-12);
    }
  }
}

// Each size is truncated by itself: 3.99 and 4.0 give 3 + 4 = 7, the rows of y. Rounding would
// give 8 and the data would be rejected.
TEST_F(SubjectDataTest, GroupSizeIsTruncatedTowardZero) {
  setState(2, 1, 1, {0});
  const Stacked d(1);
  // 3.99 rows for the first subject are 3; the second starts at row 4.
  const ColumnVector sizes = col({3.99, 4.0});
  SubjectData data(2, sizes, d.y, d.X, d.Zall, d.Psi, d.sigma2);
  EXPECT_EQ(data.size, (std::vector<int>{3, 4}));
  EXPECT_EQ(data.start, (std::vector<int>{0, 3}));
  EXPECT_EQ(data.yList[1](1), d.y(4));
  EXPECT_EQ(data.VInvList[0].Nrows(), 3);
}

TEST_F(SubjectDataTest, StartBetaFillsTheWorkingResponse) {
  setState(3, 1, 1, {0});
  const Stacked d(1);
  const ColumnVector beta = col({0.5, -0.25});
  // The null pointer stands for no spline design, so that the start beta can follow it; the
  // working response is then y - X beta for each subject.
  SubjectData data(3, d.groupsizes, d.y, d.X, d.Zall, d.Psi, d.sigma2, nullptr, &beta);
  for (int i = 0; i < 3; ++i) {
    const std::vector<double> expected = minus(d.yi(i), times(d.Xi(i), vec(beta)));
    const std::vector<double> got = vec(data.yWorkList[i]);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t j = 0; j < got.size(); ++j) EXPECT_DOUBLE_EQ(got[j], expected[j]);
  }
}

TEST_F(SubjectDataTest, WithoutStartBetaTheWorkingResponseIsLeftToTheFit) {
  setState(3, 1, 1, {0});
  const Stacked d(1);
  SubjectData data(3, d.groupsizes, d.y, d.X, d.Zall, d.Psi, d.sigma2);
  // The list has an element per subject, but each is empty until a working response is cut.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(data.yWorkList[i].Nrows(), 0);
}

// One set of dimensions for the constructor; the row counts are separate so that a case can break
// a single agreement.
struct Inconsistent {
  const char* name;
  int n;
  std::vector<double> sizes;
  int yRows, xRows, zRows, bRows;  // bRows < 0: no spline rows
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of raw
// bytes.
void PrintTo(const Inconsistent& c, std::ostream* os) { *os << c.name; }

// The parameter comes through WithParamInterface because ModuleStateTest already brings in the
// test base class, which TestWithParam would add a second time.
class SubjectDataRejects : public ModuleStateTest,
                           public ::testing::WithParamInterface<Inconsistent> {};

TEST_P(SubjectDataRejects, InconsistentStackedDataBeforeCutting) {
  const Inconsistent& c = GetParam();
  setState(c.n, 1, 1, {0});
  ::Z = nullptr;
  ::yWork = nullptr;
  ::VInv = nullptr;
  auto rows = [](int r, int cols) {
    Matrix m(r, cols);
    m = 1.0;
    return m;
  };
  ColumnVector y(c.yRows);
  y = 1.0;
  // A negative bRows is clamped to 0 so that B can still be built; the constructor then gets a
  // null pointer instead of it.
  const Matrix X = rows(c.xRows, 2), Zall = rows(c.zRows, 1), B = rows(std::max(c.bRows, 0), 1);
  const Matrix Psi = mat(1, 1, {1.0});
  EXPECT_THROW(SubjectData(c.n, col(c.sizes), y, X, Zall, Psi, 1.0, c.bRows < 0 ? nullptr : &B),
               RError);
  // The globals were nulled before the call, so a rejected construction must leave them null.
  EXPECT_EQ(::Z, nullptr);
  EXPECT_EQ(::yWork, nullptr);
  EXPECT_EQ(::VInv, nullptr);
}

// The bad sizes are paired with row counts that match their truncated total, so the total cannot
// be what rejects them: 3 + -1 and 2 + 0 (from 0.99) both equal the 2 rows given.
INSTANTIATE_TEST_SUITE_P(
    SubjectData, SubjectDataRejects,
    ::testing::Values(
        Inconsistent{"FewerSizesThanSubjects", 3, {2, 2}, 4, 4, 4, -1},
        Inconsistent{"NaNSize", 2, {2, kNaN}, 4, 4, 4, -1},
        Inconsistent{"InfiniteSize", 2, {2, kInf}, 4, 4, 4, -1},
        Inconsistent{"ZeroSize", 2, {2, 0}, 2, 2, 2, -1},
        Inconsistent{"SizeTruncatingBelowOne", 2, {2, 0.99}, 2, 2, 2, -1},
        Inconsistent{"NegativeSize", 2, {3, -1}, 2, 2, 2, -1},
        Inconsistent{"TotalBelowRowsOfY", 2, {2, 2}, 5, 4, 4, -1},
        Inconsistent{"TotalAboveRowsOfY", 2, {2, 2}, 3, 4, 4, -1},
        Inconsistent{"RowsOfX", 2, {2, 2}, 4, 5, 4, -1},
        Inconsistent{"RowsOfZ", 2, {2, 2}, 4, 4, 3, -1},
        Inconsistent{"RowsOfSplineDesign", 2, {2, 2}, 4, 4, 4, 5}),
    [](const ::testing::TestParamInfo<Inconsistent>& info) { return info.param.name; });

TEST_F(SubjectDataTest, ConsistentDataWithSpareSizesIsAccepted) {
  // Entries of groupsizes beyond the n subjects are not read.
  setState(3, 1, 1, {0});
  const Stacked d(1);
  EXPECT_NO_THROW(SubjectData(3, col({2, 3, 2, kNaN}), d.y, d.X, d.Zall, d.Psi, d.sigma2));
}

TEST_F(SubjectDataTest, PointersAreResetWhenTheCallEndsByAnException) {
  setState(3, 1, 1, {0});
  const Stacked d(1);
  try {
    SubjectData data(3, d.groupsizes, d.y, d.X, d.Zall, d.Psi, d.sigma2);
    // Shows the pointer was set, so that finding it null later proves a reset. Unwinding destroys
    // data before the handler is entered.
    ASSERT_NE(::Z, nullptr);
    throw std::runtime_error("the fit fails after set-up");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(::Z, nullptr);
  EXPECT_EQ(::yWork, nullptr);
  EXPECT_EQ(::VInv, nullptr);
}

TEST_F(SubjectDataTest, ASingularSetUpCovarianceLeavesNoDanglingPointers) {
  // sigma2 = 0 with a rank-one Z Psi Z': the inversion inside set-up fails
  // after the arrays were made; the pointers must not outlive them.
  setState(3, 1, 1, {0});
  const Stacked d(1);
  ::Z = nullptr;
  ::yWork = nullptr;
  ::VInv = nullptr;
  // A constructor that throws normally leaves no finished object to destroy, so the reset cannot
  // rest on the destructor of a completed SubjectData alone.
  EXPECT_THROW(SubjectData(3, d.groupsizes, d.y, d.X, d.Zall, d.Psi, 0.0),
               NEWMAT::SingularException);
  EXPECT_EQ(::Z, nullptr);
  EXPECT_EQ(::yWork, nullptr);
  EXPECT_EQ(::VInv, nullptr);
}

TEST_F(SubjectDataTest, FormPrecisionsRebuildsFromNewVarianceParameters) {
  setState(3, 1, 2, {0, 0});
  Stacked d(2);
  SubjectData data(3, d.groupsizes, d.y, d.X, d.Zall, d.Psi, d.sigma2);
  // d is changed as well because d.Vi(i) below must give the covariance of the new parameters. The
  // new Psi is positive definite, with determinant 0.2 - 0.09 = 0.11.
  d.Psi = mat(2, 2, {2.0, -0.3, -0.3, 0.1});
  d.sigma2 = 0.2;
  // Only the variance parameters are passed; the Z_i cut at construction are used again.
  data.formPrecisions(d.Psi, d.sigma2);
  for (int i = 0; i < 3; ++i) {
    const Dense P = times(d.Vi(i), dense(data.VInvList[i]));
    for (int r = 1; r <= P.r; ++r)
      for (int c = 1; c <= P.c; ++c) EXPECT_NEAR(P(r, c), r == c ? 1.0 : 0.0, 1e-12);
  }
}

}  // namespace
}  // namespace emtest
