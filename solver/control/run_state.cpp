#include "solver/control/run_state.hpp"

namespace kel {

void RunState::reset_for_section(int ICASX) {
  last_card_kind = card_kind::frequency;
  restart_level = 1;

  if (ICASX <= 0) {
    frequency_mhz = 299.8f;
    ld.ngf_loaded = 0;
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
  ld.load_count = 0;

  ex.excitation_type = 0;
  ex.vsrc_count = 0;
  ex.qsrc_count = 0;
  // The incidence of an earlier structure's plane wave (the receiving
  // heading prints its ETA and axial ratio).
  ex.exc_values = {};
  ex.exc_theta_count = ex.exc_phi_count = 0;
  ex.exc_theta_start = ex.exc_phi_start = 0;
  imp_norm_mode = 0;
  nt.net_count = 0;

  cur_print_mode = -2;
  chg_print_mode = -1;
  pl = PlotRequest{};

  ne.near_request = -1;
  rp.pattern_request = -1;

  cp_count = 0;
  cp_done = 0;
  ngf_reserve = 0;
}

}  // namespace kel
