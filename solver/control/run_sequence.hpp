// Run sequence: the stages a trigger card runs, from the stage the restart
// level selects, once per frequency of the sweep.
#pragma once

#include <array>

#include "shared/numeric.hpp"
#include "solver/geometry/structure_tables.hpp"

namespace kel {

struct Session;
struct RunState;

// Entry stages, in the order one pass runs them. write_ngf: only write the
// numerical Green's function file of the matrix already factored.
enum class Stage { frequency = 1, matrix, solution, field, pattern, write_ngf };

// Upper-case name of a stage ("FREQUENCY", ...).
const char* stage_name(Stage stage);

// Metre values of the structure tables, taken once per structure at the
// first frequency stage; every frequency rescales the tables from them.
struct MetreCopies {
  MetreCopies() { size_to(TableLimits{}.slots()); }
  // Sizes the copies to tables of the given capacity.
  void size_to(int capacity) {
    for (StructureTables::Slots<real>* t :
         {&seg_x, &seg_y, &seg_z, &seg_length, &seg_radius, &patch_x, &patch_y, &patch_z, &patch_area})
      t->resize(static_cast<std::size_t>(capacity) + 1);
  }
  StructureTables::Slots<real> seg_x, seg_y, seg_z, seg_length, seg_radius;
  StructureTables::Slots<real> patch_x, patch_y, patch_z, patch_area;
};

// State of the run sequence that outlives one execution.
struct RunSequenceState {
  static constexpr int norm_store_size = 200;

  // The metre copies exist. Cleared at program start and by NX.
  bool seg_copy_saved = false;
  bool patch_copy_saved = false;
  MetreCopies copies;

  real sweep_start_mhz = 0;
  int freq_index = 1;
  real frequency_mhz = 0;  // of the present pass
  // The sweep of the FR card has run to its last frequency: until a card
  // sets the frequency again, a trigger runs that last frequency alone.
  bool sweep_ended = false;
  // The near-field and pattern requests have run at the last frequency of
  // their sweep: a later trigger does not repeat them until a card asks
  // again.
  bool near_request_done = false, pattern_request_done = false;
  real wavelength = 1;  // metres, of the current frequency

  // The conductivity of a GN card that gives a negative one, worked out at
  // the first frequency that describes the ground; cleared by a GN card and
  // at the start of a program-card section.
  bool ground_sigma_converted = false;
  real converted_ground_sigma = 0;

  // Receiving-pattern magnitudes (one per incidence angle) or the impedance
  // of each frequency (resistance, reactance, magnitude, phase).
  std::array<real, norm_store_size> norm_store{};
  // Largest input-impedance magnitude of the sweeps normalised to it, from
  // the value of the EX card; restarted by the EX card and, for that
  // normalisation, by FR.
  real imp_norm_largest = 0;

  // Excitation stepping of a frequency pass, and the incidence angles of
  // the present step of a plane wave (degrees), from the EX card's start
  // values.
  int theta_index = 1, phi_index = 1, exc_step_index = 1;
  real incidence_theta = 0, incidence_phi = 0;

  // Results of the last excitation.
  real structure_loss = 0;  // watts
  int saved_segment = 0;    // last segment selected for a receiving pattern
  real pattern_input_power = 0, pattern_network_loss = 0;
  // Largest total gain of the last pattern of this frequency and its
  // direction (for the console summary).
  bool pattern_maximum_found = false;
  real pattern_maximum_db = 0, pattern_maximum_theta = 0, pattern_maximum_phi = 0;

  int entry_count = 0;  // executions started in this run
  Stage last_entry = Stage::frequency;
  int entry_card_number = 0;  // data card number of the trigger of the execution

  // Solutions with a non-finite current or impedance in this run, the
  // execution that last reported one, and the data card number of the first
  // load card of this frequency whose impedance is not finite (0: none).
  int nonfinite_solutions = 0;
  int nonfinite_noted_entry = 0;
  int nonfinite_load_card = 0;
};

// Runs the run sequence from `entry` and returns to the card loop.
void run_sequence(Session& s, Stage entry);

// Matrix stage, step 2: the ANTENNA ENVIRONMENT lines and the ground of the
// current frequency (complex dielectric constant, impedance ratio,
// radial-wire screen), built from the GN and GD cards into the kernel state,
// where the kernel, the excitation and the far field read it. A negative
// conductivity is converted, once, from minus the imaginary part of the
// relative dielectric constant (the card keeps the value given).
void describe_environment(Session& s);

// The number of frequencies and the first frequency (MHz) the next
// frequency stage sweeps: the FR card's, or its last frequency alone once
// its sweep has ended.
int pending_frequency_count(const RunState& run, const RunSequenceState& seq);
real pending_start_frequency(const RunState& run, const RunSequenceState& seq);

// The near-field and pattern requests still to run (-1: none).
int pending_near_request(const RunState& run, const RunSequenceState& seq);
int pending_pattern_request(const RunState& run, const RunSequenceState& seq);

// The conductivity of the GN card in S/m: the value given, or the one a
// negative value was converted to.
real ground_conductivity(const RunState& run, const RunSequenceState& seq);

}  // namespace kel
