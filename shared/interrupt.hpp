// Interruption of a run by SIGTERM or SIGINT.
//
// The handler only records the signal. The run looks at it where it can
// stop cleanly: before each report record is written and at each transfer
// of a scratch file. There it stops with RunInterrupted, so the report ends
// at a whole line; the program entry adds the note of the interruption and
// exits with 128 + the signal number. The handlers are one-shot: a second
// signal of either kind ends the process at once.
#pragma once

#include <csignal>
#include <string>

#include "shared/stop.hpp"

namespace kel {

struct RunInterrupted : RunStop {
  explicit RunInterrupted(int sig) : RunStop(interruption_note(sig)), signal(sig) {}
  int signal;
  // " RUN INTERRUPTED BY SIGNAL n", the last line of an interrupted report.
  static std::string interruption_note(int sig) { return " RUN INTERRUPTED BY SIGNAL " + std::to_string(sig); }
};

namespace interrupt_detail {
extern volatile std::sig_atomic_t pending_signal;
}

// Installs the handlers of SIGTERM and SIGINT. Without restarting, a read
// waiting for input returns at the signal (EINTR) instead of going on.
void catch_interrupts(bool restart_system_calls = true);

// The signal received and not yet acted on, 0 when none.
inline int pending_interrupt() { return interrupt_detail::pending_signal; }

// Forgets the signal received (the run has stopped for it).
inline void clear_interrupt() { interrupt_detail::pending_signal = 0; }

// Stops the run with RunInterrupted when a signal has been received.
inline void check_interrupt() {
  if (const int sig = pending_interrupt(); sig != 0) throw RunInterrupted(sig);
}

}  // namespace kel
