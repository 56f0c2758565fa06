// Runs started together in one directory, each with its own deck: every
// report equals that of the same deck run alone, the plot file left is the
// whole plot file of one of the runs, the Green's function file is whole,
// and no temporary or scratch file is left behind. The decks put their
// matrices on scratch files (a small storage area) or write and read a
// Green's function file of the same structure.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/report_text.hpp"
#include "tests/scratch_env.hpp"

namespace kel {
namespace {

namespace fs = std::filesystem;

using testing::TempDir;

struct Job {
  std::string deck;
  const char* core_elements;  // "" for the default storage area
};

// Run i: a dipole on scratch files with a sweep and a pattern, or a saved
// Green's function structure (the same for all) with a wire of its own.
Job job(int i) {
  const std::string n = std::to_string(i);
  if (i % 3 == 0) {
    return {"CM saved dipole\nCE\nGW 1 9 0. 0. -0.25 0. 0. 0.25 0.001\nGE 0\nFR 0 1 0 0 299.8\nWG\nNX\n"
            "CM added wire " + n + "\nCE\nGF 1\nGW 2 " + std::to_string(3 + i) + " 0. 0. 0.25 " +
                std::to_string(0.1 + 0.02 * i) + " 0. 0.35 0.001\nGE 0\nPL 1 2 0 0\nEX 0 1 5 0 1.\nXQ\nEN\n",
            ""};
  }
  const int segs = 41 + 4 * i;
  return {"CM dipole on files " + n + "\nCE\nGW 1 " + std::to_string(segs) + " 0. 0. -0.5 0. 0. 0.5 0.001\nGE 0\n"
          "FR 0 8 0 0 " + std::to_string(250 + 10 * i) + ". 5.\nPL 1 2 0 0\nEX 0 1 " + std::to_string(segs / 2 + 1) +
              " 0 1.\nXQ\nRP 0 7 4 1000 0. 0. 30. 30.\nEN\n",
          "500"};
}

pid_t start(const fs::path& dir, int i, const Job& j) {
  const std::string deck = "run" + std::to_string(i) + ".deck", out = "run" + std::to_string(i) + ".out";
  testing::write_file(dir / deck, j.deck);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(125);
    ::setenv("TMPDIR", dir.c_str(), 1);
    if (*j.core_elements) ::setenv("KELVANE_CORE_ELEMENTS", j.core_elements, 1);
    if (!std::freopen("/dev/null", "w", stdout)) ::_exit(126);
    ::execl(KELSOLVE_PATH, KELSOLVE_PATH, deck.c_str(), out.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

int finish(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The report with the digits of its timing lines blanked.
std::string untimed(const std::string& report) {
  std::string out;
  for (std::string line : testing::lines_of(report)) {
    if (line.find("TIME") != std::string::npos || line.find(" SEC.") != std::string::npos)
      for (char& c : line)
        if (std::isdigit(static_cast<unsigned char>(c))) c = '#';
    out += line + '\n';
  }
  return out;
}

TEST(ConcurrentRuns, runs_together_in_one_directory_give_the_reports_they_give_alone) {
  for (const int count : {2, 8}) {
    SCOPED_TRACE(::testing::Message() << count << " runs");
    // each deck alone, in a directory of its own
    std::vector<std::string> alone_report(count), alone_plot(count);
    std::string alone_ngf;
    for (int i = 0; i < count; ++i) {
      TempDir dir;
      ASSERT_EQ(finish(start(dir.path, i, job(i))), 0) << "run " << i << " alone";
      alone_report[i] = untimed(testing::read_file(dir.path / ("run" + std::to_string(i) + ".out")));
      alone_plot[i] = testing::read_file(dir.path / "FOR008.DAT");
      if (i == 0) alone_ngf = testing::read_file(dir.path / "FOR020.DAT");
    }
    // all together
    TempDir shared;
    std::vector<pid_t> pids;
    for (int i = 0; i < count; ++i) pids.push_back(start(shared.path, i, job(i)));
    for (int i = 0; i < count; ++i) EXPECT_EQ(finish(pids[i]), 0) << "run " << i;
    for (int i = 0; i < count; ++i)
      EXPECT_EQ(untimed(testing::read_file(shared.path / ("run" + std::to_string(i) + ".out"))), alone_report[i])
          << "run " << i;
    const std::string plot = testing::read_file(shared.path / "FOR008.DAT");
    bool one_of_them = false;
    for (const std::string& p : alone_plot) one_of_them = one_of_them || (!p.empty() && p == plot);
    EXPECT_TRUE(one_of_them) << "plot file of " << plot.size() << " bytes is no run's whole plot file";
    EXPECT_EQ(testing::read_file(shared.path / "FOR020.DAT"), alone_ngf);
    // decks, reports and the two named files: no temporary, no scratch file
    for (const fs::directory_entry& e : fs::directory_iterator(shared.path)) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name.starts_with("run") || name == "FOR008.DAT" || name == "FOR020.DAT") << name;
    }
  }
}

}  // namespace
}  // namespace kel
