// The linear mixed model whose random effects follow a finite mixture of
// normals, fitted by EM with a fusion penalty on the component means: means
// that come close are merged, and components left without weight are cut.
#pragma once

#include "mixturesteps.h"

// Runs the fit on the module state that the caller has set (n, N, nrandom,
// nvarpar, the start means in mumat). Leaves lambdafactor at
// lambda * sqrt(nrandom * N) for the final N.
MixtureFit fitLmmLASSO(const MixtureInput& in, double lambda);
