// Decks that once ran on stale or out-of-range state: every excitation and
// every structure starts from what its own cards give; negative counts,
// zero wire conductivity, a zero ground constant and out-of-range
// frequencies or field points stop the run with a message; a solution that
// is not a number is printed, named on the console and ends the run with
// exit status 3; the integration notes of one stage stay few.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/control/deck_runner.hpp"
#include "tests/report_text.hpp"
#include "tests/scratch_dir.hpp"

namespace kel {
namespace {

namespace fs = std::filesystem;
using testing::count_of;
using testing::DeckRun;
using testing::lines_of;
using testing::read_file;

// Two parallel half-wave wires: tag 1 on segments 1-9, tag 2 on 10-18.
const std::string pair_of_wires =
    "CE TWO WIRES\n"
    "GW 1 9 0. 0. -.25 0. 0. .25 .001\n"
    "GW 2 9 .2 0. -.25 .2 0. .25 .001\n"
    "GE\n";
const std::string dipole = "CE DIPOLE\nGW 1 5 0. 0. -.25 0. 0. .25 .001\nGE\n";
const std::string monopole = "CE MONOPOLE\nGW 1 5 0. 0. .1 0. 0. .6 .001\nGE 1\n";

// Runs the built kelsolve on a deck in a scratch directory: the exit
// status, the report lines and what the console received.
class KelsolveRun : public ::testing::Test {
 protected:
  int run(const std::string& deck) {
    fs::remove(dir_ / "out.txt");
    testing::write_file(dir_ / "in.deck", deck);
    // The console is checked for the stops and warnings; the frequency
    // summary on standard output is left out.
    const int status = scratch_.run(KELSOLVE_PATH, "in.deck out.txt", "KELVANE_SUMMARY=0");
    report_ = lines_of(read_file(dir_ / "out.txt"));
    console_ = read_file(dir_ / "console.txt");
    return status;
  }

  kel::testing::ScratchDir scratch_{"kelsolve_unsound"};
  const fs::path dir_ = scratch_.path();
  std::vector<std::string> report_;
  std::string console_;
};

// The currents of a later excitation on the factored matrix equal those of
// the same excitation solved alone: no slope source of an earlier
// excitation is added to them.
TEST(StaleExcitation, LaterExcitationCarriesOnlyItsOwnSources) {
  struct Case {
    const char* name;
    std::string before;  // cards solved first
    std::string later;   // the excitation compared
  };
  const Case cases[] = {
      {"slope source, then plane wave", "EX 5 2 5 0 1.\nXQ\n", "EX 1 1 1 0 90. 0. 0.\n"},
      {"slope source, then current source", "EX 5 2 5 0 1.\nXQ\n", "EX 4 0 0 0 0. 0. 1. 0. 0. .01\n"},
      {"two slope sources, then elliptic wave", "EX 5 1 5 0 1.\nEX 5 2 5 0 1.\nXQ\n",
       "EX 2 1 1 0 60. 30. 10. 0. 0. .5\n"},
      {"negative type, then plane wave", "EX -1 2 5 0 1.\nXQ\n", "EX 1 1 1 0 45. 0. 0.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DeckRun both(pair_of_wires + c.before + c.later + "XQ\nEN\n");
    const DeckRun alone(pair_of_wires + c.later + "XQ\nEN\n");
    EXPECT_EQ(count_of(both.report.text(), "- - - MATRIX TIMING - - -"), 1) << "solved on the factored matrix";
    for (int i = 1; i <= 18; ++i) EXPECT_EQ(both.current(i), alone.current(i)) << "segment " << i;
  }
}

// The report of a structure after NX is the report of its deck alone, apart
// from the timing: no slope source, incidence or ground value of the
// structure before carries over.
TEST(StaleExcitation, StructureAfterNxIsReportedAsIfAlone) {
  struct Case {
    const char* name;
    std::string first;   // whole first structure, up to its NX
    std::string second;  // deck of the second structure, EN included
  };
  const Case cases[] = {
      {"slope source, then plane wave", pair_of_wires + "EX 5 2 5 0 1.\nXQ\nNX\n",
       dipole + "EX 1 1 1 0 90. 0. 0.\nXQ\nEN\n"},
      {"slope source, then current source", pair_of_wires + "EX 5 2 5 0 1.\nXQ\nNX\n",
       dipole + "EX 4 0 0 0 0. 0. 1. 0. 0. .01\nXQ\nEN\n"},
      {"receiving heading after a plane wave", dipole + "PT 2 1 3 3\nEX 2 1 1 0 90. 0. 30. 0. 0. .5\nXQ\nNX\n",
       dipole + "PT 2 1 3 3\nEX 0 1 3 0 1.\nXQ\nEN\n"},
      {"radial screen, then ground without one",
       monopole + "GN 0 4 0 0 10. .01 2. .001\nEX 0 1 1 0 1.\nRP 4 2 1 0 0. 0. 45. 0.\nNX\n",
       monopole + "GN 0 0 0 0 10. .01\nEX 0 1 1 0 1.\nRP 4 2 1 0 0. 0. 45. 0.\nEN\n"},
  };
  // The report from the comment block of the second structure to the run time.
  static const std::regex timing("FILL= *[0-9]+\\.[0-9]{3} SEC\\.  FACTOR= *[0-9]+\\.[0-9]{3} SEC\\.");
  auto untimed = [](const std::string& r) {
    return std::regex_replace(r.substr(0, r.rfind(" RUN TIME =")), timing, "FILL= (timed)");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DeckRun both(c.first + c.second);
    const DeckRun alone(c.second);
    const std::string& t = both.report.text();
    const std::size_t at = t.rfind("\n1\n");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(untimed(t.substr(at + 1)), untimed(alone.report.text()));
  }
}

// A negative count of frequencies, incidence angles, pattern angles or
// near-field points stops the run at its card; a count of 0 still means 1
// where it did.
TEST_F(KelsolveRun, NegativeCountStopsAtItsCard) {
  struct Case {
    const char* name;
    std::string cards;
    std::string message;
  };
  const Case cases[] = {
      {"FR, most negative", "FR 0 -2147483648 0 0 300. 1.\n", " ERROR - NEGATIVE COUNT ON FR CARD, COUNT=-2147483648"},
      {"FR", "FR 0 -2 0 0 300. 1.\n", " ERROR - NEGATIVE COUNT ON FR CARD, COUNT=         -2"},
      {"EX theta", "PT -1\nEX 1 -1073741825 2 0 90. 0. 0. 0. 10. 0.\n",
       " ERROR - NEGATIVE COUNT ON EX CARD, COUNT=-1073741825"},
      {"EX phi", "EX 3 2 -1 0 90. 0. 0. 0. 10. 0.\n", " ERROR - NEGATIVE COUNT ON EX CARD, COUNT=         -1"},
      {"RP theta", "EX 0 1 3 0 1.\nRP 0 -3 2 0 0. 0. 10. 10.\n", " ERROR - NEGATIVE COUNT ON RP CARD, COUNT=         -3"},
      {"RP phi", "EX 0 1 3 0 1.\nRP 0 1 -1\n", " ERROR - NEGATIVE COUNT ON RP CARD, COUNT=         -1"},
      {"NE", "EX 0 1 3 0 1.\nNE 0 -2 1 1 0. 0. 1. .1 .1 .1\n", " ERROR - NEGATIVE COUNT ON NE CARD, COUNT=         -2"},
      {"NH", "EX 0 1 3 0 1.\nNH 0 1 1 -7 0. 0. 1. .1 .1 .1\n", " ERROR - NEGATIVE COUNT ON NH CARD, COUNT=         -7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(dipole + c.cards + "XQ\nEN\n"), 1) << console_;
    ASSERT_FALSE(report_.empty());
    EXPECT_EQ(report_.back(), c.message);
    EXPECT_NE(console_.find(c.message), std::string::npos) << console_;
  }
  // Zero counts are no error.
  EXPECT_EQ(run(dipole + "FR 0 0 0 0 300.\nEX 1 0 0 0 90. 0. 0.\nXQ\nEX 0 1 3 0 1.\nRP 0 0 0 0 90.\nEN\n"), 0)
      << console_;
}

// Input that leaves the impedance of a load or of the ground undefined.
TEST_F(KelsolveRun, UndefinedLoadOrGroundStops) {
  struct Case {
    const char* name;
    std::string deck;
    std::string message;
  };
  const std::string wire_fault =
      "          DATA FAULT ON LOADING CARD NO.=    1     WIRE CONDUCTIVITY MUST BE POSITIVE, CONDUCTIVITY=";
  const Case cases[] = {
      {"zero wire conductivity", dipole + "LD 5 0 0 0 0.\n", wire_fault + " 0.00000E+00"},
      {"negative wire conductivity", dipole + "LD 5 0 0 0 -5.8E7\n", wire_fault + "-5.80000E+07"},
      {"second card of the list", dipole + "LD 0 1 3 3 50.\nLD 5 0 0 0 0.\n",
       "          DATA FAULT ON LOADING CARD NO.=    2     WIRE CONDUCTIVITY MUST BE POSITIVE, CONDUCTIVITY="
       " 0.00000E+00"},
      {"zero ground constant", monopole + "GN 0 0 0 0 0. 0.\n",
       " ERROR - THE COMPLEX DIELECTRIC CONSTANT OF THE GROUND IS ZERO OR NOT FINITE"},
      {"linear cliff without its second medium", monopole + "GN 0 0 0 0 4. 0.\nEX 0 1 1 0 1.\nRP 2 3 1 0 0. 0. 30. 0.\n",
       " ERROR - THE COMPLEX DIELECTRIC CONSTANT OF THE SECOND MEDIUM IS ZERO OR NOT FINITE"},
      {"circular cliff by a perfect ground", monopole + "GN 1\nEX 0 1 1 0 1.\nRP 3 3 1 0 0. 0. 30. 0.\n",
       " ERROR - THE COMPLEX DIELECTRIC CONSTANT OF THE SECOND MEDIUM IS ZERO OR NOT FINITE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.deck + "EX 0 1 1 0 1.\nXQ\nEN\n"), 1) << console_;
    ASSERT_FALSE(report_.empty());
    EXPECT_EQ(report_.back(), c.message);
    EXPECT_NE(console_.find(" ERROR - "), std::string::npos) << console_;
  }
  // A perfect ground reads no constant, and copper is a sound wire.
  EXPECT_EQ(run(monopole + "GN 1 0 0 0 0. 0.\nLD 5 0 0 0 5.8E7\nEX 0 1 1 0 1.\nXQ\nEN\n"), 0) << console_;
  EXPECT_EQ(console_, "");
  // A cliff pattern with its second medium, or with a lossy one of no
  // dielectric constant, and a screen pattern that has no second medium.
  for (const char* cards : {"GN 0 0 0 0 4. 0. 10. .01 1. 0.\nEX 0 1 1 0 1.\nRP 2 3 1 0 10. 0. 30. 0.\n",
                            "GN 0 0 0 0 4. 0. 0. 1. 1. 0.\nEX 0 1 1 0 1.\nRP 3 3 1 0 10. 0. 30. 0.\n",
                            "GN 0 4 0 0 4. 0. .2 .001\nEX 0 1 1 0 1.\nRP 4 3 1 0 10. 0. 30. 0.\n"}) {
    SCOPED_TRACE(cards);
    EXPECT_EQ(run(monopole + cards + "EN\n"), 0) << console_;
    bool table = false;
    for (const std::string& l : report_) {
      if (l.find("RADIATION PATTERNS") != std::string::npos) table = true;
      if (table && l.find("DATA CARD NO.") != std::string::npos) break;
      if (table) {
        EXPECT_EQ(l.find("**"), std::string::npos) << l;
      }
    }
    EXPECT_TRUE(table);
  }
}

// A solution that is not a number is printed as it is (asterisks), named on
// the console with the card it came from, and the run ends with status 3.
TEST_F(KelsolveRun, NonFiniteSolutionEndsWithItsOwnStatus) {
  struct Case {
    const char* name;
    std::string deck;
    std::string cause;  // on the console
  };
  const Case cases[] = {
      {"parallel RLC of nothing", dipole + "LD 1 1 3 3 0. 0. 0.\nEX 0 1 3 0 1.\nXQ\n",
       "FROM THE LOAD OF DATA CARD NO. 1 (LD)"},
      {"parallel RLC per metre of nothing, second load card",
       dipole + "LD 0 1 1 1 10.\nLD 3 1 3 3 0. 0. 0.\nEX 0 1 3 0 1.\nXQ\n", "FROM THE LOAD OF DATA CARD NO. 2 (LD)"},
      {"a dipole of 1E10 m at 3E30 MHz",
       "CE HUGE\nGW 1 5 0. 0. -1.E10 0. 0. 1.E10 .001\nGE\nFR 0 1 0 0 3.E30\nEX 0 1 3 0 1.\nXQ\n",
       "FROM THE EXECUTION STARTED BY DATA CARD NO. 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.deck + "EN\n"), 3) << console_;
    EXPECT_NE(console_.find(" WARNING - NON-FINITE CURRENTS OR IMPEDANCE AT"), std::string::npos) << console_;
    EXPECT_NE(console_.find(c.cause), std::string::npos) << console_;
    EXPECT_EQ(count_of(console_, "WARNING"), 1) << "once per execution";
    ASSERT_FALSE(report_.empty());
    EXPECT_EQ(report_.back().substr(0, 12), " RUN TIME = ") << "the report is complete";
    bool asterisks = false;
    for (const std::string& l : report_) asterisks = asterisks || l.find("EFFICIENCY    =*******") != std::string::npos;
    EXPECT_TRUE(asterisks);
  }
}

// Frequencies whose wavelength, or whose structure in wavelengths, is
// beyond the reals stop at the frequency stage; the frequencies before are
// solved.
TEST_F(KelsolveRun, FrequencyOutOfRangeStops) {
  struct Case {
    const char* name;
    std::string deck;
    std::string message;
    int frequency_blocks;
  };
  const Case cases[] = {
      {"infinite wavelength", dipole + "FR 0 1 0 0 1.E-38\n", " ERROR - FREQUENCY OUT OF RANGE, FREQUENCY= 1.00000E-38 MHZ",
       0},
      {"multiplicative sweep past the largest real", dipole + "FR 1 3 0 0 3.E37 100.\n",
       " ERROR - FREQUENCY OUT OF RANGE, FREQUENCY=************ MHZ", 1},
      {"structure beyond the reals in wavelengths",
       "CE HUGE\nGW 1 5 0. 0. -1.E11 0. 0. 1.E11 .001\nGE\nFR 0 1 0 0 3.E30\n",
       " ERROR - FREQUENCY OUT OF RANGE, FREQUENCY= 3.00000E+30 MHZ", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.deck + "EX 0 1 3 0 1.\nXQ\nEN\n"), 1) << console_;
    ASSERT_FALSE(report_.empty());
    EXPECT_EQ(report_.back(), c.message);
    int blocks = 0;
    for (const std::string& l : report_) blocks += l.find("- - - - - - FREQUENCY - - - - - -") != std::string::npos;
    EXPECT_EQ(blocks, c.frequency_blocks);
    EXPECT_NE(console_.find(" ERROR - FREQUENCY OUT OF RANGE"), std::string::npos) << console_;
  }
}

// A near-field point beyond the reals stops the run after the points
// before it; it used to fill the report with integration notes.
TEST_F(KelsolveRun, NonFiniteNearFieldPointStops) {
  EXPECT_EQ(run(dipole + "EX 0 1 3 0 1.\nNE 0 1 1 3 0. 0. 0. 0. 0. 3.4E38\nEN\n"), 1) << console_;
  ASSERT_GE(report_.size(), 3u);
  EXPECT_EQ(report_.back(), " ERROR - NEAR FIELD POINT          1          1          3 IS NOT A FINITE POINT");
  EXPECT_EQ(report_[report_.size() - 3].substr(0, 35), "       0.0000     0.0000  *********") << "the finite points come first";
  EXPECT_NE(console_.find(" ERROR - NEAR FIELD POINT IS NOT A FINITE POINT"), std::string::npos) << console_;
  EXPECT_LT(report_.size(), 200u);
}

// A ground-wave point at the origin (an RP card of mode 1 without its
// range), or so far that its distance is beyond the reals, has no spherical
// components: the run stops there instead of printing asterisks and ending
// as if all were well. The points before it are printed.
TEST_F(KelsolveRun, GroundWavePointWithoutComponentsStops) {
  struct Case {
    const char* name;
    std::string ground, rp;
    int rows;  // lines of the table before the stop
  } cases[] = {
      {"origin, finite ground", "GN 0 0 0 0 10. .01\n", "RP 1 1 1 0 0. 0. 1. 0. 0.\n", 0},
      {"origin, free space", "", "RP 1 1 1 0 0. 0. 1. 0. 0.\n", 0},
      {"heights 2, 1 and 0 on the axis", "GN 0 0 0 0 10. .01\n", "RP 1 3 1 0 2. 0. -1. 0. 0.\n", 2},
      {"distance underflows to zero", "GN 0 0 0 0 10. .01\n", "RP 1 1 1 0 1.E-30 0. 1. 0. 0.\n", 0},
      {"range beyond the reals", "GN 0 0 0 0 10. .01\n", "RP 1 1 1 0 1. 0. 1. 0. 3.E38\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(monopole + "FR 0 1 0 0 299.8\n" + c.ground + "EX 0 1 1 0 1.\n" + c.rp + "EN\n"), 1) << console_;
    ASSERT_GE(report_.size(), 3u);
    EXPECT_EQ(report_.back().substr(0, 34), " ERROR - GROUND WAVE FIELD POINT  ");
    EXPECT_NE(report_.back().find(" IS AT THE ORIGIN OR NOT A FINITE POINT"), std::string::npos);
    int rows = 0;
    bool in_table = false;
    for (const std::string& l : report_) {
      if (l.find("VOLTS/M   DEGREES") != std::string::npos) in_table = true;
      else if (in_table && !l.empty() && l.find("ERROR") == std::string::npos) {
        ++rows;
        EXPECT_EQ(l.find('*'), std::string::npos) << l;
      }
    }
    EXPECT_EQ(rows, c.rows);
    EXPECT_NE(console_.find(" ERROR - GROUND WAVE FIELD POINT IS AT THE ORIGIN OR NOT A FINITE POINT"),
              std::string::npos)
        << console_;
  }
  // Just off the origin the field is finite.
  EXPECT_EQ(run(monopole + "FR 0 1 0 0 299.8\nGN 0 0 0 0 10. .01\nEX 0 1 1 0 1.\nRP 1 1 1 0 1.E-3 0. 1. 0. 0.\nEN\n"),
            0)
      << console_;
}

// Near-field points a micrometre from a filament: the integrations fail at
// the finest division over and over. The first five notes of the stage are
// listed, the rest counted on one line after the table.
TEST(StepNotes, ListedFewTimesPerStageThenCounted) {
  const DeckRun d(
      "CE THIN\nGW 1 5 0. 0. -.25 0. 0. .25 1.E-7\nGE\nEX 0 1 3 0 1.\n"
      "NE 0 1 1 20 1.E-6 0. .013 0. 0. .001\nEN\n");
  const std::vector<std::string> lines = lines_of(d.report.text());
  int listed = 0, rows = 0, counted_at = -1, last_row = -1;
  long long left_out = 0;
  for (int k = 0; k < static_cast<int>(lines.size()); ++k) {
    const std::string& l = lines[static_cast<std::size_t>(k)];
    if (l.rfind(" STEP SIZE LIMITED AT Z=", 0) == 0) ++listed;
    if (l.rfind("       0.0000     0.0000     0.0", 0) == 0) {
      ++rows;
      last_row = k;
    }
    static const std::regex counted(" STEP SIZE LIMITED AT +([0-9]+) MORE POINTS, NOT LISTED");
    std::smatch m;
    if (std::regex_match(l, m, counted)) {
      EXPECT_EQ(counted_at, -1) << "one count line";
      counted_at = k;
      left_out = std::stoll(m[1]);
    }
  }
  EXPECT_EQ(rows, 20);
  EXPECT_EQ(listed, 5);
  EXPECT_GT(left_out, 0);
  EXPECT_EQ(counted_at, last_row + 1) << "the count follows the table";
}

}  // namespace
}  // namespace kel
