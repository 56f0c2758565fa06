// kelgrid: Sommerfeld interpolation grids of one lossy ground, written to
// "fort.21" in the current directory.
#include <csignal>
#include <cstdio>

#include "grid/grid_program.hpp"
#include "shared/interrupt.hpp"
#include "shared/stop.hpp"

int main() {
  // A write past the file-size limit then fails with EFBIG and stops with
  // its message, leaving fort.21 as it was, instead of killing the program
  // with a temporary file left behind.
  std::signal(SIGXFSZ, SIG_IGN);
  // SIGTERM and SIGINT end the run at the next point of the grids, or at
  // once while the answer is awaited; fort.21 is then left as it was.
  kel::catch_interrupts(false);
  kel::Report out(stdout, "THE LISTING ON STANDARD OUTPUT");
  try {
    kel::kelgrid_run(stdin, out, "fort.21");
  } catch (const kel::RunStop& stop) {
    // A stop while a signal is pending (a write cut short by it included)
    // is the interruption.
    const int sig = kel::pending_interrupt();
    const std::string message = sig != 0 ? kel::RunInterrupted::interruption_note(sig) : stop.console;
    kel::clear_interrupt();
    const int status = sig != 0 ? 128 + sig : 1;
    if (out.failed()) {
      // Standard output itself failed: the message can only go to the
      // error stream.
      std::fprintf(stderr, "%s\n", message.c_str());
      return status;
    }
    try {
      out.flush();
    } catch (const kel::RunStop& failed) {
      std::fprintf(stderr, "%s\n", failed.console.c_str());
    }
    if (!message.empty()) std::printf("%s\n", message.c_str());
    std::fflush(stdout);
    return status;
  }
  return 0;
}
