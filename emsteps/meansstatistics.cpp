/*
 * The constructor makes one pass over the subjects and folds each one's design, response and
 * precision into per-component sums taken about reference means. The two evaluation methods then
 * read only those sums, so their cost does not grow with the number of subjects. The sums are a
 * snapshot of the module state, and current() tells a holder whether that state has since moved
 * on. Evaluations on one object share a scratch vector, so they must not overlap.
 */
#include "meansstatistics.h"

#include <algorithm>

#include "modulestate.h"
#include "newmatextras.h"

using NEWMAT::ColumnVector;
using NEWMAT::Matrix;
using NEWMAT::SymmetricMatrix;

namespace {
constexpr double kLog2Pi = 1.8378770664093453;  // the double nearest to log(2 pi)
}

// Members are initialised in the order the class declares them, which matters here: the later
// sizes are taken from q_, components_ and reference_. With q = 2 and three components, reference_
// and b_ hold 6 values and A_ holds 12.
MeansStatistics::MeansStatistics()
    : q_(nrandom),
      subjects_(std::max(n, 0)),
      components_(std::max(N, 0)),
      formedAt_(stateRevision),
      reference_(static_cast<std::size_t>(q_) * components_, 0.0),
      A_(reference_.size() * q_, 0.0),
      b_(reference_.size(), 0.0),
      c_(components_, 0.0),
      d_(q_) {
  const int q = q_, qq = q * q;
  // If mumat has another shape the reference stays zero. The expansion is exact about any
  // reference, so only the rounding differs.
  if (mumat.Nrows() == q && mumat.Ncols() >= components_)
    for (int k = 0; k < components_; ++k)
      for (int a = 0; a < q; ++a) reference_[k * q + a] = mumat(a + 1, k + 1);
  if (subjects_ == 0) return;
  // The weights are read below through a raw pointer with no bounds check, so the shape has to be
  // established first.
  if (pimat.Nrows() < subjects_) throw NEWMAT::IndexException(subjects_, 1, pimat);
  if (components_ > 0 && pimat.Ncols() < components_)
    throw NEWMAT::IndexException(1, components_, pimat);
  // The row stride is pimat's own column count, which may exceed components_.
  const int piCols = pimat.Ncols();
  const double* weights = pimat.Store();

  std::vector<double> P, PZ, ZPZ(qq), r, Pr;
  for (int i = 0; i < subjects_; ++i) {
    const Matrix& Zi = ::Z[i];
    const ColumnVector& yi = ::yWork[i];
    const SymmetricMatrix& Pi = ::VInv[i];
    const int rows = Zi.Nrows();
    if (Zi.Ncols() != q || yi.Nrows() != rows)
      throw NEWMAT::IncompatibleDimensionsException(Zi, yi);
    if (Pi.Nrows() != rows) throw NEWMAT::IncompatibleDimensionsException(Zi, Pi);
    const double* z = Zi.Store();
    const double* y = yi.Store();
    P.resize(static_cast<std::size_t>(rows) * rows);
    for (int s = 0; s < rows; ++s)
      for (int t = 0; t <= s; ++t) P[s * rows + t] = P[t * rows + s] = Pi(s + 1, t + 1);
    PZ.assign(static_cast<std::size_t>(rows) * q, 0.0);
    for (int s = 0; s < rows; ++s)
      for (int t = 0; t < rows; ++t)
        for (int a = 0; a < q; ++a) PZ[s * q + a] += P[s * rows + t] * z[t * q + a];
    // This product does not depend on the component, so it is formed once per subject and only
    // scaled by the weight below.
    for (int a = 0; a < q; ++a)
      for (int b = 0; b < q; ++b) {
        double sum = 0.0;
        for (int t = 0; t < rows; ++t) sum += z[t * q + a] * PZ[t * q + b];
        ZPZ[a * q + b] = sum;
      }
    r.resize(rows);
    Pr.resize(rows);
    double w = 0.0;
    for (int k = 0; k < components_; ++k) {
      const double p = weights[i * piCols + k];
      const double* m0 = reference_.data() + k * q;
      for (int t = 0; t < rows; ++t) {
        double fitted = 0.0;
        for (int a = 0; a < q; ++a) fitted += z[t * q + a] * m0[a];
        r[t] = y[t] - fitted;
      }
      double quadratic = 0.0;
      for (int s = 0; s < rows; ++s) {
        double sum = 0.0;
        for (int t = 0; t < rows; ++t) sum += P[s * rows + t] * r[t];
        Pr[s] = sum;
        quadratic += r[s] * sum;
      }
      for (int a = 0; a < q; ++a) {
        double sum = 0.0;
        for (int t = 0; t < rows; ++t) sum += z[t * q + a] * Pr[t];
        b_[k * q + a] += p * sum;
      }
      for (int e = 0; e < qq; ++e) A_[k * qq + e] += p * ZPZ[e];
      c_[k] += p * quadratic;
      w += p;
    }
    // The determinant is that of the precision, not the covariance, hence its plus sign.
    logDetTerm_ += w * (logDeterminant(Pi.LogDeterminant()) - rows * kLog2Pi);
  }
}

// Clamped as in the constructor, so a negative count still matches the stored zero.
bool MeansStatistics::current() const {
  return q_ == nrandom && subjects_ == std::max(n, 0) && components_ == std::max(N, 0) &&
         formedAt_ == stateRevision;
}

// For q = 1 and one observation y = 3 with z = P = weight = 1 and reference 1: b = 2, A = 1, c =
// 4. At x = 2, d = 1 and the total is 4 - 4 + 1 = 1, which is (3 - 2)^2.
double MeansStatistics::weightedQuadratic(const double* x) const {
  const int q = q_, qq = q * q;
  double* d = d_.data();
  double total = 0.0;
  for (int k = 0; k < components_; ++k) {
    for (int a = 0; a < q; ++a) d[a] = x[k * q + a] - reference_[k * q + a];
    const double* A = A_.data() + k * qq;
    const double* b = b_.data() + k * q;
    double linear = 0.0, square = 0.0;
    for (int a = 0; a < q; ++a) {
      linear += d[a] * b[a];
      double Ad = 0.0;
      for (int e = 0; e < q; ++e) Ad += A[a * q + e] * d[e];
      square += d[a] * Ad;
    }
    total += c_[k] - 2.0 * linear + square;
  }
  return total;
}

double MeansStatistics::expectedLogDensity(const double* x) const {
  return 0.5 * (logDetTerm_ - weightedQuadratic(x));
}
