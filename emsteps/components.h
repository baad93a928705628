// Steps on the set of mixture components: merging close components, keeping
// them ordered, and the stick-breaking weights of the Dirichlet-process fits.
#pragma once

#include <functional>

#include <newmat/newmat.h>

// The floor of weights and stick remainders before their logarithm: the
// subnormal 2 * 2^-1074, which is what the literal 1e-323 denotes.
constexpr double kWeightFloor = 1e-323;

// mergeClusters: for every pair l < h of components (h outer, l inner) whose
// means lie closer than threshold, pi_l += pi_h and pi_h = mergedWeight. The
// means stay as they are. printDistances writes one line per pair tested.
// Returns the number of merges made.
int mergeClusters(NEWMAT::ColumnVector& pi, double threshold, double mergedWeight,
                   bool printDistances = false);

// reorderClusters: permutes the columns of mumat and pimat and the elements of
// pi into decreasing order of key (equal keys keep their order). True when
// some component changed its position.
bool reorderClusters(NEWMAT::ColumnVector& pi, const NEWMAT::ColumnVector& key);

// Keeps components 1..keep (the leading ones after a reordering): mumat,
// pimat and pi are cut to them and N becomes keep.
void keepLeadingComponents(NEWMAT::ColumnVector& pi, int keep);

// The stick-breaking fits' relabelling at the top of outer iteration t:
// mergeClusters, then reorderClusters by pi. Returns the change of pl it
// makes (relabellingShift in stoprules.h) under the concentration alpha;
// loglikBefore is the log-likelihood of the state it starts from (the last
// iteration's), loglikAfter computes that of the state it leaves.
double mergeAndReorder(NEWMAT::ColumnVector& pi, double threshold, double mergedWeight,
                       double alpha, int t, double loglikBefore,
                       const std::function<double()>& loglikAfter);

// The stick-breaking log prior of the weights pi in their present order:
// (N-1) log alpha + (alpha-1) sum_(k<N) log(T_(k+1) / T_k), T_k = pi_k + ... + pi_N,
// each log quotient floored at log 1e-323. It is the penalty the sticks of pi
// carry, taken on the log scale because the quotients of floored weights are
// subnormal and would lose their digits.
double stickBreakingLogPrior(const NEWMAT::ColumnVector& pi, double alpha);

// The number of components whose weight exceeds 1e-10 (a NaN weight does not count).
int occupiedClusters(const NEWMAT::ColumnVector& pi);

// The stick-breaking weights of a truncated Dirichlet-process prior: fractions
// v (v_N = 1), remainders r_k = 1 - v_k (floored), concentration alpha, and the
// previous value of the weight objective Q(alpha, v).
class StickBreaking {
 public:
  StickBreaking(int components, double startAlpha);

  // stickBreakingUpdate: inner loop of closed-form updates of v, pi and alpha
  // from the column sums of pimat, until Q(alpha, v) moves by no more than
  // tolinner or maxinner passes have run.
  void update(NEWMAT::ColumnVector& pi, double tolinner, int maxinner, bool print);

  // The log prior of the fractions: (N-1) log alpha + (alpha-1) sum log r_k.
  double penalty() const;

  NEWMAT::ColumnVector v;
  NEWMAT::ColumnVector r;
  double alpha;
  double Qold = -100000000.0;
};
