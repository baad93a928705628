// Which step of a fit was running when the matrix library gave up. A step
// marks itself with one StepMarker at its entry (or per cluster or subject
// inside its loop); the innermost marker that an exception unwinds records
// its description, which guardedCall puts in front of the library's reason.
// Marking costs two pointer stores and nothing is formatted unless a step
// fails, so markers may sit in loops over subjects and in objectives.
#pragma once

#include <exception>
#include <string>

class StepMarker {
 public:
  // step reads as the subject of "... met a singular matrix", e.g. "the
  // cluster-mean step for cluster"; an index > 0 is appended to it. step must
  // outlive the marker (a literal).
  explicit StepMarker(const char* step, int index = 0) noexcept;
  ~StepMarker();
  StepMarker(const StepMarker&) = delete;
  StepMarker& operator=(const StepMarker&) = delete;

 private:
  const char* step_;
  int index_;
  int exceptions_;  // in flight when the step began
};

// The description the last failed step recorded ("" if none), cleared.
std::string takeFailedStep();

// The reason in a newmat exception text: what follows "detected by Newmat: "
// on its line, else its first line that says anything; without the trace.
std::string newmatReason(const char* text);
