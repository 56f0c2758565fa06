// The geometry section read from small decks: golden listings, the tables
// left behind, the plot records of GE, and the card and patch errors.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "solver/geometry/datagn.hpp"
#include "tests/geometry/fixture.hpp"

namespace fs = std::filesystem;

namespace {

using namespace geotest;
using Lines = std::vector<std::string>;

// Builds a run of n blanks. n must not be negative: the cast would turn -1 into a huge length and
// the string constructor would throw.
std::string sp(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// A geometry section run in memory.
struct GeoRun {
  // The constructor body runs the geometry section, so the objects it passes to datagn are members
  // with initialisation finished before that body starts. They outlive the call and can be
  // inspected after a stop.
  kel::Deck deck;
  kel::Report report;
  kel::PlotFile plot;
  kel::PlotRequest plot_request;
  // make_unique value-initialises the tables and the run owns them, so a reference taken from g()
  // is valid only while the GeoRun lives.
  std::unique_ptr<kel::StructureTables> geo = std::make_unique<kel::StructureTables>();
  bool stopped = false;
  std::string console;

  // Runs the whole section at construction. A RunStop is caught and turned into stopped and
  // console, which leaves the report and tables as they were at the stop. Other exceptions are not
  // caught and fail the test that built the object.
  explicit GeoRun(std::string text) : deck(std::move(text)) {
    try {
      kel::datagn(deck, report, plot, plot_request, *geo);
    } catch (const kel::RunStop& stop) {
      stopped = true;
      console = stop.console;
    }
  }
  const StructureTables& g() const { return *geo; }
  // Splits the report text afresh and returns a new vector on each call. Tests that need iterators
  // first keep one copy, because begin() and end() of two calls would belong to different vectors.
  Lines out() const { return lines(report.text()); }
};

// Compares the common part line by line and the lengths last, so a failure names the first
// differing line, counted from 1. A line missing in the middle shows up as a run of mismatches
// from that point plus a wrong size.
void expect_lines(const Lines& got, const Lines& want) {
  for (std::size_t k = 0; k < want.size() && k < got.size(); ++k)
    EXPECT_EQ(got[k], want[k]) << "line " << k + 1;
  EXPECT_EQ(got.size(), want.size());
}

// Joins listing pieces in printed order. The left operand is taken by value, so the shared heading
// constants stay unchanged. A chain must start with a Lines, not a braced list, for this operator
// to be chosen.
Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The fixed headings, transcribed item by item from their layouts.
const Lines structure_heading = {
    "",
    "",
    "",
    "",
    sp(33) + "- - - STRUCTURE SPECIFICATION - - -",
    "",
    sp(37) + " COORDINATES MUST BE INPUT IN",
    sp(37) + "METERS" + " OR BE SCALED TO METERS",
    sp(37) + "BEFORE " + " STRUCTURE INPUT IS ENDED",
    "",
    "",
    sp(2) + "WIRE" + sp(79) + "NO. OF" + sp(4) + "FIRST" + sp(2) + "LAST" + sp(5) + "TAG",
    sp(2) + "NO." + sp(8) + "X1" + sp(9) + "Y1" + sp(9) + "Z1" + sp(10) + "X2" + sp(9) + "Y2" +
        sp(9) + "Z2" + sp(6) + "RADIUS" + sp(3) + "SEG." + sp(5) + "SEG." + sp(3) + "SEG." +
        sp(5) + "NO.",
};

// Expected only when the structure has segments, and then followed by a NONE line or by numbered
// junction lines. The patch-only deck in PatchShapesAndContinuations goes straight from the patch
// totals to the patch heading.
const Lines junction_heading = {
    "",
    "",
    sp(9) + "- MULTIPLE WIRE JUNCTIONS -",
    sp(1) + "JUNCTION" + sp(4) + "SEGMENTS  (- FOR END 1,  + FOR END 2)",
};

// The segment rows follow directly after the last element.
// OrientationAnglesOfVerticalAndSlopingWires searches for that element to find the first row, so
// it has to stay the final line of the heading.
const Lines segmentation_heading = {
    "",
    "",
    "",
    "",
    sp(33) + "- - - - SEGMENTATION DATA - - - -",
    "",
    sp(40) + "COORDINATES IN METERS",
    "",
    sp(25) + "I+ AND I- INDICATE" + " THE SEGMENTS BEFORE AND AFTER I",
    "",
    "",
    sp(2) + "SEG." + sp(3) + "COORDINATES OF SEG. CENTER" + sp(5) + "SEG." + sp(5) +
        "ORIENTATION ANGLES" + sp(4) + "WIRE" + sp(4) + "CONNECTION DATA" + sp(3) + "TAG",
    sp(2) + "NO." + sp(7) + "X" + sp(9) + "Y" + sp(9) + "Z" + sp(7) + "LENGTH" + sp(5) + "ALPHA" +
        sp(5) + "BETA" + sp(6) + "RADIUS" + sp(4) + "I-" + sp(3) + "I" + sp(4) + "I+" + sp(4) +
        "NO.",
};

// Expected after the segment rows, if there are any, and only for structures with patches. Each
// row under it gives centre, normal, area and the two tangent vectors.
const Lines patch_heading = {
    "",
    "",
    "",
    "",
    sp(44) + "- - - SURFACE PATCH DATA - - -",
    "",
    sp(49) + "COORDINATES IN METERS",
    "",
    sp(1) + "PATCH" + sp(5) + "COORD. OF PATCH CENTER" + sp(7) + "UNIT NORMAL VECTOR" + sp(6) +
        "PATCH" + sp(12) + "COMPONENTS OF UNIT TANGENT VECTORS",
    sp(2) + "NO." + sp(6) + "X" + sp(9) + "Y" + sp(9) + "Z" + sp(9) + "X" + sp(7) + "Y" + sp(7) +
        "Z" + sp(7) + "AREA" + sp(7) + "X1" + sp(6) + "Y1" + sp(6) + "Z1" + sp(7) + "X2" + sp(6) +
        "Y2" + sp(6) + "Z2",
};

// Returns two lines, since the layout begins with a line feed: a blank one and the counts. Numbers
// wider than their columns would widen the line here.
Lines totals(int n_seg, int cell, int flag) {
  // The line takes 87 characters when the numbers fit their columns. Three 11-character integers
  // would make it 107, which still leaves room for the terminating null.
  char buf[128];
  std::snprintf(buf, sizeof buf, "   TOTAL SEGMENTS USED=%5d     NO. SEG. IN SYMMETRIC CELL=%5d     SYMMETRY FLAG=%3d",
                n_seg, cell, flag);
  return {"", buf};
}

// A 0.5 m wire in 4 segments gives lengths of 0.125 and a first centre at -0.25 + 0.0625 =
// -0.1875. The free ends list 0 under I- of segment 1 and under I+ of segment 4.
TEST(DatagnGolden, Dipole) {
  GeoRun r("GW 1 4 0. 0. -.25 0. 0. .25 .001\nGE\n");
  ASSERT_FALSE(r.stopped);
  expect_lines(
      r.out(),
      structure_heading +
          Lines{"     1   0.00000    0.00000   -0.25000    0.00000    0.00000    0.25000    0.00100 "
                "      4        1     4       1"} +
          totals(4, 4, 0) + junction_heading + Lines{"  NONE"} + segmentation_heading +
          Lines{
              "     1   0.00000   0.00000  -0.18750   0.12500   90.00000   0.00000   0.00100     0    1    2      1",
              "     2   0.00000   0.00000  -0.06250   0.12500   90.00000   0.00000   0.00100     1    2    3      1",
              "     3   0.00000   0.00000   0.06250   0.12500   90.00000   0.00000   0.00100     2    3    4      1",
              "     4   0.00000   0.00000   0.18750   0.12500   90.00000   0.00000   0.00100     3    4    0      1",
          });
  // After GE: centre, length, direction cosines.
  EXPECT_EQ(r.g().seg_z[4], 0.1875f);
  // Exact comparison works in these checks because 0.1875, 0.125, 1 and 0 have exact binary
  // values.
  EXPECT_EQ(r.g().seg_length[4], 0.125f);
  EXPECT_EQ(r.g().seg_dir_z[4], 1.0f);
  EXPECT_EQ(r.g().seg_dir_x[4], 0.0f);
}

// The listed elevation follows the wire, not the last bit of its rounded
// direction cosine: every segment of a vertical wire lists 90 degrees
// (the cosine of segments 2 and 3 of this one rounds to 0.99999994, whose
// arcsine is 89.98), a wire at 30 degrees lists 30.
TEST(DatagnGolden, OrientationAnglesOfVerticalAndSlopingWires) {
  // The first wire has segments of 0.1 m, which binary cannot hold exactly, so its cosines pick up
  // rounding. The second rises 1 m over a horizontal run of 1.7320508 m along y: length 2,
  // elevation asin(1/2) = 30, azimuth 90.
  GeoRun r("GW 1 5 0. 0. -.25 0. 0. .25 .001\nGW 2 2 1. 0. 0. 1. 1.7320508 1. .001\nGE\n");
  ASSERT_FALSE(r.stopped);
  const Lines out = r.out();
  const std::string& last_heading = segmentation_heading.back();
  const auto at = std::find(out.begin(), out.end(), last_heading);
  ASSERT_LE(std::distance(at, out.end()), static_cast<std::ptrdiff_t>(out.size()));
  // The heading plus seven rows, five from the first wire and two from the second. If the heading
  // is not found, the distance is 0 and the test ends here, before at + i could pass the end.
  ASSERT_GE(std::distance(at, out.end()), 8);
  for (int i = 1; i <= 7; ++i) {
    const std::string& row = *(at + i);
    // Guards the column checks: substr throws when its start lies beyond the end of the string.
    // ALPHA starts at offset 1 + 5 + 40 + 1 = 47.
    ASSERT_EQ(row.size(), 100u) << row;
    // (1X, I5, 4F10.5, 1X, 3F10.5, ...): ALPHA in columns 48-57, BETA 58-67.
    EXPECT_EQ(row.substr(47, 10), i <= 5 ? "  90.00000" : "  30.00000") << row;
    EXPECT_EQ(row.substr(57, 10), i <= 5 ? "   0.00000" : "  90.00000") << row;
  }
  // Adjacent floats just below 1 are about 5.96e-8 apart, so the bound admits 1 and 0.99999994 and
  // nothing further away. This shows that the 90 degrees in the listing do not depend on the
  // cosine being exactly 1.
  for (int i = 1; i <= 5; ++i) EXPECT_LE(std::abs(r.g().seg_dir_z[i] - 1.0f), 6e-8f) << i;
}

// Radius 0 on GW announces a GC card, which gives the length ratio and the first and last radius.
// With lengths 1, 2 and 4 the centres fall at 0.5, 1 + 1 = 2 and 3 + 2 = 5. The wire's own row
// still lists the radius 0 that was read.
TEST(DatagnGolden, TaperedWireWithGradedSegments) {
  // 7 m in 3 segments, each twice the previous: 1, 2 and 4 m.
  GeoRun r("GW 1 3 0. 0. 0. 7. 0. 0. 0.\nGC 0 0 2. .01 .01\nGE\n");
  ASSERT_FALSE(r.stopped);
  expect_lines(
      r.out(),
      structure_heading +
          Lines{
              "     1   0.00000    0.00000    0.00000    7.00000    0.00000    0.00000    0.00000 "
              "      3        1     3       1",
              sp(9) + "ABOVE WIRE IS TAPERED.  SEG. LENGTH RATIO =  2.00000",
              sp(33) + "RADIUS FROM  0.01000 TO  0.01000",
          } +
          totals(3, 3, 0) + junction_heading + Lines{"  NONE"} + segmentation_heading +
          Lines{
              "     1   0.50000   0.00000   0.00000   1.00000    0.00000   0.00000   0.01000     0    1    2      1",
              "     2   2.00000   0.00000   0.00000   2.00000    0.00000   0.00000   0.01000     1    2    3      1",
              "     3   5.00000   0.00000   0.00000   4.00000    0.00000   0.00000   0.01000     2    3    0      1",
          });
}

// The radius ratio between neighbours is (0.0025 / 0.01)^(1/2) = 0.5, with the exponent 1 / (3 -
// 1), so the middle radius is 0.005 and not the arithmetic mean 0.00625.
TEST(DatagnGolden, TaperedRadiiFallGeometrically) {
  GeoRun r("GW 2 3 0. 0. 0. 0. 0. 3. 0.\nGC 0 0 1. .01 .0025\nGE\n");
  ASSERT_FALSE(r.stopped);
  // The 13 heading lines fill indices 0 to 12, the wire row is 13 and the taper line is 14, which
  // puts the radius line at 15.
  EXPECT_EQ(r.out()[15], sp(33) + "RADIUS FROM  0.01000 TO  0.00250");
  EXPECT_FLOAT_EQ(r.g().seg_radius[1], 0.01f);
  EXPECT_FLOAT_EQ(r.g().seg_radius[2], 0.005f);
  EXPECT_FLOAT_EQ(r.g().seg_radius[3], 0.0025f);
}

TEST(DatagnGolden, TaperedWireWithNoSegmentsAddsNothing) {
  // No segments: nothing to taper, even at the most negative count.
  GeoRun r("GW 1 -2147483648 0. 0. 0. 0. 0. 1. 0.\nGC 0 0 1. .01 .001\nGE\n");
  // The run has to reach GE normally. One segment with unequal radii is an error in error_cases,
  // but a count below one is not. The count used is the lowest 32-bit integer, so subtracting 1
  // from it would overflow.
  ASSERT_FALSE(r.stopped);
  EXPECT_EQ(r.g().n_seg, 0);
}

// The wire length per turn in the listing is that of the smooth curve, sqrt(1^2 + (2 pi 0.1)^2) =
// 1.1810. The four straight segments are chords and add up to only 4 x 0.28723 = 1.14892. The y
// radii are given as 0 and the result is still circular, with centres at 0.05 in both x and y.
TEST(DatagnGolden, Helix) {
  // One turn of radius 0.1 in four segments, a quarter turn each.
  GeoRun r("GH 5 4 1. 1. .1 0. .1 0. .001\nGE\n");
  ASSERT_FALSE(r.stopped);
  expect_lines(
      r.out(),
      structure_heading +
          Lines{
              "     HELIX STRUCTURE-   AXIAL SPACING BETWEEN TURNS =   1.000 TOTAL AXIAL LENGTH =   1.000",
              "     1  RADIUS OF HELIX =     0.100     0.000     0.100     0.000           0.00100       4"
              "        1     4       5",
              "     THE PITCH ANGLE IS   57.8581",
              "     THE LENGTH OF WIRE/TURN IS    1.1810",
          } +
          totals(4, 4, 0) + junction_heading + Lines{"  NONE"} + segmentation_heading +
          Lines{
              // length sqrt(0.1^2 + 0.1^2 + 0.25^2) = 0.28723, elevation asin(0.25 / 0.28723)
              "     1   0.05000   0.05000   0.12500   0.28723   60.50380 135.00000   0.00100     0    1    2      5",
              "     2  -0.05000   0.05000   0.37500   0.28723   60.50380-135.00000   0.00100     1    2    3      5",
              "     3  -0.05000  -0.05000   0.62500   0.28723   60.50379 -45.00000   0.00100     2    3    4      5",
              "     4   0.05000  -0.05000   0.87500   0.28723   60.50380  44.99999   0.00100     3    4    0      5",
          });
}

// The digits 011 select y and z. The z reflection comes first and makes segments 3 and 4 with tag
// 2. The y reflection then copies all four with the tag step doubled to 2, giving tags 3 and 4.
// The cell stays at 2 of 8 segments, and 8 / 2 = 4 = 2^2 means two planes. Segment 1 lists I- as
// -3 because its end 1 in the plane z = 0 meets end 1 of its own reflection.
TEST(DatagnGolden, PlaneSymmetry) {
  GeoRun r("GW 1 2 .1 .1 0. .1 .1 .25 .001\nGX 1 011\nGE\n");
  ASSERT_FALSE(r.stopped);
  expect_lines(
      r.out(),
      structure_heading +
          Lines{
              "     1   0.10000    0.10000    0.00000    0.10000    0.10000    0.25000    0.00100 "
              "      2        1     2       1",
              sp(6) + "STRUCTURE REFLECTED ALONG THE AXES" + "  " + " Y" + " Z" +
                  "TAGS INCREMENTED BY    1",
          } +
          totals(8, 2, 2) + Lines{" STRUCTURE HAS 2 PLANES OF SYMMETRY", ""} + junction_heading +
          Lines{"  NONE"} + segmentation_heading +
          Lines{
              "     1   0.10000   0.10000   0.06250   0.12500   90.00000   0.00000   0.00100    -3    1    2      1",
              "     2   0.10000   0.10000   0.18750   0.12500   90.00000   0.00000   0.00100     1    2    0      1",
              "     3   0.10000   0.10000  -0.06250   0.12500  -90.00000   0.00000   0.00100    -1    3    4      2",
              "     4   0.10000   0.10000  -0.18750   0.12500  -90.00000   0.00000   0.00100     3    4    0      2",
              "     5   0.10000  -0.10000   0.06250   0.12500   90.00000   0.00000   0.00100    -7    5    6      3",
              "     6   0.10000  -0.10000   0.18750   0.12500   90.00000   0.00000   0.00100     5    6    0      3",
              "     7   0.10000  -0.10000  -0.06250   0.12500  -90.00000   0.00000   0.00100    -5    7    8      4",
              "     8   0.10000  -0.10000  -0.18750   0.12500  -90.00000   0.00000   0.00100     7    8    0      4",
          });
}

// The move turns the whole structure about z and lifts it by 0.5, so the cell of 1 and the flag -1
// survive. Segment 1 goes from (0.1, 0, 0.1) to (0, 0.1, 0.6); the copy at 120 degrees ends up at
// 210 degrees, which is (-0.0866, -0.05).
TEST(DatagnGolden, RotationalSymmetryKeptByAWholeStructureMove) {
  GeoRun r("GW 1 1 .1 0. 0. .1 0. .2 .001\nGR 1 3\nGM 0 0 0. 0. 90. 0. 0. .5 0.\nGE\n");
  ASSERT_FALSE(r.stopped);
  expect_lines(
      r.out(),
      structure_heading +
          Lines{
              "     1   0.10000    0.00000    0.00000    0.10000    0.00000    0.20000    0.00100 "
              "      1        1     1       1",
              sp(6) + "STRUCTURE ROTATED ABOUT Z-AXIS  3 TIMES. LABELS INCREMENTED BY    1",
              sp(6) + "THE STRUCTURE HAS BEEN MOVED,  MOVE DATA CARD IS -",
              sp(6) + "  0    0   0.00000   0.00000  90.00000   0.00000   0.00000   0.50000   0.00000",
          } +
          totals(3, 1, -1) + Lines{"STRUCTURE HAS   3 FOLD ROTATIONAL SYMMETRY", ""} +
          junction_heading + Lines{"  NONE"} + segmentation_heading +
          Lines{
              "     1   0.00000   0.10000   0.60000   0.20000   90.00000   0.00000   0.00100     0    1    0      1",
              "     2  -0.08660  -0.05000   0.60000   0.20000   90.00000   0.00000   0.00100     0    2    0      2",
              "     3   0.08660  -0.05000   0.60000   0.20000   90.00000   0.00000   0.00100     0    3    0      3",
          });
}

TEST(DatagnGolden, GroundedTeeWithAJunction) {
  // A vertical wire standing on the ground with two horizontal arms at its
  // top: the base end is joined to its image, the top is a three-wire
  // junction listed from segment 2's turn.
  GeoRun r(
      "GW 1 2 0. 0. 0. 0. 0. 1. .001\nGW 2 1 0. 0. 1. 1. 0. 1. .001\n"
      "GW 3 1 0. 0. 1. -1. 0. 1. .001\nGE 1\n");
  ASSERT_FALSE(r.stopped);
  // Segment 1 lists its own number under I-, the code for an end joined to its image. The junction
  // codes form a ring: end 2 of segment 2 holds 3, end 1 of segment 3 holds -4, and end 1 of
  // segment 4 holds 2, which leads back to the start.
  expect_lines(
      r.out(),
      structure_heading +
          Lines{
              "     1   0.00000    0.00000    0.00000    0.00000    0.00000    1.00000    0.00100 "
              "      2        1     2       1",
              "     2   0.00000    0.00000    1.00000    1.00000    0.00000    1.00000    0.00100 "
              "      1        3     3       2",
              "     3   0.00000    0.00000    1.00000   -1.00000    0.00000    1.00000    0.00100 "
              "      1        4     4       3",
              "",
              "   GROUND PLANE SPECIFIED.",
              "",
              "   WHERE WIRE ENDS TOUCH GROUND,  CURRENT WILL BE INTERPOLATED TO IMAGE IN GROUND "
              "PLANE.",
              "",
          } +
          totals(4, 4, 0) + junction_heading + Lines{"     1         2   -3   -4"} +
          segmentation_heading +
          Lines{
              "     1   0.00000   0.00000   0.25000   0.50000   90.00000   0.00000   0.00100     1    1    2      1",
              "     2   0.00000   0.00000   0.75000   0.50000   90.00000   0.00000   0.00100     1    2    3      1",
              "     3   0.50000   0.00000   1.00000   1.00000    0.00000   0.00000   0.00100    -4    3    0      2",
              "     4  -0.50000   0.00000   1.00000   1.00000    0.00000 180.00000   0.00100     2    4    0      3",
          });
}

TEST(DatagnGolden, PatchGridWithAWireOnAPatchCentre) {
  // A 2 x 2 grid of 0.5 m squares; the wire stands on the centre of patch
  // 1, which is divided into four: patches 2 .. 4 become 5 .. 7.
  GeoRun r("SM 2 2 0. 0. 0. 1. 0. 0.\nSC 0 0 1. 1. 0.\nGW 7 2 .25 .25 0. .25 .25 .5 .001\nGE\n");
  ASSERT_FALSE(r.stopped);
  const std::string flat = "   0.0000  0.0000  1.0000";
  const std::string tangents = "   1.0000  0.0000  0.0000   0.0000  1.0000  0.0000";
  // The wire's I- is 10001: 10000 plus the number of the first quarter of the divided patch. Each
  // quarter has area 0.25 / 4 = 0.0625 and its centre 0.125 from the old one in x and y. The
  // undivided patches keep their order behind the quarters, with x varying fastest over the grid.
  expect_lines(
      r.out(),
      structure_heading +
          Lines{
              "     1R   0.00000    0.00000    0.00000     1.00000    0.00000    0.00000" + sp(5) +
                  "SURFACE -   2 BY  2 PATCHES",
              sp(6) + "    1.00000    1.00000    0.00000     0.00000    1.00000    0.00000",
              "     1   0.25000    0.25000    0.00000    0.25000    0.25000    0.50000    0.00100 "
              "      2        1     2       7",
          } +
          totals(2, 2, 0) +
          Lines{"   TOTAL PATCHES USED=    7      NO. PATCHES IN A SYMMETRIC CELL=    7"} +
          junction_heading + Lines{"  NONE"} + segmentation_heading +
          Lines{
              "     1   0.25000   0.25000   0.12500   0.25000   90.00000   0.00000   0.00100 10001    1    2      7",
              "     2   0.25000   0.25000   0.37500   0.25000   90.00000   0.00000   0.00100     1    2    0      7",
          } +
          patch_heading +
          Lines{
              "    1   0.37500   0.37500   0.00000" + flat + "   0.06250" + tangents,
              "    2   0.12500   0.37500   0.00000" + flat + "   0.06250" + tangents,
              "    3   0.12500   0.12500   0.00000" + flat + "   0.06250" + tangents,
              "    4   0.37500   0.12500   0.00000" + flat + "   0.06250" + tangents,
              "    5   0.75000   0.25000   0.00000" + flat + "   0.25000" + tangents,
              "    6   0.25000   0.75000   0.00000" + flat + "   0.25000" + tangents,
              "    7   0.75000   0.75000   0.00000" + flat + "   0.25000" + tangents,
          });
}

// The second integer selects the shape: 0 arbitrary, 1 rectangle, 2 triangle, 3 quadrilateral.
// Only two corners of each continuation are new at most: patch 2 starts from (0,1) and (1,1), the
// far edge of patch 1.
TEST(DatagnGolden, PatchShapesAndContinuations) {
  // A rectangle continued by a rectangle and a quadrilateral (each sharing
  // the far edge of the previous one), an arbitrary patch with a vertical
  // normal, and a triangle.
  GeoRun r(
      "SP 0 1 0. 0. 1. 1. 0. 1.\nSC 0 0 1. 1. 1.\nSC 0 1 1. 2. 1.\nSC 0 3 1. 3. 1. 0. 3.5 1.\n"
      "SP 0 0 0. 0. 2. 90. 0. .5\nSP 0 2 0. 0. 3. 1. 0. 3.\nSC 0 0 0. 1. 3.\nGE\n");
  ASSERT_FALSE(r.stopped);
  const std::string flat = "   0.0000  0.0000  1.0000";
  const std::string tangents = "   1.0000  0.0000  0.0000   0.0000  1.0000  0.0000";
  // The quadrilateral's two triangles have areas 0.5 and 0.75 and centroids (0.66667, 2.33333) and
  // (0.33333, 2.83333). Weighted by area over 1.25 they give (0.46667, 2.63333). The triangle's
  // unused fourth corner is listed as zeros, and the arbitrary patch lists elevation 90, azimuth 0
  // and area 0.5 in place of a second corner.
  expect_lines(
      r.out(),
      structure_heading +
          Lines{
              "     1R   0.00000    0.00000    1.00000     1.00000    0.00000    1.00000",
              "          1.00000    1.00000    1.00000     0.00000    1.00000    1.00000",
              "     2R   0.00000    1.00000    1.00000     1.00000    1.00000    1.00000",
              "          1.00000    2.00000    1.00000     0.00000    2.00000    1.00000",
              "     3Q   0.00000    2.00000    1.00000     1.00000    2.00000    1.00000",
              "          1.00000    3.00000    1.00000     0.00000    3.50000    1.00000",
              "     4P   0.00000    0.00000    2.00000    90.00000    0.00000    0.50000",
              "     5T   0.00000    0.00000    3.00000     1.00000    0.00000    3.00000",
              "          0.00000    1.00000    3.00000     0.00000    0.00000    0.00000",
          } +
          totals(0, 0, 0) +
          Lines{"   TOTAL PATCHES USED=    5      NO. PATCHES IN A SYMMETRIC CELL=    5"} +
          patch_heading +
          Lines{
              "    1   0.50000   0.50000   1.00000" + flat + "   1.00000" + tangents,
              "    2   0.50000   1.50000   1.00000" + flat + "   1.00000" + tangents,
              // area-weighted centroid of (0,2) (1,2) (1,3) and (0,2) (1,3) (0,3.5)
              "    3   0.46667   2.63333   1.00000" + flat + "   1.25000" + tangents,
              "    4   0.00000   0.00000   2.00000" + flat + "   0.50000" + tangents,
              "    5   0.33333   0.33333   3.00000" + flat + "   0.50000" + tangents,
          });
}

TEST(Datagn, UnknownCardIsEchoedAndStops) {
  GeoRun r("GW 1 1 0. 0. 0. 0. 0. 1. .001\nGK 3 4 1.5 2. 3. 4. 5. 6. 7.\nGE\n");
  ASSERT_TRUE(r.stopped);
  const Lines out = r.out();
  // Without two lines, size() - 2 would wrap around as an unsigned number and the next check would
  // index far outside the vector.
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(out[out.size() - 2], " GEOMETRY DATA CARD ERROR");
  EXPECT_EQ(out.back(),
            " GK  3    4   1.50000   2.00000   3.00000   4.00000   5.00000   6.00000   7.00000");
  // The wire read before the bad card stays in the tables: a stop does not undo earlier cards.
  EXPECT_EQ(r.g().n_seg, 1);
}

// Decks that stop, with the lines the report ends with.
struct ErrorCase {
  // Printed with a failed check to identify the case. It holds spaces and signs, so it cannot
  // serve as a test name.
  const char* name;
  // Holds geometry cards only and ends with a newline, because the program test writes a CE line
  // before it and an EN line after it.
  const char* deck;
  // Its length decides how many of the last report lines are compared, so one line is enough where
  // the message alone identifies the error.
  Lines tail;
};

// Segments and patches share one limit of 639. The dimension cases pass it by different routes:
// 600 + 40 = 640 wires, 30 x 22 = 660 patches, 100 + 6 x 100 = 700 with copies, 2 x 400 = 800
// reflected and 7 x 100 = 700 rotated. In the division case, 637 segments and 1 patch still fit,
// but replacing that patch by four makes 641. For the graded wire, (-1)^2 = 1 leaves the length
// sum 1 - ratio^NS at zero.
const ErrorCase error_cases[] = {
    {"dimension limit", "GW 1 600 0. 0. 0. 0. 0. 1. .001\nGW 2 40 1. 0. 0. 1. 0. 1. .001\nGE\n",
     {" NUMBER OF WIRE SEGMENTS AND SURFACE PATCHES EXCEEDS DIMENSION LIMIT."}},
    {"dimension limit of a patch grid", "SM 30 22 0. 0. 0. 1. 0. 0.\nSC 0 0 1. 1. 0.\nGE\n",
     {" NUMBER OF WIRE SEGMENTS AND SURFACE PATCHES EXCEEDS DIMENSION LIMIT."}},
    {"dimension limit of copies", "GW 1 100 0. 0. 0. 0. 0. 1. .001\nGM 1 6 0. 0. 0. 1. 0. 0. 0.\nGE\n",
     {" NUMBER OF WIRE SEGMENTS AND SURFACE PATCHES EXCEEDS DIMENSION LIMIT."}},
    {"dimension limit of a reflection", "GW 1 400 0. 0. .1 0. 0. 1. .001\nGX 1 001\nGE\n",
     {" NUMBER OF WIRE SEGMENTS AND SURFACE PATCHES EXCEEDS DIMENSION LIMIT."}},
    {"dimension limit of a rotation", "GW 1 100 1. 0. 0. 1. 0. 1. .001\nGR 1 7\nGE\n",
     {" NUMBER OF WIRE SEGMENTS AND SURFACE PATCHES EXCEEDS DIMENSION LIMIT."}},
    {"dimension limit of a patch division",
     "GW 1 636 0. 0. 0. 0. 0. 1. .001\nSP 0 0 5. 5. 0. 0. 0. 1.\nGW 2 1 5. 5. 0. 5. 5. 1. .001\nGE\n",
     {" NUMBER OF WIRE SEGMENTS AND SURFACE PATCHES EXCEEDS DIMENSION LIMIT."}},
    {"GF after a wire", "GW 1 1 0. 0. 0. 0. 0. 1. .001\nGF\nGE\n",
     {" ERROR - GF MUST BE FIRST GEOMETRY DATA CARD"}},
    {"GW radius 0 without GC", "GW 1 3 0. 0. 0. 0. 0. 1. 0.\nGE\n", {" GEOMETRY DATA CARD ERROR"}},
    {"GC with a zero radius", "GW 1 3 0. 0. 0. 0. 0. 1. 0.\nGC 0 0 1. .01 0.\nGE\n",
     {sp(33) + "RADIUS FROM  0.01000 TO  0.00000", " GEOMETRY DATA CARD ERROR"}},
    {"GC not after GW", "GC 0 0 1. .01 .01\nGE\n",
     {" GEOMETRY DATA CARD ERROR",
      " GC  0    0   1.00000   0.01000   0.01000   0.00000   0.00000   0.00000   0.00000"}},
    {"tapered wire of one segment", "GW 1 1 0. 0. 0. 0. 0. 1. 0.\nGC 0 0 1. .01 .001\nGE\n",
     {sp(33) + "RADIUS FROM  0.01000 TO  0.00100", " GEOMETRY DATA CARD ERROR"}},
    {"graded wire with ratio^NS = 1", "GW 1 2 0. 0. 0. 0. 0. 1. 0.\nGC 0 0 -1. .01 .01\nGE\n",
     {sp(33) + "RADIUS FROM  0.01000 TO  0.01000", " GEOMETRY DATA CARD ERROR"}},
    {"helix with no spacing", "GH 1 8 0. 1. .1 .1 .1 .1 .001\nGE\n",
     {"     1  RADIUS OF HELIX =     0.100     0.100     0.100     0.100           0.00100       8"
      "        1     8       1",
      " GEOMETRY DATA CARD ERROR"}},
    {"rotation into no sections", "GW 1 1 1. 0. 0. 1. 0. 1. .001\nGR 1 0\nGE\n",
     {sp(6) + "STRUCTURE ROTATED ABOUT Z-AXIS  0 TIMES. LABELS INCREMENTED BY    1",
      " GEOMETRY DATA CARD ERROR"}},
    {"arc of 360 degrees", "GA 1 8 1. 0. 360. .001\nGE\n",
     {" ERROR -- ARC ANGLE EXCEEDS 360. DEGREES"}},
    {"SP with a first integer", "SP 1 0 0. 0. 0. 0. 0. 1.\nGE\n", {" PATCH DATA ERROR"}},
    {"SP shape out of range", "SP 0 4 0. 0. 0. 1. 0. 0.\nSC 0 0 1. 1. 0.\nGE\n",
     {" PATCH DATA ERROR"}},
    {"SP shape at the integer limit", "SP 0 2147483647 0. 0. 0. 1. 0. 0.\nGE\n",
     {" PATCH DATA ERROR"}},
    {"SC continuation shape at the integer limit",
     "SP 0 1 0. 0. 0. 1. 0. 0.\nSC 0 0 1. 1. 0.\nSC 0 2147483647 1. 2. 0.\nGE\n",
     {" PATCH DATA ERROR"}},
    {"SP corners not on an SC card", "SP 0 1 0. 0. 0. 1. 0. 0.\nGW 0 0 1. 1. 0.\nGE\n",
     {"          1.00000    1.00000    0.00000     0.00000    1.00000    0.00000",
      " PATCH DATA ERROR"}},
    {"SM with no patches", "SM 0 2 0. 0. 0. 1. 0. 0.\nSC 0 0 1. 1. 0.\nGE\n",
     {"     1R   0.00000    0.00000    0.00000     1.00000    0.00000    0.00000     SURFACE -   0 BY  2 PATCHES",
      " PATCH DATA ERROR"}},
    {"SM corner not on an SC card", "SM 2 2 0. 0. 0. 1. 0. 0.\nSP 0 0 1. 1. 0.\nGE\n",
     {"          1.00000    1.00000    0.00000     0.00000    1.00000    0.00000",
      " PATCH DATA ERROR"}},
    {"SC after an arbitrary patch", "SP 0 0 0. 0. 0. 0. 0. 1.\nSC 0 1 1. 1. 0.\nGE\n",
     {" PATCH DATA ERROR"}},
    {"SC after an SM grid", "SM 1 1 0. 0. 0. 1. 0. 0.\nSC 0 0 1. 1. 0.\nSC 0 1 1. 2. 0.\nGE\n",
     {" PATCH DATA ERROR"}},
    {"SC continuation of a triangle", "SP 0 1 0. 0. 0. 1. 0. 0.\nSC 0 0 1. 1. 0.\nSC 0 2 1. 2. 0.\nGE\n",
     {" PATCH DATA ERROR"}},
    {"SC after a triangle", "SP 0 2 0. 0. 0. 1. 0. 0.\nSC 0 0 1. 1. 0.\nSC 0 1 1. 2. 0.\nGE\n",
     {" PATCH DATA ERROR"}},
    {"SC after a wire", "SP 0 1 0. 0. 0. 1. 0. 0.\nSC 0 0 1. 1. 0.\nGW 1 1 5. 0. 0. 5. 0. 1. .001\nSC 0 1 1. 2. 0.\nGE\n",
     {" PATCH DATA ERROR"}},
    {"patch corners spanning no surface", "SP 0 1 0. 0. 0. 0. 0. 0.\nSC 0 0 1. 1. 0.\nGE\n",
     {"          1.00000    1.00000    0.00000     1.00000    1.00000    0.00000",
      " PATCH DATA ERROR"}},
    {"quadrilateral not plane", "SP 0 3 0. 0. 0. 1. 0. 0.\nSC 0 0 1. 1. 0. 0. 1. .5\nGE\n",
     {" ERROR -- CORNERS OF QUADRILATERAL PATCH DO NOT LIE IN A PLANE"}},
    {"segment in a plane of symmetry", "GW 1 1 0. 0. -.5 0. 0. .5 .001\nGX 1 001\nGE\n",
     {" GEOMETRY DATA ERROR--SEGMENT    1 LIES IN PLANE OF SYMMETRY"}},
    {"segment crossing a plane of symmetry", "GW 1 2 1. 0. 0. 1. 1. 0. .001\nGW 2 1 -.5 .5 0. .5 .5 0. .001\nGX 1 100\nGE\n",
     {" GEOMETRY DATA ERROR--SEGMENT    3 LIES IN PLANE OF SYMMETRY"}},
    {"patch in a plane of symmetry", "SP 0 0 1. 0. 0. 0. 0. 1.\nGX 1 010\nGE\n",
     {" GEOMETRY DATA ERROR--PATCH   1 LIES IN PLANE OF SYMMETRY"}},
    {"move of an absent tag", "GW 1 1 0. 0. 0. 0. 0. 1. .001\nGM 0 1 0. 0. 0. 1. 0. 0. 5.\nGE\n",
     {"", "", "", "          NO SEGMENT HAS AN ITAG OF     5"}},
    {"segment of no length", "GW 1 1 0. 0. 0. 1. 0. 0. .001\nGW 2 1 0. 0. 1. 0. 0. 1. .001\nGE\n",
     {"     2   0.00000   0.00000   1.00000********** **********   0.00000   0.00100     0    2    0      2",
      " SEGMENT DATA ERROR"}},
    {"segment without radius", "GW 1 1 0. 0. 0. 1. 0. 0. -.001\nGE\n",
     {"     1   0.50000   0.00000   0.00000   1.00000    0.00000   0.00000  -0.00100     0    1    0      1",
      " SEGMENT DATA ERROR"}},
    {"segment below ground", "GW 1 1 0. 0. -.1 0. 0. 1. .001\nGE 1\n",
     {" GEOMETRY DATA ERROR-- SEGMENT    1 EXTENDS BELOW GROUND"}},
    {"segment on the ground", "GW 1 1 0. 0. 0. 1. 0. 0. .001\nGE 1\n",
     {" GEOMETRY DATA ERROR--SEGMENT    1 LIES IN GROUND PLANE."}},
    {"31 wire ends at one point", "GW 1 1 0. 0. 0. 1. 0. 0. .001\nGR 1 31\nGE\n",
     {" JUNCTION    SEGMENTS  (- FOR END 1,  + FOR END 2)",
      " CONNECT - SEGMENT CONNECTION ERROR FOR SEGMENT   31"}},
    {"two wire ends at one patch centre",
     "SP 0 0 0. 0. 0. 90. 0. 1.\nGW 1 1 0. 0. 0. 0. 0. 1. .001\nGW 2 1 0. 0. 0. 1. 0. 0. .001\nGE\n",
     {" JUNCTION    SEGMENTS  (- FOR END 1,  + FOR END 2)",
      " CONNECT - SEGMENT CONNECTION ERROR FOR SEGMENT    1"}},
    {"broken ring of codes",
     "GW 1 1 -10. 0. 0. 0. 0. 0. .001\nGW 2 1 .005 0. 0. 1. 0. 0. .001\nGE\n",
     {" JUNCTION    SEGMENTS  (- FOR END 1,  + FOR END 2)",
      " CONNECT - SEGMENT CONNECTION ERROR FOR SEGMENT    0"}},
};

// Runs the cases in memory, which also allows the start of the listing to be checked.
// DatagnProgramErrors repeats the same table through the executable.
TEST(DatagnErrors, EachMessageEndsTheReportAndStops) {
  for (const ErrorCase& c : error_cases) {
    GeoRun r(c.deck);
    EXPECT_TRUE(r.stopped) << c.name;
    const Lines out = r.out();
    // Keeps the iterator arithmetic below from stepping before the first line. A failed ASSERT
    // leaves the whole test, so the remaining cases are then not run, while the EXPECT checks
    // carry on to the next case.
    ASSERT_GE(out.size(), c.tail.size()) << c.name;
    const Lines tail(out.end() - static_cast<std::ptrdiff_t>(c.tail.size()), out.end());
    EXPECT_EQ(tail, c.tail) << c.name;
    // Everything before the message is the listing as far as it got.
    EXPECT_EQ(Lines(out.begin(), out.begin() + 13), structure_heading) << c.name;
  }
}

TEST(DatagnErrors, NothingIsWrittenPastTheTables) {
  // The card that would overflow writes nothing: the counts stay at the
  // previous card's.
  GeoRun r("GW 1 600 0. 0. 0. 0. 0. 1. .001\nGW 2 40 1. 0. 0. 1. 0. 1. .001\nGE\n");
  ASSERT_TRUE(r.stopped);
  // The second wire would make 640. It is refused as a whole: the count remains 600 instead of
  // being filled up to 639.
  EXPECT_EQ(r.g().n_seg, 600);
  // The largest 32-bit count: adding even one to it would overflow, so the limit has to be tested
  // without letting the sum wrap.
  GeoRun huge("GW 1 2147483647 0. 0. 0. 0. 0. 1. .001\nGE\n");
  ASSERT_TRUE(huge.stopped);
  EXPECT_EQ(huge.g().n_seg, 0);
  // 100000 x 100000 is 10^10, more than a 32-bit integer holds. A product wrapped to 32 bits would
  // be a different number, so the size of the grid must be judged by its true value.
  GeoRun grid("SM 100000 100000 0. 0. 0. 1. 0. 0.\nSC 0 0 1. 1. 0.\nGE\n");
  ASSERT_TRUE(grid.stopped);
  EXPECT_EQ(grid.g().n_patch, 0);
  // Exactly full is allowed.
  GeoRun full("GW 1 639 0. 0. 0. 0. 0. 1. .001\nGE\n");
  EXPECT_FALSE(full.stopped);
  EXPECT_EQ(full.g().n_seg, 639);
}

// GF hands the file to the reader with the card's print flag; it prints no
// heading of its own, and the cards after it add to what the reader left.
int gf_print_flag = -1, gf_reads = 0;
// Passes its own reader to datagn in place of one that opens a file, so the test covers only the
// hand-over: when the reader is called, with which flag, and what follows.
TEST(Datagn, GfCardReadsTheFileAndTheNextCardsAddToIt) {
  kel::Deck deck("GF 3\nGW 1 1 0. 0. 0. 0. 0. 1. .001\nGE\n");
  kel::Report report;
  kel::PlotFile plot;
  kel::PlotRequest plot_request;
  auto geo = std::make_unique<kel::StructureTables>();
  // Captures the report by reference, so its line lands in the same listing as datagn's output. It
  // leaves the tables alone, which is why the single segment found at the end must come from the
  // GW card.
  auto stub_reader = [&report](int print_flag) {
    gf_print_flag = print_flag;
    ++gf_reads;
    report.line(" FILE READ");
  };
  kel::datagn(deck, report, plot, plot_request, *geo, stub_reader);
  EXPECT_EQ(gf_reads, 1);
  EXPECT_EQ(gf_print_flag, 3);
  const Lines out = lines(report.text());
  ASSERT_FALSE(out.empty());
  // The reader's line comes before all other output, the structure heading included, because GF is
  // the first card.
  EXPECT_EQ(out.front(), " FILE READ");
  EXPECT_EQ(geo->n_seg, 1);
}

TEST(Datagn, StartsEveryStructureFromEmptyTables) {
  GeoRun r("GW 1 2 0. 0. .1 0. 0. 1. .001\nGX 1 001\nGE\n");
  ASSERT_FALSE(r.stopped);
  // The z reflection leaves flag 2 along with four segments in a cell of two. These are the
  // leftovers the second run has to clear.
  EXPECT_EQ(r.g().symmetry_flag, 2);
  // The same session reads the next structure.
  kel::Deck next("GW 1 1 0. 0. 0. 0. 0. 1. .001\nGE\n");
  kel::Report rep;
  kel::PlotFile plot;
  kel::PlotRequest plot_request;
  // Copies the filled tables instead of starting from new ones. If datagn did not reset them, the
  // next structure would have 5 segments and keep the old symmetry flag, instead of 1 segment and
  // flag 0.
  auto geo = std::make_unique<kel::StructureTables>(r.g());
  kel::datagn(next, rep, plot, plot_request, *geo);
  EXPECT_EQ(geo->n_seg, 1);
  EXPECT_EQ(geo->n_seg_cell, 1);
  EXPECT_EQ(geo->symmetry_flag, 0);
}

// Lengths, radii and coordinates scale by the factor, areas by its square: the unit patch becomes
// 0.3048^2, about 0.0929.
TEST(Datagn, GsScalesNewSegmentsAndPatchAreas) {
  GeoRun r("GW 1 1 0. 0. 0. 0. 0. 1. .01\nSP 0 0 5. 0. 1. 0. 0. 1.\nGS 0 0 .3048\nGE\n");
  ASSERT_FALSE(r.stopped);
  EXPECT_FLOAT_EQ(r.g().seg_length[1], 0.3048f);
  EXPECT_FLOAT_EQ(r.g().seg_radius[1], 0.003048f);
  // Patch numbers are not table indices. The patch arrays have to be read through patch_slot.
  const int k = r.g().patch_slot(1);
  EXPECT_FLOAT_EQ(r.g().patch_z[k], 0.3048f);
  EXPECT_FLOAT_EQ(r.g().patch_area[k], 0.3048f * 0.3048f);
  const Lines out = r.out();
  EXPECT_NE(std::find(out.begin(), out.end(), sp(6) + "STRUCTURE SCALED BY FACTOR   0.30480"),
            out.end());
}

// The digits stand for x, y and z in that order. With 110, one segment becomes 2 and then 4, and
// the flag is 1 because z is not among the planes; a reflection in z sets 2, as in PlaneSymmetry.
TEST(Datagn, GxDigitsAndTheNothingCase) {
  GeoRun r("GW 1 1 1. 1. 0. 1. 1. 1. .001\nGX 2 110\nGE\n");
  ASSERT_FALSE(r.stopped);
  EXPECT_EQ(r.out()[14], sp(6) + "STRUCTURE REFLECTED ALONG THE AXES X Y  TAGS INCREMENTED BY    2");
  EXPECT_EQ(r.g().n_seg, 4);
  EXPECT_EQ(r.g().symmetry_flag, 1);
  GeoRun none("GW 1 1 1. 1. 0. 1. 1. 1. .001\nGX 2 000\nGE\n");
  ASSERT_FALSE(none.stopped);
  // The line is still printed with all three axis names blank, but no copies are made and no
  // symmetry is recorded.
  EXPECT_EQ(none.out()[14], sp(6) + "STRUCTURE REFLECTED ALONG THE AXES      TAGS INCREMENTED BY    2");
  EXPECT_EQ(none.g().n_seg, 1);
  EXPECT_EQ(none.g().symmetry_flag, 0);
}

TEST(Datagn, ArcListingLine) {
  GeoRun r("GA 4 6 1. 0. 90. .002\nGE\n");
  ASSERT_FALSE(r.stopped);
  // Index 13 is the first line after the 13-line structure heading.
  EXPECT_EQ(r.out()[13], "     1  ARC RADIUS =  1.00000  FROM   0.000 TO  90.000 DEGREES" + sp(11) +
                             "    0.00200      6        1     6       4");
  EXPECT_EQ(r.g().n_seg, 6);
}

// GE with a plot flag writes one plot record per segment row.
TEST(Datagn, GePlotFlagWritesTheSegmentsToThePlotFile) {
  // The process id in the name keeps test processes that run at the same time out of each other's
  // directory.
  const fs::path dir = fs::temp_directory_path() / ("kel_geo_plot_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path here = fs::current_path();
  // The plot file is opened under a bare name in the current directory, so the test moves there
  // first. The current directory belongs to the whole process and is put back before the file is
  // read.
  fs::current_path(dir);
  {
    GeoRun r("GW 1 2 0. 0. 0. 0. 0. 1. .001\nGE 0 1\n");
    // These checks are EXPECT on purpose of flow: a failed ASSERT would return from the test at
    // once and skip restoring the current directory and removing the files.
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(r.plot_request.plot_kind, 1);
    EXPECT_EQ(r.plot_request.plot_opt2, 1);
    // Closing writes out buffered records, so that the file is complete when it is read back
    // below.
    r.plot.close();
  }
  fs::current_path(here);
  std::ifstream in(dir / "FOR008.DAT");
  std::vector<std::vector<double>> rows;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::vector<double> row;
    // Reads numbers until the row ends or a field does not parse. A damaged field therefore shows
    // up as a row that is too short.
    for (double v; fields >> v;) row.push_back(v);
    rows.push_back(row);
  }
  fs::remove_all(dir);
  ASSERT_EQ(rows.size(), 2u);
  // centre x, y, z, length, alpha, beta, radius, I-, I, I+
  const std::vector<double> second = {0, 0, 0.75, 0.5, 90, 0, 0.001, 1, 2, 0};
  ASSERT_EQ(rows[1].size(), second.size());
  for (std::size_t k = 0; k < second.size(); ++k) EXPECT_NEAR(rows[1][k], second[k], 1e-5) << k;
  EXPECT_EQ(rows[0][7], 0);
  EXPECT_EQ(rows[0][9], 2);
}


// The same decks through the program: exit status 1 and the report ends
// with the message.
class DatagnProgramErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(DatagnProgramErrors, ExitStatusAndReportTail) {
  const ErrorCase& c = GetParam();
  const fs::path dir = fs::temp_directory_path() /
                       ("kel_geo_err_" + std::to_string(::getpid()) + "_" +
                        std::to_string(static_cast<int>(&c - error_cases)));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // The stream is a temporary, destroyed at the end of this statement. That closes the file, so
  // the deck is on disk before the program starts.
  std::ofstream(dir / "in.deck") << "CE geometry error\n" << c.deck << "EN\n";
  // The quotes allow blanks in the paths. Console output goes to a file in the same directory, so
  // it stays out of the test log and is removed with the rest.
  const std::string cmd = "cd '" + dir.string() + "' && '" + KELSOLVE_PATH +
                          "' in.deck out.txt > console.txt 2>&1";
  // system returns a wait status, not the exit code, so it has to be taken apart with WIFEXITED
  // and WEXITSTATUS.
  const int raw = std::system(cmd.c_str());
  std::ifstream in(dir / "out.txt");
  std::stringstream text;
  // The report is read into memory before the directory is removed. If the program wrote no
  // report, the text stays empty and the size check below fails.
  text << in.rdbuf();
  fs::remove_all(dir);
  ASSERT_TRUE(WIFEXITED(raw)) << c.name;
  // Exactly 1 is required, not just a nonzero status: a crash reported by the shell as 128 plus
  // the signal number must not pass for an orderly stop.
  EXPECT_EQ(WEXITSTATUS(raw), 1) << c.name;
  const Lines out = lines(text.str());
  ASSERT_GE(out.size(), c.tail.size()) << c.name;
  EXPECT_EQ(Lines(out.end() - static_cast<std::ptrdiff_t>(c.tail.size()), out.end()), c.tail)
      << c.name;
}

// Makes one separate test per entry of error_cases, so a failing deck does not keep the others
// from running.
INSTANTIATE_TEST_SUITE_P(Decks, DatagnProgramErrors, ::testing::ValuesIn(error_cases),
                         [](const ::testing::TestParamInfo<ErrorCase>& param) {
                           // Test names may hold only letters, digits and underscores, which rules
                           // out the descriptive names. The index counts from 0, so case0 is the
                           // first entry; inserting an entry renumbers those after it.
                           return "case" + std::to_string(param.index);
                         });

}  // namespace
