// Far fields of the structure currents and the radiation-pattern report.
//
// All lengths are in wavelengths (wave number 2*pi); time convention
// exp(+j*omega*t). The far field returned by ffld omits the spherical-wave
// factor exp(-j*k*r)/(r/wavelength): the field at distance r (metres) is
// ffld * wavelength/r * exp(-j*k*r), in volts per metre for currents in
// amperes.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "shared/decibel.hpp"
#include "shared/numeric.hpp"
#include "shared/plot_file.hpp"
#include "solver/geometry/structure_tables.hpp"
#include "solver/matrix/basis.hpp"
#include "solver/matrix/ground.hpp"

namespace kel {

class Report;

// Phase of z in degrees, 0 for z = 0.
real cang(complex z);

// Ground seen by the far field at the current frequency. ground_kind 1 is
// free space, 2 adds the image pass; ground_model 1 is a perfect ground,
// otherwise reflection coefficients from Zr = 1/sqrt(complex eps). Modes
// 2..6 of the pattern request add a cliff (second medium Zr2 beyond
// cliff_distance_wl, cliff_height_wl lower) and/or a radial-wire screen.
struct FarFieldGround {
  int ground_kind = 1;
  int ground_model = 0;
  int pattern_request = 0;
  complex ground_impedance_ratio{1, 0};
  complex ground2_impedance_ratio{1, 0};
  real cliff_distance_wl = 0, cliff_height_wl = 0;
  real screen_length_wl = 0, screen_radius_sum_wl = 0;
  complex screen_factor{};
};

// What radiates: the segment currents (coefficients per segment slot), the
// patch surface currents (x, y, z for patch p at 3p-3 .. 3p-1, amperes per
// wavelength; entries missing from the span count as zero), and the ground.
struct FarFieldSource {
  const StructureTables& geo;
  const CurrentCoefficients& cur;
  std::span<const complex> patch_currents;
  FarFieldGround ground;
};

// ffld: theta and phi components of the far field in the direction
// (thet, phi) (radians), ground image included; see the header comment for
// the omitted factor.
void ffld(const FarFieldSource& src, real thet, real phi, complex& eth, complex& eph);

// fflds: x, y, z components of the far field of the patch currents scur
// (free space, no image) in the direction of the unit vector (rox, roy, roz).
void fflds(const StructureTables& geo, std::span<const complex> scur, real rox, real roy, real roz,
           complex& ex, complex& ey, complex& ez);

// The RP card: pattern_request is its mode (-1 none pending; 0 space wave,
// 1 fields near the ground, 2..6 a cliff and/or a radial-wire screen);
// angles in degrees, range in metres.
struct PatternRequest {
  int pattern_request = -1;
  int pattern_theta_count = 0, pattern_phi_count = 0;
  int pattern_axial = 0, pattern_norm_kind = 0, pattern_power_gain = 0, pattern_average = 0;
  real pattern_theta0 = 0, pattern_phi0 = 0, pattern_dtheta = 0, pattern_dphi = 0;
  real pattern_range = 0, pattern_gain_norm = 0;
};

// The excitation as the gain needs it: the EX type (0 and 5 voltage
// sources, 1-3 plane waves, 4 the current element) and the sixth real of
// its card (axial ratio of a plane wave, moment of the element in ampere
// metres).
struct PatternExcitation {
  int type = 0;
  real a6 = 0;
};

// Polarisation ellipse of a far field whose theta and phi components have
// squared magnitudes ethm2, ephm2 and phases etha, epha (degrees). Without
// a field (both squares 1E-20 or less) everything is zero and the sense is
// blank.
struct PolarisationEllipse {
  real tilt = 0;                 // of the major axis from the theta direction, degrees
  real major2 = 0, minor2 = 0;   // squared semi-axes
  real axial_ratio = 0;          // minor / major
  std::string_view sense = "      ";  // "LINEAR", "RIGHT ", "LEFT  " (six characters)
};
PolarisationEllipse polarisation_ellipse(real ethm2, real etha, real ephm2, real epha);

// Power values handed to the pattern stage by the run sequence (watts).
// rdpat replaces input_power by the source power for a current-source
// excitation.
struct PatternPower {
  real input_power = 0;     // pattern_input_power
  real network_loss = 0;    // pattern_network_loss
  real structure_loss = 0;
  // Set by rdpat: the largest total gain (dB) of the far-field directions
  // computed, and its direction (degrees).
  bool max_found = false;
  real max_gain_db = 0, max_theta = 0, max_phi = 0;
};

// Directions skipped below the ground are not stored; the normalised table
// keeps the grid position of each stored gain so that it prints its angles.
struct PatternGainStore {
  static constexpr int capacity = 1200;
  int count = 0;
  std::array<real, capacity> gain{};
  std::array<int, capacity> theta_index{}, phi_index{};  // from 0
};

// rdpat: the RADIATION PATTERNS table (modes 0 and 2..6 of the RP card),
// the average power gain and the normalised gain table for the pattern
// request rp, with plot records when pl.plot_kind = 3. Structure values in
// wavelengths; wavelength in metres. Mode 1 prints the RADIATED FIELDS NEAR
// GROUND table of gfld instead (no gains, no normalised table). ground is
// the ground of the current frequency.
void rdpat(const StructureTables& geo, const CurrentCoefficients& cur,
           std::span<const complex> patch_currents, const PatternRequest& rp, const PlotRequest& pl,
           const PatternExcitation& excitation, const GroundAtFrequency& ground, real wavelength,
           PatternPower& power, Report& report, PlotFile& plot);

// The far-field ground for pattern mode pattern_request at the given
// wavelength (metres): the cliff values in wavelengths, the second-medium
// ratio and the screen values.
FarFieldGround far_field_ground(const GroundAtFrequency& ground, int pattern_request, real wavelength);

}  // namespace kel
