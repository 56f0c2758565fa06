#include "solver/control/run_state.hpp"

namespace kel {

void RunState::reset_for_section(int ICASX) {
  last_card_kind = card_kind::frequency;
  restart_level = 1;

  if (ICASX <= 0) {
    frequency_mhz = 299.8f;
    ngf_loaded = 0;
    ground_kind = 1;
    ground_model = 0;
    radial_wire_count = 0;
    // Nothing of an earlier structure's ground is printed for this one.
    ground_eps_r = ground_sigma = 0;
    screen_wire_length = screen_wire_radius = 0;
    ground2_eps_r = ground2_sigma = cliff_distance = cliff_height = 0;
  }
  freq_count = 1;

  far_approx_distance = 1.0f;
  extended_kernel = 0;
  load_count = 0;
  ground_impedance_ratio = complex(1, 0);

  excitation_type = 0;
  vsrc_count = 0;
  qsrc_count = 0;
  // The incidence of an earlier structure's plane wave (the receiving
  // heading prints its ETA and axial ratio).
  exc_values = {};
  exc_theta_count = exc_phi_count = 0;
  exc_theta_start = exc_phi_start = 0;
  imp_norm_mode = 0;
  net_count = 0;

  cur_print_mode = -2;
  chg_print_mode = -1;
  plot_kind = plot_opt2 = plot_opt3 = plot_opt4 = 0;

  near_request = -1;
  pattern_request = -1;

  cp_count = 0;
  cp_done = 0;
  ngf_reserve = 0;
}

}  // namespace kel
