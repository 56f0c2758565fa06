/*
 * Turns the structure tables into segments with explicit end points and looks for doubtful wire
 * geometry among them. wire_segments supplies the list; check_wires then makes one pass for short
 * segments and joined radii, and a second for pairs lying close together. The second pass files
 * segments in a hashed grid of cubic cells, so a segment is compared with those in its own and
 * adjoining cells. Checker collects the findings of both passes in one vector, single-segment and
 * junction findings first. Indices run from 0 inside and from 1 in findings and joined fields.
 */
#include "solver/geometry/wire_checks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "solver/geometry/connect.hpp"

namespace kel {

namespace {

using Vec = std::array<double, 3>;

Vec sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const Vec& a) { return std::sqrt(dot(a, a)); }

// Distance from p to the segment a-b.
double point_segment_distance(const Vec& p, const Vec& a, const Vec& b) {
  const Vec d = sub(b, a);
  const double dd = dot(d, d);
  // A zero-length segment has no direction, so t stays 0 and the distance is taken to a.
  double t = dd > 0 ? dot(sub(p, a), d) / dd : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  const Vec q{a[0] + t * d[0], a[1] + t * d[1], a[2] + t * d[2]};
  return norm(sub(p, q));
}

double length(const WireSegment& s) { return norm(sub(s.end2, s.end1)); }

// A free end closer than this to another segment is a near miss: a tenth
// of the shorter segment, or the two radii twice over for fat wires (but
// at most half the shorter segment, so that a fat wire's own segments two
// along are not taken for a miss).
double near_distance(const WireSegment& a, const WireSegment& b) {
  // Lengths 1 and 0.5 with radii 0.01 give max(0.05, min(0.04, 0.25)) = 0.05; with radii 0.1 the
  // radius term 0.4 is capped and the limit is 0.25.
  const double shorter = std::min(length(a), length(b));
  return std::max(0.1 * shorter, std::min(2.0 * (a.radius + b.radius), 0.5 * shorter));
}

struct Checker {
  std::span<const WireSegment> segs;
  std::vector<WireFinding> found;

  // Tests the free ends of i against the axis of j and not the reverse, so a full pair needs a
  // second call with the indices swapped.
  void near_ends(int i, int j) {
    const WireSegment& a = segs[static_cast<std::size_t>(i)];
    const WireSegment& b = segs[static_cast<std::size_t>(j)];
    const double limit = near_distance(a, b);
    for (int end = 1; end <= 2; ++end) {
      if ((end == 1 ? a.joined1 : a.joined2) != 0) continue;
      const double d = point_segment_distance(end == 1 ? a.end1 : a.end2, b.end1, b.end2);
      if (d < limit) found.push_back({WireFinding::near_miss, i + 1, j + 1, d, end});
    }
  }

  // Parallel axes within the larger radius of each other that share a part
  // of their length.
  void lie_on(int i, int j) {
    const WireSegment& a = segs[static_cast<std::size_t>(i)];
    const WireSegment& b = segs[static_cast<std::size_t>(j)];
    const double la = length(a), lb = length(b);
    // Written as a negated test so that a NaN length is rejected along with zero, before the
    // divisions below.
    if (!(la > 0) || !(lb > 0)) return;
    const Vec u = sub(a.end2, a.end1), v = sub(b.end2, b.end1);
    const double c = dot(u, v) / (la * lb);
    // The axes may differ by about 0.8 degrees; the absolute value also accepts wires running in
    // opposite directions.
    if (std::abs(c) < 0.9999) return;
    const double close = std::max({a.radius, b.radius, 1.0e-3 * std::min(la, lb)});
    const Vec mid{(b.end1[0] + b.end2[0]) / 2, (b.end1[1] + b.end2[1]) / 2, (b.end1[2] + b.end2[2]) / 2};
    // Distance of b's centre from a's axis line.
    const Vec w = sub(mid, a.end1);
    const double along = dot(w, u) / la;
    // By Pythagoras; rounding can make the difference slightly negative for a centre on the axis,
    // hence the clamp before the root.
    const double off = std::sqrt(std::max(0.0, dot(w, w) - along * along));
    if (off > close) return;
    // Extents of b along a's axis.
    const double t1 = dot(sub(b.end1, a.end1), u) / la, t2 = dot(sub(b.end2, a.end1), u) / la;
    // Length common to [0, la] and b's extent: la = 1 with b from 0.8 to 1.8 shares 0.2. Collinear
    // segments that meet end to end share about 0 and segments apart a negative length, so both
    // leave at the next test.
    const double shared = std::min(la, std::max(t1, t2)) - std::max(0.0, std::min(t1, t2));
    if (shared <= 1.0e-3 * std::min(la, lb)) return;
    const double tol = 1.0e-3 * std::min(la, lb);
    // Equal lengths and matching centres, within a thousandth of the shorter segment, make the two
    // coincident in either direction.
    const bool same = std::abs(la - lb) <= tol && std::abs(along - la / 2) <= tol;
    found.push_back({same ? WireFinding::coincident : WireFinding::overlap, i + 1, j + 1, shared, 0});
  }
};

struct CellKey {
  std::int64_t x, y, z;
  bool operator==(const CellKey&) const = default;
};
struct CellHash {
  std::size_t operator()(const CellKey& k) const {
    return static_cast<std::size_t>((k.x * 73856093) ^ (k.y * 19349663) ^ (k.z * 83492791));
  }
};

}  // namespace

std::vector<WireSegment> wire_segments(const StructureTables& g) {
  std::vector<WireSegment> out;
  out.reserve(static_cast<std::size_t>(std::max(g.n_seg, 0)));
  auto joined = [](int code, int i) {
    if (code == 0) return 0;
    // A code naming the segment itself, or one from the patch offset up, marks an end that is
    // joined to no other segment.
    if (code == i || std::abs(code) >= patch_code_offset) return -1;
    // The sign of the code is dropped, since just the segment number is needed here.
    return std::abs(code);
  };
  for (int i = 1; i <= g.n_seg; ++i) {
    // The tables hold centre, length and direction; each end lies half a length from the centre,
    // which takes the direction to be a unit vector.
    const double h = g.seg_length[i] / 2.0;
    const Vec c{g.seg_x[i], g.seg_y[i], g.seg_z[i]}, d{g.seg_dir_x[i], g.seg_dir_y[i], g.seg_dir_z[i]};
    WireSegment s;
    s.end1 = {c[0] - h * d[0], c[1] - h * d[1], c[2] - h * d[2]};
    s.end2 = {c[0] + h * d[0], c[1] + h * d[1], c[2] + h * d[2]};
    s.radius = g.seg_radius[i];
    s.joined1 = joined(g.conn_end1[i], i);
    s.joined2 = joined(g.conn_end2[i], i);
    out.push_back(s);
  }
  return out;
}

std::vector<WireFinding> check_wires(std::span<const WireSegment> segs) {
  Checker ch{segs, {}};
  const int n = static_cast<int>(segs.size());
  double sum_length = 0, max_radius = 0;
  for (int i = 0; i < n; ++i) {
    const WireSegment& s = segs[static_cast<std::size_t>(i)];
    const double l = length(s);
    if (std::isfinite(l)) sum_length += l;
    if (std::isfinite(s.radius)) max_radius = std::max(max_radius, s.radius);
    if (l < 2.0 * s.radius) ch.found.push_back({WireFinding::short_segment, i + 1, 0, l / s.radius, 0});
    for (int joined : {s.joined1, s.joined2}) {
      if (joined <= i + 1) continue;  // each joined pair from its lower segment
      const double r1 = s.radius, r2 = segs[static_cast<std::size_t>(joined - 1)].radius;
      const double ratio = std::max(r1, r2) / std::min(r1, r2);
      if (ratio > junction_radius_ratio) ch.found.push_back({WireFinding::radius_ratio, i + 1, joined, ratio, 0});
    }
  }
  // Leaves before the mean length is formed, which would divide by zero for an empty list.
  if (n < 2) return ch.found;

  // Grid of cells a little larger than the mean segment and the search
  // distance; a segment is listed in every cell its axis passes through.
  const double cell = std::max(sum_length / n, 8.0 * max_radius);
  if (!(cell > 0) || !std::isfinite(cell)) return ch.found;
  std::unordered_map<CellKey, std::vector<int>, CellHash> grid;
  std::vector<std::vector<CellKey>> cells_of(static_cast<std::size_t>(n));
  // floor, unlike a plain cast, keeps cells the same size across zero: -0.5 cells falls in cell
  // -1, not 0.
  auto key = [cell](const Vec& p) {
    return CellKey{static_cast<std::int64_t>(std::floor(p[0] / cell)), static_cast<std::int64_t>(std::floor(p[1] / cell)),
                   static_cast<std::int64_t>(std::floor(p[2] / cell))};
  };
  for (int i = 0; i < n; ++i) {
    const WireSegment& s = segs[static_cast<std::size_t>(i)];
    const double l = length(s);
    if (!std::isfinite(l)) continue;
    // Sample points lie less than half a cell apart until the cap of 10000: a length of 3 cells
    // gives 7 steps. The added 1 keeps steps above zero for a zero-length segment, as t divides by
    // it.
    const int steps = static_cast<int>(std::min(1.0e4, std::ceil(2.0 * l / cell))) + 1;
    auto& mine = cells_of[static_cast<std::size_t>(i)];
    for (int k = 0; k <= steps; ++k) {
      const double t = static_cast<double>(k) / steps;
      const CellKey c = key({s.end1[0] + t * (s.end2[0] - s.end1[0]), s.end1[1] + t * (s.end2[1] - s.end1[1]),
                             s.end1[2] + t * (s.end2[2] - s.end1[2])});
      if (std::find(mine.begin(), mine.end(), c) == mine.end()) {
        mine.push_back(c);
        grid[c].push_back(i);
      }
    }
  }
  // seen[j] holds the last i that met j, so a pair sharing several cells is tested once without
  // clearing the array for each i.
  std::vector<int> seen(static_cast<std::size_t>(n), -1);
  for (int i = 0; i < n; ++i) {
    const WireSegment& s = segs[static_cast<std::size_t>(i)];
    for (const CellKey& c : cells_of[static_cast<std::size_t>(i)]) {
      for (std::int64_t dx = -1; dx <= 1; ++dx)
        for (std::int64_t dy = -1; dy <= 1; ++dy)
          for (std::int64_t dz = -1; dz <= 1; ++dz) {
            const auto it = grid.find({c.x + dx, c.y + dy, c.z + dz});
            if (it == grid.end()) continue;
            for (int j : it->second) {
              if (j <= i || seen[static_cast<std::size_t>(j)] == i) continue;
              seen[static_cast<std::size_t>(j)] = i;
              const WireSegment& o = segs[static_cast<std::size_t>(j)];
              // Joined neighbours meet at a shared end by design.
              const bool neighbours = s.joined1 == j + 1 || s.joined2 == j + 1 || o.joined1 == i + 1 ||
                                      o.joined2 == i + 1;
              // Runs for joined neighbours too, because a segment folded back on its neighbour is
              // still an overlap.
              ch.lie_on(i, j);
              if (neighbours) continue;
              ch.near_ends(i, j);
              ch.near_ends(j, i);
            }
          }
    }
  }
  return ch.found;
}

}  // namespace kel
