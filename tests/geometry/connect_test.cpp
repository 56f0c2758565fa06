// Segment connectivity: connection codes, rings, junction listing, ground,
// wire ends on patches, symmetry statement, isegno and the segment selection.
#include <cstdio>
#include <string>
#include <vector>

#include "solver/geometry/connect.hpp"
#include "solver/geometry/patch.hpp"
#include "tests/geometry/fixture.hpp"

namespace {

using namespace geotest;
using kel::Report;

const std::string junction_heading =
    "\n"
    "\n"
    "         - MULTIPLE WIRE JUNCTIONS -\n"
    " JUNCTION    SEGMENTS  (- FOR END 1,  + FOR END 2)\n";

std::string totals(int n_seg, int cell, int flag) {
  return kel::format(
      "(/, 3X, 'TOTAL SEGMENTS USED=', I5, 5X, 'NO. SEG. IN SYMMETRIC CELL=', I5, 5X, "
      "'SYMMETRY FLAG=', I3)",
      {n_seg, cell, flag});
}

// Isolated short segments far apart from each other, one per call.
int add_isolated(StructureTables& g) {
  const real x = 100.0f * static_cast<real>(g.n_seg + 1);
  return add_segment(g, {x, 50, 50}, {x, 50, 51});
}

TEST(Conect, TwoCollinearSegmentsPointAtEachOtherAndShareOnePoint) {
  auto g = empty_tables();
  Report r;
  add_segment(*g, {0, 0, 0}, {0, 0, 0.5f});
  add_segment(*g, {0, 0, 0.5004f}, {0, 0, 1});  // within 1e-3 of 0.5 m
  kel::conect(*g, r, 0);
  EXPECT_EQ(g->conn_end1[1], 0);
  EXPECT_EQ(g->conn_end2[1], 2);  // end 2 of 1 touches end 1 of 2
  EXPECT_EQ(g->conn_end1[2], 1);
  EXPECT_EQ(g->conn_end2[2], 0);
  EXPECT_EQ(end2(*g, 1)[2], end1(*g, 2)[2]);
  EXPECT_FLOAT_EQ(end2(*g, 1)[2], 0.5002f);
  EXPECT_EQ(r.text(),
            "\n"
            "   TOTAL SEGMENTS USED=    2     NO. SEG. IN SYMMETRIC CELL=    2     SYMMETRY "
            "FLAG=  0\n" +
                junction_heading + "  NONE\n");
}

TEST(Conect, LikeEndsGetNegativeCodes) {
  auto g = empty_tables();
  Report r;
  add_segment(*g, {0, 0, 0}, {1, 0, 0});
  add_segment(*g, {0, 0, 0}, {-1, 0, 0});
  kel::conect(*g, r, 0);
  EXPECT_EQ(g->conn_end1[1], -2);
  EXPECT_EQ(g->conn_end1[2], -1);
}

TEST(Conect, ThreeWireJunctionFormsARingAndOneLine) {
  auto g = empty_tables();
  Report r;
  for (int i = 1; i <= 12; ++i) {
    if (i == 5) {
      add_segment(*g, {-1, 0, 0}, {0, 0, 0});
    } else if (i == 9) {
      add_segment(*g, {0, 0, 0}, {0, 1, 0});
    } else if (i == 12) {
      add_segment(*g, {0, 0, 0}, {0, 0, 1});
    } else {
      add_isolated(*g);
    }
  }
  kel::conect(*g, r, 0);
  // Ring 5 -> 9 -> 12 -> 5 in the cyclic search order.
  EXPECT_EQ(g->conn_end2[5], 9);
  EXPECT_EQ(g->conn_end1[9], -12);
  EXPECT_EQ(g->conn_end1[12], 5);
  EXPECT_EQ(r.text(), totals(12, 12, 0) + junction_heading +
                          "     1         5   -9  -12\n");
}

TEST(Conect, EndMatchToleranceIsTheSumOfCoordinateDifferences) {
  struct Case {
    real dx, dy;
    bool joined;
  };
  // Length 1 m: tolerance 1e-3 m, compared with |dx| + |dy|.
  for (const Case& c : {Case{0.0009f, 0, true}, Case{0.0011f, 0, false},
                        Case{0.0006f, 0.0006f, false}, Case{0.0004f, 0.0004f, true}}) {
    auto g = empty_tables();
    Report r;
    add_segment(*g, {0, 0, 0}, {1, 0, 0});
    add_segment(*g, {1 + c.dx, c.dy, 0}, {2, 0, 0});
    kel::conect(*g, r, 0);
    EXPECT_EQ(g->conn_end2[1], c.joined ? 2 : 0) << c.dx << " " << c.dy;
    EXPECT_EQ(g->conn_end1[2], c.joined ? 1 : 0) << c.dx << " " << c.dy;
  }
}

TEST(Conect, GroundFlagOneJoinsEndsToTheirImage) {
  auto g = empty_tables();
  Report r;
  add_segment(*g, {0, 0, 1.0e-4f}, {0, 0, 1});
  kel::conect(*g, r, 1);
  EXPECT_EQ(g->conn_end1[1], 1);
  EXPECT_EQ(g->seg_z[1], 0.0f);
  EXPECT_EQ(g->conn_end2[1], 0);
  EXPECT_EQ(r.text(),
            "\n"
            "   GROUND PLANE SPECIFIED.\n"
            "\n"
            "   WHERE WIRE ENDS TOUCH GROUND,  CURRENT WILL BE INTERPOLATED TO IMAGE IN GROUND "
            "PLANE.\n"
            "\n" +
                totals(1, 1, 0) + junction_heading + "  NONE\n");
}

TEST(Conect, GroundFlagMinusOneTreatsGroundEndsAsFree) {
  auto g = empty_tables();
  Report r;
  add_segment(*g, {0, 0, 0}, {0, 0, 1});
  add_segment(*g, {1, 0, -0.5f}, {1, 0, 1});  // below ground: no check
  kel::conect(*g, r, -1);
  EXPECT_EQ(g->conn_end1[1], 0);
  EXPECT_EQ(g->conn_end1[2], 0);
  EXPECT_EQ(r.text(), "\n   GROUND PLANE SPECIFIED.\n" + totals(2, 2, 0) + junction_heading +
                          "  NONE\n");
}

TEST(Conect, GroundErrors) {
  struct Case {
    std::array<real, 3> a, b;
    const char* message;
  };
  for (const Case& c :
       {Case{{0, 0, -0.01f}, {0, 0, 1}, " GEOMETRY DATA ERROR-- SEGMENT    2 EXTENDS BELOW GROUND"},
        Case{{0, 0, 1}, {0, 0, -0.01f}, " GEOMETRY DATA ERROR-- SEGMENT    2 EXTENDS BELOW GROUND"},
        Case{{0, 0, 0}, {1, 0, 0}, " GEOMETRY DATA ERROR--SEGMENT    2 LIES IN GROUND PLANE."}}) {
    auto g = empty_tables();
    Report r;
    add_segment(*g, {5, 0, 0}, {5, 0, 1});
    add_segment(*g, c.a, c.b);
    expect_stop([&] { kel::conect(*g, r, 1); });
    EXPECT_EQ(last_line(r), c.message);
  }
}

TEST(Conect, WireEndOnAPatchCentreDividesThePatch) {
  auto g = empty_tables();
  Report r;
  kel::patch(*g, r, 0, kel::patch_parallelogram, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {});
  kel::patch(*g, r, 0, kel::patch_parallelogram, {0, 2, 0}, {1, 2, 0}, {1, 3, 0}, {});
  add_segment(*g, {0.5f, 2.5f, 0}, {0.5f, 2.5f, 1});  // end 1 on the centre of patch 2
  kel::conect(*g, r, 0);
  EXPECT_EQ(g->conn_end1[1], 10002);
  EXPECT_EQ(g->conn_end2[1], 0);
  ASSERT_EQ(g->n_patch, 5);
  EXPECT_EQ(g->n_patch_cell, 5);
  const int first = g->patch_slot(1);
  EXPECT_EQ(g->patch_x[first], 0.5f);  // patch 1 untouched
  for (int p = 2; p <= 5; ++p) EXPECT_FLOAT_EQ(g->patch_area[g->patch_slot(p)], 0.25f);
  EXPECT_EQ(r.text(), totals(1, 1, 0) +
                          "   TOTAL PATCHES USED=    5      NO. PATCHES IN A SYMMETRIC CELL=    5\n" +
                          junction_heading + "  NONE\n");
}

// n segments with end 1 at the origin, spread over directions.
void star(StructureTables& g, int n) {
  for (int i = 0; i < n; ++i) {
    const real a = 6.2831853f * static_cast<real>(i) / static_cast<real>(n);
    add_segment(g, {0, 0, 0}, {std::cos(a), std::sin(a), 0});
  }
}

// Signed segment numbers in 5 columns each.
std::string i5(int from, int to) {
  std::string out;
  char buf[16];
  for (int i = from; i <= to; ++i) {
    std::snprintf(buf, sizeof buf, "%5d", -i);
    out += buf;
  }
  return out;
}

TEST(Conect, JunctionsOfMoreThanTwentyEndsContinueOnIndentedLines) {
  auto g = empty_tables();
  Report r;
  star(*g, 25);
  kel::conect(*g, r, 0);
  EXPECT_EQ(r.text(), totals(25, 25, 0) + junction_heading + "     1     " + i5(1, 20) + "\n" +
                          std::string(11, ' ') + i5(21, 25) + "\n");
  for (int i = 1; i <= 25; ++i) {
    EXPECT_EQ(g->conn_end1[i], -(i % 25 + 1)) << i;
    EXPECT_EQ(end1(*g, i), (std::array<real, 3>{0, 0, 0}));
  }
}

TEST(Conect, JunctionOfExactlyTwentyEndsIsOneLine) {
  auto g = empty_tables();
  Report r;
  star(*g, 20);
  kel::conect(*g, r, 0);
  EXPECT_EQ(r.text(), totals(20, 20, 0) + junction_heading + "     1     " + i5(1, 20) + "\n");
}

TEST(Conect, ThirtyOneEndsAtOnePointStop) {
  auto g = empty_tables();
  Report r;
  star(*g, 31);
  expect_stop([&] { kel::conect(*g, r, 0); });
  EXPECT_EQ(last_line(r), " CONNECT - SEGMENT CONNECTION ERROR FOR SEGMENT   31");
  auto ok = empty_tables();
  Report r30;
  star(*ok, 30);
  kel::conect(*ok, r30, 0);
  EXPECT_EQ(last_line(r30), std::string(11, ' ') + i5(21, 30));
}

TEST(Conect, OneSidedMatchBreaksTheRing) {
  // Segment 1 (10 m, tolerance 0.01) reaches segment 2 (1 m, tolerance
  // 0.001), which does not reach back: the walk meets a free end.
  auto g = empty_tables();
  Report r;
  add_segment(*g, {-10, 0, 0}, {0, 0, 0});
  add_segment(*g, {0.005f, 0, 0}, {1, 0, 0});
  expect_stop([&] { kel::conect(*g, r, 0); });
  EXPECT_EQ(g->conn_end2[1], 2);
  EXPECT_EQ(g->conn_end1[2], 0);
  EXPECT_EQ(last_line(r), " CONNECT - SEGMENT CONNECTION ERROR FOR SEGMENT    0");
}

TEST(Conect, TwoWireEndsAtOnePatchCentreStop) {
  // The end search joins the two wire ends, but only one of them receives
  // the patch code, so the other points at an end that is not in a ring.
  // A short wire A (tolerance 1e-4) misses the centre by 1.5e-4 yet lies
  // within 5e-5 of the long wire B, which is on the patch: B gets the code
  // whichever number it has. With both ends exactly on the centre the
  // lower-numbered wire gets it.
  struct Case {
    bool long_first;
    real a_offset, b_offset;
    int segment;  // printed
  };
  for (const Case& c : {Case{true, 1.5e-4f, 1.0e-4f, 1}, Case{false, 1.5e-4f, 1.0e-4f, 2},
                        Case{true, 0, 0, 1}}) {
    auto g = empty_tables();
    Report r;
    kel::patch(*g, r, 0, kel::patch_parallelogram, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {});
    const real xa = 0.5f + c.a_offset, xb = 0.5f + c.b_offset;
    auto add_long = [&] { add_segment(*g, {xb, 0.5f, 0}, {xb, 0.5f, 10}); };
    auto add_short = [&] { add_segment(*g, {xa, 0.5f, 0}, {xa, 0.5f, -0.1f}); };
    if (c.long_first) {
      add_long();
      add_short();
    } else {
      add_short();
      add_long();
    }
    expect_stop([&] { kel::conect(*g, r, 0); });
    EXPECT_EQ(last_line(r), kel::format("(1X, 'CONNECT - SEGMENT CONNECTION ERROR FOR SEGMENT', I5)",
                                        {c.segment})
                                .substr(0, 52))
        << c.long_first << " " << c.a_offset;
  }
}

TEST(Conect, SymmetryStatement) {
  struct Case {
    int n_seg, cell, flag;
    const char* line;  // "" when no statement is printed
  };
  for (const Case& c : {Case{12, 3, -1, "STRUCTURE HAS   4 FOLD ROTATIONAL SYMMETRY"},
                        Case{4, 2, 1, " STRUCTURE HAS 1 PLANES OF SYMMETRY"},
                        Case{8, 2, 1, " STRUCTURE HAS 2 PLANES OF SYMMETRY"},
                        Case{16, 2, 2, " STRUCTURE HAS 3 PLANES OF SYMMETRY"},
                        Case{3, 3, 0, ""}}) {
    auto g = empty_tables();
    Report r;
    for (int i = 0; i < c.n_seg; ++i) add_isolated(*g);
    g->n_seg_cell = c.cell;
    g->symmetry_flag = c.flag;
    kel::conect(*g, r, 0);
    std::string expect = totals(c.n_seg, c.cell, c.flag);
    if (*c.line) expect += std::string(c.line) + "\n\n";
    EXPECT_EQ(r.text().substr(0, expect.size()), expect) << c.line;
  }
}

TEST(Conect, CellWithoutSymmetryFlagStopsSilently) {
  auto g = empty_tables();
  Report r;
  add_isolated(*g);
  add_isolated(*g);
  g->n_seg_cell = 1;
  expect_stop([&] { kel::conect(*g, r, 0); });
  EXPECT_EQ(r.text(), totals(2, 1, 0));
}

TEST(Conect, CellLargerThanTheStructureStopsSilently) {
  // z-plane symmetry over a ground doubles the cell; a cell of 2 in a
  // structure of 3 cannot be doubled.
  auto g = empty_tables();
  Report r;
  for (int i = 0; i < 3; ++i) add_isolated(*g);
  g->n_seg_cell = 2;
  g->symmetry_flag = 2;
  expect_stop([&] { kel::conect(*g, r, -1); });
  EXPECT_EQ(r.text(), "\n   GROUND PLANE SPECIFIED.\n");
}

TEST(Conect, EmptyStructurePrintsTotalsOnly) {
  auto g = empty_tables();
  Report r;
  kel::conect(*g, r, 0);
  EXPECT_EQ(r.text(), totals(0, 0, 0));
}

TEST(Conect, GroundDoublesTheCellOfZPlaneSymmetry) {
  // A cell reflected in z = 0 over a ground: the z copy is the image, so
  // the cell holds both halves.
  auto g = empty_tables();
  Report r;
  for (int i = 0; i < 8; ++i) add_isolated(*g);
  g->n_seg_cell = 2;
  g->symmetry_flag = 2;
  kel::conect(*g, r, -1);
  EXPECT_EQ(g->n_seg_cell, 4);
  EXPECT_EQ(g->symmetry_flag, 2);
  // Only the z plane: the cell is the whole structure, no symmetry left.
  auto h = empty_tables();
  for (int i = 0; i < 4; ++i) add_isolated(*h);
  h->n_seg_cell = 2;
  h->symmetry_flag = 2;
  kel::conect(*h, r, -1);
  EXPECT_EQ(h->n_seg_cell, 4);
  EXPECT_EQ(h->symmetry_flag, 0);
  // A flag tripled by a tilting move: no symmetry over the ground.
  auto m = empty_tables();
  for (int i = 0; i < 4; ++i) add_isolated(*m);
  m->n_seg_cell = 2;
  m->symmetry_flag = 3;
  kel::conect(*m, r, -1);
  EXPECT_EQ(m->n_seg_cell, 4);
  EXPECT_EQ(m->symmetry_flag, 0);
}

// Structures that continue a stored structure: the first n_seg_ngf segments
// and n_patch_ngf patches are old.
void mark_old(StructureTables& g, int old_segs, int old_patches) {
  g.n_seg_ngf = old_segs;
  g.first_new_seg = old_segs + 1;
  g.n_patch_ngf = old_patches;
  g.first_new_patch = old_patches + 1;
}

const std::string ngf_limit =
    " ERROR - NO. NEW SEGMENTS CONNECTED TO N.G.F. SEGMENTS OR PATCHES EXCEEDS LIMIT OF";

TEST(ConectNgf, OldSegmentsMetByNewOnesAreListed) {
  for (int pairs : {50, 51}) {
    auto g = empty_tables();
    Report r;
    for (int k = 1; k <= pairs; ++k) {
      const real x = 10.0f * static_cast<real>(k);
      add_segment(*g, {x, 0, 0}, {x, 0, 1});
    }
    for (int k = 1; k <= pairs; ++k) {
      const real x = 10.0f * static_cast<real>(k);
      add_segment(*g, {x, 0, 1}, {x, 0, 2});
    }
    mark_old(*g, pairs, 0);
    if (pairs == 51) {
      expect_stop([&] { kel::conect(*g, r, 0); });
      EXPECT_EQ(last_line(r), ngf_limit + "   50");
      continue;
    }
    kel::conect(*g, r, 0);
    ASSERT_EQ(g->n_ngf_conn_segs, 50);
    for (int k = 1; k <= 50; ++k) {
      EXPECT_EQ(g->ngf_conn_segs[k], k);
      EXPECT_EQ(g->seg_ngf_conn_index[k], k);
      EXPECT_EQ(g->seg_ngf_conn_index[k + 50], 0);
    }
  }
}

TEST(ConectNgf, NewSegmentOnAnOldPatchAppendsItsQuarters) {
  auto g = empty_tables();
  Report r;
  kel::patch(*g, r, 0, kel::patch_parallelogram, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {});
  add_segment(*g, {0.5f, 0.5f, 1}, {0.5f, 0.5f, 0});  // end 2 on the old patch
  mark_old(*g, 0, 1);
  kel::conect(*g, r, 0);
  EXPECT_EQ(g->conn_end2[1], 10002);  // the first appended quarter
  ASSERT_EQ(g->n_patch, 5);
  EXPECT_EQ(g->n_ngf_conn_patches, 1);
  EXPECT_EQ(g->ngf_conn_patches[1], 1);
  EXPECT_EQ(g->patch_z[g->patch_slot(1)], 10000.0f);
  EXPECT_EQ(g->patch_x[g->patch_slot(2)], 0.75f);
}

TEST(ConectNgf, MoreThanTenOldPatchesStop) {
  auto g = empty_tables();
  Report r;
  for (int p = 1; p <= 11; ++p) {
    const real x = 10.0f * static_cast<real>(p);
    kel::patch(*g, r, 0, kel::patch_parallelogram, {x, 0, 0}, {x + 1, 0, 0}, {x + 1, 1, 0}, {});
  }
  for (int p = 1; p <= 11; ++p) {
    const real x = 10.0f * static_cast<real>(p) + 0.5f;
    add_segment(*g, {x, 0.5f, 0}, {x, 0.5f, 1});
  }
  mark_old(*g, 0, 11);
  expect_stop([&] { kel::conect(*g, r, 0); });
  EXPECT_EQ(last_line(r), ngf_limit + "   10");
  EXPECT_EQ(g->n_ngf_conn_patches, 10);
}

TEST(ConectNgf, OldPatchCodesStayAndOldSegmentsOnNewPatchesAreListed) {
  auto g = empty_tables();
  Report r;
  kel::patch(*g, r, 0, kel::patch_arbitrary, {5, 5, 5}, {0, 0, 1}, {}, {});
  kel::patch(*g, r, 0, kel::patch_arbitrary, {9, 9, 9}, {0, 0, 1}, {}, {});
  add_segment(*g, {0, 0, 0}, {0, 0, 1});  // old, joined to new patch 2 in the file
  add_segment(*g, {3, 0, 0}, {3, 0, 1});  // new, with a stale code
  g->conn_end1[1] = 10002;
  g->conn_end1[2] = 10005;
  mark_old(*g, 1, 1);
  kel::conect(*g, r, 0);
  EXPECT_EQ(g->conn_end1[1], 10002);
  EXPECT_EQ(g->conn_end1[2], 0);
  ASSERT_EQ(g->n_ngf_conn_segs, 1);
  EXPECT_EQ(g->ngf_conn_segs[1], 1);
  EXPECT_EQ(g->seg_ngf_conn_index[1], 1);
}

TEST(Isegno, TagGroupsAndAbsoluteNumbers) {
  auto g = empty_tables();
  Report r;
  for (int tag : {3, 5, 3, 0, 3}) add_segment(*g, {0, 0, 0}, {0, 0, 1}, tag);
  EXPECT_EQ(kel::isegno(*g, r, 3, 1), 1);
  EXPECT_EQ(kel::isegno(*g, r, 3, 2), 3);
  EXPECT_EQ(kel::isegno(*g, r, 3, 3), 5);
  EXPECT_EQ(kel::isegno(*g, r, 5, 1), 2);
  EXPECT_EQ(kel::isegno(*g, r, 0, 4), 4);
  EXPECT_EQ(kel::isegno(*g, r, 0, 99), 99);  // tag 0: the position itself
  EXPECT_EQ(r.text(), "");
}

TEST(Isegno, Errors) {
  auto g = empty_tables();
  add_segment(*g, {0, 0, 0}, {0, 0, 1}, 3);
  {
    Report r;
    expect_stop([&] { kel::isegno(*g, r, 3, 0); });
    EXPECT_EQ(r.text(),
              "    CHECK DATA, PARAMETER SPECIFYING SEGMENT POSITION IN A GROUP OF EQUAL TAGS "
              "MUST NOT BE ZERO\n");
  }
  struct Case {
    int tag, position;
  };
  for (const Case& c : {Case{3, 2}, Case{7, 1}}) {  // group too small, tag absent
    Report r;
    expect_stop([&] { kel::isegno(*g, r, c.tag, c.position); });
    EXPECT_EQ(r.text(), "\n\n\n          NO SEGMENT HAS AN ITAG OF " +
                            std::string(c.tag == 3 ? "    3" : "    7") + "\n");
  }
  auto empty = empty_tables();
  Report r;
  expect_stop([&] { kel::isegno(*empty, r, 1, 1); });
  EXPECT_EQ(lines(r.text()).size(), 4u);  // three blank lines, then the message
}

// The selection shared by isegno, the loads and the print controls: tag 0
// takes every segment by position; a tag counts only its own segments.
TEST(SegmentSelection, TagAndPositionRange) {
  const std::vector<int> tags = {1, 2, 1, 1, 2, 1};
  struct Case {
    kel::SegmentSelection sel;
    std::vector<int> taken;  // segment numbers, from 1
  };
  const Case cases[] = {
      {{0}, {1, 2, 3, 4, 5, 6}},      {{0, 2, 4}, {2, 3, 4}},     {{1}, {1, 3, 4, 6}},
      {{1, 2, 3}, {3, 4}},            {{2, 2, 2}, {5}},           {{1, 5, 9}, {}},
      {{3}, {}},
  };
  for (const Case& c : cases) {
    kel::SegmentSelection sel = c.sel;
    std::vector<int> taken;
    for (std::size_t i = 0; i < tags.size(); ++i)
      if (sel.take(tags[i])) taken.push_back(int(i) + 1);
    EXPECT_EQ(taken, c.taken) << c.sel.tag << " " << c.sel.from << " " << c.sel.to;
    int of_tag = 0;
    for (int t : tags) of_tag += c.sel.tag == 0 || t == c.sel.tag;
    EXPECT_EQ(sel.count, of_tag);
  }
}

}  // namespace
