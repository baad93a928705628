// .Call("R_lmmLASSO", ...): the fusion-penalised mixture fit.
#include <cmath>

#include "lmmlasso.h"
#include "mixturearguments.h"
#include "modulestate.h"
#include "routines.h"
#include "toolkit.h"

namespace {

// Positions 1 to 22 follow the shared enum in mixturearg; lambda and sigma2 are this routine's
// own.
const char* const kArgNames[] = {
    "n",        "ntot",     "N",      "K",      "p",      "nrandom",    "nvarpar", "maxiter",
    "maxinner", "tolouter", "tolinner", "reqmin", "konvge", "kcount",   "groupsizes", "y",
    "X",        "Zall",     "Psi",    "mumat",  "beta",   "pi",         "lambda",  "sigma2"};

// lambda comes before sigma2, so sigma2 sits one position later than in R_lmmEMPTY and is passed
// to the shared helpers as a parameter.
enum Pos { LAMBDA = 23, SIGMA2 = 24 };

SEXP lmmLASSO(const Arguments& args) {
  // Has to come first: REAL() below relies on pi having been checked as a real vector.
  checkSharedArguments(args, SIGMA2);
  args.requireReal(LAMBDA);
  // The weights are ranked and cut at 0: NaN cannot be ranked, and with no
  // positive weight no component would be left.
  const double* pi = REAL(args[mixturearg::PI]);
  bool positive = false;
  // Runs through the whole vector even after a positive weight is found, so that a later NaN is
  // still caught. Zero and negative weights pass this loop: with lambda = 0, weights (0.7, 0,
  // -0.1) give one positive component, and the first cut leaves N = 1.
  for (R_xlen_t k = 0; k < args.length(mixturearg::PI); ++k) {
    args.require(!std::isnan(pi[k]), mixturearg::PI, "must not hold NaN");
    positive = positive || pi[k] > 0.0;
  }
  args.require(positive, mixturearg::PI, "must hold at least one weight > 0");
  checkSharedValuesFinite(args, SIGMA2);
  // A NaN or infinite penalty weight makes every objective NaN.
  args.requireFiniteScalar(LAMBDA);

  // Also sets n, N, nrandom, nvarpar and mumat in the module state, which fitLmmLASSO reads, so it
  // must run before the fit.
  const MixtureInput in = readMixtureArguments(args, SIGMA2);
  const double lambda = args.real(LAMBDA);
  const MixtureFit fit = fitLmmLASSO(in, lambda);
  ResultList result;
  // Returns lambda as passed, not the scaled weight the objectives use: lambda = 0.5 with nrandom
  // = 2 and a final N = 8 leaves lambdafactor at 0.5 * sqrt(16) = 2.
  result.scalar(lambda)
      .matrix(pimat)
      .vector(fit.pi)
      .matrix(fit.history)
      .vector(fit.membership)
      .matrix(mumat)
      .vector(fit.beta)
      .matrix(fit.b)
      .scalar(fit.sigma2)
      .matrix(fit.Psi)
      .matrix(fit.L)
      .scalar(fit.K)
      .scalar(fit.scores.squaredError)
      .scalar(fit.scores.logScore)
      .scalar(fit.scores.crps)
      .scalar(fit.pll)
      .scalar(fit.loglik)
      .scalar(fit.penalty);
  return putResultList(result);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) SEXP R_lmmLASSO(
    SEXP a1, SEXP a2, SEXP a3, SEXP a4, SEXP a5, SEXP a6, SEXP a7, SEXP a8, SEXP a9, SEXP a10,
    SEXP a11, SEXP a12, SEXP a13, SEXP a14, SEXP a15, SEXP a16, SEXP a17, SEXP a18, SEXP a19,
    SEXP a20, SEXP a21, SEXP a22, SEXP a23, SEXP a24) {
  const SEXP values[] = {a1,  a2,  a3,  a4,  a5,  a6,  a7,  a8,  a9,  a10, a11, a12,
                         a13, a14, a15, a16, a17, a18, a19, a20, a21, a22, a23, a24};
  return guardedCall([&] { return lmmLASSO(Arguments(values, kArgNames, 24)); });
}

// The 24 must agree with the parameter list, because R checks the argument count of a registered
// routine.
const R_CallMethodDef kLmmLASSORoutine = {"R_lmmLASSO", callRoutine(&R_lmmLASSO), 24};
