// .Call("R_lmmEMPTY", ...): the mixture fit that drops empty components.
#include <algorithm>
#include <cmath>
#include <string>

#include "lmmempty.h"
#include "mixturearguments.h"
#include "modulestate.h"
#include "routines.h"
#include "toolkit.h"

namespace {

const char* const kArgNames[] = {
    "n",        "ntot",     "N",      "K",      "p",      "nrandom",    "nvarpar", "maxiter",
    "maxinner", "tolouter", "tolinner", "reqmin", "konvge", "kcount",   "groupsizes", "y",
    "X",        "Zall",     "Psi",    "mu",     "beta",   "pi",         "sigma2"};

enum Pos { SIGMA2 = 23 };

SEXP lmmEMPTY(const Arguments& args) {
  checkSharedArguments(args, SIGMA2);
  // The first iteration keeps components 1..min(N, n) and ranks them ahead of
  // the dropped ones (weight 0) only when no weight is negative; NaN cannot be
  // ranked, and kept weights that are all 0 leave every subject's posterior 0/0.
  requireNonNegativeWeights(args, mixturearg::PI);
  const double* pi = REAL(args[mixturearg::PI]);
  const R_xlen_t kept = std::min<R_xlen_t>(args.length(mixturearg::PI),
                                           args.integer(mixturearg::NSUBJ));
  bool positive = false;
  for (R_xlen_t k = 0; k < kept; ++k) positive = positive || pi[k] > 0.0;
  args.require(positive, mixturearg::PI,
               "must hold a weight > 0 among its first min(N, n) entries");
  checkSharedValuesFinite(args, SIGMA2);
  // Every kept component enters the mean step, which covers all of them: one
  // of weight 0 gets no posterior mass and its mean a zero system.
  for (R_xlen_t k = 0; k < kept; ++k)
    args.require(pi[k] > 0.0, mixturearg::PI,
                 "holds 0 at element " + std::to_string(k + 1) +
                     ", a component the first iteration keeps: it would form the mean of a "
                     "component that no subject can belong to");

  const MixtureInput in = readMixtureArguments(args, SIGMA2);
  const LmmEmptyFit fit = fitLmmEMPTY(in);
  ResultList result;
  result.matrix(pimat)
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
      .scalar(fit.constant)
      .scalar(fit.scores.logScore)
      .scalar(fit.scores.crps)
      .scalar(fit.pll)
      .scalar(fit.loglik)
      .scalar(fit.penalty);
  return putResultList(result);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) SEXP R_lmmEMPTY(
    SEXP a1, SEXP a2, SEXP a3, SEXP a4, SEXP a5, SEXP a6, SEXP a7, SEXP a8, SEXP a9, SEXP a10,
    SEXP a11, SEXP a12, SEXP a13, SEXP a14, SEXP a15, SEXP a16, SEXP a17, SEXP a18, SEXP a19,
    SEXP a20, SEXP a21, SEXP a22, SEXP a23) {
  const SEXP values[] = {a1,  a2,  a3,  a4,  a5,  a6,  a7,  a8,  a9,  a10, a11, a12,
                         a13, a14, a15, a16, a17, a18, a19, a20, a21, a22, a23};
  return guardedCall([&] { return lmmEMPTY(Arguments(values, kArgNames, 23)); });
}

const R_CallMethodDef kLmmEMPTYRoutine = {"R_lmmEMPTY", callRoutine(&R_lmmEMPTY), 23};
