// Helpers of the kelplot tests: golden reports, reports of decks run
// through kelsolve in a scratch directory, and kelplot runs.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "plot/report_parser.hpp"
#include "tests/report_text.hpp"

namespace kel::plot::testing {

namespace fs = std::filesystem;

inline const fs::path golden_dir = fs::path(KEL_SOURCE_DIR) / "tests" / "control" / "golden";
inline const fs::path examples_dir = fs::path(KEL_SOURCE_DIR) / "examples";

inline std::string golden(const std::string& name) { return kel::testing::read_file(golden_dir / (name + ".out")); }

// A scratch directory, removed with the object.
class Scratch {
 public:
  explicit Scratch(const std::string& tag) {
    dir_ = fs::temp_directory_path() / ("kelplot_" + std::to_string(::getpid()) + "_" + tag);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~Scratch() { fs::remove_all(dir_); }
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
};

// Exit status of a shell command.
inline int run_status(const std::string& cmd) {
  const int s = std::system(cmd.c_str());
  return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
}

// Report of the deck text, run by kelsolve in `dir`.
inline std::string report_of_deck(const fs::path& dir, const std::string& deck_text) {
  kel::testing::write_file(dir / "in.deck", deck_text);
  fs::remove(dir / "report.out");
  const std::string cmd = "cd '" + dir.string() + "' && ulimit -f 200000 && '" + KELSOLVE_PATH +
                          "' in.deck report.out > console.txt 2>&1";
  EXPECT_EQ(run_status(cmd), 0) << kel::testing::read_file(dir / "console.txt");
  return kel::testing::read_file(dir / "report.out");
}

// Value of column `col` of row `row` of table `t` as written to CSV.
inline std::string cell(const Table& t, std::size_t row, const std::string& col);

}  // namespace kel::plot::testing

#include "plot/output.hpp"

namespace kel::plot::testing {
inline std::string cell(const Table& t, std::size_t row, const std::string& col) {
  return cell_text(t, row, t.column(col));
}
}  // namespace kel::plot::testing
