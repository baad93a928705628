// How an entry routine meets R. The work of a .Call runs in C++; failures are
// C++ exceptions, and R's error exit is taken only by guardedCall, after every
// C++ object of the call has been destroyed. R API calls that may long-jump
// while C++ objects are alive go through rcall, which turns the jump into an
// exception and lets R resume it once the C++ frames are gone.
#pragma once

#include <csetjmp>
#include <exception>
#include <new>
#include <string>

#include "errors.h"
#include "rapi.h"
#include "stepmarker.h"

// R began to long-jump out of an rcall; token resumes the jump.
struct RUnwind {
  SEXP token;
};

namespace entry_detail {
SEXP unwindToken();
[[noreturn]] void resumeJump(void* jmpbuf, Rboolean jump);
template <class F>
SEXP trampoline(void* data) {
  return (*static_cast<F*>(data))();
}
inline void cleanup(void* jmpbuf, Rboolean jump) {
  if (jump) resumeJump(jmpbuf, jump);
}
// Copies a message into the fixed buffer handed to R's error exit.
void keep(char* buffer, const char* text);
// The one-line message of a matrix-library exception: the step that failed
// (StepMarker), outcome ("met a singular matrix", ...) and newmat's reason.
void keepMatrixFailure(char* buffer, const char* outcome) noexcept;
[[noreturn]] void raise(const char* message, SEXP token, bool interrupted);
constexpr int kMessageSize = 8192;
}  // namespace entry_detail

// Runs f, a function of R API calls only (no C++ objects with destructors),
// so that an R error inside it surfaces as RUnwind instead of a long jump.
template <class F>
SEXP rcall(F f) {
  SEXP token = entry_detail::unwindToken();
  std::jmp_buf jmpbuf;
  if (setjmp(jmpbuf)) throw RUnwind{token};
  SEXP result = R_UnwindProtect(&entry_detail::trampoline<F>, &f, &entry_detail::cleanup,
                                &jmpbuf, token);
  SETCAR(token, R_NilValue);  // drop the continuation's hold on the last jump's data
  return result;
}

// The body of every entry routine. No exception leaves it and R's error exit
// is taken only after the body's objects are gone; the result of body must be
// an R object that needs no further allocation before it is returned.
template <class F>
SEXP guardedCall(F body) noexcept {
  char message[entry_detail::kMessageSize];
  message[0] = '\0';
  SEXP token = nullptr;
  bool interrupted = false;
  entry_detail::unwindToken();  // made here, while no C++ object is alive
  (void)takeFailedStep();
  try {
    return body();
  } catch (const RUnwind& u) {
    token = u.token;
  } catch (const Interrupted&) {
    interrupted = true;
  } catch (const RError& e) {
    entry_detail::keep(message, e.what());
  } catch (const NEWMAT::SingularException&) {
    entry_detail::keepMatrixFailure(message, "met a singular matrix");
  } catch (const NEWMAT::NPDException&) {
    entry_detail::keepMatrixFailure(message, "met a matrix that is not positive definite");
  } catch (const NEWMAT::BaseException&) {
    entry_detail::keepMatrixFailure(message, "failed");
  } catch (const std::bad_alloc&) {
    entry_detail::keep(message, "out of memory");
  } catch (const std::exception& e) {
    entry_detail::keep(message, e.what());
  } catch (...) {
    entry_detail::keep(message, "unknown C++ exception");
  }
  entry_detail::raise(message, token, interrupted);
}
