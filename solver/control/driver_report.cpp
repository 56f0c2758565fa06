/*
 * Turns results that are already computed into the printed tables of a run. Each write function
 * pairs its values with one of the fixed layouts above it, so the order of a value list must match
 * the order of the edit descriptors in its layout. Most tables are split: the caller writes the
 * heading first and then calls the row function once per segment, patch or angle. The normalised
 * receiving pattern and the impedance table instead print heading and rows in one call, from a
 * flat array of stored values. No state is kept between calls, so the sequence of headings and
 * rows rests with the caller.
 */
#include "solver/control/driver_report.hpp"

#include <algorithm>
#include <cmath>

#include "solver/fields/far_field.hpp"

namespace kel {
namespace {

constexpr int impedance_rows_max = 50;  // four stored values per frequency in 200

// By Fortran format rules a scale factor such as 1P stays in force for the later E and F fields of
// the same record list. One 1P here therefore covers both the frequency and the wavelength.
constexpr const char* frequency_layout =
    "(////, 33X, '- - - - - - FREQUENCY - - - - - -', //, 36X, 'FREQUENCY=', 1P, E11.4, ' MHZ', /, "
    "36X, 'WAVELENGTH=', E11.4, 'METERS')";
constexpr const char* approx_layout =
    "(////, 20X, 'APPROXIMATE INTEGRATION EMPLOYED FOR ', 'SEGMENTS MORE THAN', F8.3, "
    "' WAVELENGTHS APART')";
constexpr const char* extended_layout = "( /, 20X, 'THE EXTENDED THIN WIRE KERNEL WILL BE USED')";

constexpr const char* loading_layout = "(///, 30X, ' - - - STRUCTURE IMPEDANCE LOADING - - -')";
constexpr const char* not_loaded_layout = "(/ , 35X, 'THIS STRUCTURE IS NOT LOADED')";
constexpr const char* ngf_loaded_layout = "(/, 35X, ' LOADING ONLY IN N.G.F. SECTION')";

constexpr const char* environment_layout = "(///, 34X, '- - - ANTENNA ENVIRONMENT - - -', /)";
constexpr const char* free_space_layout = "(  44X, 'FREE SPACE')";
constexpr const char* perfect_ground_layout = "(  42X, 'PERFECT GROUND')";
constexpr const char* screen_layout =
    "(40X, 'RADIAL WIRE GROUND SCREEN', /, 40X, I5, ' WIRES', /, 40X, 'WIRE LENGTH=', F8.2, "
    "' METERS', /, 40X, 'WIRE RADIUS=', 1P, E10.3, ' METERS')";
constexpr const char* under_screen_layout = "(40X, 'MEDIUM UNDER SCREEN -')";
constexpr const char* reflection_layout = "(40X, 'FINITE GROUND.  REFLECTION COEF. APPROXIMATION')";
constexpr const char* sommerfeld_layout = "(40X, 'FINITE GROUND.  SOMMERFELD SOLUTION')";
// F7.3 stands before 1P on purpose: under a scale factor of 1 an F field prints ten times its
// value, so a dielectric constant of 4 would show as 40.
constexpr const char* ground_constants_layout =
    "(40X, 'RELATIVE DIELECTRIC CONST.=', F7.3, /, 40X, ' CONDUCTIVITY=', 1P, E10.3, "
    "' MHOS/METER', /, 40X, 'COMPLEX DIELECTRIC CONSTANT=', 2E12.5)";
constexpr const char* ground_error_layout =
    "(/, ' ERROR IN GROUND PARAMETERS -', /, ' COMPLEX', ' DIELECTRIC CONSTANT FROM FILE IS', 1P, "
    "2E12.5, /, 32X, 'REQUESTED', 2E12.5)";

constexpr const char* timing_layout =
    "(///, 32X, '- - - MATRIX TIMING - - -', //, 24X, 'FILL=', F9.3, ' SEC.  FACTOR=', F9.3, "
    "' SEC.')";

constexpr const char* excitation_layout = "(///, 40X, '- - - EXCITATION - - -')";
constexpr const char* current_source_layout =
    "(/, 31X, 'POSITION (METERS)', 14X, 'ORIENTATION (DEG)=',/, 28X, 'X', 12X, 'Y', 12X, 'Z', 10X, "
    "'ALPHA', 5X, 'BETA', 4X, 'DIPOLE MOMENT', //, 4X, 'CURRENT SOURCE', 1X, 3(3X, F10.5), 1X, "
    "2(3X, F7.2), 4X, F8.3)";
constexpr const char* plane_wave_layout =
    "(/, 4X, 'PLANE WAVE', 4X, 'THETA=', F7.2, 'DEG,   PHI=', F7.2, 'DEG,   ETA=', F7.2, "
    "' DEG,   TYPE -', A6, '=  AXIAL RATIO=', F6.3)";

constexpr const char* currents_title_layout =
    "(///, 29X, '- - - CURRENTS AND LOCATION - - -', //, 33X, 'DISTANCES IN WAVELENGTHS')";
constexpr const char* currents_columns_layout =
    "(  //, 2X, 'SEG.', 2X, 'TAG', 4X, 'COORD. OF SEG. CENTER', 5X, 'SEG.', 12X, "
    "'- - - CURRENT (AMPS) - - -', /, 2X, 'NO.', 3X, 'NO.', 5X, 'X', 8X, 'Y', 8X, 'Z', 6X, "
    "'LENGTH', 5X, 'REAL', 8X, 'IMAG.', 7X, 'MAG.', 8X, 'PHASE')";
constexpr const char* receiving_heading_layout =
    "(///, 33X, '- - - RECEIVING PATTERN PARAMETERS - - -', /, 43X, 'ETA=', F7.2, ' DEGREES', /, "
    "43X, 'TYPE -', A6, /, 43X, 'AXIAL RATIO=', F6.3, //, 11X, 'THETA', 6X, 'PHI', 10X, "
    "'-  CURRENT  -', 9X, 'SEG', /, 11X, '(DEG)', 5X, '(DEG)', 7X, 'MAGNITUDE', 4X, 'PHASE', 6X, "
    "'NO.', /)";
constexpr const char* receiving_line_layout =
    "(10X, 2(F7.2, 3X), 1X, 1P, E11.4, 3X, 0P, F7.2, 4X, I5)";
// Takes ten values: two integers, three coordinates, the length, three E fields and the phase. The
// 0P before the last F9.3 cancels 1P; without it a phase of 45 degrees would print as 450.
constexpr const char* segment_row_layout = "(1X, 2I5, 3F9.4, F9.5, 1X, 1P, 3E12.4, 0P, F9.3)";

constexpr const char* charge_heading_layout =
    "(///, 34X, '- - - CHARGE DENSITIES - - -', //, 36X, 'DISTANCES IN WAVELENGTHS', ///, 2X, "
    "'SEG.', 2X, 'TAG', 4X, 'COORD. OF SEG. CENTER', 5X, 'SEG.', 10X, "
    "'CHARGE DENSITY (COULOMBS/METER)', /, 2X, 'NO.', 3X, 'NO.', 5X, 'X', 8X, 'Y', 8X, 'Z', 6X, "
    "'LENGTH', 5X, 'REAL', 8X, 'IMAG.', 7X, 'MAG.', 8X, 'PHASE')";

constexpr const char* patch_heading_layout =
    "(   ////, 41X, '- - - - SURFACE PATCH CURRENTS - - - -', //, 50X, "
    "'DISTANCE IN WAVELENGTHS', /, 50X, 'CURRENT ', ' IN AMPS/METER', //, 28X, "
    "'- - SURFACE COMPONENTS - -', 19X, '- - - RECTANGULAR COMPONENTS - - -', /, 6X, "
    "'PATCH CENTER', 6X, 'TANGENT VECTOR 1', 3X, 'TANGENT VECTOR 2', 11X, 'X', 19X, 'Y', 19X, "
    "'Z', /, 5X, 'X', 6X, 'Y', 6X, 'Z', 5X, 'MAG.', 7X, 'PHASE', 3X, 'MAG.', 7X, 'PHASE', "
    "3(4X, 'REAL', 6X, 'IMAG.'))";
// Takes fourteen values. The patch number has a line of its own, and the group repeated twice
// prints magnitude and phase of one surface component at a time, switching the scale factor on and
// off inside the group.
constexpr const char* patch_row_layout =
    "(1X, I4, /, 1X, 3F7.3, 2(1P, E11.4, 0P, F8.2), 1P, 6E10.2)";

// The four powers share the 1P set before the first of them, and 0P restores plain scaling for the
// efficiency, which is already a percentage.
constexpr const char* power_budget_layout =
    "(///, 40X, '- - - POWER BUDGET - - -', //, 43X, 'INPUT POWER   =', 1P, E11.4, ' WATTS', /, "
    "43X, 'RADIATED POWER=', E11.4, ' WATTS', /, 43X, 'STRUCTURE LOSS=', E11.4, ' WATTS', /, 43X, "
    "'NETWORK LOSS  =', E11.4, ' WATTS', /, 43X, 'EFFICIENCY    =', 0P, F7.2, ' PERCENT')";

constexpr const char* pattern_truncated_layout =
    "(///, 4X, 'RECEIVING PATTERN STORAGE TOO SMALL,', ' ARRAY TRUNCATED')";
constexpr const char* normalized_pattern_layout =
    "(///, 32X, '- - - NORMALIZED RECEIVING PATTERN - - -', /, 41X, 'NORMALIZATION FACTOR=', 1P, "
    "E11.4, /, 41X, 'ETA=', 0P, F7.2, ' DEGREES', /, 41X, 'TYPE -', A6, /, 41X, 'AXIAL RATIO=', "
    "F6.3, /, 41X, 'SEGMENT NO.=', I5, //, 21X, 'THETA', 6X, 'PHI', 9X, '-  PATTERN  -', /, 21X, "
    "'(DEG)', 5X, '(DEG)', 8X, 'DB', 8X, 'MAGNITUDE', /)";
constexpr const char* normalized_pattern_line_layout =
    "(20X, 2(F7.2, 3X), 1X, F7.2, 4X, 1P, E11.4)";

constexpr const char* impedance_heading_layout =
    "(///, 36X, '- - - INPUT IMPEDANCE DATA - - -', /, 45X, 'SOURCE SEGMENT NO.', I4, /, 45X, "
    "'NORMALIZATION FACTOR=', 1P, E12.5, //, 7X, 'FREQ.', 13X, "
    "'-  -  UNNORMALIZED IMPEDANCE  -  -', 21X, '-  -  NORMALIZED IMPEDANCE  -  -', /, 19X, "
    "'RESISTANCE', 4X, 'REACTANCE', 6X, 'MAGNITUDE', 4X, 'PHASE', 7X, 'RESISTANCE', 4X, "
    "'REACTANCE', 6X, 'MAGNITUDE', 4X, 'PHASE', /, 8X, 'MHZ', 11X, 'OHMS', 10X, 'OHMS', 11X, "
    "'OHMS', 5X, 'DEGREES', 47X, 'DEGREES', /)";
constexpr const char* impedance_truncated_layout =
    "(///, 4X, 'STORAGE FOR IMPEDANCE NORMALIZATION TOO ', ' SMALL, ARRAY TRUNCATED')";
// Takes nine values: the frequency, then two groups of resistance, reactance, magnitude and phase.
// Each phase needs its own 0P, and 1P must be set again after the first one.
constexpr const char* impedance_row_layout =
    "(3X, F9.3, 2X, 1P, 2(2X, E12.5), 3X, E12.5, 2X, 0P, F7.2, 2X, 1P, 2(2X, E12.5), 3X, E12.5, "
    "2X, 0P, F7.2)";

}  // namespace

// The results are padded to six characters because the layouts print them through an A6 field; a
// shorter string would be right-justified there and shift the name.
std::string_view polarisation_name(int excitation_type) {
  switch (excitation_type) {
    case 1: return "LINEAR";
    case 2: return "RIGHT ";
    case 3: return "LEFT  ";
    default: return "      ";
  }
}

// The integration distance line is written on every call, but the kernel line only when
// extended_kernel is exactly 1; other nonzero values leave it out.
void write_frequency_block(Report& r, real frequency_mhz, real wavelength,
                           real far_approx_distance, int extended_kernel) {
  r.write(frequency_layout, {frequency_mhz, wavelength});
  r.write(approx_layout, {far_approx_distance});
  if (extended_kernel == 1) r.write(extended_layout);
}

void write_loading_heading(Report& r) { r.write(loading_layout); }
// Any nonzero ngf_loaded selects the line about the N.G.F. section.
void write_no_loads(Report& r, int ngf_loaded) {
  r.write(ngf_loaded == 0 ? not_loaded_layout : ngf_loaded_layout);
}

void write_environment_heading(Report& r) { r.write(environment_layout); }
void write_free_space(Report& r) { r.write(free_space_layout); }
void write_perfect_ground(Report& r) { r.write(perfect_ground_layout); }
// Uses two records, the second ending in a dash, so the lines describing the ground below the
// screen have to be written after this call.
void write_radial_screen(Report& r, int wire_count, real wire_length, real wire_radius) {
  r.write(screen_layout, {wire_count, wire_length, wire_radius});
  r.write(under_screen_layout);
}
void write_reflection_ground(Report& r) { r.write(reflection_layout); }
void write_sommerfeld_ground(Report& r) { r.write(sommerfeld_layout); }
void write_ground_constants(Report& r, real eps_r, real sigma, complex epsc) {
  r.write(ground_constants_layout, {eps_r, sigma, epsc.real(), epsc.imag()});
}
void write_ground_parameter_error(Report& r, complex file_epsc, complex requested_epsc) {
  r.write(ground_error_layout,
          {file_epsc.real(), file_epsc.imag(), requested_epsc.real(), requested_epsc.imag()});
}

void write_matrix_timing(Report& r, real fill_seconds, real factor_seconds) {
  r.write(timing_layout, {fill_seconds, factor_seconds});
}

void write_excitation_heading(Report& r) { r.write(excitation_layout); }

// The six values are position x, y, z, then the angles alpha and beta in degrees, then the dipole
// moment. write_plane_wave reads the same six slots with other meanings, so the array must belong
// to the matching excitation.
void write_current_source(Report& r, std::span<const real, 6> e) {
  r.write(current_source_layout, {e[0], e[1], e[2], e[3], e[4], e[5]});
}

// Here e[0] to e[2] are theta, phi and eta in degrees and e[5] is the axial ratio; e[3] and e[4]
// are not printed.
void write_plane_wave(Report& r, std::span<const real, 6> e, int excitation_type) {
  r.write(plane_wave_layout, {e[0], e[1], e[2], polarisation_name(excitation_type), e[5]});
}

void write_currents_heading(Report& r) {
  r.write(currents_title_layout);
  r.write(currents_columns_layout);
}

void write_receiving_heading(Report& r, real eta, int excitation_type, real axial_ratio) {
  r.write(receiving_heading_layout, {eta, polarisation_name(excitation_type), axial_ratio});
}

// Magnitude and phase are derived here from the complex value, so the caller passes only that
// value. For 3 + 4i the row shows 3, 4 and magnitude 5.
void write_segment_row(Report& r, int seg, int tag, real x, real y, real z, real length,
                       complex value) {
  r.write(segment_row_layout, {seg, tag, x, y, z, length, value.real(), value.imag(),
                               std::abs(value), cang(value)});
}

void write_receiving_line(Report& r, real theta, real phi, complex current, int seg) {
  r.write(receiving_line_layout, {theta, phi, std::abs(current), cang(current), seg});
}

void write_charge_heading(Report& r) { r.write(charge_heading_layout); }

void write_patch_heading(Report& r) { r.write(patch_heading_layout); }

void write_patch_row(Report& r, int k, real x, real y, real z, complex j1, complex j2,
                     complex jx, complex jy, complex jz) {
  r.write(patch_row_layout,
          {k, x, y, z, std::abs(j1), cang(j1), std::abs(j2), cang(j2), jx.real(),
           jx.imag(), jy.real(), jy.imag(), jz.real(), jz.imag()});
}

// Radiated power is not measured separately but is what remains of the input after both losses.
// With 10 W in, 1 W of structure loss and 2 W of network loss, 7 W is radiated and the efficiency
// is 70 percent.
void write_power_budget(Report& r, real input_power, real structure_loss, real network_loss) {
  const real radiated = input_power - network_loss - structure_loss;
  const real efficiency = 100.0f * radiated / input_power;
  r.write(power_budget_layout, {input_power, radiated, structure_loss, network_loss, efficiency});
}

void write_normalized_receiving_pattern(Report& r, const ReceivingPattern& p,
                                        std::span<const real> norm_store) {
  // Counts of up to 2^31 - 1 each: the product in 64 bits.
  long long n = static_cast<long long>(p.theta_count) * p.phi_count;
  const long long capacity = static_cast<long long>(norm_store.size());
  // Cuts the count to what is stored, so the scan for the maximum and the row loops stay inside
  // norm_store. The truncation notice comes before the table heading.
  if (n > capacity) {
    n = capacity;
    r.write(pattern_truncated_layout);
  }
  real m = 0;
  // The maximum is taken over the first n values only, so when the pattern is cut short the
  // normalisation ignores the missing angles.
  for (long long k = 0; k < n; ++k) m = std::max(m, norm_store[static_cast<std::size_t>(k)]);
  r.write(normalized_pattern_layout, {m, p.eta, polarisation_name(p.excitation_type),
                                      p.axial_ratio, p.saved_segment});
  real phi = p.phi_start;
  // Positions counted in 64 bits; the rows end with the stored angles.
  for (long long ip = 1; ip <= p.phi_count && (ip - 1) * p.theta_count < n; ++ip) {
    real theta = p.theta_start;
    for (long long it = 1; it <= p.theta_count; ++it) {
      // One-based position in the flat array, with theta running fastest. With 3 thetas, phi row 2
      // and theta 1 give position 4, read from index 3.
      const long long position = (ip - 1) * p.theta_count + it;
      // Ends a phi row that is only partly stored. With 3 thetas, 2 phis and room for 4 values,
      // the second row prints one line and stops at position 5.
      if (position > n) break;
      const real ratio = norm_store[static_cast<std::size_t>(position - 1)] / m;
      r.write(normalized_pattern_line_layout, {theta, phi, db20(ratio), ratio});
      theta += p.theta_step;
    }
    phi += p.phi_step;
  }
}

void write_impedance_table(Report& r, const ImpedanceTable& t, std::span<const real> norm_store) {
  r.write(impedance_heading_layout, {t.source_segment, t.norm_value});
  int rows = t.freq_count;
  // The rows are limited both by the fixed maximum and by the whole groups of four that fit: 123
  // stored values give 30 rows, and 400 give 50 rather than 100.
  const int row_capacity = std::min(impedance_rows_max, static_cast<int>(norm_store.size()) / 4);
  if (rows > row_capacity) {
    rows = row_capacity;
    r.write(impedance_truncated_layout);
  }
  // The starting frequency is worked back using the full freq_count, not the reduced row count, so
  // a truncated table still begins at the first frequency of the sweep.
  real f;
  if (t.freq_step_mode == 1) {
    // Multiplicative sweep: ending at 40 MHz after 3 frequencies with step 2, growth is 4 and the
    // first frequency is 10. With a single frequency the loop does not run and the last frequency
    // is also the first.
    real growth = 1;  // step to the integer power freq_count - 1
    for (int k = 1; k < t.freq_count; ++k) growth *= t.freq_step;
    f = t.last_mhz / growth;
  } else {
    // Additive sweep: ending at 30 MHz after 5 frequencies with step 5, the first is 30 - 4 * 5 =
    // 10.
    f = t.last_mhz - static_cast<real>(t.freq_count - 1) * t.freq_step;
  }
  for (int k = 0; k < rows; ++k) {
    // Row k occupies slots 4k to 4k + 3, in the order resistance, reactance, magnitude, phase.
    const real res = norm_store[4 * k], rea = norm_store[4 * k + 1];
    const real mag = norm_store[4 * k + 2], pha = norm_store[4 * k + 3];
    // The phase is repeated undivided in the normalised half, since scaling by a positive factor
    // does not change an angle.
    r.write(impedance_row_layout, {f, res, rea, mag, pha, res / t.norm_value, rea / t.norm_value,
                                   mag / t.norm_value, pha});
    // Must apply the same rule that recovered the first frequency, or the printed frequencies
    // would not belong to their stored impedances.
    f = t.freq_step_mode == 1 ? f * t.freq_step : f + t.freq_step;
  }
}

}  // namespace kel
