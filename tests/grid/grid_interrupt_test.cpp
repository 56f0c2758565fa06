// kelgrid stopped by SIGTERM or SIGINT, while it waits for the answer and
// while it computes the grids: the note of the interruption, exit status
// 128 + the signal, the old fort.21 as it was and no temporary beside it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/report_text.hpp"
#include "tests/scratch_dir.hpp"

namespace kel {
namespace {

namespace fs = std::filesystem;

struct Interruption {
  const char* what;
  int signal;
  bool answer_first;  // the answer is sent before the signal
};

TEST(GridInterrupt, SignalLeavesTheOldFileAndEndsWithTheNote) {
  const Interruption cases[] = {{"SIGTERM at the prompt", SIGTERM, false},
                                {"SIGINT at the prompt", SIGINT, false},
                                {"SIGTERM during the grids", SIGTERM, true},
                                {"SIGINT during the grids", SIGINT, true}};
  for (const Interruption& c : cases) {
    SCOPED_TRACE(c.what);
    kel::testing::ScratchDir dir("kelgrid_interrupt");
    const fs::path grid = dir.path() / "fort.21";
    testing::write_file(grid, "old grid\n");
    int to_child[2], from_child[2];
    ASSERT_EQ(::pipe(to_child), 0);
    ASSERT_EQ(::pipe(from_child), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::dup2(to_child[0], 0);
      ::dup2(from_child[1], 1);
      ::close(to_child[1]);
      ::close(from_child[0]);
      // one thread: some tens of milliseconds of work, the signal sent at its start
      ::setenv("KELVANE_THREADS", "1", 1);
      if (::chdir(dir.path().c_str()) != 0) ::_exit(125);
      ::execl(KELGRID_PATH, KELGRID_PATH, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    // the prompt is out: the program waits for its answer
    std::string out;
    char buf[256];
    while (out.find('>') == std::string::npos) {
      const ssize_t n = ::read(from_child[0], buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    ASSERT_NE(out.find(" ENTER EPR,SIG,FMHZ,IPT> "), std::string::npos) << out;
    if (c.answer_first) {
      const std::string answer = "4,-10,0,1\n";
      ASSERT_EQ(::write(to_child[1], answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(::kill(pid, c.signal), 0);
    ::close(to_child[1]);  // should the signal be lost, the end of input ends the program
    for (ssize_t n; (n = ::read(from_child[0], buf, sizeof buf)) > 0;)
      out.append(buf, static_cast<std::size_t>(n));
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(from_child[0]);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal) << out;
    const std::string note = " RUN INTERRUPTED BY SIGNAL " + std::to_string(c.signal) + "\n";
    ASSERT_GE(out.size(), note.size());
    EXPECT_EQ(out.substr(out.size() - note.size()), note) << out;
    EXPECT_EQ(out.find(" TIME="), std::string::npos) << out;
    EXPECT_EQ(testing::read_file(grid), "old grid\n");
    for (const auto& e : fs::directory_iterator(dir.path()))
      EXPECT_EQ(e.path().filename(), "fort.21") << "left behind: " << e.path();
  }
}

}  // namespace
}  // namespace kel
