// The positional arguments 1..22 that R_lmmLASSO and R_lmmEMPTY share; each
// entry routine has its own from position 23 on (sigma2 among them).
#pragma once

#include "args.h"
#include "mixturesteps.h"

namespace mixturearg {
enum : int {
  NSUBJ = 1, NTOT, NCOMP, KBOUND, P, NRANDOM, NVARPAR, MAXITER, MAXINNER, TOLOUTER, TOLINNER,
  REQMIN, KONVGE, KCOUNT, GROUPSIZES, Y, X, ZALL, PSI, MU, BETA, PI
};
}

// Storage and shapes of arguments 1..22 and of the real scalar at sigma2Pos.
// Throws the R error that names the first bad argument; sets nothing.
void checkSharedArguments(const Arguments& args, int sigma2Pos);

// NA, NaN and +-Inf in the data, the start values and sigma2 (after the
// fit's own checks of pi, which come first).
void checkSharedValuesFinite(const Arguments& args, int sigma2Pos);

// Reads the checked arguments in position order. The module state n, N,
// nrandom and nvarpar is set as positions 1, 3, 6 and 7 are read, mumat from
// position 20.
MixtureInput readMixtureArguments(const Arguments& args, int sigma2Pos);
