// The matrix on scratch files: whole decks solved with the storage area
// lowered (KELVANE_CORE_ELEMENTS) against the same decks in core, for the
// plain (case 3) and the symmetric (cases 4 and 5) file storage; a
// structure of the full table capacity with the default storage; the
// storage lines of the report; the scratch files' place and lifetime, and
// the stops when they cannot be created or written.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <regex>
#include <string>
#include <sys/types.h>
#include <unistd.h>

#include "shared/stop.hpp"
#include "solver/solution/scratch_units.hpp"
#include "tests/control/deck_runner.hpp"
#include "tests/report_text.hpp"
#include "tests/scratch_env.hpp"

namespace kel {
namespace {

using testing::DeckRun;
using testing::box_quarter;
using testing::ScopedEnv;
using testing::TempDir;

const std::string head = "CM file storage\nCE\n";
const std::string at_one_metre = "GE\nFR 0 1 0 0 299.8\n";

struct Case {
  const char* what;
  std::string geometry;  // geometry cards up to GE (exclusive)
  int core;              // storage area for the file run
  int matrix_case;
  std::string blocks_line, submatrix_line;  // expected storage lines
};

std::string storage_line(const char* what, int a, int b, int c) {
  char buf[160];
  std::snprintf(buf, sizeof buf, " %s -  NO. BLOCKS=%5d COLUMNSPER BLOCK=%5d COLUMNS IN LAST BLOCK=%5d", what, a, b, c);
  return buf;
}
std::string file_line(int a, int b, int c) { return storage_line("MATRIX FILE STORAGE", a, b, c); }
std::string sub_line(int a, int b, int c) { return storage_line("SUBMATRIX PARTITIONING", a, b, c); }

const std::string dipole41 = "GW 1 41 0. 0. -0.25 0. 0. 0.25 0.001\n";
const std::string dipole40 = "GW 1 40 0. 0. -0.25 0. 0. 0.25 0.001\n";
const std::string half_dipole = "GW 1 20 0. 0. 0. 0. 0. 0.25 0.001\nGX 1 001\n";
// square loop from a quarter in the first quadrant (planes x = 0, y = 0)
const std::string quarter_loop = "GW 1 5 0.1 0. 0. 0.1 0.1 0. 0.001\nGW 1 5 0.1 0.1 0. 0. 0.1 0. 0.001\nGX 1 110\n";
// a frame from an eighth in the first octant (all three planes)
const std::string eighth_frame =
    "GW 1 3 0.1 0.1 0. 0.1 0.1 0.1 0.001\nGW 1 3 0.1 0.1 0.1 0.1 0. 0.1 0.001\n"
    "GW 1 3 0.1 0.1 0.1 0. 0.1 0.1 0.001\nGX 1 111\n";
// hexagonal loop from one side of 8 segments, rotated into six
const std::string hexagon = "GW 1 8 0.2 0. 0. 0.1 0.17320508 0. 0.001\nGR 1 6\n";
// a slanted wire standing on a closed box of patches (17 with the four
// around the joint): 3 wire and 34 patch equations
const std::string wire_on_box =
    "GW 1 3 .1 0. 0. .05 .08 .2 .001\nSM 3 3 -.15 -.15 0. .15 -.15 0.\nSC 0 0 .15 .15 0.\n"
    "SM 1 1 -.15 -.15 -.2 -.15 .15 -.2\nSC 0 0 .15 .15 -.2\nSM 1 1 .15 -.15 -.2 .15 .15 -.2\nSC 0 0 .15 .15 0.\n"
    "SM 1 1 -.15 -.15 -.2 -.15 -.15 0.\nSC 0 0 -.15 .15 0.\nSM 1 1 -.15 .15 -.2 -.15 .15 0.\nSC 0 0 .15 .15 0.\n"
    "SM 1 1 -.15 -.15 -.2 .15 -.15 -.2\nSC 0 0 .15 -.15 0.\n";

const Case cases[] = {
    {"plain, short last block", dipole41, 500, 3, file_line(7, 6, 5), ""},
    {"plain, full last block", dipole40, 800, 3, file_line(4, 10, 10), ""},
    {"2 planes, two fill blocks", half_dipole, 400, 4, file_line(2, 10, 10), " SUBMATRICIES FIT IN CORE"},
    {"2 planes, short fill block", half_dipole, 600, 4, file_line(2, 15, 5), " SUBMATRICIES FIT IN CORE"},
    {"2 planes, partitioned", half_dipole, 399, 5, file_line(3, 9, 2), sub_line(3, 9, 2)},
    {"4 planes, in-core modes", quarter_loop, 300, 4, file_line(2, 7, 3), " SUBMATRICIES FIT IN CORE"},
    {"4 planes, partitioned", quarter_loop, 99, 5, file_line(5, 2, 2), sub_line(3, 4, 2)},
    {"8 planes, in-core modes", eighth_frame, 200, 4, file_line(5, 2, 1), " SUBMATRICIES FIT IN CORE"},
    {"8 planes, partitioned", eighth_frame, 80, 5, file_line(9, 1, 1), sub_line(3, 4, 1)},
    {"rotation by 6, in-core modes", hexagon, 100, 4, file_line(4, 2, 2), " SUBMATRICIES FIT IN CORE"},
    {"rotation by 6, partitioned", hexagon, 60, 5, file_line(8, 1, 1), sub_line(3, 3, 2)},
    // block edges at equations 6|7, 12|13, ... split the two equations of
    // a patch; the last block holds one column
    {"patches, plain", wire_on_box, 500, 3, file_line(7, 6, 1), ""},
    {"patches, rotation by 4, in-core modes", box_quarter, 2000, 4, file_line(4, 12, 5), " SUBMATRICIES FIT IN CORE"},
    {"patches, rotation by 4, partitioned", box_quarter, 600, 5, file_line(14, 3, 2), sub_line(6, 7, 6)},
};

TEST(FileStorage, file_solutions_equal_in_core_solutions) {
  double worst = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // the excitation on the first segment drives every symmetric mode
    const std::string deck = head + c.geometry + at_one_metre + "EX 0 1 1 0 1. 0.\nXQ\nEN\n";
    DeckRun core(deck);
    ASSERT_LE(core.s->storage.matrix_case, 2);
    TempDir dir;
    ScopedEnv tmp("TMPDIR", dir.path.string());
    ScopedEnv lowered("KELVANE_CORE_ELEMENTS", std::to_string(c.core));
    DeckRun file(deck);
    ASSERT_EQ(file.s->storage.matrix_case, c.matrix_case);
    const std::vector<std::string> lines = testing::lines_of(file.report.text());
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.blocks_line), lines.end()) << file.report.text();
    if (!c.submatrix_line.empty()) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), c.submatrix_line), lines.end());
    }
    // facio times the blocked factorisations (cases 3 and 5)
    // (' CP TIME TAKEN FOR FACTORIZATION = ',1P,E12.5)
    static const std::regex cp_time("^ CP TIME TAKEN FOR FACTORIZATION =  [0-9]\\.[0-9]{5}E[-+][0-9]{2}$");
    const bool blocked = c.matrix_case != 4;
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return std::regex_match(l, cp_time); }),
              blocked ? 1 : 0);
    EXPECT_TRUE(dir.empty()) << "scratch files are removed from the directory at once";

    // segment currents, then three surface-current components per patch
    const int neq = core.s->geo->n_seg + 3 * core.s->geo->n_patch;
    double largest = 0, diff = 0;
    for (int i = 0; i < neq; ++i) largest = std::max(largest, double(std::abs(core.s->sol->currents[i])));
    for (int i = 0; i < neq; ++i)
      diff = std::max(diff, double(std::abs(file.s->sol->currents[i] - core.s->sol->currents[i])));
    const complex z0 = core.input_impedance(), z1 = file.input_impedance();
    const double dz = std::abs(z1 - z0) / std::abs(z0);
    // The blocked factors are those of factr applied to the transposed
    // array, bit for bit; the two orientations round differently, and the
    // thin-wire systems amplify that to a few 1e-6.
    EXPECT_LT(diff / largest, 1e-5) << "currents";
    EXPECT_LT(dz, 1e-5) << "impedance " << z0 << " " << z1;
    worst = std::max({worst, diff / largest, dz});
    if (c.matrix_case == 4) {
      // the mode blocks are factored by factr as in core
      EXPECT_EQ(diff, 0.0) << "case 4 repeats the in-core arithmetic";
    }
  }
  std::cout << "largest relative difference in core / on files: " << worst << std::endl;
}

// 639 segments, the full table capacity, with the default storage: a plain
// build on files (case 3) and the same wires built by rotation (case 4)
// solve alike, and the input power is the power radiated.
TEST(FileStorage, full_capacity_structure_runs_on_files) {
  const std::string wire = "GW 1 213 0.3 0. -1.5 0.3 0. 1.5 0.001\n";
  const std::string rotated = head + wire + "GR 1 3\n" + at_one_metre + "EX 0 1 107 0 1. 0.\nPT -1\nXQ\nEN\n";
  const std::string plain = head + wire + "GW 2 213 -0.15 0.25980762 -1.5 -0.15 0.25980762 1.5 0.001\n" +
                            "GW 3 213 -0.15 -0.25980762 -1.5 -0.15 -0.25980762 1.5 0.001\n" + at_one_metre +
                            "EX 0 1 107 0 1. 0.\nPT -1\nXQ\nEN\n";
  DeckRun a(plain), b(rotated);
  ASSERT_EQ(a.s->geo->n_seg, 639);
  ASSERT_EQ(b.s->geo->n_seg, 639);
  EXPECT_EQ(a.s->storage.matrix_case, 3);
  EXPECT_EQ(b.s->storage.matrix_case, 4);
  EXPECT_NE(a.report.text().find(file_line(7, 102, 27)), std::string::npos);
  double largest = 0, diff = 0;
  for (int i = 1; i <= 639; ++i) largest = std::max(largest, double(std::abs(a.current(i))));
  for (int i = 1; i <= 639; ++i) diff = std::max(diff, double(std::abs(a.current(i) - b.current(i))));
  EXPECT_LT(diff / largest, 1e-4);
  EXPECT_LT(std::abs(a.input_impedance() - b.input_impedance()) / std::abs(a.input_impedance()), 1e-4);
  const double radiated = testing::far_field_power(*a.s, 90, 36, 4);
  EXPECT_NEAR(radiated / a.input_power(), 1.0, 0.01);
}

// A storage area too small for one column per half stops the run with the
// storage error naming the counts, before anything is filled.
TEST(FileStorage, too_small_an_area_stops_with_the_storage_error) {
  ScopedEnv lowered("KELVANE_CORE_ELEMENTS", "60");
  const std::string deck = head + dipole41 + at_one_metre + "EX 0 1 21 0 1. 0.\nXQ\nEN\n";
  Deck d(deck);
  Report report;
  auto session = std::make_unique<Session>(d, report);
  EXPECT_THROW(run_deck(*session), RunStop);
  const std::vector<std::string> lines = testing::lines_of(report.text());
  EXPECT_NE(std::find(lines.begin(), lines.end(), " ERROR - INSUFFICIENT STORAGE FOR MATRIX   41   41"), lines.end())
      << report.text();
  EXPECT_EQ(report.text().find("MATRIX TIMING"), std::string::npos);
}

TEST(FileStorage, storage_setting_out_of_range_keeps_the_default) {
  for (const char* v : {"0", "-5", "abc", "2147483648", "99999999999999999999", "12x", ""}) {
    ScopedEnv lowered("KELVANE_CORE_ELEMENTS", v);
    EXPECT_EQ(matrix_storage_capacity(), IRESRV) << v;
  }
  // lowered and raised areas
  for (int v : {1, 4096, 131073, 8000000, 2147483647}) {
    ScopedEnv set("KELVANE_CORE_ELEMENTS", std::to_string(v));
    EXPECT_EQ(matrix_storage_capacity(), v) << v;
  }
}

TEST(ScratchUnitsFiles, records_read_back_and_runs_do_not_share_files) {
  TempDir dir;
  ScopedEnv tmp("TMPDIR", dir.path.string());
  Report report;
  ScratchUnits one(report), two(report);
  const std::vector<complex> a = {{1, 2}, {3, 4}, {5, 6}}, b = {{7, 8}, {9, 10}, {11, 12}};
  blckot(one, std::span<const complex>(a), 11, 0);
  blckot(two, std::span<const complex>(b), 11, 0);
  blckot(one, std::span<const complex>(b), 11, 0);
  EXPECT_TRUE(dir.empty());
  one.rewind(11);
  two.rewind(11);
  std::vector<complex> r(3);
  blckin(one, std::span<complex>(r), 11, 1, 0);
  EXPECT_EQ(r, a);
  blckin(two, std::span<complex>(r), 11, 1, 0);
  EXPECT_EQ(r, b);
  // stepping back and writing ends the unit at the new record
  one.backspace(11);
  blckot(one, std::span<const complex>(b), 11, 0);
  EXPECT_EQ(one.record_count(11), 1);
  one.rewind(11);
  blckin(one, std::span<complex>(r), 11, 1, 0);
  EXPECT_EQ(r, b);
  EXPECT_THROW(blckin(one, std::span<complex>(r), 11, 1, 125), RunStop);
  EXPECT_NE(report.text().find(" EOF ON UNIT 11 NBLKS=   1 NEOF=   125\n"), std::string::npos);
  // a record shorter than the read
  std::vector<complex> longer(4);
  one.rewind(11);
  EXPECT_THROW(blckin(one, std::span<complex>(longer), 11, 1, 0), RunStop);
}

TEST(ScratchUnitsFiles, cannot_create_stops_with_the_directory) {
  ScopedEnv tmp("TMPDIR", "/nonexistent-kelvane-dir");
  Report report;
  ScratchUnits units(report);
  const std::vector<complex> a(4);
  try {
    blckot(units, std::span<const complex>(a), 12, 0);
    FAIL() << "no stop";
  } catch (const RunStop& stop) {
    EXPECT_NE(stop.console.find("ERROR - CANNOT CREATE SCRATCH FILE OF UNIT 12 IN /nonexistent-kelvane-dir"),
              std::string::npos)
        << stop.console;
    EXPECT_NE(report.text().find(stop.console), std::string::npos);
  }
}

TEST(ScratchUnitsFiles, full_disk_stops_the_run) {
  // A file-size limit makes writes fail as on a full disk.
  TempDir dir;
  ScopedEnv tmp("TMPDIR", dir.path.string());
  struct rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Report report;
  std::string message;
  {
    ScratchUnits units(report);
    const std::vector<complex> block(1024);  // 8 KB
    try {
      blckot(units, std::span<const complex>(block), 13, 0);
    } catch (const RunStop& stop) {
      message = stop.console;
    }
  }
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_NE(message.find("ERROR - CANNOT WRITE SCRATCH FILE OF UNIT 13"), std::string::npos) << message;
  EXPECT_NE(report.text().find(message), std::string::npos);
}

// The program itself: a run on files leaves nothing behind and ends with
// status 0; when the scratch files cannot be created it stops with the
// message and a non-zero status.
TEST(FileStorage, program_runs_on_files_and_stops_without_scratch_directory) {
  TempDir dir;
  const std::filesystem::path deck = dir.path / "in.deck";
  testing::write_file(deck, head + dipole41 + at_one_metre + "EX 0 1 21 0 1. 0.\nXQ\nEN\n");
  TempDir scratch;
  auto run = [&](const std::string& tmpdir, const std::string& out) {
    const std::string cmd = "TMPDIR=" + tmpdir + " KELVANE_CORE_ELEMENTS=500 " + KELSOLVE_PATH + " " + deck.string() +
                            " " + (dir.path / out).string() + " > " + (dir.path / (out + ".console")).string();
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(run(scratch.path.string(), "good.out"), 0);
  EXPECT_TRUE(scratch.empty());
  const std::string good = testing::read_file(dir.path / "good.out");
  EXPECT_NE(good.find(file_line(7, 6, 5)), std::string::npos);
  EXPECT_NE(good.find(" RUN TIME ="), std::string::npos);

  EXPECT_NE(run("/nonexistent-kelvane-dir", "bad.out"), 0);
  const std::string bad = testing::read_file(dir.path / "bad.out");
  const std::string console = testing::read_file(dir.path / "bad.out.console");
  const std::string message = " ERROR - CANNOT CREATE SCRATCH FILE OF UNIT 11 IN /nonexistent-kelvane-dir";
  EXPECT_NE(bad.find(message), std::string::npos) << bad;
  EXPECT_NE(console.find(message), std::string::npos) << console;
  EXPECT_EQ(bad.find("ANTENNA INPUT PARAMETERS"), std::string::npos);
}

// A file-size limit below what the scratch files need (as a full disk
// would): the program stops with the write error on the report and the
// console and a non-zero status, and leaves no scratch file behind.
TEST(FileStorage, program_stops_cleanly_at_the_file_size_limit) {
  TempDir dir, scratch;
  const std::filesystem::path deck = dir.path / "in.deck", out = dir.path / "limited.out",
                              console = dir.path / "limited.console";
  // 160 unknowns: 200 KB of fill blocks on unit 11, a report of some 30 KB
  testing::write_file(deck, head + "GW 1 160 0. 0. -1. 0. 0. 1. 0.001\n" + at_one_metre +
                                "EX 0 1 80 0 1. 0.\nXQ\nEN\n");
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    struct rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 64 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::setenv("TMPDIR", scratch.path.c_str(), 1);
    ::setenv("KELVANE_CORE_ELEMENTS", "5000", 1);
    if (std::freopen(console.c_str(), "w", stdout) == nullptr) ::_exit(126);
    ::execl(KELSOLVE_PATH, KELSOLVE_PATH, deck.c_str(), out.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string message = " ERROR - CANNOT WRITE SCRATCH FILE OF UNIT 11";
  const std::string report = testing::read_file(out);
  EXPECT_NE(report.find(message), std::string::npos) << report.substr(report.size() > 400 ? report.size() - 400 : 0);
  EXPECT_NE(testing::read_file(console).find(message), std::string::npos);
  EXPECT_EQ(report.find("ANTENNA INPUT PARAMETERS"), std::string::npos);
  EXPECT_TRUE(scratch.empty());
}

}  // namespace
}  // namespace kel
