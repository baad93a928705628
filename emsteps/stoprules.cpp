#include "stoprules.h"

#include "errors.h"

const OuterStopRule kOuterStop{-1e-6, "Penalized loglikelihood is decreasing!\n", false};

bool outerLoopEnds(const OuterStopRule& rule, double ascent, double tolouter, int t, int maxiter) {
  if (ascent < rule.decrease) throw RError(rule.message);
  const double change = rule.absolute ? std::fabs(ascent) : ascent;
  return tolouter >= change || t == maxiter;
}
