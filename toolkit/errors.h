// The failures a fit reports to R. They carry no R object, so the numerical
// code can throw them without R's headers.
#pragma once

#include <exception>
#include <string>

// A failure with the system's own message text, reported to R as it stands.
class RError : public std::exception {
 public:
  explicit RError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// The user pressed Ctrl-C: the fit stops and R's interrupt is raised afterwards.
class Interrupted : public std::exception {
 public:
  const char* what() const noexcept override { return "interrupted"; }
};

// Throws Interrupted if the user asked to stop. Never long-jumps.
void checkInterrupt();
