// Patterns and near fields computed on several threads against one thread:
// the report (with the integration notes, the normalised gains and the
// average), the plot file and the point where a run stops are the same.
// The structures are large enough for the fields to be shared among threads.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "shared/stop.hpp"
#include "shared/threads.hpp"
#include "tests/control/deck_runner.hpp"
#include "tests/ground_grid.hpp"
#include "tests/report_text.hpp"

namespace kel {
namespace {

namespace fs = std::filesystem;

// The report without its timing lines, which no two runs share.
std::string untimed(const std::string& report) {
  std::string out;
  for (const std::string& l : testing::lines_of(report))
    if (l.find("FILL=") == std::string::npos && l.find("RUN TIME") == std::string::npos &&
        l.find("CP TIME") == std::string::npos)
      out += l + '\n';
  return out;
}

struct Outcome {
  std::string report, plot, stop;
};

// Runs the deck in `dir` (where the plot file goes and fort.21 is found).
Outcome run_in(const fs::path& dir, const std::string& text) {
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  fs::remove("FOR008.DAT");
  Outcome out;
  {
    Deck deck(text);
    Report report;
    Session s(deck, report);
    try {
      run_deck(s);
    } catch (const RunStop& stop) {
      out.stop = stop.console.empty() ? "(stopped)" : stop.console;
    }
    s.plot.close();
    out.report = untimed(report.text());
  }
  if (fs::exists("FOR008.DAT")) out.plot = testing::read_file("FOR008.DAT");
  fs::current_path(old);
  return out;
}

struct Case {
  const char* what;
  std::string deck;
  bool sommerfeld = false;
  bool stops = false;
};

const std::string long_wire = "GW 9 400 -2. 1. .3 2. 1. .3 .001\n";

const Case cases[] = {
    {"pattern over a ground: gains, normalised table, average, plot",
     "CE\n" + long_wire + "GE 1\nFR 0 1 0 0 299.8\nGN 0 0 0 0 10. .01\nEX 0 9 200 0 1.\nPL 3 2 0 3\n"
     "RP 0 19 37 1511 0. 0. 10. 10.\nEN\n"},
    {"fields near the ground up to the origin",
     "CE\n" + long_wire + "GE 1\nFR 0 1 0 0 299.8\nGN 0 0 0 0 10. .01\nEX 0 9 200 0 1.\n"
     "RP 1 300 1 0 -2. 0. .25 0. 0.\nEN\n",
     false, true},
    // beside a filament the integrations fail at the finest division
    {"near fields with notes and a plot",
     "CE\nGW 1 5 0. 0. -.25 0. 0. .25 1.E-7\n" + long_wire + "GE\nFR 0 1 0 0 299.8\nEX 0 1 3 0 1.\nPL 2 1 4 3\n"
     "NE 0 1 1 300 1.E-6 0. -.1 0. 0. .001\nNH 0 1 1 300 1.E-6 0. -.1 0. 0. .001\nEN\n"},
    {"near-field points running off the reals",
     "CE\n" + long_wire + "GE\nFR 0 1 0 0 299.8\nEX 0 9 200 0 1.\nNE 0 100 10 1 0. 0. 0. 1.E37 .1 0.\nEN\n", false,
     true},
    {"near fields over the Sommerfeld ground",
     "CE\nGW 1 200 -2. 0. .05 2. 0. .05 .001\nGE 1\nFR 0 1 0 0 299.8\nGN 2 0 0 0 10. .01\nEX 0 1 100 0 1.\n"
     "NE 0 10 10 2 -.5 -.5 .02 .1 .1 .1\nNH 0 10 10 2 -.5 -.5 .02 .1 .1 .1\nEN\n",
     true},
};

class FieldsThreads : public ::testing::TestWithParam<Case> {
 protected:
  void TearDown() override { set_thread_count(0); }
};

TEST_P(FieldsThreads, SameReportPlotAndStopOnAnyNumberOfThreads) {
  const Case& c = GetParam();
  testing::ScratchDir dir("fields_threads");
  if (c.sommerfeld) testing::run_kelgrid(dir.path, "10. 0.01 299.8");
  set_thread_count(1);
  const Outcome one = run_in(dir.path, c.deck);
  EXPECT_EQ(!one.stop.empty(), c.stops) << one.stop;
  const int all = static_cast<int>(std::max(3u, std::thread::hardware_concurrency()));
  for (const int threads : {2, all}) {
    SCOPED_TRACE(threads);
    set_thread_count(threads);
    const Outcome o = run_in(dir.path, c.deck);
    EXPECT_EQ(o.report, one.report);
    EXPECT_TRUE(o.plot == one.plot) << "plot files differ";
    EXPECT_EQ(o.stop, one.stop);
  }
}

INSTANTIATE_TEST_SUITE_P(Decks, FieldsThreads, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& i) { return "case" + std::to_string(i.index); });

}  // namespace
}  // namespace kel
