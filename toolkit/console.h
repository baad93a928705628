// Progress lines and notices go to R's console; tests can divert them.
#pragma once

#include <cstdarg>

// printf-style output to the R console (or to the sink a test installed).
void consolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

typedef void (*ConsoleSink)(const char* text);
// Replaces the console; nullptr restores R's. Returns the previous sink.
ConsoleSink setConsoleSink(ConsoleSink sink);
