// .Call("R_lmmDPMEM", ..., PACKAGE = "wembric"): the stick-breaking mixture fit.
#include "emsteps.h"
#include "lmmdpmem.h"
#include "modulestate.h"
#include "routines.h"
#include "toolkit.h"

namespace {

// Entry i, counted from 0, names position i + 1 of Pos: kArgNames[11] is "groupsizes" and
// GROUPSIZES is 12. The names, Pos and the parameters a1 to a21 must keep one common order.
const char* const kArgNames[] = {
    "n",        "ntot",     "N",          "K",        "p",     "nrandom", "nvarpar",
    "maxiter",  "maxinner", "tolouter",   "tolinner", "groupsizes", "y",  "X",
    "Zall",     "Psi",      "mumat",      "beta",     "pi",    "alpha",   "sigma2"};

enum Pos {
  NSUBJ = 1, NTOT, NCOMP, KBOUND, P, NRANDOM, NVARPAR, MAXITER, MAXINNER, TOLOUTER, TOLINNER,
  GROUPSIZES, Y, X, ZALL, PSI, MU, BETA, PI, ALPHA, SIGMA2
};

// The order here is that of the struct's fields, not of the R call: BETA (18) and PI (19) stand
// before X (14). All are plain integers, so a swapped pair would still compile.
const MixtureArgumentPositions kMixturePositions{
    NSUBJ, NCOMP, KBOUND, P, NRANDOM, NVARPAR, MAXITER, MAXINNER,
    GROUPSIZES, Y, BETA, PI, X, ZALL, PSI, MU};

SEXP lmmDPMEM(const Arguments& args) {
  // Every argument is checked before anything is read or built.
  MixtureArgumentRules rules;
  // The fit uses a Preallocated membership history sized by maxiter.
  rules.preallocatedHistory = true;
  checkMixtureArguments(args, kMixturePositions, rules);
  args.requireInteger(NTOT);
  for (int pos : {TOLOUTER, TOLINNER, ALPHA, SIGMA2}) args.requireReal(pos);
  // The tolerances stay open: +-Inf (and NaN) mean never or always stop.
  checkMixtureValuesFinite(args, kMixturePositions);
  for (int pos : {ALPHA, SIGMA2}) args.requireFiniteScalar(pos);
  requireNonNegativeWeights(args, PI);

  // The scalars this struct declares itself have no initialisers, so each one must be assigned
  // before the fit reads it.
  WembricDpmemInput in;
  in.ntot = args.integer(NTOT);
  in.K = args.integer(KBOUND);
  in.tolouter = args.real(TOLOUTER);
  in.tolinner = args.real(TOLINNER);
  readMixtureValues(args, kMixturePositions, in);
  in.alpha = args.real(ALPHA);
  in.sigma2 = args.real(SIGMA2);
  // The start means are in mumat now, where the merge reads them.
  NEWMAT::ColumnVector firstWeights = in.pi;
  // A trial merge on a copy of the weights; in.pi stays as given and the fit merges for itself.
  // Two means 0.003 apart with weights 0.3 and 0.2 end with 0.5 on the lower-numbered component
  // and 1e-100 on the other.
  mergeClusters(firstWeights, kLmmDpmemMergeDistance, kLmmDpmemMergedWeight);
  requireFormableMeans(args, PI, firstWeights, in.K, " after the merge of close start means");

  const WembricDpmemFit fit = fitWembricDPMEM(in);
  ResultList result;
  // pimat and mumat are read from the module state as the fit left them, so the list can be built
  // only after it.
  result.scalar(fit.alpha)
      .matrix(pimat)
      .vector(fit.pi)
      .vector(fit.v)
      .matrix(fit.history)
      .vector(fit.membership)
      .matrix(mumat)
      .vector(fit.beta)
      .matrix(fit.b)
      .scalar(fit.sigma2)
      .matrix(fit.Psi)
      .matrix(fit.L)
      .scalar(fit.K)
      .scalar(fit.squaredError)
      .scalar(fit.logScore)
      .scalar(fit.crps)
      .scalar(fit.pll)
      .scalar(fit.loglik)
      .scalar(fit.penalty);
  return putResultList(result);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) SEXP R_lmmDPMEM(
    SEXP a1, SEXP a2, SEXP a3, SEXP a4, SEXP a5, SEXP a6, SEXP a7, SEXP a8, SEXP a9, SEXP a10,
    SEXP a11, SEXP a12, SEXP a13, SEXP a14, SEXP a15, SEXP a16, SEXP a17, SEXP a18, SEXP a19,
    SEXP a20, SEXP a21) {
  const SEXP values[] = {a1,  a2,  a3,  a4,  a5,  a6,  a7,  a8,  a9,  a10, a11,
                         a12, a13, a14, a15, a16, a17, a18, a19, a20, a21};
  // Arguments is built inside the lambda, so that an error thrown while building it also arises
  // within guardedCall.
  return guardedCall([&] { return lmmDPMEM(Arguments(values, kArgNames, 21)); });
}

const R_CallMethodDef kLmmDPMEMRoutine = {"R_lmmDPMEM", callRoutine(&R_lmmDPMEM), 21};
