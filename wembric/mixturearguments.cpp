#include "mixturearguments.h"

#include <climits>
#include <string>

#include "modulestate.h"

using namespace mixturearg;

namespace {

// newmat counts the elements of a matrix in an int and does not notice when
// the product overflows; such a matrix would be written past its end.
void requireStorable(const Arguments& args, long long rows, long long cols, int pos,
                     const std::string& what) {
  args.require(rows * cols <= INT_MAX, pos,
               "gives a " + what + " of " + std::to_string(rows) + " x " + std::to_string(cols) +
                   " elements, more than a matrix can hold");
}

std::string shown(int value) { return ", not " + std::to_string(value); }

}  // namespace

void checkMixtureArguments(const Arguments& args, int sigma2Pos) {
  for (int pos : {NSUBJ, NTOT, NCOMP, KBOUND, P, NRANDOM, NVARPAR, MAXITER, MAXINNER, KONVGE,
                  KCOUNT})
    args.requireInteger(pos);
  for (int pos : {TOLOUTER, TOLINNER, REQMIN}) args.requireReal(pos);
  args.requireReal(sigma2Pos);
  for (int pos : {GROUPSIZES, Y, BETA, PI}) args.requireVector(pos);
  for (int pos : {X, ZALL, PSI, MU}) args.requireMatrix(pos);

  const int subjects = args.integer(NSUBJ), components = args.integer(NCOMP);
  const int K = args.integer(KBOUND), p = args.integer(P), q = args.integer(NRANDOM);
  const int maxiter = args.integer(MAXITER), maxinner = args.integer(MAXINNER);
  args.require(subjects >= 1, NSUBJ, "must be >= 1" + shown(subjects));
  args.require(components >= 1, NCOMP, "must be >= 1" + shown(components));
  args.require(K >= 0 && K <= components, KBOUND, "must lie in 0 .. N" + shown(K));
  args.require(q >= 1, NRANDOM, "must be >= 1" + shown(q));
  args.require(p >= q, P,
               "must be >= nrandom (the centring adds into the first nrandom fixed effects)" +
                   shown(p));
  const int expected = q * (q + 1) / 2 + 1;
  args.require(args.integer(NVARPAR) == expected, NVARPAR,
               "must be nrandom * (nrandom + 1) / 2 + 1 = " + std::to_string(expected) +
                   shown(args.integer(NVARPAR)));
  args.require(maxiter >= 1, MAXITER, "must be >= 1" + shown(maxiter));
  args.require(maxinner >= 1, MAXINNER, "must be >= 1" + shown(maxinner));
  requireStorable(args, subjects, maxiter, MAXITER, "membership history");
  requireStorable(args, subjects, components, NCOMP, "posterior matrix");

  const int rows = static_cast<int>(args.length(Y));
  args.requireDims(X, rows, p);
  args.requireDims(ZALL, rows, q);
  args.requireDims(PSI, q, q);
  args.requireDims(MU, q, components);
  args.requireLength(BETA, p);
  args.requireLength(PI, components);
}

MixtureInput readMixtureArguments(const Arguments& args, int sigma2Pos) {
  MixtureInput in;
  n = args.integer(NSUBJ);
  in.ntot = args.integer(NTOT);
  N = args.integer(NCOMP);
  // K (position 4) plays no part: every outer iteration counts the components anew.
  nrandom = args.integer(NRANDOM);
  nvarpar = args.integer(NVARPAR);
  in.maxiter = args.integer(MAXITER);
  in.maxinner = args.integer(MAXINNER);
  in.tolouter = args.real(TOLOUTER);
  in.tolinner = args.real(TOLINNER);
  in.search = {args.real(REQMIN), args.integer(KONVGE), args.integer(KCOUNT)};
  in.groupsizes = args.vector(GROUPSIZES);
  in.y = args.vector(Y);
  in.X = args.matrix(X);
  in.Zall = args.matrix(ZALL);
  in.Psi = args.matrix(PSI);
  mumat = args.matrix(MU);
  in.beta = args.vector(BETA);
  in.pi = args.vector(PI);
  in.sigma2 = args.real(sigma2Pos);
  return in;
}
