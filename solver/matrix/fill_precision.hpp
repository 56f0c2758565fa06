// Working precision of the matrix fill.
//
// The basis-function coefficients, the thin-wire kernel and the sums that
// make up a matrix element are evaluated in fill_real: with short segments
// the sine, cosine and constant currents of one segment carry end charges
// far larger than the element they add up to, and the charge terms of
// neighbouring segments cancel to a few parts in a thousand. The interaction
// matrix, the current coefficients and everything after the fill stay in
// real/complex; values are rounded to them once, when stored.
#pragma once

#include <complex>
#include <numbers>

namespace kel {

using fill_real = double;
using fill_complex = std::complex<fill_real>;

inline constexpr fill_real fill_pi = std::numbers::pi_v<fill_real>;
inline constexpr fill_real fill_two_pi = 2 * fill_pi;

}  // namespace kel
