// Run state of the program-card section: what the cards after GE have
// requested, and the restart level of the run sequence.
//
// Owned by the card interpreter. Start values are the values set at the
// start of every program-card section; reset_for_section() restores them.
#pragma once

#include <array>

#include "shared/numeric.hpp"
#include "shared/plot_file.hpp"
#include "solver/fields/far_field.hpp"
#include "solver/fields/near_field.hpp"
#include "solver/solution/excitation.hpp"
#include "solver/solution/loads.hpp"
#include "solver/solution/network.hpp"

namespace kel {

// Codes of RunState::last_card_kind.
namespace card_kind {
inline constexpr int frequency = 1;      // FR, KH, EK; start of a section
inline constexpr int coupling = 2;       // CP
inline constexpr int load = 3;           // LD
inline constexpr int ground = 4;         // GN
inline constexpr int excitation = 5;     // EX
inline constexpr int network = 6;        // NT, TL
inline constexpr int currents_only = 7;  // XQ 0: currents, no field or pattern
inline constexpr int near_field = 8;     // NE, NH
inline constexpr int ground2 = 9;        // GD
inline constexpr int pattern = 10;       // RP
inline constexpr int executed = 11;      // XQ 0 after a request already run
inline constexpr int write_ngf = 12;     // WG
}  // namespace card_kind

// The requests of the load, excitation, network, pattern, plot and near-field
// cards are declared by the layers that consume them and held here under the
// mnemonic of their card.
struct RunState {
  static constexpr int max_coupling_ports = 5;
  static constexpr int norm_store_size = 200;  // impedance normalisation store

  int last_card_kind = card_kind::frequency;
  int restart_level = 1;  // first run-sequence stage a trigger must run

  // Frequency.
  real frequency_mhz = 299.8f;
  int freq_count = 1;
  int freq_step_mode = 0;  // 1 multiplicative, otherwise additive
  real freq_step = 0;

  // Kernel controls.
  real far_approx_distance = 1.0f;  // wavelengths
  int extended_kernel = 0;

  LoadCards ld;  // LD

  // Ground (GN, GD).
  int ground_kind = 1;   // 1 free space, 2 ground present
  int ground_model = 0;  // 0 reflection-coefficient, 1 perfect, 2 Sommerfeld
  int radial_wire_count = 0;
  real ground_eps_r = 0, ground_sigma = 0;
  real screen_wire_length = 0, screen_wire_radius = 0;  // metres
  real ground2_eps_r = 0, ground2_sigma = 0, cliff_distance = 0, cliff_height = 0;
  int ground_card_number = 0;  // data card number of the last GN card

  SourceCards ex;  // EX
  // Impedance normalisation of a frequency sweep (EX, voltage sources).
  int imp_norm_mode = 0;  // 0 none, 1 to the largest magnitude, 2 to imp_norm_value
  real imp_norm_value = 0;  // the EX card's value

  NetworkCards nt;  // NT, TL

  // Print controls (PT, PQ).
  int cur_print_mode = -2, cur_print_tag = 0, cur_print_from = 0, cur_print_to = 0;
  int chg_print_mode = -1, chg_print_tag = 0, chg_print_from = 0, chg_print_to = 0;

  // The GE card of the geometry section may set the plot request to
  // currents as real and imaginary parts.
  PlotRequest pl;  // PL

  NearFieldRequest ne;  // NE, NH

  PatternRequest rp;  // RP, XQ

  // Coupling ports (CP).
  int cp_count = 0;
  std::array<int, max_coupling_ports> cp_tag{}, cp_seg{};
  int cp_done = 0;

  int ngf_reserve = 0;  // storage reserved for writing a Green's function file

  // Start values of a program-card section. The frequency, the ground and
  // ngf_loaded are set only when ICASX <= 0: with a numerical Green's
  // function file in use they keep the values that came with the file.
  // Fields without a start value keep what they hold.
  void reset_for_section(int ICASX);
};

}  // namespace kel
