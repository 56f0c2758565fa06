// The wire checks on small fixtures, each with the one trap it shows, and
// the spatial grid against the plain search over all pairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "solver/geometry/wire_checks.hpp"

namespace kel {
namespace {

using V = std::array<double, 3>;

// A straight wire of n segments from a to b, joined in a row; its first
// segment is `first` (from 1) in the whole list.
std::vector<WireSegment> wire(V a, V b, int n, double radius, int first) {
  std::vector<WireSegment> out;
  for (int k = 0; k < n; ++k) {
    WireSegment s;
    for (int c = 0; c < 3; ++c) {
      s.end1[c] = a[c] + (b[c] - a[c]) * k / n;
      s.end2[c] = a[c] + (b[c] - a[c]) * (k + 1) / n;
    }
    s.radius = radius;
    s.joined1 = k > 0 ? first + k - 1 : 0;
    s.joined2 = k < n - 1 ? first + k + 1 : 0;
    out.push_back(s);
  }
  return out;
}

std::vector<WireSegment> join(std::vector<WireSegment> a, const std::vector<WireSegment>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

using Found = std::set<std::tuple<int, int, int>>;  // kind, seg, other

Found kinds(const std::vector<WireFinding>& f) {
  Found out;
  for (const WireFinding& w : f) out.insert({w.kind, w.seg, w.other});
  return out;
}

TEST(WireChecks, EachTrapOnItsFixture) {
  const auto dipole = wire({0, 0, -0.25}, {0, 0, 0.25}, 5, 0.001, 1);  // segments of 0.1 m
  struct Case {
    const char* name;
    std::vector<WireSegment> segs;
    Found want;
  };
  std::vector<WireSegment> joined_t = join(dipole, wire({0, 0, 0.05}, {0.2, 0, 0.05}, 2, 0.001, 6));
  joined_t[2].joined2 = 6;  // the T's stub joined at the end of segment 3
  joined_t[5].joined1 = 3;
  std::vector<WireSegment> fat_junction = join(wire({0, 0, -0.5}, {0, 0, 0}, 5, 0.001, 1),
                                               wire({0, 0, 0}, {0, 0, 0.5}, 5, 0.006, 6));
  fat_junction[4].joined2 = 6;
  fat_junction[5].joined1 = 5;
  const std::vector<Case> cases = {
      {"clean dipole", dipole, {}},
      {"joined T", joined_t, {}},
      {"parallel wire 0.1 m away", join(dipole, wire({0.1, 0, -0.25}, {0.1, 0, 0.25}, 5, 0.001, 6)), {}},
      {"end 5 mm from an end", join(dipole, wire({0.005, 0, 0.25}, {0.3, 0, 0.25}, 3, 0.001, 6)),
       {{WireFinding::near_miss, 5, 6}, {WireFinding::near_miss, 6, 5}}},
      {"end 5 mm from a segment's side", join(dipole, wire({0.005, 0, 0.02}, {0.3, 0, 0.02}, 3, 0.001, 6)),
       {{WireFinding::near_miss, 6, 3}}},
      {"end 2 cm away is no near miss", join(dipole, wire({0.02, 0, 0.02}, {0.3, 0, 0.02}, 3, 0.001, 6)), {}},
      {"half over the other", join(dipole, wire({0, 0, 0.05}, {0, 0, 0.25}, 2, 0.001, 6)),
       {{WireFinding::coincident, 4, 6}, {WireFinding::coincident, 5, 7}, {WireFinding::near_miss, 6, 3},
        {WireFinding::near_miss, 6, 4}, {WireFinding::near_miss, 5, 7}, {WireFinding::near_miss, 7, 5}}},
      {"over a segment and a half", join(dipole, wire({0, 0, 0.0}, {0, 0, 0.25}, 2, 0.001, 6)),
       {{WireFinding::overlap, 3, 6}, {WireFinding::overlap, 4, 6}, {WireFinding::overlap, 4, 7},
        {WireFinding::overlap, 5, 7}, {WireFinding::near_miss, 6, 3}, {WireFinding::near_miss, 5, 7},
        {WireFinding::near_miss, 7, 5}}},
      {"duplicate", join(dipole, wire({0, 0, -0.25}, {0, 0, 0.25}, 5, 0.001, 6)),
       {{WireFinding::coincident, 1, 6}, {WireFinding::coincident, 2, 7}, {WireFinding::coincident, 3, 8},
        {WireFinding::coincident, 4, 9}, {WireFinding::coincident, 5, 10}, {WireFinding::near_miss, 1, 6},
        {WireFinding::near_miss, 5, 10}, {WireFinding::near_miss, 6, 1}, {WireFinding::near_miss, 10, 5}}},
      {"segment shorter than 2 radii", wire({0, 0, 0}, {0, 0, 0.1}, 5, 0.011, 1),
       {{WireFinding::short_segment, 1, 0}, {WireFinding::short_segment, 2, 0}, {WireFinding::short_segment, 3, 0},
        {WireFinding::short_segment, 4, 0}, {WireFinding::short_segment, 5, 0}}},
      {"junction of radii 6 to 1", fat_junction, {{WireFinding::radius_ratio, 5, 6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kinds(check_wires(c.segs)), c.want);
  }
}

// The grid finds what the search over all pairs finds: random short
// segments of very different sizes over a wide box, with near misses and
// coincidences planted.
TEST(WireChecks, GridFindsWhatThePairSearchFinds) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<WireSegment> segs;
  for (int i = 0; i < 700; ++i) {
    const double size = i % 50 == 0 ? 3.0 : 0.05 + 0.1 * u(gen);
    WireSegment s;
    for (int c = 0; c < 3; ++c) {
      s.end1[c] = 10 * u(gen);
      s.end2[c] = s.end1[c] + size * (u(gen) - 0.5);
    }
    s.radius = 0.001;
    segs.push_back(s);
    if (i % 41 == 0) {  // a copy, and an end just off this one
      segs.push_back(s);
      WireSegment t = s;
      t.end1[0] += 0.003;
      t.end2 = {t.end1[0] + 0.2, t.end1[1], t.end1[2] + 0.1};
      segs.push_back(t);
    }
  }
  // Brute force with the same tests: every pair through a two-element list.
  Found pairs;
  for (std::size_t i = 0; i < segs.size(); ++i)
    for (std::size_t j = i + 1; j < segs.size(); ++j) {
      const std::vector<WireSegment> two = {segs[i], segs[j]};
      for (const WireFinding& f : check_wires(two))
        if (f.kind != WireFinding::short_segment)
          pairs.insert({f.kind, f.seg == 1 ? int(i) + 1 : int(j) + 1, f.other == 1 ? int(i) + 1 : int(j) + 1});
    }
  Found grid;
  for (const WireFinding& f : check_wires(segs))
    if (f.kind != WireFinding::short_segment) grid.insert({f.kind, f.seg, f.other});
  EXPECT_GT(pairs.size(), 30u);
  EXPECT_EQ(grid, pairs);
}

}  // namespace
}  // namespace kel
