// Whole reports of a few decks against reviewed golden files
// (tests/control/golden/NAME.deck and NAME.out): a dipole sweep with the
// impedance table and charge densities, a loaded monopole over a
// reflection-coefficient ground under a radial screen, networks and
// transmission lines, a plane-wave receiving pattern, the coupling between
// two and between three dipoles, two decks over the Sommerfeld ground (a
// low horizontal dipole with its pattern, a monopole with the fields near
// the ground), a plane wave on a closed patch cube and a wire standing on a
// closed patch box. A deck NAME.deck with a file NAME.grid runs after
// kelgrid has written fort.21 from the answer line in that file.
//
// The decks run through the kelsolve program. The matrix timing and the run
// time vary from run to run; their values are masked before the comparison.
// KEL_UPDATE_GOLDEN=1 in the environment rewrites the golden files instead
// (every change to one must be explained in the commit that makes it).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/report_text.hpp"
#include "tests/scratch_dir.hpp"

namespace kel {
namespace {

namespace fs = std::filesystem;

const fs::path golden_dir = fs::path(KEL_SOURCE_DIR) / "tests" / "control" / "golden";

using testing::lines_of;
using testing::read_file;

// The timing values, which no two runs share, are replaced by '#'; the
// shape of the two lines is checked first.
std::string masked(const std::string& report) {
  static const std::regex fill("^( {24}FILL=) *[0-9]+\\.[0-9]{3}( SEC\\.  FACTOR=) *[0-9]+\\.[0-9]{3}( SEC\\.)$");
  static const std::regex run_time("^( RUN TIME =) *[0-9]+\\.[0-9]{3}$");
  std::string out;
  for (const std::string& line : lines_of(report)) {
    std::string l = line;
    if (line.find("FILL=") != std::string::npos) {
      EXPECT_TRUE(std::regex_match(line, fill)) << line;
      l = std::regex_replace(line, fill, "$1    #.###$2    #.###$3");
    } else if (line.find("RUN TIME =") != std::string::npos) {
      EXPECT_TRUE(std::regex_match(line, run_time)) << line;
      l = std::regex_replace(line, run_time, "$1     #.###");
    }
    out += l + '\n';
  }
  return out;
}

class GoldenReport : public ::testing::TestWithParam<const char*> {
 protected:

  // Report of the deck NAME.deck, run in a scratch directory; `env` goes
  // before each program's command (settings of the run).
  std::string run(const std::string& name, const std::string& env = "") {
    fs::remove(dir_ / "report.out");  // the report is written only as a new file
    const fs::path deck = golden_dir / (name + ".deck");
    if (const fs::path grid = golden_dir / (name + ".grid"); fs::exists(grid)) {
      EXPECT_EQ(scratch_.run(KELGRID_PATH, "", env, "< '" + grid.string() + "' > kelgrid.txt 2>&1"), 0)
          << read_file(dir_ / "kelgrid.txt");
    }
    EXPECT_EQ(scratch_.run(KELSOLVE_PATH, "'" + deck.string() + "' report.out", env, "> console.txt 2>&1"), 0)
        << read_file(dir_ / "console.txt");
    return read_file(dir_ / "report.out");
  }

  kel::testing::ScratchDir scratch_{"kel_golden", GetParam()};
  const fs::path dir_ = scratch_.path();
};

TEST_P(GoldenReport, MatchesTheReviewedReport) {
  const std::string name = GetParam();
  const std::string got = masked(run(name));
  const fs::path golden = golden_dir / (name + ".out");
  if (const char* update = std::getenv("KEL_UPDATE_GOLDEN"); update && std::string(update) == "1") {
    std::ofstream(golden, std::ios::binary) << got;
    GTEST_SKIP() << "rewrote " << golden;
  }
  const std::vector<std::string> want = lines_of(read_file(golden)), have = lines_of(got);
  ASSERT_FALSE(want.empty()) << "no golden file " << golden;
  const std::size_t n = std::min(want.size(), have.size());
  for (std::size_t k = 0; k < n; ++k)
    ASSERT_EQ(have[k], want[k]) << name << ".out line " << k + 1;
  EXPECT_EQ(have.size(), want.size()) << name << ": line count";
}

// The thread count changes no byte of a report (the golden run above uses
// the hardware's count).
TEST_P(GoldenReport, SameReportOnOneAndTwoThreads) {
  const std::string name = GetParam();
  const std::vector<std::string> want = lines_of(read_file(golden_dir / (name + ".out")));
  ASSERT_FALSE(want.empty());
  for (const char* env : {"KELVANE_THREADS=1", "KELVANE_THREADS=2"}) {
    SCOPED_TRACE(env);
    EXPECT_TRUE(lines_of(masked(run(name, env))) == want) << name << " differs from its golden report";
  }
}

// Tables sized beyond the defaults (the patches then sit in other slots) and
// a storage area above the default change no byte of a report either.
TEST_P(GoldenReport, SameReportWithRaisedCapacities) {
  const std::string name = GetParam();
  const std::vector<std::string> want = lines_of(read_file(golden_dir / (name + ".out")));
  ASSERT_FALSE(want.empty());
  for (const char* env : {"KELVANE_MAX_SEGMENTS=5000 KELVANE_MAX_PATCHES=1200",
                          "KELVANE_MAX_PATCHES=3000 KELVANE_CORE_ELEMENTS=4000000"}) {
    SCOPED_TRACE(env);
    EXPECT_TRUE(lines_of(masked(run(name, env))) == want) << name << " differs from its golden report";
  }
}

INSTANTIATE_TEST_SUITE_P(Decks, GoldenReport,
                         ::testing::Values("dipole_sweep", "monopole_screen", "networks", "receiving_pattern",
                                           "coupling_two_port", "coupling_three_port", "sommerfeld_dipole",
                                           "ground_wave", "patch_cube", "wire_on_box"));

}  // namespace
}  // namespace kel
