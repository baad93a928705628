/*
 * Builds the inverse marginal covariance of each subject by Cholesky factoring, once per distinct
 * design matrix. formPrecisions groups the subjects when needed, then for each design's first
 * subject forms V in packed form, factors it in place, takes the log determinant from the diagonal
 * and writes the inverse into VInv; later subjects copy that result. Where the factoring refuses a
 * matrix, newmat's general inverse fills VInv and the design is flagged as having no factor.
 */
#include "marginalfactors.h"
#include "stepmarker.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>

using NEWMAT::IdentityMatrix;
using NEWMAT::Matrix;
using NEWMAT::SymmetricMatrix;

namespace {

// A pivot below this fraction of its diagonal element means a condition
// number beyond about 1e10: there the factor and newmat's general inverse no
// longer agree to rounding, and the general inverse decides (and raises its
// singular-matrix error where it did).
constexpr double kPivotFloor = 1e-10;

// FNV-1a over the bit patterns of the shape and the elements.
std::uint64_t designHash(const Matrix& Z) {
  std::uint64_t h = 1469598103934665603ULL;
  auto mix = [&h](const void* p, std::size_t len) {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < len; ++i) {
      h ^= b[i];
      h *= 1099511628211ULL;
    }
  };
  // Hashing the shape first separates a 2 x 3 design from a 3 x 2 one with the same elements. A
  // collision only costs a comparison, since sameDesign decides.
  const int shape[2] = {Z.Nrows(), Z.Ncols()};
  mix(shape, sizeof shape);
  mix(Z.Store(), sizeof(double) * static_cast<std::size_t>(Z.Storage()));
  return h;
}

bool sameDesign(const Matrix& a, const Matrix& b) {
  // The comparison is on bytes, so 0.0 and -0.0 count as different, which only leads to a second
  // factor.
  return a.Nrows() == b.Nrows() && a.Ncols() == b.Ncols() &&
         std::memcmp(a.Store(), b.Store(), sizeof(double) * static_cast<std::size_t>(a.Storage())) ==
             0;
}

// Resizes only when the shape changes, so that a step run again reuses the store.
void fitSize(SymmetricMatrix& S, int m) {
  if (S.Nrows() != m) S.ReSize(m);
}

}  // namespace

void marginalCovariance(const double* Z, int m, int q, const double* Psi, double sigma2,
                        double* zpsi, double* V) {
  for (int j = 0; j < m; ++j)
    for (int c = 0; c < q; ++c) {
      double s = 0.0;
      for (int l = 0; l < q; ++l) s += Z[j * q + l] * Psi[l * q + c];
      zpsi[j * q + c] = s;
    }
  std::size_t idx = 0;
  for (int j = 0; j < m; ++j)
    for (int l = 0; l <= j; ++l, ++idx) {
      double s = 0.0;
      for (int c = 0; c < q; ++c) s += zpsi[j * q + c] * Z[l * q + c];
      // Z = (1, 2)', Psi = 3 and sigma2 = 1 give zpsi = (3, 6) and the packed V = (4, 6, 13).
      V[idx] = l == j ? s + sigma2 : s;
    }
}

bool choleskyInPlace(double* a, int m) {
  for (int j = 0; j < m; ++j) {
    double* rowj = a + packedSize(j);
    for (int l = 0; l <= j; ++l) {
      const double* rowl = a + packedSize(l);
      double s = rowj[l];
      for (int c = 0; c < l; ++c) s -= rowj[c] * rowl[c];
      if (l < j) {
        rowj[l] = s / rowl[l];
      } else {
        // rowj[j] still holds the original diagonal element here. The negated test below also
        // rejects a NaN pivot, which compares false. The packed V (4, 6, 13) becomes L = (2, 3,
        // 2), its last pivot being 13 - 9 = 4.
        const double diagonal = rowj[j];
        if (!(s > kPivotFloor * diagonal) || !std::isfinite(s)) return false;
        rowj[j] = std::sqrt(s);
      }
    }
  }
  return true;
}

void forwardSolve(const double* L, int m, double* x) {
  for (int j = 0; j < m; ++j) {
    const double* row = L + packedSize(j);
    double s = x[j];
    for (int c = 0; c < j; ++c) s -= row[c] * x[c];
    x[j] = s / row[j];
  }
}

void inverseFromFactor(const double* L, int m, double* full, double* work) {
  for (int col = 0; col < m; ++col) {
    // L L' x = e_col: forward from the first nonzero row, then backward.
    for (int j = 0; j < m; ++j) work[j] = 0.0;
    work[col] = 1.0;
    for (int j = col; j < m; ++j) {
      const double* row = L + packedSize(j);
      double s = work[j];
      for (int c = col; c < j; ++c) s -= row[c] * work[c];
      work[j] = s / row[j];
    }
    for (int j = m - 1; j >= 0; --j) {
      double s = work[j];
      // L[packedSize(r) + j] is element (r, j): the backward pass solves with L', so it reads down
      // a column of L.
      for (int r = j + 1; r < m; ++r) s -= L[packedSize(r) + j] * work[r];
      work[j] = s / L[packedSize(j) + j];
    }
    for (int j = 0; j < m; ++j) full[j * m + col] = work[j];
  }
}

void expandSymmetric(const SymmetricMatrix& S, double* full) {
  const int m = S.Nrows();
  const double* s = S.Store();
  for (int j = 0; j < m; ++j)
    for (int l = 0; l <= j; ++l) {
      const double v = *s++;
      full[j * m + l] = v;
      full[l * m + j] = v;
    }
}

void designTimesPrecision(const double* D, int m, int cols, const double* P, double* U) {
  for (int r = 0; r < cols; ++r)
    for (int l = 0; l < m; ++l) {
      double s = 0.0;
      for (int j = 0; j < m; ++j) s += D[j * cols + r] * P[j * m + l];
      U[r * m + l] = s;
    }
}

void MarginalFactors::group(const std::vector<Matrix>& Z) {
  const int n = static_cast<int>(Z.size());
  design_.assign(n, 0);
  representative_.clear();
  offset_.clear();
  std::unordered_map<std::uint64_t, std::vector<int>> byHash;
  std::size_t total = 0;
  maxRows_ = 0;
  for (int i = 0; i < n; ++i) {
    if (Z[i].Nrows() > maxRows_) maxRows_ = Z[i].Nrows();
    std::vector<int>& candidates = byHash[designHash(Z[i])];
    int found = -1;
    for (int d : candidates)
      if (sameDesign(Z[representative_[d]], Z[i])) {
        found = d;
        break;
      }
    // Designs are numbered by first appearance, so a representative precedes the other subjects of
    // its design. Sizes 3, 2, 3 with the first and third alike give design_ = (0, 1, 0), offset_ =
    // (0, 6) and 9 elements in total.
    if (found < 0) {
      found = static_cast<int>(representative_.size());
      candidates.push_back(found);
      representative_.push_back(i);
      offset_.push_back(total);
      total += packedSize(Z[i].Nrows());
    }
    design_[i] = found;
  }
  factors_.assign(total, 0.0);
  logDetV_.assign(representative_.size(), 0.0);
  factored_.assign(representative_.size(), 0);
}

void MarginalFactors::formPrecisions(const std::vector<Matrix>& Z, const Matrix& Psi,
                                     double sigma2, std::vector<SymmetricMatrix>& VInv) {
  // Grouping is redone only when the number of subjects changes, so Z must hold the same designs
  // from call to call.
  if (!grouped(static_cast<int>(Z.size()))) group(Z);
  const int q = Psi.Ncols();
  // Subjects in order, as the general inverse ran before: the first subject
  // of a design factors it, the others copy its precision matrix.
  for (int i = 0; i < static_cast<int>(Z.size()); ++i) {
    const int d = design_[i], m = Z[i].Nrows();
    // The representative has the lower index, so its VInv already belongs to the present Psi and
    // sigma2.
    if (representative_[d] != i) {
      fitSize(VInv[i], m);
      std::memcpy(VInv[i].Store(), VInv[representative_[d]].Store(), sizeof(double) * packedSize(m));
      continue;
    }
    double* L = &factors_[offset_[d]];
    bool ok = Z[i].Ncols() == q && Psi.Nrows() == q;
    if (ok) {
      marginalCovariance(Z[i].Store(), m, q, Psi.Store(), sigma2,
                         scratch(0, static_cast<std::size_t>(m) * q), L);
      ok = choleskyInPlace(L, m);
    }
    // After a failure the factor is partial and logDetV_ keeps its earlier value, so factored(i)
    // has to be asked before either is read.
    factored_[d] = ok;
    if (!ok) {
      const StepMarker marker("the inversion of the marginal covariance of subject", i + 1);
      SymmetricMatrix V;
      V << Z[i] * Psi * Z[i].t() + sigma2 * IdentityMatrix(m);
      VInv[i] = V.i();
      continue;
    }
    double logdet = 0.0;
    for (int j = 0; j < m; ++j) logdet += std::log(L[packedSize(j) + j]);
    // V = L L' makes log det V twice the sum of log L_jj: L = (2, 3, 2) gives 2 (log 2 + log 2) =
    // log 16.
    logDetV_[d] = 2.0 * logdet;
    double* full = scratch(1, static_cast<std::size_t>(m) * m);
    inverseFromFactor(L, m, full, scratch(2, m));
    fitSize(VInv[i], m);
    double* P = VInv[i].Store();
    for (int j = 0; j < m; ++j)
      for (int l = 0; l <= j; ++l) *P++ = full[j * m + l];
  }
}

double* MarginalFactors::scratch(int slot, std::size_t len) const {
  if (static_cast<int>(scratch_.size()) <= slot) scratch_.resize(slot + 1);
  std::vector<double>& buffer = scratch_[slot];
  // Only a longer request for the same slot can move a buffer, so arrays in use together need
  // different slots. Values left by an earlier use are not cleared.
  if (buffer.size() < len) buffer.resize(len);
  return buffer.data();
}
