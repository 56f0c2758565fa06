// libFuzzer target of the Sommerfeld grid file reader: any file is either
// refused with a reason or gives grids that pass every check, encode back
// to the payload read, and survive a write and read through a file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shared/ground_grid_file.hpp"

namespace {

std::string scratch_path(const char* what) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/kel-grid-fuzz-" + what + "-" + std::to_string(::getpid());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string in_path = scratch_path("in"), out_path = scratch_path("out");
  std::FILE* f = std::fopen(in_path.c_str(), "wb");
  if (!f) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);

  kel::GroundGridFile grid;
  const std::string fault = kel::read_grid_file(in_path, grid);
  if (!fault.empty()) return 0;
  if (!kel::check_grid(grid).empty()) std::abort();
  unsigned char payload[kel::GroundGridFile::payload_bytes];
  kel::encode_grid_payload(grid, std::span<unsigned char, kel::GroundGridFile::payload_bytes>(payload));
  if (size < 4 + sizeof payload || std::memcmp(payload, data + 4, sizeof payload) != 0) std::abort();

  std::remove(out_path.c_str());
  if (!kel::write_grid_file(out_path, grid).empty()) std::abort();
  kel::GroundGridFile back;
  if (!kel::read_grid_file(out_path, back).empty()) std::abort();
  unsigned char again[sizeof payload];
  kel::encode_grid_payload(back, std::span<unsigned char, kel::GroundGridFile::payload_bytes>(again));
  if (std::memcmp(payload, again, sizeof payload) != 0) std::abort();
  return 0;
}
