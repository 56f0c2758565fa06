/*
 * Interprets the geometry cards one by one up to GE, each either appending wires or patches
 * through the generator routines or changing what the tables already hold. While cards are read a
 * segment is stored as two end points, with end 2 in the fields for the length and the first two
 * direction cosines. GE joins touching ends first and then converts each segment to centre, length
 * and direction cosines, so code that expects end points must run before that conversion. The last
 * patch corners are kept between cards because an SC card continues from them.
 */
#include "solver/geometry/datagn.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string_view>

#include "shared/stop.hpp"
#include "solver/geometry/capacity.hpp"
#include "solver/geometry/connect.hpp"
#include "solver/geometry/generators.hpp"
#include "solver/geometry/patch.hpp"
#include "solver/geometry/transform.hpp"

namespace kel {

namespace {


constexpr std::string_view card_error_layout = "(' GEOMETRY DATA CARD ERROR')";
constexpr std::string_view patch_line_layout = "(1X, I5, A1, F10.5, 2F11.5, 1X, 3F11.5)";
constexpr std::string_view corner_line_layout = "(6X, 3F11.5, 1X, 3F11.5)";
constexpr std::string_view shape_letters = "PRTQ";  // by shape code 1 .. 4

[[noreturn]] void card_error(Report& report) {
  report.write(card_error_layout);
  stop_run();
}

[[noreturn]] void patch_error(Report& report) {
  report.write("(' PATCH DATA ERROR')");
  stop_run();
}

// Local state of the interpreter for one geometry section.
struct Interpreter {
  Deck& deck;
  StructureTables& g;
  Report& out;
  PlotFile& plot;
  PlotRequest& pl;
  // Each read overwrites this one card, so a handler that needs a second card takes its values out
  // of the first beforehand.
  GeometryCard card;
  int wire_count = 0;
  bool heading_printed = false;
  bool sc_allowed = false;
  Point3 c1{}, c2{}, c3{}, c4{};  // last patch corners
  const NgfReader& read_ngf;
  int saved_seg_cell = 0, saved_patch_cell = 0, saved_symmetry = 0;  // of a GF file

  Interpreter(Deck& deck_, Report& report, PlotFile& plot_, PlotRequest& plot_request,
              StructureTables& geo, const NgfReader& reader)
      : deck(deck_), g(geo), out(report), plot(plot_), pl(plot_request), read_ngf(reader) {}

  void read() { readgm(deck, out, card); }
  const std::string& mn() const { return card.mnemonic; }
  // Real fields count from 1 as on the card, so F(7) is r[6].
  real F(int k) const { return card.r[k - 1]; }
  Point3 corner(int first) const { return {F(first), F(first + 1), F(first + 2)}; }

  // Closes the figure as a3 + a1 - a2: the corners a1 = (0,0,0), a2 = (1,0,0) and a3 = (1,1,0)
  // give (0,1,0).
  static Point3 parallelogram_corner(const Point3& a3, const Point3& a1, const Point3& a2) {
    return {a3[0] + a1[0] - a2[0], a3[1] + a1[1] - a2[1], a3[2] + a1[2] - a2[2]};
  }

  void write_corners() {
    out.write(corner_line_layout, {c3[0], c3[1], c3[2], c4[0], c4[1], c4[2]});
  }

  // Prints n_patch + 1 as the patch number, so it has to run before patch() appends the patch.
  void write_patch_line(int shape) {
    const std::string_view letter = shape_letters.substr(static_cast<std::size_t>(shape - 1), 1);
    out.write(patch_line_layout,
              {g.n_patch + 1, letter, c1[0], c1[1], c1[2], c2[0], c2[1], c2[2]});
  }

  void run();
  void gw();
  void gx();
  void gr();
  void gs();
  void sp();
  void sm();
  void sc();
  void gm();
  void ga();
  void gh();
  void ge();
};

void Interpreter::run() {
  g.symmetry_flag = 0;
  g.n_seg = g.n_seg_cell = 0;
  g.n_patch = g.n_patch_cell = 0;
  g.n_seg_ngf = 0;
  // Without a GF card every element is new, so new segments and patches both start at number 1.
  g.first_new_seg = 1;
  g.n_patch_ngf = 0;
  g.first_new_patch = 1;
  g.n_ngf_conn_segs = g.n_ngf_conn_patches = 0;

  for (;;) {
    read();
    // Adding nothing still tests the present counts, so tables over their limits stop the run
    // before the next card is handled.
    reserve_slots(g, out, 0, 0);

    if (mn() == "GF") {
      if (g.n_seg + g.n_patch != 0) {
        out.write("(' ERROR - GF MUST BE FIRST GEOMETRY DATA CARD')");
        stop_run();
      }
      // A missing reader is an error of the calling program and not of the deck, so it is thrown
      // instead of being reported as a data error.
      if (!read_ngf) throw std::logic_error("datagn: a GF card without a Green's function file reader");
      read_ngf(card.i1);
      // Kept for ge(), which replaces the cell sizes and the symmetry flag during the connection
      // pass and then puts these values back.
      saved_seg_cell = g.n_seg_cell;
      saved_patch_cell = g.n_patch_cell;
      saved_symmetry = g.symmetry_flag;
      continue;
    }

    if (!heading_printed) {
      out.write(
          "(////, 33X, '- - - STRUCTURE SPECIFICATION - - -', //, 37X,' COORDINATES MUST BE "
          "INPUT IN', /, 37X, 'METERS', ' OR BE SCALED TO METERS', /, 37X, 'BEFORE ', ' "
          "STRUCTURE INPUT IS ENDED', //)");
      out.write(
          "(2X, 'WIRE', 79X, 'NO. OF', 4X, 'FIRST', 2X, 'LAST', 5X, 'TAG', /, 2X, 'NO.', 8X, "
          "'X1', 9X, 'Y1', 9X, 'Z1', 10X, 'X2', 9X, 'Y2', 9X, 'Z2', 6X, 'RADIUS', 3X, 'SEG.', "
          "5X, 'SEG.', 3X, 'SEG.', 5X, 'NO.')");
      heading_printed = true;
    }

    if (mn() == "SC") {
      sc();
      continue;
    }
    // SC is handled above this line, so a run of SC cards can each continue the patch before it.
    // Another card in between withdraws the permission, and sp() grants it again for the shapes
    // that have an edge to continue from.
    sc_allowed = false;
    if (mn() == "GW") {
      gw();
    } else if (mn() == "GX") {
      gx();
    } else if (mn() == "GR") {
      gr();
    } else if (mn() == "GS") {
      gs();
    } else if (mn() == "SP") {
      sp();
    } else if (mn() == "SM") {
      sm();
    } else if (mn() == "GE") {
      ge();
      return;
    } else if (mn() == "GM") {
      gm();
    } else if (mn() == "GA") {
      ga();
    } else if (mn() == "GH") {
      gh();
    } else {
      out.write(card_error_layout);
      out.write("(1X, A2, I3, I5, 7F10.5)", {mn(), card.i1, card.i2, F(1), F(2), F(3), F(4),
                                              F(5), F(6), F(7)});
      stop_run();
    }
  }
}

void Interpreter::gw() {
  const int tag = card.i1, ns = card.i2;
  const Point3 e1 = corner(1), e2 = corner(4);
  const real rad = F(7);
  ++wire_count;
  // Printed before the wire is appended: with 10 segments present and ns = 5 the row shows 11 to
  // 15. The last number is summed in long long because ns is still unchecked here and could
  // overflow an int.
  out.write("(1X, I5, 7(F10.5, 1X), 2X, I5, 4X, I5, 1X, I5, 3X, I5)",
            {wire_count, e1[0], e1[1], e1[2], e2[0], e2[1], e2[2], rad, ns, g.n_seg + 1,
             static_cast<long long>(g.n_seg) + ns, tag});
  if (rad != 0.0f) {
    wire(g, out, e1[0], e1[1], e1[2], e2[0], e2[1], e2[2], rad, 1.0f, 1.0f, ns, tag);
    return;
  }
  // Tapered wire: the GC card gives the length ratio and the end radii.
  read();
  // The GC card belongs to this wire and is consumed here; one that reaches run() by itself is a
  // card error.
  if (mn() != "GC") card_error(out);
  const real rdel = F(1), r1 = F(2), r2 = F(3);
  out.write(
      "(9X, 'ABOVE WIRE IS TAPERED.  SEG. LENGTH RATIO =', F9.5, /, 33X, 'RADIUS FROM', F9.5, "
      "' TO', F9.5)",
      {rdel, r1, r2});
  if (r1 == 0.0f || r2 == 0.0f) card_error(out);
  // One segment leaves the radius ratio undefined; a ratio with
  // rdel^NS = 1 leaves the first length undefined.
  if (ns == 1 || !wire_grading_defined(rdel, ns)) card_error(out);
  // There are ns - 1 steps between the first and last radius. For r1 = 0.001, r2 = 0.004 and ns =
  // 3 the factor is 4 to the power 1/2 = 2, giving radii 0.001, 0.002 and 0.004.
  const real rrad = std::pow(r2 / r1, 1.0f / (static_cast<real>(ns) - 1.0f));
  wire(g, out, e1[0], e1[1], e1[2], e2[0], e2[1], e2[2], r1, rdel, rrad, ns, tag);
}

void Interpreter::ga() {
  const int tag = card.i1, ns = card.i2;
  ++wire_count;
  out.write(
      "(1X, I5, 2X, 'ARC RADIUS =', F9.5, 2X, 'FROM', F8.3, ' TO', F8.3, ' DEGREES', 11X, "
      "F11.5, 2X, I5, 4X, I5, 1X, I5, 3X, I5)",
      {wire_count, F(1), F(2), F(3), F(4), ns, g.n_seg + 1, static_cast<long long>(g.n_seg) + ns,
       tag});
  // The arc angles are passed on in degrees, unlike the rotations in gm(), which are converted
  // first.
  arc(g, out, tag, ns, F(1), F(2), F(3), F(4));
}

void Interpreter::gh() {
  const int tag = card.i1, ns = card.i2;
  ++wire_count;
  // The arguments follow the layout: spacing and total length fill the first line, and the wire
  // number opens the second.
  out.write(
      "(5X, 'HELIX STRUCTURE-   AXIAL SPACING BETWEEN TURNS =', F8.3, ' TOTAL AXIAL LENGTH "
      "=', F8.3/1X, I5, 2X, 'RADIUS OF HELIX =', 4(2X, F8.3), 7X, F11.5, I8, 4X, I5, 1X, I5, "
      "3X, I5)",
      {F(1), F(2), wire_count, F(3), F(4), F(5), F(6), F(7), ns, g.n_seg + 1,
       static_cast<long long>(g.n_seg) + ns, tag});
  // Zero spacing between turns leaves the winding angle undefined.
  if (F(1) == 0.0f) card_error(out);
  helix(g, out, F(1), F(2), F(3), F(4), F(5), F(6), F(7), ns, tag);
}

void Interpreter::gm() {
  out.write("(6X, 'THE STRUCTURE HAS BEEN MOVED,  MOVE DATA CARD IS -', /, 6X, I3, I5, 7F10.5)",
            {card.i1, card.i2, F(1), F(2), F(3), F(4), F(5), F(6), F(7)});
  const real rx = F(1) * deg_to_rad, ry = F(2) * deg_to_rad, rz = F(3) * deg_to_rad;
  // First tag = F7 rounded; a value no int holds names no tag either.
  const real t = F(7) + 0.5f;
  int first_tag;
  // A field of 2.0 becomes 2.5 and is cut to 2. Casting a float outside the int range is
  // undefined, so both ends are caught first; the negated comparison also sends a NaN to the
  // smallest int.
  if (!(t > -2147483648.0f)) first_tag = -2147483647 - 1;
  else if (t >= 2147483648.0f) first_tag = 2147483647;
  else first_tag = static_cast<int>(t);
  move(g, out, rx, ry, rz, F(4), F(5), F(6), first_tag, card.i2, card.i1);
}

void Interpreter::gr() {
  out.write("(6X, 'STRUCTURE ROTATED ABOUT Z-AXIS', I3, ' TIMES.', ' LABELS INCREMENTED BY', I5)",
            {card.i2, card.i1});
  // Fewer than one section would shrink the structure below its cell.
  if (card.i2 < 1) card_error(out);
  // The -1 in place of the first axis flag selects rotation instead of reflection.
  reflc(g, out, -1, 0, 0, card.i1, card.i2);
}

void Interpreter::gx() {
  const int n = card.i2;
  // The decimal digits of n are the axis flags: 101 gives ix = 1, iy = (101 - 100) / 10 = 0 and iz
  // = 1, a reflection along X and Z. A nonzero digit counts as set whatever its value.
  const int ix = n / 100;
  const int iy = (n - 100 * ix) / 10;
  const int iz = n - 100 * ix - 10 * iy;
  const int fx = ix != 0, fy = iy != 0, fz = iz != 0;
  out.write("(6X, 'STRUCTURE REFLECTED ALONG THE AXES', 3(1X, A1), 'TAGS INCREMENTED BY', I5)",
            {fx ? "X" : " ", fy ? "Y" : " ", fz ? "Z" : " ", card.i1});
  reflc(g, out, fx, fy, fz, card.i1, n);
}

void Interpreter::gs() {
  const real f = F(1);
  // Both ends are scaled, since the length and direction fields still hold end 2 here. Segments
  // below first_new_seg came from a Green's function file and keep their size.
  for (int i = g.first_new_seg; i <= g.n_seg; ++i) {
    g.seg_x[i] *= f;
    g.seg_y[i] *= f;
    g.seg_z[i] *= f;
    g.seg_length[i] *= f;
    g.seg_dir_x[i] *= f;
    g.seg_dir_y[i] *= f;
    g.seg_radius[i] *= f;
  }
  // Areas go with the square of the factor: 0.01 on the coordinates is 0.0001 on the area. The
  // tangent vectors are unit vectors and need no scaling.
  const real f2 = f * f;
  for (int p = g.first_new_patch; p <= g.n_patch; ++p) {
    const int k = g.patch_slot(p);
    g.patch_x[k] *= f;
    g.patch_y[k] *= f;
    g.patch_z[k] *= f;
    g.patch_area[k] *= f2;
  }
  out.write("(6X, 'STRUCTURE SCALED BY FACTOR', F10.5)", {f});
}

void Interpreter::sp() {
  if (card.i1 != 0) patch_error(out);
  // Shape fields outside 0 .. 3 name no patch shape.
  if (card.i2 < 0 || card.i2 > 3) patch_error(out);
  const int shape = card.i2 + 1;
  c1 = corner(1);
  c2 = corner(4);
  write_patch_line(shape);
  if (shape == patch_parallelogram || shape == patch_quadrilateral) sc_allowed = true;
  if (shape == patch_arbitrary) {
    // For this shape the second triple is no corner: its first two values are angles in degrees,
    // and the third is passed on unchanged.
    const Point3 angles{c2[0] * deg_to_rad, c2[1] * deg_to_rad, c2[2]};
    patch(g, out, 0, patch_arbitrary, c1, angles, c3, c4);
    return;
  }
  read();
  c3 = corner(1);
  c4 = shape == patch_parallelogram ? parallelogram_corner(c3, c1, c2) : corner(4);
  write_corners();
  // This SC card completes the patch and never reaches sc(); only a further one does. Its corners
  // are printed before the name is tested, so the listing shows what was read if the run stops
  // here.
  if (mn() != "SC") patch_error(out);
  patch(g, out, 0, shape, c1, c2, c3, c4);
}

void Interpreter::sm() {
  const int nx = card.i1, ny = card.i2;
  c1 = corner(1);
  c2 = corner(4);
  out.write(
      "(1X, I5, A1, F10.5, 2F11.5, 1X, 3F11.5, 5X, 'SURFACE -', I4, ' BY', I3 , ' PATCHES')",
      {g.n_patch + 1, "R", c1[0], c1[1], c1[2], c2[0], c2[1], c2[2], nx, ny});
  if (nx < 1 || ny < 1) patch_error(out);
  // The permission for SC stays withdrawn on this path, so a surface takes exactly one SC card and
  // a second one ends in a patch error.
  read();
  c3 = corner(1);
  c4 = parallelogram_corner(c3, c1, c2);
  write_corners();
  if (mn() != "SC") patch_error(out);
  patch(g, out, nx, ny, c1, c2, c3, c4);
}

void Interpreter::sc() {
  if (!sc_allowed) patch_error(out);
  if (card.i1 != 0 || (card.i2 != 1 && card.i2 != 3)) patch_error(out);
  const int shape = card.i2 + 1;
  // The new patch shares the edge corner 4 - corner 3 of the previous one.
  const Point3 old3 = c3, old4 = c4;
  // After a patch (0,0,0), (1,0,0), (1,1,0), (0,1,0) the new one starts with (0,1,0) and (1,1,0).
  // A third corner (1,2,0) on a parallelogram then gives (0,2,0) as the fourth.
  c1 = old4;
  c2 = old3;
  c3 = corner(1);
  c4 = shape == patch_quadrilateral ? corner(4) : parallelogram_corner(c3, c1, c2);
  write_patch_line(shape);
  write_corners();
  patch(g, out, 0, shape, c1, c2, c3, c4);
}

void Interpreter::ge() {
  if (card.i2 != 0) {
    pl.plot_kind = 1;
    pl.plot_opt2 = 1;
  }
  // The file's symmetry covers its own elements only: the connectivity sees
  // the whole structure as one cell.
  const bool with_ngf = g.n_seg_ngf + g.n_patch_ngf != 0;
  // With the file's cell left in place, 10 old segments in cells of 5 plus 4 new ones would make
  // conect() compute 14 / 5 = 2 and report a symmetry the whole structure does not have.
  if (with_ngf) {
    g.n_seg_cell = g.n_seg;
    g.n_patch_cell = g.n_patch;
    g.symmetry_flag = 0;
  }
  conect(g, out, card.i1);
  if (with_ngf) {
    g.n_seg_cell = saved_seg_cell;
    g.n_patch_cell = saved_patch_cell;
    g.symmetry_flag = saved_symmetry;
  }
  // conect() may have divided patches touched by wire ends, so the grown counts are tested again
  // before the listing.
  reserve_slots(g, out, 0, 0);

  if (g.n_seg > 0) {
    out.write(
        "(////33X, '- - - - SEGMENTATION DATA - - - -', //, 40X, 'COORDINATES IN METERS', //, "
        "25X, 'I+ AND I- INDICATE', ' THE SEGMENTS BEFORE AND AFTER I', //)");
    out.write(
        "(2X, 'SEG.', 3X, 'COORDINATES OF SEG. CENTER', 5X, 'SEG.', 5X, 'ORIENTATION ANGLES', "
        "4X, 'WIRE', 4X, 'CONNECTION DATA', 3X, 'TAG', /, 2X, 'NO.', 7X, 'X', 9X, 'Y', 9X, 'Z', "
        "7X, 'LENGTH', 5X, 'ALPHA', 5X, 'BETA', 6X, 'RADIUS', 4X, 'I-', 3X, 'I', 4X, 'I+', 4X, "
        "'NO.')");
  }
  for (int i = 1; i <= g.n_seg; ++i) {
    // End-point form to centre, length and direction cosines.
    const real x1 = g.seg_x[i], y1 = g.seg_y[i], z1 = g.seg_z[i];
    // All six end coordinates are copied out before the assignments below overwrite their fields.
    const real x2 = g.seg_length[i], y2 = g.seg_dir_x[i], z2 = g.seg_dir_y[i];
    const real dx = x2 - x1, dy = y2 - y1, dz = z2 - z1;
    g.seg_x[i] = (x1 + x2) / 2.0f;
    g.seg_y[i] = (y1 + y2) / 2.0f;
    g.seg_z[i] = (z1 + z2) / 2.0f;
    const real q = dx * dx + dy * dy + dz * dz;
    const real r = std::sqrt(q);
    // For a segment of no length q / r is 0 / 0, so L turns NaN and the test at the end of the
    // loop rejects the segment.
    const real L = (r + q / r) / 2.0f;  // one Newton step on the square root
    g.seg_length[i] = L;
    g.seg_dir_x[i] = dx / L;
    g.seg_dir_y[i] = dy / L;
    // Rounding can push the quotient just past 1 for a vertical wire, so it is held to the range
    // of a cosine.
    const real c = std::clamp(dz / L, -1.0f, 1.0f);
    g.seg_dir_z[i] = c;
    // Elevation from the end points: arcsin of the rounded cosine c would
    // magnify its last-bit error (a vertical wire would list 89.98). A
    // segment of no length has no direction (c is NaN).
    const real alpha =
        std::isnan(c) ? c : std::atan2(dz, std::sqrt(dx * dx + dy * dy)) * rad_to_deg;
    const real beta = atgn2(dy, dx) * rad_to_deg;
    out.write("(1X, I5, 4F10.5, 1X, 3F10.5, 1X, 3I5, 2X, I5)",
              {i, g.seg_x[i], g.seg_y[i], g.seg_z[i], L, alpha, beta, g.seg_radius[i],
               g.conn_end1[i], i, g.conn_end2[i], g.ITAG[i]});
    if (pl.plot_kind == 1)
      plot.record({g.seg_x[i], g.seg_y[i], g.seg_z[i], L, alpha, beta, g.seg_radius[i],
                     g.conn_end1[i], i, g.conn_end2[i]});
    // Written as negated tests so that a non-finite length or radius is
    // rejected too.
    if (!(L > 1.0e-20f) || !(g.seg_radius[i] > 0.0f)) {
      // The row is printed before the test, so the rejected segment is the last one in the table.
      out.write("(' SEGMENT DATA ERROR')");
      stop_run();
    }
  }

  if (g.n_patch > 0) {
    out.write(
        "(////, 44X, '- - - SURFACE PATCH DATA - - -', //, 49X, 'COORDINATES IN METERS', //, "
        "1X, 'PATCH', 5X, 'COORD. OF PATCH CENTER', 7X, 'UNIT NORMAL VECTOR', 6X, 'PATCH', 12X, "
        "'COMPONENTS OF UNIT TANGENT VECTORS', /, 2X, 'NO.', 6X, 'X', 9X, 'Y', 9X, 'Z', 9X, 'X', "
        "7X, 'Y', 7X, 'Z', 7X, 'AREA', 7X, 'X1', 6X, 'Y1', 6X, 'Z1', 7X, 'X2', 6X, 'Y2', 6X, "
        "'Z2')");
  }
  for (int p = 1; p <= g.n_patch; ++p) {
    const int k = g.patch_slot(p);
    const real t1x = g.patch_t1x[k], t1y = g.patch_t1y[k], t1z = g.patch_t1z[k];
    const real t2x = g.patch_t2x[k], t2y = g.patch_t2y[k], t2z = g.patch_t2z[k];
    const real sign = g.patch_normal_sign[k];
    // The normal is t1 x t2 times the stored sign: t1 = (1,0,0) and t2 = (0,1,0) give (0,0,1) for
    // sign 1 and (0,0,-1) for sign -1.
    const real nx = (t1y * t2z - t1z * t2y) * sign;
    const real ny = (t1z * t2x - t1x * t2z) * sign;
    const real nz = (t1x * t2y - t1y * t2x) * sign;
    out.write("(1X, I4, 3F10.5, 1X, 3F8.4, F10.5, 1X, 3F8.4, 1X, 3F8.4)",
              {p, g.patch_x[k], g.patch_y[k], g.patch_z[k], nx, ny, nz, g.patch_area[k], t1x,
               t1y, t1z, t2x, t2y, t2z});
  }
}

}  // namespace

// The interpreter holds references to everything passed in, so the results are in geo and
// plot_request once run() returns at the GE card.
void datagn(Deck& deck, Report& report, PlotFile& plot, PlotRequest& plot_request,
            StructureTables& geo, const NgfReader& read_ngf) {
  Interpreter interpreter(deck, report, plot, plot_request, geo, read_ngf);
  interpreter.run();
}

}  // namespace kel
