// Magnetic field of the constant, sine and cosine currents of a wire
// segment, with its ground image.
//
// Units: wavelengths (wave number 2*pi); for a current coefficient in
// amperes per wavelength the field is in amperes per metre. Time convention
// exp(+j*omega*t). Evaluated in the fill precision like the electric kernel.
#pragma once

#include "shared/numeric.hpp"
#include "solver/matrix/kernel_state.hpp"

namespace kel {

// hsfld: field at (x, y, z) of the source segment in `ks` (source record and
// ground as for efld). obs_radius is the radius of the wire the point lies on
// (0 for none). Writes field_const, field_sin, field_cos; the image pass is
// subtracted with the Fresnel coefficients (radial-wire screen included) or,
// over a perfect ground, as the mirrored field.
void hsfld(KernelState& ks, real x_obs, real y_obs, real z_obs, real obs_radius);

// hsflx: azimuthal field of the constant (hk), sine (hs) and cosine (hc)
// currents of a filament of length s on the z axis, centred at the origin,
// at radial distance rho and axial coordinate zp.
struct FilamentHField {
  fill_complex hk, hs, hc;
};
FilamentHField hsflx(KernelState& ks, fill_real s, fill_real rho, fill_real zp);

// hfk: 0.5*rhok times the integral over t in [l1, l2] of the constant-current
// integrand gh(t) = (j + 1/r) exp(-j r) / s, s = (t - zk)^2 + rhok^2,
// r = sqrt(s), as (hr, hi). Adaptive Romberg scheme of intx over the whole
// interval; a step that does not converge at the finest division is noted
// on ks.notes.
struct HfkResult {
  fill_real hr, hi;
};
HfkResult hfk(KernelState& ks, fill_real l1, fill_real l2, fill_real rhok, fill_real zk);

}  // namespace kel
