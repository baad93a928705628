// The penalized-spline term B_i a of the additive mixed model, in mixed-model
// form a = Wu betau + Wp gamma with gamma ~ N(0, tau2 I): the coefficient
// step, the closed-form spline variance, the log density of gamma, and the
// responses freed of the spline term that the other steps of a pass fit.
#pragma once

#include <cstddef>
#include <vector>

#include <newmat/newmat.h>

#include "stepwork.h"
#include "subjectdata.h"

extern const char* const kTau2Error;  // "tau2 < 10^{-100}! Take a higher starting value for tau2!"

// The work arrays of one block of the coefficient step (see stepwork.h).
struct SplineBlockWork {
  WorkArray precision;     // VInv_i in full
  WorkArray designTimesP;  // D_i' VInv_i, D_i the block's design
  WorkArray residual;      // y_i freed of all but the block
};

class PenalizedSpline {
 public:
  // a is formed from the start betau and gamma. Wu is nbasis x nunpen, Wp is
  // nbasis x nbasispen, and the module-state nbasispen is their column count.
  PenalizedSpline(const NEWMAT::Matrix& Wu, const NEWMAT::Matrix& Wp,
                  const NEWMAT::ColumnVector& betau, const NEWMAT::ColumnVector& gamma,
                  double tau2);

  // updateSplineCoefficients: one block-coordinate step of penalized
  // generalised least squares, the component means mixed by pimat:
  //   betau = [sum U_i' VInv_i U_i]^-1 sum U_i' VInv_i (y_i - X_i beta - P_i gamma - Z_i m_i)
  //   gamma = [I/tau2 + sum P_i' VInv_i P_i]^-1
  //           sum P_i' VInv_i (y_i - X_i beta - U_i betau - Z_i m_i)
  // U_i = B_i Wu, P_i = B_i Wp, with the new betau and the tau2 of the previous
  // pass; then gammapensquare = gamma' gamma and a = Wu betau + Wp gamma.
  // U_i and P_i are formed at the first step on `data` and kept, the bases
  // and the blocks being fixed for a fit call; a step on another SubjectData
  // object (told apart by its serial) forms them anew.
  void updateCoefficients(const SubjectData& data, const NEWMAT::ColumnVector& beta);

  // updateTau2: tau2 = gammapensquare / nbasispen; below 1e-100 (a NaN does
  // not count) the fit cannot go on and RError(kTau2Error) is thrown.
  void updateTau2();

  // log N(gamma; 0, tau2 I) from gammapensquare and nbasispen.
  double penalty() const;

  // w_i = y_i - X_i beta - B_i a for every subject: the responses the cluster
  // means are fitted to. The vectors are kept here and refilled in place.
  const std::vector<NEWMAT::ColumnVector>& meanResponses(const SubjectData& data,
                                                         const NEWMAT::ColumnVector& beta);

  // yWork_i = y_i - X_i beta - B_i a - Z_i mbar, in place.
  void cutWorkingResponse(SubjectData& data, const NEWMAT::ColumnVector& beta,
                          const NEWMAT::ColumnVector& mbar) const;

  NEWMAT::Matrix Wu, Wp;
  NEWMAT::ColumnVector betau, gamma, a;
  double tau2;

 private:
  void formBlockDesigns(const SubjectData& data);

  // B_i Wu and B_i Wp, subject after subject in the stacked row order, row-major.
  std::vector<double> unpenalized_, penalized_;
  std::vector<std::size_t> firstRow_;  // per subject
  unsigned long long designsOf_ = 0;  // serial of the data they were formed from
  std::vector<NEWMAT::ColumnVector> meanResponses_;
  SplineBlockWork blockWork_;
};
