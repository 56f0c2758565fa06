// Radiated field near a lossy ground, ground (surface) wave included, at a
// point given by its horizontal distance, azimuth and height.
//
// Units: lengths in wavelengths, angles in radians; the field is in volts
// per metre for the segment currents of the solution (amperes per
// wavelength), time convention exp(+j*omega*t).
#pragma once

#include "shared/numeric.hpp"
#include "solver/fields/far_field.hpp"

namespace kel {

struct GroundWaveField {
  complex eth, eph, erd;  // theta, phi and radial components
};

// gfld: the field at horizontal distance rho, azimuth phi and height rz of
// the segment currents of `src` (patches do not take part in the ground-wave
// case). Free space, a perfect ground, a ground with |Zr| > 0.5 (Zr =
// ground_impedance_ratio of src.ground) or a distance beyond 100000
// wavelengths give the space
// wave of ffld times exp(-j 2 pi r)/r with erd = 0; otherwise each segment
// is an element of the ground-wave formula with its direct and image ray.
GroundWaveField gfld(const FarFieldSource& src, real rho, real phi, real rz);

// The RADIATED FIELDS NEAR GROUND heading and one line of the table: rho
// and z in metres, phi in degrees, the magnitudes and phases (degrees) of
// the three components.
void write_ground_wave_heading(Report& report);
void write_ground_wave_line(Report& report, real rho_m, real phi_deg, real z_m, const GroundWaveField& e);

}  // namespace kel
