// kelgrid: Sommerfeld interpolation grids of one lossy ground, written to
// "fort.21" in the current directory.
#include <cstdio>

#include "grid/grid_program.hpp"
#include "shared/stop.hpp"

int main() {
  kel::Report out(stdout);
  try {
    kel::kelgrid_run(stdin, out, "fort.21");
  } catch (const kel::RunStop& stop) {
    out.flush();
    if (!stop.console.empty()) std::printf("%s\n", stop.console.c_str());
    std::fflush(stdout);
    return 1;
  }
  return 0;
}
