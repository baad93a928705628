/*
 * Runs the search over the packed variance parameters and evaluates the functions of Psi and
 * sigma2 tied to it. updateVarpar keeps a SearchStatistics object alive while nelmin runs, and the
 * evaluators reach their VarianceStatistics through the same template, which lets evaluations
 * within one search share a set. The public evaluators differ just in how Psi arrives and in which
 * form they request.
 */
#include "variance.h"

#include <optional>

#include "modulestate.h"
#include "searchstatistics.h"
#include "variancestatistics.h"
#include "stepmarker.h"

using NEWMAT::LowerTriangularMatrix;
using NEWMAT::Matrix;

namespace {

// Callers read nrandom * nrandom doubles through the result, so another shape has to stop here.
// The pointer borrows Psi's storage.
const double* squareStore(const Matrix& Psi) {
  if (Psi.Nrows() != nrandom || Psi.Ncols() != nrandom)
    throw NEWMAT::IncompatibleDimensionsException(Psi, mumat);
  return Psi.Store();
}

double atPsi(const Matrix& Psi, double sigma2, VarianceStatistics::Form form) {
  const double* psi = squareStore(Psi);
  std::optional<VarianceStatistics> local;
  return SearchStatistics<VarianceStatistics>::of(local).value(psi, sigma2, form);
}

double atFactor(const double* packedL, double sigma2, VarianceStatistics::Form form) {
  std::optional<VarianceStatistics> local;
  return SearchStatistics<VarianceStatistics>::of(local).valueFromFactor(packedL, sigma2, form);
}

}  // namespace

NEWMAT::ReturnMatrix unpackPsi(const double* x, int q) {
  // For q = 2, x = {2, 1, 3} gives L = [2 0; 1 3] and Psi = [4 2; 2 10]. The product form keeps
  // Psi symmetric and positive semidefinite wherever the search moves.
  LowerTriangularMatrix L(q);
  L << x;  // newmat loads a lower-triangular matrix row by row
  Matrix Psi = L * L.t();
  Psi.Release();
  return Psi.ForReturn();
}

void updateVarpar(VarianceSearch& search, Objective objective, const SearchSettings& settings,
                  SubjectData& data, Matrix& Psi, double& sigma2) {
  const StepMarker marker("the variance step");
  double ynewlo = 0.0;
  int icount = 0, numres = 0, ifault = 0;
  double* varpar = search.varpar.data();
  {
    // The block ends the sharing before formPrecisions below advances the state revision.
    const SearchStatistics<VarianceStatistics> statistics;
    nelmin(objective, search.length(), varpar, varpar, &ynewlo, settings.reqmin,
           search.step.data(), settings.konvge, settings.kcount, &icount, &numres, &ifault);
  }
  Psi = unpackPsi(varpar, nrandom);
  sigma2 = unpackSigma2(varpar, search.length());
  data.formPrecisions(Psi, sigma2);
}

double expectedVarianceObjective(const Matrix& Psi, double sigma2) {
  return atPsi(Psi, sigma2, VarianceStatistics::Form::Objective);
}

double expectedVarianceObjective(const double* packedL, double sigma2) {
  return atFactor(packedL, sigma2, VarianceStatistics::Form::Objective);
}

double expectedLogDensityGivenMeans(const Matrix& Psi, double sigma2) {
  return atPsi(Psi, sigma2, VarianceStatistics::Form::LogDensity);
}

double expectedLogDensityGivenMeans(const double* packedL, double sigma2) {
  return atFactor(packedL, sigma2, VarianceStatistics::Form::LogDensity);
}
