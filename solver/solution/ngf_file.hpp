// The numerical Green's function file (unit 20): a factored structure with
// its geometry, environment and loads, saved by a WG pass and read back by a
// GF card.
//
// NgfFile is the file's content record by record; encode/decode turn it into
// the bytes of the file and back, exactly. Records are framed as the grid
// file's: a 32-bit little-endian byte count, the payload, the same count.
// Integers are 32-bit signed, reals IEEE single, a complex is real then
// imaginary part. Records in order (n = n_seg, m = n_patch, NEQ = n + 2 m,
// np_eq = n_seg_cell + 2 n_patch_cell, p = NEQ / np_eq):
//    1  always        16 words of counts and environment (header below)
//    2  n > 0         seg_x, seg_y, seg_z
//    3  n > 0         seg_length, seg_radius, seg_dir_x
//    4  n > 0         seg_dir_y, seg_dir_z
//    5  n > 0         conn_end1, conn_end2
//    6  n > 0         ITAG
//    7  n > 0, loads  seg_load_impedance (complex)
//    8  m > 0         patch_x, patch_y, patch_z      (patch m first, patch 1 last)
//    9  m > 0         patch_t1x, patch_area, patch_t1y
//   10  m > 0         patch_t1z, patch_normal_sign
//   11  m > 0         patch_t2x, patch_t2y
//   12  m > 0         patch_t2z
//   13  always        8 storage integers
//   14  Sommerfeld    the grid payload of the grid file (8624 bytes)
//   15  p > 1         symmetric-mode table, p x p complex, column after column
//   16  always        pivots (NEQ), then the comment store as 95 words
//   17… always        the factored matrix by storage case
// Geometry is in wavelengths as during a pass (centres, lengths, unit
// directions; patch centres, areas in square wavelengths).
//
// The decoder trusts nothing: every count is checked against the table
// capacity and the matrix storage, every record length against what the
// counts imply, every value a later stage indexes with against its range,
// every real of the geometry and environment for being finite. A file that
// fails is refused whole with the reason.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shared/ground_grid_file.hpp"
#include "shared/numeric.hpp"
#include "solver/geometry/structure_tables.hpp"

namespace kel {

struct NgfFile {
  static constexpr int comment_words = 95;  // five lines of 19 groups of four characters
  static constexpr int header_words = 16;
  static constexpr int storage_words = 8;

  // Record 1.
  std::int32_t n_seg = 0, n_seg_cell = 0, n_patch = 0, n_patch_cell = 0;
  real wavelength = 0, frequency_mhz = 0;  // metres, MHz
  std::int32_t symmetry_flag = 0, ground_kind = 1, ground_model = 0, radial_wire_count = 0;
  real ground_eps_r = 0, ground_sigma = 0, screen_wire_length = 0, screen_wire_radius = 0;
  std::int32_t load_count = 0, comment_count = 0;

  // Records 2-7, segment i at index i - 1.
  std::vector<real> seg_x, seg_y, seg_z, seg_length, seg_radius, seg_dir_x, seg_dir_y, seg_dir_z;
  std::vector<std::int32_t> conn_end1, conn_end2, ITAG;
  std::vector<complex> seg_load_impedance;  // empty when load_count = 0

  // Records 8-12 in slot order: index 0 is patch m, index m - 1 patch 1.
  std::vector<real> patch_x, patch_y, patch_z, patch_t1x, patch_area, patch_t1y, patch_t1z,
      patch_normal_sign, patch_t2x, patch_t2y, patch_t2z;

  // Record 13.
  std::int32_t matrix_case = 0, n_matrix_blocks = 0, block_cols = 0, last_block_cols = 0;
  std::int32_t fact_blocks = 0, fact_cols_per_block = 0, fact_cols_last = 0, IMAT = 0;

  GroundGridFile grid;                  // record 14, when ground_model = 2
  std::vector<complex> symmetry_modes;  // record 15: (i, j) at (i - 1) + (j - 1) p
  std::vector<std::int32_t> pivot_rows; // record 16, NEQ entries
  std::array<std::uint32_t, comment_words> comments{};  // raw words, four characters each

  // Records 17 and on, in file order.
  std::vector<std::vector<complex>> matrix_records;

  int NEQ() const { return n_seg + 2 * n_patch; }
  int cell_neq() const { return n_seg_cell + 2 * n_patch_cell; }
  int cells() const { return cell_neq() > 0 ? NEQ() / cell_neq() : 0; }
  // Number of matrix records and complex values in each, by storage case
  // (valid once the counts have passed the checks).
  int matrix_record_count() const;
  int matrix_record_size() const;
};

// The file's bytes. The content must pass check_ngf_file (a writer of this
// system only produces such content).
std::vector<unsigned char> encode_ngf_file(const NgfFile& f);

// Decodes and checks the bytes of a whole file. Returns "" on success, else
// the reason; `f` is written only on success.
// The counts are checked against the limits of the tables that are to hold
// the structure.
std::string decode_ngf_file(std::span<const unsigned char> bytes, NgfFile& f, const TableLimits& limits = {});

// The checks the decoder applies to a content (counts, ranges, record
// sizes, finite geometry). Returns "" when sound, else the reason.
std::string check_ngf_file(const NgfFile& f, const TableLimits& limits = {});

// The words that end the reason of a file whose structure does not fit the
// tables.
inline constexpr std::string_view ngf_tables_too_small = "SLOTS OF THE STRUCTURE TABLES";

// Writes the file through a temporary beside it, renamed into place when
// complete. Returns "" on success, else the reason.
std::string store_ngf_file(const std::string& path, const NgfFile& f);

// Reads and decodes `path`. Returns "" on success, else the reason.
std::string load_ngf_file(const std::string& path, NgfFile& f, const TableLimits& limits = {});

// The comment words of one 76-character line (blank-padded) and back.
void put_comment_line(NgfFile& f, int line, const std::string& text);
std::string comment_line(const NgfFile& f, int line);

}  // namespace kel
