// Checks of a wire structure for the classic modelling traps: wire ends
// that nearly meet another wire without being joined, wires laid on one
// another, segments shorter than their radius allows, and junctions of very
// different radii. Pure functions of the segment list; a spatial grid
// keeps them near linear in the number of segments.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "solver/geometry/structure_tables.hpp"

namespace kel {

struct WireSegment {
  std::array<double, 3> end1{}, end2{};
  double radius = 0;
  // Joined segment (from 1) at each end; 0 for a free end, -1 for an end on
  // the ground or on a patch (joined, but to no segment).
  int joined1 = 0, joined2 = 0;
};

struct WireFinding {
  enum Kind {
    near_miss,      // a free end of `seg` lies `distance` from segment `other`
    overlap,        // `seg` and `other` lie on one another along part of them
    coincident,     // `seg` and `other` are the same segment
    short_segment,  // `seg` is shorter than 2 radii; distance = length / radius
    radius_ratio,   // `seg` and `other` are joined; distance = the larger radius / the smaller
  };
  Kind kind;
  int seg = 0, other = 0;  // from 1
  double distance = 0;
  int end = 0;             // near_miss: the free end of seg (1 or 2)
};

// Ratio of joined radii above which the junction is flagged.
inline constexpr double junction_radius_ratio = 5.0;

// Segment list of the structure tables after GE (centre form); segment i of
// the tables is element i - 1.
std::vector<WireSegment> wire_segments(const StructureTables& geo);

// Every finding of the list, each pair once (seg < other for the pair kinds
// found from both sides). Radius ratios are given for every joined pair.
std::vector<WireFinding> check_wires(std::span<const WireSegment> segs);

}  // namespace kel
