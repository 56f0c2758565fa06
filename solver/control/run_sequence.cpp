/*
 * Carries one trigger card through the stages frequency, matrix, solution, field and pattern,
 * starting at the stage the card loop chose and repeating them for each frequency of a sweep.
 * run_sequence drives the loop; matrix_stage fills and factors, and excitations solves each source
 * or incidence angle and prints currents, near fields and patterns. The functions share the
 * Session: RunState holds what the cards asked for, RunSequenceState holds the progress of the
 * sweep. As each stage finishes it raises restart_level, so a later trigger can skip work that is
 * still valid. Input errors leave through stop_run.
 */
#include "solver/control/run_sequence.hpp"

#include <cmath>
#include <cstdio>
#include <string>

#include "shared/clock.hpp"
#include "shared/stop.hpp"
#include "solver/control/diagnostics.hpp"
#include "solver/control/driver_report.hpp"
#include "solver/control/session.hpp"
#include "solver/control/stage_calls.hpp"
#include "solver/fields/far_field.hpp"
#include "solver/geometry/connect.hpp"
#include "solver/matrix/basis.hpp"
#include "solver/matrix/hsfld.hpp"
#include "solver/solution/excitation.hpp"
#include "solver/solution/loads.hpp"
#include "solver/solution/network.hpp"
#include "solver/solution/storage_plan.hpp"
#include "solver/solution/symmetric_solve.hpp"

namespace kel {
namespace {

// Load resistances smaller than this in magnitude count as no load when the structure loss is
// summed.
constexpr real small_load = 1.0e-20f;
constexpr const char* pass_end_layout = "(/////)";

// Types 0 and below and type 5 are voltage sources, which have an input impedance and a power
// budget; the types from 1 to 3 below are the ones stepped through incidence angles.
bool voltage_sources(int excitation_type) { return excitation_type <= 0 || excitation_type == 5; }
bool plane_wave(int excitation_type) { return excitation_type >= 1 && excitation_type <= 3; }

// Frequency stage, step 1: metre copies, sweep start, storage plan.
void start_sweep(Session& s) {
  // The geometry tables hold metres only until frequency_pass first overwrites them with
  // wavelengths, so the copies must be taken before that. The saved flags keep a second sweep on
  // the same structure from copying scaled values as if they were metres; the NX card clears them
  // for the next structure.
  StructureTables& g = *s.geo;
  RunSequenceState& q = s.seq;
  MetreCopies& c = q.copies;
  q.freq_index = 1;
  if (g.n_seg > 0 && !q.seg_copy_saved) {
    for (int i = 1; i <= g.n_seg; ++i) {
      c.seg_x[i] = g.seg_x[i];
      c.seg_y[i] = g.seg_y[i];
      c.seg_z[i] = g.seg_z[i];
      c.seg_length[i] = g.seg_length[i];
      c.seg_radius[i] = g.seg_radius[i];
    }
    q.seg_copy_saved = true;
  }
  if (g.n_patch > 0 && !q.patch_copy_saved) {
    for (int p = 1; p <= g.n_patch; ++p) {
      const int k = g.patch_slot(p);
      c.patch_x[k] = g.patch_x[k];
      c.patch_y[k] = g.patch_y[k];
      c.patch_z[k] = g.patch_z[k];
      c.patch_area[k] = g.patch_area[k];
    }
    q.patch_copy_saved = true;
  }
  q.sweep_start_mhz = pending_start_frequency(s.run, q);
  q.frequency_mhz = q.sweep_start_mhz;
  // With a numerical Green's function file in use (IMAT not 0), start_section has already planned
  // the storage through fbngf, so planning here is for ordinary structures. The area must be sized
  // before fill_matrix writes into it.
  if (s.eq.IMAT == 0) {
    const int imax = matrix_storage_capacity();
    fblock(g.cell_neq(), s.eq.NEQ, imax, s.run.ngf_reserve, g.symmetry_flag, s.storage, s.report);
    const long long area = storage_area_size(s.storage, imax, s.run.ngf_reserve);
    s.sol->size_storage_area(area);
    // noted for the structures beyond the default capacities
    if (imax > IRESRV || !(g.limits == TableLimits{}))
      note_storage_area(s.storage, area, static_cast<long long>(g.cell_neq()) * s.eq.NEQ);
  }
}

// Whether every segment and patch value in wavelengths (the metre copies
// times `scale`, areas times its square) is finite.
bool scaled_geometry_finite(const Session& s, real scale) {
  // Tests the same products that frequency_pass will store, from the metre copies and not from the
  // tables, which may still hold the wavelengths of an earlier frequency. Areas are tested with
  // the squared scale because that can overflow where a length does not.
  const StructureTables& g = *s.geo;
  const MetreCopies& c = s.seq.copies;
  auto finite = [scale](real v) { return std::isfinite(v * scale); };
  for (int i = 1; i <= g.n_seg; ++i)
    if (!finite(c.seg_x[i]) || !finite(c.seg_y[i]) || !finite(c.seg_z[i]) || !finite(c.seg_length[i]))
      return false;
  for (int p = 1; p <= g.n_patch; ++p) {
    const int k = g.patch_slot(p);
    if (!finite(c.patch_x[k]) || !finite(c.patch_y[k]) || !finite(c.patch_z[k]) ||
        !std::isfinite(c.patch_area[k] * (scale * scale)))
      return false;
  }
  return true;
}

// Frequency stage, steps 2-6: the frequency of this pass and the tables in
// its wavelengths.
void frequency_pass(Session& s) {
  RunState& run = s.run;
  RunSequenceState& q = s.seq;
  q.pattern_maximum_found = false;
  // The first pass keeps the start value set by start_sweep. Mode 1 multiplies the previous
  // frequency, so start 10 and step 2 give 10, 20, 40; other modes add to the start, giving 10,
  // 12, 14. The additive form is computed from the start each time, so rounding does not build up
  // over a long sweep.
  if (q.freq_index > 1) {
    if (run.freq_step_mode == 1)
      q.frequency_mhz = q.frequency_mhz * run.freq_step;
    else
      q.frequency_mhz = q.sweep_start_mhz + static_cast<real>(q.freq_index - 1) * run.freq_step;
  }
  const real frequency_mhz = q.frequency_mhz;
  // A frequency that is not positive (a sweep may step through zero) gives
  // negative or infinite lengths in wavelengths, on which the integrations
  // of the fill never end.
  if (!(frequency_mhz > 0.0f)) {
    s.report.write("(/, ' ERROR - FREQUENCY MUST BE POSITIVE, FREQUENCY=', 1P, E12.5, ' MHZ')",
                   {frequency_mhz});
    stop_run(" ERROR - FREQUENCY MUST BE POSITIVE");
  }
  q.wavelength = wavelength_m_times_mhz / frequency_mhz;
  const real scale = frequency_mhz / wavelength_m_times_mhz;
  // A frequency so small that the wavelength overflows, or so large that
  // the structure in wavelengths does, has no solution in single precision.
  if (!std::isfinite(frequency_mhz) || !std::isfinite(q.wavelength) || !(q.wavelength > 0.0f) ||
      !scaled_geometry_finite(s, scale)) {
    s.report.write("(/, ' ERROR - FREQUENCY OUT OF RANGE, FREQUENCY=', 1P, E12.5, ' MHZ')",
                   {frequency_mhz});
    stop_run(" ERROR - FREQUENCY OUT OF RANGE");
  }
  write_frequency_block(s.report, frequency_mhz, q.wavelength, run.far_approx_distance,
                        run.extended_kernel);

  StructureTables& g = *s.geo;
  const MetreCopies& c = q.copies;
  // Scaling starts from the metre copies at each frequency; scaling the tables in place would
  // compound the factors of successive passes.
  for (int i = 1; i <= g.n_seg; ++i) {
    g.seg_x[i] = c.seg_x[i] * scale;
    g.seg_y[i] = c.seg_y[i] * scale;
    g.seg_z[i] = c.seg_z[i] * scale;
    g.seg_length[i] = c.seg_length[i] * scale;
    g.seg_radius[i] = c.seg_radius[i] * scale;
  }
  const real area_scale = scale * scale;
  for (int p = 1; p <= g.n_patch; ++p) {
    const int k = g.patch_slot(p);
    g.patch_x[k] = c.patch_x[k] * scale;
    g.patch_y[k] = c.patch_y[k] * scale;
    g.patch_z[k] = c.patch_z[k] * scale;
    g.patch_area[k] = c.patch_area[k] * area_scale;
  }
  // The tables now match q.frequency_mhz, so a later trigger may start at the matrix stage until
  // an FR card sets the level back to 1.
  run.restart_level = 2;
}

}  // namespace

// Builds s.kernel.ground for the present wavelength and prints it. It needs q.wavelength from
// frequency_pass and runs before the fill and the excitation, which work with this ground. The
// structure is reset first, so the early returns for free space and perfect ground leave its
// derived constants at their defaults and not at those of an earlier pass.
void describe_environment(Session& s) {
  const RunState& run = s.run;
  RunSequenceState& q = s.seq;
  Report& r = s.report;
  write_environment_heading(r);
  GroundAtFrequency& g = s.kernel.ground;
  g = GroundAtFrequency{};
  g.kind = run.ground_kind;
  g.model = run.ground_model;
  g.radial_wire_count = run.radial_wire_count;
  g.eps_r = run.ground_eps_r;
  g.sigma = run.ground_sigma;
  g.screen_wire_length = run.screen_wire_length;
  g.screen_wire_radius = run.screen_wire_radius;
  g.ground2_eps_r = run.ground2_eps_r;
  g.ground2_sigma = run.ground2_sigma;
  g.cliff_distance = run.cliff_distance;
  g.cliff_height = run.cliff_height;
  if (g.kind == 1) {
    write_free_space(r);
    return;
  }
  if (g.model == 1) {
    write_perfect_ground(r);
    return;
  }
  // A negative conductivity is minus the imaginary part of the relative
  // dielectric constant at the first frequency that describes the ground;
  // later frequencies keep the conductivity found there.
  if (g.sigma < 0) {
    // With sigma = -5 the converted value is 5 / (conductivity_factor * wavelength), and epsc
    // below becomes eps_r - j5 at this frequency. At half that wavelength the kept conductivity
    // gives eps_r - j2.5. A GN card or a new section clears the flag, so the conversion is then
    // made afresh.
    if (!q.ground_sigma_converted) {
      q.converted_ground_sigma = -g.sigma / (conductivity_factor * q.wavelength);
      q.ground_sigma_converted = true;
    }
    g.sigma = q.converted_ground_sigma;
  }
  g.epsc = complex(g.eps_r, -conductivity_factor * q.wavelength * g.sigma);
  // The impedance ratio 1 / sqrt(epsc) of a zero constant is infinite.
  if (g.epsc == complex(0, 0) || !std::isfinite(g.epsc.real()) || !std::isfinite(g.epsc.imag())) {
    r.write("(/, ' ERROR - THE COMPLEX DIELECTRIC CONSTANT OF THE GROUND IS ZERO OR NOT FINITE')");
    stop_run(" ERROR - THE COMPLEX DIELECTRIC CONSTANT OF THE GROUND IS ZERO OR NOT FINITE");
  }
  g.impedance_ratio = complex(1, 0) / std::sqrt(g.epsc);
  if (g.radial_wire_count != 0) {
    // The radial screen enters in wavelengths, so these values are derived again at each
    // frequency. The division by the wire count is protected by the test above.
    g.screen_length_wl = g.screen_wire_length / q.wavelength;
    g.screen_factor = complex(0, radial_screen_factor / static_cast<real>(g.radial_wire_count));
    g.screen_radius_sum_wl = g.screen_wire_radius / q.wavelength * static_cast<real>(g.radial_wire_count);
    write_radial_screen(r, g.radial_wire_count, g.screen_wire_length, g.screen_wire_radius);
  }
  if (g.model != 2) write_reflection_ground(r);
  if (g.model == 2) {
    // The interpolation grids belong to one dielectric constant, while epsc changes with
    // wavelength for a conducting ground. The match is therefore tested on each pass, and a
    // relative difference of 0.001 or more stops the run: for an epsc of magnitude 10, that is a
    // difference of 0.01.
    const complex file_epsc = sommerfeld_grid_epsc(s);
    g.reflection_ratio = (g.epsc - 1.0f) / (g.epsc + 1.0f);
    if (std::abs((file_epsc - g.epsc) / g.epsc) >= 0.001f) {
      write_ground_parameter_error(r, file_epsc, g.epsc);
      stop_run();
    }
    write_sommerfeld_ground(r);
  }
  write_ground_constants(r, g.eps_r, g.sigma, g.epsc);
}

// Once a sweep has ended, its card values stay in RunState but count as used up: later requests
// see a single frequency, the last one run. An FR card clears sweep_ended and makes the full count
// valid again.
int pending_frequency_count(const RunState& run, const RunSequenceState& seq) {
  return seq.sweep_ended ? 1 : run.freq_count;
}

real pending_start_frequency(const RunState& run, const RunSequenceState& seq) {
  return seq.sweep_ended ? seq.frequency_mhz : run.frequency_mhz;
}

// Returns -1 when nothing is waiting. The done flag sits apart from the card value, so finishing a
// request does not alter what the card stored; the next NE or NH card clears the flag.
int pending_near_request(const RunState& run, const RunSequenceState& seq) {
  return seq.near_request_done ? -1 : run.ne.near_request;
}

int pending_pattern_request(const RunState& run, const RunSequenceState& seq) {
  return seq.pattern_request_done ? -1 : run.rp.pattern_request;
}

// Gives write_ngf_file the conductivity found by describe_environment in place of a negative card
// value. Before that conversion has happened, the card value is returned unchanged.
real ground_conductivity(const RunState& run, const RunSequenceState& seq) {
  return run.ground_sigma < 0 && seq.ground_sigma_converted ? seq.converted_ground_sigma : run.ground_sigma;
}

namespace {

// Matrix stage. Returns false when the sequence ends here (WG).
bool matrix_stage(Session& s) {
  // Loads and ground are set up before the fill because the matrix depends on both. On return the
  // factors are ready for any number of excitations.
  RunState& run = s.run;
  Report& r = s.report;
  write_loading_heading(r);
  s.seq.nonfinite_load_card = 0;
  if (run.ld.load_count > 0) {
    const int bad = load(run.ld, *s.geo, s.seq.wavelength, s.loads, r);
    if (bad >= 0) s.seq.nonfinite_load_card = run.ld.load_card_number[static_cast<std::size_t>(bad)];
  } else {
    write_no_loads(r, run.ld.ngf_loaded);
  }
  describe_environment(s);

  const real t1 = second();
  bool timed = true;
  real t2 = t1;
  // Three cases: without a file the whole matrix is filled and factored; with a file and new
  // unknowns, only the added sections are; with a file and no new unknowns, the factors that were
  // read already serve, so there is nothing to time.
  if (s.eq.ICASX == 0) {
    fill_matrix(s);
    t2 = second();
    SolutionTables& t = *s.sol;
    factrs(s.geo->cell_neq(), s.eq.NEQ, t.interaction_matrix, t.pivot_rows, s.storage,
           s.work_vector, r, &s.scratch);
  } else if (s.eq.NEQ2 > 0) {
    fill_ngf(s);
    t2 = second();
    factor_ngf(s);
  } else {
    timed = false;
  }
  if (timed) {
    const real t3 = second();
    write_matrix_timing(r, t2 - t1, t3 - t2);
  }
  // New factors make the earlier network equations stale, so net_solved is cleared along with the
  // change of level.
  run.restart_level = 3;
  s.sol->network.net_solved = 0;
  // A WG card at restart level 1 or 2 enters at an earlier stage and writes its file here, after
  // factoring. At higher levels run_sequence writes it directly from the factors already held.
  if (run.last_card_kind == card_kind::write_ngf) {
    write_ngf_file(s);
    return false;
  }
  return true;
}

void segment_currents(Session& s) {
  RunState& run = s.run;
  RunSequenceState& q = s.seq;
  const StructureTables& g = *s.geo;
  Report& r = s.report;
  const SolutionTables& t = *s.sol;
  // Print modes as tested below: -2 prints a row for every segment, -1 none, 0 the selected ones.
  // Modes 1 and 2 print receiving-pattern lines, and 2 and 3 store magnitudes for the normalised
  // table.
  const int mode = run.cur_print_mode;
  if (mode != -1 && mode <= 0) {
    write_currents_heading(r);
  } else if ((mode == 1 || mode == 2) && q.exc_step_index == 1) {
    write_receiving_heading(r, run.ex.exc_values[2], run.ex.excitation_type, run.ex.exc_values[5]);
  }
  // The loss is summed over all segments whatever the print mode, because the power budget needs
  // it. A segment with current magnitude 2, load resistance 3 and length 0.1 adds 0.5 * 4 * 3 *
  // 0.1 = 0.6.
  q.structure_loss = 0;
  SegmentSelection sel{run.cur_print_tag, run.cur_print_from, run.cur_print_to};
  const bool loaded = run.ld.load_count > 0 || run.ld.ngf_loaded != 0;
  for (int i = 1; i <= g.n_seg; ++i) {
    const complex current = t.currents[i - 1] * q.wavelength;
    const real magnitude = std::abs(current);
    if (loaded) {
      const real load_r = s.loads.seg_load_impedance[i].real();
      if (std::abs(load_r) >= small_load)
        q.structure_loss += 0.5f * magnitude * magnitude * load_r * g.seg_length[i];
    }
    bool row = false;
    if (mode == -2) {
      row = true;
    } else if (mode != -1 && sel.take(g.ITAG[i])) {
      if (mode == 0) row = true;
      if (mode == 2 || mode == 3) {
        // There is one slot per incidence step, so when several segments are selected the last one
        // overwrites the others, and saved_segment names the segment whose values remain. Steps
        // beyond the store are not kept.
        if (q.exc_step_index <= RunSequenceState::norm_store_size)
          q.norm_store[q.exc_step_index - 1] = magnitude;
        q.saved_segment = i;
      }
      if (mode == 1 || mode == 2)
        write_receiving_line(r, q.incidence_theta, q.incidence_phi, current, i);
    }
    if (!row) continue;
    write_segment_row(r, i, g.ITAG[i], g.seg_x[i], g.seg_y[i], g.seg_z[i], g.seg_length[i], current);
    if (run.pl.plot_kind == 1) {
      if (run.pl.plot_opt2 == 1) s.plot.record({current.real(), current.imag()});
      if (run.pl.plot_opt2 == 2) s.plot.record({magnitude, cang(current)});
    }
  }
}

void charge_densities(Session& s) {
  const RunState& run = s.run;
  const StructureTables& g = *s.geo;
  write_charge_heading(s.report);
  // The reciprocal of the frequency in hertz: 1.0e-6 / 300 gives about 3.33e-9 at 300 MHz. cur_b
  // comes from the latest solution, so this must run after netwk.
  const real f = 1.0e-6f / s.seq.frequency_mhz;
  SegmentSelection sel{run.chg_print_tag, run.chg_print_from, run.chg_print_to};
  for (int i = 1; i <= g.n_seg; ++i) {
    if (run.chg_print_mode != -2 && !sel.take(g.ITAG[i])) continue;
    const complex charge = complex(0, f) * s.cur->cur_b[i];
    write_segment_row(s.report, i, g.ITAG[i], g.seg_x[i], g.seg_y[i], g.seg_z[i], g.seg_length[i],
                      charge);
  }
}

void patch_currents(Session& s) {
  const RunState& run = s.run;
  const StructureTables& g = *s.geo;
  const SolutionTables& t = *s.sol;
  write_patch_heading(s.report);
  for (int k = 1; k <= g.n_patch; ++k) {
    const int slot = g.patch_slot(k);
    // Patch currents follow the segment currents, three components to a patch: with 10 segments,
    // patch 2 starts at index 13. The components are then projected onto the patch's two vectors
    // t1 and t2 for printing.
    const int base = g.n_seg + 3 * k - 3;  // Jx of patch k, from index 0
    const complex jx = t.currents[base], jy = t.currents[base + 1], jz = t.currents[base + 2];
    const complex j1 = jx * g.patch_t1x[slot] + jy * g.patch_t1y[slot] + jz * g.patch_t1z[slot];
    const complex j2 = jx * g.patch_t2x[slot] + jy * g.patch_t2y[slot] + jz * g.patch_t2z[slot];
    write_patch_row(s.report, k, g.patch_x[slot], g.patch_y[slot], g.patch_z[slot], j1, j2, jx, jy,
                    jz);
    if (run.pl.plot_kind == 1) {
      switch (run.pl.plot_opt3) {
        case 1: s.plot.record({jx.real(), jx.imag()}); break;
        case 2: s.plot.record({jy.real(), jy.imag()}); break;
        case 3: s.plot.record({jz.real(), jz.imag()}); break;
        case 4:
          s.plot.record({jx.real(), jx.imag(), jy.real(), jy.imag(), jz.real(), jz.imag()});
          break;
        default: break;
      }
    }
  }
}

// A solution with a non-finite current (or, for voltage sources, input
// impedance) is reported on the console, once per execution, with the card
// that made it so where it can be told; the run then ends with its own
// exit status.
void check_solution_finite(Session& s) {
  const SolutionTables& t = *s.sol;
  RunSequenceState& q = s.seq;
  auto finite = [](complex v) { return std::isfinite(v.real()) && std::isfinite(v.imag()); };
  bool ok = !voltage_sources(s.run.ex.excitation_type) || finite(t.network.input_impedance);
  const int n = s.geo->n_seg + 3 * s.geo->n_patch;
  for (int i = 0; ok && i < n; ++i) ok = finite(t.currents[static_cast<std::size_t>(i)]);
  if (ok) return;
  // Every bad solution is counted, but the message is tied to entry_count, which run_sequence
  // raises per trigger; a sweep over many frequencies therefore warns once. The cause is looked
  // for in the loads first, then the ground, and falls back to the trigger card.
  ++q.nonfinite_solutions;
  if (q.nonfinite_noted_entry == q.entry_count) return;
  q.nonfinite_noted_entry = q.entry_count;
  std::string cause;
  if (q.nonfinite_load_card > 0) {
    cause = "THE LOAD OF DATA CARD NO. " + std::to_string(q.nonfinite_load_card) + " (LD)";
  } else if (s.kernel.ground.kind == 2 && !finite(s.kernel.ground.impedance_ratio)) {
    cause = "THE GROUND OF DATA CARD NO. " + std::to_string(s.run.ground_card_number) + " (GN)";
  } else {
    cause = "THE EXECUTION STARTED BY DATA CARD NO. " + std::to_string(q.entry_card_number);
  }
  std::fprintf(stderr, " WARNING - NON-FINITE CURRENTS OR IMPEDANCE AT %.5E MHZ, FROM %s\n",
               static_cast<double>(q.frequency_mhz), cause.c_str());
}

// Solution stage, steps 2-11: one excitation solved and reported.
void solve_excitation(Session& s) {
  // etmns puts the excitation into t.currents and netwk replaces it there with the solution, so
  // everything printed afterwards depends on that order. The finite check and the impedance store
  // follow netwk directly because they read its results.
  RunState& run = s.run;
  RunSequenceState& q = s.seq;
  Report& r = s.report;
  SolutionTables& t = *s.sol;
  const int type = run.ex.excitation_type;
  real e[6] = {0, 0, 0, 0, 0, 0};
  if (!voltage_sources(type)) {
    // the EX values with the incidence angles of this step
    std::array<real, 6> ev = run.ex.exc_values;
    // For type 4 these two entries are coordinates, not angles. Its incidence values stay at the
    // card's first two numbers, so the substitution changes nothing for it.
    ev[0] = q.incidence_theta;
    ev[1] = q.incidence_phi;
    if (run.cur_print_mode <= 0 || type == 4) write_excitation_heading(r);
    e[3] = ev[3] * deg_to_rad;
    e[4] = ev[4] * deg_to_rad;
    if (type == 4) {
      // A current source has its position in wavelengths and its last value divided by the
      // wavelength squared: at a wavelength of 2, a coordinate of 3 becomes 1.5 and a last value
      // of 8 becomes 2. Plane waves have three angles here instead, converted to radians.
      for (int k = 0; k < 3; ++k) e[k] = ev[k] / q.wavelength;
      e[5] = ev[5] / (q.wavelength * q.wavelength);
      write_current_source(r, ev);
    } else {
      for (int k = 0; k < 3; ++k) e[k] = ev[k] * deg_to_rad;
      e[5] = ev[5];
      if (run.cur_print_mode <= 0) write_plane_wave(r, ev, type);
    }
  }
  const GroundAtFrequency& ground = s.kernel.ground;
  const bool loaded = run.ld.load_count > 0 || run.ld.ngf_loaded != 0;
  ExcitationContext ex{*s.geo, run.ex, ground, loaded, q.wavelength, t.slope_record};
  // The slope-discontinuity sources evaluate the kernels of the fill.
  ex.ks = &s.kernel;
  ex.list = &s.junctions;
  ex.loads = &s.loads;
  ex.report = &s.report;
  ex.hsfld = hsfld;
  etmns(e[0], e[1], e[2], e[3], e[4], e[5], type, t.currents, ex);
  s.kernel.notes.end();

  if (run.nt.net_count > 0 && q.exc_step_index == 1) print_network_data(run.nt, t.network, *s.geo, q.wavelength, r);
  if (q.exc_step_index > 1 && run.cur_print_mode > 0) s.sol->network.net_print_off = 1;
  // Unit responses at network and driving points carry no slope-source
  // currents; the excitation's own solutions do.
  const SlopeSourceRecord& rec = t.slope_record;
  // The callback reads the slope-source record by reference, so etmns must have filled it before
  // netwk solves. It passes an empty source list for unit responses.
  FactoredStructure solution(
      t.interaction_matrix, t.pivot_rows, *s.geo, s.storage, s.work_vector, *s.cur,
      [&s, &rec](std::span<complex> v, bool excitation) {
        const auto used = excitation ? static_cast<std::size_t>(rec.qsrc_used_count) : 0u;
        cabc(*s.geo, s.junctions, s.report, *s.cur, v, std::span<const int>(rec.qsrc_used_seg).first(used),
             std::span<const complex>(rec.qsrc_used_volts).first(used), s.seq.wavelength);
      },
      s.eq.ICASX != 0 ? &s.ngf_system : nullptr, &s.scratch);
  // netwk sizes its vectors from the structure's own unknowns and these
  const int connection_unknowns = s.eq.ICASX != 0 ? s.eq.NEQ + s.eq.NEQ2 - s.geo->NEQ() : 0;
  const NetworkContext nc{run.nt, run.ex, *s.geo, q.wavelength, connection_unknowns, solution, r};
  netwk(t.currents, t.network, nc);
  s.sol->network.net_solved = 1;
  check_solution_finite(s);

  if (run.imp_norm_mode != 0) {
    // Each frequency takes four places: the third one uses 8 to 11 for resistance, reactance,
    // magnitude and phase. The index is 64 bits wide so that a huge frequency count cannot
    // overflow before the size test.
    const long long k = 4 * (static_cast<long long>(q.freq_index) - 1);
    const complex z = t.network.input_impedance;
    const real magnitude = std::abs(z);
    if (k + 4 <= RunSequenceState::norm_store_size) {
      q.norm_store[k] = z.real();
      q.norm_store[k + 1] = z.imag();
      q.norm_store[k + 2] = magnitude;
      q.norm_store[k + 3] = cang(z);
    }
    // Mode 2 normalises to the value given on the EX card, so the running maximum is kept for the
    // other modes only.
    if (run.imp_norm_mode != 2 && magnitude > q.imp_norm_largest) q.imp_norm_largest = magnitude;
  }
  if (s.geo->n_seg > 0) {
    // Comes before the power budget, which uses the structure_loss summed there.
    segment_currents(s);
    if (run.chg_print_mode != -1) charge_densities(s);
  }
  if (s.geo->n_patch > 0) patch_currents(s);
  if (voltage_sources(type))
    write_power_budget(r, t.network.input_power, q.structure_loss, t.network.network_loss);
  diagnose_solution(s);
  // Currents are now valid, so a further trigger can enter at the field stage unless a card lowers
  // the level.
  run.restart_level = 4;
  if (run.cp_count > 0) coupling(s);
}

// Step 15: the next incidence angle of a plane wave. False after the last.
bool next_incidence(Session& s) {
  const RunState& run = s.run;
  RunSequenceState& q = s.seq;
  const auto& ev = run.ex.exc_values;
  // Theta runs fastest: with 3 theta and 2 phi values, steps 1 to 3 use the first phi and 4 to 6
  // the second, and the call after step 6 returns false. A count of 0 behaves like 1, since the
  // index is already 2 at the first test. Angles are put back to their start values as each range
  // ends.
  ++q.exc_step_index;
  ++q.theta_index;
  q.incidence_theta += ev[3];
  if (q.theta_index <= run.ex.exc_theta_count) return true;
  q.theta_index = 1;
  q.incidence_theta = run.ex.exc_theta_start;
  q.incidence_phi += ev[4];
  ++q.phi_index;
  if (q.phi_index <= run.ex.exc_phi_count) return true;
  q.phi_index = 1;
  q.incidence_phi = run.ex.exc_phi_start;
  if (run.cur_print_mode >= 2) {
    ReceivingPattern p;
    p.theta_count = run.ex.exc_theta_count;
    p.phi_count = run.ex.exc_phi_count;
    p.theta_start = run.ex.exc_theta_start;
    p.phi_start = run.ex.exc_phi_start;
    p.theta_step = ev[3];
    p.phi_step = ev[4];
    p.eta = ev[2];
    p.axial_ratio = ev[5];
    p.excitation_type = run.ex.excitation_type;
    p.saved_segment = q.saved_segment;
    write_normalized_receiving_pattern(s.report, p, q.norm_store);
  }
  return false;
}

enum class PassEnd {
  done,          // end of the pass, pattern request cleared at the last frequency
  next_freq,     // currents only over a sweep: straight to the next frequency
  to_card_loop,  // return to the card loop now
};

// Solution, field and pattern stages of one frequency, from `entry`.
PassEnd excitations(Session& s, Stage entry) {
  RunState& run = s.run;
  RunSequenceState& q = s.seq;
  // Only the currents of the last incidence angle are kept: a later field
  // or pattern request over several angles solves every angle again.
  if (entry > Stage::solution && plane_wave(run.ex.excitation_type) &&
      static_cast<long long>(run.ex.exc_theta_count) * run.ex.exc_phi_count > 1)
    entry = Stage::solution;
  q.incidence_theta = run.ex.exc_theta_start;
  q.incidence_phi = run.ex.exc_phi_start;
  if (entry <= Stage::solution) {
    q.theta_index = 1;
    q.phi_index = 1;
    q.exc_step_index = 1;
    s.sol->network.net_print_off = 0;
  }
  Stage at = entry;
  for (;;) {
    bool fields = true;
    if (at <= Stage::solution) {
      solve_excitation(s);
      // An XQ card that asks for currents alone skips fields and patterns. Plane waves still go on
      // to the remaining angles, whereas other sources have one solution per frequency and can
      // leave at once.
      if (run.last_card_kind == card_kind::currents_only) {
        if (!plane_wave(run.ex.excitation_type)) {
          if (pending_frequency_count(run, q) > 1) return PassEnd::next_freq;
          s.report.write(pass_end_layout);
          return PassEnd::to_card_loop;
        }
        fields = false;
      }
    }
    if (fields) {
      if (at <= Stage::field) {
        run.restart_level = 5;
        if (pending_near_request(run, q) != -1) {
          near_fields(s);
          // In a sweep the near-field request must stay pending until the last frequency, or the
          // later passes would skip it.
          if (q.freq_index == pending_frequency_count(run, q)) q.near_request_done = true;
          // With one frequency a near-field request ends the execution here, before any pattern; a
          // pattern request that is still pending keeps its state.
          if (pending_frequency_count(run, q) == 1) {
            s.report.write(pass_end_layout);
            return PassEnd::to_card_loop;
          }
        }
      }
      if (pending_pattern_request(run, q) != -1) {
        q.pattern_input_power = s.sol->network.input_power;
        q.pattern_network_loss = s.sol->network.network_loss;
        radiation_pattern(s);
      }
    }
    if (!plane_wave(run.ex.excitation_type) || !next_incidence(s)) return PassEnd::done;
    // Each new angle needs its own solution, even when this call entered at a later stage.
    at = Stage::solution;
  }
}

void impedance_table(Session& s) {
  const RunState& run = s.run;
  ImpedanceTable t;
  // The table is headed by the last source in the list, and slope-discontinuity sources take
  // precedence over applied-field ones.
  if (run.ex.qsrc_count >= 1)
    t.source_segment = run.ex.qsrc_seg[run.ex.qsrc_count - 1];
  else if (run.ex.vsrc_count >= 1)
    t.source_segment = run.ex.vsrc_seg[run.ex.vsrc_count - 1];
  t.norm_value = run.imp_norm_mode == 2 ? run.imp_norm_value : s.seq.imp_norm_largest;
  t.freq_count = pending_frequency_count(run, s.seq);
  t.freq_step_mode = run.freq_step_mode;
  t.last_mhz = s.seq.frequency_mhz;
  t.freq_step = run.freq_step;
  write_impedance_table(s.report, t, s.seq.norm_store);
  s.report.write(pass_end_layout);
}

}  // namespace

const char* stage_name(Stage stage) {
  switch (stage) {
    case Stage::frequency: return "FREQUENCY";
    case Stage::matrix: return "MATRIX";
    case Stage::solution: return "SOLUTION";
    case Stage::field: return "FIELD";
    case Stage::pattern: return "PATTERN";
    case Stage::write_ngf: return "N.G.F. WRITE";
  }
  return "UNKNOWN";
}

// Runs one trigger to completion. The caller supplies an entry stage that fits restart_level;
// entering later than the valid data allow would use stale tables or factors. Raising entry_count
// first lets the non-finite warning tell executions apart.
void run_sequence(Session& s, Stage entry) {
  RunState& run = s.run;
  RunSequenceState& q = s.seq;
  ++q.entry_count;
  q.entry_card_number = s.program_card_count;
  q.last_entry = entry;
  // Handled before the stage comparisons below, because it is not a step in their order.
  if (entry == Stage::write_ngf) {
    write_ngf_file(s);
    return;
  }
  if (s.geo->n_seg + s.geo->n_patch == 0) {
    s.report.write("(/, ' ERROR - THE STRUCTURE HAS NO SEGMENTS AND NO PATCHES')");
    stop_run(" ERROR - THE STRUCTURE HAS NO SEGMENTS AND NO PATCHES");
  }
  if (entry == Stage::frequency) start_sweep(s);
  diagnose_run(s);
  for (;;) {
    if (entry == Stage::frequency) frequency_pass(s);
    if (entry <= Stage::matrix && !matrix_stage(s)) return;
    const PassEnd end = excitations(s, entry);
    summarise_frequency(s);
    if (end == PassEnd::to_card_loop) return;
    entry = Stage::frequency;  // a later frequency runs every stage again
    const int count = pending_frequency_count(run, q);
    if (end == PassEnd::done) {
      // The pattern request is closed after the last frequency only, so each pass of a sweep
      // prints its pattern. For one frequency the execution ends here, without an impedance table.
      if (q.freq_index == count) q.pattern_request_done = true;
      if (count == 1) {
        s.report.write(pass_end_layout);
        return;
      }
    }
    ++q.freq_index;
    if (q.freq_index <= count) continue;
    // The table must be written before sweep_ended is set, since pending_frequency_count would
    // then report 1 instead of the sweep's count. Resetting freq_index to 1 makes the
    // last-frequency tests hold for follow-up requests, which see a count of 1.
    if (run.imp_norm_mode != 0) impedance_table(s);
    q.sweep_ended = true;
    q.freq_index = 1;
    return;
  }
}

}  // namespace kel
