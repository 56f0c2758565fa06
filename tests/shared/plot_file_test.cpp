// The plot file is replaced whole at its close: before it the old file is
// left as it was, a failed write leaves it too, and a symbolic link has its
// target replaced. No temporary is left in any case.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "shared/plot_file.hpp"
#include "shared/stop.hpp"
#include "tests/report_text.hpp"
#include "tests/scratch_env.hpp"

namespace kel {
namespace {

namespace fs = std::filesystem;

int entries(const fs::path& dir) {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

TEST(PlotFileReplacement, old_file_stays_until_the_close_and_after_a_failed_write) {
  testing::TempDir dir;
  const fs::path plot = dir.path / "FOR008.DAT";
  testing::write_file(plot, "old plot\n");
  {
    PlotFile f(plot.string());
    f.record({1, 2.5f});
    EXPECT_EQ(testing::read_file(plot), "old plot\n");
    f.close();
  }
  EXPECT_EQ(testing::read_file(plot), " 1 2.50000000E+00\n");
  EXPECT_EQ(entries(dir.path), 1);

  // a write past a file-size limit (as a full disk): the run stops, the old
  // file stays, the temporary goes
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string message;
  {
    PlotFile f(plot.string());
    try {
      for (int k = 0; k < 2000; ++k) f.record({k, 1.0f, 2.0f});
      f.close();
    } catch (const RunStop& stop) {
      message = stop.console;
    }
    try {
      f.close();
    } catch (const RunStop&) {
    }
  }
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(message.rfind(" ERROR WRITING THE PLOT FILE ", 0), 0u) << message;
  EXPECT_EQ(testing::read_file(plot), " 1 2.50000000E+00\n");
  EXPECT_EQ(entries(dir.path), 1);
}

TEST(PlotFileReplacement, symbolic_link_has_its_target_replaced) {
  testing::TempDir dir;
  const fs::path target = dir.path / "plots.dat", link = dir.path / "FOR008.DAT";
  testing::write_file(target, "old\n");
  fs::create_symlink("plots.dat", link);
  {
    PlotFile f(link.string());
    f.record({7});
    f.close();
  }
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(testing::read_file(target), " 7\n");
  EXPECT_EQ(entries(dir.path), 2);
}

}  // namespace
}  // namespace kel
