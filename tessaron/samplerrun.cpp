#include "samplerrun.h"

#include <algorithm>

#include "console.h"
#include "errors.h"
#include "gibbssteps.h"

namespace {
// Ctrl-C is looked for at least this often, even when no progress line is due.
constexpr int kInterruptStride = 100;
}  // namespace

NEWMAT::Matrix runSampler(const SamplerInput& input) {
  const SamplerData& d = input.data;
  const RunControl& run = input.control;
  SamplerState state = startState(d, input.start);
  Draws draws(d, run.nsave);
  const int niter = run.thin * run.nsave + run.burnin;  // the caller checked that it fits
  const int interruptEvery = std::min(run.printevery, kInterruptStride);
  int row = 0;
  for (int done = 0; done < niter; ++done) {
    const int it = done + 1;
    gibbsIteration(d, input.priors, state);
    if (it > run.burnin && (it - run.burnin) % run.thin == 0) draws.store(++row, state);
    if (it % run.printevery == 0) consolePrintf("Iteration:  %d\n", it);
    if (it % interruptEvery == 0) checkInterrupt();
  }
  return draws.matrix();
}
