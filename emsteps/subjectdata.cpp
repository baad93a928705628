#include "subjectdata.h"

#include <cmath>
#include <string>

#include "errors.h"
#include "modulestate.h"

using NEWMAT::ColumnVector;
using NEWMAT::Matrix;

namespace {

unsigned long long madeSoFar = 0;

// Stacked data that does not add up would otherwise surface as an index error
// deep in the fit, or not at all when the sizes fall short of the rows.
std::vector<int> checkedSizes(int n, const ColumnVector& groupsizes, int rows,
                              const Matrix& X, const Matrix& Zall, const Matrix* B) {
  if (groupsizes.Nrows() < n)
    throw RError("groupsizes has " + std::to_string(groupsizes.Nrows()) +
                 " entries, fewer than the " + std::to_string(n) + " subjects");
  std::vector<int> sizes(n);
  long total = 0;
  for (int i = 1; i <= n; ++i) {
    const double g = groupsizes(i);
    if (!std::isfinite(g) || g < 1.0 || g > 2147483647.0)
      throw RError("groupsizes entry " + std::to_string(i) +
                   " must be a finite count of at least 1");
    sizes[i - 1] = static_cast<int>(g);  // truncation toward zero, as documented
    total += sizes[i - 1];
  }
  auto mismatch = [total](const char* what, int r) {
    if (total != r)
      throw RError("the groupsizes add up to " + std::to_string(total) + " rows but " + what +
                   " has " + std::to_string(r));
  };
  mismatch("y", rows);
  mismatch("X", X.Nrows());
  mismatch("Zall", Zall.Nrows());
  if (B) mismatch("B", B->Nrows());
  return sizes;
}

}  // namespace

SubjectData::SubjectData(int n, const ColumnVector& groupsizes, const ColumnVector& yAll,
                         const Matrix& XAll, const Matrix& Zall, const Matrix& Psi,
                         double sigma2, const Matrix* B, const ColumnVector* startBeta)
    : size(checkedSizes(n, groupsizes, yAll.Nrows(), XAll, Zall, B)),
      start(n),
      yList(n),
      XList(n),
      ZList(n),
      BList(B ? n : 0),
      VInvList(n),
      yWorkList(n),
      y(yAll),
      X(XAll),
      serial_(++madeSoFar) {
  int s = 0;
  for (int i = 0; i < n; ++i) {
    start[i] = s;
    const int first = s + 1, last = s + size[i];
    yList[i] = yAll.Rows(first, last);
    XList[i] = XAll.Rows(first, last);
    ZList[i] = Zall.Rows(first, last);
    if (B) BList[i] = B->Rows(first, last);
    s += size[i];
  }
  factors.group(ZList);
  formPrecisions(Psi, sigma2);
  if (startBeta) cutWorkingResponseFromBeta(*startBeta);
  // Published only once nothing here can throw any more: a constructor that
  // throws runs no destructor, which would leave the pointers dangling.
  ::Z = ZList.data();
  ::yWork = yWorkList.data();
  ::VInv = VInvList.data();
  stateRevision.data = serial_;
}

SubjectData::~SubjectData() {
  ::Z = nullptr;
  ::yWork = nullptr;
  ::VInv = nullptr;
  stateRevision.data = 0;
}

void SubjectData::formPrecisions(const Matrix& Psi, double sigma2) {
  stateWritten();
  factors.formPrecisions(Psi, sigma2, VInvList);
}

void SubjectData::cutWorkingResponse(const ColumnVector& stacked) {
  stateWritten();
  for (int i = 0; i < subjects(); ++i) yWorkList[i] = stacked.Rows(start[i] + 1, start[i] + size[i]);
}

void SubjectData::cutWorkingResponseFromBeta(const ColumnVector& beta) {
  // In place, row by row: the steps cut it several times per iteration.
  const int p = X.Ncols();
  if (beta.Nrows() != p) throw NEWMAT::IncompatibleDimensionsException(X, beta);
  stateWritten();
  const double* b = beta.Store();
  for (int i = 0; i < subjects(); ++i) {
    ColumnVector& w = yWorkList[i];
    if (w.Nrows() != size[i]) w.ReSize(size[i]);
    const double* x = X.Store() + static_cast<std::size_t>(start[i]) * p;
    const double* yi = y.Store() + start[i];
    double* out = w.Store();
    for (int j = 0; j < size[i]; ++j) {
      double s = 0.0;
      for (int c = 0; c < p; ++c) s += x[j * p + c] * b[c];
      out[j] = yi[j] - s;
    }
  }
}
