// Moves, copies, reflections and rotations of the structure built so far.
#include <cmath>
#include <cstdint>
#include <vector>

#include "solver/geometry/patch.hpp"
#include "solver/geometry/transform.hpp"
#include "tests/geometry/fixture.hpp"

namespace {

using namespace geotest;
using kel::Report;

// Applies reflc and move to small structures and compares coordinates, tags, cell counts and the
// symmetry flag with hand-worked results. reflc mirrors the structure in coordinate planes or
// repeats it round the z axis, leaving the first cell followed by its images. move shifts and
// turns the structure in place or appends copies. Both act on what the tables already hold, so the
// tests add segments and patches first. Angles go to move in radians, hence this factor.
constexpr real deg = 0.0174532924f;

// Segment numbers start at 1, so entry 0 of ITAG is left out and n_seg is included.
std::vector<int> tags(const StructureTables& g) {
  std::vector<int> out;
  for (int i = 1; i <= g.n_seg; ++i) out.push_back(g.ITAG[i]);
  return out;
}

TEST(Reflc, HalfDipoleWithAnEndOnThePlaneBecomesAFullDipole) {
  auto g = empty_tables();
  Report r;
  add_segment(*g, {0, 0, 0}, {0, 0, 0.5f});
  // The arguments after the report are the x, y and z plane switches, the tag increment, and the
  // planes again as decimal digits: 1 is z alone, 100 is x alone and 111 is all three.
  kel::reflc(*g, r, 0, 0, 1, 1, 1);
  ASSERT_EQ(g->n_seg, 2);
  // -0.0 and 0.0 compare equal, so the sign of a mirrored zero does not matter here.
  EXPECT_EQ(end1(*g, 2), (std::array<real, 3>{0, 0, -0.0f}));
  EXPECT_EQ(end2(*g, 2), (std::array<real, 3>{0, 0, -0.5f}));
  EXPECT_EQ(g->ITAG[2], 2);
  EXPECT_EQ(g->symmetry_flag, 2);
  EXPECT_EQ(g->n_seg_cell, 1);
  EXPECT_EQ(r.text(), "");
}

TEST(Reflc, ThreePlanesDoubleCopiesOfCopies) {
  auto g = empty_tables();
  Report r;
  add_segment(*g, {0.1f, 0.2f, 0.1f}, {0.1f, 0.2f, 0.2f});
  add_segment(*g, {0.1f, 0.2f, 0.2f}, {0.1f, 0.2f, 0.3f});
  // Two segments doubled three times make 16. The tag increment doubles along with them: +1 for
  // the z copies, +2 for y and +4 for x, so no tag is used by two images.
  kel::reflc(*g, r, 1, 1, 1, 1, 111);
  ASSERT_EQ(g->n_seg, 16);
  EXPECT_EQ(g->symmetry_flag, 2);
  EXPECT_EQ(g->n_seg_cell, 2);
  EXPECT_EQ(tags(*g), (std::vector<int>{1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8}));
  // z first, then y, then x: segment 16 is segment 2 mirrored in all three.
  EXPECT_EQ(end2(*g, 16), (std::array<real, 3>{-0.1f, -0.2f, -0.3f}));
  // Segments 3, 5 and 9 are the first images of segment 1 in z, y and x, because the blocks start
  // after 2, 4 and 8 existing segments.
  EXPECT_EQ(end2(*g, 3), (std::array<real, 3>{0.1f, 0.2f, -0.2f}));
  EXPECT_EQ(end2(*g, 5), (std::array<real, 3>{0.1f, -0.2f, 0.2f}));
  EXPECT_EQ(end2(*g, 9), (std::array<real, 3>{-0.1f, 0.2f, 0.2f}));
}

TEST(Reflc, UntaggedSegmentsStayUntagged) {
  auto g = empty_tables();
  Report r;
  add_segment(*g, {1, 1, 0}, {1, 1, 1}, 0);
  // Tag 0 means untagged, so the increment of 5 must not turn it into a tag.
  kel::reflc(*g, r, 1, 0, 0, 5, 100);
  EXPECT_EQ(tags(*g), (std::vector<int>{0, 0}));
  EXPECT_EQ(g->symmetry_flag, 1);
}

TEST(Reflc, NoPlaneRequestedLeavesNoSymmetry) {
  auto g = empty_tables();
  Report r;
  add_segment(*g, {1, 1, 0}, {1, 1, 1});
  add_segment(*g, {2, 1, 0}, {2, 1, 1});
  g->n_seg_cell = 1;
  g->symmetry_flag = 1;
  // With no plane chosen nothing is copied, yet the symmetry set above must be cleared and the
  // cell widened to both segments.
  kel::reflc(*g, r, 0, 0, 0, 1, 0);
  EXPECT_EQ(g->n_seg, 2);
  EXPECT_EQ(g->n_seg_cell, 2);
  EXPECT_EQ(g->symmetry_flag, 0);
}

TEST(Reflc, PatchesAreMirroredWithTheirNormal) {
  auto g = empty_tables();
  Report r;
  // Rectangle at z = 1 with normal +z.
  kel::patch(*g, r, 0, kel::patch_parallelogram, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {});
  kel::reflc(*g, r, 0, 0, 1, 1, 1);
  ASSERT_EQ(g->n_patch, 2);
  EXPECT_EQ(g->n_patch_cell, 1);
  const int k = g->patch_slot(2);
  EXPECT_EQ(g->patch_z[k], -1.0f);
  EXPECT_EQ(g->patch_x[k], 0.5f);
  // Both tangents are horizontal and survive the mirroring unchanged, so t1 x t2 still points to
  // +z. Only the reversed sign carries the normal over to -z.
  EXPECT_EQ(g->patch_normal_sign[k], -1.0f);
  EXPECT_EQ(g->patch_t1z[k], -0.0f);
  EXPECT_EQ(g->patch_t2y[k], 1.0f);
  // The outward normal sign x (t1 x t2) of the copy points to -z.
  const real nz = (g->patch_t1x[k] * g->patch_t2y[k] - g->patch_t1y[k] * g->patch_t2x[k]) *
                  g->patch_normal_sign[k];
  EXPECT_EQ(nz, -1.0f);
}

TEST(Reflc, RotationIntoFourSections) {
  auto g = empty_tables();
  Report r;
  for (int k = 0; k < 3; ++k)
    add_segment(*g, {1, 0, 0.1f * static_cast<real>(k)}, {1, 0, 0.1f * static_cast<real>(k + 1)});
  // A first switch of -1 selects rotation, and the last argument is then the number of sections,
  // here 4 at steps of 360 / 4 = 90 degrees.
  kel::reflc(*g, r, -1, 0, 0, 1, 4);
  ASSERT_EQ(g->n_seg, 12);
  EXPECT_EQ(g->symmetry_flag, -1);
  EXPECT_EQ(g->n_seg_cell, 3);
  EXPECT_EQ(tags(*g), (std::vector<int>{1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}));
  // Section 2 is section 1 turned by 90 degrees about z.
  for (int i = 4; i <= 6; ++i) {
    EXPECT_NEAR(end1(*g, i)[0], 0.0f, 1e-6f);
    EXPECT_NEAR(end1(*g, i)[1], 1.0f, 1e-6f);
    // A turn about z does not touch z, so this comparison is exact, unlike those of x and y.
    EXPECT_EQ(end1(*g, i)[2], end1(*g, i - 3)[2]);
  }
  // Section 4 is turned by 270 degrees, which takes (1, 0) to (0, -1).
  EXPECT_NEAR(end2(*g, 12)[1], -1.0f, 1e-6f);
}

TEST(Reflc, RotationOfPatches) {
  auto g = empty_tables();
  Report r;
  kel::patch(*g, r, 0, kel::patch_arbitrary, {1, 0, 0}, {0, 0, 0.5f}, {}, {});  // normal +x
  // Two sections place the copy at 180 degrees, so the centre goes from x = 1 to x = -1.
  kel::reflc(*g, r, -1, 0, 0, 1, 2);
  ASSERT_EQ(g->n_patch, 2);
  EXPECT_EQ(g->n_patch_cell, 1);
  const int k = g->patch_slot(2);
  EXPECT_NEAR(g->patch_x[k], -1.0f, 1e-6f);
  EXPECT_NEAR(g->patch_t1y[k], -1.0f, 1e-6f);  // t1 (0, 1, 0) turned by 180 degrees
  EXPECT_EQ(g->patch_area[k], 0.5f);
}

TEST(Move, InPlaceRotationOfTheWholeStructureKeepsItsSymmetry) {
  auto g = empty_tables();
  Report r;
  add_segment(*g, {1, 0, 0}, {2, 0, 0});
  add_segment(*g, {-1, 0, 0}, {-2, 0, 0});
  g->n_seg_cell = 1;
  g->symmetry_flag = 1;
  // The arguments are three angles, three shifts, the first tag, the number of copies and the tag
  // increment. First tag 0 takes the whole structure and 0 copies moves it in place. A turn about
  // z leaves the flag as it was.
  kel::move(*g, r, 0, 0, 90 * deg, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(g->n_seg, 2);
  EXPECT_EQ(g->n_seg_cell, 1);
  EXPECT_EQ(g->symmetry_flag, 1);
  EXPECT_NEAR(end2(*g, 1)[0], 0.0f, 1e-6f);
  EXPECT_NEAR(end2(*g, 1)[1], 2.0f, 1e-6f);
  // A tilt about x or y triples the flag.
  kel::move(*g, r, 10 * deg, 0, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(g->symmetry_flag, 3);
  // The tripling builds on the present value, 3 x 3 = 9, and a negative angle counts as a tilt
  // too.
  kel::move(*g, r, 0, -5 * deg, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(g->symmetry_flag, 9);
}

TEST(Move, RotationMatrixOrderIsXThenYThenZ) {
  auto g = empty_tables();
  Report r;
  add_segment(*g, {0, 1, 0}, {0, 0, 1});
  // 90 degrees about x takes y to z; then 90 about z takes x to y.
  kel::move(*g, r, 90 * deg, 0, 90 * deg, 0, 0, 0, 0, 0, 0);
  // The opposite order would be caught: turning (0, 1, 0) about z first gives (-1, 0, 0), which
  // the turn about x leaves there.
  const auto a = end1(*g, 1), b = end2(*g, 1);
  EXPECT_NEAR(a[0], 0, 1e-6f);
  EXPECT_NEAR(a[1], 0, 1e-6f);
  EXPECT_NEAR(a[2], 1, 1e-6f);
  EXPECT_NEAR(b[0], 1, 1e-6f);  // z -> -y under x, then -y -> x under z
  EXPECT_NEAR(b[1], 0, 1e-6f);
  EXPECT_NEAR(b[2], 0, 1e-6f);
}

TEST(Move, CopiesAreTranslatedStepByStepWithRisingTags) {
  auto g = empty_tables();
  Report r;
  add_segment(*g, {0, 0, 0}, {0, 0, 1}, 1);
  add_segment(*g, {0, 0, 1}, {0, 0, 2}, 0);
  // Two copies are made, each from the one before it, so the shift and the tag increment add up:
  // tag 1 becomes 2 and then 3, while the untagged segment stays at 0.
  kel::move(*g, r, 0, 0, 0, 0, 1, 0, 0, 2, 1);
  ASSERT_EQ(g->n_seg, 6);
  EXPECT_EQ(tags(*g), (std::vector<int>{1, 0, 2, 0, 3, 0}));
  EXPECT_EQ(end1(*g, 3), (std::array<real, 3>{0, 1, 0}));
  // Segment 6 is the second copy of segment 2, whose end (0, 0, 2) has moved by two steps of 1
  // along y.
  EXPECT_EQ(end2(*g, 6), (std::array<real, 3>{0, 2, 2}));
  EXPECT_EQ(g->n_seg_cell, 6);
  EXPECT_EQ(g->symmetry_flag, 0);
}

TEST(Move, FirstTagSelectsTheSegmentsButNotThePatches) {
  auto g = empty_tables();
  Report r;
  kel::patch(*g, r, 0, kel::patch_arbitrary, {5, 5, 5}, {0, 0, 1}, {}, {});
  add_segment(*g, {0, 0, 0}, {0, 0, 1}, 4);
  add_segment(*g, {1, 0, 0}, {1, 0, 1}, 5);
  add_segment(*g, {2, 0, 0}, {2, 0, 1}, 4);
  kel::move(*g, r, 0, 0, 0, 10, 0, 0, 5, 0, 0);
  EXPECT_EQ(end1(*g, 1)[0], 0.0f);  // before the first tag 5: not moved
  EXPECT_EQ(end1(*g, 2)[0], 11.0f);
  EXPECT_EQ(end1(*g, 3)[0], 12.0f);  // after it: moved, whatever its tag
  EXPECT_EQ(g->patch_x[g->patch_slot(1)], 15.0f);
  EXPECT_EQ(g->symmetry_flag, 0);  // not the whole structure
}

TEST(Move, PatchTangentsRotateWithoutTranslation) {
  auto g = empty_tables();
  Report r;
  kel::patch(*g, r, 0, kel::patch_parallelogram, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {});
  // The turn comes before the shift: the centre (0.5, 0.5) goes to (-0.5, 0.5) and then to (2.5,
  // 0.5). Tangents are directions, so adding the shift of 3 to them would spoil their unit length.
  kel::move(*g, r, 0, 0, 90 * deg, 3, 0, 0, 0, 1, 0);
  ASSERT_EQ(g->n_patch, 2);
  const int k = g->patch_slot(2);
  EXPECT_NEAR(g->patch_x[k], 2.5f, 1e-6f);
  EXPECT_NEAR(g->patch_y[k], 0.5f, 1e-6f);
  EXPECT_NEAR(g->patch_t1x[k], 0.0f, 1e-6f);
  EXPECT_NEAR(g->patch_t1y[k], 1.0f, 1e-6f);
  EXPECT_NEAR(g->patch_t2x[k], -1.0f, 1e-6f);
  EXPECT_EQ(g->patch_area[k], 1.0f);
}

TEST(Tags, IncrementsWrapAroundInThirtyTwoBits) {
  // Tag arithmetic on extreme card values wraps like 32-bit integers
  // instead of overflowing.
  auto g = empty_tables();
  Report r;
  add_segment(*g, {1, 1, 0.1f}, {1, 1, 1}, 2147483647);
  kel::move(*g, r, 0, 0, 0, 1, 0, 0, 0, 1, 1);
  // The smallest 32-bit integer is written as a difference because 2147483648 does not fit in an
  // int.
  EXPECT_EQ(g->ITAG[2], -2147483647 - 1);
  auto h = empty_tables();
  add_segment(*h, {1, 1, 0.1f}, {1, 1, 1}, 1);
  kel::reflc(*h, r, 1, 1, 1, 2000000000, 111);
  ASSERT_EQ(h->n_seg, 8);
  // Increment t for the z copy, 2t (wrapped) for the y copies, 4t for x.
  const auto t = static_cast<std::uint32_t>(2000000000);
  EXPECT_EQ(h->ITAG[2], static_cast<int>(1u + t));
  // Here 1 + 2t = 4000000001 passes 2^32 / 2 and wraps to -294967295.
  EXPECT_EQ(h->ITAG[3], static_cast<int>(1u + 2u * t));
  // Segment 8 has been through all three reflections: 1 + 7t = 14000000001, which leaves
  // 1115098113 after taking off 3 x 2^32.
  EXPECT_EQ(h->ITAG[8], static_cast<int>(1u + t + 2u * t + 4u * t));
  auto k = empty_tables();
  add_segment(*k, {1, 0, 0}, {1, 0, 1}, 2147483000);
  kel::reflc(*k, r, -1, 0, 0, 1000, 3);
  // Section 3 is two increments of 1000 from the first, and 2147485000 wraps to -2147482296.
  EXPECT_EQ(k->ITAG[3], static_cast<int>(2147483000u + 2000u));
  EXPECT_EQ(r.text(), "");
}

TEST(Move, AbsentFirstTagStops) {
  auto g = empty_tables();
  Report r;
  add_segment(*g, {0, 0, 0}, {0, 0, 1}, 1);
  // No segment carries tag 7, so there is no starting point for the move, and it must stop before
  // the requested copy is added.
  expect_stop([&] { kel::move(*g, r, 0, 0, 0, 1, 0, 0, 7, 1, 0); });
  EXPECT_EQ(last_line(r), "          NO SEGMENT HAS AN ITAG OF     7");
  EXPECT_EQ(g->n_seg, 1);
}

}  // namespace
