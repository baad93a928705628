// The shared toolkit of both modules: the R boundary, the module state, the
// numerical helpers and the simplex minimiser.
#pragma once

#include "args.h"
#include "bridge.h"
#include "console.h"
#include "newmatextras.h"
#include "entry.h"
#include "errors.h"
#include "fitarguments.h"
#include "modulestate.h"
#include "nelmin.h"
#include "numerics.h"
#include "stepmarker.h"
