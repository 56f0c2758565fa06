// Run state of the program-card section: what the cards after GE have
// requested, and the restart level of the run sequence.
//
// Owned by the card interpreter. Start values are the values set at the
// start of every program-card section; reset_for_section() restores them.
#pragma once

#include <array>

#include "shared/numeric.hpp"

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

struct RunState {
  static constexpr int max_loads = 30;
  static constexpr int max_sources = 30;      // of each kind
  static constexpr int max_networks = 120;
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

  // Loads (LD): integer fields 1-4 and real fields 1-3 of each card.
  int load_count = 0;
  std::array<int, max_loads> load_kind{}, load_tag{}, load_seg_from{}, load_seg_to{};
  std::array<real, max_loads> load_p1{}, load_p2{}, load_p3{};
  std::array<int, max_loads> load_card_number{};  // data card number of each load card
  int ngf_loaded = 0;

  // Ground (GN, GD).
  int ground_kind = 1;   // 1 free space, 2 ground present
  int ground_model = 0;  // 0 reflection-coefficient, 1 perfect, 2 Sommerfeld
  int radial_wire_count = 0;
  real ground_eps_r = 0, ground_sigma = 0;
  real screen_wire_length = 0, screen_wire_radius = 0;  // metres
  real ground2_eps_r = 0, ground2_sigma = 0, cliff_distance = 0, cliff_height = 0;
  complex ground_impedance_ratio{1, 0};  // 1 / sqrt(complex dielectric constant)
  int ground_card_number = 0;            // data card number of the last GN card

  // Excitation (EX).
  int excitation_type = 0;
  int vsrc_count = 0;
  std::array<int, max_sources> vsrc_seg{};
  std::array<complex, max_sources> vsrc_volts{};
  int qsrc_count = 0;
  std::array<int, max_sources> qsrc_seg{};
  std::array<complex, max_sources> qsrc_volts{};
  std::array<real, 6> exc_values{};
  int exc_theta_count = 0, exc_phi_count = 0;
  real exc_theta_start = 0, exc_phi_start = 0;
  int asym_print = 0;
  int imp_norm_mode = 0;  // 0 none, 1 to the largest magnitude, 2 to imp_norm_value
  real imp_norm_value = 0;

  // Networks and transmission lines (NT, TL).
  int net_count = 0;
  std::array<int, max_networks> net_type{};  // 1 NT, 2 straight TL, 3 crossed TL
  std::array<int, max_networks> net_seg1{}, net_seg2{};
  std::array<std::array<real, 6>, max_networks> net_params{};
  int net_solved = 0;
  int net_print_off = 0;

  // Print controls (PT, PQ).
  int cur_print_mode = -2, cur_print_tag = 0, cur_print_from = 0, cur_print_to = 0;
  int chg_print_mode = -1, chg_print_tag = 0, chg_print_from = 0, chg_print_to = 0;

  // Plot-file requests: kind 1 currents, 2 near fields, 3 patterns. The GE
  // card of the geometry section may set plot_kind = plot_opt2 = 1.
  int plot_kind = 0, plot_opt2 = 0, plot_opt3 = 0, plot_opt4 = 0;

  // Near-field request (NE, NH).
  int near_request = -1;  // -1 none pending
  int near_kind = 0;      // 0 electric, 1 magnetic
  std::array<int, 3> near_counts{};
  std::array<real, 3> near_start{}, near_step{};

  // Pattern request (RP, XQ).
  int pattern_request = -1;  // -1 none pending
  int pattern_theta_count = 0, pattern_phi_count = 0;
  int pattern_axial = 0, pattern_norm_kind = 0, pattern_power_gain = 0, pattern_average = 0;
  real pattern_theta0 = 0, pattern_phi0 = 0, pattern_dtheta = 0, pattern_dphi = 0;
  real pattern_range = 0, pattern_gain_norm = 0;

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
