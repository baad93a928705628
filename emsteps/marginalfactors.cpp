/*
 * Spares repeated factorisations by giving subjects with identical design matrices one shared
 * covariance factor. Grouping comes first: it numbers the designs, lays out one packed store for
 * the factors and sizes the work arrays. Each later call for precisions refills those stores at
 * the current Psi and sigma2, and records per design whether the factor succeeded, which tells
 * readers whether the factor and log determinant may be used.
 */
#include "marginalfactors.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "smalldense.h"
#include "stepmarker.h"

using NEWMAT::IdentityMatrix;
using NEWMAT::Matrix;
using NEWMAT::SymmetricMatrix;

namespace {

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
  // Hashing the shape too separates a 2 x 3 from a 3 x 2 matrix with the same stored elements.
  const int shape[2] = {Z.Nrows(), Z.Ncols()};
  mix(shape, sizeof shape);
  mix(Z.Store(), sizeof(double) * static_cast<std::size_t>(Z.Storage()));
  return h;
}

// The shapes are compared first, so both stores have equal length when memcmp runs. Equality is of
// bits: 0.0 and -0.0 make different designs.
bool sameDesign(const Matrix& a, const Matrix& b) {
  return a.Nrows() == b.Nrows() && a.Ncols() == b.Ncols() &&
         std::memcmp(a.Store(), b.Store(), sizeof(double) * static_cast<std::size_t>(a.Storage())) ==
             0;
}

// Resizes only when the shape changes, so that a step run again reuses the store.
void fitSize(SymmetricMatrix& S, int m) {
  if (S.Nrows() != m) S.ReSize(m);
}

}  // namespace

void MarginalFactors::group(const std::vector<Matrix>& Z) {
  const int n = static_cast<int>(Z.size());
  design_.assign(n, 0);
  representative_.clear();
  offset_.clear();
  std::unordered_map<std::uint64_t, std::vector<int>> byHash;
  std::size_t total = 0;
  maxRows_ = 0;
  int maxCols = 0;
  for (int i = 0; i < n; ++i) {
    if (Z[i].Nrows() > maxRows_) maxRows_ = Z[i].Nrows();
    if (Z[i].Ncols() > maxCols) maxCols = Z[i].Ncols();
    std::vector<int>& candidates = byHash[designHash(Z[i])];
    int found = -1;
    // Equal hashes only nominate candidates; the elements decide, so a collision cannot join two
    // different designs.
    for (int d : candidates)
      if (sameDesign(Z[representative_[d]], Z[i])) {
        found = d;
        break;
      }
    if (found < 0) {
      found = static_cast<int>(representative_.size());
      candidates.push_back(found);
      representative_.push_back(i);
      // Factors lie end to end as packed lower triangles: designs with 3 and 2 rows take 6 and 3
      // elements, at offsets 0 and 6.
      offset_.push_back(total);
      total += packedSize(Z[i].Nrows());
    }
    design_[i] = found;
  }
  factors_.assign(total, 0.0);
  logDetV_.assign(representative_.size(), 0.0);
  factored_.assign(representative_.size(), 0);
  const std::size_t rows = static_cast<std::size_t>(maxRows_);
  zPsi_.assign(rows * maxCols, 0.0);
  inverse_.assign(rows * rows, 0.0);
  column_.assign(rows, 0.0);
  // Only the address is kept, so the vector must neither move nor change its designs while
  // precisions are still formed from it.
  designs_ = &Z;
}

void MarginalFactors::formPrecisions(const Matrix& Psi, double sigma2,
                                     std::vector<SymmetricMatrix>& VInv) {
  if (!designs_ || VInv.size() != designs_->size())
    throw NEWMAT::ProgramException("precisions asked for before the subjects were grouped");
  const std::vector<Matrix>& Z = *designs_;
  const int q = Psi.Ncols();
  // Subjects in order, as the general inverse ran before: the first subject
  // of a design factors it, the others copy its precision matrix.
  for (int i = 0; i < static_cast<int>(Z.size()); ++i) {
    const int d = design_[i], m = Z[i].Nrows();
    // The representative is the lowest-numbered subject of its design, so its precision is already
    // up to date in this pass, whether it came from the factor or from the general inverse.
    if (representative_[d] != i) {
      fitSize(VInv[i], m);
      std::memcpy(VInv[i].Store(), VInv[representative_[d]].Store(), sizeof(double) * packedSize(m));
      continue;
    }
    double* L = &factors_[offset_[d]];
    bool ok = Z[i].Ncols() == q && Psi.Nrows() == q;
    if (ok) {
      marginalCovariance(Z[i].Store(), m, q, Psi.Store(), sigma2, zPsi_.data(), L);
      ok = choleskyInPlace(L, m);
    }
    // Set anew at each call, since the same design may factor at one Psi and sigma2 and not at
    // another. On failure logDetV_ keeps its former value, so it must be read only where factored
    // is true.
    factored_[d] = ok;
    if (!ok) {
      const StepMarker marker("the inversion of the marginal covariance of subject", i + 1);
      SymmetricMatrix V;
      V << Z[i] * Psi * Z[i].t() + sigma2 * IdentityMatrix(m);
      VInv[i] = V.i();
      continue;
    }
    double logdet = 0.0;
    // Row j of the packed triangle starts at packedSize(j), so the diagonal of row 2 is element 3
    // + 2 = 5. As V = LL', log det V is twice the sum of these logs: V = (4) has L = (2) and 2 log
    // 2 = log 4.
    for (int j = 0; j < m; ++j) logdet += std::log(L[packedSize(j) + j]);
    logDetV_[d] = 2.0 * logdet;
    double* full = inverse_.data();
    inverseFromFactor(L, m, full, column_.data());
    fitSize(VInv[i], m);
    double* P = VInv[i].Store();
    // newmat stores a symmetric matrix as its lower triangle row by row, the order in which P
    // advances.
    for (int j = 0; j < m; ++j)
      for (int l = 0; l <= j; ++l) *P++ = full[j * m + l];
  }
}
