// What the console says about a deck: the line that names the card at
// fault after a stop, and the warnings about modelling mistakes, on
// standard error; never a change to the report. Checked on the built
// program run in a scratch directory.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/report_text.hpp"
#include "tests/scratch_dir.hpp"

namespace fs = std::filesystem;

namespace {

using kel::testing::lines_of;
using kel::testing::read_file;
using kel::testing::write_file;

struct Console {
  int status = -1;
  std::string out, err, report;
};

// The report with the timing values masked (they differ from run to run).
std::string untimed(const std::string& report) {
  static const std::regex digits("[0-9]+\\.[0-9]+");
  std::string out;
  for (const std::string& l : lines_of(report))
    out += (l.find(" SEC.") != std::string::npos || l.find("RUN TIME") != std::string::npos
                ? std::regex_replace(l, digits, "#")
                : l) +
           '\n';
  return out;
}

struct Case {
  const char* name;
  std::string deck;  // after "CE test\n" (line 1)
  int status;
  std::string line;  // the console line expected on standard error, after "d.deck:"
};

class ConsoleRun : public ::testing::Test {
 protected:

  // Runs kelsolve on the deck file `deck` (copied as d.deck unless it is a
  // path) with the environment `env`; the report, stdout and stderr apart.
  Console run_file(const fs::path& deck, const std::string& env = "", const std::string& before = "") {
    return run_args("'" + deck.string() + "' out.txt", env, before);
  }
  // Runs kelsolve with the arguments `args` as the shell reads them.
  Console run_args(const std::string& args, const std::string& env = "", const std::string& before = "") {
    fs::remove(dir_ / "out.txt");
    Console c;
    c.status = scratch_.run(KELSOLVE_PATH, args, before + " env -u FOR005 -u FOR006 " + env,
                            "< /dev/null > stdout.txt 2> stderr.txt");
    c.out = read_file(dir_ / "stdout.txt");
    c.err = read_file(dir_ / "stderr.txt");
    c.report = read_file(dir_ / "out.txt");
    return c;
  }
  Console run(const std::string& text, const std::string& env = "") {
    write_file(dir_ / "d.deck", text);
    return run_file("d.deck", env);
  }

  // Each deck gets its line, and the report is the same with the
  // diagnostics switched off.
  void check_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const Console on = run("CE test\n" + c.deck, "");
      EXPECT_EQ(on.status, c.status) << on.err;
      const std::vector<std::string> err = lines_of(on.err);
      EXPECT_NE(std::find(err.begin(), err.end(), "d.deck:" + c.line), err.end()) << on.err;
      const Console off = run("CE test\n" + c.deck, "KELVANE_DIAGNOSTICS=0");
      EXPECT_EQ(off.status, c.status);
      EXPECT_EQ(off.err.find("d.deck:"), std::string::npos) << off.err;
      EXPECT_EQ(untimed(off.report), untimed(on.report));
    }
  }

  kel::testing::ScratchDir scratch_{"kelsolve_console"};
  const fs::path dir_ = scratch_.path();
};


const std::string dipole_wire = "GW 1 21 0. 0. -.25 0. 0. .25 .001\n";
const std::string monopole_wire = "GW 1 10 0. 0. 0. 0. 0. .25 .001\n";
const std::string run_dipole = "FR 0 1 0 0 299.8\nEX 0 1 11 0 1.\nXQ\nEN\n";
const std::string run_monopole = "FR 0 1 0 0 299.8\nEX 0 1 1 0 1.\nXQ\nEN\n";


// The mistakes of deck writing that used to stop with a message naming
// neither the line nor the card.
TEST_F(ConsoleRun, StopNamesTheLineTheCardAndWhatWasWrong) {
  const std::vector<Case> cases = {
      {"real in an integer field", "GW 1. 21 0. 0. -.25 0. 0. .25 .001\nGE\nEN\n", 1,
       "2: GW 1. 21 0. 0. -.25 0. 0. .25 .001: I1 '1.' must be a whole number without a decimal point (the first "
       "2 fields of GW are integers)"},
      {"field that is no number", dipole_wire + "GE\nEX 0 1 11 0 1.0.5\nEN\n", 1,
       "4: EX 0 1 11 0 1.0.5: F1 '1.0.5' is not a number"},
      {"segment beyond its tag", dipole_wire + "GE\nFR 0 1 0 0 299.8\nEX 0 1 25 0 1.\nXQ\nEN\n", 1,
       "5: EX 0 1 25 0 1.: tag 1 has 21 segments; segment 25 does not exist"},
      {"tag that no wire has", dipole_wire + "GE\nEX 0 3 1 0 1.\nEN\n", 1,
       "4: EX 0 3 1 0 1.: no segment has tag 3 (tags of this structure: 1)"},
      {"position zero", dipole_wire + "GE\nEX 0 1 0 0 1.\nEN\n", 1,
       "4: EX 0 1 0 0 1.: a segment is named by its tag and its position along the tag, counted from 1; position 0 "
       "names none"},
      {"absolute segment beyond the structure", dipole_wire + "GE\nEX 0 0 30 0 1.\nEN\n", 1,
       "4: EX 0 0 30 0 1.: segment 30 does not exist: the structure has 21 segments"},
      {"load on a missing tag, found at the run", dipole_wire + "GE\nLD 0 7 1 1 10.\n" + run_dipole, 1,
       "4: LD 0 7 1 1 10.: no segment has tag 7 (tags of this structure: 1)"},
      {"missing GE", dipole_wire + run_dipole, 1,
       "3: FR 0 1 0 0 299.8: FR is a program card, but the geometry section has not ended: a GE card must come "
       "before it"},
      {"geometry card after GE", dipole_wire + "GE\nGW 2 5 0. 0. 0. 1. 1. 1. .001\nEN\n", 1,
       "4: GW 2 5 0. 0. 0. 1. 1. 1. .001: GW is a geometry card, but the geometry section ended with the GE card of "
       "line 3"},
      {"unknown program card", dipole_wire + "GE\nZZ 0 7 1 1 10.\nEN\n", 1, "4: ZZ 0 7 1 1 10.: 'ZZ' is not a program card"},
      {"unknown geometry card", "GQ 1 2\nGE\nEN\n", 1, "2: GQ 1 2: 'GQ' is not a geometry card"},
      {"comment card after the comments", dipole_wire + "CM late\nGE\nEN\n", 1,
       "3: CM late: CM is a comment card; the comments of a structure come first and end with one CE card"},
      {"empty line among the program cards", dipole_wire + "GE\n\nEN\n", 1,
       "4: (blank card): a blank card is not a program card (the deck may not hold empty lines)"},
      {"deck without EN", dipole_wire + "GE\nFR 0 1 0 0 299.8\n", 1,
       "4: FR 0 1 0 0 299.8: the deck ends without an EN card after this card"},
      {"deck without GE at its end", dipole_wire, 1,
       "2: GW 1 21 0. 0. -.25 0. 0. .25 .001: the deck ends inside the geometry section: no GE card follows this card"},
      {"tapered wire without GC", "GW 1 5 0. 0. 0. 0. 0. 1. 0.\nGE\nEN\n", 1,
       "2: GW 1 5 0. 0. 0. 0. 0. 1. 0.: a wire of radius 0 is tapered and must be followed by a GC card"},
      {"segment of no length", "GW 1 1 0. 0. 1. 0. 0. 1. .001\nGE\nEN\n", 1,
       "2: GW 1 1 0. 0. 1. 0. 0. 1. .001: segment 1 has no length (its two ends are one point)"},
      {"wire below the ground of GE 1", dipole_wire + "GE 1\nEN\n", 1,
       "2: GW 1 21 0. 0. -.25 0. 0. .25 .001: segment 1 goes below the ground plane that GE asks for"},
      {"frequency of the sweep below zero", dipole_wire + "GE\nFR 0 3 0 0 10. -10.\nEX 0 1 11 0 1.\nXQ\nEN\n", 1,
       "4: FR 0 3 0 0 10. -10.: a frequency of the sweep is zero or negative"},
      {"arc beyond a full turn", "GA 1 5 1. 0. 400. .001\nGE\nEN\n", 1,
       "2: GA 1 5 1. 0. 400. .001: the arc spans more than 360 degrees"},
      {"wire in the plane of its reflection", "GW 1 5 -.5 0. 0. .5 0. 0. .001\nGX 0 10\nGE\nEN\n", 1,
       "3: GX 0 10: an element lies in a plane of symmetry, where its reflected copy would lie on it"},
      {"radial screen on the Sommerfeld ground", "GW 1 5 0. 0. .1 0. 0. .5 .001\nGE\nGN 2 4 0 0 13. .005 .2 .001\nEN\n",
       1, "4: GN 2 4 0 0 13. .005 .2 .001: a radial-wire screen (I2) cannot be used with the Sommerfeld ground (GN 2)"},
      {"Sommerfeld ground without its grid file",
       "GW 1 5 0. 0. .1 0. 0. .5 .001\nGE 1\nGN 2 0 0 0 13. .005\nFR 0 1 0 0 10.\nEX 0 1 1 0 1.\nXQ\nEN\n", 1,
       "4: GN 2 0 0 0 13. .005: the Sommerfeld ground needs the grid file fort.21, made by kelgrid for this ground and "
       "frequency"},
      {"structure of nothing", "GE\nFR 0 1 0 0 299.8\nXQ\nEN\n", 1, "2: GE: the geometry section defines no wire and no patch"},
  };
  check_cases(cases);
}

// One case per warning; the run goes on with its exit status.
TEST_F(ConsoleRun, WarningsNameTheCardOfTheTrap) {
  const std::string dup_gw = dipole_wire + dipole_wire;
  const std::vector<Case> cases = {
      {"frequency without a decimal point", dipole_wire + "GE\nFR 0 1 0 0 300\nEX 0 1 11 0 1.\nXQ\nEN\n", 0,
       "4: warning: FR 0 1 0 0 300: F1 '300' is read as 0.03 (a real field without a decimal point has four implied "
       "decimals: write 300. for 300)"},
      {"exponent without a decimal point", "GW 1 21 0. 0. -.25 0. 0. .25 1E-3\nGE\nEN\n", 0,
       "2: warning: GW 1 21 0. 0. -.25 0. 0. .25 1E-3: F7 '1E-3' is read as 1E-07 (a real field without a decimal "
       "point has four implied decimals: write 1.E-3 for 1E-3)"},
      {"dielectric constant below 1", monopole_wire + "GE 1\nGN 0 0 0 0 13 .005\n" + run_monopole, 0,
       "4: warning: GN 0 0 0 0 13 .005: the relative dielectric constant 0.0013 is below 1, which no ground has"},
      {"radius above 0.01 wavelength", "GW 1 21 0. 0. -.25 0. 0. .25 .05\nGE\n" + run_dipole, 0,
       "2: warning: GW 1 21 0. 0. -.25 0. 0. .25 .05: the radius of segment 1 is 0.05 wavelength at 299.8 MHz, the "
       "highest frequency of the FR card of line 4: the thin-wire approximation needs radii below 0.01 wavelength"},
      {"segment shorter than 2 radii", "GW 1 21 0. 0. -.25 0. 0. .25 .05\nGE\n" + run_dipole, 0,
       "2: warning: GW 1 21 0. 0. -.25 0. 0. .25 .05: segment 1 is 0.4762 radii long (length 0.02381 m, radius 0.05 "
       "m): the thin-wire kernels need segments of at least 2 radii"},
      {"segment above 0.1 wavelength at the top of the sweep",
       "GW 1 5 0. 0. -.25 0. 0. .25 .001\nGE\nFR 0 3 0 0 299.8 100.\nEX 0 1 3 0 1.\nXQ\nEN\n", 0,
       "2: warning: GW 1 5 0. 0. -.25 0. 0. .25 .001: segment 2 is 0.1667 wavelength long at 499.8 MHz, the highest "
       "frequency of the FR card of line 4: segments should stay below 0.1 wavelength"},
      {"inverted-V leg 2 mm off the feed",
       "GW 1 5 0. 0. 0. 0. 0. .1 .001\nGW 2 5 0. 0.002 .1 .15 0. 0. .001\nGW 3 5 0. 0. .1 -.15 0. 0. .001\nGE\n"
       "FR 0 1 0 0 299.8\nEX 0 1 1 0 1.\nXQ\nEN\n",
       0,
       "3: warning: GW 2 5 0. 0.002 .1 .15 0. 0. .001: the end (0, 0.002, 0.1) of segment 6 is 0.002 m from segment "
       "5 (line 2) but is not joined to it: wires join only where their ends meet"},
      {"wire end on the middle of a segment",
       dipole_wire + "GW 2 5 0. 0. .005 .2 0. .005 .001\nGE\n" + run_dipole, 0,
       "3: warning: GW 2 5 0. 0. .005 .2 0. .005 .001: the end (0, 0, 0.005) of segment 22 lies on segment 11 "
       "(line 2) but is not joined to it: wires join only where their ends meet"},
      {"the same wire twice", dup_gw + "GE\n" + run_dipole, 0,
       "2: warning: GW 1 21 0. 0. -.25 0. 0. .25 .001: this wire duplicates the wire of line 3 (every segment "
       "coincides)"},
      {"negative input power of a duplicated wire", dup_gw + "GE\n" + run_dipole, 0,
       "7: warning: XQ: the input power is negative (-1.424 W) at 299.8 MHz: the model is broken (wires on one "
       "another, or segments shorter than their radius?)"},
      {"a wire over half of another", dipole_wire + "GW 2 10 0. 0. 0. 0. 0. .25 .001\nGE\n" + run_dipole, 0,
       "2: warning: GW 1 21 0. 0. -.25 0. 0. .25 .001: 20 of its segments lie on segments of the wire of line 3: the "
       "wires overlap"},
      {"junction of radii 10 to 1",
       "GW 1 5 0. 0. -.25 0. 0. 0. .001\nGW 2 5 0. 0. 0. 0. 0. .25 .01\nGE\nFR 0 1 0 0 299.8\nEX 0 1 5 0 1.\nXQ\n"
       "EN\n",
       0,
       "2: warning: GW 1 5 0. 0. -.25 0. 0. 0. .001: segment 5 (radius 0.001 m) is joined to segment 6 (line 3, "
       "radius 0.01 m), radii 10 to 1: such junctions need the extended kernel (EK card)"},
      {"GE ground flag without GN", monopole_wire + "GE 1\n" + run_monopole, 0,
       "3: warning: GE 1: GE 1 marks a ground plane, but no GN card gives a ground: the structure is solved in free "
       "space"},
      {"wire on the ground without the GE join", monopole_wire + "GE\nGN 1\n" + run_monopole, 0,
       "2: warning: GW 1 10 0. 0. 0. 0. 0. .25 .001: segment 1 ends on the ground, but GE 0 (line 3) does not join "
       "wires to the ground: the current at that end is held at zero; use GE 1"},
      {"wire below the ground of GN", dipole_wire + "GE\nGN 1\n" + run_dipole, 0,
       "2: warning: GW 1 21 0. 0. -.25 0. 0. .25 .001: segment 1 lies below the ground plane z = 0"},
      {"wire on a reflection-coefficient ground", monopole_wire + "GE 1\nGN 0 0 0 0 13. .005\n" + run_monopole, 0,
       "2: warning: GW 1 10 0. 0. 0. 0. 0. .25 .001: segment 1 touches the ground, which the reflection-coefficient "
       "ground (GN 0) cannot take: it weights the image by plane-wave reflection coefficients, which do not hold at "
       "the surface; use GN 2 (Sommerfeld), a radial-wire screen, or GN 1 (perfect ground)"},
  };
  check_cases(cases);
}

// A warning is said once for its card, however often the card's structure
// is run; the fixes of the traps above are silent.
TEST_F(ConsoleRun, WarningsOncePerCardAndNoneForTheFixedDecks) {
  const Console twice = run("CE\n" + dipole_wire + "GE\nFR 0 1 0 0 300\nEX 0 1 11 0 1.\nXQ\nXQ\nRP 0 1 1 1000 90. 0.\nEN\n");
  EXPECT_EQ(lines_of(twice.err).size(), 1u) << twice.err;
  const std::vector<std::string> fixed = {
      dipole_wire + "GE\nFR 0 1 0 0 300.\nEX 0 1 11 0 1.\nXQ\nEN\n",
      "GW 1 5 0. 0. 0. 0. 0. .1 .001\nGW 2 5 0. 0. .1 .15 0. 0. .001\nGW 3 5 0. 0. .1 -.15 0. 0. .001\nGE\n" +
          run_monopole,
      "GW 1 5 0. 0. -.25 0. 0. 0. .001\nGW 2 5 0. 0. 0. 0. 0. .25 .01\nGE\nEK\nFR 0 1 0 0 299.8\nEX 0 1 5 0 1.\nXQ\n"
      "EN\n",
      monopole_wire + "GE 1\nGN 1\n" + run_monopole,
      monopole_wire + "GE 1\nGN 0 4 0 0 13. .005 .25 .001\n" + run_monopole,  // radial-wire screen
  };
  for (const std::string& deck : fixed) {
    const Console c = run("CE\n" + deck, "KELVANE_SUMMARY=0");
    EXPECT_EQ(c.status, 0) << deck;
    EXPECT_EQ(c.err, "") << deck;
  }
}

// Every example and every golden deck runs without a word on standard
// error.
TEST_F(ConsoleRun, ExampleAndGoldenDecksGiveNoWarning) {
  std::vector<fs::path> decks;
  for (const char* dir : {"examples", "tests/control/golden"})
    for (const auto& e : fs::directory_iterator(fs::path(KEL_SOURCE_DIR) / dir))
      if (e.path().extension() == ".deck") decks.push_back(e.path());
  ASSERT_GE(decks.size(), 10u);
  for (const fs::path& deck : decks) {
    fs::path grid = deck;
    grid.replace_extension(".grid");
    std::string before;
    if (fs::exists(grid)) before = "'" + std::string(KELGRID_PATH) + "' < '" + grid.string() + "' > /dev/null 2>&1 &&";
    const Console c = run_file(deck, "", before);
    EXPECT_EQ(c.status, 0) << deck;
    EXPECT_EQ(c.err, "") << deck;
  }
}

}  // namespace

namespace {

// The worked decks of the README's card reference run to their end without
// a warning (a Sommerfeld deck after kelgrid has made its grid).
TEST_F(ConsoleRun, ReadmeWorkedDecksRunWithoutWarning) {
  const std::string readme = read_file(fs::path(KEL_SOURCE_DIR) / "README.md");
  const std::regex block("```deck\n([^`]*)```");
  int n = 0;
  for (std::sregex_iterator it(readme.begin(), readme.end(), block), end; it != end; ++it, ++n) {
    const std::string deck = (*it)[1];
    SCOPED_TRACE(deck);
    std::string before;
    std::smatch gn, fr;
    if (std::regex_search(deck, gn, std::regex("\nGN 2 0 0 0 ([^ ]+) ([^ \n]+)")) &&
        std::regex_search(deck, fr, std::regex("\nFR 0 1 0 0 ([^ \n]+)")))
      before = "echo '" + gn[1].str() + " " + gn[2].str() + " " + fr[1].str() + " 0' | '" + KELGRID_PATH +
               "' > /dev/null &&";
    write_file(dir_ / "d.deck", deck);
    const Console c = run_file("d.deck", "", before);
    EXPECT_EQ(c.status, 0) << c.out;
    EXPECT_EQ(c.err, "");
  }
  EXPECT_GE(n, 5);
}

// --help and --version answer on standard output with status 0 and touch
// no file; other single arguments still get the usage stop.
TEST_F(ConsoleRun, HelpAndVersion) {
  for (const char* arg : {"--help", "--version"}) {
    const Console c = run_args(arg);
    EXPECT_EQ(c.status, 0) << arg;
    EXPECT_EQ(c.err, "") << arg;
    EXPECT_FALSE(fs::exists(dir_ / "out.txt")) << arg;
  }
  const std::string help = run_args("--help").out;
  for (const char* part : {"usage: kelsolve DECK REPORT", "CM ..., ended by one CE card", "ended by GE",
                           "four implied decimals", "README.md", "KELVANE_SUMMARY=0"})
    EXPECT_NE(help.find(part), std::string::npos) << part;
  EXPECT_EQ(run_args("--version").out, "kelsolve (Kelvane) 2.1.N\n");
  const Console other = run_args("--helpful");
  EXPECT_EQ(other.status, 1);
  EXPECT_EQ(other.out, " USE: KELSOLVE.EXE <IN-FILE OUT-FILE> \n");
}

}  // namespace

namespace {

// The E-format numbers of a report line, in order.
std::vector<double> e_numbers(const std::string& line) {
  static const std::regex e("[-+]?[0-9]\\.[0-9]+E[-+][0-9]{2}");
  std::vector<double> out;
  for (std::sregex_iterator it(line.begin(), line.end(), e), end; it != end; ++it) out.push_back(std::stod(it->str()));
  return out;
}

// The report's input impedances (one per ANTENNA INPUT PARAMETERS table),
// efficiencies and the largest TOTAL gain of its pattern table with the
// direction.
struct ReportValues {
  std::vector<std::pair<double, double>> z;
  std::vector<double> efficiency;
  double max_gain = -1e9, theta = 0, phi = 0;
};

ReportValues report_values(const std::string& report) {
  ReportValues v;
  const std::vector<std::string> l = lines_of(report);
  bool pattern = false;
  for (std::size_t k = 0; k < l.size(); ++k) {
    if (l[k].find("ANTENNA INPUT PARAMETERS") != std::string::npos && k + 4 < l.size()) {
      const std::vector<double> n = e_numbers(l[k + 4]);
      if (n.size() >= 6) v.z.push_back({n[4], n[5]});
    }
    if (l[k].find("EFFICIENCY    =") != std::string::npos) v.efficiency.push_back(std::stod(l[k].substr(l[k].find('=') + 1)));
    if (l[k].find("- - - RADIATION PATTERNS - - -") != std::string::npos) pattern = true;
    if (pattern && l[k].size() > 40 && l[k].find("LINEAR") != std::string::npos) {
      const double theta = std::stod(l[k].substr(1, 7)), phi = std::stod(l[k].substr(8, 9)),
                   total = std::stod(l[k].substr(36, 8));
      if (total > v.max_gain) v = {v.z, v.efficiency, total, theta, phi};
    }
  }
  return v;
}

// The summary line of each frequency repeats the report's input impedance
// and efficiency, and the pattern's largest gain with its direction; it is
// silent under KELVANE_SUMMARY=0, which changes neither the report nor the
// exit status.
TEST_F(ConsoleRun, FrequencySummaryAgreesWithTheReport) {
  const std::regex summary(
      "([0-9.]+) MHz: Z\\(seg ([0-9]+)\\) = (-?[0-9.]+) ([-+]) j([0-9.]+) ohm, VSWR ([0-9.]+|inf) \\(50 ohm\\)"
      "(; max gain (-?[0-9.]+) dBi at theta ([-0-9.]+), phi ([-0-9.]+))?; efficiency (-?[0-9.]+) %");
  for (const char* name : {"dipole.deck", "loaded_dipole.deck", "tl_dipole.deck", "yagi.deck", "monopole.deck"}) {
    SCOPED_TRACE(name);
    const fs::path deck = fs::path(KEL_SOURCE_DIR) / "examples" / name;
    const Console on = run_file(deck);
    const Console off = run_file(deck, "KELVANE_SUMMARY=0");
    EXPECT_EQ(on.status, 0);
    EXPECT_EQ(off.status, 0);
    EXPECT_EQ(off.out, "");
    EXPECT_EQ(untimed(off.report), untimed(on.report));
    const ReportValues r = report_values(on.report);
    const std::vector<std::string> lines = lines_of(on.out);
    ASSERT_EQ(lines.size(), r.z.size()) << on.out;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(lines[k], m, summary)) << lines[k];
      const double re = std::stod(m[3]), im = (m[4] == "-" ? -1 : 1) * std::stod(m[5]);
      EXPECT_NEAR(re, r.z[k].first, 0.005 + 1e-5 * std::abs(r.z[k].first)) << lines[k];
      EXPECT_NEAR(im, r.z[k].second, 0.005 + 1e-5 * std::abs(r.z[k].second)) << lines[k];
      const double zr = r.z[k].first, zi = r.z[k].second;
      const double g = std::hypot(zr - 50, zi) / std::hypot(zr + 50, zi);
      EXPECT_NEAR(std::stod(m[6]), (1 + g) / (1 - g), 0.006) << lines[k];
      EXPECT_NEAR(std::stod(m[11]), r.efficiency[k], 0.051) << lines[k];
      if (std::string(name) == "yagi.deck") {
        ASSERT_TRUE(m[7].matched) << lines[k];
        EXPECT_NEAR(std::stod(m[8]), r.max_gain, 0.006);
        EXPECT_EQ(std::stod(m[9]), r.theta);
        EXPECT_EQ(std::stod(m[10]), r.phi);
      } else {
        EXPECT_FALSE(m[7].matched) << "no pattern requested: " << lines[k];
      }
    }
  }
}

}  // namespace
