/*
 * Feeds short sequences of program cards to program_card and checks the run state, outcome and
 * report text they leave. No solver runs here: a card that would start a run just returns an
 * outcome with the stage to enter, so tests that need the state after a run set restart_level or
 * net_solved by hand. Cards of one family gather in a list until another kind of card comes
 * between, which last_card_kind records, so card order matters throughout. Table-driven tests
 * reset the run state and start a new section before each case, while the rest of the session
 * carries over within a test.
 */
#include "solver/control/program_cards.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "shared/stop.hpp"

namespace kel {
namespace {

// Trailing values left out of either brace list become zero, so pc("XQ") is the card XQ 0 and
// pc("NT", {1, -1}) has I3 = I4 = 0. The integers I1 to I4 sit at i[0] to i[3].
ProgramCard pc(std::string mnemonic, std::array<int, 4> i = {}, std::array<real, 6> r = {}) {
  ProgramCard c;
  c.mnemonic = std::move(mnemonic);
  c.i = i;
  c.r = r;
  return c;
}

// A structure of two tagged wires: tag 1 on segments 1-5, tag 2 on 6-10,
// and the program-card section started.
struct ProgramCardState : ::testing::Test {
  // deck and report must stay declared before s, which is built from them, because members are
  // initialised in declaration order. The deck text is empty since the tests hand their cards
  // straight to program_card.
  Deck deck{std::string()};
  Report report;
  Session s{deck, report};

  void SetUp() override {
    StructureTables& g = *s.geo;
    // Segment numbers start at 1. Tag 2 position 3 is therefore segment 5 + 3 = 8, segment 10 is
    // the last valid one, and 11 is the first that must be refused.
    g.n_seg = g.n_seg_cell = 10;
    for (int i = 1; i <= 10; ++i) g.ITAG[i] = i <= 5 ? 1 : 2;
    // The segment tables are filled before the section starts; StartOfSection expects NEQ = 10 for
    // these ten segments.
    start_section(s);
  }

  // Applies the cards in order; returns the outcome of the last.
  CardOutcome apply(const std::vector<ProgramCard>& cards) {
    // An empty list returns a default outcome. The loop goes on after a card that asks for a run,
    // so a later card sees the state as if nothing had been computed; a RunStop leaves the
    // remaining cards unapplied.
    CardOutcome out;
    for (const ProgramCard& c : cards) out = program_card(s, c);
    return out;
  }
};

// ---------------------------------------------------------------------------
// Card sequences and the run state they leave.

struct SequenceCase {
  const char* name;
  std::vector<ProgramCard> cards;
  // The check must return void because ASSERT_ macros need it. A failed ASSERT_ leaves just this
  // lambda, which guards the array reads after it, and the table loop still goes on to the next
  // case.
  std::function<void(const RunState&, const NetworkState&)> check;
};

// Each row gives the cards to apply after a fresh section start and a check of what they leave. In
// many rows an EX card stands between two cards of one family purely to close the first group, so
// that the next card opens a new one.
const SequenceCase sequence_cases[] = {
    {"no FR card: 299.8 MHz, one frequency",
     {},
     [](const RunState& r, const NetworkState&) {
       EXPECT_FLOAT_EQ(r.frequency_mhz, 299.8f);
       EXPECT_EQ(r.freq_count, 1);
       // Level 1 means nothing is computed yet, so a trigger would enter at the frequency stage.
       EXPECT_EQ(r.restart_level, 1);
       EXPECT_EQ(r.last_card_kind, 1);
     }},
    {"FR with count 0 is one frequency",
     {pc("EX", {0, 1, 1, 1}, {1, 0, 0}), pc("FR", {1, 0, 0, 0}, {10, 2})},
     [](const RunState& r, const NetworkState&) {
       EXPECT_EQ(r.freq_step_mode, 1);
       // I2 = 0 is raised to 1, so a frequency loop runs at least once.
       EXPECT_EQ(r.freq_count, 1);
       EXPECT_FLOAT_EQ(r.frequency_mhz, 10);
       EXPECT_FLOAT_EQ(r.freq_step, 2);
       // The mode comes from I4 = 1 of the earlier EX card and must survive the FR card.
       EXPECT_EQ(r.imp_norm_mode, 1);
       EXPECT_FLOAT_EQ(r.imp_norm_value, 0);
     }},
    {"LD -1 as the first load card clears the list",
     {pc("LD", {0, 1, 1, 1}, {50}), pc("EX", {0, 1, 1}), pc("LD", {-1})},
     [](const RunState& r, const NetworkState&) {
       // The EX card closed the first group, so this LD opens a new one, where kind -1 means an
       // empty list. The card still counts as an LD card (kind 3).
       EXPECT_EQ(r.ld.load_count, 0);
       EXPECT_EQ(r.last_card_kind, 3);
     }},
    {"LD -1 after another LD is a load of kind -1",
     {pc("LD", {0, 1, 1, 1}, {50}), pc("LD", {-1, 2, 3, 0}, {1, 2, 3})},
     [](const RunState& r, const NetworkState&) {
       // With no other card between, the second LD continues the group, so -1 is stored as an
       // ordinary load kind and the first load stays.
       ASSERT_EQ(r.ld.load_count, 2);
       EXPECT_EQ(r.ld.load_kind[1], -1);
       EXPECT_EQ(r.ld.load_tag[1], 2);
       EXPECT_EQ(r.ld.load_seg_from[1], 3);
       EXPECT_EQ(r.ld.load_seg_to[1], 3);  // I4 = 0 means I3
       EXPECT_FLOAT_EQ(r.ld.load_p3[1], 3);
     }},
    {"LD, LD, EX, LD leaves the last load only",
     {pc("LD", {0, 1, 1, 1}, {10}), pc("LD", {0, 1, 2, 2}, {20}), pc("EX", {0, 1, 1}),
      pc("LD", {1, 2, 1, 4}, {30, 40, 50})},
     [](const RunState& r, const NetworkState&) {
       // The first two loads form one group. The LD after EX starts a new group and drops both, so
       // the load with 30 and 40 lands at index 0.
       ASSERT_EQ(r.ld.load_count, 1);
       EXPECT_EQ(r.ld.load_kind[0], 1);
       EXPECT_EQ(r.ld.load_seg_to[0], 4);
       EXPECT_FLOAT_EQ(r.ld.load_p1[0], 30);
       EXPECT_FLOAT_EQ(r.ld.load_p2[0], 40);
     }},
    {"NT 1 -1 as the first network card clears the list",
     {pc("NT", {1, 1, 2, 1}, {1}), pc("EX", {0, 1, 1}), pc("NT", {1, -1})},
     [](const RunState& r, const NetworkState& net) {
       // Here I2 = -1 asks for the empty list, and as with LD it does so because the card opens a
       // new group.
       EXPECT_EQ(r.nt.net_count, 0);
       EXPECT_EQ(net.net_solved, 0);
       EXPECT_EQ(r.last_card_kind, 6);
     }},
    {"NT and TL form one list; ports by tag and position",
     {pc("NT", {1, 2, 2, 3}, {1, 2, 3, 4, 5, 6}), pc("TL", {0, 4, 2, 5}, {50, 1.5f})},
     [](const RunState& r, const NetworkState&) {
       // NT is stored as type 1 and an uncrossed TL as type 2 in the same arrays. The NT ports are
       // tag 1 position 2, which is segment 2, and tag 2 position 3, which is segment 5 + 3 = 8.
       ASSERT_EQ(r.nt.net_count, 2);
       EXPECT_EQ(r.nt.net_type[0], 1);
       EXPECT_EQ(r.nt.net_seg1[0], 2);
       EXPECT_EQ(r.nt.net_seg2[0], 8);
       EXPECT_FLOAT_EQ(r.nt.net_params[0][5], 6);
       EXPECT_EQ(r.nt.net_type[1], 2);
       EXPECT_EQ(r.nt.net_seg1[1], 4);  // tag 0: absolute segment number
       // Tag 2 position 5 is the last segment of the second wire, 5 + 5 = 10.
       EXPECT_EQ(r.nt.net_seg2[1], 10);
       EXPECT_FLOAT_EQ(r.nt.net_params[1][0], 50);
     }},
    {"TL with impedance 0 is a crossed line of impedance +0; -75 is crossed 75",
     {pc("TL", {1, 1, 2, 1}, {0, 1}), pc("TL", {1, 2, 2, 2}, {-75, 1})},
     [](const RunState& r, const NetworkState&) {
       EXPECT_EQ(r.nt.net_type[0], 3);
       EXPECT_EQ(r.nt.net_params[0][0], 0.0f);
       // The sign needs its own check because -0 compares equal to 0. A negated zero would pass
       // the line above and still carry a minus sign into later arithmetic.
       EXPECT_FALSE(std::signbit(r.nt.net_params[0][0]));
       // The sign of the impedance selects the crossed type 3, and the stored value is its
       // magnitude: -75 becomes 75.
       EXPECT_EQ(r.nt.net_type[1], 3);
       EXPECT_FLOAT_EQ(r.nt.net_params[1][0], 75);
     }},
    {"EX with zero voltage applies 1 V; segment by tag and position",
     {pc("EX", {0, 2, 3, 0}, {0, 0})},
     [](const RunState& r, const NetworkState&) {
       ASSERT_EQ(r.ex.vsrc_count, 1);
       EXPECT_EQ(r.ex.vsrc_seg[0], 8);
       // A voltage of exactly 0 + 0j is replaced by 1 + 0j, so a source card without a voltage
       // still drives the structure.
       EXPECT_EQ(r.ex.vsrc_volts[0], complex(1, 0));
       EXPECT_EQ(r.ex.excitation_type, 0);
       EXPECT_EQ(r.imp_norm_mode, 0);
     }},
    {"EX -3 and EX 5 are current-slope sources; voltages kept",
     {pc("EX", {-3, 1, 3, 0}, {2, -1}), pc("EX", {5, 0, 7, 0}, {0, 0.5f})},
     [](const RunState& r, const NetworkState&) {
       EXPECT_EQ(r.ex.vsrc_count, 0);
       // Types -3 and 5 share one list, and the second EX continues the group, so both sources
       // stay. The first is tag 1 position 3, the second is absolute segment 7 because its tag is
       // 0.
       ASSERT_EQ(r.ex.qsrc_count, 2);
       EXPECT_EQ(r.ex.qsrc_seg[0], 3);
       EXPECT_EQ(r.ex.qsrc_volts[0], complex(2, -1));
       EXPECT_EQ(r.ex.qsrc_seg[1], 7);
       // A zero real part alone does not bring in the 1 V default; 0 + 0.5j is kept as given.
       EXPECT_EQ(r.ex.qsrc_volts[1], complex(0, 0.5f));
       EXPECT_EQ(r.ex.excitation_type, 5);
     }},
    {"EX -3 alone is a current-slope source, stored as type 5",
     {pc("EX", {-3, 2, 1, 0}, {3, 4})},
     [](const RunState& r, const NetworkState&) {
       // The negative type is not kept: later code sees 5 for either spelling. Tag 2 position 1
       // gives segment 6.
       EXPECT_EQ(r.ex.excitation_type, 5);
       ASSERT_EQ(r.ex.qsrc_count, 1);
       EXPECT_EQ(r.ex.qsrc_seg[0], 6);
       EXPECT_EQ(r.ex.qsrc_volts[0], complex(3, 4));
     }},
    {"EX above 5 is the current source, stored as type 4",
     {pc("EX", {7, 0, 0, 0}, {0.1f, 0.2f, 0.3f, 10, 20, 0.5f})},
     [](const RunState& r, const NetworkState&) {
       EXPECT_EQ(r.ex.excitation_type, 4);
       // The six reals are stored in card order, so index 5 holds the last one, 0.5. This type
       // adds nothing to either source list, as the next line checks.
       EXPECT_FLOAT_EQ(r.ex.exc_values[5], 0.5f);
       EXPECT_EQ(r.ex.vsrc_count + r.ex.qsrc_count, 0);
     }},
    {"EX I4 digits: tens to asym_print, units to the normalisation mode",
     {pc("EX", {0, 1, 1, 11}, {1, 0, 0})},
     [](const RunState& r, const NetworkState&) {
       // I4 = 11 splits into tens digit 1 and units digit 1. The third real is 0, so the
       // normalisation mode stays 1.
       EXPECT_EQ(r.ex.asym_print, 1);
       EXPECT_EQ(r.imp_norm_mode, 1);
     }},
    {"EX normalisation 1 with a given impedance becomes mode 2",
     {pc("EX", {0, 1, 1, 1}, {1, 0, 50})},
     [](const RunState& r, const NetworkState&) {
       // The third real, 50, is the given impedance. A nonzero value turns mode 1 into mode 2 and
       // is stored as the norm.
       EXPECT_EQ(r.imp_norm_mode, 2);
       EXPECT_FLOAT_EQ(r.imp_norm_value, 50);
     }},
    {"EX plane wave replaces the voltage sources and marks the networks unsolved",
     {pc("EX", {0, 1, 1}), pc("EX", {1, 3, 2, 0}, {10, 20, 30, 5, 45, 0.5f})},
     [](const RunState& r, const NetworkState& net) {
       EXPECT_EQ(r.ex.excitation_type, 1);
       // The second EX card directly follows the first, yet the voltage source is dropped: a plane
       // wave does not join a source list even within the same group.
       EXPECT_EQ(r.ex.vsrc_count, 0);
       EXPECT_EQ(r.ex.exc_theta_count, 3);
       EXPECT_EQ(r.ex.exc_phi_count, 2);
       EXPECT_FLOAT_EQ(r.ex.exc_values[4], 45);
       // The first two reals are also kept as the start angles, apart from exc_values, next to the
       // theta and phi counts taken from I2 and I3.
       EXPECT_FLOAT_EQ(r.ex.exc_theta_start, 10);
       EXPECT_FLOAT_EQ(r.ex.exc_phi_start, 20);
       EXPECT_EQ(net.net_solved, 0);
     }},
    {"GN -1 is free space",
     {pc("GN", {1}), pc("GN", {-1})},
     [](const RunState& r, const NetworkState&) {
       // GN 1 had set a ground, which StartOfSection shows as kind 2 with model 1. GN -1 must undo
       // both fields.
       EXPECT_EQ(r.ground_kind, 1);
       EXPECT_EQ(r.ground_model, 0);
       EXPECT_EQ(r.radial_wire_count, 0);
     }},
    {"GN with radial wires stores the screen",
     {pc("GN", {0, 12}, {4, 0.001f, 3, 0.002f, 9, 9})},
     [](const RunState& r, const NetworkState&) {
       EXPECT_EQ(r.ground_kind, 2);
       EXPECT_EQ(r.radial_wire_count, 12);
       EXPECT_FLOAT_EQ(r.ground_eps_r, 4);
       // With I2 = 12 wires, the third and fourth reals describe the screen. The fifth, 9, is not
       // taken as a cliff distance, which stays 0.
       EXPECT_FLOAT_EQ(r.screen_wire_length, 3);
       EXPECT_FLOAT_EQ(r.screen_wire_radius, 0.002f);
       EXPECT_FLOAT_EQ(r.cliff_distance, 0);
     }},
    {"GN without radial wires stores the second medium; GD replaces it",
     {pc("GN", {2, 0}, {10, 0.01f, 5, 0.02f, 30, 4}), pc("GD", {}, {7, 0.03f, 40, 6})},
     [](const RunState& r, const NetworkState&) {
       // With no radial wires the last four reals of GN are the second medium and the cliff: 5,
       // 0.02, 30, 4. GD then overwrites those four from its own first four reals and leaves the
       // ground model of GN alone.
       EXPECT_EQ(r.ground_model, 2);
       EXPECT_FLOAT_EQ(r.ground2_eps_r, 7);
       EXPECT_FLOAT_EQ(r.ground2_sigma, 0.03f);
       EXPECT_FLOAT_EQ(r.cliff_distance, 40);
       EXPECT_FLOAT_EQ(r.cliff_height, 6);
       EXPECT_EQ(r.last_card_kind, 9);
     }},
    {"RP 0 0 0 1000",
     {pc("RP", {0, 0, 0, 1000})},
     [](const RunState& r, const NetworkState&) {
       EXPECT_EQ(r.rp.pattern_request, 0);
       // The thousands digit of I4 = 1000 is 1 and the other three are 0. The zero theta and phi
       // counts are each raised to 1, so the pattern has one point.
       EXPECT_EQ(r.rp.pattern_axial, 1);
       EXPECT_EQ(r.rp.pattern_theta_count, 1);
       EXPECT_EQ(r.rp.pattern_phi_count, 1);
       EXPECT_EQ(r.rp.pattern_average, 0);
       EXPECT_EQ(r.last_card_kind, 10);
     }},
    {"RP digits XNDA; nonzero X and D become 1",
     {pc("RP", {0, 19, 37, 5231}, {0, 0, 5, 10, 100, 3})},
     [](const RunState& r, const NetworkState&) {
       // I4 = 5231 splits into X = 5, N = 2, D = 3 and A = 1. X and D act as flags and are stored
       // as 1, while N keeps its value.
       EXPECT_EQ(r.rp.pattern_axial, 1);
       EXPECT_EQ(r.rp.pattern_norm_kind, 2);
       EXPECT_EQ(r.rp.pattern_power_gain, 1);
       EXPECT_EQ(r.rp.pattern_average, 1);
       EXPECT_FLOAT_EQ(r.rp.pattern_dphi, 10);
       EXPECT_FLOAT_EQ(r.rp.pattern_range, 100);
       EXPECT_FLOAT_EQ(r.rp.pattern_gain_norm, 3);
     }},
    {"RP ground-wave request (1) never averages",
     {pc("RP", {1, 19, 37, 1})},
     [](const RunState& r, const NetworkState&) { EXPECT_EQ(r.rp.pattern_average, 0); }},
    {"XQ 1: 91 points in phi = 0",
     {pc("XQ", {1})},
     [](const RunState& r, const NetworkState&) {
       // XQ 1 fills in a pattern request itself: 91 theta values from 0 in steps of 1 end at 90
       // degrees.
       EXPECT_EQ(r.rp.pattern_request, 0);
       EXPECT_EQ(r.rp.pattern_theta_count, 91);
       EXPECT_EQ(r.rp.pattern_phi_count, 1);
       EXPECT_FLOAT_EQ(r.rp.pattern_dtheta, 1);
       EXPECT_FLOAT_EQ(r.rp.pattern_phi0, 0);
       EXPECT_EQ(r.last_card_kind, 1);  // left as it was
     }},
    {"XQ 2: 91 points in phi = 90",
     {pc("XQ", {2})},
     [](const RunState& r, const NetworkState&) {
       EXPECT_EQ(r.rp.pattern_phi_count, 1);
       EXPECT_FLOAT_EQ(r.rp.pattern_phi0, 90);
     }},
    {"XQ 3 after an RP: both planes, the RP options replaced",
     {pc("RP", {0, 10, 10, 1111}, {1, 2, 3, 4, 5, 6}), pc("XQ", {3})},
     [](const RunState& r, const NetworkState&) {
       EXPECT_EQ(r.rp.pattern_theta_count, 91);
       // Two phi values starting at 0 with a step of 90 give the planes 0 and 90 in one request.
       EXPECT_EQ(r.rp.pattern_phi_count, 2);
       EXPECT_FLOAT_EQ(r.rp.pattern_theta0, 0);
       EXPECT_FLOAT_EQ(r.rp.pattern_phi0, 0);
       EXPECT_FLOAT_EQ(r.rp.pattern_dtheta, 1);
       EXPECT_FLOAT_EQ(r.rp.pattern_dphi, 90);
       // The RP card had set the range to 5 and its four option digits to 1. Both must be gone, or
       // the planes made by XQ would inherit settings meant for another pattern.
       EXPECT_FLOAT_EQ(r.rp.pattern_range, 0);
       EXPECT_EQ(r.rp.pattern_axial + r.rp.pattern_norm_kind + r.rp.pattern_power_gain + r.rp.pattern_average, 0);
     }},
    {"XQ 0: currents only",
     {pc("EX", {0, 1, 1}), pc("XQ")},
     [](const RunState& r, const NetworkState&) { EXPECT_EQ(r.last_card_kind, 7); }},
    {"XQ 0 after a pending sweep near field: executed kind",
     {pc("FR", {0, 5}, {10, 1}), pc("NE", {0, 1, 1, 1}), pc("XQ")},
     [](const RunState& r, const NetworkState&) { EXPECT_EQ(r.last_card_kind, 11); }},
    {"NE stores the near-field request; NH is magnetic",
     {pc("FR", {0, 2}, {10, 1}), pc("NH", {1, 2, 3, 4}, {1, 2, 3, 4, 5, 6})},
     [](const RunState& r, const NetworkState&) {
       // With two frequencies the request is stored and waits. I1 goes to near_request, I2 to I4
       // are the point counts, and the reals are three start values followed by three steps.
       EXPECT_EQ(r.ne.near_request, 1);
       EXPECT_EQ(r.ne.near_kind, 1);
       EXPECT_EQ(r.ne.near_counts[2], 4);
       EXPECT_FLOAT_EQ(r.ne.near_start[2], 3);
       EXPECT_FLOAT_EQ(r.ne.near_step[0], 4);
       EXPECT_EQ(r.last_card_kind, 8);
     }},
    {"PT rules: no range prints all, I4 = 0 means I3",
     {pc("PT", {0, 0, 0, 0}), pc("PQ", {0, 2, 3, 0})},
     [](const RunState& r, const NetworkState&) {
       // An all-zero PT names no segments, so mode 0 becomes -2, print all. The PQ card names tag
       // 2 position 3, so its mode stays 0 and the range runs from 3 to 3.
       EXPECT_EQ(r.cur_print_mode, -2);
       EXPECT_EQ(r.chg_print_mode, 0);
       EXPECT_EQ(r.chg_print_tag, 2);
       EXPECT_EQ(r.chg_print_from, 3);
       EXPECT_EQ(r.chg_print_to, 3);
       EXPECT_EQ(r.last_card_kind, 1);  // unchanged
     }},
    {"PT -1 prints nothing",
     {pc("PT", {-1})},
     [](const RunState& r, const NetworkState&) { EXPECT_EQ(r.cur_print_mode, -1); }},
    {"CP adds one or two ports; a new group replaces the list",
     {pc("CP", {1, 1, 2, 1}), pc("CP", {1, 2}), pc("EX", {0, 1, 1}), pc("CP", {1, 3, 2, 4})},
     [](const RunState& r, const NetworkState&) {
       // The first group held three ports. The CP after EX starts a new list with its own two, so
       // the count is 2 and not 5.
       ASSERT_EQ(r.cp_count, 2);
       EXPECT_EQ(r.cp_tag[1], 2);
       EXPECT_EQ(r.cp_seg[1], 4);
       EXPECT_EQ(r.cp_done, 0);
     }},
    {"CP without a segment clears the list as the first of a group only",
     {pc("CP", {1, 1}), pc("EX", {0, 1, 1}), pc("CP", {1, 0}), pc("CP", {2, 1}), pc("CP", {1, 0})},
     [](const RunState& r, const NetworkState&) {
       // The CP {1, 0} right after EX opens a group and empties the list. CP {2, 1} then adds a
       // port, and the last CP {1, 0} continues the group, so it neither clears nor adds.
       ASSERT_EQ(r.cp_count, 1);
       EXPECT_EQ(r.cp_tag[0], 2);
     }},
    {"KH, EK and EK -1",
     {pc("KH", {}, {0.3f}), pc("EK"), pc("EK", {-1}), pc("EK", {7})},
     [](const RunState& r, const NetworkState&) {
       EXPECT_FLOAT_EQ(r.far_approx_distance, 0.3f);
       // EK cards act in order: the last one, with I1 = 7, turns the kernel on again after EK -1.
       EXPECT_EQ(r.extended_kernel, 1);
     }},
    {"PL stores the plot request; WG reserves half the storage",
     {pc("PL", {3, 2, 1, 4}), pc("WG")},
     [](const RunState& r, const NetworkState&) {
       EXPECT_EQ(r.pl.plot_kind, 3);
       EXPECT_EQ(r.pl.plot_opt4, 4);
       EXPECT_EQ(r.ngf_reserve, 65536);
       EXPECT_EQ(r.last_card_kind, 12);
     }},
};

TEST_F(ProgramCardState, CardSequencesLeaveTheRunState) {
  for (const SequenceCase& c : sequence_cases) {
    SCOPED_TRACE(c.name);
    // A default RunState comes first so that nothing from the previous case survives, whatever
    // start_section itself chooses to keep.
    s.run = RunState{};
    start_section(s);
    apply(c.cards);
    c.check(s.run, s.sol->network);
  }
}

TEST_F(ProgramCardState, ListLimits) {
  // 30 loads fit; the 31st stops.
  for (int k = 0; k < 30; ++k) program_card(s, pc("LD", {0, 1, 1, 1}));
  EXPECT_EQ(s.run.ld.load_count, 30);
  EXPECT_THROW(program_card(s, pc("LD", {0, 1, 1, 1})), RunStop);

  // The 31 loads before this do not count against the sources, which have their own limit of 30.
  for (int k = 0; k < 30; ++k) program_card(s, pc("EX", {0, 1, 1}));
  EXPECT_THROW(program_card(s, pc("EX", {0, 1, 1})), RunStop);
  // Current-slope sources fill a separate list. All 30 fit although the voltage list is already
  // full.
  for (int k = 0; k < 30; ++k) program_card(s, pc("EX", {5, 1, 1}));
  EXPECT_EQ(s.run.ex.qsrc_count, 30);
  EXPECT_THROW(program_card(s, pc("EX", {5, 1, 1})), RunStop);

  // NT and TL share one limit of 120, so an NT card must fail after 120 TL cards.
  for (int k = 0; k < 120; ++k) program_card(s, pc("TL", {1, 1, 1, 2}, {50}));
  EXPECT_THROW(program_card(s, pc("NT", {1, 1, 1, 2})), RunStop);

  // The limit for CP counts ports and not cards: 2 + 2 + 1 = 5 ports fit, and one more stops.
  program_card(s, pc("CP", {1, 1, 1, 2}));
  program_card(s, pc("CP", {1, 3, 1, 4}));
  program_card(s, pc("CP", {2, 1}));
  EXPECT_EQ(s.run.cp_count, 5);
  EXPECT_THROW(program_card(s, pc("CP", {2, 2})), RunStop);
}

// A new section sets the start values; with a numerical Green's function
// file in use it keeps the frequency and ground of the file.
TEST_F(ProgramCardState, StartOfSection) {
  // Gives many fields values other than their start values, so that the checks below would notice
  // one that is not reset.
  apply({pc("FR", {0, 3}, {10, 5}), pc("GN", {1}), pc("LD", {0, 1, 1, 1}), pc("EX", {0, 1, 1}),
         pc("PT", {-1}), pc("NE", {0, 1, 1, 1}), pc("RP", {0, 1, 1}), pc("CP", {1, 1}),
         pc("WG"), pc("PL", {1, 1})});
  s.run.ld.ngf_loaded = 1;
  start_section(s);
  // r refers to the live run state, so the checks after the second reset read the new values
  // through it.
  const RunState& r = s.run;
  EXPECT_EQ(s.eq.NEQ, 10);
  EXPECT_EQ(s.eq.NEQ2, 0);
  EXPECT_EQ(s.eq.ICASX, 0);
  EXPECT_FLOAT_EQ(r.frequency_mhz, 299.8f);
  EXPECT_EQ(r.freq_count, 1);
  EXPECT_EQ(r.ground_kind, 1);
  EXPECT_EQ(r.ld.ngf_loaded, 0);
  EXPECT_EQ(r.ld.load_count + r.ex.vsrc_count + r.cp_count + r.ngf_reserve + r.pl.plot_kind, 0);
  // The defaults differ: currents are all printed (-2), charges are not printed (-1).
  EXPECT_EQ(r.cur_print_mode, -2);
  EXPECT_EQ(r.chg_print_mode, -1);
  EXPECT_EQ(r.ne.near_request, -1);
  EXPECT_EQ(r.rp.pattern_request, -1);
  EXPECT_EQ(r.restart_level, 1);

  apply({pc("FR", {0, 3}, {10, 5}), pc("GN", {1}), pc("LD", {0, 1, 1, 1})});
  s.run.ld.ngf_loaded = 1;
  // Must follow the FR and GN cards above, because program_card refuses both once ICASX is
  // nonzero, as the failure table shows.
  s.eq.ICASX = 2;
  s.run.reset_for_section(s.eq.ICASX);
  EXPECT_FLOAT_EQ(r.frequency_mhz, 10);
  // The sweep does not survive: the frequency of 10 MHz is kept, but the count of 3 goes back to
  // 1. The load list is emptied as well.
  EXPECT_EQ(r.freq_count, 1);
  EXPECT_EQ(r.ground_kind, 2);
  EXPECT_EQ(r.ground_model, 1);
  EXPECT_EQ(r.ld.ngf_loaded, 1);
  EXPECT_EQ(r.ld.load_count, 0);
}

// ---------------------------------------------------------------------------
// Restart levels and the stage a trigger starts.

TEST(TriggerTable, StageForEachLevel) {
  using enum Stage;
  // Index level - 1 gives the entry stage. Levels 1 to 3 redo work from the frequency, matrix or
  // solution stage on. At level 5 a pattern can go straight to its own stage, while a near field
  // still enters at the field stage. Writing the file needs no solution, so from level 3 up it
  // starts at once.
  const Stage pattern_col[] = {frequency, matrix, solution, field, pattern};
  const Stage near_col[] = {frequency, matrix, solution, field, field};
  const Stage wg_col[] = {frequency, matrix, write_ngf, write_ngf, write_ngf};
  for (int level = 1; level <= 5; ++level) {
    SCOPED_TRACE(level);
    EXPECT_EQ(entry_stage(Trigger::pattern, level), pattern_col[level - 1]);
    EXPECT_EQ(entry_stage(Trigger::near_field, level), near_col[level - 1]);
    EXPECT_EQ(entry_stage(Trigger::write_ngf, level), wg_col[level - 1]);
  }
}

// The run sequence, once it has run, leaves restart_level at 4 (currents
// only) or 5 (field stage entered); the tests set that level by hand.
struct LevelCase {
  const char* name;
  int level_before;  // restart_level left by an earlier execution
  std::vector<ProgramCard> cards;
  int level_after;
  CardOutcome::Next next;
  // Compared only when next is run; rows that expect Next::card hold frequency here just to fill
  // the field.
  Stage stage;
};

// A data card can lower the level but does not raise it, and a trigger leaves it alone. For
// example, at level 4 an EX gives 3 and the next XQ enters at the solution stage; an LD gives 2
// and the matrix stage; an FR gives 1. Where a row name begins with XQ but its cards do not,
// level_before stands in for that first run. The rows expecting Next::card cover triggers that
// wait for a later one or are ignored.
const LevelCase level_cases[] = {
    {"first XQ runs everything", 1, {pc("XQ")}, 1, CardOutcome::Next::run, Stage::frequency},
    {"XQ; EX; XQ starts at the solution stage", 4, {pc("EX", {0, 1, 2}), pc("XQ")}, 3,
     CardOutcome::Next::run, Stage::solution},
    {"XQ; LD; XQ starts at the matrix stage", 4, {pc("LD", {0, 1, 1, 1}, {50}), pc("XQ")}, 2,
     CardOutcome::Next::run, Stage::matrix},
    {"XQ; NT; XQ starts at the solution stage", 4, {pc("NT", {1, 1, 2, 1}), pc("XQ")}, 3,
     CardOutcome::Next::run, Stage::solution},
    {"GN lowers to the matrix stage", 5, {pc("GN", {1}), pc("RP", {0, 1, 1})}, 2,
     CardOutcome::Next::run, Stage::matrix},
    {"KH and EK lower to the matrix stage", 5, {pc("KH", {}, {0.5f}), pc("EK"), pc("XQ", {1})},
     2, CardOutcome::Next::run, Stage::matrix},
    {"FR restarts at the frequency stage", 5, {pc("FR", {0, 1}, {20}), pc("XQ")}, 1,
     CardOutcome::Next::run, Stage::frequency},
    {"RP after a complete run: pattern only", 5, {pc("RP", {0, 19, 1})}, 5,
     CardOutcome::Next::run, Stage::pattern},
    {"RP after currents only: field stage", 4, {pc("RP", {0, 19, 1})}, 4,
     CardOutcome::Next::run, Stage::field},
    {"NE with one frequency after a complete run: field stage", 5, {pc("NE", {0, 1, 1, 1})}, 5,
     CardOutcome::Next::run, Stage::field},
    {"PT, PQ, PL, GD, CP leave the level", 5,
     {pc("PT", {-1}), pc("PQ"), pc("PL", {1}), pc("GD"), pc("CP", {1, 1}), pc("XQ", {1})}, 5,
     CardOutcome::Next::run, Stage::pattern},
    {"WG after a solution writes the file only", 4, {pc("WG")}, 4, CardOutcome::Next::run,
     Stage::write_ngf},
    {"WG before any run fills the matrix first", 1, {pc("WG")}, 1, CardOutcome::Next::run,
     Stage::frequency},
    {"NE with several frequencies waits", 1, {pc("FR", {0, 3}, {10, 1}), pc("NE", {0, 1, 1, 1})},
     1, CardOutcome::Next::card, Stage::frequency},
    {"XQ 0 after RP is ignored", 5, {pc("RP", {0, 1, 1}), pc("XQ")}, 5, CardOutcome::Next::card,
     Stage::frequency},
    {"XQ 0 after an executed near field is ignored", 5, {pc("NE", {0, 1, 1, 1}), pc("XQ")}, 5,
     CardOutcome::Next::card, Stage::frequency},
    // The ignore rule reads "kind above 7" with one frequency: GD (9) and
    // WG (12) count too, although neither ran a solution.
    {"XQ 0 after GD is ignored with one frequency", 1, {pc("GD", {}, {4, 0.01f}), pc("XQ")}, 1,
     CardOutcome::Next::card, Stage::frequency},
    {"XQ 0 after WG is ignored with one frequency", 3, {pc("WG"), pc("XQ")}, 3,
     CardOutcome::Next::card, Stage::frequency},
    {"XQ 1 after GD runs", 1, {pc("GD", {}, {4, 0.01f}), pc("XQ", {1})}, 1,
     CardOutcome::Next::run, Stage::frequency},
    {"XQ 0 after a sweep near field runs", 1,
     {pc("FR", {0, 5}, {10, 1}), pc("NE", {0, 1, 1, 1}), pc("XQ")}, 1, CardOutcome::Next::run,
     Stage::frequency},
    {"RP after RP over several frequencies runs again", 1,
     {pc("FR", {0, 5}, {10, 1}), pc("RP", {0, 1, 1}), pc("RP", {0, 2, 1})}, 1,
     CardOutcome::Next::run, Stage::frequency},
};

TEST_F(ProgramCardState, RestartLevelAndEntryStage) {
  for (const LevelCase& c : level_cases) {
    SCOPED_TRACE(c.name);
    s.run = RunState{};
    start_section(s);
    // Set after start_section, which puts the level back to 1.
    s.run.restart_level = c.level_before;
    const CardOutcome out = apply(c.cards);
    EXPECT_EQ(s.run.restart_level, c.level_after);
    EXPECT_EQ(out.next, c.next);
    if (c.next == CardOutcome::Next::run) {
      EXPECT_EQ(out.stage, c.stage);
    }
  }
}

// XQ with I1 != 0 leaves last_card_kind as it was, so an LD after it joins
// the earlier list; it must still make the factored matrix stale. The same
// holds for EX and NT/TL.
TEST_F(ProgramCardState, ListCardAfterAPatternTriggerMakesItsStageStale) {
  apply({pc("LD", {0, 1, 1, 1}, {50}), pc("XQ", {1})});
  // Stands for the run that XQ 1 would have caused, since without it the level would still be 1
  // and there would be nothing to make stale.
  s.run.restart_level = 5;
  EXPECT_EQ(program_card(s, pc("LD", {0, 1, 2, 2}, {60})).next, CardOutcome::Next::card);
  // A count of 2 proves that the LD joined the earlier list, the path on which the level must
  // still drop from 5 to 2.
  EXPECT_EQ(s.run.ld.load_count, 2);
  EXPECT_EQ(program_card(s, pc("XQ", {1})).stage, Stage::matrix);

  // The last list card was an LD, so this EX opens a new source group; the one below joins it and
  // must lower the level to 3.
  apply({pc("EX", {0, 1, 1}), pc("XQ", {1})});
  s.run.restart_level = 5;
  apply({pc("EX", {0, 1, 2})});
  EXPECT_EQ(s.run.ex.vsrc_count, 2);
  EXPECT_EQ(program_card(s, pc("XQ", {1})).stage, Stage::solution);

  // The appended line also makes the network equations stale: the run
  // sequence had set net_solved after solving with one line only.
  apply({pc("TL", {1, 1, 1, 2}, {50}), pc("XQ", {1})});
  s.run.restart_level = 5;
  s.sol->network.net_solved = 1;
  apply({pc("TL", {1, 3, 1, 4}, {50})});
  EXPECT_EQ(s.run.nt.net_count, 2);
  EXPECT_EQ(s.sol->network.net_solved, 0);
  EXPECT_EQ(program_card(s, pc("XQ", {1})).stage, Stage::solution);
  // Set again because the TL card has just cleared it; otherwise the check after the NT card would
  // pass without that card doing anything.
  s.sol->network.net_solved = 1;
  apply({pc("NT", {1, 4, 2, 1})});
  EXPECT_EQ(s.run.nt.net_count, 3);
  EXPECT_EQ(s.sol->network.net_solved, 0);
}

// A plane wave after current-slope sources given as a negative type must
// make the network solution stale, as after type 5.
TEST_F(ProgramCardState, PlaneWaveAfterNegativeTypeSourceMarksNetworksUnsolved) {
  apply({pc("EX", {-1, 1, 1})});
  s.sol->network.net_solved = 1;  // the run sequence solved the networks
  // XQ 0 changes last_card_kind, so the plane wave opens a new excitation group. The test depends
  // on the earlier type -1 still being recognised as a current-slope source at that point.
  apply({pc("XQ"), pc("EX", {1, 1, 1}, {0, 0, 0})});
  EXPECT_EQ(s.sol->network.net_solved, 0);
}

TEST_F(ProgramCardState, NxAndEn) {
  // Nonzero values are set first so that the resets made by NX show up: the comments and saved
  // copies belong to the structure that is ending.
  s.comments.comment_count = 3;
  s.seq.seg_copy_saved = s.seq.patch_copy_saved = true;
  EXPECT_EQ(program_card(s, pc("NX")).next, CardOutcome::Next::next_structure);
  EXPECT_EQ(s.comments.comment_count, 0);
  EXPECT_FALSE(s.seq.seg_copy_saved);
  EXPECT_FALSE(s.seq.patch_copy_saved);
  EXPECT_EQ(program_card(s, pc("EN")).next, CardOutcome::Next::end_of_run);
}

}  // namespace
}  // namespace kel

namespace kel {
namespace {

// ---------------------------------------------------------------------------
// Failure messages: the report text each error leaves, and the stop.

struct FailureCase {
  const char* name;
  // Nonzero stands for a numerical Green's function file in use, which forbids the FR, GN and WG
  // cards.
  int ICASX;
  std::vector<ProgramCard> cards;  // the last one fails
  const char* report;              // report text written by the failing card
};

// The texts are compared exactly, including leading newlines and number widths. With 10 segments,
// absolute numbers 11 and 12 are out of range. Tag 2 has five segments, so position 6 finds none
// and the message names the tag, not the position. The loading message counts cards within the
// list, so the faulty second LD reports number 2.
const FailureCase failure_cases[] = {
    {"unknown mnemonic", 0, {pc("GW", {1, 2})},
     "\n\n\n          FAULTY DATA CARD LABEL AFTER GEOMETRY SECTION\n"},
    {"blank card", 0, {pc("  ")}, "\n\n\n          FAULTY DATA CARD LABEL AFTER GEOMETRY SECTION\n"},
    {"comment card", 0, {pc("CE")}, "\n\n\n          FAULTY DATA CARD LABEL AFTER GEOMETRY SECTION\n"},
    {"FR with N.G.F.", 1, {pc("FR", {0, 1}, {10})},
     "\n ERROR - FR CARD IS NOT ALLOWED WITH N.G.F.\n"},
    {"GN with N.G.F.", 3, {pc("GN", {1})}, "\n ERROR - GN CARD IS NOT ALLOWED WITH N.G.F.\n"},
    {"WG with N.G.F.", 1, {pc("WG")}, " ERROR - N.G.F. IN USE.  CANNOT WRITE NEW N.G.F.\n"},
    {"last load segment below the first", 0, {pc("LD", {0, 1, 1, 1}), pc("LD", {0, 1, 5, 3})},
     "\n\n\n          DATA FAULT ON LOADING CARD NO.=    2     ITAG STEP1=    5 IS GREATER THAN"
     " ITAG STEP2=    3\n"},
    {"EX segment beyond the structure", 0, {pc("EX", {0, 0, 11})},
     "\n\n\n          CHECK DATA, SEGMENT NUMBER   11 EXCEEDS THE NUMBER OF SEGMENTS   10\n"},
    {"TL port 2 beyond the structure", 0, {pc("TL", {1, 1, 0, 12}, {50})},
     "\n\n\n          CHECK DATA, SEGMENT NUMBER   12 EXCEEDS THE NUMBER OF SEGMENTS   10\n"},
    {"EX tag absent", 0, {pc("EX", {0, 3, 1})}, "\n\n\n          NO SEGMENT HAS AN ITAG OF     3\n"},
    {"NT position beyond the tag group", 0, {pc("NT", {1, 1, 2, 6})},
     "\n\n\n          NO SEGMENT HAS AN ITAG OF     2\n"},
    {"EX position 0", 0, {pc("EX", {5, 1, 0})},
     "    CHECK DATA, PARAMETER SPECIFYING SEGMENT POSITION IN A GROUP OF EQUAL TAGS MUST NOT BE"
     " ZERO\n"},
    {"radial wires with the Sommerfeld ground", 0, {pc("GN", {2, 4}, {4, 0.01f, 3, 0.001f})},
     " RADIAL WIRE G. S. APPROXIMATION MAY NOT BE USED WITH SOMMERFELD GROUND OPTION\n"},
};

TEST_F(ProgramCardState, FailureMessages) {
  for (const FailureCase& c : failure_cases) {
    SCOPED_TRACE(c.name);
    s.run = RunState{};
    start_section(s);
    // Set after start_section, which StartOfSection expects to leave it at 0, and before the
    // cards, which test it.
    s.eq.ICASX = c.ICASX;
    // Copies the cards before the last one, so each row needs at least one card. These must
    // succeed, since a stop here would escape the test body.
    const std::vector<ProgramCard> before(c.cards.begin(), c.cards.end() - 1);
    apply(before);
    // Drops the empty lines of the section start and anything the earlier cards wrote, leaving
    // just the text of the failing card.
    report.clear();
    EXPECT_THROW(program_card(s, c.cards.back()), RunStop);
    EXPECT_EQ(report.text(), c.report);
  }
}

TEST_F(ProgramCardState, LimitMessages) {
  // Applies the same card fits times, which must succeed, then once more, which must stop, and
  // returns what that last card wrote. Each call starts a new section, so the limits do not affect
  // one another.
  const auto overflow = [&](const ProgramCard& c, int fits) {
    s.run = RunState{};
    start_section(s);
    for (int k = 0; k < fits; ++k) program_card(s, c);
    report.clear();
    EXPECT_THROW(program_card(s, c), RunStop);
    return report.text();
  };
  EXPECT_EQ(overflow(pc("LD", {0, 1, 1, 1}), 30),
            "\n\n\n          NUMBER OF LOADING CARDS EXCEEDS STORAGE ALLOTTED\n");
  EXPECT_EQ(overflow(pc("EX", {0, 1, 1}), 30),
            "\n\n\n          NUMBER OF EXCITATION CARDS EXCEEDS STORAGE ALLOTTED\n");
  // A negative type goes to the current-slope list, which has the same limit and message as the
  // voltage list.
  EXPECT_EQ(overflow(pc("EX", {-1, 1, 1}), 30),
            "\n\n\n          NUMBER OF EXCITATION CARDS EXCEEDS STORAGE ALLOTTED\n");
  EXPECT_EQ(overflow(pc("NT", {1, 1, 1, 2}), 120),
            "\n\n\n          NUMBER OF NETWORK CARDS EXCEEDS STORAGE ALLOTTED\n");
  // Two ports per card: the sixth port is the first of the third card.
  EXPECT_EQ(overflow(pc("CP", {1, 1, 1, 2}), 2),
            "\n NUMBER OF SEGMENTS IN COUPLING CALCULATION (CP)EXCEEDS LIMIT\n");
  // Two cards fill ports 1 to 4. The third card adds port 5 and stops on port 6, which has already
  // been counted, so cp_count reads one more than the limit of 5.
  EXPECT_EQ(s.run.cp_count, 6);
}

TEST_F(ProgramCardState, SecondNearFieldCardOfASweepWarnsAndReplaces) {
  // Five frequencies make the first NE wait, so the next near-field card finds a request still
  // pending.
  apply({pc("FR", {0, 5}, {10, 1}), pc("NE", {0, 1, 1, 1}, {1})});
  report.clear();
  EXPECT_EQ(program_card(s, pc("NH", {0, 2, 2, 2}, {2})).next, CardOutcome::Next::card);
  EXPECT_EQ(report.text(),
            "\n\n\n          WHEN MULTIPLE FREQUENCIES ARE REQUESTED, ONLY ONE NEAR FIELD CARD CAN BE"
            " USED -\n          LAST CARD READ IS USED\n");
  // The values are those of the NH card: the pending electric request is replaced, not kept beside
  // it.
  EXPECT_EQ(s.run.ne.near_kind, 1);
  EXPECT_EQ(s.run.ne.near_counts[0], 2);
  EXPECT_FLOAT_EQ(s.run.ne.near_start[0], 2);

  // With one frequency each NE runs at once: no warning.
  s.run.freq_count = 1;
  report.clear();
  EXPECT_EQ(program_card(s, pc("NE", {0, 1, 1, 1})).next, CardOutcome::Next::run);
  EXPECT_EQ(report.text(), "");
}

TEST_F(ProgramCardState, StartOfSectionWritesSixEmptyLines) {
  // SetUp has already started a section and written its lines, so the report is emptied before
  // counting.
  report.clear();
  start_section(s);
  EXPECT_EQ(report.text(), "\n\n\n\n\n\n");
}

}  // namespace
}  // namespace kel
