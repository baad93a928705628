// .Call("R_ammDPMEM", ...): the additive mixed-model fit.
#include "ammdpmem.h"
#include "emsteps.h"
#include "modulestate.h"
#include "tessaronstate.h"
#include "routines.h"
#include "toolkit.h"

namespace {

// Has to agree with the name table, the last value of Pos, the parameter list of R_ammDPMEM and
// the count in its registration.
constexpr int kArgCount = 35;

const char* const kArgNames[kArgCount] = {
    "verbose", "n", "ntot", "N", "K", "nbasis", "p", "nrandom", "nvarpar", "maxiter",
    "maxinner", "tolouter", "tolinner", "reqmin", "konvge", "kcount", "nunpen",
    "unused vector", "groupsizes", "y", "unused matrix", "Wu", "Wp", "B", "X", "Zall", "Psi",
    "mu", "beta", "betau", "gamma", "pi", "alpha", "tau2", "sigma2"};

// Positions count from 1 in the order of kArgNames, so NTOT is 3 and its name is kArgNames[2]. A
// new argument in the middle shifts every later position, and both lists must change together.
enum Pos {
  VERBOSE = 1, NSUBJ, NTOT, NCOMP, KBOUND, NBASIS, P, NRANDOM, NVARPAR, MAXITER, MAXINNER,
  TOLOUTER, TOLINNER, REQMIN, KONVGE, KCOUNT, NUNPEN, UNUSED_VECTOR, GROUPSIZES, Y,
  UNUSED_MATRIX, WU, WP, B, X, ZALL, PSI, MU, BETA, BETAU, GAMMA, PI, ALPHA, TAU2, SIGMA2
};

// Filled by position with plain integers, so two swapped entries would still compile and make the
// shared checks look at the wrong arguments.
const MixtureArgumentPositions kMixturePositions{
    NSUBJ, NCOMP, KBOUND, P, NRANDOM, NVARPAR, MAXITER, MAXINNER,
    GROUPSIZES, Y, BETA, PI, X, ZALL, PSI, MU};

SEXP ammDPMEM(const Arguments& args) {
  // Every argument is checked before anything is read or built.
  MixtureArgumentRules rules;
  rules.centringIntoBeta = false;  // the means are centred into the working response
  checkMixtureArguments(args, kMixturePositions, rules);
  // Types come first, because the counts read below set the dimensions demanded of Wu, Wp, B,
  // betau and gamma.
  for (int pos : {NTOT, NBASIS, KONVGE, KCOUNT, NUNPEN}) args.requireInteger(pos);
  for (int pos : {VERBOSE, TOLOUTER, TOLINNER, REQMIN, ALPHA, TAU2, SIGMA2}) args.requireReal(pos);
  requireStartableSearch(args, REQMIN, KONVGE);
  for (int pos : {UNUSED_VECTOR, BETAU, GAMMA}) args.requireVector(pos);
  for (int pos : {UNUSED_MATRIX, WU, WP, B}) args.requireMatrix(pos);
  const int nbasis = args.integer(NBASIS), nunpen = args.integer(NUNPEN);
  args.require(nunpen >= 0, NUNPEN, "must be >= 0");
  args.require(nbasis - nunpen >= 1, NBASIS,
               "must exceed nunpen: at least one spline coefficient is penalized");
  // With nbasis = 10 and nunpen = 2 this is 8: Wu must be 10 x 2, Wp 10 x 8, betau of length 2 and
  // gamma of length 8. nunpen = 0 is allowed and leaves Wu without columns.
  const int nbasisPenalized = nbasis - nunpen;
  // B is measured against the actual length of y, not against the ntot argument.
  const int rows = static_cast<int>(args.length(Y));
  args.requireDims(WU, nbasis, nunpen);
  args.requireDims(WP, nbasis, nbasisPenalized);
  args.requireDims(B, rows, nbasis);
  args.requireLength(BETAU, nunpen);
  args.requireLength(GAMMA, nbasisPenalized);
  // verbose, the tolerances and the search settings stay open, and so do the
  // two arguments the fit never uses.
  checkMixtureValuesFinite(args, kMixturePositions);
  for (int pos : {WU, WP, B, BETAU, GAMMA}) args.requireFinite(pos);
  for (int pos : {ALPHA, TAU2, SIGMA2}) args.requireFiniteScalar(pos);
  requireNonNegativeWeights(args, PI);

  // Part of the module state that fitAmmDPMEM expects to find set.
  nbasispen = nbasisPenalized;
  AmmDpmemInput in;
  in.verbose = args.real(VERBOSE) != 0.0;  // NaN counts as not 0
  in.K = args.integer(KBOUND);
  in.tolouter = args.real(TOLOUTER);
  in.tolinner = args.real(TOLINNER);
  in.search = {args.real(REQMIN), args.integer(KONVGE), args.integer(KCOUNT)};
  readMixtureValues(args, kMixturePositions, in);
  // Never used, but read like the other vectors: a matrix there gives
  // vec2col's error.
  (void)NEWMAT::ColumnVector(args.vector(UNUSED_VECTOR));
  in.Wu = args.matrix(WU);
  in.Wp = args.matrix(WP);
  in.B = args.matrix(B);
  in.betau = args.vector(BETAU);
  in.gamma = args.vector(GAMMA);
  in.alpha = args.real(ALPHA);
  in.tau2 = args.real(TAU2);
  in.sigma2 = args.real(SIGMA2);
  // The start means are in mumat now, where the merge reads them.
  NEWMAT::ColumnVector firstWeights = in.pi;
  // Tries out the merge that opens the first outer pass, with the same distance and weight, so
  // that start weights from which the means could not be formed are refused before the fit begins.
  // It works on a copy of the weights because the fit does its own merge and needs in.pi as given.
  mergeClusters(firstWeights, kAmmDpmemMergeDistance, kAmmDpmemMergedWeight);
  requireFormableMeans(args, PI, firstWeights, in.K, " after the merge of close start means");

  const AmmDpmemFit fit = fitAmmDPMEM(in);
  ResultList result;
  // The entries are added without names, so their order is what the caller relies on: pimat is
  // second and mumat tenth. Both come from the module state as the fit left it.
  result.scalar(fit.alpha)
      .matrix(pimat)
      .vector(fit.pi)
      .vector(fit.v)
      .vector(fit.membership)
      .vector(fit.betau)
      .vector(fit.gamma)
      .vector(fit.a)
      .vector(fit.beta)
      .matrix(mumat)
      .matrix(fit.b)
      .matrix(fit.Psi)
      .scalar(fit.sigma2)
      .scalar(fit.tau2)
      .scalar(fit.K)
      .scalar(fit.pl)
      .scalar(fit.loglik)
      .scalar(fit.splinePenalty)
      .scalar(fit.stickPenalty);
  return putResultList(result);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) SEXP R_ammDPMEM(
    SEXP a1, SEXP a2, SEXP a3, SEXP a4, SEXP a5, SEXP a6, SEXP a7, SEXP a8, SEXP a9, SEXP a10,
    SEXP a11, SEXP a12, SEXP a13, SEXP a14, SEXP a15, SEXP a16, SEXP a17, SEXP a18, SEXP a19,
    SEXP a20, SEXP a21, SEXP a22, SEXP a23, SEXP a24, SEXP a25, SEXP a26, SEXP a27, SEXP a28,
    SEXP a29, SEXP a30, SEXP a31, SEXP a32, SEXP a33, SEXP a34, SEXP a35) {
  // Collects the arguments in call order, so position 1 is values[0].
  const SEXP values[kArgCount] = {a1,  a2,  a3,  a4,  a5,  a6,  a7,  a8,  a9,  a10, a11, a12,
                                  a13, a14, a15, a16, a17, a18, a19, a20, a21, a22, a23, a24,
                                  a25, a26, a27, a28, a29, a30, a31, a32, a33, a34, a35};
  // A C++ exception must not pass into R's C code, so the checks and the fit run inside
  // guardedCall.
  return guardedCall([&] { return ammDPMEM(Arguments(values, kArgNames, kArgCount)); });
}

// R compares the count given here with the number of arguments in .Call and refuses a call that
// differs.
const R_CallMethodDef kAmmDPMEMRoutine = {"R_ammDPMEM", callRoutine(&R_ammDPMEM), 35};
