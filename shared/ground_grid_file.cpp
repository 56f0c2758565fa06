/*
 * Converts a ground grid between memory and a binary file that holds one record: a four-byte
 * length, the payload and the same length again. Writing encodes the payload into a fixed buffer,
 * resolves and probes the destination, then hands the bytes to replace_file. Reading verifies the
 * two lengths around the payload, decodes into a temporary and passes it through check_grid before
 * the caller's grid is touched. The functions that can fail report through a returned string,
 * where empty means success.
 */
#include "shared/ground_grid_file.hpp"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "shared/replace_file.hpp"

namespace kel {

// k counts from 1, and any k other than 1 or 2 selects the third grid, so the caller must keep k
// in range.
std::span<complex> GroundGridFile::values(int k) {
  if (k == 1) return grid1_values;
  if (k == 2) return grid2_values;
  return grid3_values;
}

std::span<const complex> GroundGridFile::values(int k) const {
  if (k == 1) return grid1_values;
  if (k == 2) return grid2_values;
  return grid3_values;
}

// The radial index runs fastest, then the angle, then the component, all counted from 1. With nr =
// 5 and nth = 4, ir = 2, ith = 3, c = 2 gives 1 + 2*5 + 1*20 = 31. No index is range-checked, and
// k must be 1 to 3 because it also indexes the count tables.
complex& GroundGridFile::value_at(int k, int ir, int ith, int c) {
  const int nr = r_counts[k - 1], nth = theta_counts[k - 1];
  return values(k)[(ir - 1) + (ith - 1) * nr + (c - 1) * nr * nth];
}

complex GroundGridFile::value_at(int k, int ir, int ith, int c) const {
  const int nr = r_counts[k - 1], nth = theta_counts[k - 1];
  return values(k)[(ir - 1) + (ith - 1) * nr + (c - 1) * nr * nth];
}

namespace {

// Signed, to match the length words that the reader compares with it.
constexpr std::int32_t record_length = static_cast<std::int32_t>(GroundGridFile::payload_bytes);

// Writes the low byte first whatever the host's byte order, so 258 becomes 2, 1, 0, 0. The pointer
// is taken by reference and moves on, which lets successive calls lay fields end to end.
void put_u32(unsigned char*& p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
  p += 4;
}

std::uint32_t get_u32(const unsigned char*& p) {
  const std::uint32_t v = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                          std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
  p += 4;
  return v;
}

// The bit pattern is copied unchanged, so a value survives a round trip exactly. bit_cast compiles
// only while real is 32 bits wide.
void put_real(unsigned char*& p, real v) { put_u32(p, std::bit_cast<std::uint32_t>(v)); }
real get_real(const unsigned char*& p) { return std::bit_cast<real>(get_u32(p)); }

void put_complex(unsigned char*& p, complex v) {
  put_real(p, v.real());
  put_real(p, v.imag());
}
complex get_complex(const unsigned char*& p) {
  const real re = get_real(p);
  const real im = get_real(p);
  return {re, im};
}

bool finite(complex v) { return std::isfinite(v.real()) && std::isfinite(v.imag()); }

}  // namespace

// The order of these loops is the file format. decode_grid_payload must read the fields in the
// same order, since nothing in the payload marks where one ends.
void encode_grid_payload(const GroundGridFile& g,
                         std::span<unsigned char, GroundGridFile::payload_bytes> out) {
  unsigned char* p = out.data();
  for (complex v : g.grid1_values) put_complex(p, v);
  for (complex v : g.grid2_values) put_complex(p, v);
  for (complex v : g.grid3_values) put_complex(p, v);
  put_complex(p, g.ground_epsc);
  for (real v : g.grid_r_step) put_real(p, v);
  for (real v : g.grid_theta_step) put_real(p, v);
  for (real v : g.grid_r_start) put_real(p, v);
  for (real v : g.grid_theta_start) put_real(p, v);
  for (std::int32_t v : g.grid_r_count) put_u32(p, static_cast<std::uint32_t>(v));
  for (std::int32_t v : g.grid_theta_count) put_u32(p, static_cast<std::uint32_t>(v));
}

std::string decode_grid_payload(std::span<const unsigned char, GroundGridFile::payload_bytes> in,
                                GroundGridFile& grid) {
  // Decoding goes into a local grid, so a payload that fails the check leaves the caller's grid as
  // it was.
  GroundGridFile g;
  const unsigned char* p = in.data();
  for (complex& v : g.grid1_values) v = get_complex(p);
  for (complex& v : g.grid2_values) v = get_complex(p);
  for (complex& v : g.grid3_values) v = get_complex(p);
  g.ground_epsc = get_complex(p);
  for (real& v : g.grid_r_step) v = get_real(p);
  for (real& v : g.grid_theta_step) v = get_real(p);
  for (real& v : g.grid_r_start) v = get_real(p);
  for (real& v : g.grid_theta_start) v = get_real(p);
  for (std::int32_t& v : g.grid_r_count) v = static_cast<std::int32_t>(get_u32(p));
  for (std::int32_t& v : g.grid_theta_count) v = static_cast<std::int32_t>(get_u32(p));
  std::string fault = check_grid(g);
  if (fault.empty()) grid = g;
  return fault;
}

// Returns the first fault found, going grid by grid, or an empty string. Messages number the grids
// from 1, as values() does.
std::string check_grid(const GroundGridFile& g) {
  for (int k = 0; k < GroundGridFile::n_grids; ++k) {
    // The stored counts must equal the built-in ones because value_at computes its offsets from
    // the built-in tables, not from these fields.
    if (g.grid_r_count[k] != GroundGridFile::r_counts[k] ||
        g.grid_theta_count[k] != GroundGridFile::theta_counts[k]) {
      return "GRID " + std::to_string(k + 1) + " HAS NR=" + std::to_string(g.grid_r_count[k]) +
             ", NTH=" + std::to_string(g.grid_theta_count[k]) + " WHERE NR=" +
             std::to_string(GroundGridFile::r_counts[k]) + ", NTH=" +
             std::to_string(GroundGridFile::theta_counts[k]) + " ARE REQUIRED";
    }
    // Steps must be finite and above zero, while a start may be zero or negative as long as it is
    // finite.
    if (!(std::isfinite(g.grid_r_step[k]) && g.grid_r_step[k] > 0.0f &&
          std::isfinite(g.grid_theta_step[k]) && g.grid_theta_step[k] > 0.0f &&
          std::isfinite(g.grid_r_start[k]) && std::isfinite(g.grid_theta_start[k]))) {
      return "GRID " + std::to_string(k + 1) + " HAS A STEP THAT IS NOT POSITIVE OR A NON-FINITE START";
    }
    for (complex v : g.values(k + 1)) {
      if (!finite(v)) return "GRID " + std::to_string(k + 1) + " HOLDS A VALUE THAT IS NOT FINITE";
    }
  }
  if (!finite(g.ground_epsc)) return "THE DIELECTRIC CONSTANT IS NOT FINITE";
  return {};
}

namespace {

// The file a write to `path` lands in: symbolic links followed to their
// last target, which need not exist yet. "" with `failure` set on a loop.
std::filesystem::path link_target(const std::filesystem::path& path, std::string& failure) {
  namespace fs = std::filesystem;
  fs::path p = path;
  // The hop limit ends a cycle of links: once 40 links have been followed, the path is reported as
  // a loop.
  for (int hop = 0; hop < 40; ++hop) {
    std::error_code ec;
    // A path that does not exist is not a symlink either, so a dangling link resolves to the name
    // it points at.
    if (!fs::is_symlink(fs::symlink_status(p, ec))) return p;
    const fs::path to = fs::read_symlink(p, ec);
    if (ec) {
      failure = ec.message();
      return {};
    }
    // A relative link is resolved from the directory holding the link, not the working directory:
    // /a/b linking to c/d leads to /a/c/d.
    p = to.is_absolute() ? to : p.parent_path() / to;
  }
  failure = std::strerror(ELOOP);
  return {};
}

// The name of the grid file in a message: the path, and the file it links to.
std::string shown_name(const std::string& path, const std::string& target) {
  // target is empty when the links could not be resolved, and then the path alone is shown.
  return target.empty() || target == path ? path : path + " (LINKED TO " + target + ")";
}

}  // namespace

// Sets target to the resolved file and returns why it cannot be replaced, or an empty string.
// After a link failure target is empty.
std::string grid_file_target(const std::string& path, std::string& target) {
  namespace fs = std::filesystem;
  // The file replaced is the one a link names, so the link stays and its
  // target gets the new grid.
  std::string failure;
  const fs::path last = link_target(path, failure);
  target = last.string();
  const std::string shown = shown_name(path, target);
  if (last.empty()) return "CANNOT REPLACE " + shown + ": " + failure;

  // An existing target must be a regular file the user may write; a file
  // without any write permission counts as protected even for a user whom
  // the system would let write it.
  std::error_code ec;
  const fs::file_status old = fs::status(last, ec);
  // A missing target is accepted here, with no probe made.
  if (!fs::exists(old)) return {};
  if (!fs::is_regular_file(old)) return "CANNOT REPLACE " + shown + ": NOT A REGULAR FILE";
  constexpr fs::perms any_write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  if ((old.permissions() & any_write) == fs::perms::none)
    return "CANNOT REPLACE " + shown + ": THE FILE IS READ-ONLY";
  // Catches refusals the permission bits do not reveal, such as a file that only another user may
  // write.
  std::FILE* probe = std::fopen(target.c_str(), "r+b");  // opens without changing the file
  if (!probe) return "CANNOT REPLACE " + shown + ": " + std::strerror(errno);
  std::fclose(probe);
  return {};
}

std::string write_grid_file(const std::string& path, const GroundGridFile& grid) {
  std::array<unsigned char, GroundGridFile::file_bytes> bytes;
  unsigned char* p = bytes.data();
  put_u32(p, static_cast<std::uint32_t>(record_length));
  encode_grid_payload(grid, std::span<unsigned char, GroundGridFile::payload_bytes>(
                                bytes.data() + 4, GroundGridFile::payload_bytes));
  // encode_grid_payload advances its own pointer, so p is set past the payload by hand for the
  // closing length.
  p = bytes.data() + 4 + GroundGridFile::payload_bytes;
  put_u32(p, static_cast<std::uint32_t>(record_length));

  std::string target;
  const std::string refused = grid_file_target(path, target);
  if (!refused.empty()) return refused;
  return replace_file(target, bytes, shown_name(path, target), true);
}

// grid changes only when the whole record has been read and accepted. Bytes after the closing
// length are not looked at.
std::string read_grid_file(const std::string& path, GroundGridFile& grid) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return "CANNOT OPEN GRID FILE " + path + ": " + std::strerror(errno);
  // Closes the file on each of the return paths below.
  struct Closer {
    std::FILE* f;
    ~Closer() { std::fclose(f); }
  } closer{f};

  std::array<unsigned char, GroundGridFile::payload_bytes> payload;
  unsigned char count[4];
  const unsigned char* p = count;
  if (std::fread(count, 1, 4, f) != 4) return "GRID FILE " + path + " IS EMPTY OR TRUNCATED";
  const auto leading = static_cast<std::int32_t>(get_u32(p));
  // A length word with its top bit set reads as negative and is refused here too.
  if (leading < record_length) {
    return "GRID FILE " + path + ": RECORD LENGTH " + std::to_string(leading) +
           " IS SHORTER THAN THE " + std::to_string(record_length) + " BYTES OF A GRID RECORD";
  }
  if (std::fread(payload.data(), 1, payload.size(), f) != payload.size())
    return "GRID FILE " + path + " IS TRUNCATED";
  // A longer record is accepted and its surplus skipped: a length 8 above record_length skips 8
  // bytes before the closing length.
  const long extra = static_cast<long>(leading) - record_length;
  if (extra > 0 && std::fseek(f, extra, SEEK_CUR) != 0)
    return "GRID FILE " + path + " IS TRUNCATED";
  // get_u32 moved p past the buffer, so it must be reset before the second length is decoded.
  p = count;
  // Seeking past the end of a file can succeed, so a record cut short within the surplus is caught
  // by this read.
  if (std::fread(count, 1, 4, f) != 4) return "GRID FILE " + path + " IS TRUNCATED";
  const auto trailing = static_cast<std::int32_t>(get_u32(p));
  if (trailing != leading) {
    return "GRID FILE " + path + ": TRAILING RECORD LENGTH " + std::to_string(trailing) +
           " DIFFERS FROM THE LEADING " + std::to_string(leading);
  }
  const std::string fault = decode_grid_payload(payload, grid);
  if (!fault.empty()) return "GRID FILE " + path + ": " + fault;
  return {};
}

}  // namespace kel
