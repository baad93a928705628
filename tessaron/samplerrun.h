// Run control of the DP mixture sampler: burn-in, thinning, storing and the
// progress line. R's random-number state must be taken before and written
// back after (the entry routine does both).
#pragma once

#include <newmat/newmat.h>

#include "samplerstate.h"

// thin * nsave + burnin iterations; returns the nsave stored draws, one row
// each, laid out by DrawsLayout. Throws Interrupted when the user asks to stop.
NEWMAT::Matrix runSampler(const SamplerInput& input);
