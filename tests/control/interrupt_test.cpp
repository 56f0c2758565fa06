// A run stopped by SIGTERM or SIGINT: the report ends at a whole line with
// the note of the interruption, the exit status is 128 + the signal, and no
// scratch file is left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/report_text.hpp"
#include "tests/scratch_env.hpp"

namespace kel {
namespace {

namespace fs = std::filesystem;

using testing::TempDir;

// A sweep of 5000 frequencies over an 80-segment dipole: minutes of work
// and tens of megabytes of report if nothing stops it.
const std::string long_deck =
    "CM a long sweep\nCE\nGW 1 80 0. 0. -0.5 0. 0. 0.5 0.001\nGE 0\nFR 0 5000 0 0 100. 0.1\n"
    "EX 0 1 40 0 1.\nXQ\nEN\n";

std::uintmax_t size_of(const fs::path& p) {
  std::error_code ec;
  const std::uintmax_t n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

struct Interruption {
  int signal;
  const char* core_elements;  // "" for the default storage (in core)
};

TEST(Interrupt, report_ends_at_a_whole_line_with_the_note_and_the_status_says_the_signal) {
  const Interruption cases[] = {{SIGTERM, ""}, {SIGINT, "2000"}};
  for (const Interruption& c : cases) {
    SCOPED_TRACE(::testing::Message() << "signal " << c.signal << " core elements '" << c.core_elements << "'");
    TempDir dir, scratch;
    const fs::path deck = dir.path / "long.deck", out = dir.path / "long.out", err = dir.path / "long.err";
    testing::write_file(deck, long_deck);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      struct rlimit limit{};
      ::getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = 256u << 20;  // bounded even if the signal were lost
      ::setrlimit(RLIMIT_FSIZE, &limit);
      ::setenv("TMPDIR", scratch.path.c_str(), 1);
      if (*c.core_elements) ::setenv("KELVANE_CORE_ELEMENTS", c.core_elements, 1);
      if (::chdir(dir.path.c_str()) != 0) ::_exit(125);
      if (!std::freopen("/dev/null", "w", stdout) || !std::freopen(err.c_str(), "w", stderr)) ::_exit(126);
      ::execl(KELSOLVE_PATH, KELSOLVE_PATH, deck.c_str(), out.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // signal once the run is well into the sweep
    using clock = std::chrono::steady_clock;
    const auto give_up = clock::now() + std::chrono::seconds(60);
    while (size_of(out) < 40000 && clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(::kill(pid, c.signal), 0);
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (done == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      FAIL() << "the run did not stop at the signal";
    }
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal);

    const std::string report = testing::read_file(out);
    const std::string note = " RUN INTERRUPTED BY SIGNAL " + std::to_string(c.signal) + "\n";
    ASSERT_GT(report.size(), note.size());
    // whole lines of the sweep, then the note, once, as the last line
    EXPECT_EQ(report.substr(report.size() - note.size() - 1), "\n" + note);
    EXPECT_EQ(report.find(note), report.size() - note.size());
    EXPECT_NE(report.find("FREQUENCY"), std::string::npos);
    EXPECT_EQ(report.find(" RUN TIME ="), std::string::npos);
    EXPECT_NE(testing::read_file(err).find(note), std::string::npos);
    EXPECT_TRUE(scratch.empty());
  }
}

}  // namespace
}  // namespace kel
