/*
 * Reduces the working responses to small sums per design once, then evaluates either form from
 * them for as many Psi and sigma2 as are asked for. The constructor reads the module state and
 * pools the subjects, value adds up the pooled designs, and valueFromFactor expands a packed
 * factor before calling value. Where the reduction fails, direct goes back to the module arrays,
 * so these must still hold what the constructor saw. Evaluations write to shared mutable work
 * space, so one object cannot serve two at the same time.
 */
#include "variancestatistics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>

#include "modulestate.h"
#include "newmatextras.h"
#include "numerics.h"
#include "smalldense.h"

using NEWMAT::ColumnVector;
using NEWMAT::CroutMatrix;
using NEWMAT::IdentityMatrix;
using NEWMAT::Matrix;

namespace {

constexpr double kLog2Pi = 1.8378770664093453;  // the double nearest to log(2 pi)

// Designs are told apart by their bits: exact equality, also for NaN.
std::uint64_t bits(double x) {
  // Equal numbers with different bits, such as 0.0 and -0.0, merely split a design in two; its
  // subjects are still all counted.
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

}  // namespace

VarianceStatistics::VarianceStatistics()
    : q_(nrandom),
      subjects_(std::max(n, 0)),
      components_(N),
      formedAt_(stateRevision),
      psi_(static_cast<std::size_t>(q_) * q_),
      M_(psi_.size()),
      H_(psi_.size()),
      pivot_(q_) {
  const int q = q_, qq = q * q;
  // Without subjects the sums stay empty and value returns 0; leaving here also keeps the checks
  // below from touching ::Z[0].
  if (subjects_ == 0) return;
  // What the per-subject products of the direct form would have rejected.
  if (pimat.Nrows() < subjects_) throw NEWMAT::IndexException(subjects_, 1, pimat);
  if (components_ > 0) {
    if (pimat.Ncols() < components_) throw NEWMAT::IndexException(1, components_, pimat);
    if (mumat.Ncols() < components_) throw NEWMAT::IndexException(1, components_, mumat);
    if (mumat.Nrows() != q) throw NEWMAT::IncompatibleDimensionsException(::Z[0], mumat);
  }
  // newmat stores a full matrix row by row, so pimat(i + 1, k + 1) is weights[i * piCols + k]. The
  // stride is the real column count, which may exceed components_.
  const int piCols = pimat.Ncols(), muCols = mumat.Ncols();
  const double* weights = pimat.Store();
  const double* means = mumat.Store();

  std::map<std::vector<std::uint64_t>, int> design;
  std::vector<std::uint64_t> key(1 + qq);
  std::vector<double> A(qq), G(qq), u(q), r;
  for (int i = 0; i < subjects_; ++i) {
    const Matrix& Zi = ::Z[i];
    const ColumnVector& yi = ::yWork[i];
    const int rows = Zi.Nrows();
    if (Zi.Ncols() != q || yi.Nrows() != rows)
      throw NEWMAT::IncompatibleDimensionsException(Zi, yi);
    const double* z = Zi.Store();
    const double* y = yi.Store();
    for (int a = 0; a < q; ++a)
      for (int b = 0; b < q; ++b) {
        double s = 0.0;
        for (int t = 0; t < rows; ++t) s += z[t * q + a] * z[t * q + b];
        A[a * q + b] = s;
      }
    r.resize(rows);
    // c, w and G collect this subject's sums over the components; they join a design's totals only
    // once its key is known.
    double c = 0.0, w = 0.0;
    std::fill(G.begin(), G.end(), 0.0);
    for (int k = 0; k < components_; ++k) {
      const double p = weights[i * piCols + k];
      double rr = 0.0;
      for (int t = 0; t < rows; ++t) {
        double fitted = 0.0;
        for (int a = 0; a < q; ++a) fitted += z[t * q + a] * means[a * muCols + k];
        r[t] = y[t] - fitted;
        rr += r[t] * r[t];
      }
      for (int a = 0; a < q; ++a) {
        double s = 0.0;
        for (int t = 0; t < rows; ++t) s += z[t * q + a] * r[t];
        u[a] = s;
      }
      c += p * rr;
      w += p;
      for (int a = 0; a < q; ++a)
        for (int b = 0; b < q; ++b) G[a * q + b] += p * u[a] * u[b];
    }

    // The row count belongs in the key because log det V_i depends on n_i even where A is equal,
    // as when one design has an extra row of zeros.
    key[0] = static_cast<std::uint64_t>(rows);
    for (int e = 0; e < qq; ++e) key[1 + e] = bits(A[e]);
    // emplace keeps the index of a known key and otherwise gives the next free one. Subjects with
    // designs a, b, a get g = 0, 1, 0 and leave count_ = {2, 1}.
    const auto found = design.emplace(key, static_cast<int>(rows_.size()));
    const int g = found.first->second;
    if (found.second) {
      rows_.push_back(rows);
      count_.push_back(0);
      weight_.push_back(0.0);
      c_.push_back(0.0);
      A_.insert(A_.end(), A.begin(), A.end());
      G_.insert(G_.end(), qq, 0.0);
    }
    ++count_[g];
    weight_[g] += w;
    c_[g] += c;
    for (int e = 0; e < qq; ++e) G_[g * qq + e] += G[e];
  }
}

bool VarianceStatistics::current() const {
  return q_ == nrandom && subjects_ == std::max(n, 0) && components_ == N &&
         formedAt_ == stateRevision;
}

double VarianceStatistics::valueFromFactor(const double* packedL, double sigma2,
                                           Form form) const {
  // psi_ can serve as the input of value because value itself writes only M_, H_ and pivot_.
  lowerTimesTranspose(packedL, q_, psi_.data());
  return value(psi_.data(), sigma2, form);
}

double VarianceStatistics::value(const double* Psi, double sigma2, Form form) const {
  if (sigma2 == 0.0) return direct(Psi, sigma2, form);
  const int q = q_, qq = q * q;
  const double logSigma2 = std::log(sigma2);
  double* M = M_.data();
  double* H = H_.data();
  double total = 0.0;
  for (std::size_t g = 0; g < rows_.size(); ++g) {
    const double* A = A_.data() + g * qq;
    const double* G = G_.data() + g * qq;
    for (int a = 0; a < q; ++a)
      for (int b = 0; b < q; ++b) {
        double s = a == b ? sigma2 : 0.0;
        for (int l = 0; l < q; ++l) s += Psi[a * q + l] * A[l * q + b];
        M[a * q + b] = s;
      }
    // luFactor overwrites M with its factors, which luSolve then uses.
    const LuDeterminant det = luFactor(M, pivot_.data(), q);
    // One singular design sends the whole sum to direct; the partial total is dropped, so no
    // subject counts twice.
    if (det.sign == 0) return direct(Psi, sigma2, form);
    std::copy(Psi, Psi + qq, H);
    luSolve(M, pivot_.data(), q, H, q);  // H = M^-1 Psi
    double trace = 0.0;
    for (int a = 0; a < q; ++a)
      for (int b = 0; b < q; ++b) trace += H[a * q + b] * G[b * q + a];
    const double logDetM =
        det.sign > 0 ? det.logAbs : std::numeric_limits<double>::quiet_NaN();
    // With q = 1, Z_i = (1, 1)', Psi = 3 and sigma2 = 2, A = 2 and M = 2 + 3 * 2 = 8, so this is
    // log 2 + log 8 = log 16, the log determinant of V_i = [5 3; 3 5].
    const double logDetV = (rows_[g] - q) * logSigma2 + logDetM;
    const double quadratic = (c_[g] - trace) / sigma2;
    // The log determinant enters the objective once per subject but the log density by pimat
    // weight. If every pimat row sums to 1, count_ and weight_ agree up to rounding.
    if (form == Form::Objective)
      total += count_[g] * logDetV + quadratic;
    else
      total += -0.5 * (weight_[g] * (logDetV + rows_[g] * kLog2Pi) + quadratic);
  }
  return total;
}

// The n_i x n_i form, subject by subject, for the points where the reduction
// does not hold; a singular V_i raises newmat's exception here.
double VarianceStatistics::direct(const double* psi, double sigma2, Form form) const {
  Matrix Psi(q_, q_);
  Psi << psi;
  double total = 0.0;
  for (int i = 0; i < subjects_; ++i) {
    const Matrix& Zi = ::Z[i];
    if (form == Form::Objective) {
      CroutMatrix V = Zi * Psi * Zi.t() + sigma2 * IdentityMatrix(Zi.Nrows());
      total += logDeterminant(V.LogDeterminant());
      for (int k = 1; k <= components_; ++k) {
        const ColumnVector r = ::yWork[i] - Zi * mumat.Column(k);
        total += pimat(i + 1, k) * (r.t() * (V.i() * r)).AsScalar();
      }
    } else {
      const Matrix V = Zi * Psi * Zi.t() + sigma2 * IdentityMatrix(Zi.Nrows());
      NEWMAT::SymmetricMatrix P;
      // newmat converts a general matrix to a symmetric one through <<, which takes one triangle
      // of the inverse.
      P << V.i();
      for (int k = 1; k <= components_; ++k)
        total += pimat(i + 1, k) * dmvnorm(::yWork[i], Zi * mumat.Column(k), P, true);
    }
  }
  return total;
}
