// Module state of Tessaron's additive fit, beside the toolkit's shared state.
#pragma once

extern int nbasispen;          // penalized spline coefficients
extern double gammapensquare;  // gamma' gamma of the penalized spline coefficients
