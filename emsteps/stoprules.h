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

// The outer stop rule after an iteration's progress lines. An ascent below
// `decrease` throws RError(message); otherwise the loop stops when the ascent
// (or, with absolute, its size) is within tolouter or t has reached maxiter.
struct OuterStopRule {
  double decrease;      // -1e-6 in most fits
  const char* message;  // "Penalized loglikelihood is decreasing!\n" in most fits
  bool absolute;        // compare |ascent| with tolouter
};
extern const OuterStopRule kOuterStop;

bool outerLoopEnds(const OuterStopRule& rule, double ascent, double tolouter, int t, int maxiter);

// The end of an outer iteration in the fits with five summary lines: prints
// them when print is on, applies the outer stop rule (kOuterStop) to the
// ascent pl - plOld, and keeps pl as the next plOld. True when the loop ends.
struct IterationSummary {
  double pl;
  double loglik;
  double penalty;
  int K;
};
bool endOuterIteration(const IterationSummary& s, double& plOld, double tolouter, int t,
                       int maxiter, bool print);
