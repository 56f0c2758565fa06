// GroundGridFile — the Sommerfeld interpolation grids of one lossy ground, as
// kelgrid writes them to "fort.21" and kelsolve reads them back.
//
// Three grids over distance R (wavelengths, from the source image) and
// elevation angle THET (radians, 0 = along the ground):
//   grid 1: NR = 11, NTH = 10   grid 2: NR = 17, NTH = 5   grid 3: NR = 9, NTH = 8
// Each grid holds four complex components per point, c = 1..4 = ERV, EZV,
// ERH, EPH; value (ir, ith, c) (all from 1) sits at linear position
//   (ir-1) + (ith-1)*NR + (c-1)*NR*NTH
// of that grid's array (value_at below).
//
// File layout: one record framed by 32-bit byte counts, little-endian on
// every host, reals IEEE-754 single, a complex as real then imaginary part:
//   count (4) | payload (8624, the fields in declaration order) | count (4)
// 8632 bytes in all; both counts are 8624.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "shared/numeric.hpp"

namespace kel {

struct GroundGridFile {
  static constexpr int n_grids = 3;
  static constexpr int n_components = 4;
  // Grid shapes; the value arrays are sized by them, so a file must match.
  static constexpr std::array<int, n_grids> r_counts = {11, 17, 9};
  static constexpr std::array<int, n_grids> theta_counts = {10, 5, 8};
  static constexpr int grid1_size = 11 * 10 * n_components;  // 440
  static constexpr int grid2_size = 17 * 5 * n_components;   // 340
  static constexpr int grid3_size = 9 * 8 * n_components;    // 288

  static constexpr std::size_t payload_bytes =
      8 * (grid1_size + grid2_size + grid3_size + 1) + 4 * 4 * n_grids + 4 * 2 * n_grids;
  static constexpr std::size_t file_bytes = payload_bytes + 8;

  std::array<complex, grid1_size> grid1_values{};
  std::array<complex, grid2_size> grid2_values{};
  std::array<complex, grid3_size> grid3_values{};
  complex ground_epsc{};                         // eps the grids were computed for
  std::array<real, n_grids> grid_r_step{};       // DR
  std::array<real, n_grids> grid_theta_step{};   // DTH (radians)
  std::array<real, n_grids> grid_r_start{};      // R(1)
  std::array<real, n_grids> grid_theta_start{};  // THET(1) (radians)
  std::array<std::int32_t, n_grids> grid_r_count{};      // NR; 0 in grid 1 = not loaded
  std::array<std::int32_t, n_grids> grid_theta_count{};  // NTH

  // Values of grid k (1..3).
  std::span<complex> values(int k);
  std::span<const complex> values(int k) const;
  // Value (ir, ith, c) of grid k, all from 1.
  complex& value_at(int k, int ir, int ith, int c);
  complex value_at(int k, int ir, int ith, int c) const;
};
static_assert(GroundGridFile::payload_bytes == 8624);
static_assert(GroundGridFile::file_bytes == 8632);

// Payload (the 8624 bytes between the counts) in file order. The same bytes
// form the grid record of the numerical Green's function file.
void encode_grid_payload(const GroundGridFile& grid,
                         std::span<unsigned char, GroundGridFile::payload_bytes> out);
// Decodes and validates a payload; returns "" on success, else the reason.
// `grid` is written only on success.
std::string decode_grid_payload(std::span<const unsigned char, GroundGridFile::payload_bytes> in,
                                GroundGridFile& grid);

// Checks what every reader relies on: grid counts equal to the array shapes,
// every value finite, steps positive. Returns "" when sound, else the reason.
std::string check_grid(const GroundGridFile& grid);

// Writes the framed record to `path` through a temporary file in the same
// directory that is renamed over `path` once complete, so an existing file
// is replaced only by a whole one. A symbolic link is followed: its target
// is the file replaced (the temporary goes beside the target) and the link
// stays. An existing target that is not a regular file, that the user may
// not open for writing, or that has no write permission bit at all is
// refused. Returns "" on success, else the reason (the temporary is removed
// and the target is left as it was).
std::string write_grid_file(const std::string& path, const GroundGridFile& grid);

// The file a grid written to `path` would replace (`path` with its links
// followed) into `target`; returns "" when write_grid_file may replace it,
// else the reason it refuses.
std::string grid_file_target(const std::string& path, std::string& target);

// Reads and validates the framed record of `path`. A leading count below
// 8624 or a trailing count different from the leading one is an error;
// payload bytes beyond 8624 announced by the counts are skipped. Returns ""
// on success, else a message naming the file and the fault; `grid` is
// written only on success.
std::string read_grid_file(const std::string& path, GroundGridFile& grid);

}  // namespace kel
