// Field kernels of the surface patches: the electric and magnetic field of
// the unit surface currents along t1 and t2 of one patch, and the field on
// a wire of the four patches around a wire-to-surface connection.
//
// Units as for the thin-wire kernel: wavelengths (wave number 2*pi), time
// convention exp(+j*omega*t); for a surface current in amperes per metre the
// electric field is in volts per metre and the magnetic field in amperes per
// metre. The patch is a point source of moment J*area at its centre.
// Evaluated in the fill precision.
#pragma once

#include <array>

#include "shared/numeric.hpp"
#include "solver/geometry/structure_tables.hpp"
#include "solver/matrix/kernel_state.hpp"

namespace kel {

// Patch p of the tables as the source of the kernel state.
void set_patch_source(KernelState& ks, const StructureTables& g, int p);

// unere: electric field at (x, y, z) of the unit currents along t1
// (field_const) and t2 (field_sin) of the source patch; ks.ground_pass = 2
// gives the field of its ground image instead (mirrored source, then the
// negated field over a perfect ground or the Fresnel coefficients of
// ground_impedance_ratio). The point at the source centre gives zero.
void unere(KernelState& ks, fill_real x, fill_real y, fill_real z);

// hintg: magnetic field at (x, y, z) of the unit currents along t1
// (field_const) and t2 (field_sin) of the source patch, direct field and
// (ground_kind = 2) ground image summed. field_cos is overwritten.
void hintg(KernelState& ks, fill_real x, fill_real y, fill_real z);

// pcint: tangential electric field along the unit vector t at (x, y, z) of
// the four patches of a wire-to-surface connection, the source being the
// first of the four (each a square of area src_patch_area around the
// connection point). The square is integrated on a 10 x 10 grid of cells.
//   e[0..3]  t1 currents of the four patches, each with its bilinear weight
//   e[4..7]  their t2 currents
//   e[8]     the current spreading radially from the connection point,
//            J = (s1, s2) / (2*pi*(s1^2 + s2^2)), less its bilinear part
// The source record is restored on return.
using PatchConnectionField = std::array<fill_complex, 9>;
void pcint(KernelState& ks, fill_real x, fill_real y, fill_real z, fill_real tx, fill_real ty, fill_real tz,
           PatchConnectionField& e);

}  // namespace kel
