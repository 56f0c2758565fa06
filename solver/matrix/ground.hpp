// The ground of one frequency: what the GN and GD cards describe, with the
// values the kernel, the excitation and the far field derive from it at the
// frequency's wavelength.
#pragma once

#include "shared/numeric.hpp"

namespace kel {

struct GroundAtFrequency {
  int kind = 1;   // 1 free space, 2 ground present (image pass)
  int model = 0;  // 0 reflection-coefficient, 1 perfect, 2 Sommerfeld

  // As given (GN): relative dielectric constant and conductivity (S/m); a
  // negative conductivity given on the card is converted from minus the
  // imaginary part of the dielectric constant.
  real eps_r = 0, sigma = 0;
  complex epsc{1, 0};              // complex relative dielectric constant
  complex impedance_ratio{1, 0};   // 1 / sqrt(epsc)
  complex reflection_ratio{1, 0};  // weight of the image: 1, or (epsc - 1) / (epsc + 1) (Sommerfeld)

  // Radial-wire screen: the wires in metres as given, and in wavelengths.
  int radial_wire_count = 0;
  real screen_wire_length = 0, screen_wire_radius = 0;
  real screen_length_wl = 0;      // wire length
  real screen_radius_sum_wl = 0;  // number of wires times the wire radius
  complex screen_factor{};        // j*2367.067 / radial_wire_count

  // Second medium beyond a cliff (GN without a screen, or GD), metres and S/m.
  real ground2_eps_r = 0, ground2_sigma = 0, cliff_distance = 0, cliff_height = 0;
};

}  // namespace kel
