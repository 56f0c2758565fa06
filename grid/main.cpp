// kelgrid: Sommerfeld interpolation grids of one lossy ground, written to
// "fort.21" in the current directory.
#include <csignal>
#include <cstdio>

#include "grid/grid_program.hpp"
#include "shared/stop.hpp"

int main() {
  // A write past the file-size limit then fails with EFBIG and stops with
  // its message, leaving fort.21 as it was, instead of killing the program
  // with a temporary file left behind.
  std::signal(SIGXFSZ, SIG_IGN);
  kel::Report out(stdout, "THE LISTING ON STANDARD OUTPUT");
  try {
    kel::kelgrid_run(stdin, out, "fort.21");
  } catch (const kel::RunStop& stop) {
    if (out.failed()) {
      // Standard output itself failed: the message can only go to the
      // error stream.
      std::fprintf(stderr, "%s\n", stop.console.c_str());
      return 1;
    }
    try {
      out.flush();
    } catch (const kel::RunStop& failed) {
      std::fprintf(stderr, "%s\n", failed.console.c_str());
    }
    if (!stop.console.empty()) std::printf("%s\n", stop.console.c_str());
    std::fflush(stdout);
    return 1;
  }
  return 0;
}
