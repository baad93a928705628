/*
 * Keeps the name of the step that an exception cut short in one static buffer. A marker's
 * constructor clears it, its destructor fills it during unwinding, and takeFailedStep moves the
 * text out. newmatReason works apart from the buffer, on the library's message alone.
 */
#include "stepmarker.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
// Filled while an exception unwinds, so no allocation: a destructor must not throw.
char failed[256] = "";
}  // namespace

StepMarker::StepMarker(const char* step, int index) noexcept
    : step_(step), index_(index), exceptions_(std::uncaught_exceptions()) {
  // A step that starts means any earlier failure was dealt with.
  failed[0] = '\0';
}

StepMarker::~StepMarker() {
  // More exceptions in flight than at construction means this scope is being unwound. Inner
  // markers are destroyed first, so text already present is kept.
  if (std::uncaught_exceptions() <= exceptions_ || failed[0] != '\0') return;
  if (index_ > 0)
    std::snprintf(failed, sizeof failed, "%s %d", step_, index_);
  else
    std::snprintf(failed, sizeof failed, "%s", step_);
}

std::string takeFailedStep() {
  std::string step = failed;
  failed[0] = '\0';
  return step;
}

std::string newmatReason(const char* text) {
  if (text == nullptr) return "";
  const std::string all = text;
  const std::string tag = "detected by Newmat: ";
  std::size_t from = all.find(tag);
  if (from != std::string::npos) {
    from += tag.size();
    // Without a newline find returns npos, and substr runs to the end of the text.
    return all.substr(from, all.find('\n', from) - from);
  }
  std::size_t start = 0;
  while (start < all.size()) {
    const std::size_t end = std::min(all.find('\n', start), all.size());
    const std::string line = all.substr(start, end - start);
    if (line.find_first_not_of(" \t") != std::string::npos &&
        line.find("An exception has been thrown") == std::string::npos)
      return line.substr(line.find_first_not_of(" \t"));
    start = end + 1;
  }
  return "";
}
