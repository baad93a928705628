#include "splinesteps.h"

#include <cmath>

#include "errors.h"
#include "modulestate.h"
#include "smalldense.h"
#include "stepmarker.h"
#include "tessaronstate.h"

using NEWMAT::ColumnVector;
using NEWMAT::Matrix;

const char* const kTau2Error = "tau2 < 10^{-100}! Take a higher starting value for tau2!";

// The loops below form every product in the index order of the matrix
// expressions of the definition, and every difference in its order, so that
// a step gives their bits (where the compiler fuses no multiply-add), not
// only their value to rounding: a fit's path of trial points then does not
// depend on how its steps are written.

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kSmallestTau2 = 1e-100;

void requireProduct(const Matrix& M, const ColumnVector& v) {
  if (M.Ncols() != v.Nrows()) throw NEWMAT::IncompatibleDimensionsException(M, v);
}

void requireSubjects(const SubjectData& data, int subjects) {
  if (subjects > data.subjects() || static_cast<int>(data.BList.size()) != data.subjects())
    throw NEWMAT::ProgramException("the spline steps need the spline rows of every subject");
}

// out_l = (y_l - (X_i beta)_l) - (D c)_l for subject i's rows, D n_i x c.Nrows()
// row-major.
void responsesLess(const SubjectData& data, int i, const ColumnVector& beta, const double* D,
                   const ColumnVector& c, double* out) {
  const int ni = data.size[i], p = beta.Nrows(), nc = c.Nrows();
  requireProduct(data.XList[i], beta);
  const double* X = data.XList[i].Store();
  const double* y = data.yList[i].Store();
  const double* b = beta.Store();
  const double* cc = c.Store();
  for (int l = 0; l < ni; ++l) {
    double xb = 0.0;
    for (int j = 0; j < p; ++j) xb += X[l * p + j] * b[j];
    double dc = 0.0;
    for (int j = 0; j < nc; ++j) dc += D[l * nc + j] * cc[j];
    out[l] = (y[l] - xb) - dc;
  }
}

// e_i = (y_i - X_i beta) - D_i c - sum_k (pimat(i,k) Z_i) mu_k: subject i's
// response freed of everything but the block being solved for, the
// components taken one by one.
void partialResidual(const SubjectData& data, int i, const ColumnVector& beta, const double* D,
                     const ColumnVector& c, double* e) {
  responsesLess(data, i, beta, D, c, e);
  const Matrix& Zi = data.ZList[i];
  const int ni = data.size[i], q = Zi.Ncols();
  if (mumat.Nrows() != q) throw NEWMAT::IncompatibleDimensionsException(Zi, mumat);
  if (mumat.Ncols() < N) throw NEWMAT::IndexException(N, mumat);
  if (pimat.Nrows() <= i || pimat.Ncols() < N) throw NEWMAT::IndexException(i + 1, N, pimat);
  const double* Z = Zi.Store();
  const double* mu = mumat.Store();
  const double* weights = pimat.Store() + static_cast<std::size_t>(i) * pimat.Ncols();
  const int stride = mumat.Ncols();
  for (int k = 1; k <= N; ++k) {
    const double w = weights[k - 1];
    for (int l = 0; l < ni; ++l) {
      double s = 0.0;
      for (int r = 0; r < q; ++r) s += (w * Z[l * q + r]) * mu[r * stride + (k - 1)];
      e[l] -= s;
    }
  }
}

// One block of the step:
//   coef = [ridge I + sum_i D_i' VInv_i D_i]^-1 sum_i D_i' VInv_i e_i,
// e_i freed of the other block's O_i c. D and O hold the subjects' rows
// stacked (firstRow), coef.Nrows() and c.Nrows() columns.
void solveBlock(const SubjectData& data, const ColumnVector& beta, const double* D, double ridge,
                const double* O, const ColumnVector& c, const std::vector<std::size_t>& firstRow,
                SplineBlockWork& work, ColumnVector& coef) {
  const int cols = coef.Nrows(), nc = c.Nrows();
  Matrix A(cols, cols);
  A = 0.0;
  for (int j = 1; j <= cols; ++j) A(j, j) = ridge;
  ColumnVector r(cols);
  r = 0.0;
  const std::size_t rows = static_cast<std::size_t>(data.factors.maxRows());
  double* P = work.precision.of(rows * rows);
  double* W = work.designTimesP.of(rows * cols);
  double* e = work.residual.of(rows);
  double* Ast = A.Store();
  double* rst = r.Store();
  for (int i = 0; i < n; ++i) {
    const int ni = data.size[i];
    if (data.VInvList[i].Nrows() != ni)
      throw NEWMAT::IncompatibleDimensionsException(data.VInvList[i], data.ZList[i]);
    const double* Di = D + firstRow[i] * cols;
    partialResidual(data, i, beta, O + firstRow[i] * nc, c, e);
    expandSymmetric(data.VInvList[i], P);
    designTimesPrecision(Di, ni, cols, P, W);  // W_i = D_i' VInv_i
    for (int rr = 0; rr < cols; ++rr) {
      const double* Wr = W + static_cast<std::size_t>(rr) * ni;
      for (int cc = 0; cc < cols; ++cc) {
        double s = 0.0;
        for (int l = 0; l < ni; ++l) s += Wr[l] * Di[l * cols + cc];
        Ast[rr * cols + cc] += s;
      }
      double s = 0.0;
      for (int l = 0; l < ni; ++l) s += Wr[l] * e[l];
      rst[rr] += s;
    }
  }
  coef = A.i() * r;
}

// out = D W for the rows of D (rows x inner, row-major), W inner x cols.
void multiplyRows(const double* D, int rows, int inner, const Matrix& W, double* out) {
  const int cols = W.Ncols();
  const double* w = W.Store();
  for (int l = 0; l < rows; ++l)
    for (int c = 0; c < cols; ++c) {
      double s = 0.0;
      for (int j = 0; j < inner; ++j) s += D[l * inner + j] * w[j * cols + c];
      out[static_cast<std::size_t>(l) * cols + c] = s;
    }
}

}  // namespace

PenalizedSpline::PenalizedSpline(const Matrix& Wu_, const Matrix& Wp_, const ColumnVector& betau_,
                                 const ColumnVector& gamma_, double tau2_)
    : Wu(Wu_), Wp(Wp_), betau(betau_), gamma(gamma_), a(Wu_ * betau_ + Wp_ * gamma_), tau2(tau2_) {}

void PenalizedSpline::formBlockDesigns(const SubjectData& data) {
  const int subjects = data.subjects(), nunpen = Wu.Ncols(), npen = Wp.Ncols();
  firstRow_.assign(subjects + 1, 0);
  for (int i = 0; i < subjects; ++i) {
    const Matrix& Bi = data.BList[i];
    if (Bi.Ncols() != Wu.Nrows()) throw NEWMAT::IncompatibleDimensionsException(Bi, Wu);
    if (Bi.Ncols() != Wp.Nrows()) throw NEWMAT::IncompatibleDimensionsException(Bi, Wp);
    firstRow_[i + 1] = firstRow_[i] + data.size[i];
  }
  const std::size_t total = firstRow_[subjects];
  unpenalized_.assign(total * nunpen, 0.0);
  penalized_.assign(total * npen, 0.0);
  for (int i = 0; i < subjects; ++i) {
    const Matrix& Bi = data.BList[i];
    multiplyRows(Bi.Store(), data.size[i], Bi.Ncols(), Wu, &unpenalized_[firstRow_[i] * nunpen]);
    multiplyRows(Bi.Store(), data.size[i], Bi.Ncols(), Wp, &penalized_[firstRow_[i] * npen]);
  }
  designsOf_ = data.serial();
}

void PenalizedSpline::updateCoefficients(const SubjectData& data, const ColumnVector& beta) {
  const StepMarker marker("the spline-coefficient step");
  requireSubjects(data, n);
  if (designsOf_ != data.serial() || firstRow_.size() != static_cast<std::size_t>(data.subjects()) + 1)
    formBlockDesigns(data);
  if (gamma.Nrows() != Wp.Ncols()) throw NEWMAT::IncompatibleDimensionsException(Wp, gamma);
  if (betau.Nrows() != Wu.Ncols()) throw NEWMAT::IncompatibleDimensionsException(Wu, betau);

  // An empty unpenalized block has nothing to solve (and newmat cannot
  // factor a 0 x 0 matrix): betau stays the empty vector.
  if (Wu.Ncols() > 0)
    solveBlock(data, beta, unpenalized_.data(), 0.0, penalized_.data(), gamma, firstRow_,
               blockWork_, betau);
  solveBlock(data, beta, penalized_.data(), 1.0 / tau2, unpenalized_.data(), betau, firstRow_,
             blockWork_, gamma);

  gammapensquare = gamma.SumSquare();
  a = Wu * betau + Wp * gamma;
}

void PenalizedSpline::updateTau2() {
  tau2 = gammapensquare / static_cast<double>(nbasispen);
  if (tau2 < kSmallestTau2) throw RError(kTau2Error);
}

double PenalizedSpline::penalty() const {
  return (gammapensquare / tau2 + std::log(tau2 * kTwoPi) * nbasispen) * (-0.5);
}

const std::vector<ColumnVector>& PenalizedSpline::meanResponses(const SubjectData& data,
                                                                const ColumnVector& beta) {
  requireSubjects(data, n);
  if (static_cast<int>(meanResponses_.size()) != n) meanResponses_.resize(n);
  for (int i = 0; i < n; ++i) {
    requireProduct(data.BList[i], a);
    ColumnVector& w = meanResponses_[i];
    if (w.Nrows() != data.size[i]) w.ReSize(data.size[i]);
    responsesLess(data, i, beta, data.BList[i].Store(), a, w.Store());
  }
  return meanResponses_;
}

void PenalizedSpline::cutWorkingResponse(SubjectData& data, const ColumnVector& beta,
                                         const ColumnVector& mbar) const {
  const int subjects = data.subjects();
  requireSubjects(data, subjects);
  stateWritten();
  for (int i = 0; i < subjects; ++i) {
    requireProduct(data.BList[i], a);
    const Matrix& Zi = data.ZList[i];
    requireProduct(Zi, mbar);
    const int ni = data.size[i], q = Zi.Ncols();
    ColumnVector& w = data.yWorkList[i];
    if (w.Nrows() != ni) w.ReSize(ni);
    double* out = w.Store();
    responsesLess(data, i, beta, data.BList[i].Store(), a, out);
    const double* Z = Zi.Store();
    const double* m = mbar.Store();
    for (int l = 0; l < ni; ++l) {
      double s = 0.0;
      for (int r = 0; r < q; ++r) s += Z[l * q + r] * m[r];
      out[l] -= s;
    }
  }
}
