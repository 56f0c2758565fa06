// Kernel state of the thin-wire field kernel: the source element, the three
// field outputs, the kernel controls and the ground values the kernel reads.
//
// Owned by the matrix subsystem. The callers (matrix fill, excitation, near
// fields) copy a source segment in before each call of efld and read the
// fields back; the kernels communicate through this record one call at a
// time. Everything is in wavelengths (wave number 2*pi). The source element,
// the fields and the integration state are in the fill precision; the
// controls and the ground values are set in real/complex.
#pragma once

#include <array>
#include <cmath>

#include "shared/numeric.hpp"
#include "solver/matrix/fill_precision.hpp"
#include "solver/matrix/ground.hpp"
#include "solver/matrix/step_notes.hpp"

namespace kel {

class Report;
struct SommerfeldGround;

struct KernelState {
  using Field = std::array<fill_complex, 3>;  // x, y, z components

  // Source element: one straight segment with a sine-cosine-constant current.
  fill_real src_seg_length = 0;
  fill_real src_radius = 0;
  fill_real src_x = 0, src_y = 0, src_z = 0;
  fill_real src_dir_x = 0, src_dir_y = 0, src_dir_z = 1;  // unit vector, end 1 -> end 2

  // Source patch (unere, hintg, pcint): centre in src_x/y/z, unit tangent t1
  // in src_dir_*, t2 and the area here. For a patch source field_const is
  // the field of a unit current along t1, field_sin that along t2.
  fill_real src_patch_area = 0;
  fill_real src_t2x = 0, src_t2y = 0, src_t2z = 0;
  int ground_pass = 1;  // unere: 1 direct field, 2 field of the ground image

  // Outputs of efld: field of the constant, sine and cosine current.
  Field field_const{}, field_sin{}, field_cos{};

  // Kernel controls, set by the matrix fill.
  real far_approx_distance = 1.0f;  // lumped current element at and beyond this distance
  int extended_kernel = 0;          // 1 extended thin-wire kernel, 0 thin-wire kernel
  int ext_end1_kind = 0, ext_end2_kind = 0;  // 2 plain end term, else extended end term

  // Ground of the current frequency, built by the run sequence; the
  // excitation and the far field read it here too.
  GroundAtFrequency ground;

  // Correction of the near-ground (Sommerfeld) model, added by efld after the
  // image pass when ground.model = 2. Supplied by the Sommerfeld module; the
  // observation point and its wire radius are passed on.
  void (*near_ground_correction)(KernelState& ks, real x, real y, real z, real obs_radius) = nullptr;
  SommerfeldGround* near_ground = nullptr;  // grids and state of that correction (not owned)

  // Integration state of eksc/ekscx, intx and gf.
  fill_real tw_axial = 0;      // 2*pi times the axial coordinate of the observation point
  fill_real tw_radial_sq = 0;  // (2*pi*rho)^2
  int tw_self = 0;        // 0 when the observation point is the source centre
  // sin and cos of tw_half_k, k times half the source length (NaN: none yet)
  fill_real tw_half_k = fill_real(NAN), tw_half_sin = 0, tw_half_cos = 1;

  // Where intx and hfk note a step-size limit (no report: no note).
  StepNotes notes;
};

}  // namespace kel
