// Program-card section run on whole decks: every stop of the section ends
// the run with status 1 and leaves in the report the echo line of the card
// that caused it followed by the message; NX starts a new structure with
// tables rebuilt; EN ends with the run time counted from program start.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <regex>
#include <string>
#include <vector>

#include "shared/clock.hpp"
#include "shared/stop.hpp"
#include "solver/control/entry.hpp"
#include "solver/control/program_cards.hpp"
#include "tests/report_text.hpp"
#include "tests/scratch_dir.hpp"

namespace fs = std::filesystem;
using namespace kel;

namespace {

using kel::testing::lines_of;
using kel::testing::read_file;

// Echo line of a program card, built independently of the formatter:
// (1X, '***** DATA CARD NO.', I3, 3X, A2, 1X, I3, 3(1X, I5), 6(1X, 1P, E12.5)).
std::string echo(int n, const char* mnemonic, std::array<int, 4> i, std::array<float, 6> r = {}) {
  char buf[256];
  int len = std::snprintf(buf, sizeof buf, " ***** DATA CARD NO.%3d   %-2s %3d %5d %5d %5d", n, mnemonic, i[0],
                          i[1], i[2], i[3]);
  for (float v : r) len += std::snprintf(buf + len, sizeof buf - static_cast<std::size_t>(len), " %12.5E",
                                         static_cast<double>(v));
  return buf;
}

// Comment card and two tagged wires: tag 1 on segments 1-5, tag 2 on 6-10.
const std::string geometry =
    "CE PROGRAM-CARD DECK\n"
    "GW 1 5 0 0 0 0 0 1. .001\n"
    "GW 2 5 1. 0 0 1. 0 1. .001\n"
    "GE\n";

std::string repeat(const std::string& card, int n) {
  std::string text;
  for (int k = 0; k < n; ++k) text += card;
  return text;
}

// Runs the built kelsolve on a deck in a scratch directory.
class DeckRun : public ::testing::Test {
 protected:
  // Exit status; the report lines in report_, the console text in console_.
  int run(const std::string& deck) {
    fs::remove(dir_ / "out.txt");
    std::ofstream(dir_ / "in.deck", std::ios::binary) << deck;
    const int status = scratch_.run(KELSOLVE_PATH, "in.deck out.txt");
    report_ = lines_of(read_file(dir_ / "out.txt"));
    console_ = read_file(dir_ / "console.txt");
    return status;
  }

  // The report ends with exactly these lines.
  void expect_report_ends_with(const std::vector<std::string>& tail) {
    ASSERT_GE(report_.size(), tail.size());
    const std::size_t start = report_.size() - tail.size();
    for (std::size_t k = 0; k < tail.size(); ++k)
      EXPECT_EQ(report_[start + k], tail[k]) << "report line " << start + k + 1;
  }

  kel::testing::ScratchDir scratch_{"kelsolve_cards"};
  const fs::path dir_ = scratch_.path();
  std::vector<std::string> report_;
  std::string console_;
};

const std::string faulty_label = "          FAULTY DATA CARD LABEL AFTER GEOMETRY SECTION";

struct StopCase {
  const char* name;
  std::string cards;               // program cards after GE
  std::vector<std::string> tail;   // echo of the failing card, then the message
};

TEST_F(DeckRun, EveryStopLeavesTheEchoAndTheMessage) {
  const StopCase cases[] = {
      {"unknown mnemonic", "FR 0 1 0 0 10.\nXX 1 2\n",
       {echo(2, "XX", {1, 2, 0, 0}), "", "", "", faulty_label}},
      {"blank card", "\n", {echo(1, "  ", {0, 0, 0, 0}), "", "", "", faulty_label}},
      {"comment label", "CM\n", {echo(1, "CM", {0, 0, 0, 0}), "", "", "", faulty_label}},
      {"last load segment below the first", "LD 0 1 1 1 50.\nLD 4 1 5 3 1. 2. 3.\n",
       {echo(2, "LD", {4, 1, 5, 3}, {1, 2, 3}), "", "", "",
        "          DATA FAULT ON LOADING CARD NO.=    2     ITAG STEP1=    5 IS GREATER THAN ITAG STEP2=    3"}},
      {"31 load cards", repeat("LD 0 1 1 1 50.\n", 31),
       {echo(31, "LD", {0, 1, 1, 1}, {50}), "", "", "", "          NUMBER OF LOADING CARDS EXCEEDS STORAGE ALLOTTED"}},
      {"radial wires with the Sommerfeld ground", "GN 2 4 0 0 4. .01 3. .001\n",
       {echo(1, "GN", {2, 4, 0, 0}, {4, 0.01f, 3, 0.001f}),
        " RADIAL WIRE G. S. APPROXIMATION MAY NOT BE USED WITH SOMMERFELD GROUND OPTION"}},
      {"31 applied-field sources", repeat("EX 0 1 1 0 1.\n", 31),
       {echo(31, "EX", {0, 1, 1, 0}, {1}), "", "", "", "          NUMBER OF EXCITATION CARDS EXCEEDS STORAGE ALLOTTED"}},
      {"31 current-slope sources", repeat("EX 5 2 1 0 1.\n", 31),
       {echo(31, "EX", {5, 2, 1, 0}, {1}), "", "", "", "          NUMBER OF EXCITATION CARDS EXCEEDS STORAGE ALLOTTED"}},
      {"121 network cards", repeat("NT 1 1 2 1\n", 60) + repeat("TL 1 2 2 2 50.\n", 61),
       {echo(121, "TL", {1, 2, 2, 2}, {50}), "", "", "", "          NUMBER OF NETWORK CARDS EXCEEDS STORAGE ALLOTTED"}},
      {"six coupling ports", "CP 1 1 1 2\nCP 1 3 1 4\nCP 2 1 2 2\n",
       {echo(3, "CP", {2, 1, 2, 2}), "", " NUMBER OF SEGMENTS IN COUPLING CALCULATION (CP)EXCEEDS LIMIT"}},
      {"source tag absent", "EX 0 3 1 0 1.\n",
       {echo(1, "EX", {0, 3, 1, 0}, {1}), "", "", "", "          NO SEGMENT HAS AN ITAG OF     3"}},
      {"network port beyond its tag group", "NT 1 1 2 6\n",
       {echo(1, "NT", {1, 1, 2, 6}), "", "", "", "          NO SEGMENT HAS AN ITAG OF     2"}},
      {"source position 0", "EX 0 1 0 0 1.\n",
       {echo(1, "EX", {0, 1, 0, 0}, {1}),
        "    CHECK DATA, PARAMETER SPECIFYING SEGMENT POSITION IN A GROUP OF EQUAL TAGS MUST NOT BE ZERO"}},
      {"absolute segment beyond the structure", "TL 0 1 0 11 50.\n",
       {echo(1, "TL", {0, 1, 0, 11}, {50}), "", "", "",
        "          CHECK DATA, SEGMENT NUMBER   11 EXCEEDS THE NUMBER OF SEGMENTS   10"}},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(geometry + c.cards + "EN\n"), 1) << console_;
    expect_report_ends_with(c.tail);
  }
}

// Structures and frequencies the solution cannot be carried out for stop
// the run with a message at the stage that meets them; a sweep that steps
// through zero solves its positive frequencies first.
TEST_F(DeckRun, UnsolvableInputStopsTheRunSequence) {
  struct Case {
    const char* name;
    std::string deck;
    std::string message;
    int frequency_blocks;
  };
  const std::string dipole = "CE D\nGW 1 5 0 0 -.25 0 0 .25 .001\nGE\nEX 0 1 3 0 1.\n";
  const Case cases[] = {
      {"zero frequency", dipole + "FR 0 1 0 0 0.\nXQ\n",
       " ERROR - FREQUENCY MUST BE POSITIVE, FREQUENCY= 0.00000E+00 MHZ", 0},
      {"negative frequency", dipole + "FR 0 1 0 0 -10.\nXQ\n",
       " ERROR - FREQUENCY MUST BE POSITIVE, FREQUENCY=-1.00000E+01 MHZ", 0},
      {"sweep through zero", dipole + "FR 0 3 0 0 10. -10.\nXQ\n",
       " ERROR - FREQUENCY MUST BE POSITIVE, FREQUENCY= 0.00000E+00 MHZ", 1},
      {"no segments", "CE E\nGE\nEX 4 0 0 0 0. 0. 0. 0. 0. 1.\nXQ\n",
       " ERROR - THE STRUCTURE HAS NO SEGMENTS AND NO PATCHES", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.deck + "EN\n"), 1) << console_;
    ASSERT_FALSE(report_.empty());
    EXPECT_EQ(report_.back(), c.message);
    int blocks = 0;
    for (const std::string& l : report_) blocks += l.find("- - - - - - FREQUENCY - - - - - -") != std::string::npos;
    EXPECT_EQ(blocks, c.frequency_blocks);
    EXPECT_NE(console_.find(c.message.substr(0, 30)), std::string::npos) << console_;
  }
}

// A deck that ends without EN stops at the end of the file: the report
// ends with the echo of the last card read, the console names the cause.
TEST_F(DeckRun, DeckWithoutEnStopsAtTheEndOfTheFile) {
  EXPECT_EQ(run(geometry + "FR 0 1 0 0 10.\nPT -1\n"), 1);
  expect_report_ends_with({echo(1, "FR", {0, 1, 0, 0}, {10}), echo(2, "PT", {-1, 0, 0, 0})});
  EXPECT_NE(console_.find(" READMN - END OF FILE ON THE INPUT DECK"), std::string::npos) << console_;
}

// A second near-field card of a sweep warns and the run goes on to EN.
TEST_F(DeckRun, SecondNearFieldCardOfASweepWarns) {
  ASSERT_EQ(run(geometry + "FR 0 5 0 0 10. 1.\nNE 0 1 1 1\nNH 0 2 2 2 1.\nEN\n"), 0) << console_;
  ASSERT_GE(report_.size(), 9u);
  const std::vector<std::string> expected = {
      echo(3, "NH", {0, 2, 2, 2}, {1}),
      "",
      "",
      "",
      "          WHEN MULTIPLE FREQUENCIES ARE REQUESTED, ONLY ONE NEAR FIELD CARD CAN BE USED -",
      "          LAST CARD READ IS USED",
      echo(4, "EN", {0, 0, 0, 0}),
      ""};
  const std::size_t start = report_.size() - 1 - expected.size();
  for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(report_[start + k], expected[k]) << k;
  EXPECT_EQ(report_.back().substr(0, 11), " RUN TIME =");
}

// ---------------------------------------------------------------------------
// In-process: the cards refused with a numerical Green's function file in
// use (no deck can load one yet), and two structures in one deck.

struct Section : ::testing::Test {
  Report report;

  // Runs the card loop over `cards` with ICASX set as for an NGF structure.
  void run_ngf_cards(const std::string& cards) {
    Deck deck{cards};
    Session s{deck, report};
    s.geo->n_seg = 10;
    start_section(s);
    s.eq.ICASX = 1;
    report.clear();
    EXPECT_THROW(card_loop(s), kel::RunStop);
  }
};

TEST_F(Section, CardsRefusedWithNgf) {
  run_ngf_cards("FR 0 1 0 0 10.\n");
  EXPECT_EQ(report.text(), echo(1, "FR", {0, 1, 0, 0}, {10}) + "\n\n ERROR - FR CARD IS NOT ALLOWED WITH N.G.F.\n");
  run_ngf_cards("LD 0 1 1 1 5.\nGN 1\n");
  EXPECT_EQ(report.text(), echo(1, "LD", {0, 1, 1, 1}, {5}) + "\n" + echo(2, "GN", {1, 0, 0, 0}) +
                               "\n\n ERROR - GN CARD IS NOT ALLOWED WITH N.G.F.\n");
  run_ngf_cards("WG\n");
  EXPECT_EQ(report.text(), echo(1, "WG", {0, 0, 0, 0}) + "\n ERROR - N.G.F. IN USE.  CANNOT WRITE NEW N.G.F.\n");
}

const std::string two_structures =
    "CE FIRST\n"
    "GW 1 5 0 0 0 0 0 1. .001\n"
    "GW 2 5 1. 0 0 1. 0 1. .001\n"
    "GE\n"
    "FR 0 3 0 0 10. 2.\n"
    "LD 0 2 1 1 50.\n"
    "EX 0 2 5 0 1.\n"
    "PT -1\n"
    "NX\n"
    "CM SECOND\n"
    "CE SECOND STRUCTURE\n"
    "GW 3 4 0 0 0 0 0 2. .002\n"
    "GE\n";

// NX: the banner again, the geometry and the run state rebuilt for the new
// structure; the card count restarts; the run time counts from program start.
TEST_F(Section, NextStructureRebuildsTheTables) {
  Deck deck{two_structures + "EX 0 3 4 0 2.\nEN\n"};
  Session s{deck, report};
  s.run_start_time = kel::second() - 100.0f;
  run_deck(s);

  const StructureTables& g = *s.geo;
  EXPECT_EQ(g.n_seg, 4);
  EXPECT_EQ(g.ITAG[1], 3);
  EXPECT_EQ(g.ITAG[4], 3);
  const RunState& r = s.run;
  EXPECT_FLOAT_EQ(r.frequency_mhz, 299.8f);
  EXPECT_EQ(r.freq_count, 1);
  EXPECT_EQ(r.ld.load_count, 0);
  EXPECT_EQ(r.cur_print_mode, -2);
  ASSERT_EQ(r.ex.vsrc_count, 1);
  EXPECT_EQ(r.ex.vsrc_seg[0], 4);
  EXPECT_EQ(r.ex.vsrc_volts[0], kel::complex(2, 0));
  EXPECT_EQ(s.program_card_count, 2);

  const std::vector<std::string> lines = lines_of(report.text());
  int banners = 0;
  for (const std::string& l : lines) banners += l == std::string(36, ' ') + "KELVANE";
  EXPECT_EQ(banners, 2);
  const std::vector<std::string> second_section = {echo(1, "EX", {0, 3, 4, 0}, {2}), echo(2, "EN", {0, 0, 0, 0}), ""};
  ASSERT_GE(lines.size(), second_section.size() + 1);
  for (std::size_t k = 0; k < second_section.size(); ++k)
    EXPECT_EQ(lines[lines.size() - 1 - second_section.size() + k], second_section[k]);
  // (/, ' RUN TIME =', F10.3): about 100 seconds since the start set above.
  const std::string& run_time = lines.back();
  ASSERT_EQ(run_time.size(), 21u);
  ASSERT_EQ(run_time.substr(0, 11), " RUN TIME =");
  const double seconds = std::stod(run_time.substr(11));
  EXPECT_GE(seconds, 99.9);
  EXPECT_LT(seconds, 130.0);
}

// The tags of the first structure are gone in the second.
TEST_F(Section, TagOfThePreviousStructureIsUnknown) {
  Deck deck{two_structures + "EX 0 2 1 0 1.\nEN\n"};
  Session s{deck, report};
  EXPECT_THROW(run_deck(s), kel::RunStop);
  const std::vector<std::string> lines = lines_of(report.text());
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[lines.size() - 5], echo(1, "EX", {0, 2, 1, 0}, {1}));
  EXPECT_EQ(lines.back(), "          NO SEGMENT HAS AN ITAG OF     2");
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Triggers through the run sequence: the stage each trigger enters after a
// first execution, on a half-wave dipole at the default frequency.

// Runs a deck in the test process; a stop of the run is kept, not thrown.
struct InProcessRun {
  Deck deck;
  Report report;
  std::unique_ptr<Session> s;
  bool stopped = false;

  explicit InProcessRun(const std::string& text) : deck(text), s(std::make_unique<Session>(deck, report)) {
    try {
      run_deck(*s);
    } catch (const kel::RunStop&) {
      stopped = true;
    }
  }

  int count(const std::string& what) const {
    const std::string& t = report.text();
    int n = 0;
    for (std::size_t at = t.find(what); at != std::string::npos; at = t.find(what, at + 1)) ++n;
    return n;
  }
};

// No FR card: the first XQ runs at 299.8 MHz; currents only.
const std::string solved_dipole =
    "CE TRIGGERS\n"
    "GW 1 21 0 0 -.25 0 0 .25 .001\n"
    "GE\n"
    "EX 0 1 11\n"
    "XQ\n";

const std::string frequency_heading = "- - - - - - FREQUENCY - - - - - -";
const std::string matrix_timing = "- - - MATRIX TIMING - - -";
const std::string power_budget = "- - - POWER BUDGET - - -";

TEST(Triggers, DeckWithoutFrequencyCardRunsAtOneMetre) {
  const InProcessRun d(solved_dipole + "EN\n");
  ASSERT_FALSE(d.stopped);
  EXPECT_FLOAT_EQ(d.s->run.frequency_mhz, 299.8f);
  EXPECT_FLOAT_EQ(d.s->seq.wavelength, 1.0f);
  // (36X, 'FREQUENCY=', 1P, E11.4, ' MHZ', /, 36X, 'WAVELENGTH=', E11.4, 'METERS')
  EXPECT_EQ(d.count("\n" + std::string(36, ' ') + "FREQUENCY= 2.9980E+02 MHZ\n" + std::string(36, ' ') +
                    "WAVELENGTH= 1.0000E+00METERS\n"),
            1);
  EXPECT_EQ(d.s->seq.last_entry, Stage::frequency);
  EXPECT_EQ(d.s->seq.entry_count, 1);
  // Currents only with one frequency: the run stops after the solution stage.
  EXPECT_EQ(d.s->run.restart_level, 4);
}

struct TriggerCase {
  const char* name;
  std::string cards;  // after the first XQ
  Stage entry;        // stage the last trigger entered
  int entries;        // executions of the run sequence in all
  bool may_stop;      // the field stage may stop where this build has no field output
};

TEST(Triggers, EachTriggerEntersAtTheStageItsCardsMadeStale) {
  using enum Stage;
  const TriggerCase cases[] = {
      {"nothing changed", "XQ\n", field, 2, false},
      {"new voltage", "EX 0 1 11 0 2.\nXQ\n", solution, 2, false},
      {"new network", "TL 1 5 1 17 50. .5\nXQ\n", solution, 2, false},
      {"new load", "LD 4 1 5 5 50.\nXQ\n", matrix, 2, false},
      {"new load and new voltage", "LD 4 1 5 5 50.\nEX 0 1 11 0 2.\nXQ\n", matrix, 2, false},
      {"ground", "GN -1\nXQ\n", matrix, 2, false},
      {"approximation distance", "KH 0 0 0 0 .5\nXQ\n", matrix, 2, false},
      {"extended kernel", "EK\nXQ\n", matrix, 2, false},
      {"new frequency", "EX 0 1 11 0 2.\nFR 0 1 0 0 149.9\nXQ\n", frequency, 2, false},
      {"print controls leave the level", "PT -1\nPQ -1\nXQ\n", field, 2, false},
      {"coupling ports leave the level", "CP 1 1 1 2\nXQ\n", field, 2, false},
      {"XQ after GD with one frequency is ignored", "GD 0 0 0 0 4. .01\nXQ\n", frequency, 1, false},
      {"near field with one frequency", "NE 0 1 1 1 0 0 .5\n", field, 2, true},
      {"radiation pattern", "RP 0 1 1\n", field, 2, true},
      {"standard pattern", "XQ 1\n", field, 2, true},
  };
  for (const TriggerCase& c : cases) {
    SCOPED_TRACE(c.name);
    const InProcessRun d(solved_dipole + c.cards + "EN\n");
    if (!c.may_stop) {
      ASSERT_FALSE(d.stopped) << d.report.text();
    }
    EXPECT_EQ(d.s->seq.last_entry, c.entry);
    EXPECT_EQ(d.s->seq.entry_count, c.entries);
    if (d.stopped) continue;
    // What the entry stage reran.
    const int reruns = c.entries - 1;
    EXPECT_EQ(d.count(frequency_heading), 1 + (c.entry == frequency ? reruns : 0));
    EXPECT_EQ(d.count(matrix_timing), 1 + (c.entry <= matrix ? reruns : 0));
    EXPECT_EQ(d.count(power_budget), 1 + (c.entry <= solution ? reruns : 0));
  }
}

// NX: the second structure is solved as if it were the only one of the
// deck; nothing of the first (frequency, loads, metre copies of the
// geometry, tags) carries over.
TEST(Triggers, SecondStructureIsSolvedAsIfAlone) {
  const std::string second =
      "CM SECOND\n"
      "CE SHORTER, THICKER DIPOLE\n"
      "GW 7 11 0 0 -.2 0 0 .2 .002\n"
      "GE\n"
      "EX 0 7 6\n"
      "XQ\n"
      "EN\n";
  const InProcessRun alone(second);
  const InProcessRun both(
      "CE FIRST\n"
      "GW 1 21 0 0 -.25 0 0 .25 .001\n"
      "GE\n"
      "FR 0 1 0 0 149.9\n"
      "LD 4 1 5 5 50.\n"
      "EX 0 1 11\n"
      "XQ\n"
      "NX\n" +
      second);
  ASSERT_FALSE(alone.stopped) << alone.report.text();
  ASSERT_FALSE(both.stopped) << both.report.text();
  EXPECT_EQ(both.s->geo->n_seg, 11);
  EXPECT_EQ(both.s->eq.NEQ, 11);
  EXPECT_FLOAT_EQ(both.s->seq.wavelength, 1.0f);
  for (int i = 1; i <= 11; ++i) {
    EXPECT_EQ(both.s->geo->seg_length[i], alone.s->geo->seg_length[i]) << i;
    EXPECT_EQ(both.s->geo->seg_z[i], alone.s->geo->seg_z[i]) << i;
  }
  EXPECT_EQ(both.s->sol->network.input_impedance, alone.s->sol->network.input_impedance);
  EXPECT_EQ(both.count("KELVANE"), 2);
  EXPECT_EQ(both.count("THIS STRUCTURE IS NOT LOADED"), 1);
  EXPECT_EQ(both.count(matrix_timing), 2);
  // The report of the second structure is the report of the deck alone,
  // apart from the matrix timing and the run time.
  const std::string& t = both.report.text();
  const std::size_t at = t.rfind("\n1\n");
  ASSERT_NE(at, std::string::npos);
  auto untimed = [](const std::string& r) {
    static const std::regex timing("FILL= *[0-9]+\\.[0-9]{3} SEC\\.  FACTOR= *[0-9]+\\.[0-9]{3} SEC\\.");
    return std::regex_replace(r.substr(0, r.rfind(" RUN TIME =")), timing, "FILL= (timed)");
  };
  EXPECT_EQ(untimed(t.substr(at + 1)), untimed(alone.report.text()));
}

}  // namespace
