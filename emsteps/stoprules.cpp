/*
 * Applies the outer stop rule and reports an iteration's progress. endOuterIteration prints first,
 * so the figures appear even when outerLoopEnds then throws.
 */
#include "stoprules.h"

#include "console.h"
#include "errors.h"

const OuterStopRule kOuterStop{-1e-6, "Penalized loglikelihood is decreasing!\n", false};

bool outerLoopEnds(const OuterStopRule& rule, double ascent, double tolouter, int t, int maxiter,
                   double shift) {
  // An ascent of -0.5 with a shift of -0.7 counts as 0.2 and raises no error, but unless the rule
  // is absolute it does not settle the loop either.
  if (ascent - shift < rule.decrease) throw RError(rule.message);
  const bool settled = rule.absolute ? tolouter >= std::fabs(ascent)
                                     : ascent >= rule.decrease && tolouter >= ascent;
  return settled || t == maxiter;
}

bool endOuterIteration(const OuterStopRule& rule, const IterationSummary& s, double& plOld,
                       double tolouter, int t, int maxiter, bool print, double shift) {
  const double ascent = s.pl - plOld;
  if (print) {
    consolePrintf("      penalized loglikelihood:  %f\n", s.pl);
    consolePrintf("      loglikelihood:  %f\n", s.loglik);
    for (const PenaltyLine& term : s.penalties)
      if (term.label) consolePrintf("      %s:  %f\n", term.label, term.value);
    consolePrintf("      ascent of penalized loglikelihood:  %f\n", ascent);
    consolePrintf("      estimated number of clusters:  %d\n", s.K);
  }
  const bool done = outerLoopEnds(rule, ascent, tolouter, t, maxiter, shift);
  // Updated only after the test, so a throw leaves plOld unchanged.
  plOld = s.pl;
  return done;
}
