#include "console.h"

#include <cstdio>
#include <vector>

#include "rapi.h"

namespace {
void toR(const char* text) { Rprintf("%s", text); }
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
