// R's C API for the bridge and the entry routines. newmat comes first and R's
// headers follow with every remapping switched off: Rinternals.h would
// otherwise define length, error ..., Rmath.h beta, sign ..., and R.h ERROR.
#pragma once

#include <newmat/newmat.h>

#ifndef R_NO_REMAP
#define R_NO_REMAP
#endif
#ifndef R_NO_REMAP_RMATH
#define R_NO_REMAP_RMATH
#endif
#ifndef STRICT_R_HEADERS
#define STRICT_R_HEADERS
#endif
#include <R.h>
#include <Rinternals.h>
#include <Rmath.h>
