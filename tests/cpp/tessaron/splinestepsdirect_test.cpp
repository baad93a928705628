// The spline steps of the additive fit, which work on plain arrays, against
// the same steps written directly in newmat's matrix expressions, on
// unbalanced subjects (some sharing a design, one of a single row) with q =
// 1, 2, 3: the coefficient step before and after the precisions, weights and
// means change, the responses the cluster means are fitted to, the working
// response, and the errors of a singular or mismatched problem.
#include <memory>
#include <string>

#include "../emsteps/designs.h"
#include "splinestate.h"
#include "splinesteps.h"

namespace emtest {
namespace {

using NEWMAT::IdentityMatrix;

// The coefficient step as the matrix expressions of its definition.
struct DirectSpline {
  Matrix Wu, Wp;
  ColumnVector betau, gamma, a;
  double tau2;
  double gammapensquare = 0.0;

  static ColumnVector partialResidual(const SubjectData& data, int i, const ColumnVector& beta,
                                      const Matrix& C, const ColumnVector& c) {
    ColumnVector e = (data.yList[i] - data.XList[i] * beta) - C * c;
    for (int k = 1; k <= ::N; ++k) e -= (::pimat(i + 1, k) * data.ZList[i]) * ::mumat.Column(k);
    return e;
  }

  void step(const SubjectData& data, const ColumnVector& beta) {
    const int nunpen = Wu.Ncols(), npen = Wp.Ncols();
    if (nunpen > 0) {
      Matrix Au(nunpen, nunpen);
      Au = 0.0;
      ColumnVector ru(nunpen);
      ru = 0.0;
      for (int i = 0; i < ::n; ++i) {
        const Matrix U = data.BList[i] * Wu, P = data.BList[i] * Wp;
        const ColumnVector e = partialResidual(data, i, beta, P, gamma);
        const Matrix W = U.t() * data.VInvList[i];
        Au += W * U;
        ru += W * e;
      }
      betau = Au.i() * ru;
    }
    Matrix Ap = IdentityMatrix(npen) * (1.0 / tau2);
    ColumnVector rp(npen);
    rp = 0.0;
    for (int i = 0; i < ::n; ++i) {
      const Matrix U = data.BList[i] * Wu, P = data.BList[i] * Wp;
      const ColumnVector e = partialResidual(data, i, beta, U, betau);
      const Matrix W = P.t() * data.VInvList[i];
      Ap += W * P;
      rp += W * e;
    }
    gamma = Ap.i() * rp;
    gammapensquare = gamma.SumSquare();
    a = Wu * betau + Wp * gamma;
  }
};

// Elementwise within rel times the largest element of `expected`.
void expectClose(const ColumnVector& got, const ColumnVector& expected, const char* what,
                 double rel = 1e-12) {
  ASSERT_EQ(got.Nrows(), expected.Nrows()) << what;
  const double scale = expected.Nrows() > 0 ? expected.MaximumAbsoluteValue() : 0.0;
  for (int j = 1; j <= got.Nrows(); ++j)
    EXPECT_LE(std::fabs(got(j) - expected(j)), rel * scale)
        << what << "(" << j << "): " << got(j) << " against " << expected(j);
}

Matrix fromDense(const Dense& D) {
  Matrix M(D.r, D.c);
  for (int r = 1; r <= D.r; ++r)
    for (int c = 1; c <= D.c; ++c) M(r, c) = D(r, c);
  return M;
}

struct SplineCase {
  const char* name;
  int q;
  int nunpen;  // 0 or 2 columns of Wu
};

void PrintTo(const SplineCase& c, std::ostream* os) { *os << c.name; }

// The mixed designs with a spline basis of five columns (a line, two hinges
// in t, and a column that varies between rows of equal t, so that subjects
// of one Z still differ in B), Wu and Wp mixing its columns, three
// components and pimat rows that do not sum to 1.
class SplineStepsDirect : public SplineStepsState, public ::testing::WithParamInterface<SplineCase> {
 protected:
  void TearDown() override {
    data_.reset();
    SplineStepsState::TearDown();
  }

  void build(int q, int nunpen) {
    data_.reset();
    d_ = std::make_unique<MixedDesigns>(q);
    setState(d_->subjects(), 3, q, mixedMeans(q));
    ::pimat = mixedPosteriors();
    B_ = basis(1.0);
    const Matrix Wu2 = mat(5, 2, {1.0, 0.2, 0.3, 1.0, -0.1, 0.4, 0.0, 0.2, 0.5, -0.3});
    Wu_ = nunpen == 2 ? Wu2 : Matrix(5, 0);
    Wp_ = mat(5, 3, {0.2, -0.1, 0.0, 0.1, 0.3, 0.2, 1.0, 0.0, 0.4, -0.4, 1.0, 0.1, 0.3, 0.2, 1.0});
    ::nbasispen = 3;
    const Matrix Psi = fromDense(psiFromFactor({0.9, 0.2, 0.4, 0.1, -0.1, 0.2}, q));
    data_ = std::make_unique<SubjectData>(d_->subjects(), d_->groupsizes, d_->y, d_->X, d_->Zall,
                                          Psi, 0.45, &B_);
  }

  // lineScale multiplies the line's two columns.
  Matrix basis(double lineScale) const {
    const int rows = d_->y.Nrows();
    Matrix B(rows, 5);
    for (int r = 1; r <= rows; ++r) {
      const double t = d_->X(r, 2);
      B(r, 1) = lineScale;
      B(r, 2) = lineScale * t;
      B(r, 3) = t > 1.0 ? t - 1.0 : 0.0;
      B(r, 4) = t > 2.5 ? t - 2.5 : 0.0;
      B(r, 5) = std::sin(1.3 * r);
    }
    return B;
  }

  ColumnVector startBetau() const {
    return Wu_.Ncols() == 2 ? col({0.7, -0.2}) : ColumnVector(0);
  }

  std::unique_ptr<MixedDesigns> d_;
  std::unique_ptr<SubjectData> data_;
  Matrix B_, Wu_, Wp_;
  const ColumnVector beta_ = col({0.4, 0.3});

 private:
};

TEST_P(SplineStepsDirect, StepsAgreeWithTheMatrixExpressions) {
  const SplineCase& c = GetParam();
  build(c.q, c.nunpen);
  const ColumnVector gamma0 = col({0.3, -0.2, 0.5});
  PenalizedSpline spline(Wu_, Wp_, startBetau(), gamma0, 0.7);
  DirectSpline direct{Wu_, Wp_, startBetau(), gamma0, Wu_ * startBetau() + Wp_ * gamma0, 0.7};

  // Two steps, the precisions, weights, means and tau2 changing between
  // them as a pass of the fit changes them: nothing that depends on them
  // may be kept from one step to the next.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    spline.updateCoefficients(*data_, beta_);
    direct.step(*data_, beta_);
    expectClose(spline.betau, direct.betau, "betau");
    expectClose(spline.gamma, direct.gamma, "gamma");
    expectClose(spline.a, direct.a, "a");
    EXPECT_NEAR(::gammapensquare, direct.gammapensquare, 1e-12 * direct.gammapensquare);

    const std::vector<ColumnVector>& w = spline.meanResponses(*data_, beta_);
    ASSERT_EQ(static_cast<int>(w.size()), d_->subjects());
    for (int i = 0; i < d_->subjects(); ++i)
      expectClose(w[i], data_->yList[i] - data_->XList[i] * beta_ - data_->BList[i] * spline.a,
                  ("w_" + std::to_string(i)).c_str());

    ColumnVector mbar(c.q);
    for (int r = 1; r <= c.q; ++r) mbar(r) = 0.25 * r - 0.6 * pass;
    spline.cutWorkingResponse(*data_, beta_, mbar);
    const ColumnVector stacked = d_->y - d_->X * beta_ - B_ * spline.a - d_->Zall * mbar;
    for (int i = 0; i < d_->subjects(); ++i)
      expectClose(data_->yWorkList[i],
                  stacked.Rows(data_->start[i] + 1, data_->start[i] + data_->size[i]),
                  ("yWork_" + std::to_string(i)).c_str());

    data_->formPrecisions(fromDense(psiFromFactor({1.3, -0.3, 0.6, 0.2, 0.1, 0.35}, c.q)), 0.8);
    ::pimat = ::pimat * 0.5;
    ::pimat(2, 2) = 0.9;
    ::mumat *= -1.5;
    spline.tau2 = direct.tau2 = 2.4;
  }
}

INSTANTIATE_TEST_SUITE_P(SplineSteps, SplineStepsDirect,
                         ::testing::Values(SplineCase{"q1", 1, 2}, SplineCase{"q2", 2, 2},
                                           SplineCase{"q3", 3, 2},
                                           SplineCase{"q2NoUnpenalized", 2, 0}),
                         [](const ::testing::TestParamInfo<SplineCase>& info) {
                           return info.param.name;
                         });

class SplineStepsDirectErrors : public SplineStepsDirect {};

TEST_F(SplineStepsDirectErrors, EachDataSetSteppedOnGetsItsOwnBlockDesigns) {
  build(2, 2);
  // The same subjects with the line of the basis rescaled: B_i Wu and B_i Wp
  // of one data set would give other coefficients on the other.
  const Matrix B3 = basis(3.0);
  SubjectData other(d_->subjects(), d_->groupsizes, d_->y, d_->X, d_->Zall,
                    fromDense(psiFromFactor({0.9, 0.2, 0.4}, 2)), 0.45, &B3);
  const ColumnVector gamma0 = col({0.3, -0.2, 0.5});
  PenalizedSpline spline(Wu_, Wp_, startBetau(), gamma0, 0.7);
  DirectSpline direct{Wu_, Wp_, startBetau(), gamma0, spline.a, 0.7};
  for (const SubjectData* data : {data_.get(), &other, data_.get()}) {
    spline.updateCoefficients(*data, beta_);
    direct.step(*data, beta_);
    expectClose(spline.betau, direct.betau, "betau");
    expectClose(spline.gamma, direct.gamma, "gamma");
    expectClose(spline.meanResponses(*data, beta_)[4],
                data->yList[4] - data->XList[4] * beta_ - data->BList[4] * direct.a, "w_4");
  }
}

TEST_F(SplineStepsDirectErrors, SingularAndMismatchedProblemsFailAsTheMatrixExpressions) {
  build(2, 2);
  const ColumnVector gamma0 = col({0.3, -0.2, 0.5});
  // A zero column of Wu makes sum U_i' VInv_i U_i exactly singular.
  Wu_.Column(2) = 0.0;
  PenalizedSpline singular(Wu_, Wp_, startBetau(), gamma0, 0.7);
  DirectSpline direct{Wu_, Wp_, startBetau(), gamma0, singular.a, 0.7};
  EXPECT_THROW(direct.step(*data_, beta_), NEWMAT::SingularException);
  EXPECT_THROW(singular.updateCoefficients(*data_, beta_), NEWMAT::SingularException);

  // A beta of the wrong length, in each step that subtracts X_i beta.
  PenalizedSpline spline(Wp_, Wp_, col({0.1, 0.2, 0.3}), gamma0, 0.7);
  const ColumnVector beta3 = col({0.4, 0.3, 0.1});
  EXPECT_THROW(spline.updateCoefficients(*data_, beta3), NEWMAT::IncompatibleDimensionsException);
  EXPECT_THROW(spline.meanResponses(*data_, beta3), NEWMAT::IncompatibleDimensionsException);
  EXPECT_THROW(spline.cutWorkingResponse(*data_, beta3, col({0.0, 0.0})),
               NEWMAT::IncompatibleDimensionsException);
  // An mbar of the wrong length for Z_i.
  EXPECT_THROW(spline.cutWorkingResponse(*data_, beta_, col({0.0, 0.0, 0.0})),
               NEWMAT::IncompatibleDimensionsException);
}

}  // namespace
}  // namespace emtest
