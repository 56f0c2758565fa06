// Thin-wire field kernel: the electric field of the constant, sine and cosine
// current on one straight source segment, with its ground image.
//
// Units: wavelengths (wave number k = 2*pi); the fields are in volts per
// wavelength for a unit current, time convention exp(+j*omega*t).
#pragma once

#include "shared/numeric.hpp"
#include "solver/matrix/kernel_state.hpp"

namespace kel {

// efld: field at (x, y, z) of the source element in `ks`. obs_radius is the
// radius of the wire the point lies on (0 for none); self_flag = 0 when the
// point is the centre of the source itself. Writes field_const, field_sin,
// field_cos; the direct field, then the image pass when a ground is present.
void efld(KernelState& ks, real x, real y, real z, real obs_radius, int self_flag);

// Axial (a_) and radial (r_) field of the sine, cosine and constant current of
// a filament of length s on the z axis, centred at the origin, at axial
// position z and radial distance rho.
struct FilamentField {
  complex a_s, r_s, a_c, r_c, a_k, r_k;
};

// eksc: thin-wire kernel, current on the axis.
FilamentField eksc(KernelState& ks, real s, real z, real rho, real k, int self_flag);

// ekscx: extended thin-wire kernel, current on the surface of radius b; the
// end kinds (2 = plain end term) select the end-point terms.
FilamentField ekscx(KernelState& ks, real b, real s, real z, real rhox, real k, int self_flag,
                    int end1_kind, int end2_kind);

// gx: G = exp(-j*k*r)/r and D = -(1 + j*k*r)*G/r^2 at (z, rho).
struct GxTerms {
  complex g, d;
};
GxTerms gx(real z, real rho, real k);

// gxx: end-point terms of the extended kernel.
struct GxxTerms {
  complex o1, o2, o3, o4, o5, o6;
};
GxxTerms gxx(real z, real rho, real a, real a2, real k, int swapped);

// intx: integral over t in [t1, t2] of exp(-j*d)/d, d = sqrt((t - tw_axial)^2
// + tw_radial_sq), as (ci, si) with the integral = ci - j*si. For the self
// term (self_flag = 0) the singular 1/d part is integrated analytically.
struct IntxResult {
  real ci, si;
};
IntxResult intx(KernelState& ks, real t1, real t2, real b, int self_flag);

// gf: the integrand of intx at t, x - j*y = exp(-j*d)/d (less 1/d for the
// self term), d from the integration state of ks.
struct GfTerms {
  real x, y;
};
GfTerms gf(const KernelState& ks, real t);

}  // namespace kel
