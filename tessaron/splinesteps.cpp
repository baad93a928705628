#include "splinesteps.h"

#include <cmath>

#include "errors.h"
#include "modulestate.h"
#include "stepmarker.h"
#include "tessaronstate.h"

using NEWMAT::ColumnVector;
using NEWMAT::IdentityMatrix;
using NEWMAT::Matrix;

const char* const kTau2Error = "tau2 < 10^{-100}! Take a higher starting value for tau2!";

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kSmallestTau2 = 1e-100;

// e_i = (y_i - X_i beta) - C_i c - sum_k (pimat(i,k) Z_i) mu_k: subject i's
// response freed of everything but the block being solved for.
ColumnVector partialResidual(const SubjectData& data, int i, const ColumnVector& beta,
                             const Matrix& C, const ColumnVector& c) {
  ColumnVector e = (data.yList[i] - data.XList[i] * beta) - C * c;
  for (int k = 1; k <= N; ++k) e -= (pimat(i + 1, k) * data.ZList[i]) * mumat.Column(k);
  return e;
}

}  // namespace

PenalizedSpline::PenalizedSpline(const Matrix& Wu_, const Matrix& Wp_, const ColumnVector& betau_,
                                 const ColumnVector& gamma_, double tau2_)
    : Wu(Wu_), Wp(Wp_), betau(betau_), gamma(gamma_), a(Wu_ * betau_ + Wp_ * gamma_), tau2(tau2_) {}

void PenalizedSpline::updateCoefficients(const SubjectData& data, const ColumnVector& beta) {
  const int nunpen = Wu.Ncols(), npen = Wp.Ncols();
  const StepMarker marker("the spline-coefficient step");

  // An empty unpenalized block has nothing to solve (and newmat cannot
  // factor a 0 x 0 matrix): betau stays the empty vector.
  if (nunpen > 0) {
    Matrix Au(nunpen, nunpen);
    Au = 0.0;
    ColumnVector ru(nunpen);
    ru = 0.0;
    for (int i = 0; i < n; ++i) {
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
  for (int i = 0; i < n; ++i) {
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

void PenalizedSpline::updateTau2() {
  tau2 = gammapensquare / static_cast<double>(nbasispen);
  if (tau2 < kSmallestTau2) throw RError(kTau2Error);
}

double PenalizedSpline::penalty() const {
  return (gammapensquare / tau2 + std::log(tau2 * kTwoPi) * nbasispen) * (-0.5);
}
