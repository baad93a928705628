// .Call("R_lmmDPMEM", ...): the stick-breaking mixture fit.
#include "emsteps.h"
#include "lmmdpmem.h"
#include "modulestate.h"
#include "routines.h"
#include "toolkit.h"

namespace {

// In the order of the .Call arguments. Pos counts from 1 and this array from 0, so GROUPSIZES = 16
// belongs to kArgNames[15]; a new argument must go into both at the same place.
const char* const kArgNames[] = {
    "verbose", "n",        "ntot",       "N",      "K",        "p",      "nrandom",
    "nvarpar", "maxiter",  "maxinner",   "tolouter", "tolinner", "reqmin", "konvge",
    "kcount",  "groupsizes", "y",        "X",      "Zall",     "Psi",    "mu",
    "beta",    "pi",       "alpha",      "sigma2"};

enum Pos {
  VERBOSE = 1, NSUBJ, NTOT, NCOMP, KBOUND, P, NRANDOM, NVARPAR, MAXITER, MAXINNER,
  TOLOUTER, TOLINNER, REQMIN, KONVGE, KCOUNT, GROUPSIZES, Y, X, ZALL, PSI, MU, BETA,
  PI, ALPHA, SIGMA2
};

// Filled by position in the member order of MixtureArgumentPositions, which is not the call order:
// BETA and PI stand before X here but after MU in Pos.
const MixtureArgumentPositions kMixturePositions{
    NSUBJ, NCOMP, KBOUND, P, NRANDOM, NVARPAR, MAXITER, MAXINNER,
    GROUPSIZES, Y, BETA, PI, X, ZALL, PSI, MU};

SEXP lmmDPMEM(const Arguments& args) {
  // Every argument is checked before anything is read or built.
  checkMixtureArguments(args, kMixturePositions);
  // The type checks come first, since the later checks and the reads below take these arguments as
  // integers or reals.
  for (int pos : {NTOT, KONVGE, KCOUNT}) args.requireInteger(pos);
  for (int pos : {VERBOSE, TOLOUTER, TOLINNER, REQMIN, ALPHA, SIGMA2}) args.requireReal(pos);
  requireStartableSearch(args, REQMIN, KONVGE);
  // verbose, the tolerances and the search settings stay open: NaN and +-Inf
  // have a meaning there (print, never or always stop).
  checkMixtureValuesFinite(args, kMixturePositions);
  for (int pos : {ALPHA, SIGMA2}) args.requireFiniteScalar(pos);
  requireNonNegativeWeights(args, PI);

  LmmDpmemInput in;
  in.verbose = args.real(VERBOSE) != 0.0;  // NaN counts as not 0
  in.ntot = args.integer(NTOT);
  in.K = args.integer(KBOUND);
  in.tolouter = args.real(TOLOUTER);
  in.tolinner = args.real(TOLINNER);
  in.search = {args.real(REQMIN), args.integer(KONVGE), args.integer(KCOUNT)};
  readMixtureValues(args, kMixturePositions, in);
  in.alpha = args.real(ALPHA);
  in.sigma2 = args.real(SIGMA2);
  // The start means are in mumat now, where the merge reads them.
  NEWMAT::ColumnVector firstWeights = in.pi;
  // A trial run of the merge that opens the first outer iteration, on a copy so that in.pi keeps
  // the caller's weights. Start weights 0.3 and 0.2 with means closer than 0.005 become 0.5 and
  // 1e-100, so a component that looked usable in pi may have almost no weight left when its mean
  // is formed.
  mergeClusters(firstWeights, kLmmDpmemMergeDistance, kLmmDpmemMergedWeight);
  requireFormableMeans(args, PI, firstWeights, in.K, " after the merge of close start means");

  const LmmDpmemFit fit = fitLmmDPMEM(in);
  ResultList result;
  // The 19 results are added without names, so their order is the interface to the R caller. pimat
  // and mumat come from the module state, not from fit, and must be read after the fit has
  // returned.
  result.vector(fit.membership)
      .vector(fit.pi)
      .matrix(pimat)
      .vector(fit.beta)
      .matrix(mumat)
      .matrix(fit.b)
      .matrix(fit.Psi)
      .scalar(fit.sigma2)
      .scalar(fit.K)
      .scalar(fit.iterations)
      .scalar(fit.squaredError)
      .scalar(fit.logScore)
      .scalar(fit.crps)
      .scalar(fit.pl)
      .scalar(fit.loglik)
      .scalar(fit.penalty)
      .scalar(fit.alpha)
      .vector(fit.v)
      .matrix(fit.history);
  return putResultList(result);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) SEXP R_lmmDPMEM(
    SEXP a1, SEXP a2, SEXP a3, SEXP a4, SEXP a5, SEXP a6, SEXP a7, SEXP a8, SEXP a9, SEXP a10,
    SEXP a11, SEXP a12, SEXP a13, SEXP a14, SEXP a15, SEXP a16, SEXP a17, SEXP a18, SEXP a19,
    SEXP a20, SEXP a21, SEXP a22, SEXP a23, SEXP a24, SEXP a25) {
  const SEXP values[] = {a1,  a2,  a3,  a4,  a5,  a6,  a7,  a8,  a9,  a10, a11, a12, a13,
                         a14, a15, a16, a17, a18, a19, a20, a21, a22, a23, a24, a25};
  return guardedCall([&] { return lmmDPMEM(Arguments(values, kArgNames, 25)); });
}

// The 25 must equal the number of SEXP parameters: R checks the argument count of a registered
// .Call routine against it.
const R_CallMethodDef kLmmDPMEMRoutine = {"R_lmmDPMEM", callRoutine(&R_lmmDPMEM), 25};
