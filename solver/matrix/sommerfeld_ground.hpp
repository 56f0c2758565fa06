// Near-ground kernel of the Sommerfeld ground model: the field that a lossy
// ground reflects from a wire segment, beyond the quasi-static image that
// efld subtracts, from the tabulated Sommerfeld integrals of the grid file
// (interpolated by intrp and integrated over the segment by rom2) or, more
// than about a wavelength from the source image, from the ground-wave
// formula with the current lumped at the segment centre.
//
// Units: wavelengths (wave number 2*pi), time convention exp(+j*omega*t).
// Computed in the fill precision from the single-precision grid values.
#pragma once

#include <array>

#include "shared/ground_grid_file.hpp"
#include "shared/numeric.hpp"
#include "solver/matrix/fill_precision.hpp"
#include "solver/matrix/ground_wave.hpp"
#include "solver/matrix/kernel_state.hpp"

namespace kel {

// Stencil cache of intrp: the bicubic coefficients of the 4 x 4 grid points
// around the last point, valid for a 3 x 3 block of cells. Persists for the
// run; every change of grid recomputes it from the grid file. The values
// intrp returns depend on the point alone, not on the points before it, so
// that each thread of the fill may keep a cache of its own.
struct IntrpState {
  int grid = -10;  // grid in use, -10 none
  fill_real dx = 1, dy = 1;  // steps of the grid in use
  fill_real xs = 0, ys = 0;  // start values of the grid in use
  int nxm2 = 0, nym2 = 0;    // counts less two
  int nxms = 0, nyms = 0;    // first index of the last stencil's region
  int nd = 0, ndp = 0;       // row length, component stride
  int ixs = -10, iys = -10;  // stencil position (second distance and angle index)
  int ixeg = 0, iyeg = 0;    // lowest index the stencil serves at the grid end
  fill_real xs2 = 0, ys2 = 0;  // distance and angle of the stencil's second row and column
  // a, b, c, d of the cubic along the distance, per component and stencil row
  std::array<std::array<std::array<fill_complex, 4>, 4>, 4> coef{};
};

// Nine complex field values: x, y, z of the constant current (0-2), of the
// sine current sin(2 pi s) (3-5) and of the cosine current cos(2 pi s)
// (6-8), s from the segment centre.
using GroundFieldTerms = std::array<fill_complex, 9>;

struct SommerfeldGround {
  GroundGridFile grid;  // grid_r_count[0] = 0 until fort.21 is loaded
  IntrpState intrp;

  // Ground of the current frequency: u = 1/sqrt(eps) and u^2, and the
  // image weight (eps - 1)/(eps + 1).
  fill_complex ground_wave_u{1, 0}, ground_wave_u2{1, 0};
  fill_complex ground_reflection_ratio{1, 0};

  // Source and observation of the current evaluation (efld sets them).
  fill_real src_horiz_len = 0;  // horizontal length of the unit source direction, 0 below 1.0E-5
  fill_real src_horiz_dir_x = 1, src_horiz_dir_y = 0;
  fill_real obs_x = 0, obs_y = 0, obs_z = 0;  // displaced for the thin-wire approximation
  int ground_field_mode = 1;  // 1 interpolation and rom2; 2 ground-wave formula at t = 0
};

// Loaded state of the grid: the values are read and the stencil cache is
// reset to "no grid in use".
bool grid_loaded(const SommerfeldGround& sg);
void reset_intrp(IntrpState& st);

// intrp: the four grid components ERV, EZV, ERH, EPH (as stored, with the
// grid normalisation) at distance x from the source image and elevation y
// (radians). Points beyond the grids extrapolate with the last stencil;
// any x, y (negative, huge, not finite) keeps the stencil inside the grid.
std::array<fill_complex, 4> intrp(SommerfeldGround& sg, fill_real x, fill_real y);

// sflds: field due to the ground at the observation point for a current
// element at t along the source segment of `ks`, as nine terms.
GroundFieldTerms sflds(SommerfeldGround& sg, const KernelState& ks, fill_real t);

// rom2: integral of sflds over t in [a, b] by variable-interval Romberg
// steps; dmin is a floor of the convergence reference. b < a stops the run
// with " ERROR - B LESS THAN A IN ROM2"; a step unconverged at the finest
// division is noted on ks.notes and taken as it stands.
GroundFieldTerms rom2(SommerfeldGround& sg, KernelState& ks, fill_real a, fill_real b, fill_real dmin);

// The near-ground correction of efld at the observation point (x, y, z) on
// a wire of radius obs_radius: adds the ground field of the source segment
// to ks.field_const, field_sin, field_cos. Reads ks.near_ground.
void sommerfeld_correction(KernelState& ks, real x, real y, real z, real obs_radius);

}  // namespace kel
