/*
 * Starts one R interpreter inside the test process and runs R code or C entry routines in it,
 * turning R errors into plain return values. Both evaluators start R on first use, and both hand
 * their result to R_PreserveObject with no matching release, so a caller may hold it without
 * protecting it.
 */
#include "embedded_r.h"

#include <cstdlib>
#include <string>

#include <Rembedded.h>
#include <R_ext/Parse.h>

void ensureEmbeddedR() {
  static bool started = false;
  if (started) return;
  // The final 0 keeps an R_HOME already set in the environment; TEST_R_HOME only fills a gap.
  setenv("R_HOME", TEST_R_HOME, 0);
  char arg0[] = "R", arg1[] = "--vanilla", arg2[] = "--silent", arg3[] = "--no-echo";
  char* argv[] = {arg0, arg1, arg2, arg3};
  Rf_initEmbeddedR(4, argv);
  started = true;
}

SEXP evalR(const char* code) {
  ensureEmbeddedR();
  SEXP text = Rf_protect(Rf_mkString(code));
  ParseStatus status;
  SEXP exprs = Rf_protect(R_ParseVector(text, -1, &status, R_NilValue));
  if (status != PARSE_OK) {
    Rf_unprotect(2);
    return R_NilValue;
  }
  SEXP value = R_NilValue;
  for (R_xlen_t i = 0; i < Rf_xlength(exprs); ++i) {
    int failed = 0;
    value = R_tryEval(VECTOR_ELT(exprs, i), R_GlobalEnv, &failed);
    if (failed) {
      value = R_NilValue;
      break;
    }
  }
  R_PreserveObject(value);
  Rf_unprotect(2);
  return value;
}

namespace {
struct Call {
  SEXP (*fn)(void*);
  void* data;
};
SEXP runCall(void* p) {
  Call* c = static_cast<Call*>(p);
  return c->fn(c->data);
}
// Runs as the handler of R_tryCatchError, so its R_NilValue becomes callLikeR's result.
SEXP onError(SEXP condition, void* p) {
  std::string* error = static_cast<std::string*>(p);
  SEXP call = Rf_protect(Rf_lang2(Rf_install("conditionMessage"), condition));
  SEXP msg = Rf_protect(Rf_eval(call, R_GlobalEnv));
  *error = CHAR(STRING_ELT(msg, 0));
  Rf_unprotect(2);
  return R_NilValue;
}
}  // namespace

SEXP callLikeR(SEXP (*call)(void*), void* data, std::string* error) {
  ensureEmbeddedR();
  error->clear();
  Call c{call, data};
  SEXP value = R_tryCatchError(runCall, &c, onError, error);
  R_PreserveObject(value);
  return value;
}
