// Outputs that cannot be written: a report, plot file, Green's function file
// or scratch file in a directory that takes no new file, and a Green's
// function file cut short by a full disk (a file-size limit). Each stops
// the run with status 1 and a message naming the file, leaves no report
// that looks complete, and leaves the old file of that name as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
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
using testing::write_file;

const std::string plot_deck =
    "CE plot\nGW 1 9 0. 0. -.25 0. 0. .25 .001\nGE\nPL 1 2 0 0\nFR 0 1 0 0 299.8 0.\nEX 0 1 5 0 1.\nXQ\nEN\n";
// A Green's function file of 16 kB after a report of 7 kB.
const std::string ngf_deck = "CE wg\nGW 1 41 0. 0. -.25 0. 0. .25 .001\nGE\nFR 0 1 0 0 299.8 0.\nWG\nEN\n";
// 41 unknowns on scratch files.
const std::string file_deck =
    "CE files\nGW 1 41 0. 0. -.25 0. 0. .25 .001\nGE\nFR 0 1 0 0 299.8 0.\nEX 0 1 21 0 1.\nXQ\nEN\n";

TEST(OutputFault, UnwritableOutputStopsTheRun) {
  // A directory without write permission stops no superuser: as root the
  // runs of those rows are made as nobody.
  std::string as_user;
  bool read_only_works = true;
  if (::geteuid() == 0) {
    if (std::system("command -v setpriv > /dev/null 2>&1") == 0)
      as_user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    else
      read_only_works = false;
  }
  kel::testing::ScratchDir scratch("kelsolve_output_fault");
  const fs::path top = scratch.path(), rw = top / "rw", ro = top / "ro";
  struct Row {
    const char* what;
    std::string deck;
    std::string cwd;      // directory the run starts in
    std::string args;     // deck and report, from there
    std::string shell;    // before the program on the command line
    bool read_only;       // the row needs the read-only directory
    std::string console;  // first console line
    bool message_in_report;
    std::string kept;  // file whose old contents must stay, relative to top
  };
  const std::string tmp_msg =
      " ERROR - CANNOT CREATE SCRATCH FILE OF UNIT 11 IN " + ro.string() + ": Permission denied";
  const std::vector<Row> rows = {
      {"report in a read-only directory", plot_deck, "rw", "in.deck ../ro/out.txt", "", true,
       " GETFILE - ERROR IN OPENING OUTPUT FILE", false, ""},
      {"plot file in a read-only directory", plot_deck, "ro", "../rw/in.deck ../rw/out.txt", "", true,
       " ERROR OPENING PLOT FILE FOR008.DAT: Permission denied", false, ""},
      {"Green's function file in a read-only directory", ngf_deck, "ro", "../rw/in.deck ../rw/out.txt", "",
       true,
       " ERROR - NUMERICAL GREEN'S FUNCTION FILE FOR020.DAT NOT WRITTEN: CANNOT CREATE A TEMPORARY FILE FOR "
       "FOR020.DAT: Permission denied",
       true, "ro/FOR020.DAT"},
      {"scratch files in a read-only TMPDIR", file_deck, "rw", "in.deck out.txt",
       "TMPDIR=" + ro.string() + " KELVANE_CORE_ELEMENTS=500", true, tmp_msg, true, ""},
      // 20 blocks of 512 bytes: the report fits, the Green's function file not
      {"Green's function file on a full disk", ngf_deck, "rw", "in.deck out.txt",
       "trap '' XFSZ; ulimit -f 20;", false,
       " ERROR - NUMERICAL GREEN'S FUNCTION FILE FOR020.DAT NOT WRITTEN: CANNOT WRITE FOR020.DAT: File too "
       "large",
       true, "rw/FOR020.DAT"},
  };
  bool skipped = false;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    if (r.read_only && !read_only_works) {
      skipped = true;
      continue;
    }
    fs::remove_all(rw);
    if (fs::exists(ro)) fs::permissions(ro, fs::perms::all);
    fs::remove_all(ro);
    fs::create_directories(rw);
    fs::create_directories(ro);
    write_file(rw / "in.deck", r.deck);
    if (!r.kept.empty()) write_file(top / r.kept, "old file\n");
    fs::permissions(top, fs::perms::all);
    fs::permissions(rw, fs::perms::all);
    fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                            fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const std::string user = r.read_only ? as_user : "";
    const int status =
        scratch.run(KELSOLVE_PATH, r.args, "cd " + r.cwd + " && " + r.shell + " KELVANE_SUMMARY=0 " + user,
                    "< /dev/null > ../console.txt 2>&1");
    EXPECT_EQ(status, 1);
    const std::string console = read_file(top / "console.txt");
    EXPECT_EQ(console.substr(0, r.console.size() + 1), r.console + "\n") << console;
    const fs::path report_path = r.args.find("../ro/") != std::string::npos ? ro / "out.txt" : rw / "out.txt";
    if (fs::exists(report_path)) {
      const std::string text = read_file(report_path);
      ASSERT_FALSE(text.empty());
      EXPECT_EQ(text.back(), '\n') << "the report ends at a complete line";
      EXPECT_EQ(text.find(" RUN TIME ="), std::string::npos) << "a stopped run is no complete report";
      std::vector<std::string> lines = lines_of(text);
      while (!lines.empty() && lines.back().find_first_not_of(' ') == std::string::npos) lines.pop_back();
      if (r.message_in_report) {
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), r.console);
      }
    } else {
      EXPECT_FALSE(r.message_in_report) << "no report";
    }
    if (!r.kept.empty()) {
      EXPECT_EQ(read_file(top / r.kept), "old file\n");
    }
    // nothing new in the read-only directory, no temporary left in the other
    for (const auto& e : fs::directory_iterator(ro))
      EXPECT_EQ(top / r.kept, e.path()) << "left behind: " << e.path();
    for (const auto& e : fs::directory_iterator(rw)) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name == "in.deck" || name == "out.txt" || top / r.kept == e.path())
          << "left behind: " << name;
    }
  }
  fs::permissions(ro, fs::perms::all);
  if (skipped) GTEST_SKIP() << "read-only rows not run: a superuser without setpriv is not stopped by them";
}

}  // namespace
}  // namespace kel
