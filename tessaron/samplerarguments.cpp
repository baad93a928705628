#include "samplerarguments.h"

#include <cmath>
#include <string>

#include "args.h"

namespace {

// .Call positions, 1-based.
enum Position {
  // The enumerators count up by one from 1, so the order of this list is the order of the call.
  kNsubj = 1, kNtot, kNcomp, kNfixed, kNranef, kGroupsizes, kY, kXbeta, kZbbar, kBgamma, kZb,
  kX, kB, kZall, kNspline, kKpen, kBurnin, kNsave, kThin, kPrintevery, kAsigma, kBsigma,
  kAR, kBR, kM0, kS0, kRankdef, kAtau, kBtau, kApsi, kBpsi, kAomega, kBomega, kMu0, kS2mu,
  kAlphastart, kAlphamode, kAalpha, kBalpha, kAlphagrid, kAlphaprior, kSigma2start
};
// Adding a position without raising the count stops compilation here. The order of kNames is not
// compared, so both lists have to be edited together.
static_assert(kSigma2start == kSamplerArgumentCount, "one name per argument");

// A missing string would still compile and leave a null pointer at the end, since the array size
// is fixed by the count.
const char* const kNames[kSamplerArgumentCount] = {
    "nsubj",  "ntot",   "ncomp",   "nfixed",    "nranef",     "groupsizes", "y",
    "xbeta",  "zbbar",  "bgamma",  "zb",        "X",          "B",          "Zall",
    "nspline", "Kpen",  "burnin",  "nsave",     "thin",       "printevery", "asigma",
    "bsigma", "aR",     "bR",      "m0",        "s0",         "rankdef",    "atau",
    "btau",   "apsi",   "bpsi",    "aomega",    "bomega",     "mu0",        "s2mu",
    "alphastart", "alphamode", "aalpha", "balpha", "alphagrid", "alphaprior", "sigma2start"};

std::string number(long long v) { return std::to_string(v); }

// R stores an NA integer as INT_MIN, which lies below both minimums used here, 0 and 1.
void requireAtLeast(const Arguments& a, int pos, int value, int minimum) {
  a.require(value >= minimum, pos, "must be >= " + number(minimum) + ", not " + number(value));
}

// Rows per subject, truncated toward zero; every entry finite and >= 0, and
// together exactly the stacked rows.
std::vector<int> readGroupsizes(const Arguments& a, int q, int ntot) {
  a.requireVector(kGroupsizes);
  a.requireLength(kGroupsizes, q);
  const NEWMAT::ColumnVector g = a.vector(kGroupsizes);
  std::vector<int> sizes(q);
  // Wider than int because the sum may exceed it even when each size fits: two subjects of
  // 2000000000 rows make 4000000000.
  long long total = 0;
  for (int i = 1; i <= q; ++i) {
    // The upper bound is 2^31. Converting a larger or non-finite double to int is undefined, so
    // the test has to precede the cast; 2147483647.5 still passes and truncates to INT_MAX.
    a.require(std::isfinite(g(i)) && g(i) >= 0.0 && g(i) < 2147483648.0, kGroupsizes,
              "must hold finite counts >= 0 (entry " + number(i) + " is not)");
    // The total adds the truncated sizes, so 2.9 and 3.2 count as 2 and 3 and match ntot = 5.
    sizes[i - 1] = static_cast<int>(g(i));
    total += sizes[i - 1];
  }
  // Equality matters because the sampler cuts each subject's rows out of the stacked data by these
  // sizes. A size of 0 is allowed.
  a.require(total == ntot, kGroupsizes,
            "must sum to ntot = " + number(ntot) + " rows, not " + number(total));
  return sizes;
}

void requireStacked(const Arguments& a, int pos, int ntot) {
  a.requireVector(pos);
  a.requireLength(pos, ntot);
}

// NA, NaN and +-Inf are refused in the data, the start state and the
// hyperparameters of every block the call runs; a block that is switched off
// reads none of its own, so they stay open. The prior variances s0 and s2mu
// may be +Inf, a flat prior.
void requireFiniteValues(const Arguments& a, const SamplerData& d, int alphamode) {
  // Checked whichever blocks run. A block of dimension 0 has a matrix without columns here, so it
  // has no entries to refuse.
  for (int pos : {kY, kXbeta, kZbbar, kBgamma, kZb, kX, kB, kZall, kKpen}) a.requireFinite(pos);
  for (int pos : {kSigma2start, kAsigma, kBsigma}) a.requireFiniteScalar(pos);
  // An infinite prior variance works because the sampler only divides by it: 1 / s0 and m0 / s0
  // become 0, and the prior drops out of the draw. That needs a finite mean, as Inf / Inf is NaN,
  // so m0 and mu0 go through the strict check.
  auto flat = [&a](int pos) {
    const double v = a.real(pos);
    a.require(!std::isnan(v) && v != -HUGE_VAL, pos, "must be a number or Inf, not " +
                                                          std::string(std::isnan(v) ? "NaN" : "-Inf"));
  };
  if (d.p > 0) {
    for (int pos : {kAR, kBR, kM0}) a.requireFiniteScalar(pos);
    flat(kS0);
  }
  if (d.K > 0)
    for (int pos : {kAtau, kBtau}) a.requireFiniteScalar(pos);
  if (d.m > 0) {
    for (int pos : {kApsi, kBpsi, kAomega, kBomega, kMu0, kAlphastart}) a.requireFiniteScalar(pos);
    flat(kS2mu);
    // Only the hyperparameters of the chosen mode are checked. Under a mode that is neither gamma
    // nor grid, alpha keeps its start value and these are not used.
    if (alphamode == kAlphaGamma)
      for (int pos : {kAalpha, kBalpha}) a.requireFiniteScalar(pos);
    if (alphamode == kAlphaGrid)
      for (int pos : {kAlphagrid, kAlphaprior}) a.requireFinite(pos);
  }
}

// The shapes and rates of the Gamma (and inverse-Gamma) laws of the blocks
// the call runs, and the start variance: at 0 or below every draw that
// follows is NaN.
void requirePositiveValues(const Arguments& a, const SamplerData& d, int alphamode) {
  auto positive = [&a](int pos, const char* why) {
    const double v = a.real(pos);
    a.require(v > 0.0, pos, "must be > 0, not " + shownNumber(v) + why);
  };
  auto gamma = [&positive](int shape, int rate) {
    positive(shape, ": it is the shape of a Gamma law");
    positive(rate, ": it is the rate of a Gamma law");
  };
  positive(kSigma2start, "");
  gamma(kAsigma, kBsigma);
  if (d.p > 0) gamma(kAR, kBR);
  if (d.K > 0) gamma(kAtau, kBtau);
  if (d.m > 0) {
    gamma(kApsi, kBpsi);
    gamma(kAomega, kBomega);
    if (alphamode == kAlphaGamma) gamma(kAalpha, kBalpha);
  }
}

}  // namespace

SamplerInput readSamplerArguments(const SEXP* args) {
  const Arguments a(args, kNames, kSamplerArgumentCount);
  SamplerInput in;
  SamplerData& d = in.data;
  SamplerPriors& pr = in.priors;
  RunControl& run = in.control;

  // Counts and run control first: the shapes below depend on them.
  d.q = a.integer(kNsubj);
  d.ntot = a.integer(kNtot);
  d.S = a.integer(kNcomp);
  d.p = a.integer(kNfixed);
  d.m = a.integer(kNranef);
  d.K = a.integer(kNspline);
  run.burnin = a.integer(kBurnin);
  run.nsave = a.integer(kNsave);
  run.thin = a.integer(kThin);
  run.printevery = a.integer(kPrintevery);
  requireAtLeast(a, kNsubj, d.q, 1);
  requireAtLeast(a, kNtot, d.ntot, 0);
  requireAtLeast(a, kNcomp, d.S, 1);
  requireAtLeast(a, kNfixed, d.p, 0);
  requireAtLeast(a, kNranef, d.m, 0);
  requireAtLeast(a, kNspline, d.K, 0);
  requireAtLeast(a, kBurnin, run.burnin, 0);
  requireAtLeast(a, kNsave, run.nsave, 0);
  requireAtLeast(a, kThin, run.thin, 1);
  requireAtLeast(a, kPrintevery, run.printevery, 1);
  const long long niter = static_cast<long long>(run.thin) * run.nsave + run.burnin;
  a.require(niter <= INT_MAX, kThin,
            "times nsave plus burnin is " + number(niter) + " iterations, more than " +
                number(INT_MAX));
  const long long width = DrawsLayout::columns(d.p, d.K, d.m, d.q);
  a.require(width <= kLargestMatrix && width * run.nsave <= kLargestMatrix, kNsave,
            "gives a draws matrix of " + number(run.nsave) + " x " + number(width) +
                " values, more than one matrix holds");
  // The state's matrices beside the draws (b and theta, m x q, fit within
  // the draws' width).
  a.requireStorable(d.S, 1, kNcomp, "vector of weights", "ncomp");
  a.requireStorable(d.m, d.S, kNcomp, "matrix of atoms", "nranef x ncomp");
  a.requireStorable(d.m, d.m, kNranef, "random-effects precision", "nranef x nranef");
  a.requireStorable(d.p, d.p, kNfixed, "fixed-effects precision", "nfixed x nfixed");

  // Shapes against the counts and the stacked rows.
  d.groupsizes = readGroupsizes(a, d.q, d.ntot);
  for (int pos : {kY, kXbeta, kZbbar, kBgamma, kZb}) requireStacked(a, pos, d.ntot);
  a.requireDims(kX, d.ntot, d.p);
  a.requireDims(kB, d.ntot, d.K);
  a.requireDims(kZall, d.ntot, d.m);
  a.requireDims(kKpen, d.K, d.K);
  a.requireVector(kAlphagrid);
  a.requireVector(kAlphaprior);

  // Scalars of the priors (their storage is checked as they are read).
  pr.asigma = a.real(kAsigma);
  pr.bsigma = a.real(kBsigma);
  pr.aR = a.real(kAR);
  pr.bR = a.real(kBR);
  pr.m0 = a.real(kM0);
  pr.s0 = a.real(kS0);
  pr.rankdef = a.integer(kRankdef);
  pr.atau = a.real(kAtau);
  pr.btau = a.real(kBtau);
  pr.apsi = a.real(kApsi);
  pr.bpsi = a.real(kBpsi);
  pr.aomega = a.real(kAomega);
  pr.bomega = a.real(kBomega);
  pr.mu0 = a.real(kMu0);
  pr.s2mu = a.real(kS2mu);
  in.start.alpha = a.real(kAlphastart);
  pr.alphamode = a.integer(kAlphamode);
  pr.aalpha = a.real(kAalpha);
  pr.balpha = a.real(kBalpha);
  in.start.sigma2 = a.real(kSigma2start);
  if (pr.alphamode == kAlphaGrid) {
    a.requireMinLength(kAlphagrid, 1);
    a.requireLength(kAlphaprior, a.length(kAlphagrid));
  }
  requireFiniteValues(a, d, pr.alphamode);
  requirePositiveValues(a, d, pr.alphamode);

  // Every check has passed: read the data.
  d.y = a.vector(kY);
  in.start.xbeta = a.vector(kXbeta);
  in.start.zbbar = a.vector(kZbbar);
  in.start.bgamma = a.vector(kBgamma);
  in.start.zb = a.vector(kZb);
  d.X = a.matrix(kX);
  d.B = a.matrix(kB);
  d.Zall = a.matrix(kZall);
  d.Kpen = a.matrix(kKpen);
  pr.alphagrid = a.vector(kAlphagrid);
  pr.alphaprior = a.vector(kAlphaprior);
  d.prepare();
  return in;
}
