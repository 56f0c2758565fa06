// Precision types and physical constants shared by both programs.
//
// Every computation is single precision. A routine whose formula writes its
// own rounding of a constant keeps that rounding as a local named constant:
// in single precision two roundings of pi may be different numbers.
#pragma once

#include <complex>

namespace kel {

using real = float;
using complex = std::complex<float>;

inline constexpr real pi = 3.14159265f;
inline constexpr real two_pi = 6.28318531f;            // wave number in wavelength units
inline constexpr real wavelength_m_times_mhz = 299.8f; // lambda [m] = 299.8 / f [MHz]

}  // namespace kel
