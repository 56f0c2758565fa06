// Program entry: file selection, the banner and comment block, the card
// echo line, the run-time line and the exit status, checked on the built
// program run in a scratch directory.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "shared/stop.hpp"
#include "solver/control/entry.hpp"
#include "tests/report_text.hpp"
#include "tests/scratch_dir.hpp"

namespace fs = std::filesystem;

namespace {

using kel::testing::lines_of;
using kel::testing::read_file;
using kel::testing::write_file;

// A fresh scratch directory per test, removed afterwards.
class ProgramRun : public ::testing::Test {
 protected:

  // Runs kelsolve in the scratch directory; returns the exit status and
  // keeps the console output in console_.
  // `shell` runs first in the same shell (e.g. a file-size limit).
  int run(const std::string& args, const std::string& env = "", const std::string& stdin_text = "",
          const std::string& shell = "") {
    write_file(dir_ / "stdin.txt", stdin_text);
    const int status = scratch_.run(KELSOLVE_PATH, args, shell + " env -u FOR005 -u FOR006 " + env,
                                    "< stdin.txt > console.txt 2>&1");
    console_ = read_file(dir_ / "console.txt");
    return status;
  }

  kel::testing::ScratchDir scratch_{"kelsolve_entry"};
  const fs::path dir_ = scratch_.path();
  std::string console_;
};

const std::string stars = "************************************";

// The report page head: new page, banner and comment heading.
std::vector<std::string> page_head() {
  return {"1",
          "",
          "",
          "",
          std::string(33, ' ') + stars,
          "",
          std::string(36, ' ') + "KELVANE",
          "",
          std::string(33, ' ') + "************* ver. 2.1.N **************",
          "",
          "",
          "",
          "",
          std::string(37, ' ') + "- - - - COMMENTS - - - -",
          "",
          ""};
}

// A comment line: 25 blanks, then card columns 3-78 (76 characters).
std::string comment_line(const std::string& columns_3_on) {
  std::string text = columns_3_on;
  text.resize(76, ' ');
  return std::string(25, ' ') + text;
}

TEST_F(ProgramRun, BannerCommentsEchoAndRunTime) {
  write_file(dir_ / "in.deck",
             "cm First comment\n"
             "ce  second, lower-case label\n"
             "GW 1 1 0 0 0 0 0 1. .01\n"
             "GE\n"
             "FR 0 1 0 0 299.8 -1.5E-3\n"
             "EN\n");
  ASSERT_EQ(run("in.deck out.txt"), 0) << console_;
  std::vector<std::string> expected = page_head();
  expected.push_back(comment_line(" First comment"));
  expected.push_back(comment_line("  second, lower-case label"));
  // The geometry section: one segment from the origin to z = 1 m.
  for (const std::string& l : std::vector<std::string>{
           "", "", "", "", std::string(33, ' ') + "- - - STRUCTURE SPECIFICATION - - -", "",
           std::string(38, ' ') + "COORDINATES MUST BE INPUT IN",
           std::string(37, ' ') + "METERS OR BE SCALED TO METERS",
           std::string(37, ' ') + "BEFORE  STRUCTURE INPUT IS ENDED", "", "",
           "  WIRE" + std::string(79, ' ') + "NO. OF    FIRST  LAST     TAG",
           "  NO.        X1         Y1         Z1          X2         Y2         Z2      RADIUS   SEG.     "
           "SEG.   SEG.     NO.",
           "     1   0.00000    0.00000    0.00000    0.00000    0.00000    1.00000    0.01000       1        1"
           "     1       1",
           "", "   TOTAL SEGMENTS USED=    1     NO. SEG. IN SYMMETRIC CELL=    1     SYMMETRY FLAG=  0", "",
           "", "         - MULTIPLE WIRE JUNCTIONS -", " JUNCTION    SEGMENTS  (- FOR END 1,  + FOR END 2)",
           "  NONE", "", "", "", "", std::string(33, ' ') + "- - - - SEGMENTATION DATA - - - -", "",
           std::string(40, ' ') + "COORDINATES IN METERS", "",
           std::string(25, ' ') + "I+ AND I- INDICATE THE SEGMENTS BEFORE AND AFTER I", "", "",
           "  SEG.   COORDINATES OF SEG. CENTER     SEG.     ORIENTATION ANGLES    WIRE    CONNECTION DATA   TAG",
           "  NO.       X         Y         Z       LENGTH     ALPHA     BETA      RADIUS    I-   I    I+    NO.",
           "     1   0.00000   0.00000   0.50000   1.00000   90.00000   0.00000   0.01000     0    1    0      1"})
    expected.push_back(l);
  // The program-card section starts with six empty lines.
  for (int k = 0; k < 6; ++k) expected.push_back("");
  std::vector<std::string> tail;
  tail.push_back(
      " ***** DATA CARD NO.  1   FR   0     1     0     0  2.99800E+02 -1.50000E-03  0.00000E+00  0.00000E+00  "
      "0.00000E+00  0.00000E+00");
  tail.push_back(
      " ***** DATA CARD NO.  2   EN   0     0     0     0  0.00000E+00  0.00000E+00  0.00000E+00  0.00000E+00  "
      "0.00000E+00  0.00000E+00");
  tail.push_back("");
  const std::vector<std::string> got = lines_of(read_file(dir_ / "out.txt"));
  ASSERT_EQ(got.size(), expected.size() + tail.size() + 1);
  for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(got[k], expected[k]) << "line " << k + 1;
  const std::size_t tail_start = got.size() - 1 - tail.size();
  for (std::size_t k = 0; k < tail.size(); ++k)
    EXPECT_EQ(got[tail_start + k], tail[k]) << "line " << tail_start + k + 1;
  // " RUN TIME =" and an F10.3 field.
  ASSERT_EQ(got.back().size(), 21u);
  EXPECT_EQ(got.back().substr(0, 11), " RUN TIME =");
  EXPECT_EQ(got.back()[17], '.');
}

TEST_F(ProgramRun, TwoStructuresPrintTwoBanners) {
  write_file(dir_ / "in.deck",
             "CE one\nGW 1 1 0 0 0 0 0 1. .01\nGE\nNX\n"
             "CM two\nCE two, second card\nGW 1 1 0 0 0 0 0 1. .01\nGE\nEN\n");
  ASSERT_EQ(run("in.deck out.txt"), 0) << console_;
  const std::vector<std::string> got = lines_of(read_file(dir_ / "out.txt"));
  int banners = 0, new_pages = 0;
  for (const std::string& l : got) {
    banners += l == std::string(36, ' ') + "KELVANE";
    new_pages += l == "1";
  }
  EXPECT_EQ(banners, 2);
  EXPECT_EQ(new_pages, 2);
  // The card count restarts with each structure.
  int first_cards = 0;
  for (const std::string& l : got) first_cards += l.rfind(" ***** DATA CARD NO.  1   ", 0) == 0;
  EXPECT_EQ(first_cards, 2);
}

TEST_F(ProgramRun, IncorrectCommentLabelStops) {
  write_file(dir_ / "in.deck", "CM fine\nGW 1 1 0 0 0 0 0 1. .01\nGE\nEN\n");
  EXPECT_EQ(run("in.deck out.txt"), 1);
  const std::vector<std::string> got = lines_of(read_file(dir_ / "out.txt"));
  ASSERT_GE(got.size(), 5u);
  // The offending card's text is printed before the message.
  EXPECT_EQ(got[got.size() - 5], comment_line(" 1 1 0 0 0 0 0 1. .01"));
  EXPECT_EQ(got[got.size() - 4], "");
  EXPECT_EQ(got[got.size() - 3], "");
  EXPECT_EQ(got[got.size() - 2], "");
  EXPECT_EQ(got.back(), std::string(10, ' ') + "INCORRECT LABEL FOR A COMMENT CARD");
}

TEST_F(ProgramRun, FileSelectionFailures) {
  write_file(dir_ / "in.deck", "CE\nGE\nEN\n");
  write_file(dir_ / "exists.txt", "keep me");
  fs::create_directory(dir_ / "deck.dir");
  struct Row {
    std::string args;
    std::string console;
  };
  const std::vector<Row> rows = {
      {"in.deck", " USE: KELSOLVE.EXE <IN-FILE OUT-FILE> \n"},
      {"missing.deck out.txt", " GETFILE - ERROR IN OPENING INPUT FILE\n"},
      {"in.deck exists.txt", " GETFILE - ERROR IN OPENING OUTPUT FILE\n"},
      {"in.deck no-such-dir/out.txt", " GETFILE - ERROR IN OPENING OUTPUT FILE\n"},
      // A directory holds no cards; no report is created for it.
      {"deck.dir out.txt", " GETFILE - ERROR IN OPENING INPUT FILE\n"},
      {". out.txt", " GETFILE - ERROR IN OPENING INPUT FILE\n"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(run(r.args), 1) << r.args;
    EXPECT_EQ(console_, r.console) << r.args;
  }
  EXPECT_EQ(read_file(dir_ / "exists.txt"), "keep me");
  EXPECT_FALSE(fs::exists(dir_ / "out.txt"));
}

TEST_F(ProgramRun, SecondRunWithTheSameReportFails) {
  write_file(dir_ / "in.deck", "CE\nGE\nEN\n");
  ASSERT_EQ(run("in.deck out.txt"), 0) << console_;
  const std::string first = read_file(dir_ / "out.txt");
  EXPECT_EQ(run("in.deck out.txt"), 1);
  EXPECT_EQ(console_, " GETFILE - ERROR IN OPENING OUTPUT FILE\n");
  EXPECT_EQ(read_file(dir_ / "out.txt"), first);
}

// A deck with a plot request: the currents of a 9-segment dipole as
// magnitude and phase, one record per segment.
const std::string plot_deck =
    "CE plot\nGW 1 9 0. 0. -.25 0. 0. .25 .001\nGE\nPL 1 2 0 0\nFR 0 1 0 0 299.8 0.\nEX 0 1 5 0 1.\nXQ\nEN\n";

// The last line of a report that ran to its EN card.
bool ends_with_run_time(const std::string& report) {
  const std::vector<std::string> l = lines_of(report);
  return !l.empty() && l.back().rfind(" RUN TIME =", 0) == 0;
}

// A write that fails (file-size limit, full device) ends the run with a
// message naming the file and the reason, and a non-zero status, whether it
// fails while the run writes or only when the last buffered lines go out at
// the close.
TEST_F(ProgramRun, FailedWritesOfTheReportAndThePlotFileStopTheRun) {
  std::string dipole_with_plot = read_file(fs::path(KEL_SOURCE_DIR) / "examples" / "dipole.deck");
  const std::size_t ex = dipole_with_plot.find("\nEX ");
  ASSERT_NE(ex, std::string::npos);
  dipole_with_plot.insert(ex + 1, "PL 1 2 0 0\n");  // 11 frequencies x 21 segments: 231 records
  // The shell ignores the file-size signal so that the write itself fails;
  // its limit counts 512-byte blocks.
  const std::string limit_2048 = "trap '' XFSZ; ulimit -f 4;";
  const std::string limit_512 = "trap '' XFSZ; ulimit -f 1;";
  const std::string full_plot = "ln -s /dev/full FOR008.DAT &&";
  const std::string report_failed = " ERROR WRITING THE REPORT FILE out.txt: File too large\n";
  const std::string plot_failed = " ERROR WRITING THE PLOT FILE FOR008.DAT: No space left on device\n";
  struct Row {
    const char* what;
    std::string deck, shell, console;
    bool report_complete;
  };
  const std::vector<Row> rows = {
      {"report of 49 kB, cut while written", dipole_with_plot, limit_2048, report_failed, false},
      {"report of 1 kB, fails at the close", "CE\nGE\nEN\n", limit_512, report_failed, false},
      {"plot of 7 kB, cut while written", dipole_with_plot, full_plot, plot_failed, false},
      {"plot of 288 bytes, fails at the close", plot_deck, full_plot, plot_failed, true},
  };
  for (const Row& r : rows) {
    fs::remove(dir_ / "out.txt");
    fs::remove(dir_ / "FOR008.DAT");
    write_file(dir_ / "in.deck", r.deck);
    // The summary of the frequencies solved before the failure is not part
    // of what is checked here.
    EXPECT_EQ(run("in.deck out.txt", "KELVANE_SUMMARY=0", "", r.shell), 1) << r.what;
    EXPECT_EQ(console_, r.console) << r.what;
    EXPECT_EQ(ends_with_run_time(read_file(dir_ / "out.txt")), r.report_complete) << r.what;
  }
  // The same decks without the failure run to the end.
  for (const std::string& deck : {dipole_with_plot, plot_deck}) {
    fs::remove(dir_ / "out.txt");
    fs::remove(dir_ / "FOR008.DAT");
    write_file(dir_ / "in.deck", deck);
    EXPECT_EQ(run("in.deck out.txt"), 0) << console_;
    EXPECT_TRUE(ends_with_run_time(read_file(dir_ / "out.txt")));
  }
}

// The plot file never overwrites the deck or the report, whether it has
// their name or reaches them through a symbolic or a hard link: the run
// stops at its first plot record and nothing is written to the plot file.
TEST_F(ProgramRun, PlotFileThatIsTheDeckOrTheReportIsRefused) {
  struct Row {
    const char* what;
    std::string deck_name, args, shell, console;
  };
  const std::string deck_msg = " ERROR - THE PLOT FILE FOR008.DAT IS THE INPUT DECK ";
  const std::string report_msg = " ERROR - THE PLOT FILE FOR008.DAT IS THE REPORT FILE ";
  const char* tail = "; NOTHING WRITTEN TO IT\n";
  const std::vector<Row> rows = {
      {"deck named FOR008.DAT", "FOR008.DAT", "FOR008.DAT out.txt", "", deck_msg + "FOR008.DAT" + tail},
      {"symbolic link to the deck", "in.deck", "in.deck out.txt", "ln -s in.deck FOR008.DAT &&",
       deck_msg + "in.deck" + tail},
      {"hard link to the deck", "in.deck", "in.deck out.txt", "ln in.deck FOR008.DAT &&",
       deck_msg + "in.deck" + tail},
      {"report named FOR008.DAT", "in.deck", "in.deck FOR008.DAT", "", report_msg + "FOR008.DAT" + tail},
      {"link to the report, made before the report", "in.deck", "in.deck out.txt",
       "ln -s out.txt FOR008.DAT &&", report_msg + "out.txt" + tail},
  };
  const std::regex plot_record(R"(.*\d\.\d{8}E[+-]\d\d.*)");
  for (const Row& r : rows) {
    for (const char* f : {"in.deck", "FOR008.DAT", "out.txt"}) fs::remove(dir_ / f);
    write_file(dir_ / r.deck_name, plot_deck);
    EXPECT_EQ(run(r.args, "", "", r.shell), 1) << r.what;
    EXPECT_EQ(console_, r.console) << r.what;
    EXPECT_EQ(read_file(dir_ / r.deck_name), plot_deck) << r.what;
    const std::string report = read_file(dir_ / (r.args.ends_with("FOR008.DAT") ? "FOR008.DAT" : "out.txt"));
    EXPECT_NE(report.find("DATA CARD NO."), std::string::npos) << r.what;
    for (const std::string& line : lines_of(report)) EXPECT_FALSE(std::regex_match(line, plot_record)) << line;
  }
  // Any other file of that name is replaced by the plot records.
  for (const char* f : {"in.deck", "FOR008.DAT", "out.txt"}) fs::remove(dir_ / f);
  write_file(dir_ / "in.deck", plot_deck);
  write_file(dir_ / "FOR008.DAT", "old plot\n");
  ASSERT_EQ(run("in.deck out.txt"), 0) << console_;
  const std::vector<std::string> plot = lines_of(read_file(dir_ / "FOR008.DAT"));
  ASSERT_EQ(plot.size(), 9u);
  EXPECT_TRUE(std::regex_match(plot[0], plot_record)) << plot[0];
}

TEST_F(ProgramRun, NamesFromTheEnvironmentOrTheConsole) {
  write_file(dir_ / "in.deck", "CE\nGE\nEN\n");
  // Both variables set: no prompt.
  ASSERT_EQ(run("", "FOR005=in.deck FOR006=env.txt"), 0) << console_;
  EXPECT_EQ(console_, "");
  EXPECT_TRUE(fs::exists(dir_ / "env.txt"));

  // Only FOR005 set: both names are asked for; a blank answer repeats the
  // prompt.
  const std::string in_prompt = " ENTER DATA INPUT FILENAME [HIT RETURN FOR TERMINAL INPUT] : \n     >";
  const std::string out_prompt = " ENTER DATA OUTPUT FILENAME [HIT RETURN FOR TERMINAL OUTPUT] : \n     >";
  ASSERT_EQ(run("", "FOR005=in.deck", "\n   \nin.deck\nasked.txt\n"), 0) << console_;
  EXPECT_EQ(console_, in_prompt + in_prompt + in_prompt + out_prompt);
  EXPECT_TRUE(fs::exists(dir_ / "asked.txt"));

  // The console input ends before a name is given: the run stops.
  EXPECT_EQ(run("", "", "in.deck\n"), 1);
  EXPECT_EQ(console_, in_prompt + out_prompt + " GETFILE - ERROR IN OPENING OUTPUT FILE\n");
}

// The comment store keeps the first four comments and the last one.
TEST(CommentBlock, StoreKeepsFirstFourAndTheLast) {
  kel::Deck deck(std::string("CM c1\nCM c2\nCM c3\nCM c4\nCM c5\nCE c6\n"));
  kel::Report report;
  kel::Session s(deck, report);
  kel::comment_block(s);
  EXPECT_EQ(s.comments.comment_count, 5);
  const char* kept[] = {" c1", " c2", " c3", " c4", " c6"};
  for (int k = 0; k < 5; ++k) {
    std::string expected = kept[k];
    expected.resize(76, ' ');
    EXPECT_EQ(s.comments.lines[static_cast<std::size_t>(k)], expected);
  }
  // All six are printed.
  int printed = 0;
  for (const std::string& l : lines_of(report.text())) printed += l.rfind(std::string(25, ' ') + " c", 0) == 0;
  EXPECT_EQ(printed, 6);
}

// Card echo, (1X, '***** DATA CARD NO.', I3, 3X, A2, 1X, I3, 3(1X, I5),
// 6(1X, 1P, E12.5)): values too wide for their field print as asterisks,
// reals in exponent form with one digit before the point.
TEST(CardEcho, FieldsTooWideAndExponentForms) {
  kel::Deck deck(std::string{});
  kel::Report report;
  kel::Session s(deck, report);
  kel::ProgramCard card;
  card.mnemonic = "LD";
  card.i = {1000, -1234, -12345, 99999};
  card.r = {-2.5f, 1.5e30f, 1.0e-30f, 0.0f, 123.456f, -0.000123456f};
  s.program_card_count = 7;
  kel::card_echo(s, card);
  s.program_card_count = 1000;
  card.mnemonic = "EX";
  card.i = {-99, 0, 1, -1};
  card.r = {};
  kel::card_echo(s, card);
  EXPECT_EQ(report.text(),
            " ***** DATA CARD NO.  7   LD *** -1234 ***** 99999 -2.50000E+00  1.50000E+30  1.00000E-30"
            "  0.00000E+00  1.23456E+02 -1.23456E-04\n"
            " ***** DATA CARD NO.***   EX -99     0     1    -1  0.00000E+00  0.00000E+00  0.00000E+00"
            "  0.00000E+00  0.00000E+00  0.00000E+00\n");
}

TEST(CommentBlock, EndOfFileStops) {
  kel::Deck deck(std::string("CM only\n"));
  kel::Report report;
  kel::Session s(deck, report);
  EXPECT_THROW(kel::comment_block(s), kel::RunStop);
}

}  // namespace
