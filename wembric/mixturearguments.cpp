#include "mixturearguments.h"

#include "fitarguments.h"
#include "modulestate.h"

using namespace mixturearg;

namespace {
const MixtureArgumentPositions kPositions{NSUBJ, NCOMP, KBOUND, P, NRANDOM, NVARPAR, MAXITER,
                                          MAXINNER, GROUPSIZES, Y, BETA, PI, X, ZALL, PSI, MU};
}  // namespace

void checkSharedArguments(const Arguments& args, int sigma2Pos) {
  MixtureArgumentRules rules;
  rules.preallocatedHistory = true;
  checkMixtureArguments(args, kPositions, rules);
  for (int pos : {NTOT, KONVGE, KCOUNT}) args.requireInteger(pos);
  for (int pos : {TOLOUTER, TOLINNER, REQMIN}) args.requireReal(pos);
  args.requireReal(sigma2Pos);
  requireStartableSearch(args, REQMIN, KONVGE);
}

void checkSharedValuesFinite(const Arguments& args, int sigma2Pos) {
  // The tolerances and search settings stay open: +-Inf means never or
  // always stop.
  checkMixtureValuesFinite(args, kPositions);
  args.requireFiniteScalar(sigma2Pos);
}

MixtureInput readMixtureArguments(const Arguments& args, int sigma2Pos) {
  MixtureInput in;
  in.ntot = args.integer(NTOT);
  // K (position 4) plays no part: every outer iteration counts the components anew.
  in.tolouter = args.real(TOLOUTER);
  in.tolinner = args.real(TOLINNER);
  in.search = {args.real(REQMIN), args.integer(KONVGE), args.integer(KCOUNT)};
  readMixtureValues(args, kPositions, in);
  in.sigma2 = args.real(sigma2Pos);
  return in;
}
