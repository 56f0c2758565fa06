// Sommerfeld grid files for tests: kelgrid run in a scratch directory of
// the test's own.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "shared/ground_grid_file.hpp"

namespace kel::testing {

// A directory under the temporary directory, unique to this process and
// `tag`, removed with the object.
struct ScratchDir {
  std::filesystem::path path;
  explicit ScratchDir(const std::string& tag)
      : path(std::filesystem::temp_directory_path() / ("kel_" + tag + "_" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
};

// Runs kelgrid in `dir` with the answer line "EPR SIG FMHZ 0", leaving
// dir/fort.21.
inline void run_kelgrid(const std::filesystem::path& dir, const std::string& epr_sig_fmhz) {
  std::ofstream(dir / "kelgrid.in") << epr_sig_fmhz << " 0\n";
  const std::string cmd =
      "cd '" + dir.string() + "' && '" KELGRID_PATH "' < kelgrid.in > kelgrid.txt 2>&1";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("kelgrid failed: " + cmd);
}

// The grid kelgrid computes for the answer line "EPR SIG FMHZ".
inline GroundGridFile kelgrid_grid(const std::filesystem::path& dir, const std::string& epr_sig_fmhz) {
  run_kelgrid(dir, epr_sig_fmhz);
  GroundGridFile g;
  const std::string fault = read_grid_file((dir / "fort.21").string(), g);
  if (!fault.empty()) throw std::runtime_error(fault);
  return g;
}

}  // namespace kel::testing
