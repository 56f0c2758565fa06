// Thin-wire field kernel: the electric field of the constant, sine and cosine
// current on one straight source segment, with its ground image.
//
// Units: wavelengths (wave number k = 2*pi); the fields are in volts per
// wavelength for a unit current, time convention exp(+j*omega*t). Evaluated
// in the fill precision; efld takes the observation point as stored.
#pragma once

#include "shared/numeric.hpp"
#include "solver/matrix/kernel_state.hpp"

namespace kel {

// Ground reflection at the specular point of the image of the source
// segment seen from (x, y, z): the horizontal unit vector (px, py) across
// the plane of incidence and the coefficients rv, rh of the vertical and
// horizontal fields; a radial-wire screen changes the surface impedance
// within its radius. dx, dy: offset from the source centre; dz, r: offset
// and distance from the image.
struct SpecularReflection {
  fill_real px = 0, py = 0;
  fill_complex rv, rh;
};
SpecularReflection specular_reflection(const KernelState& ks, fill_real x, fill_real y, fill_real z,
                                       fill_real dx, fill_real dy, fill_real dz, fill_real r);

// efld: field at (x, y, z) of the source element in `ks` (src_* fields,
// set by the caller). obs_radius is the radius of the wire the point lies on
// (0 for none): the point is moved out to that distance from the source
// axis. self_flag = 0 when the point is the centre of the source itself.
// Writes ks.field_const, ks.field_sin, ks.field_cos (x, y, z each): the
// field of the currents 1, sin(2*pi*s), cos(2*pi*s) on the source, s from
// its centre. Reads far_approx_distance, extended_kernel, ext_end*_kind and,
// with ground_kind = 2, the ground fields: the image pass is subtracted with
// ground_reflection_ratio (after the Fresnel coefficients for
// ground_model 0), and for ground_model 2 near_ground_correction is called
// last when set. intx notes go to ks.notes.
void efld(KernelState& ks, real x, real y, real z, real obs_radius, int self_flag);

// Axial (a_) and radial (r_) field of the sine, cosine and constant current of
// a filament of length s on the z axis, centred at the origin, at axial
// position z and radial distance rho.
struct FilamentField {
  fill_complex a_s, r_s, a_c, r_c, a_k, r_k;
};

// eksc: thin-wire kernel, current on the axis.
FilamentField eksc(KernelState& ks, fill_real s, fill_real z, fill_real rho, fill_real k, int self_flag);

// ekscx: extended thin-wire kernel, current on the surface of radius b; the
// end kinds (2 = plain end term) select the end-point terms.
FilamentField ekscx(KernelState& ks, fill_real b, fill_real s, fill_real z, fill_real rhox, fill_real k, int self_flag,
                    int end1_kind, int end2_kind);

// gx: G = exp(-j*k*r)/r and D = -(1 + j*k*r)*G/r^2 at (z, rho).
struct GxTerms {
  fill_complex g, d;
};
GxTerms gx(fill_real z, fill_real rho, fill_real k);

// gxx: end-point terms of the extended kernel.
struct GxxTerms {
  fill_complex o1, o2, o3, o4, o5, o6;
};
GxxTerms gxx(fill_real z, fill_real rho, fill_real a, fill_real a2, fill_real k, int swapped);

// intx: integral over t in [t1, t2] of exp(-j*d)/d, d = sqrt((t - tw_axial)^2
// + tw_radial_sq), as (ci, si) with the integral = ci - j*si. For the self
// term (self_flag = 0) the singular 1/d part is integrated analytically.
struct IntxResult {
  fill_real ci, si;
};
IntxResult intx(KernelState& ks, fill_real t1, fill_real t2, fill_real b, int self_flag);

// gf: the integrand of intx at t, x - j*y = exp(-j*d)/d (less 1/d for the
// self term), d from the integration state of ks.
struct GfTerms {
  fill_real x, y;
};
GfTerms gf(const KernelState& ks, fill_real t);

}  // namespace kel
