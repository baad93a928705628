#include "console.h"

#include <cstdio>
#include <vector>

#include "entry.h"

namespace {
// R's printing looks for a pending interrupt every hundred calls and may
// long-jump from there, so it runs under rcall like any other R call.
void toR(const char* text) {
  rcall([text] {
    Rprintf("%s", text);
    return R_NilValue;
  });
}
ConsoleSink current = toR;
}  // namespace

void consolePrintf(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  const int needed = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (needed < static_cast<int>(sizeof buffer)) {
    current(buffer);
    return;
  }
  std::vector<char> longer(needed + 1);
  va_start(args, format);
  std::vsnprintf(longer.data(), longer.size(), format, args);
  va_end(args);
  current(longer.data());
}

ConsoleSink setConsoleSink(ConsoleSink sink) {
  ConsoleSink previous = current == toR ? nullptr : current;
  current = sink ? sink : toR;
  return previous;
}
