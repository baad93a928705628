/*
 * Vets the arguments of an EM fit's entry routine, then copies them into the module state and the
 * fit's value struct. The checks work through Arguments by position and report a broken rule
 * through args.require. Storage types are checked first, then the scalar counts, then the lengths
 * and dimensions that those counts imply. Finiteness, start weights and search settings have
 * checks of their own, which a fit calls in the order it needs. readMixtureValues comes last,
 * because it overwrites globals and relies on arguments that have been checked.
 */
#include "fitarguments.h"

#include <string>

#include "modulestate.h"

namespace {

std::string shown(long long value) { return ", not " + std::to_string(value); }

// The largest subject's marginal covariance is n_i x n_i. Entries that are no
// count, or more than the stacked rows, are left to the cutting of the data,
// which names them.
void requireStorableSubjects(const Arguments& args, int pos, int subjects, R_xlen_t rows) {
  // Raw access: the caller must already have established double storage and at least subjects
  // elements.
  const double* sizes = REAL(args[pos]);
  for (int i = 0; i < subjects; ++i) {
    const double g = sizes[i];
    // Written as a negated range test so that NaN, which fails both comparisons, is skipped too.
    // What passes is small enough for the cast below.
    if (!(g >= 1.0 && g <= static_cast<double>(rows))) continue;
    const long long size = static_cast<long long>(g);
    // The product is formed in 64 bits: a size of 50000 gives 2500000000, which a 32-bit int could
    // not hold.
    args.require(size * size <= kLargestMatrix, pos,
                 "gives subject " + std::to_string(i + 1) + " a marginal covariance of " +
                     std::to_string(size) + " x " + std::to_string(size) +
                     " elements, more than a matrix can hold");
  }
}

}  // namespace

void checkMixtureArguments(const Arguments& args, const MixtureArgumentPositions& pos,
                           const MixtureArgumentRules& rules) {
  // Storage comes before any value is read, since the scalar reads and the REAL pointers below
  // depend on it.
  for (int p : {pos.n, pos.N, pos.K, pos.p, pos.nrandom, pos.nvarpar, pos.maxiter, pos.maxinner})
    args.requireInteger(p);
  for (int p : {pos.groupsizes, pos.y, pos.beta, pos.pi}) args.requireVector(p);
  for (int p : {pos.X, pos.Zall, pos.Psi, pos.mu}) args.requireMatrix(p);

  const int subjects = args.integer(pos.n), components = args.integer(pos.N);
  const int K = args.integer(pos.K), p = args.integer(pos.p), q = args.integer(pos.nrandom);
  const int maxiter = args.integer(pos.maxiter), maxinner = args.integer(pos.maxinner);
  args.require(subjects >= 1, pos.n, "must be >= 1" + shown(subjects));
  args.require(components >= 1, pos.N, "must be >= 1" + shown(components));
  if (rules.boundK) args.require(K >= 0 && K <= components, pos.K, "must lie in 0 .. N" + shown(K));
  args.require(q >= 1, pos.nrandom, "must be >= 1" + shown(q));
  if (rules.centringIntoBeta)
    args.require(p >= q, pos.p,
                 "must be >= nrandom (the centring adds into the first nrandom fixed effects)" +
                     shown(p));
  else
    args.require(p >= 0, pos.p, "must be >= 0" + shown(p));
  // The distinct entries of a symmetric q x q matrix plus one more: q = 3 gives 3 * 4 / 2 + 1 = 7.
  // The 1LL widens the product, so a large q cannot overflow before the comparison.
  const long long packed = q * (q + 1LL) / 2 + 1;
  args.require(args.integer(pos.nvarpar) == packed, pos.nvarpar,
               "must be nrandom * (nrandom + 1) / 2 + 1 = " + std::to_string(packed) +
                   shown(args.integer(pos.nvarpar)));
  args.require(maxiter >= 1, pos.maxiter, "must be >= 1" + shown(maxiter));
  args.require(maxinner >= 1, pos.maxinner, "must be >= 1" + shown(maxinner));
  if (rules.preallocatedHistory)
    args.requireStorable(subjects, maxiter, pos.maxiter, "membership history", "n x maxiter");
  args.requireStorable(subjects, components, pos.N, "posterior matrix", "n x N");
  args.requireStorable(q, subjects, pos.n, "matrix of predicted random effects", "nrandom x n");
  args.requireStorable(p, p, pos.p, "fixed-effects system", "p x p");

  // Has to precede requireStorableSubjects, which reads the first n sizes without a bounds check.
  // Surplus entries are accepted.
  args.requireMinLength(pos.groupsizes, subjects);
  // The length of y is the yardstick for the stacked data, so a mismatch is reported against X or
  // Zall, not y.
  const int rows = static_cast<int>(args.length(pos.y));
  requireStorableSubjects(args, pos.groupsizes, subjects, rows);
  args.requireDims(pos.X, rows, p);
  args.requireDims(pos.Zall, rows, q);
  args.requireDims(pos.Psi, q, q);
  args.requireDims(pos.mu, q, components);
  args.requireLength(pos.beta, p);
  args.requireLength(pos.pi, components);
}

void checkMixtureValuesFinite(const Arguments& args, const MixtureArgumentPositions& pos) {
  for (int p : {pos.y, pos.X, pos.Zall, pos.Psi, pos.mu, pos.beta, pos.pi}) args.requireFinite(p);
}

void requireStartableSearch(const Arguments& args, int reqminPos, int konvgePos) {
  const char* const why = ": the Nelder-Mead search would not start";
  const double reqmin = args.real(reqminPos);
  args.require(!(reqmin <= 0.0), reqminPos, "must be > 0, not " + shownNumber(reqmin) + why);
  const int konvge = args.integer(konvgePos);
  args.require(konvge >= 1, konvgePos, "must be >= 1" + shown(konvge) + why);
}

void requireNonNegativeWeights(const Arguments& args, int piPos) {
  // Read in place: a pi that is a matrix is vec2col's error, when the values are read.
  const double* pi = REAL(args[piPos]);
  // A NaN weight fails the >= test and is refused with the negatives; a weight of exactly 0 passes
  // here.
  for (R_xlen_t k = 0; k < args.length(piPos); ++k)
    args.require(pi[k] >= 0.0, piPos,
                 "must hold weights >= 0 (and no NaN), not " + shownNumber(pi[k]) +
                     " at element " + std::to_string(k + 1));
}

void requireFormableMeans(const Arguments& args, int piPos, const NEWMAT::ColumnVector& weights,
                          int bound, const std::string& context) {
  // Sorted by decreasing weight, the zeros follow every positive weight (and
  // precede the negative ones), so a zero lands among the first bound
  // exactly when fewer than bound weights are positive.
  int positive = 0, zero = 0;
  // NaN and negative weights count as neither. With weights 0.5, 0.5, 0, a bound of 2 passes,
  // while a bound of 3 is refused because only two are positive.
  for (int k = 1; k <= weights.Nrows(); ++k) {
    if (weights(k) > 0.0) ++positive;
    if (weights(k) == 0.0) ++zero;
  }
  // Without a zero weight this passes whatever the bound is.
  args.require(zero == 0 || positive >= bound, piPos,
               "has " + std::to_string(positive) + (positive == 1 ? " weight" : " weights") +
                   " > 0" + context + " but K = " +
                   std::to_string(bound) +
                   " and a weight of 0: the first iteration would form the mean of a "
                   "component that no subject can belong to");
}

void requireFormableMeans(const Arguments& args, int piPos, int bound,
                          const std::string& context) {
  // Read in place: a pi that is a matrix is vec2col's error, when the values are read.
  const double* pi = REAL(args[piPos]);
  // Copies the 0-based R data into newmat's 1-based vector so that both overloads share one test.
  NEWMAT::ColumnVector weights(static_cast<int>(args.length(piPos)));
  for (int k = 1; k <= weights.Nrows(); ++k) weights(k) = pi[k - 1];
  requireFormableMeans(args, piPos, weights, bound, context);
}

void readMixtureValues(const Arguments& args, const MixtureArgumentPositions& pos,
                       MixtureArgumentValues& values) {
  // These unqualified names are the module globals, not locals.
  n = args.integer(pos.n);
  N = args.integer(pos.N);
  nrandom = args.integer(pos.nrandom);
  nvarpar = args.integer(pos.nvarpar);
  values.maxiter = args.integer(pos.maxiter);
  values.maxinner = args.integer(pos.maxinner);
  values.groupsizes = args.vector(pos.groupsizes);
  values.y = args.vector(pos.y);
  values.X = args.matrix(pos.X);
  values.Zall = args.matrix(pos.Zall);
  values.Psi = args.matrix(pos.Psi);
  // Advances the write count before mumat changes, so work keyed by the earlier revision stops
  // matching even if a later read throws.
  stateWritten();
  mumat = args.matrix(pos.mu);
  values.beta = args.vector(pos.beta);
  values.pi = args.vector(pos.pi);
}
