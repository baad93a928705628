// R_DPMmodel: the blocked Gibbs sampler for a linear mixed model with truncated
// Dirichlet-process mixture random effects. Returns the stored draws as one
// matrix; every draw comes from R's generators, so the result follows R's seed.
#include "routines.h"
#include "toolkit.h"

#include "samplerarguments.h"
#include "samplerrun.h"

extern "C" __attribute__((visibility("default"))) SEXP R_DPMmodel(
    SEXP nsubj, SEXP ntot, SEXP ncomp, SEXP nfixed, SEXP nranef, SEXP groupsizes, SEXP y,
    SEXP xbeta, SEXP zbbar, SEXP bgamma, SEXP zb, SEXP X, SEXP B, SEXP Zall, SEXP nspline,
    SEXP Kpen, SEXP burnin, SEXP nsave, SEXP thin, SEXP printevery, SEXP asigma, SEXP bsigma,
    SEXP aR, SEXP bR, SEXP m0, SEXP s0, SEXP rankdef, SEXP atau, SEXP btau, SEXP apsi,
    SEXP bpsi, SEXP aomega, SEXP bomega, SEXP mu0, SEXP s2mu, SEXP alphastart, SEXP alphamode,
    SEXP aalpha, SEXP balpha, SEXP alphagrid, SEXP alphaprior, SEXP sigma2start) {
  return guardedCall([&] {
    const SEXP a[kSamplerArgumentCount] = {
        nsubj, ntot,    ncomp,  nfixed,     nranef,     groupsizes, y,      xbeta,  zbbar,
        bgamma, zb,     X,      B,          Zall,       nspline,    Kpen,   burnin, nsave,
        thin,  printevery, asigma, bsigma,  aR,         bR,         m0,     s0,     rankdef,
        atau,  btau,    apsi,   bpsi,       aomega,     bomega,     mu0,    s2mu,   alphastart,
        alphamode, aalpha, balpha, alphagrid, alphaprior, sigma2start};
    const SamplerInput input = readSamplerArguments(a);
    rcall([] {
      GetRNGstate();
      return R_NilValue;
    });
    // An error or interrupt from here on leaves R's random-number state as it was.
    const NEWMAT::Matrix draws = runSampler(input);
    rcall([] {
      PutRNGstate();
      return R_NilValue;
    });
    return putMatrix(draws);
  });
}

const R_CallMethodDef kDPMmodelRoutine = {"R_DPMmodel", callRoutine(&R_DPMmodel), 42};
