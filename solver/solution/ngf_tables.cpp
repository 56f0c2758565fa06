/*
 * Moves a structure between the solver's tables and the content of a Green's function file, and
 * prints the report lines for it. Saving copies the table values as they are, in wavelengths.
 * Restoring scales them by the file's wavelength, so the saved lengths and areas mean nothing
 * without it. Segments keep their order but change from slots counted from 1 to entries counted
 * from 0, while patches are stored with the highest number first; both directions must agree on
 * this. The table of segment ends reads the layout that restoring leaves behind.
 */
#include "solver/solution/ngf_tables.hpp"

namespace kel {
namespace {

// Used here only as the unit number printed by print_ngf_written.
constexpr int ngf_unit = 20;
constexpr const char* star_line =
    "(5X, '******************************************', '******************************************')";
// The row is 2 + 80 + 2 = 84 characters wide after the indent, and the comment rows match it with
// 3 + 76 + 5. A change to a framed row needs its padding recounted, or the right border shifts.
constexpr const char* blank_framed = "(5X, '**', 80X, '**')";

}  // namespace

void tables_to_ngf(const StructureTables& g, NgfFile& f) {
  f.n_seg = g.n_seg;
  f.n_seg_cell = g.n_seg_cell;
  f.n_patch = g.n_patch;
  f.n_patch_cell = g.n_patch_cell;
  f.symmetry_flag = g.symmetry_flag;
  // Segment i goes from slot i to entry i - 1. assign also sets the vector's length, so old
  // content is dropped and zero segments give an empty vector.
  auto segs = [&](std::vector<real>& v, const StructureTables::Slots<real>& t) {
    v.assign(t.begin() + 1, t.begin() + 1 + g.n_seg);
  };
  auto ints = [&](std::vector<std::int32_t>& v, const StructureTables::Slots<int>& t) {
    v.assign(t.begin() + 1, t.begin() + 1 + g.n_seg);
  };
  segs(f.seg_x, g.seg_x);
  segs(f.seg_y, g.seg_y);
  segs(f.seg_z, g.seg_z);
  segs(f.seg_length, g.seg_length);
  segs(f.seg_radius, g.seg_radius);
  segs(f.seg_dir_x, g.seg_dir_x);
  segs(f.seg_dir_y, g.seg_dir_y);
  segs(f.seg_dir_z, g.seg_dir_z);
  ints(f.conn_end1, g.conn_end1);
  ints(f.conn_end2, g.conn_end2);
  ints(f.ITAG, g.ITAG);
  // patch slots in increasing order: patch m first
  const int first = g.patch_slot(g.n_patch);
  // The run of n_patch slots is copied without reordering, so with 3 patches entry 0 holds patch 3
  // and entry 2 holds patch 1.
  auto pats = [&](std::vector<real>& v, const StructureTables::Slots<real>& t) {
    v.assign(t.begin() + first, t.begin() + first + g.n_patch);
  };
  pats(f.patch_x, g.patch_x);
  pats(f.patch_y, g.patch_y);
  pats(f.patch_z, g.patch_z);
  pats(f.patch_t1x, g.patch_t1x);
  pats(f.patch_area, g.patch_area);
  pats(f.patch_t1y, g.patch_t1y);
  pats(f.patch_t1z, g.patch_t1z);
  pats(f.patch_normal_sign, g.patch_normal_sign);
  pats(f.patch_t2x, g.patch_t2x);
  pats(f.patch_t2y, g.patch_t2y);
  pats(f.patch_t2z, g.patch_t2z);
}

void ngf_to_tables(const NgfFile& f, StructureTables& g) {
  const int n = f.n_seg, m = f.n_patch;
  g.n_seg = g.n_seg_ngf = n;
  g.n_patch = g.n_patch_ngf = m;
  // With 10 segments in the file, the first new one is number 11.
  g.first_new_seg = n + 1;
  g.first_new_patch = m + 1;
  g.n_seg_cell = f.n_seg_cell;
  g.n_patch_cell = f.n_patch_cell;
  g.symmetry_flag = f.symmetry_flag;
  const real lambda = f.wavelength;
  for (int i = 1; i <= n; ++i) {
    const std::size_t k = static_cast<std::size_t>(i - 1);
    const real cx = lambda * f.seg_x[k], cy = lambda * f.seg_y[k], cz = lambda * f.seg_z[k];
    // The file holds centre, length and direction, so each end lies half a length from the centre.
    // For a wavelength of 2 m, centre x 0.25, length 0.1 and direction x 1, cx is 0.5 and h is
    // 0.1, giving ends at 0.4 and 0.6 m.
    const real h = 0.5f * f.seg_length[k] * lambda;
    const real dx = f.seg_dir_x[k], dy = f.seg_dir_y[k], dz = f.seg_dir_z[k];
    set_segment(g, i, cx - h * dx, cy - h * dy, cz - h * dz, cx + h * dx, cy + h * dy, cz + h * dz,
                lambda * f.seg_radius[k], f.ITAG[k]);
    // In end-point form the second end occupies seg_length, seg_dir_x and seg_dir_y, as
    // print_ngf_segment_ends reads them, which leaves seg_dir_z to carry the direction's z part.
    g.seg_dir_z[i] = dz;
    g.conn_end1[i] = f.conn_end1[k];
    g.conn_end2[i] = f.conn_end2[k];
    // tables_to_ngf does not save this index, so restored segments start from 0.
    g.seg_ngf_conn_index[i] = 0;
  }
  // Areas scale with the square: at 2 m, a stored 0.01 becomes 0.04 square metres.
  const real area_scale = lambda * lambda;
  for (int j = 0; j < m; ++j) {
    // Undoes the reversed order of tables_to_ngf: entry 0 returns to patch m, entry m - 1 to patch
    // 1.
    const int slot = g.patch_slot(m - j);
    const std::size_t k = static_cast<std::size_t>(j);
    g.patch_x[slot] = f.patch_x[k] * lambda;
    g.patch_y[slot] = f.patch_y[k] * lambda;
    g.patch_z[slot] = f.patch_z[k] * lambda;
    // The tangent vectors and the normal sign are not lengths, so they are copied unscaled.
    g.patch_t1x[slot] = f.patch_t1x[k];
    g.patch_t1y[slot] = f.patch_t1y[k];
    g.patch_t1z[slot] = f.patch_t1z[k];
    g.patch_t2x[slot] = f.patch_t2x[k];
    g.patch_t2y[slot] = f.patch_t2y[k];
    g.patch_t2z[slot] = f.patch_t2z[k];
    g.patch_normal_sign[slot] = f.patch_normal_sign[k];
    g.patch_area[slot] = f.patch_area[k] * area_scale;
  }
}

void print_ngf_summary(Report& r, const NgfFile& f) {
  r.write("(////)");
  r.write(star_line);
  r.write(star_line);
  r.write(blank_framed);
  r.write("(5X, '** NUMERICAL GREEN\"S FUNCTION', 53X, '**', /, 5X, '** NO. SEGMENTS =', I4, 10X, "
          "'NO. PATCHES =', I4, 34X, '**')",
          {f.n_seg, f.n_patch});
  const int p = f.cells();
  if (p > 1) r.write("(5X, '** NO. SYMMETRIC SECTIONS =', I4, 51X, '**')", {p});
  r.write("(5X, '** N.G.F. MATRIX -  CORE STORAGE =', I7, ' COMPLEX NUMBERS,  CASE', I2, 16X, '**')",
          {f.IMAT, f.matrix_case});
  // From case 3 on, the size of the matrix itself is printed besides the core storage; 300
  // equations with 100 per cell give 30000.
  if (f.matrix_case >= 3)
    r.write("(5X, '**', 19X, 'MATRIX SIZE =', I7, ' COMPLEX NUMBERS', 25X, '**')", {f.NEQ() * f.cell_neq()});
  r.write("(5X, '** FREQUENCY =', 1P, E12.5, ' MHZ.', 51X, '**')", {f.frequency_mhz});
  if (f.ground_kind == 2) {
    if (f.ground_model == 1) r.write("(5X, '** PERFECT GROUND', 65X, '**')");
    if (f.ground_model == 0)
      r.write("(5X, '** FINITE GROUND.  REFLECTION COEFFICIENT ', 'APPROXIMATION', 27X, '**')");
    if (f.ground_model == 2) r.write("(5X, '** FINITE GROUND.  SOMMERFELD SOLUTION', 44X, '**')");
    // A perfect ground has no dielectric constant or conductivity to show.
    if (f.ground_model != 1)
      r.write("(5X, '** GROUND PARAMETERS - DIELECTRIC CONSTANT =', 1P, E12.5, 26X, '**', /, 5X, '**', 21X, "
              "'CONDUCTIVITY =', E12.5, ' MHOS/M.', 25X, '**')",
              {f.ground_eps_r, f.ground_sigma});
  }
  r.write(blank_framed);
  for (int line = 1; line <= f.comment_count; ++line) {
    // The groups are cut from a view of this string, so it has to stay alive until the write is
    // done.
    const std::string text = comment_line(f, line);
    std::array<FmtArg, 19> groups;
    // The 19 groups of 4 cover 76 characters. The last starts at 72, and substr throws if the text
    // is shorter than that.
    for (std::size_t g = 0; g < 19; ++g) groups[g] = FmtArg(std::string_view(text).substr(4 * g, 4));
    r.write("(5X, '** ', 19A4, '   **')", std::span<const FmtArg>(groups));
  }
  r.write(blank_framed);
  r.write(star_line);
  r.write(star_line);
  r.write("(////)");
}

// Call this while the tables are still in end-point form; in centre form the last three columns
// would show a length and two direction components instead of end two.
void print_ngf_segment_ends(Report& r, const StructureTables& g, int n_seg) {
  r.write("(39X, 'NUMERICAL GREEN\"S FUNCTION DATA', /, 41X, 'COORDINATES OF SEGMENT ENDS', /, 51X, "
          "'(METERS)', /, 5X, 'SEG.', 11X, '- - - END ONE - - -', 26X, '- - - END TWO - - -', /, 6X, "
          "'NO.', 6X, 'X', 14X, 'Y', 14X, 'Z', 14X, 'X', 14X, 'Y', 14X, 'Z')");
  for (int i = 1; i <= n_seg; ++i)
    r.write("(1X, I7, 1P, 6E15.6)",
            {i, g.seg_x[i], g.seg_y[i], g.seg_z[i], g.seg_length[i], g.seg_dir_x[i], g.seg_dir_y[i]});
}

void print_ngf_written(Report& r, int IMAT) {
  r.write("(///, '**** NUMERICAL GREEN\"S FUNCTION FILE ON TAPE ', I3, ' ****', /, 5X, 'MATRIX STORAGE - ', "
          "I7, ' COMPLEX NUMBERS', ///)",
          {ngf_unit, IMAT});
}

}  // namespace kel
