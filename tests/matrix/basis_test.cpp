// Basis functions checked against the conditions they are built to satisfy:
// zero current (or the end-cap condition) at free ends, Kirchhoff's law and
// the log-radius charge condition at junctions, zero current at the far ends
// of the neighbours, the ground image, and trio agreeing with tbf.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <numbers>

#include "shared/format.hpp"
#include "shared/stop.hpp"
#include "solver/matrix/basis.hpp"
#include "tests/matrix/structures.hpp"

namespace kel {
namespace {

using test::End;
using test::WireBuilder;

constexpr double k_pi = std::numbers::pi;

bool formatter_present() { return !format("(I2)", {1}).empty(); }

// Current and its derivative d/ds on segment s at offset t from its centre,
// summed over the list entries on s, evaluated in double.
struct CurrentAt {
  double i = 0, di = 0;
};
CurrentAt current_at(const JunctionList& l, int s, double t) {
  CurrentAt r;
  for (int k = 1; k <= l.junction_count; ++k) {
    if (l.junction_segs[k] != s) continue;
    const double a = l.junction_coef_a[k], b = l.junction_coef_b[k], c = l.junction_coef_c[k];
    r.i += a + b * std::sin(2 * k_pi * t) + c * std::cos(2 * k_pi * t);
    r.di += 2 * k_pi * (b * std::cos(2 * k_pi * t) - c * std::sin(2 * k_pi * t));
  }
  return r;
}

double q_of(double radius) { return 1.0 / (std::log(1.0 / (k_pi * radius)) - 0.5772156649); }
double xi_of(double radius) {
  const double p = k_pi * radius;
  return p * (1 - 0.5 * p * p) / (1 - p * p);
}

// Checks every end of the structure for basis function i: at the junctions
// of i Kirchhoff's law and equal charge/q on all arms; at every other end
// zero current, except the free ends of i (zero, or the end-cap condition).
void check_basis_physics(const WireBuilder& wb, const StructureTables& g, int i, int cap,
                         double tol) {
  Report rep;
  JunctionList l;
  tbf(g, l, rep, i, cap);
  ASSERT_EQ(l.junction_segs[l.junction_count], i);
  double scale = 1;
  for (int s = 1; s <= g.n_seg; ++s)
    for (int e = 1; e <= 2; ++e) {
      const double t = (e == 1 ? -0.5 : 0.5) * g.seg_length[s];
      scale = std::max(scale, std::abs(current_at(l, s, t).i));
    }
  auto end_point = [&](int s, int e) { return e == 1 ? wb.segs[s - 1].e1 : wb.segs[s - 1].e2; };
  auto same = [](End a, End b) {
    return std::abs(a.x - b.x) + std::abs(a.y - b.y) + std::abs(a.z - b.z) < 1e-9;
  };
  for (int e_i = 1; e_i <= 2; ++e_i) {
    // the ring at this end of i
    std::vector<std::pair<int, int>> ring;
    for (int s = 1; s <= g.n_seg; ++s)
      for (int e = 1; e <= 2; ++e)
        if (same(end_point(s, e), end_point(i, e_i))) ring.push_back({s, e});
    if (ring.size() == 1) {
      const CurrentAt c = current_at(l, i, (e_i == 1 ? -0.5 : 0.5) * g.seg_length[i]);
      const double xi = cap ? xi_of(g.seg_radius[i]) : 0.0;
      const double cond = e_i == 1 ? c.i - xi * c.di / (2 * k_pi) : c.i + xi * c.di / (2 * k_pi);
      EXPECT_NEAR(cond, 0.0, tol * scale) << "free end " << e_i << " of basis " << i;
      continue;
    }
    double inflow = 0;
    const auto [s0, e0] = ring[0];
    const double charge0 =
        current_at(l, s0, (e0 == 1 ? -0.5 : 0.5) * g.seg_length[s0]).di / q_of(g.seg_radius[s0]);
    for (auto [s, e] : ring) {
      const CurrentAt c = current_at(l, s, (e == 1 ? -0.5 : 0.5) * g.seg_length[s]);
      inflow += e == 2 ? c.i : -c.i;
      EXPECT_NEAR(c.di / q_of(g.seg_radius[s]), charge0, tol * std::abs(charge0) + tol)
          << "charge condition, basis " << i << " segment " << s;
    }
    EXPECT_NEAR(inflow, 0.0, tol * scale) << "Kirchhoff at end " << e_i << " of basis " << i;
  }
  // Ends not on segment i: the neighbours' far ends carry no current.
  for (int s = 1; s <= g.n_seg; ++s) {
    for (int e = 1; e <= 2; ++e) {
      if (s == i) continue;
      const End p = end_point(s, e);
      if (same(p, end_point(i, 1)) || same(p, end_point(i, 2))) continue;
      const CurrentAt c = current_at(l, s, (e == 1 ? -0.5 : 0.5) * g.seg_length[s]);
      EXPECT_NEAR(c.i, 0.0, tol * scale) << "far end of segment " << s << ", basis " << i;
    }
  }
}

WireBuilder straight_wire() {
  WireBuilder w;  // unequal segment lengths along x
  w.add({0, 0, 0}, {0.05, 0, 0}, 0.001);
  w.add({0.05, 0, 0}, {0.13, 0, 0}, 0.001);
  w.add({0.13, 0, 0}, {0.16, 0, 0}, 0.001);
  w.add({0.16, 0, 0}, {0.26, 0, 0}, 0.001);
  return w;
}

WireBuilder bent_wire() {
  WireBuilder w;  // a right-angle bend, the middle segment pointing back
  w.add({0, 0, 0}, {0.1, 0, 0}, 0.001);
  w.add({0.1, 0.1, 0}, {0.1, 0, 0}, 0.002);
  w.add({0.1, 0.1, 0}, {0.1, 0.1, 0.07}, 0.0005);
  return w;
}

WireBuilder four_arm_junction() {
  WireBuilder w;  // four arms of different radii meet at the origin
  w.add({-0.2, 0, 0}, {-0.1, 0, 0}, 0.001);
  w.add({-0.1, 0, 0}, {0, 0, 0}, 0.001);
  w.add({0, 0, 0}, {0.1, 0, 0.05}, 0.003);
  w.add({0, 0, 0}, {0, 0.08, 0}, 0.0005);
  w.add({0, -0.06, 0}, {0, 0, 0}, 0.002);
  return w;
}

TEST(BasisFunctions, isolated_segment_vanishes_at_both_ends) {
  WireBuilder w;
  w.add({0, 0, 0}, {0, 0, 0.1}, 0.001);
  auto g = w.build();
  Report rep;
  JunctionList l;
  tbf(*g, l, rep, 1, 0);
  ASSERT_EQ(l.junction_count, 1);
  EXPECT_EQ(l.junction_coef_a[1], -1.0f);
  EXPECT_EQ(l.junction_coef_b[1], 0.0f);
  EXPECT_NEAR(l.junction_coef_c[1], 1.0 / std::cos(k_pi * 0.1), 1e-6);
  check_basis_physics(w, *g, 1, 1, 1e-5);  // end-cap condition at both ends
}

TEST(BasisFunctions, free_ends_junctions_and_far_ends) {
  for (const auto& w : {straight_wire(), bent_wire(), four_arm_junction()}) {
    auto g = w.build();
    for (int i = 1; i <= g->n_seg; ++i)
      for (int cap = 0; cap <= 1; ++cap) {
        SCOPED_TRACE(testing::Message() << "segments " << g->n_seg << " basis " << i << " cap " << cap);
        check_basis_physics(w, *g, i, cap, 2e-5);
      }
  }
}

TEST(BasisFunctions, end_on_ground_has_image_entry_with_zero_charge) {
  WireBuilder w;
  w.wire({0, 0, 0}, {0, 0, 0.24}, 3, 0.002);
  auto g = w.build(/*ground=*/true);
  ASSERT_EQ(g->conn_end1[1], 1);
  Report rep;
  JunctionList l;
  tbf(*g, l, rep, 1, 1);
  // image of segment 1 first, then the end-2 neighbour, segment 1 last
  ASSERT_EQ(l.junction_count, 3);
  EXPECT_EQ(l.junction_segs[1], 1);
  EXPECT_EQ(l.junction_segs[2], 2);
  EXPECT_EQ(l.junction_segs[3], 1);
  // The combined current on segment 1 has zero slope (no charge) at the
  // ground and a nonzero value there; the image part vanishes at end 2.
  const double h = 0.5 * g->seg_length[1];
  const CurrentAt c = current_at(l, 1, -h);
  EXPECT_GT(std::abs(c.i), 0.1);
  EXPECT_NEAR(c.di, 0.0, 1e-5 * std::abs(c.i) * 2 * k_pi);
  const double img_far = l.junction_coef_a[1] + l.junction_coef_b[1] * std::sin(2 * k_pi * h) +
                         l.junction_coef_c[1] * std::cos(2 * k_pi * h);
  EXPECT_NEAR(img_far, 0.0, 1e-5);
  check_basis_physics(w, *g, 2, 1, 2e-5);
  // A patch code acts like the ground.
  auto gp = w.build(true);
  gp->conn_end1[1] = 10003;
  JunctionList lp;
  tbf(*gp, lp, rep, 1, 1);
  ASSERT_EQ(lp.junction_count, l.junction_count);
  for (int k = 1; k <= l.junction_count; ++k) {
    EXPECT_EQ(lp.junction_segs[k], l.junction_segs[k]);
    EXPECT_EQ(lp.junction_coef_b[k], l.junction_coef_b[k]);
  }
}

TEST(BasisFunctions, short_segments_keep_accurate_coefficients_and_stay_continuous) {
  // Two-segment wires of ever shorter segments: the junction conditions need
  // an accurate 1 - cos 2d, which cancels badly when formed as a difference.
  for (double len : {1e-2, 1e-3, 1e-4, 1e-5}) {
    WireBuilder w;
    w.add({0, 0, 0}, {len, 0, 0}, 1e-6);
    w.add({len, 0, 0}, {2.3 * len, 0, 0}, 1e-6);
    auto g = w.build();
    SCOPED_TRACE(testing::Message() << "length " << len);
    check_basis_physics(w, *g, 1, 0, 1e-3);
    check_basis_physics(w, *g, 2, 1, 1e-3);
  }
  // The coefficients are smooth functions of the length: a cancelling
  // 1 - cos 2d would make them jump from one length to the next.
  for (double len0 : {1e-3, 1e-4, 1e-5}) {
    std::vector<double> u;  // end-1 scale of basis 2, read off the neighbour's a
    for (int n = 0; n <= 10; ++n) {
      const double len = len0 * (1 + 0.002 * n);
      WireBuilder w;
      w.add({0, 0, 0}, {len, 0, 0}, 1e-6);
      w.add({len, 0, 0}, {2.3 * len, 0, 0}, 1e-6);
      w.add({2.3 * len, 0, 0}, {3 * len, 0, 0}, 1e-6);
      auto g = w.build();
      Report rep;
      JunctionList l;
      tbf(*g, l, rep, 2, 0);
      u.push_back(l.junction_coef_a[1] * len);
    }
    for (int n = 1; n < 10; ++n)
      EXPECT_NEAR(u[n + 1] - 2 * u[n] + u[n - 1], 0.0, 1e-4 * std::abs(u[n])) << "length " << len0;
  }
  // No jump about pi*L = 0.015 (where a series of 1 - cos 2d used to take
  // over).
  auto coefs = [](double len) {
    WireBuilder w;
    w.add({0, 0, 0}, {len, 0, 0}, 1e-4);
    w.add({len, 0, 0}, {2 * len, 0, 0}, 1e-4);
    auto g = w.build();
    Report rep;
    JunctionList l;
    tbf(*g, l, rep, 1, 0);
    return l;
  };
  const double edge = 0.015 / k_pi;
  const JunctionList lo = coefs(edge * (1 - 1e-5)), hi = coefs(edge * (1 + 1e-5));
  for (int k = 1; k <= 2; ++k) {
    EXPECT_NEAR(lo.junction_coef_a[k], hi.junction_coef_a[k], 1e-4 * std::abs(hi.junction_coef_a[k]));
    EXPECT_NEAR(lo.junction_coef_c[k], hi.junction_coef_c[k], 1e-4 * std::abs(hi.junction_coef_c[k]));
  }
}

TEST(BasisFunctions, trio_lists_what_tbf_puts_on_each_segment) {
  WireBuilder ground_wire;
  ground_wire.wire({0, 0, 0}, {0, 0, 0.3}, 3, 0.001);
  ground_wire.add({0, 0, 0.2}, {0.1, 0, 0.2}, 0.004);  // a T on the middle junction
  const std::pair<WireBuilder, bool> cases[] = {
      {straight_wire(), false}, {bent_wire(), false}, {four_arm_junction(), false}, {ground_wire, true}};
  for (const auto& [w, ground] : cases) {
    auto g = w.build(ground);
    Report rep;
    // expected[j][k]: coefficients of basis k on segment j, summed over tbf entries
    std::map<int, std::map<int, BasisCoefs>> expected;
    JunctionList l;
    for (int k = 1; k <= g->n_seg; ++k) {
      tbf(*g, l, rep, k, 1);
      for (int e = 1; e <= l.junction_count; ++e) {
        BasisCoefs& c = expected[l.junction_segs[e]][k];
        c.a += l.junction_coef_a[e];
        c.b += l.junction_coef_b[e];
        c.c += l.junction_coef_c[e];
      }
    }
    for (int j = 1; j <= g->n_seg; ++j) {
      trio(*g, l, rep, j);
      SCOPED_TRACE(testing::Message() << "segment " << j << " of " << g->n_seg);
      ASSERT_EQ(l.junction_count, int(expected[j].size()));
      EXPECT_EQ(l.junction_segs[l.junction_count], j);
      for (int e = 1; e <= l.junction_count; ++e) {
        const int k = l.junction_segs[e];
        ASSERT_TRUE(expected[j].count(k)) << "basis " << k;
        const BasisCoefs& c = expected[j][k];
        EXPECT_NEAR(l.junction_coef_a[e], c.a, 1e-5 * (1 + std::abs(c.a)));
        EXPECT_NEAR(l.junction_coef_b[e], c.b, 1e-5 * (1 + std::abs(c.b)));
        EXPECT_NEAR(l.junction_coef_c[e], c.c, 1e-5 * (1 + std::abs(c.c)));
        const BasisCoefs s = sbf(*g, rep, k, j);
        EXPECT_EQ(s.a, l.junction_coef_a[e]);
      }
    }
  }
}

TEST(BasisFunctions, junction_capacity_and_broken_rings_stop_the_run) {
  // A star of n arms at the origin: 30 ends fit (29 entries), 31 do not.
  auto star = [](int n) {
    WireBuilder w;
    for (int k = 0; k < n; ++k) {
      const double phi = 2 * k_pi * k / n;
      w.add({0, 0, 0}, {0.1 * std::cos(phi), 0.1 * std::sin(phi), 0}, 0.001);
    }
    return w.build();
  };
  Report rep;
  JunctionList l;
  auto g30 = star(30);
  tbf(*g30, l, rep, 1, 1);
  EXPECT_EQ(l.junction_count, 30);
  trio(*g30, l, rep, 1);
  EXPECT_EQ(l.junction_count, 30);

  auto g31 = star(31);
  auto g_two = [] {
    WireBuilder w;
    w.add({0, 0, 0}, {0.1, 0, 0}, 0.001);
    for (int k = 0; k < 15; ++k) {
      const double phi = 0.5 * k_pi + k_pi * (k + 0.5) / 15;
      w.add({0, 0, 0}, {0.1 * std::cos(phi), 0.1 * std::sin(phi), 0}, 0.001);
      w.add({0.1, 0, 0}, {0.1 - 0.1 * std::cos(phi), -0.1 * std::sin(phi), 0}, 0.001);
    }
    return w.build();
  }();
  struct Case {
    const char* line;
    std::function<void()> call;
  };
  const Case cases[] = {
      {" TBF - SEGMENT CONNECTION ERROR FOR SEGMENT    1\n", [&] { tbf(*g31, l, rep, 1, 1); }},
      {"SBF - SEGMENT CONNECTION ERROR FOR SEGMENT    2\n", [&] { sbf(*g31, rep, 2, 1); }},
      // trio's first sbf call walks the same overfull ring and meets it first
      {"SBF - SEGMENT CONNECTION ERROR FOR SEGMENT    2\n", [&] { trio(*g31, l, rep, 1); }},
      // 15 arms at each end: every ring fits, the two together do not
      {" TRIO - SEGMENT CONNENTION ERROR FOR SEGMENT    1\n", [&] { trio(*g_two, l, rep, 1); }},
  };
  for (const auto& c : cases) {
    rep.clear();
    EXPECT_THROW(c.call(), RunStop) << c.line;
    if (formatter_present()) {
      EXPECT_EQ(rep.text(), c.line);
    }
  }

  // A ring that runs into a free end.
  WireBuilder w = straight_wire();
  auto g = w.build();
  g->conn_end1[3] = 0;  // segment 2 names segment 3, which does not name back
  rep.clear();
  EXPECT_THROW(tbf(*g, l, rep, 2, 0), RunStop);
  if (formatter_present()) {
    EXPECT_EQ(rep.text(), " TBF - SEGMENT CONNECTION ERROR FOR SEGMENT    2\n");
  }
  // A code beyond the segment table is the same error, not a stray read.
  g = w.build();
  g->conn_end1[3] = -600;
  EXPECT_THROW(trio(*g, l, rep, 3), RunStop);
}

}  // namespace
}  // namespace kel
