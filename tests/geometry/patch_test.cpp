// Surface patches: shapes, grids, and the division of a patch into four.
#include <cmath>

#include "solver/geometry/patch.hpp"
#include "tests/geometry/fixture.hpp"

namespace {

using namespace geotest;
using kel::Point3;
using kel::Report;

// Puts single patches, grids and divided patches into fresh structure tables, then compares the
// stored geometry with values worked out by hand. PatchView is a snapshot of one patch, filled by
// view from the parallel patch arrays, so the tests can name patches by number instead of by array
// position. The tests call patch first, since subph divides a patch that is already stored. Input
// that must be refused runs inside expect_stop, after which the report text is compared.
struct PatchView {
  Point3 c, t1, t2;
  real area, sign;
};

// Patch numbers start at 1; patch_slot turns a number into the index shared by the patch arrays.
PatchView view(const StructureTables& g, int p) {
  const int k = g.patch_slot(p);
  return {{g.patch_x[k], g.patch_y[k], g.patch_z[k]},
          {g.patch_t1x[k], g.patch_t1y[k], g.patch_t1z[k]},
          {g.patch_t2x[k], g.patch_t2y[k], g.patch_t2z[k]},
          g.patch_area[k],
          g.patch_normal_sign[k]};
}

// The tolerance of 1e-6 absorbs single precision rounding. Results expected to be exact are
// compared with EXPECT_EQ instead.
void expect_near(const Point3& a, const Point3& b, const char* what) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], 1e-6f) << what << " component " << k;
}

TEST(Patch, ArbitraryPatchWithAVerticalNormal) {
  auto g = empty_tables();
  Report r;
  // For an arbitrary patch the first point is the centre, and the second packs elevation, azimuth
  // (both in radians) and area. An elevation of 90 degrees leaves no horizontal direction to
  // derive t1 from, so t1 is expected along x, and t2 = z x x = y.
  kel::patch(*g, r, 0, kel::patch_arbitrary, {1, 2, 3}, {90 * 0.0174532924f, 0, 0.5f}, {}, {});
  ASSERT_EQ(g->n_patch, 1);
  const PatchView v = view(*g, 1);
  EXPECT_EQ(v.c, (Point3{1, 2, 3}));
  EXPECT_EQ(v.area, 0.5f);
  EXPECT_EQ(v.t1, (Point3{1, 0, 0}));
  expect_near(v.t2, {0, 1, 0}, "t2");
  EXPECT_EQ(v.sign, 1.0f);
}

TEST(Patch, ArbitraryPatchWithAHorizontalNormal) {
  auto g = empty_tables();
  Report r;
  // Normal along +y (azimuth 90): t1 horizontal, t2 = n x t1 vertical.
  kel::patch(*g, r, 0, kel::patch_arbitrary, {0, 0, 0}, {0, 90 * 0.0174532924f, 1}, {}, {});
  const PatchView v = view(*g, 1);
  // With n = +y, t1 = z x n = -x, and n x t1 = y x (-x) = +z.
  expect_near(v.t1, {-1, 0, 0}, "t1");
  expect_near(v.t2, {0, 0, 1}, "t2");
}

TEST(Patch, RectangleTriangleAndQuadrilateral) {
  auto g = empty_tables();
  Report r;
  // Three corners fix the parallelogram: the fourth is p1 + p3 - p2 = (0, 1, 0), and the centre
  // lies midway between p1 and p3. The last argument matters only to the quadrilateral.
  kel::patch(*g, r, 0, kel::patch_parallelogram, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {});
  kel::patch(*g, r, 0, kel::patch_triangle, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {});
  // A trapezium in the plane x = 2, normal +x: triangles of area 1 and 0.5.
  kel::patch(*g, r, 0, kel::patch_quadrilateral, {2, 0, 0}, {2, 1, 0}, {2, 1, 1}, {2, 0, 2});
  ASSERT_EQ(g->n_patch, 3);
  const PatchView rect = view(*g, 1), tri = view(*g, 2), quad = view(*g, 3);
  EXPECT_EQ(rect.c, (Point3{0.5f, 0.5f, 0}));
  EXPECT_EQ(rect.area, 1.0f);
  EXPECT_EQ(rect.t1, (Point3{1, 0, 0}));
  EXPECT_EQ(rect.t2, (Point3{0, 1, 0}));
  expect_near(tri.c, {2.0f / 3, 1.0f / 3, 0}, "triangle centre");
  EXPECT_EQ(tri.area, 0.5f);
  // Corners 1 2 3: centroid (2, 2/3, 1/3), area 0.5; corners 1 3 4:
  // centroid (2, 1/3, 1), area 1; the area-weighted mean of the two.
  EXPECT_FLOAT_EQ(quad.area, 1.5f);
  // In numbers the centre is (2, 0.4444, 0.7778): y = (0.3333 + 0.3333) / 1.5 and z = (0.1667 + 1)
  // / 1.5.
  expect_near(quad.c, {2, (2.0f / 3 * 0.5f + 1.0f / 3) / 1.5f, (1.0f / 3 * 0.5f + 1.0f) / 1.5f},
              "quadrilateral centre");
  EXPECT_EQ(quad.t1, (Point3{0, 1, 0}));
  EXPECT_EQ(quad.t2, (Point3{0, 0, 1}));  // n = +x, t2 = n x t1
}

TEST(Patch, NonPlanarQuadrilateralStops) {
  auto g = empty_tables();
  Report r;
  // The normals of triangles 1 2 3 and 1 3 4 are compared: (0, 0, 1) against (0.1, -0.1, 1) gives
  // a cosine of 1 / sqrt(1.02) = 0.9901, too low to count as a plane.
  expect_stop([&] {
    kel::patch(*g, r, 0, kel::patch_quadrilateral, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0.1f});
  });
  EXPECT_EQ(r.text(), " ERROR -- CORNERS OF QUADRILATERAL PATCH DO NOT LIE IN A PLANE\n");
  // A slight warp (cosine above 0.9998) is accepted.
  Report ok;
  // Raising the corner by only 0.01 gives 1 / sqrt(1.0002) = 0.9999. A second report keeps the
  // earlier error text out of this comparison.
  kel::patch(*g, ok, 0, kel::patch_quadrilateral, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0.01f});
  EXPECT_EQ(ok.text(), "");
}

TEST(Patch, CornersSpanningNoSurfaceStop) {
  // Coincident or collinear first corners leave no normal: without the
  // stop the patch would carry 0/0 tangents into the listing and the fill.
  struct Case {
    int nx, shape;
    Point3 p1, p2, p3;
  };
  // The cases are two equal first corners, three collinear corners, three equal corners, and a 2 x
  // 2 grid whose second side has no length. A first count of 0 means a single patch, so the next
  // number is its shape; otherwise both numbers are grid counts.
  for (const Case& c : {Case{0, kel::patch_parallelogram, {0, 0, 0}, {0, 0, 0}, {1, 1, 0}},
                        Case{0, kel::patch_triangle, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}},
                        Case{0, kel::patch_quadrilateral, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}},
                        Case{2, 2, {0, 0, 0}, {1, 0, 0}, {1, 0, 0}}}) {
    auto g = empty_tables();
    Report r;
    expect_stop([&] { kel::patch(*g, r, c.nx, c.shape, c.p1, c.p2, c.p3, {0, 1, 0}); });
    EXPECT_EQ(r.text(), " PATCH DATA ERROR\n") << c.shape;
  }
}

TEST(Patch, GridIsNumberedAlongTheFirstSideFirst) {
  auto g = empty_tables();
  Report r;
  // Two patches along p1 to p2 and three along p2 to p3 divide the 2 by 3 rectangle into unit
  // squares. Patch 4 is therefore the second one in the second row, centred at (1.5, 1.5).
  kel::patch(*g, r, 2, 3, {0, 0, 0}, {2, 0, 0}, {2, 3, 0}, {});
  ASSERT_EQ(g->n_patch, 6);
  EXPECT_EQ(g->n_patch_cell, 6);
  const Point3 centres[6] = {{0.5f, 0.5f, 0}, {1.5f, 0.5f, 0}, {0.5f, 1.5f, 0},
                             {1.5f, 1.5f, 0}, {0.5f, 2.5f, 0}, {1.5f, 2.5f, 0}};
  for (int p = 1; p <= 6; ++p) {
    const PatchView v = view(*g, p);
    expect_near(v.c, centres[p - 1], "centre");
    EXPECT_EQ(v.area, 1.0f) << p;
    EXPECT_EQ(v.t1, (Point3{1, 0, 0})) << p;
    EXPECT_EQ(v.sign, 1.0f) << p;
  }
}

TEST(Patch, EveryPatchCardResetsTheSymmetry) {
  auto g = empty_tables();
  Report r;
  add_segment(*g, {1, 1, 1}, {1, 1, 2});
  add_segment(*g, {-1, 1, 1}, {-1, 1, 2});
  // The symmetry state is set by hand, as if segment 2 were the mirror image of segment 1. The new
  // patch at (5, 5, 5) has no image, so the cell counts must grow back to the full totals.
  g->n_seg_cell = 1;
  g->symmetry_flag = 1;
  kel::patch(*g, r, 0, kel::patch_arbitrary, {5, 5, 5}, {0, 0, 1}, {}, {});
  EXPECT_EQ(g->symmetry_flag, 0);
  EXPECT_EQ(g->n_seg_cell, 2);
  EXPECT_EQ(g->n_patch_cell, 1);
}

TEST(Subph, InPlaceDivisionRenumbersTheLaterPatches) {
  auto g = empty_tables();
  Report r;
  for (int p = 0; p < 8; ++p) {
    const real x = 10.0f * static_cast<real>(p);
    kel::patch(*g, r, 0, kel::patch_parallelogram, {x, 0, 0}, {x + 2, 0, 0}, {x + 2, 2, 0}, {});
  }
  // A last argument of 0 puts the four quarters at numbers 3 to 6, so old patches 4 to 8 must move
  // up by three. Old patch 4, centred at x = 31, becomes patch 7.
  kel::subph(*g, r, 3, 0);
  ASSERT_EQ(g->n_patch, 11);
  EXPECT_EQ(g->n_patch_cell, 11);
  for (int p = 4; p <= 8; ++p)
    EXPECT_EQ(view(*g, p + 3).c[0], 10.0f * static_cast<real>(p - 1) + 1) << p;
  // Old centre (21, 1); area 4 -> quarters of area 1, offsets d = 0.5.
  const Point3 quarters[4] = {{21.5f, 1.5f, 0}, {20.5f, 1.5f, 0}, {20.5f, 0.5f, 0}, {21.5f, 0.5f, 0}};
  // The quarters run round the old centre, starting at +t1 +t2, then -t1 +t2, -t1 -t2 and +t1 -t2.
  // Each keeps the tangents of the divided patch.
  for (int q = 0; q < 4; ++q) {
    const PatchView v = view(*g, 3 + q);
    EXPECT_EQ(v.c, quarters[q]) << q;
    EXPECT_EQ(v.area, 1.0f);
    EXPECT_EQ(v.t1, (Point3{1, 0, 0}));
  }
  EXPECT_EQ(view(*g, 2).c[0], 11.0f);  // earlier patches untouched
}

TEST(Subph, LastPatchDividesWithoutMovingAnything) {
  auto g = empty_tables();
  Report r;
  kel::patch(*g, r, 0, kel::patch_parallelogram, {0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {});
  kel::subph(*g, r, 1, 0);
  EXPECT_EQ(g->n_patch, 4);
  // The fourth quarter lies at +t1 -t2 from the old centre (1, 1).
  EXPECT_EQ(view(*g, 4).c, (Point3{1.5f, 0.5f, 0}));
}

TEST(Subph, AppendedDivisionKeepsTheOldPatchAside) {
  auto g = empty_tables();
  Report r;
  kel::patch(*g, r, 0, kel::patch_parallelogram, {0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {});
  kel::patch(*g, r, 0, kel::patch_parallelogram, {5, 0, 0}, {7, 0, 0}, {7, 2, 0}, {});
  // A last argument of 1 appends the quarters as patches 3 to 6, so patch 2 keeps its number.
  kel::subph(*g, r, 1, 1);
  ASSERT_EQ(g->n_patch, 6);
  EXPECT_EQ(g->n_patch_cell, 6);
  // The divided patch keeps its entry and area, but its z becomes 10000, far from the rest of the
  // structure.
  EXPECT_EQ(view(*g, 1).c, (Point3{1, 1, 10000}));
  EXPECT_EQ(view(*g, 1).area, 4.0f);
  EXPECT_EQ(view(*g, 2).c[0], 6.0f);
  EXPECT_EQ(view(*g, 3).c, (Point3{1.5f, 1.5f, 0}));
  EXPECT_EQ(view(*g, 6).c, (Point3{1.5f, 0.5f, 0}));
}

TEST(Subph, DivisionThatWouldOverflowStops) {
  auto g = empty_tables();
  Report r;
  kel::patch(*g, r, 0, kel::patch_parallelogram, {0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {});
  // The segment count is set directly, with no segments stored. Replacing one patch by four would
  // bring the total to 637 + 4 = 641 entries.
  g->n_seg = 637;
  expect_stop([&] { kel::subph(*g, r, 1, 0); });
  EXPECT_EQ(r.text(), " NUMBER OF WIRE SEGMENTS AND SURFACE PATCHES EXCEEDS DIMENSION LIMIT.\n");
  // The stop has to come before the patch count is changed.
  EXPECT_EQ(g->n_patch, 1);
}

}  // namespace
