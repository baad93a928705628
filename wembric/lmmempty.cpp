#include "lmmempty.h"

#include "console.h"
#include "errors.h"
#include "modulestate.h"
#include "numerics.h"
#include "objectives.h"

using NEWMAT::ColumnVector;

namespace {

// dropEmptyClusters: a component that is no subject's most probable one gets
// weight 0, so that the reordering puts it behind the kept ones. Returns the
// number kept. The means and pimat are left to the reordering and the cut.
int dropEmptyClusters(ColumnVector& pi, const ColumnVector& membership) {
  int K = 0;
  for (int k = 1; k <= N; ++k) {
    if (iselement(k, membership))
      ++K;
    else
      pi(k) = 0.0;
  }
  return K;
}

// The fit has no penalty weight of its own. It runs with weight 0 rather
// than with whatever an earlier fusion fit left in the module state (its
// result must not depend on which call ran before it), and hands that value
// back unchanged.
class NoFusionPenalty {
 public:
  NoFusionPenalty() : saved_(lambdafactor) { lambdafactor = 0.0; }
  ~NoFusionPenalty() { lambdafactor = saved_; }
  NoFusionPenalty(const NoFusionPenalty&) = delete;
  NoFusionPenalty& operator=(const NoFusionPenalty&) = delete;

 private:
  double saved_;
};

}  // namespace

LmmEmptyFit fitLmmEMPTY(const MixtureInput& in) {
  const NoFusionPenalty weight;
  MixtureRun run(in);
  // Before the first iteration every subject stands for itself, so only the
  // components numbered above n are dropped then.
  ColumnVector membership(n);
  for (int i = 1; i <= n; ++i) membership(i) = i;

  for (int t = 1;; ++t) {
    checkInterrupt();
    consolePrintf("Outer loop:  %d\n", t);
    const int before = N;
    const int K = dropEmptyClusters(run.pi, membership);
    Relabelling moved;
    moved.reordered = reorderClusters(run.pi, run.pi);
    run.cut(K);
    moved.weightsMoved = K < before;
    // Dropping takes the weight of components that still hold posterior mass.
    const auto plLessLoglikBefore = [&] { return -run.penalty; };
    const auto plLessLoglikAfter = [&] { return -logpenmu(mumat); };
    const double shift = relabellingShift(
        t, moved, run.loglik, [&] { return computeLoglik(run.data, run.beta, run.pi); },
        plLessLoglikBefore, plLessLoglikAfter);
    updatePimat(run.data, run.beta, run.pi);
    run.weightsFromPosteriors();
    run.innerLoop([&] { updateClusterMeans(run.data, ClusterMeanStep{N, true, kSummatWarning}); });
    const bool done = run.closeOuterIteration(t, K, shift);
    membership = run.history.last();
    if (done) break;
  }

  // The stages after the loop are marked on the console by fixed texts
  // without line breaks.
  consolePrintf("     Hallo1 ");
  LmmEmptyFit fit;
  static_cast<MixtureFit&>(fit) = collectFit(run);
  fit.b = predictRandomEffects(run.data, run.Psi);
  consolePrintf("     Hallo2 ");
  fit.scores = leaveOneOutScores(run.data, run.beta, run.Psi, run.sigma2, run.pi, in.ntot,
                                 LooSums::Two);
  consolePrintf("     Hallo3 ");
  // A check of iselement on a vector that holds 2: the list carries
  // 9.87654321 when it answers right, 1.23456789 otherwise.
  const double probeValues[] = {1.0, 2.0, 3.0};
  ColumnVector probe(3);
  probe << probeValues;
  consolePrintf("     Servus ");
  fit.constant = iselement(2, probe) ? 9.87654321 : 1.23456789;
  consolePrintf("     blob ");
  return fit;
}
