// The checks every EM fit's entry routine makes on the arguments they all
// take: counts, sizes, the stacked data and the start values.
#pragma once

#include "args.h"
#include "fitinput.h"

// 1-based .Call positions of those arguments in one fit's list.
struct MixtureArgumentPositions {
  int n, N, K, p, nrandom, nvarpar, maxiter, maxinner;  // integer scalars
  int groupsizes, y, beta, pi;                          // double vectors
  int X, Zall, Psi, mu;                                 // double matrices
};

struct MixtureArgumentRules {
  bool boundK = true;            // K must lie in 0 .. N
  bool centringIntoBeta = true;  // the centring adds into beta(1..nrandom): p >= nrandom
  bool preallocatedHistory = false;  // an n x maxiter history is made at set-up
};

// Storage of every one of them; n, N, nrandom, maxiter, maxinner >= 1;
// K in 0 .. N; p >= nrandom (or >= 0); nvarpar = nrandom (nrandom + 1) / 2 + 1;
// matrices that newmat can size (n x N, nrandom x n, p x p, n_i x n_i for
// every subject, and n x maxiter for a preallocated history); at least n
// groupsizes;
// X, Zall with the rows of y; Psi q x q, mu q x N, beta of length p, pi of length N.
void checkMixtureArguments(const Arguments& args, const MixtureArgumentPositions& pos,
                           const MixtureArgumentRules& rules = {});

// NA, NaN and +-Inf in the stacked data and the start values (y, X, Zall,
// Psi, mu, beta, pi) are refused: every objective of the fit would be NaN and
// every loop would run to its cap. Separate from checkMixtureArguments so
// that a fit's own checks of pi come first.
void checkMixtureValuesFinite(const Arguments& args, const MixtureArgumentPositions& pos);

// The caller's settings of the Nelder-Mead search: with reqmin <= 0 or
// konvge < 1 it returns at once (ifault 1), so the variances would keep their
// internal start and the fit would look fitted without being so. A NaN
// reqmin passes, as the search itself lets it; any kcount is the caller's cap.
void requireStartableSearch(const Arguments& args, int reqminPos, int konvgePos);

// Start weights below 0 make every log weight NaN. NaN itself is refused
// here as well (for fits that check pi before its finite values).
void requireNonNegativeWeights(const Arguments& args, int piPos);

// The first iteration's mean step forms the means of components 1..bound
// after the components are sorted by weights (as the first E-step sees
// them): one of weight 0 among them gets no posterior mass, so its mean has
// a zero system and the fit can only fail. Refuses such start weights;
// context says how the weights came from pi (may be empty).
void requireFormableMeans(const Arguments& args, int piPos, const NEWMAT::ColumnVector& weights,
                          int bound, const std::string& context);
// The same for the start weights as they stand in pi.
void requireFormableMeans(const Arguments& args, int piPos, int bound,
                          const std::string& context);

// Reads checked arguments: sets the module state n, N, nrandom and nvarpar
// first, so that they hold this call's values when a vector argument turns
// out to be a matrix, then groupsizes, y, X, Zall, Psi, the start means into
// mumat, beta and pi, in this order.
void readMixtureValues(const Arguments& args, const MixtureArgumentPositions& pos,
                       MixtureArgumentValues& values);
