// libFuzzer target of the numerical Green's function file reader: any bytes
// are either refused with a reason or decoded into a content that passes
// every check and encodes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "solver/solution/ngf_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const unsigned char> bytes(data, size);
  kel::NgfFile f;
  if (!kel::decode_ngf_file(bytes, f).empty()) return 0;
  if (!kel::check_ngf_file(f).empty()) std::abort();
  const std::vector<unsigned char> again = kel::encode_ngf_file(f);
  if (again.size() != size || !std::equal(again.begin(), again.end(), bytes.begin())) std::abort();
  return 0;
}
