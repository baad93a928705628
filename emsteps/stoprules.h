// The stop rules shared by every EM fit.
#pragma once

#include <cmath>

// The inner stop rule: passes run while their count is at most maxinner, and
// the loop ends after the first pass whose objective lies within tolinner of
// the previous one. Qold carries over from one entry of the loop to the next,
// so a single pass ends it when the objective has settled.
template <class Pass>
void runInnerLoop(double& Qold, double tolinner, int maxinner, Pass pass) {
  for (int c = 1; c <= maxinner; ++c) {
    const double Q = pass();
    const bool settled = tolinner >= std::fabs(Q - Qold);
    Qold = Q;
    if (settled) return;
  }
}

// What the relabelling at the top of an outer iteration did: merging or
// dropping moves weight between components; reordering only renumbers them.
struct Relabelling {
  bool weightsMoved = false;
  bool reordered = false;
};

// The change of pl that the relabelling of outer iteration t makes with the
// current beta, means and variances: pl = loglik + (pl - loglik) of the state
// right after it less the same of the state before it. pl - loglik is the
// fit's penalty with the sign its pl gives it: + in the stick-breaking fits
// (pl = loglik + penalty), - in the fusion fits (pll = loglik - penalty). It
// depends on the numbering (the stick-breaking prior on which weight stands
// last), so even a pure reorder moves pl, while loglik, a sum over the
// components, stays as it is. Iteration 1 compares with the fixed start
// reference, so it has none; nor has an iteration whose relabelling changed
// nothing, and then nothing is computed.
template <class LoglikAfter, class PlLessLoglikBefore, class PlLessLoglikAfter>
double relabellingShift(int t, const Relabelling& r, double loglikBefore, LoglikAfter loglikAfter,
                        PlLessLoglikBefore plLessLoglikBefore,
                        PlLessLoglikAfter plLessLoglikAfter) {
  if (t == 1 || !(r.weightsMoved || r.reordered)) return 0.0;
  const double loglikChange = r.weightsMoved ? loglikAfter() - loglikBefore : 0.0;
  return loglikChange + (plLessLoglikAfter() - plLessLoglikBefore());
}

// The outer stop rule after an iteration's progress lines. The decrease error
// judges what the EM steps did: when ascent - shift (shift: the relabelling's
// change of pl, above) lies below `decrease`, it throws RError(message).
// Otherwise the loop stops at maxiter, or when the ascent has settled: with
// absolute, when |ascent| is within tolouter; else when the ascent itself lies
// in [decrease, tolouter]. A fall of pl that the relabelling made is then
// neither an error nor convergence: the fit goes on until its ascent settles.
struct OuterStopRule {
  double decrease;      // -1e-6 in most fits
  const char* message;  // "Penalized loglikelihood is decreasing!\n" in most fits
  bool absolute;        // compare |ascent| with tolouter
};
extern const OuterStopRule kOuterStop;

bool outerLoopEnds(const OuterStopRule& rule, double ascent, double tolouter, int t, int maxiter,
                   double shift = 0.0);

// The end of an outer iteration: prints the summary lines when print is on,
// applies the outer stop rule to the ascent pl - plOld and the relabelling's
// shift, and keeps pl as the next plOld. True when the loop ends.
//
// A fit prints one line per term of its penalty, in order, as
// "      <label>:  %f"; a term without a label is left out.
struct PenaltyLine {
  const char* label;
  double value;
};
struct IterationSummary {
  double pl;
  double loglik;
  PenaltyLine penalties[2];
  int K;
};
bool endOuterIteration(const OuterStopRule& rule, const IterationSummary& s, double& plOld,
                       double tolouter, int t, int maxiter, bool print, double shift = 0.0);
