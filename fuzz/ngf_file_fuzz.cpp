// libFuzzer target of the numerical Green's function file reader: any bytes
// are either refused with a reason or decoded into a content that passes
// every check, encodes back to the same bytes, and goes into the structure
// tables and the summary without leaving them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "shared/format.hpp"
#include "solver/geometry/structure_tables.hpp"
#include "solver/solution/ngf_file.hpp"
#include "solver/solution/ngf_tables.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const unsigned char> bytes(data, size);
  kel::NgfFile f;
  if (!kel::decode_ngf_file(bytes, f).empty()) return 0;
  if (!kel::check_ngf_file(f).empty()) std::abort();
  const std::vector<unsigned char> again = kel::encode_ngf_file(f);
  if (again.size() != size || !std::equal(again.begin(), again.end(), bytes.begin())) std::abort();
  static kel::StructureTables tables;
  tables = kel::StructureTables{};
  kel::ngf_to_tables(f, tables);
  kel::Report report;
  kel::print_ngf_summary(report, f);
  kel::print_ngf_segment_ends(report, tables, f.n_seg);
  return 0;
}
