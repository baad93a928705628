// The per-subject pieces of the stacked data, owned by one fit call. While the
// object lives, the module-state pointers Z, yWork and VInv borrow its arrays
// and stateRevision.data holds its serial; its destructor resets them, however
// the call ends. The members below that write yWorkList or VInvList advance
// stateRevision; other code that writes them must call stateWritten() too.
#pragma once

#include <vector>

#include <newmat/newmat.h>

#include "marginalfactors.h"
#include "stepwork.h"

class SubjectData {
 public:
  // splitBySubject: cuts y, X, Zall (and B, for the additive fit) into the
  // pieces of n subjects of groupsizes(i) rows each, after checking that the
  // sizes fit the stacked data, and forms each subject's inverse marginal
  // covariance from Psi and sigma2. With startBeta, yWork is filled too.
  SubjectData(int n, const NEWMAT::ColumnVector& groupsizes, const NEWMAT::ColumnVector& y,
              const NEWMAT::Matrix& X, const NEWMAT::Matrix& Zall, const NEWMAT::Matrix& Psi,
              double sigma2, const NEWMAT::Matrix* B = nullptr,
              const NEWMAT::ColumnVector* startBeta = nullptr);
  ~SubjectData();
  SubjectData(const SubjectData&) = delete;
  SubjectData& operator=(const SubjectData&) = delete;

  int subjects() const { return static_cast<int>(size.size()); }
  // Distinct for every object made in the process, so that work formed from
  // one call's data is never taken for another's, even at the same address.
  unsigned long long serial() const { return serial_; }

  // VInv(i) = (Z_i Psi Z_i' + sigma2 I)^-1 for every subject.
  void formPrecisions(const NEWMAT::Matrix& Psi, double sigma2);
  // yWork(i) = subject i's rows of `stacked` (a residual over all rows).
  void cutWorkingResponse(const NEWMAT::ColumnVector& stacked);
  // yWork(i) = y_i - X_i beta.
  void cutWorkingResponseFromBeta(const NEWMAT::ColumnVector& beta);

  // Subject i is 0-based here, as in the published arrays.
  std::vector<int> size;   // n_i
  std::vector<int> start;  // rows before subject i
  std::vector<NEWMAT::ColumnVector> yList;
  std::vector<NEWMAT::Matrix> XList;
  std::vector<NEWMAT::Matrix> ZList;
  std::vector<NEWMAT::Matrix> BList;
  std::vector<NEWMAT::SymmetricMatrix> VInvList;
  std::vector<NEWMAT::ColumnVector> yWorkList;
  NEWMAT::ColumnVector y;  // the stacked data, for the residuals over all rows
  NEWMAT::Matrix X;

  // The factors behind VInvList, written with it by formPrecisions.
  MarginalFactors factors;

  // The work arrays of the per-iteration steps. Steps that read the data
  // only still write their work arrays, hence a const accessor.
  StepWork& work() const { return work_; }

 private:
  unsigned long long serial_;
  mutable StepWork work_;
};
