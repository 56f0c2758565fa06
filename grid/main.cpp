// kelgrid: Sommerfeld interpolation grids of one lossy ground, written to
// "fort.21" in the current directory.
#include <cstdio>

#include "grid/grid_program.hpp"
#include "shared/stop.hpp"

int main() {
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
