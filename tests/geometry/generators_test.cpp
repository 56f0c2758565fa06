// Wire, arc and helix generators on the tables directly.
#include <cmath>

#include "solver/geometry/generators.hpp"
#include "tests/geometry/fixture.hpp"

namespace {

using namespace geotest;
using kel::Report;

// Wire takes start point, end point, radius, length ratio, radius ratio, segment count and tag, in
// that order. Multiples of 0.25 are exact in binary, so the coordinates are compared without a
// tolerance.
TEST(Wire, EqualSegmentsEndExactlyAtTheGivenPoints) {
  auto g = empty_tables();
  Report r;
  kel::wire(*g, r, 0, 0, 0, 0, 0, 1, 0.001f, 1, 1, 4, 7);
  ASSERT_EQ(g->n_seg, 4);
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(end1(*g, i)[2], 0.25f * (i - 1)) << i;
    EXPECT_EQ(end2(*g, i)[2], 0.25f * i) << i;
    EXPECT_EQ(end1(*g, i)[0], 0.0f);
    EXPECT_EQ(g->seg_radius[i], 0.001f);
    EXPECT_EQ(g->ITAG[i], 7);
  }
  EXPECT_EQ(g->n_seg_cell, 4);
  EXPECT_EQ(r.text(), "");
}

// Sevenths of this span are not exact in float, so stepping along the wire could miss the far
// point by a rounding error. The last end must equal the given point bit for bit, and each end
// must match the next start so the joints stay closed.
TEST(Wire, LastEndIsTheGivenPointDespiteRounding) {
  auto g = empty_tables();
  Report r;
  kel::wire(*g, r, 0.1f, 0, 0, 0.7f, 0.3f, 0.9f, 0.001f, 1, 1, 7, 1);
  EXPECT_EQ(end2(*g, 7), (std::array<real, 3>{0.7f, 0.3f, 0.9f}));
  for (int i = 1; i < 7; ++i) EXPECT_EQ(end2(*g, i), end1(*g, i + 1)) << i;
}

TEST(Wire, GradedSegmentsDoubleInLength) {
  auto g = empty_tables();
  Report r;
  // With ratio 2 the lengths 1, 2 and 4 fill the span of 7, which puts the ends at 1, 3 and 7.
  kel::wire(*g, r, 0, 0, 0, 7, 0, 0, 0.01f, 2, 1, 3, 1);
  ASSERT_EQ(g->n_seg, 3);
  EXPECT_FLOAT_EQ(end2(*g, 1)[0], 1.0f);
  EXPECT_FLOAT_EQ(end2(*g, 2)[0], 3.0f);
  EXPECT_EQ(end2(*g, 3)[0], 7.0f);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(g->seg_radius[i], 0.01f);
}

// The caller passes the ratio between neighbouring radii, not the final radius. Three segments
// have two steps, hence the square root.
TEST(Wire, TaperedRadiusFallsGeometrically) {
  auto g = empty_tables();
  Report r;
  // Radius ratio (0.0025 / 0.01)^(1 / 2) = 0.5.
  kel::wire(*g, r, 0, 0, 0, 0, 0, 3, 0.01f, 1, std::pow(0.25f, 0.5f), 3, 1);
  EXPECT_FLOAT_EQ(g->seg_radius[1], 0.01f);
  EXPECT_FLOAT_EQ(g->seg_radius[2], 0.005f);
  EXPECT_FLOAT_EQ(g->seg_radius[3], 0.0025f);
}

TEST(Wire, GradingDefinedTable) {
  EXPECT_TRUE(kel::wire_grading_defined(1.0f, 5));
  EXPECT_TRUE(kel::wire_grading_defined(1.0000001f, 5));  // equal within 1e-6
  EXPECT_TRUE(kel::wire_grading_defined(2.0f, 3));
  // Two lengths in ratio -1 sum to 1 - 1 = 0, so no first length can fill the span. Three sum to 1
  // - 1 + 1 = 1, which works.
  EXPECT_FALSE(kel::wire_grading_defined(-1.0f, 2));      // (-1)^2 = 1
  EXPECT_TRUE(kel::wire_grading_defined(-1.0f, 3));
  EXPECT_TRUE(kel::wire_grading_defined(-1.0f, 0));       // nothing generated
}

TEST(Generators, ZeroCountAddsNothingButResetsSymmetry) {
  auto g = empty_tables();
  Report r;
  add_segment(*g, {1, 0, 0}, {2, 0, 0});
  add_segment(*g, {-1, 0, 0}, {-2, 0, 0});
  // Set by hand after add_segment, because that helper raises n_seg_cell to n_seg on every call.
  g->n_seg_cell = 1;
  g->symmetry_flag = 1;
  kel::wire(*g, r, 0, 0, 0, 0, 0, 1, 0.001f, 1, 1, 0, 1);
  EXPECT_EQ(g->n_seg, 2);
  EXPECT_EQ(g->n_seg_cell, 2);
  EXPECT_EQ(g->symmetry_flag, 0);
  // The wire call cleared this state, so it is set up again for arc.
  g->n_seg_cell = 1;
  g->symmetry_flag = 2;
  kel::arc(*g, r, 1, 0, 1, 0, 90, 0.001f);
  EXPECT_EQ(g->n_seg, 2);
  EXPECT_EQ(g->symmetry_flag, 0);
}

TEST(Generators, CountBeyondTheTablesStopsBeforeWriting) {
  auto g = empty_tables();
  Report r;
  add_segment(*g, {0, 0, 0}, {0, 0, 1});
  g->n_patch = 100;
  // 1 + 539 + 100 = 640, one over the limit of 639.
  expect_stop([&] { kel::wire(*g, r, 0, 0, 0, 0, 0, 1, 0.001f, 1, 1, 539, 1); });
  EXPECT_EQ(r.text(), " NUMBER OF WIRE SEGMENTS AND SURFACE PATCHES EXCEEDS DIMENSION LIMIT.\n");
  EXPECT_EQ(g->n_seg, 1);
  EXPECT_EQ(g->ITAG[2], 0);  // nothing written
  // 538 still fits: 1 + 538 + 100 = 639.
  Report ok;
  kel::wire(*g, ok, 0, 0, 0, 0, 0, 1, 0.001f, 1, 1, 538, 1);
  EXPECT_EQ(g->n_seg, 539);
  // The largest int as a count would overflow a plain sum with n_seg, so the limit check has to
  // reject it without wrapping to a negative total.
  expect_stop([&] { kel::arc(*g, r, 1, 2147483647, 1, 0, 90, 0.001f); });
  expect_stop([&] { kel::helix(*g, r, 1, 1, 1, 1, 1, 1, 0.001f, 2147483647, 1); });
}

TEST(Arc, QuarterCircleInTheXzPlane) {
  auto g = empty_tables();
  Report r;
  kel::arc(*g, r, 3, 6, 1.0f, 0, 90, 0.002f);
  ASSERT_EQ(g->n_seg, 6);
  EXPECT_EQ(end1(*g, 1), (std::array<real, 3>{1, 0, 0}));
  EXPECT_NEAR(end2(*g, 6)[0], 0.0f, 1e-6f);
  EXPECT_NEAR(end2(*g, 6)[2], 1.0f, 1e-6f);
  for (int i = 1; i <= 6; ++i) {
    const auto e = end2(*g, i);
    EXPECT_NEAR(std::hypot(e[0], e[2]), 1.0f, 1e-6f);
    EXPECT_EQ(e[1], 0.0f);
    // 90 degrees over 6 segments is 15 degrees each, and the factor converts degrees to radians.
    EXPECT_NEAR(std::atan2(e[2], e[0]), 15.0f * i * 0.0174532924f, 1e-6f);
    EXPECT_EQ(g->ITAG[i], 3);
    if (i > 1) {
      EXPECT_EQ(end1(*g, i), end2(*g, i - 1));
    }
  }
}

TEST(Arc, FullCircleIsRejected) {
  // The start angle is 0, so a2 is the whole sweep. Its size counts, not its sign, and exactly 360
  // is already refused.
  for (float a2 : {360.0f, -360.0f, 400.0f}) {
    auto g = empty_tables();
    Report r;
    expect_stop([&] { kel::arc(*g, r, 1, 8, 1, 0, a2, 0.001f); });
    EXPECT_EQ(r.text(), " ERROR -- ARC ANGLE EXCEEDS 360. DEGREES\n") << a2;
  }
  auto g = empty_tables();
  Report r;
  kel::arc(*g, r, 1, 8, 1, 0, 359, 0.001f);
  EXPECT_EQ(g->n_seg, 8);
}

TEST(Helix, CircularTurnsAndPitchLine) {
  auto g = empty_tables();
  Report r;
  // Turn spacing 1 and length 2 give two turns. With 16 segments, each one rises 2 / 16 = 0.125
  // and turns 45 degrees.
  kel::helix(*g, r, 1, 2, 0.1f, 0, 0.1f, 0, 0.001f, 16, 5);
  ASSERT_EQ(g->n_seg, 16);
  EXPECT_EQ(end1(*g, 1), (std::array<real, 3>{0.1f, 0, 0}));
  for (int i = 1; i <= 16; ++i) {
    const auto a = end1(*g, i), b = end2(*g, i);
    EXPECT_FLOAT_EQ(b[2] - a[2], 0.125f) << i;
    EXPECT_NEAR(std::hypot(a[0], a[1]), 0.1f, 1e-6f);
    // angle 2 pi z: counter-clockwise seen from +z
    EXPECT_NEAR(std::remainder(std::atan2(b[1], b[0]) - 6.2831853f * b[2], 6.2831853f), 0,
                1e-4f);
    EXPECT_EQ(g->ITAG[i], 5);
  }
  // After one and two turns the wire is back over (0.1, 0).
  EXPECT_NEAR(end2(*g, 8)[0], 0.1f, 1e-6f);
  EXPECT_NEAR(end2(*g, 8)[1], 0.0f, 1e-5f);
  EXPECT_FLOAT_EQ(end2(*g, 16)[2], 2.0f);
  // pitch atan(1 / (0.2 pi)) = 57.8581 deg; length sqrt((0.2 pi)^2 + 1) = 1.1810
  EXPECT_EQ(r.text(),
            "     THE PITCH ANGLE IS   57.8581\n"
            "     THE LENGTH OF WIRE/TURN IS    1.1810\n");
}

// Swapping x and y mirrors the helix and so reverses its winding. The negative sign selects only
// the direction: z still climbs from 0 to 2.
TEST(Helix, NegativeLengthWindsTheOtherWay) {
  auto a = empty_tables(), b = empty_tables();
  Report r;
  kel::helix(*a, r, 1, 2, 0.1f, 0, 0.1f, 0, 0.001f, 16, 1);
  kel::helix(*b, r, 1, -2, 0.1f, 0, 0.1f, 0, 0.001f, 16, 1);
  for (int i = 1; i <= 16; ++i) {
    EXPECT_EQ(end1(*b, i)[0], end1(*a, i)[1]);
    EXPECT_EQ(end1(*b, i)[1], end1(*a, i)[0]);
    EXPECT_EQ(end2(*b, i)[2], end2(*a, i)[2]);
  }
  EXPECT_EQ(end1(*b, 1), (std::array<real, 3>{0, 0.1f, 0}));
}

TEST(Helix, SpiralPrintsTheConeAngleInRadians) {
  auto g = empty_tables();
  Report r;
  // Different start and end radii select the spiral, which reports a cone angle in place of the
  // pitch and length lines.
  kel::helix(*g, r, 1, 2, 0.1f, 0, 0.3f, 0, 0.001f, 8, 1);
  // Radius grows linearly: 0.1 at z = 0, 0.2 at z = 1, 0.3 at z = 2.
  EXPECT_FLOAT_EQ(end1(*g, 1)[0], 0.1f);
  EXPECT_NEAR(end2(*g, 4)[0], 0.2f, 1e-6f);
  EXPECT_NEAR(end2(*g, 8)[0], 0.3f, 1e-6f);
  // atan(0.3 / (2 + 2 * 0.1 / 0.2)) = atan(0.1) = 0.09967 rad
  EXPECT_EQ(r.text(), "     THE CONE ANGLE OF THE SPIRAL IS    0.0997\n");
}

TEST(Helix, EllipticalHelixUsesBothRadii) {
  auto g = empty_tables();
  Report r;
  // One turn in 4 segments makes each a quarter turn. The start and end radii match, so there is
  // no taper and the pitch lines are printed.
  kel::helix(*g, r, 1, 1, 0.2f, 0.1f, 0.2f, 0.1f, 0.001f, 4, 1);
  EXPECT_NEAR(end2(*g, 1)[0], 0.0f, 1e-6f);  // a quarter turn: (0, 0.1)
  EXPECT_NEAR(end2(*g, 1)[1], 0.1f, 1e-6f);
  // a = 0.4, b = 0.2, d = sqrt(0.1 * 0.4) = 0.2: pitch atan(1 / (0.2 pi)),
  // length 0.4 pi
  EXPECT_EQ(r.text(),
            "     THE PITCH ANGLE IS   57.8581\n"
            "     THE LENGTH OF WIRE/TURN IS    1.2566\n");
}

// The arguments are y, then x, and the result is in radians: (0, -1) gives pi and (-1, -1) gives
// -3 pi / 4. The origin has no direction, so its angle is pinned to 0.
TEST(Atgn2, QuadrantsAndOrigin) {
  EXPECT_EQ(kel::atgn2(0, 0), 0.0f);
  EXPECT_FLOAT_EQ(kel::atgn2(1, 0), 1.5707964f);
  EXPECT_FLOAT_EQ(kel::atgn2(0, -1), 3.1415927f);
  EXPECT_FLOAT_EQ(kel::atgn2(-1, -1), -2.3561945f);
}

}  // namespace
