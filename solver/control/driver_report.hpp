// Report tables the run sequence writes itself: the frequency block, the
// loading and environment headings, the matrix timing, the segment current,
// charge-density and patch-current tables, the power budget, the receiving
// pattern and the input impedance table.
//
// Each table is a function of plain values so that its lines can be checked
// without a solved structure.
#pragma once

#include <span>
#include <string_view>

#include "shared/format.hpp"
#include "shared/numeric.hpp"

namespace kel {

// Six-character polarisation name of plane-wave type 1, 2, 3 ("LINEAR",
// "RIGHT ", "LEFT  "); blank for other types.
std::string_view polarisation_name(int excitation_type);

void write_frequency_block(Report& r, real frequency_mhz, real wavelength,
                           real far_approx_distance, int extended_kernel);

// Heading of the loading table; the "not loaded" line when there are no
// load cards (ngf_loaded: the loads came with a Green's function file).
void write_loading_heading(Report& r);
void write_no_loads(Report& r, int ngf_loaded);

void write_environment_heading(Report& r);
void write_free_space(Report& r);
void write_perfect_ground(Report& r);
void write_radial_screen(Report& r, int wire_count, real wire_length, real wire_radius);
void write_reflection_ground(Report& r);
void write_sommerfeld_ground(Report& r);
void write_ground_constants(Report& r, real eps_r, real sigma, complex epsc);
void write_ground_parameter_error(Report& r, complex file_epsc, complex requested_epsc);

void write_matrix_timing(Report& r, real fill_seconds, real factor_seconds);

// Excitation headings of an incident field.
void write_excitation_heading(Report& r);
void write_current_source(Report& r, std::span<const real, 6> exc_values);
void write_plane_wave(Report& r, std::span<const real, 6> exc_values, int excitation_type);

// Segment currents. cur_print_mode <= 0: the CURRENTS AND LOCATION heading;
// 1 or 2: the receiving-pattern heading.
void write_currents_heading(Report& r);
void write_receiving_heading(Report& r, real eta, int excitation_type, real axial_ratio);
// One row of the current (or charge) table: number, tag, centre and length
// in wavelengths, the complex value with its magnitude and phase.
void write_segment_row(Report& r, int seg, int tag, real x, real y, real z, real length,
                       complex value);
void write_receiving_line(Report& r, real theta, real phi, complex current, int seg);

void write_charge_heading(Report& r);

void write_patch_heading(Report& r);
// Patch k: centre (wavelengths), the two surface components and the three
// rectangular components.
void write_patch_row(Report& r, int k, real x, real y, real z, complex j1, complex j2,
                     complex jx, complex jy, complex jz);

void write_power_budget(Report& r, real input_power, real structure_loss, real network_loss);

// Normalised receiving pattern from the magnitudes in norm_store (theta
// inner, phi outer); angles stepped by repeated addition from the starts.
struct ReceivingPattern {
  int theta_count = 0, phi_count = 0;
  real theta_start = 0, phi_start = 0, theta_step = 0, phi_step = 0;
  real eta = 0, axial_ratio = 0;
  int excitation_type = 1;
  int saved_segment = 0;
};
void write_normalized_receiving_pattern(Report& r, const ReceivingPattern& p,
                                        std::span<const real> norm_store);

// Input impedance table after a sweep: four stored values per frequency
// (resistance, reactance, magnitude, phase). last_mhz is the frequency of
// the last pass; the first is recovered from it by the step rule.
struct ImpedanceTable {
  int source_segment = 0;
  real norm_value = 0;
  int freq_count = 0;
  int freq_step_mode = 0;
  real last_mhz = 0, freq_step = 0;
};
void write_impedance_table(Report& r, const ImpedanceTable& t, std::span<const real> norm_store);

}  // namespace kel
