// Stops of the card readers, the geometry, the connections, the loads and
// the network run through the built kelsolve: each ends with exit status 1,
// a report that ends at a complete line with the message as its last
// non-blank line (the reader stops name themselves on the console only),
// and the message on the console.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/report_text.hpp"
#include "tests/scratch_dir.hpp"

namespace kel {
namespace {

namespace fs = std::filesystem;
using testing::lines_of;
using testing::read_file;

// Ends the comment block: a deck whose next card were GW without a CE first would stop on its
// comment label before reaching the stop under test.
const std::string head = "CE STOP\n";
// Five 0.1 m segments along z with tag 1. There is no GE here, so callers append it; the case
// whose deck ends in the geometry relies on its absence.
const std::string dipole = "GW 1 5 0. 0. -.25 0. 0. .25 .001\n";
// Drives segment 3 of tag 1, the middle one of the dipole, and requests the solution.
const std::string solve = "EX 0 1 3 0 1.\nXQ\nEN\n";

// 31 one-segment wires meeting at the origin: one junction more than the
// connection tables hold.
std::string star_of_31() {
  std::string s = head;
  char card[96];
  for (int i = 0; i < 31; ++i) {
    // Steps of about 11.6 degrees put neighbouring outer ends some 0.04 m apart, so the wires
    // share only the origin.
    const double a = 2 * 3.14159265358979 * i / 31;
    // End 1 of every wire is the origin. With one segment per wire, tag and segment number agree,
    // and the wire of i = 30 is the segment 31 named in the expected message.
    std::snprintf(card, sizeof card, "GW %d 1 0. 0. 0. %.5f %.5f .1 .001\n", i + 1, 0.2 * std::cos(a),
                  0.2 * std::sin(a));
    s += card;
  }
  return s + "GE\n" + solve;
}

// 61 two-port networks on 122 distinct segments: more connection points
// than the network equations hold, though the card count is within limits.
std::string networks_on_122_segments() {
  // 130 segments of 0.1 m, enough for the highest segment number used below, 122.
  std::string s = head + "GW 1 130 0. 0. 0. 0. 0. 13. .001\nGE\nFR 0 1 0 0 10.\n";
  // Network i joins segments i and i + 61: the first 1 and 62, the last 61 and 122. The two ranges
  // never overlap, so no connection point is counted twice.
  for (int i = 1; i <= 61; ++i)
    s += "NT 1 " + std::to_string(i) + " 1 " + std::to_string(i + 61) + " 0. 0. 0. 0. 0. 0.\n";
  // The source sits on segment 1, already an end of the first network, so it brings in no further
  // segment.
  return s + "EX 0 1 1 0 1.\nXQ\nEN\n";
}

TEST(ErrorStop, EachStopEndsTheReportWithItsMessage) {
  struct Case {
    const char* name;
    std::string deck;
    std::string report_last;  // last non-blank report line; empty: none written
    // When empty, the comparison is of zero characters and the console is left unchecked.
    std::string console;      // the console begins with this line
  };
  const std::string gm_read = " READGM - ERROR DURING READ";
  const std::string mn_read = " READMN - ERROR DURING READ";
  // Segment numbers in the messages follow from the decks: five segments from z = -.5 to .5 are
  // 0.2 m long, so the third spans -.1 to .1 and crosses the reflection plane.
  const Case cases[] = {
      {"geometry integer with a point", head + "GW 1 5. 0. 0. -.25 0. 0. .25 .001\nGE\nEN\n", "", gm_read},
      {"deck ends in the geometry", head + dipole, "", gm_read},
      {"program integer with a point", head + dipole + "GE\nEX 0 1. 3 0 1.\nXQ\nEN\n", "", mn_read},
      {"geometry integer of 16 digits", head + "GW 1 0000000000000005 0. 0. -.25 0. 0. .25 .001\nGE\nEN\n",
       "", " READGM - INTEGER MORE THAN 15 DIGITS"},
      {"geometry real of 18 characters", head + "GW 1 5 0.0000000000000000 0. -.25 0. 0. .25 .001\nGE\nEN\n",
       "", " READGM - FP NUMBER MORE THAN 15 DIGITS"},
      {"program integer of 16 digits", head + dipole + "GE\nEX 0 1 0000000000000003 0 1.\nXQ\nEN\n", "",
       " READMN - INTEGER MORE THAN 15 DIGITS"},
      {"program real of 18 characters", head + dipole + "GE\nFR 0 1 0 0 1000000000000000.0\nXQ\nEN\n", "",
       " READMN - FP NUMBER MORE THAN 15 DIGITS"},
      {"blank geometry card", head + dipole + "\nGE\nEN\n", " GEOMETRY DATA CARD ERROR",
       " READGM - ERROR PARSING GEOMETRY CARD "},
      {"unknown geometry card", head + "GQ 1 5 0. 0. -.25 0. 0. .25 .001\nGE\nEN\n",
       " GQ  1    5   0.00000   0.00000  -0.25000   0.00000   0.00000   0.25000   0.00100", ""},
      {"patch with a tag", head + "SP 1 0 0. 0. 0. 0. 0. .1\nGE\nEN\n", " PATCH DATA ERROR", ""},
      {"segment of no length", head + "GW 1 1 0. 0. 0. 0. 0. 0. .001\nGE\nEN\n", " SEGMENT DATA ERROR", ""},
      {"arc over 360 degrees", head + "GA 1 5 1. 0. 400. .001\nGE\nEN\n",
       " ERROR -- ARC ANGLE EXCEEDS 360. DEGREES", ""},
      {"wire across its reflection plane", head + "GW 1 5 0. 0. -.5 0. 0. .5 .001\nGX 1 001\nGE\nEN\n",
       " GEOMETRY DATA ERROR--SEGMENT    3 LIES IN PLANE OF SYMMETRY", ""},
      {"patch on its reflection plane", head + "SP 0 0 0. 0. 0. 0. 0. .01\nGX 1 001\nGE\nEN\n",
       " GEOMETRY DATA ERROR--PATCH   1 LIES IN PLANE OF SYMMETRY", ""},
      {"wire below the ground", head + "GW 1 5 0. 0. -.5 0. 0. .5 .001\nGE 1\nEN\n",
       " GEOMETRY DATA ERROR-- SEGMENT    1 EXTENDS BELOW GROUND", ""},
      {"wire in the ground plane", head + "GW 1 5 0. 0. 0. 1. 0. 0. .001\nGE 1\nEN\n",
       " GEOMETRY DATA ERROR--SEGMENT    1 LIES IN GROUND PLANE.", ""},
      {"junction of 31 wire ends", star_of_31(), " CONNECT - SEGMENT CONNECTION ERROR FOR SEGMENT   31", ""},
      {"load type 6", head + dipole + "GE\nLD 6 1 1 1 50.\n" + solve,
       "          IMPROPER LOAD TYPE CHOOSEN, REQUESTED TYPE IS  6", ""},
      {"load of an unknown tag", head + dipole + "GE\nLD 0 7 0 0 50.\n" + solve,
       "          LOADING DATA CARD ERROR, NO SEGMENT HAS AN ITAG =    7", ""},
      {"121 network connection points", networks_on_122_segments(),
       " ERROR - - NETWORK ARRAY DIMENSIONS TOO SMALL", ""},
  };
  kel::testing::ScratchDir scratch("kelsolve_stops");
  const fs::path dir = scratch.path();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The program refuses an output file that already exists, so a report left by the previous
    // case would make this one fail at opening.
    fs::remove(dir / "out.txt");
    testing::write_file(dir / "in.deck", c.deck);
    // The limit bounds the size of a runaway report. The summary is switched off so that it can't
    // come ahead of the expected console line.
    EXPECT_EQ(scratch.run(KELSOLVE_PATH, "in.deck out.txt", "ulimit -f 20000; KELVANE_SUMMARY=0"), 1);
    const std::string text = read_file(dir / "out.txt");
    const std::string console = read_file(dir / "console.txt");
    // Must be fatal, since back() below is undefined on an empty string.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.rfind("1\n", 0), 0u) << "the report keeps its heading";
    EXPECT_EQ(text.back(), '\n') << "the report ends at a complete line";
    std::vector<std::string> lines = lines_of(text);
    while (!lines.empty() && lines.back().find_first_not_of(' ') == std::string::npos) lines.pop_back();
    ASSERT_FALSE(lines.empty());
    if (!c.report_last.empty()) {
      EXPECT_EQ(lines.back(), c.report_last);
    } else {
      // A reader stop leaves its message out of the report, so the last line is whatever was
      // printed before it.
      EXPECT_EQ(lines.back().find("ERROR"), std::string::npos) << lines.back();
    }
    EXPECT_EQ(text.find(" RUN TIME ="), std::string::npos) << "no end of run after a stop";
    // The added newline makes the message match as a whole line; further console lines may follow
    // it.
    const std::string expected_console = c.console.empty() ? "" : c.console + "\n";
    EXPECT_EQ(console.substr(0, expected_console.size()), expected_console) << console;
  }
}

}  // namespace
}  // namespace kel
