/*
 * Solves for a structure added to one whose matrix is already factored, by eliminating the old
 * unknowns from the bordered system so that only a matrix of the new unknowns has to be factored.
 * fbngf must run first, since the offsets and block sizes it chooses are used by cmngf to fill the
 * sections, by facgf to turn them into X and the factored D', and by solve_ngf for each right-hand
 * side. With sections on files, the stages also hand over through the order of records on the
 * scratch units, so a reader must loop over blocks just as the writer did. Rows, columns and
 * offsets count from 1, and C and D keep one equation per column.
 */
#include "solver/solution/ngf_solution.hpp"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "shared/stop.hpp"
#include "solver/solution/out_of_core.hpp"
#include "solver/solution/symmetric_solve.hpp"

namespace kel {
namespace {

// Zero-based index of a 1-based (row, col) in column-major storage: at(2, 3, 10) = 1 + 2 * 10 =
// 21. The operands are widened before the product, so a large matrix does not overflow int.
std::size_t at(int row, int col, int ld) {
  return static_cast<std::size_t>(row - 1) + static_cast<std::size_t>(col - 1) * static_cast<std::size_t>(ld);
}

// Products and sums run in lu_complex through wide, and narrow rounds the finished value back to
// the storage precision, so rounding happens once per accumulated sum and not once per term.
lu_complex wide(complex v) { return lu_complex(v.real(), v.imag()); }
complex narrow(lu_complex v) { return complex(static_cast<real>(v.real()), static_cast<real>(v.imag())); }

// Counts of the bordered system.
struct Counts {
  // q_s counts the new segments and q0 the new segments plus two unknowns per new patch, so
  // connection unknown q sits at q0 + q and the pairs of connected patches come last. With n_old
  // 7, n 10, m_old 3, m 4, ns 2 and nps 1: q_s = 3, q0 = 5, NEQ = 13, NEQ2 = 9. q0 is computed
  // from q_s, and members are initialised in declaration order, so q_s must stay declared before
  // q0.
  int n_old, n, m_old, m, ns, nps, neq, neq2, q_s, q0;
  explicit Counts(const StructureTables& g, const EquationCounts& eq)
      : n_old(g.n_seg_ngf),
        n(g.n_seg),
        m_old(g.n_patch_ngf),
        m(g.n_patch),
        ns(g.n_ngf_conn_segs),
        nps(g.n_ngf_conn_patches),
        neq(eq.NEQ),
        neq2(eq.NEQ2),
        q_s(g.n_seg - g.n_seg_ngf),
        q0(q_s + 2 * (g.n_patch - g.n_patch_ngf)) {}
};

}  // namespace

// Tries the layouts from least to most file traffic: everything behind the factors of A, then
// whole sections on files, then blocks. The sizes are formed in 64 bits because NEQ * NEQ2 can
// exceed int before it is known whether the sections fit.
void fbngf(EquationCounts& eq, NgfBlocks& nb, int IMAT, int matrix_case, Report& report, int imax) {
  const int neq = eq.NEQ, neq2 = eq.NEQ2;
  nb = NgfBlocks{};
  const long long free = static_cast<long long>(imax) - IMAT;
  const long long b_size = static_cast<long long>(neq) * neq2;
  const long long d_size = static_cast<long long>(neq2) * neq2;
  const long long total = 2 * b_size + d_size;
  long long L = 0;
  // The divisions further down rely on this call ending the run: a width or row count of 0 would
  // otherwise become a divisor.
  auto insufficient = [&] {
    report.write("(' ERROR - INSUFFICIENT STORAGE FOR INTERACTION ', ' MATRICIES, IRESRV,IMAT,NEQ,NEQ2 =', 4I5)",
                 {imax, IMAT, neq, neq2});
    stop_run();
  };
  // B and C both hold NEQ * NEQ2 values, so the single length L spaces C behind B and D behind C.
  auto single_blocks = [&] {
    nb.ngf_b_blocks = 1;
    nb.ngf_b_rows = nb.ngf_b_rows_last = neq;
    nb.ngf_cd_blocks = 1;
    nb.ngf_cd_width = nb.ngf_cd_width_last = neq2;
    L = b_size;
  };
  // With IMAT 100, NEQ 10 and NEQ2 3, B and C take 30 values each and D 9, total 69. An area of
  // 169 is just enough, and B, C and D then start at 101, 131 and 161.
  if (total <= free) {
    eq.ICASX = 1;
    eq.ngf_b_offset = IMAT + 1;
    single_blocks();
  } else if (matrix_case >= 3 && total <= imax && b_size <= free) {
    // From matrix_case 3 on, the sections may be laid over the first IMAT positions, hence offset
    // 1. The test b_size <= free is still needed because facgf solves for X behind position IMAT
    // while the solver uses the part before it.
    eq.ICASX = 2;
    eq.ngf_b_offset = 1;
    single_blocks();
  } else {
    // R is the room for the blocks. ICASX 3 still gathers all of D' in core to factor it, so it
    // needs NEQ2 * NEQ2 <= R; otherwise D' is factored by blocks.
    const long long R = matrix_case >= 3 ? imax : free;
    eq.ICASX = d_size > R ? 4 : 3;
    // A width w must leave room for w columns each of B, C and D together, and for two blocks of
    // NEQ2 by w. With R 1000, NEQ 100 and NEQ2 50 that is min(1000 / 250, 1000 / 100) = 4, giving
    // 13 blocks, the last with 2 columns.
    long long width = std::min(R / (2LL * neq + neq2), R / (2LL * neq2));
    // Here R covers the whole area, but an X block of width columns has to fit behind IMAT during
    // the solve, so the free part sets a further limit.
    if (matrix_case >= 3) width = std::min(width, free / neq);
    if (width < 1) insufficient();
    nb.ngf_cd_width = static_cast<int>(width);
    nb.ngf_cd_blocks = (neq2 - 1) / nb.ngf_cd_width + 1;
    nb.ngf_cd_width_last = neq2 - (nb.ngf_cd_blocks - 1) * nb.ngf_cd_width;
    L = width * neq;
    // reblk holds one column block of B (L values) and one row block behind it, so the rows must
    // fit in what L leaves. Continuing with L = 400: rest = 600, 600 / 50 = 12 rows per block, 9
    // blocks, 4 rows in the last.
    const long long rest = R - L;
    const long long rows = std::min(rest / neq2, static_cast<long long>(neq));
    // no room for a single row of B (the plan would divide by zero)
    if (rows < 1) insufficient();
    nb.ngf_b_rows = static_cast<int>(rows);
    nb.ngf_b_blocks = (neq - 1) / nb.ngf_b_rows + 1;
    nb.ngf_b_rows_last = neq - (nb.ngf_b_blocks - 1) * nb.ngf_b_rows;
    eq.ngf_b_offset = matrix_case >= 3 ? 1 : IMAT + 1;
  }
  eq.ngf_c_offset = eq.ngf_b_offset + static_cast<int>(L);
  eq.ngf_d_offset = eq.ngf_c_offset + static_cast<int>(L);
  eq.ngf_x_offset = IMAT + 1;

  report.write("(//,' N.G.F. - NUMBER OF NEW UNKNOWNS IS', I4)", {neq2});
  if (eq.ICASX == 1) return;
  report.write("(' FILE STORAGE FOR NEW MATRIX SECTIONS -  ICASX =', I2)", {eq.ICASX});
  report.write("(' B FILLED BY ROWS -', 15X, 'NO. BLOCKS =', I3, 3X, 'ROWS PER BLOCK =', I3, 3X, "
               "'ROWS IN LAST BLOCK =', I3)",
               {nb.ngf_b_blocks, nb.ngf_b_rows, nb.ngf_b_rows_last});
  report.write("(' B BY COLUMNS, C AND D BY ROWS -', 2X, 'NO. BLOCKS =', I3, 4X, 'R/C PER BLOCK =', I3, 4X, "
               "'R/C IN LAST BLOCK ', '=', I3)",
               {nb.ngf_cd_blocks, nb.ngf_cd_width, nb.ngf_cd_width_last});
}

// For each source segment trio puts the basis functions present on it into the shared fc.list,
// their numbers are rewritten as columns of the target section, and the cm routines add the fields
// into the accumulators. The list is overwritten at every step, so the renumbering has to come
// between the trio call and the fill calls that use it.
void cmngf(FillContext& fc, const EquationCounts& eq, const NgfBlocks& nb, const SegmentLoads& loads,
           int load_count, int ngf_loaded, std::span<complex> storage, real approx_value, int kernel_value,
           ScratchUnits* units) {
  const StructureTables& g = fc.geo;
  JunctionList& list = fc.list;
  const Counts k(g, eq);
  if (k.neq2 < 1) return;
  const bool on_files = eq.ICASX > 1;
  if (on_files && units == nullptr) throw std::logic_error("cmngf: N.G.F. sections on files need the scratch units");
  fc.ks.notes.begin(&fc.report);
  fc.ks.far_approx_distance = approx_value;
  fc.ks.extended_kernel = kernel_value;
  const int ldb = nb.ngf_b_rows;
  const int neq = k.neq, neq2 = k.neq2;
  // With whole sections, D is filled in two places: by new segment sources during the B loop,
  // where their expansion is at hand, and by the remaining sources in the C and D loop.
  const bool whole = eq.ICASX <= 2;  // B, C and D each one block
  if (on_files) {
    units->rewind(12);
    units->rewind(14);
    units->rewind(15);
  }
  // Elements are summed in the fill precision, one block of each section at
  // a time, and rounded once into the storage area.
  std::vector<fill_complex> B(static_cast<std::size_t>(ldb) * neq2);
  std::vector<fill_complex> C(static_cast<std::size_t>(neq) * nb.ngf_cd_width);
  std::vector<fill_complex> D(static_cast<std::size_t>(neq2) * nb.ngf_cd_width);
  const std::span<fill_complex> b(B), c(C), d(D);
  auto store = [&](std::span<const fill_complex> acc, std::size_t count, int offset) {
    for (std::size_t e = 0; e < count; ++e) storage[static_cast<std::size_t>(offset - 1) + e] = complex(acc[e]);
  };
  // Writes what is already in the storage area, not the accumulators, so the values have to be
  // rounded into storage before this is called.
  auto write_unit = [&](int unit, int offset, std::size_t count, int tag) {
    blckot(*units, std::span<const complex>(storage).subspan(static_cast<std::size_t>(offset - 1), count), unit, tag);
  };

  // basis function j as a new unknown, and in the combined numbering (old
  // unknowns, then the new ones after NEQ)
  auto to_new = [&](int j) { return j >= g.first_new_seg ? j - k.n_old : k.q0 + g.seg_ngf_conn_index[j]; };
  // NEQ is n_old + 2 * m_old, so new segment j, at NEQ + (j - n_old), lands on j + 2 * m_old. With
  // n_old 7 and m_old 3, segment 9 becomes 15 = 13 + 2. A connected old segment goes past NEQ to
  // its connection unknown, and another old segment keeps its number.
  auto to_combined = [&](int j) {
    if (j >= g.first_new_seg) return j + 2 * k.m_old;
    const int idx = g.seg_ngf_conn_index[j];
    return idx != 0 ? neq + k.q0 + idx : j;
  };
  auto load_of = [&](int s) { return fill_complex(loads.seg_load_impedance[s]); };
  // Without new patches, first_new_patch lies beyond m and the patch source ranges would be empty.
  const bool new_patches = g.first_new_patch <= k.m;
  const std::size_t qs_cols = static_cast<std::size_t>(k.q_s);

  // New segment sources in D (whole D only): their own equations and the
  // new patch equations, with the loads of the new segments.
  auto new_sources_in_d = [&](int s, int s1, int s2, int e1, int e2, int fp, int o, int w) {
    // s1..s2 are observed segments and e1..e2 patch equations, two per patch; either range may be
    // empty in a given block. fp is the block column of the first patch equation. The list must
    // already carry new-unknown numbers, as they serve as row numbers of D.
    if (s1 <= s2) cmww(fc, s, s1, s2, d, neq2, d, neq2, place_transposed);
    if (e1 <= e2) {
      const std::span<fill_complex> dp = d.subspan(static_cast<std::size_t>(fp - 1) * neq2);
      cmws(fc, s, e1, e2, dp, neq2, dp, neq2, place_transposed);
    }
    // Column of the equation of segment s within this block. The load affects that equation alone,
    // so it is skipped when the column lies in another block. The a and c coefficients enter the
    // term, b does not.
    const int col = s - k.n_old - o;
    if (load_count != 0 && col >= 1 && col <= w) {
      const fill_complex z = load_of(s);
      for (int e = 1; e <= list.junction_count; ++e)
        d[at(list.junction_segs[e], col, neq2)] -= (list.junction_coef_a[e] + list.junction_coef_c[e]) * z;
    }
  };
  // Whole D is cleared once, here, because the B loop already adds to it. Clearing it again in the
  // C and D loop would lose the new segment sources.
  if (whole) std::fill(D.begin(), D.end(), fill_complex(0, 0));

  // B, one row block of old equations after the other.
  for (int blk = 1; blk <= nb.ngf_b_blocks; ++blk) {
    const int r0 = (blk - 1) * nb.ngf_b_rows;
    const int w = blk == nb.ngf_b_blocks ? nb.ngf_b_rows_last : nb.ngf_b_rows;
    std::fill(B.begin(), B.end(), fill_complex(0, 0));
    // A row block can hold segment rows, patch rows or both: i1..i2 are the segments, p1..p2 the
    // patch equations counted from 1, ep the block row where the latter begin. With n_old 7, NEQ
    // 13 and 5 rows per block, block 2 has r0 = 5, segments 6..7, patch equations 1..3 and ep = 3.
    // In block 3 i1 = 11 exceeds i2 = 7, so it has patch rows only.
    const int i1 = r0 + 1, i2 = std::min(r0 + w, k.n_old);
    const int p1 = std::max(r0 + 1 - k.n_old, 1), p2 = r0 + w - k.n_old;
    const int ep = i1 <= k.n_old ? k.n_old - r0 + 1 : 1;
    const std::span<fill_complex> bp = b.subspan(static_cast<std::size_t>(ep - 1));
    auto sources_in_b = [&](int s) {
      if (i1 <= i2) cmww(fc, s, i1, i2, b, ldb, b, ldb, place_row_is_equation);
      if (p1 <= p2) cmws(fc, s, p1, p2, bp, ldb, bp, ldb, place_row_is_equation);
    };

    // new segment sources
    for (int s = g.first_new_seg; s <= k.n; ++s) {
      trio(g, list, fc.report, s);
      // No filtering here: an old segment in the list of a new one must have a connection index,
      // since index 0 would map to column q0, which belongs to a different unknown.
      for (int e = 1; e <= list.junction_count; ++e) list.junction_segs[e] = to_new(list.junction_segs[e]);
      sources_in_b(s);
      if (whole && blk == 1) new_sources_in_d(s, g.first_new_seg, k.n, 2 * k.m_old + 1, 2 * k.m, k.q_s + 1, 0, neq2);
    }

    // connected old segments: the new unknowns of their basis functions in
    // the old equations
    for (int q = 1; q <= k.ns; ++q) {
      const int s = g.ngf_conn_segs[q];
      trio(g, list, fc.report, s);
      int kept = 0;
      for (int e = 1; e <= list.junction_count; ++e) {
        const int j = list.junction_segs[e];
        // Basis functions of unconnected old segments are old unknowns and have no column in B.
        // The survivors are packed to the front in place, which works because kept never runs
        // ahead of e.
        if (j < g.first_new_seg && g.seg_ngf_conn_index[j] == 0) continue;
        ++kept;
        list.junction_segs[kept] = to_new(j);
        list.junction_coef_a[kept] = list.junction_coef_a[e];
        list.junction_coef_b[kept] = list.junction_coef_b[e];
        list.junction_coef_c[kept] = list.junction_coef_c[e];
      }
      list.junction_count = kept;
      if (kept > 0) {
        sources_in_b(s);
        // the current of the new basis function running onto an old patch
        if (i1 <= i2) cmsw(fc, s, q, i1, i2, b, b, ldb, ldb, -1);
      }
      // ngf_loaded governs loads on old segments, load_count those on new ones. Row s - r0 is
      // tested because each row block must take the load only for the equations it holds.
      if (ngf_loaded != 0 && s - r0 >= 1 && s - r0 <= w) {
        const fill_complex z = load_of(s);
        for (int e = 1; e <= kept; ++e)
          b[at(s - r0, list.junction_segs[e], ldb)] -= (list.junction_coef_a[e] + list.junction_coef_c[e]) * z;
      }
      // the old segments without a connection unknown that the new basis
      // function of s covers
      tbf(g, list, fc.report, s, 1);
      // A copy is needed because the loop reuses list for one-entry expansions, which would
      // destroy the result of tbf after the first segment.
      const JunctionList covered = list;
      for (int e = 1; e <= covered.junction_count; ++e) {
        const int t = covered.junction_segs[e];
        // New segments and connected old ones are passed over: their share of this basis function
        // was added through their own trio lists, and taking them here would count it twice.
        if (t > k.n_old || g.seg_ngf_conn_index[t] != 0) continue;
        // The list is reduced to a single basis function, that of s in column q0 + q, with its
        // coefficients on segment t, so that the same fill routine can treat t as a source.
        list.junction_count = 1;
        list.junction_segs[1] = k.q0 + q;
        list.junction_coef_a[1] = covered.junction_coef_a[e];
        list.junction_coef_b[1] = covered.junction_coef_b[e];
        list.junction_coef_c[1] = covered.junction_coef_c[e];
        sources_in_b(t);
        if (ngf_loaded != 0 && t - r0 >= 1 && t - r0 <= w)
          b[at(t - r0, k.q0 + q, ldb)] -= (covered.junction_coef_a[e] + covered.junction_coef_c[e]) * load_of(t);
      }
    }

    // connected old patches: their two added unknowns free the two old
    // equations
    for (int q = 1; q <= k.nps; ++q) {
      const int P = g.ngf_conn_patches[q];
      // The pair uses the columns just before the end of B: with NEQ2 9 and one connected patch, 8
      // and 9. Each row is tested separately because a block boundary can fall between the two.
      const int row1 = k.n_old + 2 * P - 1 - r0, row2 = k.n_old + 2 * P - r0;
      if (row1 >= 1 && row1 <= w) b[at(row1, neq2 - 2 * k.nps + 2 * q - 1, ldb)] = 1.0;
      if (row2 >= 1 && row2 <= w) b[at(row2, neq2 - 2 * k.nps + 2 * q, ldb)] = 1.0;
    }

    // new patch sources
    if (new_patches) {
      // Skips the q_s columns of the new segments, behind which the new patch unknowns begin.
      const std::span<fill_complex> bq = b.subspan(qs_cols * ldb);
      if (i1 <= i2) cmsw(fc, g.first_new_patch, k.m, i1, i2, bq, b, k.n_old, ldb, place_row_is_equation);
      if (p1 <= p2)
        cmss(fc, g.first_new_patch, k.m, p1, p2, b.subspan(static_cast<std::size_t>(ep - 1) + qs_cols * ldb), ldb,
             place_row_is_equation);
    }

    // A short last block uses fewer than ldb rows, so it is repacked with leading dimension w.
    // Each record then holds exactly w * NEQ2 values, the length and layout that reblk reads back.
    if (on_files) {
      // the w rows of every column, packed
      for (int col = 1; col <= neq2; ++col)
        for (int r = 1; r <= w; ++r)
          storage[static_cast<std::size_t>(eq.ngf_b_offset - 1) + at(r, col, w)] = complex(b[at(r, col, ldb)]);
      write_unit(14, eq.ngf_b_offset, static_cast<std::size_t>(w) * neq2, 14);
    } else {
      store(b, B.size(), eq.ngf_b_offset);
    }
  }

  // C and D, one block of new equations after the other.
  for (int blk = 1; blk <= nb.ngf_cd_blocks; ++blk) {
    const int o = (blk - 1) * nb.ngf_cd_width;
    const int w = blk == nb.ngf_cd_blocks ? nb.ngf_cd_width_last : nb.ngf_cd_width;
    std::fill(C.begin(), C.end(), fill_complex(0, 0));
    if (!whole) std::fill(D.begin(), D.end(), fill_complex(0, 0));
    // Splits the block's columns into segment equations s1..s2, patch equations e1..e2 and
    // constraint equations. With q_s 3, n_old 7, m_old 3, m 4, NEQ2 9 and width 4, block 1 has
    // segments 8..10 in columns 1..3 and patch equation 7 in column 4 (fp = 4). Block 2 has patch
    // equation 8 in column 1, and its other columns are constraints.
    const int s1 = k.n_old + o + 1, s2 = std::min(k.n_old + o + w, k.n);
    const int e1 = std::max(2 * k.m_old + o + 1 - k.q_s, 2 * k.m_old + 1);
    const int e2 = std::min(2 * k.m_old + o + w - k.q_s, 2 * k.m);
    const int fp = s1 <= s2 ? k.q_s - o + 1 : 1;
    const std::size_t fp_col = static_cast<std::size_t>(fp - 1);

    if (!whole) {
      // Only w columns of D are held at a time, so all new sources are run again for every
      // equation block and just the fields at its equations are kept.
      for (int s = g.first_new_seg; s <= k.n; ++s) {
        trio(g, list, fc.report, s);
        for (int e = 1; e <= list.junction_count; ++e) list.junction_segs[e] = to_new(list.junction_segs[e]);
        new_sources_in_d(s, s1, s2, e1, e2, fp, o, w);
      }
    }
    // new patch sources at the new equations
    if (new_patches) {
      if (s1 <= s2) cmsw(fc, g.first_new_patch, k.m, s1, s2, d.subspan(qs_cols), d, k.n_old, neq2, place_transposed);
      if (e1 <= e2)
        cmss(fc, g.first_new_patch, k.m, e1, e2, d.subspan(qs_cols + fp_col * neq2), neq2, place_transposed);
    }
    // old segment sources: the old unknowns in C, the connection unknowns
    // in D (the split placement; without connection unknowns every row is
    // an old one)
    for (int s = 1; s <= k.n_old; ++s) {
      // A block made up of constraint equations only receives no fields. The ranges do not depend
      // on s, so this leaves the loop at its first pass or not at all.
      if (s1 > s2 && e1 > e2) break;
      trio(g, list, fc.report, s);
      if (k.ns > 0)
        for (int e = 1; e <= list.junction_count; ++e) list.junction_segs[e] = to_combined(list.junction_segs[e]);
      if (s1 <= s2) cmww(fc, s, s1, s2, c, neq, d, neq2, place_split);
      if (e1 <= e2)
        cmws(fc, s, e1, e2, c.subspan(fp_col * neq), neq, d.subspan(fp_col * neq2), neq2, place_split);
    }
    // constraint equations: the old amplitude of a connected segment, and
    // both of a connected patch, are 0
    for (int q = 1; q <= k.ns; ++q) {
      // The 1 stands in the column of constraint equation q at the row of the old segment.
      // Together with the zero right-hand side set in solve_ngf this forces the old amplitude to
      // 0.
      const int col = k.q0 + q - o;
      if (col >= 1 && col <= w) c[at(g.ngf_conn_segs[q], col, neq)] = 1.0;
    }
    for (int q = 1; q <= k.nps; ++q) {
      const int P = g.ngf_conn_patches[q];
      const int col1 = neq2 - 2 * k.nps + 2 * q - 1 - o, col2 = col1 + 1;
      if (col1 >= 1 && col1 <= w) c[at(k.n_old + 2 * P - 1, col1, neq)] = 1.0;
      if (col2 >= 1 && col2 <= w) c[at(k.n_old + 2 * P, col2, neq)] = 1.0;
    }
    // old patch sources
    if (k.m_old >= 1) {
      // Old patch unknowns start at row n_old + 1 of C, below the old segments.
      const std::span<fill_complex> cp = c.subspan(static_cast<std::size_t>(k.n_old));
      if (s1 <= s2) cmsw(fc, 1, k.m_old, s1, s2, cp, c, 0, neq, place_transposed);
      if (e1 <= e2) cmss(fc, 1, k.m_old, e1, e2, cp.subspan(fp_col * neq), neq, place_transposed);
    }

    const std::size_t dn = static_cast<std::size_t>(neq2) * (whole ? neq2 : w);
    const std::size_t cn = static_cast<std::size_t>(neq) * w;
    store(d, dn, eq.ngf_d_offset);
    store(c, cn, eq.ngf_c_offset);
    if (on_files) {
      write_unit(12, eq.ngf_d_offset, dn, 12);
      write_unit(15, eq.ngf_c_offset, cn, 15);
    }
  }
  // Leaves the units at their first record, since the factoring step reads them from the start.
  if (on_files) {
    units->rewind(12);
    units->rewind(14);
    units->rewind(15);
  }
  fc.ks.notes.end();
}

namespace {

// Call-site tags of the transfers of the new sections.
constexpr int tag_reblk_read = 301, tag_x_read = 302, tag_cd_read = 303, tag_dp_read = 304, tag_x_write = 305,
              tag_dp_write = 306, tag_col_write = 307;

// Unit 16: B as column blocks (wc columns of NEQ values), assembled from
// the row blocks of unit 14 (the w rows of each of the NEQ2 columns).
void reblk(ScratchUnits& units, std::span<complex> storage, const EquationCounts& eq, const NgfBlocks& nb) {
  // Reads the complete unit 14 once per column block and keeps wc columns of each record, so 13
  // column blocks and 9 row blocks mean 117 reads. The column block and the row block behind it
  // overwrite the storage at the B and C offsets, which is possible because C and D are on their
  // own units by then.
  const int neq = eq.NEQ;
  const std::span<complex> bcol = storage.subspan(static_cast<std::size_t>(eq.ngf_b_offset - 1));
  const std::span<complex> rows = storage.subspan(static_cast<std::size_t>(eq.ngf_c_offset - 1));
  units.rewind(16);
  for (int cb = 1; cb <= nb.ngf_cd_blocks; ++cb) {
    const int co = (cb - 1) * nb.ngf_cd_width;
    const int wc = cb == nb.ngf_cd_blocks ? nb.ngf_cd_width_last : nb.ngf_cd_width;
    units.rewind(14);
    for (int rb = 1; rb <= nb.ngf_b_blocks; ++rb) {
      const int ro = (rb - 1) * nb.ngf_b_rows;
      const int wr = rb == nb.ngf_b_blocks ? nb.ngf_b_rows_last : nb.ngf_b_rows;
      blckin(units, rows.first(static_cast<std::size_t>(wr) * eq.NEQ2), 14, 1, tag_reblk_read);
      for (int j = 1; j <= wc; ++j)
        for (int i = 1; i <= wr; ++i) bcol[at(ro + i, j, neq)] = rows[at(i, co + j, wr)];
    }
    blckot(units, std::span<const complex>(bcol.first(static_cast<std::size_t>(wc) * neq)), 16, tag_col_write);
  }
  // Unit 14 is about to receive the X blocks from its first record, replacing the row blocks,
  // while unit 16 is read from its start.
  units.rewind(14);
  units.rewind(16);
}

// The storage plan of the blocked factors of D' (ICASX 4): its equation
// blocks as the factorisation blocks of a matrix on files.
StoragePlan dprime_plan(const NgfBlocks& nb) {
  StoragePlan t;
  t.matrix_case = 3;
  t.fact_blocks = nb.ngf_cd_blocks;
  t.fact_cols_per_block = nb.ngf_cd_width;
  t.fact_cols_last = nb.ngf_cd_width_last;
  return t;
}

}  // namespace

// Expects the factors of A with their pivots and the sections just as cmngf left them. The
// sections are consumed: B, D and their units end up holding X, D' or its factors, so cmngf has to
// run again before a second call.
void facgf(std::span<complex> storage, std::span<int> pivot_rows, const StructureTables& geo,
           const EquationCounts& eq, const StoragePlan& plan, std::span<lu_complex> work, Report& report,
           const NgfBlocks* blocks, ScratchUnits* units) {
  const int neq = eq.NEQ, neq2 = eq.NEQ2;
  if (neq2 <= 0) return;
  const int icasx = eq.ICASX;
  const bool on_files = icasx != 1;
  if (on_files && (blocks == nullptr || units == nullptr))
    throw std::logic_error("facgf: N.G.F. sections on files need their blocking and the scratch units");
  // Lets a caller with everything in core omit the blocking; the loops below then run once over
  // the full sections.
  NgfBlocks single;
  single.ngf_b_blocks = single.ngf_cd_blocks = 1;
  single.ngf_b_rows = single.ngf_b_rows_last = neq;
  single.ngf_cd_width = single.ngf_cd_width_last = neq2;
  const NgfBlocks& nb = blocks != nullptr ? *blocks : single;
  auto area = [&](int offset) { return storage.subspan(static_cast<std::size_t>(offset - 1)); };
  const std::span<complex> b_area = area(eq.ngf_b_offset), c_area = area(eq.ngf_c_offset),
                           d_area = area(eq.ngf_d_offset);
  // In core the solve replaces B by X. On files X is formed behind IMAT, so that the first IMAT
  // positions stay available to the solver for A.
  const std::span<complex> x_area = icasx == 1 ? b_area : area(eq.ngf_x_offset);
  const std::span<const int> old_pivots = pivot_rows.first(static_cast<std::size_t>(neq));
  const std::span<int> new_pivots = pivot_rows.subspan(static_cast<std::size_t>(neq), static_cast<std::size_t>(neq2));
  auto width_of = [&](int blk) { return blk == nb.ngf_cd_blocks ? nb.ngf_cd_width_last : nb.ngf_cd_width; };
  auto cols = [](std::span<complex> a, int count, int ld) {
    return a.first(static_cast<std::size_t>(count) * static_cast<std::size_t>(ld));
  };

  // X = A^-1 B, column block after column block
  int u = 14;
  if (icasx >= 3) {
    reblk(*units, storage, eq, nb);
    u = 16;
  }
  // With ICASX 2 the single row block has all NEQ rows and is therefore also the single column
  // block, so B is read straight from unit 14. The rewind after the solve lets X take its place
  // there.
  if (icasx == 2) units->rewind(14);
  for (int cb = 1; cb <= nb.ngf_cd_blocks; ++cb) {
    const int wc = width_of(cb);
    if (on_files) blckin(*units, cols(x_area, wc, neq), u, 1, tag_x_read);
    solves(storage.first(static_cast<std::size_t>(eq.IMAT)), old_pivots, cols(x_area, wc, neq), neq, wc,
           geo.n_seg_cell, geo.n_seg_ngf, geo.n_patch_cell, geo.n_patch_ngf, plan, work, units, 13, 13);
    if (icasx == 2) units->rewind(14);
    if (on_files) blckot(*units, std::span<const complex>(cols(x_area, wc, neq)), 14, tag_x_write);
  }
  if (on_files)
    for (int unit : {11, 12, 15, u}) units->rewind(unit);

  // D' = D - C X, equation block after equation block, each element summed
  // in the working precision
  for (int eb = 1; eb <= nb.ngf_cd_blocks; ++eb) {
    const int w = width_of(eb);
    if (on_files) {
      blckin(*units, cols(c_area, w, neq), 15, 1, tag_cd_read);
      // Both widths agree in the ICASX 2 case, where the one block spans all NEQ2 equations.
      blckin(*units, cols(d_area, icasx == 2 ? neq2 : w, neq2), 12, 1, tag_cd_read);
      // Each equation block needs every X block, so unit 14 is gone through again from the start.
      units->rewind(14);
    }
    for (int cb = 1; cb <= nb.ngf_cd_blocks; ++cb) {
      const int co = (cb - 1) * nb.ngf_cd_width;
      const int wc = width_of(cb);
      // On files X is read back at the B offset and not where it was solved, because the C and D
      // blocks now in core may occupy that place.
      const std::span<const complex> x = on_files ? b_area : x_area;
      if (on_files) blckin(*units, cols(b_area, wc, neq), 14, 1, tag_x_read);
      for (int j = 1; j <= wc; ++j)
        for (int i = 1; i <= w; ++i) {
          // C and X both have the old unknown as row index, so the product runs down two
          // contiguous columns. An element of D' belongs to one X block only, so its sum over all
          // NEQ unknowns is complete before it is rounded.
          lu_complex sum = 0;
          for (int r = 1; r <= neq; ++r) sum += wide(c_area[at(r, i, neq)]) * wide(x[at(r, j, neq)]);
          complex& dji = d_area[at(co + j, i, neq2)];
          dji = narrow(wide(dji) - sum);
        }
    }
    if (on_files) {
      // full-width records, the columns past a short last block zero
      for (int i = w + 1; i <= nb.ngf_cd_width; ++i)
        for (int r = 1; r <= neq2; ++r) d_area[at(r, i, neq2)] = complex(0, 0);
      blckot(*units, std::span<const complex>(cols(d_area, nb.ngf_cd_width, neq2)), 11, tag_dp_write);
    }
  }
  if (on_files)
    for (int unit : {11, 12, 14, 15}) units->rewind(unit);

  // D' factored, its pivots after those of A
  if (icasx == 1) {
    factr(neq2, d_area, new_pivots, neq2, work, report);
  } else if (icasx <= 3) {
    for (int eb = 1; eb <= nb.ngf_cd_blocks; ++eb) {
      // With NEQ2 10 and width 4, the third record has 4 columns but only 2 belong to D'. Reading
      // it straight into place would write columns 9..12 of a 10-column matrix, hence the separate
      // buffer.
      const std::span<complex> part =
          b_area.subspan(static_cast<std::size_t>(eb - 1) * nb.ngf_cd_width * static_cast<std::size_t>(neq2));
      // a short last block: only its w columns (the record is full width)
      std::vector<complex> record(static_cast<std::size_t>(nb.ngf_cd_width) * neq2);
      blckin(*units, std::span<complex>(record), 11, 1, tag_dp_read);
      std::copy(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(width_of(eb)) * neq2, part.begin());
    }
    units->rewind(11);
    factr(neq2, b_area, new_pivots, neq2, work, report);
    // The factored matrix replaces the unfactored blocks as one record of NEQ2 * NEQ2 values,
    // which is what solve_ngf reads.
    units->rewind(11);
    blckot(*units, std::span<const complex>(cols(b_area, neq2, neq2)), 11, tag_dp_write);
    units->rewind(11);
  } else {
    const StoragePlan t = dprime_plan(nb);
    // facio delivers its pivots into this temporary array, and lunscr takes them to produce the
    // ones kept in new_pivots. Units 12 and 16 can be reused here because D and the column blocks
    // of B have already been consumed.
    std::vector<int> raw(static_cast<std::size_t>(neq2));
    facio(*units, b_area, neq2, 1, raw, 11, 12, 16, 11, t, work, report);
    lunscr(*units, b_area, neq2, 1, new_pivots, raw, 12, 11, 16, t);
  }
}

// Works in place on e: the old part becomes y1, the new part x2, and then the old part x1. The
// order is fixed, since each step reads what the one before left there.
void solve_ngf(std::span<const complex> storage, std::span<const int> pivot_rows, std::span<complex> e,
               const StructureTables& geo, const StoragePlan& plan, const NgfSystem& ngf,
               std::span<lu_complex> work, ScratchUnits* units) {
  const EquationCounts& eq = ngf.eq;
  const NgfBlocks& nb = ngf.blocks;
  const Counts k(geo, eq);
  const int neq = k.neq, neq2 = k.neq2;
  const std::span<const complex> old_matrix = storage.first(static_cast<std::size_t>(eq.IMAT));
  // Without new unknowns this is a plain solve with A, and neither the sections nor the constraint
  // entries are touched.
  if (neq2 <= 0) {
    solves(old_matrix, pivot_rows, e, neq, 1, geo.n_seg_cell, k.n_old, geo.n_patch_cell, k.m_old, plan, work, units,
           13, 13);
    return;
  }
  const int icasx = eq.ICASX;
  const bool on_files = icasx != 1;
  if (on_files && units == nullptr) throw std::logic_error("solve_ngf: N.G.F. sections on files need the scratch units");
  auto width_of = [&](int blk) { return blk == nb.ngf_cd_blocks ? nb.ngf_cd_width_last : nb.ngf_cd_width; };
  // a block of the sections: in the storage area (ICASX 1), else read from
  // its unit into the solution's core area
  auto section = [&](int unit, int offset, std::size_t count) -> std::span<const complex> {
    // On files the offset is ignored and the next record is taken, so blocks must be requested in
    // ascending order after a rewind. The returned span is to be used up before the next request,
    // which reads into the same core area.
    if (!on_files) return storage.subspan(static_cast<std::size_t>(offset - 1), count);
    std::vector<complex>& a = units->block_area(count);
    const std::span<complex> block = std::span<complex>(a).first(count);
    blckin(*units, block, unit, 1, unit == 11 ? tag_dp_read : tag_cd_read);
    return block;
  };

  // old segments, old patches, new segments, new patches
  const bool reorder = k.n_old != k.n && k.m_old != 0;
  std::vector<complex> held;
  // Swaps the new segments with the old patches so that the old unknowns come first. With n_old 7,
  // n 10 and m_old 3, entries 8..16 are held: their last 6 move to 8..13 and their first 3 to
  // 14..16. New patches stay in place, and if either group is empty the order already fits.
  if (reorder) {
    held.assign(e.begin() + k.n_old, e.begin() + k.n + 2 * k.m_old);
    std::copy(held.begin() + k.q_s, held.end(), e.begin() + k.n_old);
    std::copy(held.begin(), held.begin() + k.q_s, e.begin() + k.n_old + 2 * k.m_old);
  }
  const int ncon = k.ns + 2 * k.nps;
  // The added equations have right-hand side 0, whatever the caller left there. With NEQ 13, NEQ2
  // 9 and ncon 4 these are entries 19..22.
  std::fill(e.begin() + (neq + neq2 - ncon), e.begin() + (neq + neq2), complex(0, 0));

  // y1 = A^-1 b1
  solves(old_matrix, pivot_rows, e, neq, 1, geo.n_seg_cell, k.n_old, geo.n_patch_cell, k.m_old, plan, work, units, 13,
         13);
  // b2 - C y1
  if (on_files) units->rewind(15);
  for (int eb = 1; eb <= nb.ngf_cd_blocks; ++eb) {
    const int o = (eb - 1) * nb.ngf_cd_width, w = width_of(eb);
    const std::span<const complex> cm = section(15, eq.ngf_c_offset, static_cast<std::size_t>(w) * neq);
    for (int i = 1; i <= w; ++i) {
      lu_complex sum = 0;
      for (int r = 1; r <= neq; ++r) sum += wide(cm[at(r, i, neq)]) * wide(e[static_cast<std::size_t>(r - 1)]);
      complex& v = e[static_cast<std::size_t>(neq + o + i - 1)];
      v = narrow(wide(v) - sum);
    }
  }
  if (on_files) units->rewind(15);
  // x2 = D'^-1 (b2 - C y1)
  const std::span<const int> new_pivots =
      pivot_rows.subspan(static_cast<std::size_t>(neq), static_cast<std::size_t>(neq2));
  const std::span<complex> x2 = e.subspan(static_cast<std::size_t>(neq), static_cast<std::size_t>(neq2));
  if (icasx <= 3) {
    if (on_files) units->rewind(11);
    const std::span<const complex> dp = section(11, eq.ngf_d_offset, static_cast<std::size_t>(neq2) * neq2);
    if (on_files) units->rewind(11);
    solve(neq2, dp, new_pivots, x2, neq2, work);
  } else {
    const StoragePlan t = dprime_plan(nb);
    units->rewind(11);
    // Both units must stand at their first record: unit 11 has the factor blocks in order and unit
    // 16 in reverse.
    units->rewind(16);
    std::vector<complex>& a = units->block_area(static_cast<std::size_t>(nb.ngf_cd_width) * neq2);
    ltsolv(*units, a, neq2, new_pivots, x2, neq2, 1, 11, 16, t);
    units->rewind(11);
    units->rewind(16);
  }
  // x1 = y1 - X x2
  if (on_files) units->rewind(14);
  // X comes in column blocks, so each block subtracts only its own share of X x2 and every old
  // entry is updated once per block. x2 must be final before this starts.
  for (int cb = 1; cb <= nb.ngf_cd_blocks; ++cb) {
    const int co = (cb - 1) * nb.ngf_cd_width, wc = width_of(cb);
    const std::span<const complex> x = section(14, eq.ngf_b_offset, static_cast<std::size_t>(wc) * neq);
    for (int r = 1; r <= neq; ++r) {
      lu_complex sum = 0;
      for (int j = 1; j <= wc; ++j) sum += wide(x[at(r, j, neq)]) * wide(e[static_cast<std::size_t>(neq + co + j - 1)]);
      complex& v = e[static_cast<std::size_t>(r - 1)];
      v = narrow(wide(v) - sum);
    }
  }
  if (on_files) units->rewind(14);
  if (reorder) {
    // Inverse of the exchange made on entry: the held range now begins with the 2 * m_old patch
    // values, followed by the new segments. The connection unknowns lie beyond this range, so the
    // closing loop still finds them at their solved positions.
    held.assign(e.begin() + k.n_old, e.begin() + k.n + 2 * k.m_old);
    // new segments now after the old patches
    std::copy(held.begin() + 2 * k.m_old, held.end(), e.begin() + k.n_old);
    std::copy(held.begin(), held.begin() + 2 * k.m_old, e.begin() + k.n);
  }
  // each connected old segment takes the amplitude of its new basis function
  for (int q = 1; q <= k.ns; ++q)
    e[static_cast<std::size_t>(geo.ngf_conn_segs[q] - 1)] = e[static_cast<std::size_t>(neq + neq2 - ncon + q - 1)];
}

}  // namespace kel
