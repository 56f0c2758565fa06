// Requests whose report would be absurd are refused at their card, before
// any work: the report ends at the message, which gives the estimate and
// the setting that lifts the limit; a request just within the limit runs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "shared/format.hpp"
#include "shared/stop.hpp"
#include "solver/control/entry.hpp"
#include "solver/control/session.hpp"
#include "solver/input/card_reader.hpp"
#include "tests/report_text.hpp"
#include "tests/scratch_env.hpp"

namespace kel {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

const std::string dipole = "CM guard\nCE\nGW 1 11 0. 0. -0.25 0. 0. 0.25 0.001\nGE 0\n";

struct Outcome {
  std::string report, stop;  // stop: console text, "" when the run reached EN
  bool stopped = false;
};

Outcome run(const std::string& cards) {
  Deck deck(dipole + cards);
  Report report;
  auto s = std::make_unique<Session>(deck, report);
  Outcome o;
  try {
    run_deck(*s);
  } catch (const RunStop& stop) {
    o.stopped = true;
    o.stop = stop.console;
  }
  o.report = report.text();
  return o;
}

TEST(SizeGuard, absurd_requests_are_refused_at_their_card_before_any_work) {
  ScopedEnv limit("KELVANE_MAX_REPORT_MB", nullptr);
  struct Row {
    const char* what;
    std::string cards, card;
  };
  const Row rows[] = {
      {"pattern of 2^31 directions", "FR 0 1 0 0 299.8\nEX 0 1 6 0 1.\nRP 0 46341 46341 1000 0. 0. 1. 1.\n", "RP"},
      {"near-field grid of 10^9 points", "FR 0 1 0 0 299.8\nEX 0 1 6 0 1.\nNE 0 1000 1000 1000 0. 0. 0. .1 .1 .1\n",
       "NE"},
      {"sweep of 10^6 frequencies", "FR 0 1000000 0 0 1. 1.\nEX 0 1 6 0 1.\nXQ\n", "XQ"},
      {"near field of a sweep, refused at its card", "FR 0 100000 0 0 1. 1.\nEX 0 1 6 0 1.\nNH 0 1000 1 1 0. 0. 0. .1\n",
       "NH"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const Outcome o = run(r.cards + "EN\n");
    ASSERT_TRUE(o.stopped);
    EXPECT_EQ(o.stop.rfind(" ERROR - " + r.card + " CARD WOULD WRITE A REPORT OF AT LEAST ", 0), 0u) << o.stop;
    EXPECT_NE(o.stop.find("MORE THAN THE LIMIT OF 1024 MB; KELVANE_MAX_REPORT_MB RAISES IT"), std::string::npos)
        << o.stop;
    // the message is the last line, after the echo of the card; nothing was solved
    const auto lines = testing::lines_of(o.report);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), o.stop);
    EXPECT_NE(lines[lines.size() - 3].find("DATA CARD NO."), std::string::npos) << lines[lines.size() - 3];
    EXPECT_EQ(o.report.find("CURRENTS AND LOCATION"), std::string::npos);
  }
}

TEST(SizeGuard, limit_is_the_setting_and_a_request_within_it_runs) {
  // 103 x 103 directions: at least 1.06 MB, over a limit of 1 MB; 100 x 100
  // (at least 1.0 MB) is within it
  ScopedEnv limit("KELVANE_MAX_REPORT_MB", "1");
  const std::string head = "FR 0 1 0 0 299.8\nEX 0 1 6 0 1.\n";
  const Outcome over = run(head + "RP 0 103 103 1000 0. 0. 1. 1.\nEN\n");
  EXPECT_TRUE(over.stopped);
  EXPECT_NE(over.stop.find("AT LEAST 0.0 GB, MORE THAN THE LIMIT OF 1 MB"), std::string::npos) << over.stop;
  const Outcome within = run(head + "RP 0 100 100 1000 0. 0. 1. 1.\nEN\n");
  EXPECT_FALSE(within.stopped) << within.stop;
  EXPECT_NE(within.report.find(" RUN TIME ="), std::string::npos);
  {
    ScopedEnv raised("KELVANE_MAX_REPORT_MB", "2");
    EXPECT_FALSE(run(head + "RP 0 103 103 1000 0. 0. 1. 1.\nEN\n").stopped);
  }
}

// The program: a non-zero status and the message on the console.
TEST(SizeGuard, program_stops_with_status_one_and_the_message) {
  TempDir temp;
  const std::filesystem::path& dir = temp.path;
  testing::write_file(dir / "in.deck", dipole + "FR 0 1 0 0 299.8\nEX 0 1 6 0 1.\nRP 0 46341 46341 1000 0. 0. 1. 1.\nEN\n");
  const std::string cmd = "cd '" + dir.string() + "' && env -u KELVANE_MAX_REPORT_MB '" + KELSOLVE_PATH +
                          "' in.deck out.txt > console.txt 2>&1";
  const int status = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string console = testing::read_file(dir / "console.txt");
  EXPECT_NE(console.find(" ERROR - RP CARD WOULD WRITE A REPORT OF AT LEAST 214.7 GB"), std::string::npos) << console;
  EXPECT_NE(testing::read_file(dir / "out.txt").find(" ERROR - RP CARD WOULD WRITE"), std::string::npos);
}

}  // namespace
}  // namespace kel
