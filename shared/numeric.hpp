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

inline constexpr real deg_to_rad = 0.0174532924f;  // pi / 180
inline constexpr real rad_to_deg = 57.2957802f;    // 180 / pi

// Impedance of free space, ohms: in the fill precision and in single.
inline constexpr double free_space_impedance = 376.73;
inline constexpr real eta0 = real(free_space_impedance);

// 1 / (2 pi c eps0), ohms: the complex relative dielectric constant of a
// ground is eps_r - j 59.96 lambda sigma (lambda in metres, sigma in S/m).
inline constexpr real conductivity_factor = 59.96f;

// 2 pi eta0, ohms: a screen of N radial wires of radius a gives the surface
// impedance j (2367.067 / N) rho ln(rho / (N a)) at radius rho (wavelengths).
inline constexpr real radial_screen_factor = 2367.067f;

}  // namespace kel
