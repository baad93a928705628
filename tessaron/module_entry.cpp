// Tessaron's entry routines are defined in the files *_entry.cpp beside this one.
#include "toolkit.h"
