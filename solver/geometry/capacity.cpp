/*
 * Turns two named settings into table limits and tests a planned addition against the segment
 * limit, the patch limit and the joint capacity, in that order. The first one broken decides which
 * setting the console hint names. The test changes no counts; raising them is left to the routine
 * that appends.
 */
#include "solver/geometry/capacity.hpp"

#include <iostream>
#include <string>

#include "shared/settings.hpp"
#include "shared/stop.hpp"

namespace kel {

TableLimits table_limits_setting() {
  TableLimits l;
  l.max_segments = static_cast<int>(
      count_setting("KELVANE_MAX_SEGMENTS", TableLimits::default_limit, 1, max_segment_limit));
  l.max_patches = static_cast<int>(
      count_setting("KELVANE_MAX_PATCHES", TableLimits::default_limit, 1, max_table_limit));
  return l;
}

void reserve_slots(const StructureTables& geo, Report& report, long long add_segs,
                   long long add_patches) {
  // A negative card count adds nothing, so it cannot lower the sums and hide tables that are
  // already too full.
  if (add_segs < 0) add_segs = 0;
  if (add_patches < 0) add_patches = 0;
  const long long segs = geo.n_seg + add_segs, patches = geo.n_patch + add_patches;
  const TableLimits& l = geo.limits;
  const long long total = segs + patches;
  // a limit raised to `need` lifts the stop when the other limit already holds the total
  auto need = [&](long long own, int other) { return std::to_string(other >= total ? own : total); };
  // Stays empty while every limit holds. With both limits at 639, 700 segments and 100 patches
  // make 800 in total, which the patch limit does not hold, so the hint asks for 800 and not 700.
  std::string lift;
  if (segs > l.max_segments) {
    lift = " THE TABLES HOLD " + std::to_string(l.max_segments) +
           " SEGMENTS; SET KELVANE_MAX_SEGMENTS TO AT LEAST " + need(segs, l.max_patches);
  } else if (patches > l.max_patches) {
    lift = " THE TABLES HOLD " + std::to_string(l.max_patches) + " PATCHES; SET KELVANE_MAX_PATCHES TO AT LEAST " +
           need(patches, l.max_segments);
  } else if (total > geo.capacity) {
    lift = " THE TABLES HOLD " + std::to_string(geo.capacity) +
           " SEGMENTS AND PATCHES TOGETHER; SET KELVANE_MAX_SEGMENTS OR KELVANE_MAX_PATCHES TO AT LEAST " +
           std::to_string(total);
  }
  if (lift.empty()) return;
  report.write("(' NUMBER OF WIRE SEGMENTS AND SURFACE PATCHES EXCEEDS ', 'DIMENSION LIMIT.')");
  std::cerr << lift << std::endl;
  stop_run();
}

}  // namespace kel
