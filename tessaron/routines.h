// The .Call routines of the module, registered with R when it loads, so that
// R checks the number of arguments of every call (an unregistered routine
// called with too few would read past them). Lookup by name stays on.
#pragma once

#include "rapi.h"

#include <R_ext/Rdynload.h>

// R keeps every routine as a DL_FUNC; the detour through void (*)() is the
// cast that matches any function type.
template <class F>
DL_FUNC callRoutine(F* f) {
  return reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)()>(f));
}

extern const R_CallMethodDef kLmmDPMEMRoutine;  // R_lmmDPMEM, 25 arguments
extern const R_CallMethodDef kLmmLASSORoutine;  // R_lmmLASSO, 25 arguments
extern const R_CallMethodDef kAmmDPMEMRoutine;  // R_ammDPMEM, 35 arguments
extern const R_CallMethodDef kDPMmodelRoutine;  // R_DPMmodel, 42 arguments
