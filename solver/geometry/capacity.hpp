// The capacity of the structure tables: the limits a structure is sized to,
// and the one capacity test every routine that appends segments or patches
// calls with the number it is about to add, before it writes, so that no
// card can write past the tables.
#pragma once

#include "shared/format.hpp"
#include "solver/geometry/connect.hpp"
#include "solver/geometry/structure_tables.hpp"

namespace kel {

// Largest value of KELVANE_MAX_PATCHES: keeps three components per slot and
// the unknown counts well inside an int.
inline constexpr int max_table_limit = 1000000;
// Largest value of KELVANE_MAX_SEGMENTS: a segment number stays below the
// connection codes of the ends on patches.
inline constexpr int max_segment_limit = patch_code_offset - 1;

// Limits of the next structure: KELVANE_MAX_SEGMENTS (a whole number from 1
// to max_segment_limit) and KELVANE_MAX_PATCHES (1 to max_table_limit), 639
// each when unset.
TableLimits table_limits_setting();

// Stops the run with the dimension message when the segments, the patches or
// both together would exceed the tables after adding add_segs segments and
// add_patches patches; the console line names the setting that lifts the
// limit. Counts are taken wide so that a huge card count cannot wrap.
void reserve_slots(const StructureTables& geo, Report& report, long long add_segs,
                   long long add_patches);

}  // namespace kel
