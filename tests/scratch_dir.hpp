// A scratch directory for one test, and the built programs run in it.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace kel::testing {

// <temporary directory>/<prefix>_<pid>_<name of the running test>, made
// empty on construction and removed with everything in it on destruction.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix, std::string name = "") {
    if (name.empty()) {
      const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
      name = info != nullptr ? info->name() : "none";
    }
    std::replace(name.begin(), name.end(), '/', '_');  // parameterised tests
    path_ = std::filesystem::temp_directory_path() / (prefix + "_" + std::to_string(::getpid()) + "_" + name);
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Runs `program` with `args` (shell words) in the directory through the
  // shell: `prefix` comes first on the command line (a file-size limit,
  // env settings), `redirect` last (standard input and output). Returns the
  // exit status, -1 when the program did not exit by itself.
  int run(const std::string& program, const std::string& args, const std::string& prefix = "",
          const std::string& redirect = "< /dev/null > console.txt 2>&1") const {
    const std::string cmd =
        "cd '" + path_.string() + "' && " + prefix + " '" + program + "' " + args + " " + redirect;
    const int raw = std::system(cmd.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace kel::testing
