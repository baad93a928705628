// The linear mixed model whose random effects follow a finite mixture of
// normals, fitted by EM; at the top of every outer iteration the components
// that no subject had as its most probable one are dropped.
#pragma once

#include "mixturesteps.h"

struct LmmEmptyFit : MixtureFit {
  double constant = 0;  // the fixed element after K in the result list
};

// Runs the fit on the module state that the caller has set (n, N, nrandom,
// nvarpar, the start means in mumat). The fit has no fusion penalty: it runs
// with lambdafactor 0, whatever an earlier R_lmmLASSO left there, and hands
// lambdafactor back as it found it.
LmmEmptyFit fitLmmEMPTY(const MixtureInput& in);
