// The one way a run stops early.
//
// An input or consistency error writes its report lines first (through the
// Report), then calls stop_run with the text that goes to the console (may be
// empty). stop_run throws RunStop; the program entry catches it, prints the
// console text, closes the report cleanly and exits with status 1. Tests
// catch RunStop to check the message without ending the test process.
#pragma once

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kel {

struct RunStop : std::runtime_error {
  explicit RunStop(std::string console_message)
      : std::runtime_error(console_message), console(std::move(console_message)) {}
  std::string console;  // text for the console, "" when the report says it all
};

// Console text of a failed write: " ERROR WRITING <what>: <reason>".
inline std::string write_failure_message(std::string_view what, int err) {
  return " ERROR WRITING " + std::string(what) + ": " + std::strerror(err != 0 ? err : EIO);
}

[[noreturn]] inline void stop_run(std::string_view console_message = {}) {
  throw RunStop(std::string(console_message));
}

}  // namespace kel
