// The linear mixed model whose random effects follow a finite mixture of
// normals, fitted by EM; at the top of every outer iteration the components
// that no subject had as its most probable one are dropped.
#pragma once

#include "mixturesteps.h"

struct LmmEmptyFit : MixtureFit {
  double constant = 0;  // the fixed element after K in the result list
};

// Runs the fit on the module state that the caller has set (n, N, nrandom,
// nvarpar, the start means in mumat). lambdafactor is read as the module
// holds it, never set: 0 after load, otherwise what the last R_lmmLASSO left.
LmmEmptyFit fitLmmEMPTY(const MixtureInput& in);
