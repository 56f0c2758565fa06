// Bessel and Hankel functions of order zero for complex argument, single
// precision, as used by the Sommerfeld integrands.
#pragma once

#include "shared/numeric.hpp"

namespace kel {

// bessel — j0 = J0(z), j0p = dJ0/dz = -J1(z).
// Power series for |z|^2 <= 36 (terms precomputed per |z|^2 band so that the
// last term is below 1.0E-6), the two-term asymptotic form for |z|^2 > 37.21,
// and a cosine blend of both in between. |z|^2 <= 1.0E-12 gives J0 = 1,
// J0' = -z/2.
void bessel(complex z, complex& j0, complex& j0p);

// hankel — h0 = H0(1)(z) = J0 + j Y0, h0p = dH0/dz, z != 0.
// Series (with the logarithmic Y0 part) for |z|^2 <= 16, asymptotic form for
// |z|^2 > 16.81, blended in between. z = 0 stops the run with
// " ERROR - HANKEL NOT VALID FOR Z=0.".
void hankel(complex z, complex& h0, complex& h0p);

}  // namespace kel
