#include "solver/geometry/capacity.hpp"

#include "shared/stop.hpp"

namespace kel {

void reserve_slots(const StructureTables& geo, Report& report, long long add_segs,
                   long long add_patches) {
  if (add_segs < 0) add_segs = 0;
  if (add_patches < 0) add_patches = 0;
  const long long total = static_cast<long long>(geo.n_seg) + geo.n_patch + add_segs + add_patches;
  if (total > StructureTables::table_capacity) {
    report.write("(' NUMBER OF WIRE SEGMENTS AND SURFACE PATCHES EXCEEDS ', 'DIMENSION LIMIT.')");
    stop_run();
  }
}

}  // namespace kel
