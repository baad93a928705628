// Wembric's entry routines, called from R through .Call.
#include "toolkit.h"
