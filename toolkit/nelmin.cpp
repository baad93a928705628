#include "nelmin.h"
// placeholder: replaced by the AS 47 implementation
void nelmin(Objective, int, double*, double*, double*, double, double*, int, int, int*, int*, int* ifault) { *ifault = 1; }
