// R's C API for the bridge and the entry routines. newmat comes first and R's
// headers follow with every remapping switched off: Rinternals.h would
// otherwise define length, error ..., R.h ERROR, and Rmath.h beta, sign ...
#pragma once

#include <newmat/newmat.h>

#ifndef R_NO_REMAP
#define R_NO_REMAP
#endif
#ifndef STRICT_R_HEADERS
#define STRICT_R_HEADERS
#endif
#include <R.h>
#include <Rinternals.h>
#include "rmath.h"
