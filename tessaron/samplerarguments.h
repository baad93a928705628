// The 42 positional arguments of R_DPMmodel: checked, then read once.
#pragma once

#include "rapi.h"
#include "samplerstate.h"

constexpr int kSamplerArgumentCount = 42;

// args holds the .Call arguments in order. Throws RError naming the first
// argument that is out of range or of the wrong shape; nothing is drawn or
// printed before every check has passed.
SamplerInput readSamplerArguments(const SEXP* args);
