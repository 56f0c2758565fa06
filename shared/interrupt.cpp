#include "shared/interrupt.hpp"

#include <signal.h>

namespace kel {

namespace interrupt_detail {
volatile std::sig_atomic_t pending_signal = 0;
}

namespace {

// Records the signal and gives both signals back their default action, so
// that a second one ends the process at once (sigaction is
// async-signal-safe).
extern "C" void record_signal(int sig) {
  interrupt_detail::pending_signal = sig;
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(SIGTERM, &fallback, nullptr);
  sigaction(SIGINT, &fallback, nullptr);
}

}  // namespace

void catch_interrupts(bool restart_system_calls) {
  struct sigaction action {};
  action.sa_handler = record_signal;
  sigemptyset(&action.sa_mask);
  // system calls in progress go on, unless asked otherwise
  action.sa_flags = restart_system_calls ? SA_RESTART : 0;
  for (const int sig : {SIGTERM, SIGINT}) sigaction(sig, &action, nullptr);
}

}  // namespace kel
