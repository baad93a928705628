/*
 * Works on a mixture whose component k is spread over column k of mumat, column k of pimat and
 * element k of pi, so permuting or cutting components must treat all three alike. Merging reads
 * the means but changes only weights; mergeAndReorder runs it first and then sorts by the merged
 * weights, handing the effect on the prior to relabellingShift. The stick-breaking object instead
 * derives new weights from pimat, and its alpha carries over from one pass, and one call, to the
 * next.
 */
#include "components.h"

#include <cmath>
#include <vector>

#include "console.h"
#include "modulestate.h"
#include "newmatextras.h"
#include "numerics.h"
#include "stoprules.h"

using NEWMAT::ColumnVector;
using NEWMAT::Matrix;
using NEWMAT::RowVector;

int mergeClusters(ColumnVector& pi, double threshold, double mergedWeight, bool printDistances) {
  int merges = 0;
  for (int h = 2; h <= N; ++h) {
    for (int l = 1; l < h; ++l) {
      const double d = std::sqrt((mumat.Column(h) - mumat.Column(l)).SumSquare());
      if (printDistances) {
        consolePrintf("      euklid(h=%d", h);
        consolePrintf(",l=%d", l);
        consolePrintf(") = %f\n", d);
      }
      if (d < threshold) {
        // A merge moves weight only, so a merged h is still tested against later l. With three
        // close means, pi = (0.5, 0.3, 0.2) and mergedWeight 0, the steps give (0.8, 0, 0.2), then
        // (1, 0, 0), and the pair (3,2) adds nothing yet counts: the result is 3 pairs, not 2
        // components.
        pi(l) = pi(l) + pi(h);
        pi(h) = mergedWeight;
        ++merges;
      }
    }
  }
  return merges;
}

bool reorderClusters(ColumnVector& pi, const ColumnVector& key) {
  // o(k) is the old position of the component that moves to position k: key (0.2, 0.5, 0.3) gives
  // o = (2, 3, 1). It is complete before pi is written, so pi may serve as its own key.
  const ColumnVector o = order(key);
  bool moved = false;
  for (int k = 1; k <= N; ++k) moved = moved || static_cast<int>(o(k)) != k;
  if (!moved) return false;
  stateWritten();
  // The loop overwrites columns that later turns still have to read, so it reads from copies.
  const Matrix means = mumat, posterior = pimat;
  const ColumnVector weights = pi;
  for (int k = 1; k <= N; ++k) {
    const int from = static_cast<int>(o(k));
    mumat.Column(k) = means.Column(from);
    pimat.Column(k) = posterior.Column(from);
    pi(k) = weights(from);
  }
  return true;
}

double mergeAndReorder(ColumnVector& pi, double threshold, double mergedWeight, double alpha,
                       int t, double loglikBefore, const std::function<double()>& loglikAfter) {
  // mergeClusters changes pi in place, so the prior of the starting state needs this copy.
  const ColumnVector before = pi;
  Relabelling moved;
  moved.weightsMoved = mergeClusters(pi, threshold, mergedWeight) > 0;
  moved.reordered = reorderClusters(pi, pi);
  const auto plLessLoglikBefore = [&] { return stickBreakingLogPrior(before, alpha); };
  const auto plLessLoglikAfter = [&] { return stickBreakingLogPrior(pi, alpha); };
  return relabellingShift(t, moved, loglikBefore, loglikAfter, plLessLoglikBefore,
                          plLessLoglikAfter);
}

double stickBreakingLogPrior(const ColumnVector& pi, double alpha) {
  const int components = pi.Nrows();
  std::vector<double> logTail(components + 2);
  double tail = 0.0;
  for (int k = components; k >= 1; --k) {
    tail += pi(k);
    // Logs are indexed from 1 like pi; trailing weights of 0 give -inf here, which the loop below
    // turns into the floor.
    logTail[k] = std::log(tail);
  }
  const double logFloor = std::log(kWeightFloor);
  double S = 0.0;
  for (int k = 1; k < components; ++k) {
    // A tail of weight 0 is a stick used up, whose remainder is the floor.
    const double logRemainder = logTail[k + 1] == -HUGE_VAL ? logFloor : logTail[k + 1] - logTail[k];
    S += logRemainder < logFloor ? logFloor : logRemainder;  // a NaN stays NaN
  }
  // For pi = (0.5, 0.25, 0.25) the tails are 1, 0.5 and 0.25, so S = 2 log 0.5; with alpha = 2 the
  // result is 2 log 2 + 2 log 0.5 = 0.
  return (components - 1) * std::log(alpha) + (alpha - 1.0) * S;
}

void keepLeadingComponents(ColumnVector& pi, int keep) {
  // Copies are taken before mumat, pimat and pi are replaced; keep must lie in 1..N.
  const Matrix means = mumat.Columns(1, keep), posterior = pimat.Columns(1, keep);
  const ColumnVector weights = pi.Rows(1, keep);
  stateWritten();
  mumat = means;
  pimat = posterior;
  pi = weights;
  N = keep;
}

int occupiedClusters(const ColumnVector& pi) {
  int K = 0;
  for (int k = 1; k <= pi.Nrows(); ++k)
    if (pi(k) > 1e-10) ++K;
  return K;
}

// The last fraction stays 1 and has no remainder to store, so r is one shorter than v.
StickBreaking::StickBreaking(int components, double startAlpha)
    : v(components), r(components > 0 ? components - 1 : 0), alpha(startAlpha) {
  v = 1.0;
  r = kWeightFloor;  // the remainders of v = 1, as the first pass would floor them
}

void StickBreaking::update(ColumnVector& pi, double tolinner, int maxinner, bool print) {
  const RowVector masses = columnSums(pimat);  // pimat stays fixed in here
  runInnerLoop(Qold, tolinner, maxinner, [&] {
    v = 1.0;
    for (int k = 1; k <= N - 1; ++k) {
      double rest = 0.0;
      for (int l = k + 1; l <= N; ++l) rest += masses(l);
      // The test keeps rest + alpha - 1 positive, hence v(k) below 1 for a positive mass;
      // otherwise v(k) stays 1. Masses (6, 3, 1) with alpha = 2 give v = (6/11, 3/5, 1) and pi =
      // (0.545, 0.273, 0.182).
      if (rest > 1.0 - alpha) v(k) = masses(k) / ((masses(k) + rest) + (alpha - 1.0));
      r(k) = 1.0 - v(k);
      if (r(k) <= kWeightFloor) r(k) = kWeightFloor;
    }
    double S = 0.0;
    for (int k = 1; k <= N - 1; ++k) S += std::log(r(k));
    pi(1) = v(1);
    double remaining = 1.0;
    for (int k = 2; k <= N; ++k) {
      remaining *= 1.0 - v(k - 1);
      pi(k) = remaining * v(k);
      if (pi(k) <= kWeightFloor) pi(k) = kWeightFloor;
    }
    // With no sticks (N = 1) or none left to break (S = 0) the likelihood of
    // alpha is flat: keep it instead of forming 0/0.
    if (N > 1 && S != 0.0) alpha = (1.0 - N) / S;
    double Q = penalty();
    for (int k = 1; k <= N; ++k) Q += masses(k) * std::log(pi(k));
    if (print) consolePrintf("   Q(alpha,v) = %f\n", Q);
    return Q;
  });
}

double StickBreaking::penalty() const { return logpenpi(r, alpha); }
