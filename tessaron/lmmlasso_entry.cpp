// .Call("R_lmmLASSO", ...): the fusion-penalised mixture fit.
#include <cmath>

#include "lmmlasso.h"
#include "modulestate.h"
#include "routines.h"
#include "toolkit.h"

namespace {

const char* const kArgNames[] = {
    "verbose", "n",          "ntot",     "N",        "K",        "p",      "nrandom",
    "nvarpar", "maxiter",    "maxinner", "tolouter", "tolinner", "reqmin", "konvge",
    "kcount",  "groupsizes", "y",        "X",        "Zall",     "Psi",    "mu",
    "beta",    "pi",         "lambda",   "sigma2"};

enum Pos {
  VERBOSE = 1, NSUBJ, NTOT, NCOMP, KBOUND, P, NRANDOM, NVARPAR, MAXITER, MAXINNER,
  TOLOUTER, TOLINNER, REQMIN, KONVGE, KCOUNT, GROUPSIZES, Y, X, ZALL, PSI, MU, BETA,
  PI, LAMBDA, SIGMA2
};

const MixtureArgumentPositions kMixturePositions{
    NSUBJ, NCOMP, KBOUND, P, NRANDOM, NVARPAR, MAXITER, MAXINNER,
    GROUPSIZES, Y, BETA, PI, X, ZALL, PSI, MU};

SEXP lmmLASSO(const Arguments& args) {
  // Every argument is checked before anything is read or built.
  for (int pos : {VERBOSE, TOLOUTER, TOLINNER, REQMIN, LAMBDA, SIGMA2}) args.requireReal(pos);
  const double lambda = args.real(LAMBDA);
  const bool fusing = lambda > 0.0;        // merges and cuts components
  MixtureArgumentRules rules;
  rules.boundK = false;  // with lambda > 0 the first cut replaces K before it is used
  checkMixtureArguments(args, kMixturePositions, rules);
  for (int pos : {NTOT, KONVGE, KCOUNT}) args.requireInteger(pos);
  const int K = args.integer(KBOUND), components = args.integer(NCOMP);
  if (!fusing) args.require(K >= 0 && K <= components, KBOUND, "must lie in 0 .. N unless lambda > 0");
  requireStartableSearch(args, REQMIN, KONVGE);
  {
    const double* w = REAL(args[PI]);
    bool positive = false;
    for (int k = 0; k < components; ++k) {
      args.require(!std::isnan(w[k]), PI, "must hold no NaN weight");
      if (w[k] > 0.0) positive = true;
    }
    // The first cut keeps the components of positive weight.
    if (fusing) args.require(positive, PI, "must hold a weight > 0 when lambda > 0");
  }
  // A NaN or infinite penalty weight makes every objective NaN.
  args.requireFiniteScalar(LAMBDA);
  checkMixtureValuesFinite(args, kMixturePositions);
  args.requireFiniteScalar(SIGMA2);
  // With lambda > 0 the first cut drops negative weights like zero ones;
  // without it they make every log weight NaN.
  if (!fusing) requireNonNegativeWeights(args, PI);
  // Without a penalty nothing is merged or cut, and the closed-form means
  // cover components 1..K.
  if (lambda == 0.0)
    requireFormableMeans(args, PI, K, " with lambda = 0");

  LmmLassoInput in;
  in.verbose = args.real(VERBOSE) != 0.0;  // NaN counts as not 0
  in.ntot = args.integer(NTOT);
  in.K = K;
  in.tolouter = args.real(TOLOUTER);
  in.tolinner = args.real(TOLINNER);
  in.search = {args.real(REQMIN), args.integer(KONVGE), args.integer(KCOUNT)};
  readMixtureValues(args, kMixturePositions, in);
  in.lambda = lambda;
  in.sigma2 = args.real(SIGMA2);

  const LmmLassoFit fit = fitLmmLASSO(in);
  ResultList result;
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
      .scalar(fit.penalty);
  return putResultList(result);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) SEXP R_lmmLASSO(
    SEXP a1, SEXP a2, SEXP a3, SEXP a4, SEXP a5, SEXP a6, SEXP a7, SEXP a8, SEXP a9, SEXP a10,
    SEXP a11, SEXP a12, SEXP a13, SEXP a14, SEXP a15, SEXP a16, SEXP a17, SEXP a18, SEXP a19,
    SEXP a20, SEXP a21, SEXP a22, SEXP a23, SEXP a24, SEXP a25) {
  const SEXP values[] = {a1,  a2,  a3,  a4,  a5,  a6,  a7,  a8,  a9,  a10, a11, a12, a13,
                         a14, a15, a16, a17, a18, a19, a20, a21, a22, a23, a24, a25};
  return guardedCall([&] { return lmmLASSO(Arguments(values, kArgNames, 25)); });
}

const R_CallMethodDef kLmmLASSORoutine = {"R_lmmLASSO", callRoutine(&R_lmmLASSO), 25};
