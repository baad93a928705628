/*
 * Turns failures into forms that can cross between C++ and R. Matrix-library errors become text in
 * a fixed buffer, and raise passes a message on to R. An interrupt becomes a C++ exception.
 */
#include "entry.h"

#include <cstring>
#include <string>

extern "C" void Rf_onintr(void);

namespace entry_detail {

SEXP unwindToken() {
  // One continuation token for the life of the module, kept from R's collector.
  static SEXP token = nullptr;
  if (token == nullptr) {
    token = R_MakeUnwindCont();
    R_PreserveObject(token);
  }
  return token;
}

void resumeJump(void* jmpbuf, Rboolean) {
  std::longjmp(*static_cast<std::jmp_buf*>(jmpbuf), 1);
}

void keep(char* buffer, const char* text) {
  if (text == nullptr || *text == '\0') text = "unknown error in the matrix library";
  // strncpy adds no terminator when it cuts a long text, so the last byte is set by hand.
  std::strncpy(buffer, text, kMessageSize - 1);
  buffer[kMessageSize - 1] = '\0';
}

// If building the text throws, a fixed literal is kept instead.
void keepMatrixFailure(char* buffer, const char* outcome) noexcept {
  try {
    std::string text = takeFailedStep();
    if (text.empty()) text = "the computation";
    text += std::string(" ") + outcome;
    const std::string reason = newmatReason(NEWMAT::BaseException::what());
    if (!reason.empty()) text += " (newmat: " + reason + ")";
    keep(buffer, text.c_str());
  } catch (...) {
    keep(buffer, "the matrix library failed");
  }
}

// A held R unwind goes first and does not return, so the message is then unused.
void raise(const char* message, SEXP token, bool interrupted) {
  if (token != nullptr) R_ContinueUnwind(token);
  if (interrupted) Rf_onintr();
  Rf_error("%s", message);
}

}  // namespace entry_detail

namespace {
void interruptProbe(void*) { R_CheckUserInterrupt(); }
}  // namespace

// R_ToplevelExec contains R's jump and reports FALSE, so the throw can run C++ destructors.
void checkInterrupt() {
  if (R_ToplevelExec(interruptProbe, nullptr) == FALSE) throw Interrupted();
}
