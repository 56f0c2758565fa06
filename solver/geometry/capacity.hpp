// The one capacity test of the structure tables: every routine that appends
// segments or patches calls it with the number it is about to add, before it
// writes, so that no card can write past the tables.
#pragma once

#include "shared/format.hpp"
#include "solver/geometry/structure_tables.hpp"

namespace kel {

// Stops the run with the dimension message when n_seg + n_patch would
// exceed table_capacity after adding add_segs segments and add_patches
// patches. Counts are taken wide so that a huge card count cannot wrap.
void reserve_slots(const StructureTables& geo, Report& report, long long add_segs,
                   long long add_patches);

}  // namespace kel
