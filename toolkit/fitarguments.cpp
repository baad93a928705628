#include "fitarguments.h"

#include <climits>
#include <string>

#include "modulestate.h"

namespace {

std::string shown(int value) { return ", not " + std::to_string(value); }

// newmat counts the elements of a matrix in an int and does not notice when
// the product overflows; such a matrix would be written past its end.
void requireStorable(const Arguments& args, long long rows, long long cols, int pos,
                     const std::string& what) {
  args.require(rows * cols <= INT_MAX, pos,
               "gives a " + what + " of " + std::to_string(rows) + " x " + std::to_string(cols) +
                   " elements, more than a matrix can hold");
}

}  // namespace

void checkMixtureArguments(const Arguments& args, const MixtureArgumentPositions& pos,
                           const MixtureArgumentRules& rules) {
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
  const int packed = q * (q + 1) / 2 + 1;
  args.require(args.integer(pos.nvarpar) == packed, pos.nvarpar,
               "must be nrandom * (nrandom + 1) / 2 + 1 = " + std::to_string(packed) +
                   shown(args.integer(pos.nvarpar)));
  args.require(maxiter >= 1, pos.maxiter, "must be >= 1" + shown(maxiter));
  args.require(maxinner >= 1, pos.maxinner, "must be >= 1" + shown(maxinner));
  if (rules.preallocatedHistory)
    requireStorable(args, subjects, maxiter, pos.maxiter, "membership history");
  requireStorable(args, subjects, components, pos.N, "posterior matrix");

  args.requireMinLength(pos.groupsizes, subjects);
  const int rows = static_cast<int>(args.length(pos.y));
  args.requireDims(pos.X, rows, p);
  args.requireDims(pos.Zall, rows, q);
  args.requireDims(pos.Psi, q, q);
  args.requireDims(pos.mu, q, components);
  args.requireLength(pos.beta, p);
  args.requireLength(pos.pi, components);
}

void readMixtureValues(const Arguments& args, const MixtureArgumentPositions& pos,
                       MixtureArgumentValues& values) {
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
  mumat = args.matrix(pos.mu);
  values.beta = args.vector(pos.beta);
  values.pi = args.vector(pos.pi);
}
