/*
 * Decides after an outer iteration whether the fit continues, stops or fails; the summary is
 * printed before the rule is applied, so the figures are out even when it throws.
 */
#include "stoprules.h"

#include "console.h"
#include "errors.h"

const OuterStopRule kOuterStop{-1e-6, "Penalized loglikelihood is decreasing!\n", false};

bool outerLoopEnds(const OuterStopRule& rule, double ascent, double tolouter, int t, int maxiter,
                   double shift) {
  if (ascent - shift < rule.decrease) throw RError(rule.message);
  const double change = rule.absolute ? std::fabs(ascent) : ascent;
  // Without absolute, a fall that the shift explains also stops the loop: ascent -0.5 with shift
  // -0.5 passes the check above, and -0.5 is within a tolouter of 0.001.
  return tolouter >= change || t == maxiter;
}

bool endOuterIteration(const IterationSummary& s, double& plOld, double tolouter, int t,
                       int maxiter, bool print, double shift) {
  const double ascent = s.pl - plOld;
  if (print) {
    consolePrintf("      penalized loglikelihood:  %f\n", s.pl);
    consolePrintf("      loglikelihood:  %f\n", s.loglik);
    consolePrintf("      penalty:  %f\n", s.penalty);
    consolePrintf("      ascent of penalized loglikelihood:  %f\n", ascent);
    consolePrintf("      estimated number of clusters:  %d\n", s.K);
  }
  const bool done = outerLoopEnds(kOuterStop, ascent, tolouter, t, maxiter, shift);
  plOld = s.pl;
  return done;
}
