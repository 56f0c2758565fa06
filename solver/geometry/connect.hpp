// Segment connectivity: connection codes of the segment ends, junction
// listing, and tag/position lookup.
//
// Connection code of a segment end: 0 free; the segment's own number for an
// end on the ground plane; -j / +j for an end touching the like / opposite
// end of segment j; patch_code_offset + p for an end on surface patch p
// (divided into p .. p+3).
#pragma once

#include <limits>

#include "shared/format.hpp"
#include "solver/geometry/structure_tables.hpp"

namespace kel {

inline constexpr int patch_code_offset = 10000;
inline constexpr int max_junction_segs = 30;     // ends at one junction
inline constexpr float end_match_tolerance = 1.0e-3f;  // of the segment length

// The ends that meet at one point form a ring through their connection
// codes. RingEnd is one end of a segment: end -1 (end 1) or +1 (end 2).
struct RingEnd {
  int seg;
  int end;
};

// Connection code at an end.
inline int end_code(const StructureTables& geo, RingEnd at) {
  return at.end < 0 ? geo.conn_end1[at.seg] : geo.conn_end2[at.seg];
}

// The end that the code at `from` names: -k the like end of segment k, +k
// its opposite end. The code must name a segment (not 0, not a patch).
inline RingEnd ring_next(RingEnd from, int code) {
  return code < 0 ? RingEnd{-code, from.end} : RingEnd{code, -from.end};
}

// Joins touching segment ends (ground_flag > 0: ends on z = 0 join their
// image; < 0: ground present, no such join), divides patches that a wire
// end touches, prints the totals, the symmetry and the junction table, and
// lists the old (Green's function file) elements new ones connect to. The
// segments are in building form (end 1, end 2).
void conect(StructureTables& geo, Report& report, int ground_flag);

// Segments chosen by tag and position: walked over the segments in table
// order, take(tag of the segment) is true for the segments carrying `tag`
// (any tag for 0) whose position among them, counting from 1, lies in
// from .. to.
struct SegmentSelection {
  int tag = 0;
  int from = 1, to = std::numeric_limits<int>::max();
  int count = 0;  // segments of the tag met so far
  bool take(int seg_tag) {
    if (tag != 0 && seg_tag != tag) return false;
    ++count;
    return count >= from && count <= to;
  }
};

// Segment number of the m-th segment (from 1) carrying tag `tag`; tag 0
// returns m itself. Stops when m <= 0 or the tag group has fewer than m.
int isegno(const StructureTables& geo, Report& report, int tag, int m);

}  // namespace kel
