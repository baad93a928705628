// An embedded R for tests of code that takes or makes R objects.
#pragma once

#include <string>

#include "rapi.h"

// Starts R once per process (later calls do nothing).
void ensureEmbeddedR();

// Evaluates R code and returns the value of its last expression (R_NilValue
// on a parse or evaluation error), kept from R's collector for good.
SEXP evalR(const char* code);

// Runs `call` as R would run a .Call entry routine: inside R_tryCatchError, so
// that an R error becomes a message instead of a jump out of the test.
// Returns the R object (kept from the collector), or R_NilValue with *error
// set to the message.
SEXP callLikeR(SEXP (*call)(void*), void* data, std::string* error);
