// Registers the module's .Call routines when R loads it.
#include "routines.h"

extern "C" __attribute__((visibility("default"))) void R_init_tessaron(DllInfo* dll) {
  const R_CallMethodDef routines[] = {kLmmDPMEMRoutine, kLmmLASSORoutine, kAmmDPMEMRoutine, kDPMmodelRoutine, {nullptr, nullptr, 0}};
  R_registerRoutines(dll, nullptr, routines, nullptr, nullptr);
  R_useDynamicSymbols(dll, TRUE);
}
