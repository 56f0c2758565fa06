#include "solver/control/program_cards.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>

#include "shared/stop.hpp"
#include "solver/control/entry.hpp"
#include "solver/control/size_guard.hpp"
#include "solver/control/stage_calls.hpp"
#include "solver/geometry/connect.hpp"
#include "solver/solution/storage_plan.hpp"

namespace kel {
namespace {

// restart_level = min(restart_level, k)
void lower_level(RunState& r, int k) { r.restart_level = std::min(r.restart_level, k); }

// True when the card starts a new group of its kind: the cards of a list
// (LD, EX, NT/TL, CP) replace the list unless the card before was of the
// same kind.
bool starts_group(RunState& r, int kind) {
  if (r.last_card_kind == kind) return false;
  r.last_card_kind = kind;
  return true;
}

// Counts one more entry of a list that holds `capacity`; a full list stops
// the run with `full_layout`. Returns the index of the new entry.
int append_entry(Session& s, int& count, int capacity, std::string_view full_layout) {
  if (++count > capacity) {
    s.report.write(full_layout);
    stop_run();
  }
  return count - 1;
}

CardOutcome trigger(const RunState& r, Trigger t) {
  return {CardOutcome::Next::run, entry_stage(t, r.restart_level)};
}

// Cards that a numerical Green's function structure does not allow.
void reject_with_ngf(Session& s, const ProgramCard& c) {
  if (s.eq.ICASX == 0) return;
  s.report.write("(/, ' ERROR - ', A2, ' CARD IS NOT ALLOWED WITH N.G.F.')", {c.mnemonic});
  stop_run();
}

// Counts of frequencies, incidence angles, pattern angles and near-field
// points cannot be negative: the sweeps and tables they size would be empty
// or wrap around.
void reject_negative_count(Session& s, const ProgramCard& c, int count) {
  if (count >= 0) return;
  std::string line = format("(' ERROR - NEGATIVE COUNT ON ', A2, ' CARD, COUNT=', I11)", {c.mnemonic, count});
  line.pop_back();  // the newline
  s.report.write("(/, A)", {line});
  stop_run(line);
}

void fr_card(Session& s, const ProgramCard& c) {
  reject_with_ngf(s, c);
  reject_negative_count(s, c, c.i[1]);
  RunState& r = s.run;
  r.last_card_kind = card_kind::frequency;
  r.restart_level = 1;
  r.freq_step_mode = c.i[0];
  r.freq_count = c.i[1] == 0 ? 1 : c.i[1];
  r.frequency_mhz = c.r[0];
  r.freq_step = c.r[1];
  s.seq.sweep_ended = false;
  if (r.imp_norm_mode == 1) s.seq.imp_norm_largest = 0;  // a new sweep, a new largest
}

// Load list. The level is lowered by every LD card, not only by the first
// of a group: a pattern trigger (XQ with I1 != 0) between two LD cards
// leaves last_card_kind at LD, and the second card must still make the
// factored matrix stale.
void ld_card(Session& s, const ProgramCard& c) {
  RunState& r = s.run;
  lower_level(r, 2);
  if (starts_group(r, card_kind::load)) {
    r.ld.load_count = 0;
    if (c.i[0] == -1) return;  // clears the list only
  }
  const int k = append_entry(s, r.ld.load_count, LoadCards::max_loads,
                             "(///, 10X, 'NUMBER OF LOADING CARDS EXCEEDS STORAGE', ' ALLOTTED')");
  const int from = c.i[2];
  const int to = c.i[3] == 0 ? c.i[2] : c.i[3];
  r.ld.load_kind[k] = c.i[0];
  r.ld.load_tag[k] = c.i[1];
  r.ld.load_seg_from[k] = from;
  r.ld.load_seg_to[k] = to;
  if (to < from) {
    s.report.write(
        "(///, 10X, 'DATA FAULT ON LOADING CARD NO.=', I5, 5X, 'ITAG STEP1=', I5,"
        " ' IS GREATER THAN ITAG STEP2=', I5)",
        {r.ld.load_count, from, to});
    stop_run();
  }
  // The internal impedance of a wire grows without bound as its
  // conductivity falls to zero.
  if (c.i[0] == 5 && !(c.r[0] > 0)) {
    s.report.write(
        "(///, 10X, 'DATA FAULT ON LOADING CARD NO.=', I5, 5X, 'WIRE CONDUCTIVITY MUST BE POSITIVE,',"
        " ' CONDUCTIVITY=', 1P, E12.5)",
        {r.ld.load_count, c.r[0]});
    stop_run(" ERROR - WIRE CONDUCTIVITY OF A LOAD MUST BE POSITIVE");
  }
  r.ld.load_p1[k] = c.r[0];
  r.ld.load_p2[k] = c.r[1];
  r.ld.load_p3[k] = c.r[2];
  r.ld.load_card_number[k] = s.program_card_count;
}

void gn_card(Session& s, const ProgramCard& c) {
  reject_with_ngf(s, c);
  RunState& r = s.run;
  r.last_card_kind = card_kind::ground;
  lower_level(r, 2);
  r.ground_card_number = s.program_card_count;
  if (c.i[0] == -1) {  // free space
    r.ground_kind = 1;
    r.radial_wire_count = 0;
    r.ground_model = 0;
    return;
  }
  r.ground_model = c.i[0];
  r.radial_wire_count = c.i[1];
  r.ground_kind = 2;
  r.ground_eps_r = c.r[0];
  r.ground_sigma = c.r[1];
  s.seq.ground_sigma_converted = false;
  if (r.radial_wire_count != 0) {
    if (r.ground_model == 2) {
      s.report.write(
          "(' RADIAL WIRE G. S. APPROXIMATION MAY NOT BE USED WITH', ' SOMMERFELD GROUND OPTION')");
      stop_run();
    }
    r.screen_wire_length = c.r[2];
    r.screen_wire_radius = c.r[3];
  } else {
    r.ground2_eps_r = c.r[2];
    r.ground2_sigma = c.r[3];
    r.cliff_distance = c.r[4];
    r.cliff_height = c.r[5];
  }
}

// Segment of a tag/position pair of an EX, NT or TL card. isegno returns a
// position with tag 0 unchanged; a number beyond the structure would index
// past the current and network tables later, so it stops here.
int card_segment(Session& s, int tag, int m) {
  const int seg = isegno(*s.geo, s.report, tag, m);
  if (seg > s.geo->n_seg) {
    s.report.write("(///, 10X, 'CHECK DATA, SEGMENT NUMBER', I5, ' EXCEEDS THE NUMBER OF SEGMENTS', I5)",
                   {seg, s.geo->n_seg});
    stop_run();
  }
  return seg;
}

// Appends one voltage source (segment from tag/position, volts F1 + j F2;
// a zero voltage means 1 V).
void add_source(Session& s, const ProgramCard& c, int& count, std::span<int> seg,
                std::span<complex> volts) {
  const int k =
      append_entry(s, count, SourceCards::max_sources,
                   "(///, 10X, 'NUMBER OF EXCITATION CARDS EXCEEDS STORAGE ', 'ALLOTTED')");
  seg[k] = card_segment(s, c.i[1], c.i[2]);
  complex v(c.r[0], c.r[1]);
  if (std::abs(v) < 1.0e-20f) v = complex(1, 0);
  volts[k] = v;
}

// Excitation. As for LD, every EX card lowers the level.
void ex_card(Session& s, const ProgramCard& c) {
  RunState& r = s.run;
  lower_level(r, 3);
  if (starts_group(r, card_kind::excitation)) {
    r.ex.vsrc_count = 0;
    r.ex.qsrc_count = 0;
    r.imp_norm_mode = 0;
  }
  const int type = c.i[0];
  r.ex.asym_print = c.i[3] / 10;
  if (type <= 0 || type == 5) {
    // Voltage sources: applied field (0) or current-slope discontinuity (5,
    // and every negative type, stored as 5 so that the run sequence, which
    // tells voltage sources by 0 and 5, treats them as the sources they are).
    r.ex.excitation_type = type == 0 ? 0 : 5;
    s.sol->network.net_solved = 0;
    if (type == 0)
      add_source(s, c, r.ex.vsrc_count, r.ex.vsrc_seg, r.ex.vsrc_volts);
    else
      add_source(s, c, r.ex.qsrc_count, r.ex.qsrc_seg, r.ex.qsrc_volts);
    r.imp_norm_mode = c.i[3] - 10 * (c.i[3] / 10);
    r.imp_norm_value = c.r[2];
    s.seq.imp_norm_largest = c.r[2];
    if (r.imp_norm_mode == 1 && c.r[2] > 0) r.imp_norm_mode = 2;
    return;
  }
  // Incident field: plane waves (1-3) or the elementary current source (4).
  // The excitation takes every type above 5 as the current source; it is
  // stored as 4 so that the run sequence does not print and step it as a
  // plane wave.
  if (type <= 3) {  // the current source has no incidence angles
    reject_negative_count(s, c, c.i[1]);
    reject_negative_count(s, c, c.i[2]);
  }
  if (r.ex.excitation_type == 0 || r.ex.excitation_type == 5) s.sol->network.net_solved = 0;
  r.ex.excitation_type = type > 5 ? 4 : type;
  r.ex.exc_theta_count = c.i[1];
  r.ex.exc_phi_count = c.i[2];
  std::copy(c.r.begin(), c.r.end(), r.ex.exc_values.begin());
  r.ex.vsrc_count = 0;
  r.ex.qsrc_count = 0;
  r.ex.exc_theta_start = c.r[0];
  r.ex.exc_phi_start = c.r[1];
}

// Network list: NT two-ports and TL transmission lines, one kind of card.
// As for LD, every card lowers the level, and every card makes the network
// equations of the last solution stale: a card appended to the list after
// a pattern trigger must not be solved with the equations built without it.
void network_card(Session& s, const ProgramCard& c, bool line) {
  RunState& r = s.run;
  lower_level(r, 3);
  s.sol->network.net_solved = 0;
  if (starts_group(r, card_kind::network)) {
    r.nt.net_count = 0;
    if (c.i[1] == -1) return;  // clears the list only
  }
  const int k = append_entry(s, r.nt.net_count, NetworkCards::max_networks,
                             "(///, 10X, 'NUMBER OF NETWORK CARDS EXCEEDS STORAGE ', 'ALLOTTED')");
  r.nt.net_type[k] = line ? 2 : 1;
  r.nt.net_seg1[k] = card_segment(s, c.i[0], c.i[1]);
  r.nt.net_seg2[k] = card_segment(s, c.i[2], c.i[3]);
  std::copy(c.r.begin(), c.r.end(), r.nt.net_params[k].begin());
  s.sol->network.length_found[static_cast<std::size_t>(k)] = false;
  if (line && c.r[0] <= 0) {
    // Crossed line; written 0 - F1 so that an impedance of 0 stays +0.
    r.nt.net_type[k] = 3;
    r.nt.net_params[k][0] = 0.0f - c.r[0];
  }
}

// PT and PQ: print mode, tag and the range of segments within the tag.
void print_control(const ProgramCard& c, int& mode, int& tag, int& from, int& to) {
  mode = c.i[0];
  tag = c.i[1];
  from = c.i[2];
  to = c.i[3];
  if (c.i[2] == 0 && c.i[0] != -1) mode = -2;
  if (c.i[3] == 0) to = c.i[2];
}

CardOutcome xq_card(Session& s, const ProgramCard& c) {
  RunState& r = s.run;
  const int kind = c.i[0];
  if (kind == 0 && (r.last_card_kind == card_kind::pattern ||
                    (pending_frequency_count(r, s.seq) == 1 && r.last_card_kind > card_kind::currents_only)))
    return {};  // the preceding request has run already
  if (kind == 0) {
    r.last_card_kind =
        r.last_card_kind > card_kind::currents_only ? card_kind::executed : card_kind::currents_only;
  } else {
    // Standard pattern: 91 theta values 0 ... 90 degrees in the plane phi = 0
    // (1), phi = 90 (2), or both (3).
    r.rp.pattern_request = 0;
    s.seq.pattern_request_done = false;
    r.rp.pattern_range = 0;
    r.rp.pattern_power_gain = 0;
    r.rp.pattern_average = 0;
    r.rp.pattern_norm_kind = 0;
    r.rp.pattern_axial = 0;
    r.rp.pattern_theta_count = 91;
    r.rp.pattern_phi_count = 1;
    r.rp.pattern_theta0 = 0;
    r.rp.pattern_phi0 = 0;
    r.rp.pattern_dtheta = 1.0f;
    r.rp.pattern_dphi = 0;
    if (kind == 2) r.rp.pattern_phi0 = 90;
    if (kind == 3) {
      r.rp.pattern_phi_count = 2;
      r.rp.pattern_dphi = 90;
    }
  }
  return trigger(r, Trigger::pattern);
}

CardOutcome near_card(Session& s, const ProgramCard& c, int near_kind) {
  RunState& r = s.run;
  for (int k = 1; k <= 3; ++k) reject_negative_count(s, c, c.i[k]);
  r.ne.near_kind = near_kind;
  if (r.last_card_kind == card_kind::near_field && pending_frequency_count(r, s.seq) != 1)
    s.report.write(
        "(///, 10X, 'WHEN MULTIPLE FREQUENCIES ARE REQUESTED, ONLY', ' ONE NEAR FIELD CARD CAN BE "
        "USED -', /, 10X, 'LAST CARD READ IS USED')");
  r.ne.near_request = c.i[0];
  s.seq.near_request_done = false;
  for (int k = 0; k < 3; ++k) {
    r.ne.near_counts[k] = c.i[k + 1];
    r.ne.near_start[k] = c.r[k];
    r.ne.near_step[k] = c.r[k + 3];
  }
  r.last_card_kind = card_kind::near_field;
  if (pending_frequency_count(r, s.seq) == 1) return trigger(r, Trigger::near_field);
  return {};  // waits for the sweep of the next trigger
}

CardOutcome rp_card(Session& s, const ProgramCard& c) {
  RunState& r = s.run;
  reject_negative_count(s, c, c.i[1]);
  reject_negative_count(s, c, c.i[2]);
  r.rp.pattern_request = c.i[0];
  s.seq.pattern_request_done = false;
  r.rp.pattern_theta_count = c.i[1] == 0 ? 1 : c.i[1];
  r.rp.pattern_phi_count = c.i[2] == 0 ? 1 : c.i[2];
  // I4 = XNDA: axial ratio, normalisation, power gain, averaging.
  const int xnda = c.i[3];
  const int x = xnda / 1000;
  const int n = (xnda - 1000 * x) / 100;
  const int d = (xnda - 1000 * x - 100 * n) / 10;
  const int a = xnda - 1000 * x - 100 * n - 10 * d;
  r.rp.pattern_axial = x != 0 ? 1 : 0;
  r.rp.pattern_norm_kind = n;
  r.rp.pattern_power_gain = d != 0 ? 1 : 0;
  r.rp.pattern_average = a;
  if (r.rp.pattern_theta_count < 2 || r.rp.pattern_phi_count < 2 || r.rp.pattern_request == 1)
    r.rp.pattern_average = 0;
  r.rp.pattern_theta0 = c.r[0];
  r.rp.pattern_phi0 = c.r[1];
  r.rp.pattern_dtheta = c.r[2];
  r.rp.pattern_dphi = c.r[3];
  r.rp.pattern_range = c.r[4];
  r.rp.pattern_gain_norm = c.r[5];
  r.last_card_kind = card_kind::pattern;
  return trigger(r, Trigger::pattern);
}

CardOutcome wg_card(Session& s) {
  if (s.eq.ICASX != 0) {
    s.report.write("(' ERROR - N.G.F. IN USE.  CANNOT WRITE NEW N.G.F.')");
    stop_run();
  }
  RunState& r = s.run;
  // half the storage area: ngf_write_reserve of the full area, half of a
  // lowered one
  r.ngf_reserve = matrix_storage_capacity() / 2;
  r.last_card_kind = card_kind::write_ngf;
  return trigger(r, Trigger::write_ngf);
}

void cp_card(Session& s, const ProgramCard& c) {
  RunState& r = s.run;
  if (starts_group(r, card_kind::coupling)) r.cp_count = 0;
  r.cp_done = 0;
  if (c.i[1] == 0) return;  // clears the list only
  auto add_port = [&](int tag, int m) {
    const int k = append_entry(
        s, r.cp_count, RunState::max_coupling_ports,
        "(/, ' NUMBER OF SEGMENTS IN COUPLING CALCULATION (CP)', 'EXCEEDS LIMIT')");
    r.cp_tag[k] = tag;
    r.cp_seg[k] = m;
  };
  add_port(c.i[0], c.i[1]);
  if (c.i[3] != 0) add_port(c.i[2], c.i[3]);
}

}  // namespace

Stage entry_stage(Trigger trigger, int restart_level) {
  // Levels outside 1 ... 5 do not occur; the nearest level is taken.
  const int level = std::clamp(restart_level, 1, 5);
  if (level == 1) return Stage::frequency;
  if (level == 2) return Stage::matrix;
  switch (trigger) {
    case Trigger::pattern:
      return level == 3 ? Stage::solution : level == 4 ? Stage::field : Stage::pattern;
    case Trigger::near_field:
      return level == 3 ? Stage::solution : Stage::field;
    case Trigger::write_ngf:
      return Stage::write_ngf;
  }
  return Stage::frequency;
}

void start_section(Session& s) {
  const StructureTables& g = *s.geo;
  EquationCounts& e = s.eq;
  if (e.IMAT == 0) {
    e.NEQ = g.n_seg + 2 * g.n_patch;
    e.NEQ2 = 0;
    e.ngf_b_offset = e.ngf_c_offset = e.ngf_d_offset = e.ngf_x_offset = 1;
    e.ICASX = 0;
  } else {
    e.NEQ = g.n_seg_ngf + 2 * g.n_patch_ngf;
    e.NEQ2 = (g.n_seg - g.n_seg_ngf) + 2 * (g.n_patch - g.n_patch_ngf) + g.n_ngf_conn_segs +
             2 * g.n_ngf_conn_patches;
    fbngf(s);
  }
  s.report.write("(/////)");
  // A plot request of the GE card applies to the geometry listing only.
  s.run.pl.plot_kind = s.run.pl.plot_opt2 = s.run.pl.plot_opt3 = s.run.pl.plot_opt4 = 0;
  s.run.reset_for_section(e.ICASX);
  s.seq.ground_sigma_converted = false;
  s.seq.sweep_ended = false;
  s.seq.near_request_done = s.seq.pattern_request_done = false;
}

CardOutcome program_card(Session& s, const ProgramCard& c) {
  RunState& r = s.run;
  const std::string_view m = c.mnemonic;
  if (m == "FR") {
    fr_card(s, c);
  } else if (m == "LD") {
    ld_card(s, c);
  } else if (m == "GN") {
    gn_card(s, c);
  } else if (m == "EX") {
    ex_card(s, c);
  } else if (m == "NT" || m == "TL") {
    network_card(s, c, m == "TL");
  } else if (m == "PT") {
    print_control(c, r.cur_print_mode, r.cur_print_tag, r.cur_print_from, r.cur_print_to);
  } else if (m == "PQ") {
    print_control(c, r.chg_print_mode, r.chg_print_tag, r.chg_print_from, r.chg_print_to);
  } else if (m == "XQ") {
    return xq_card(s, c);
  } else if (m == "NE" || m == "NH") {
    return near_card(s, c, m == "NE" ? 0 : 1);
  } else if (m == "GD") {
    r.ground2_eps_r = c.r[0];
    r.ground2_sigma = c.r[1];
    r.cliff_distance = c.r[2];
    r.cliff_height = c.r[3];
    r.last_card_kind = card_kind::ground2;
  } else if (m == "RP") {
    return rp_card(s, c);
  } else if (m == "KH") {
    r.far_approx_distance = c.r[0];
    r.last_card_kind = card_kind::frequency;
    lower_level(r, 2);
  } else if (m == "EK") {
    r.extended_kernel = c.i[0] == -1 ? 0 : 1;
    r.last_card_kind = card_kind::frequency;
    lower_level(r, 2);
  } else if (m == "NX") {
    s.comments.comment_count = 0;
    s.seq.seg_copy_saved = false;
    s.seq.patch_copy_saved = false;
    return {CardOutcome::Next::next_structure};
  } else if (m == "WG") {
    return wg_card(s);
  } else if (m == "CP") {
    cp_card(s, c);
  } else if (m == "PL") {
    r.pl.plot_kind = c.i[0];
    r.pl.plot_opt2 = c.i[1];
    r.pl.plot_opt3 = c.i[2];
    r.pl.plot_opt4 = c.i[3];
  } else if (m == "EN") {
    return {CardOutcome::Next::end_of_run};
  } else {
    s.report.write("(///, 10X, 'FAULTY DATA CARD LABEL AFTER GEOMETRY SECTION')");
    stop_run();
  }
  return {};
}

SectionEnd program_cards(Session& s) {
  start_section(s);
  return card_loop(s);
}

SectionEnd card_loop(Session& s) {
  ProgramCard card;
  for (;;) {
    readmn(s.deck, s.report, card);
    ++s.program_card_count;
    card_echo(s, card);
    const CardOutcome out = program_card(s, card);
    guard_report_size(s, card, out);
    switch (out.next) {
      case CardOutcome::Next::card:
        break;
      case CardOutcome::Next::run:
        run_sequence(s, out.stage);
        break;
      case CardOutcome::Next::next_structure:
        return SectionEnd::next_structure;
      case CardOutcome::Next::end_of_run:
        end_run(s);
        return SectionEnd::end_of_run;
    }
  }
}

}  // namespace kel
