/*
 * Defines two module-wide variables, both zero until something sets them.
 */
#include "tessaronstate.h"

int nbasispen = 0;
double gammapensquare = 0.0;
