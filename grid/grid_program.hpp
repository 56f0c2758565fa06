// kelgrid: the three Sommerfeld interpolation grids of one ground, the grid
// file "fort.21" and the optional listing.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "grid/sommerfeld.hpp"
#include "shared/format.hpp"
#include "shared/ground_grid_file.hpp"

namespace kel {

// Ground input of one run.
struct GroundInput {
  real EPR = 0;   // relative dielectric constant
  real SIG = 0;   // conductivity, S/m; negative: Im(ground_epsc) itself
  real FMHZ = 0;  // frequency, MHz (unused when SIG < 0)
  int IPT = 0;    // nonzero: print the grid listing
};

// Parses the answer line "EPR,SIG,FMHZ,IPT" (blanks and/or commas between
// the four values; IPT an integer). Stops the run (RunStop) with a message
// when the line does not hold exactly four numbers, a value is not finite,
// FMHZ <= 0 with SIG >= 0, or the resulting dielectric constant is zero or
// not finite.
GroundInput parse_ground_input(std::string_view line);

// Complex relative dielectric constant:
//   SIG >= 0: (EPR, -SIG * lambda * 59.96), lambda = 299.8 / FMHZ metres
//   SIG <  0: (EPR, SIG)
complex ground_epsc_of(const GroundInput& in);

// Grid description table: R(1), DR, THET(1), DTH, NR, NTH of the three grids.
void set_grid_description(GroundGridFile& grid);

// Evaluates every grid point with R > 0 (257 points) through evlua, each
// value times -j 4.77147 R exp(+j 2 pi R). Reads s.ground; writes the
// values and the description of `grid`. The points are shared among
// thread_count() threads; the integration's messages reach s.messages in
// the points' order, so values and text do not depend on the count.
void fill_grids(SommerfeldState& s, GroundGridFile& grid);

// The first row of grid 1 (R = 0) in closed form for ground_epsc = epsc.
void fill_grid1_first_row(complex epsc, GroundGridFile& grid);

// The listing of the grids (IPT nonzero): title, then per grid its
// description and per component and distance the values, ten numbers a line.
void print_grid_listing(Report& out, const GroundGridFile& grid);

// The whole program: prompt on `out` (a line of its own), one answer line
// from `in`, grids, `path` written whole (through a symbolic link to its
// target), listing, TIME line. Input errors, a `path` that may not be
// replaced (checked before the grids are computed), a grid that is not
// finite (EPR = -1, SIG = 0) and a failed write stop with RunStop; `path` is
// then left as it was. A failed write of the listing on `out` stops too.
void kelgrid_run(std::FILE* in, Report& out, const std::string& path);

}  // namespace kel
