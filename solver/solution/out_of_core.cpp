#include "solver/solution/out_of_core.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "shared/clock.hpp"
#include "shared/threads.hpp"
#include "solver/solution/panel_sweep.hpp"

namespace kel {
namespace {

// Call-site tags of the block transfers (printed on end of file for reads).
constexpr int tag_facio_first = 17, tag_facio_second = 18, tag_facio_final = 19, tag_facio_partial = 20;
constexpr int tag_unscr_read = 121, tag_unscr_write = 122, tag_unscr_back = 123, tag_unscr_reverse = 124,
              tag_unscr_skip = 125;
constexpr int tag_solve_forward = 121, tag_solve_backward = 122;
constexpr int tag_factrs_read = 602, tag_factrs_write = 193;

inline double measure(lu_complex d) { return d.real() * d.real() + d.imag() * d.imag(); }
inline lu_complex wide(complex v) { return lu_complex(v.real(), v.imag()); }
inline complex narrow(lu_complex v) { return complex(static_cast<real>(v.real()), static_cast<real>(v.imag())); }
// v rounded to the stored precision and kept in double. The parts pass
// through volatile reals: g++ 12 at -O2 drops the rounding of a
// complex<double> built from float casts when it vectorises the loop.
inline lu_complex rounded(lu_complex v) {
  const volatile real re = static_cast<real>(v.real());
  const volatile real im = static_cast<real>(v.imag());
  return lu_complex(re, im);
}

std::size_t block_size(const StoragePlan& plan, int n) {
  return static_cast<std::size_t>(plan.fact_cols_per_block) * static_cast<std::size_t>(n);
}

void check_blocking(const StoragePlan& plan, int n) {
  const int w = plan.fact_cols_per_block;
  if (n < 1 || w < 1 || plan.fact_blocks < 2 || plan.fact_cols_last < 1 || plan.fact_cols_last > w ||
      (plan.fact_blocks - 1) * w + plan.fact_cols_last != n)
    throw std::invalid_argument("file factorisation: blocking does not fit the matrix order");
}

// Elimination steps k0 .. k0+steps-1 on columns c_lo .. c_hi-1 of the
// second block (from 0): the columns take the same steps independently, so
// they go through the panel sweeps 16 at a time, the panels shared among
// threads. The rows are positions k0 .. n; the panel is loaded in the order
// after the interchanges of these steps and the multipliers carried with
// their elements (each step's multipliers with the later interchanges
// applied), so each element receives the column steps' terms in the same
// order and the results are bitwise those of the column steps. The rows of
// the steps end as final factors, rounded once; the rows below stay in
// double. multiplier(t, i): multiplier of step k0 + t in row i (from 1).
template <class Multiplier>
void steps_on_columns(const Multiplier& multiplier, std::span<lu_complex> second, int n, int k0, int steps,
                      int c_lo, int c_hi, std::span<const int> piv) {
  const int rows = n - k0 + 1, w = steps, cols = c_hi - c_lo;
  if (w < 1 || cols < 1) return;
  const std::size_t uw = static_cast<std::size_t>(w);
  std::vector<std::size_t> row_at(static_cast<std::size_t>(rows));
  for (int q = 0; q < rows; ++q) {
    const std::size_t uq = static_cast<std::size_t>(q);
    row_at[uq] = q < w ? uq * (uq - (q > 0 ? 1 : 0)) / 2 : uw * (uw - 1) / 2 + (uq - uw) * uw;
  }
  const std::size_t size = row_at[static_cast<std::size_t>(rows) - 1] + static_cast<std::size_t>(std::min(rows - 1, w));
  std::vector<double> lre(size), lim(size);
  for (int t = 0; t < w; ++t)
    for (int q = t + 1; q < rows; ++q) {
      const lu_complex m = multiplier(t, k0 + q);
      lre[row_at[q] + t] = m.real();
      lim[row_at[q] + t] = m.imag();
    }
  std::vector<int> origin(static_cast<std::size_t>(rows));
  for (int q = 0; q < rows; ++q) origin[q] = q;
  for (int t = 0; t < w; ++t) {
    const int p = piv[static_cast<std::size_t>(k0 - 1 + t)] - k0;
    if (p == t) continue;
    std::swap_ranges(lre.begin() + row_at[t], lre.begin() + row_at[t] + t, lre.begin() + row_at[p]);
    std::swap_ranges(lim.begin() + row_at[t], lim.begin() + row_at[t] + t, lim.begin() + row_at[p]);
    std::swap(origin[t], origin[p]);
  }

  const int pw = panel::width;
  const int panels = (cols + pw - 1) / pw;
  std::atomic<int> next{0};
  auto work = [&] {
    std::vector<double> pre(static_cast<std::size_t>(rows) * pw), pim(pre.size());
    const panel::View v{pre.data(), pim.data(), lre.data(), lim.data(), row_at.data()};
    for (int b; (b = next.fetch_add(1, std::memory_order_relaxed)) < panels;) {
      const int c0 = c_lo + b * pw, cw = std::min(pw, c_hi - c0);
      for (int q = 0; q < rows; ++q)
        for (int c = 0; c < pw; ++c) {
          const lu_complex x =
              c < cw ? second[static_cast<std::size_t>(c0 + c) * n + (k0 - 1 + origin[q])] : lu_complex(0, 0);
          pre[static_cast<std::size_t>(q) * pw + c] = x.real();
          pim[static_cast<std::size_t>(q) * pw + c] = x.imag();
        }
      panel::sweep_triangle(v, 0, w);
      panel::sweep_block(v, 0, w, w, rows);
      for (int c = 0; c < cw; ++c) {
        lu_complex* const col = second.data() + static_cast<std::size_t>(c0 + c) * n + (k0 - 1);
        for (int q = 0; q < rows; ++q) {
          const lu_complex x(pre[static_cast<std::size_t>(q) * pw + c], pim[static_cast<std::size_t>(q) * pw + c]);
          col[q] = q < w ? rounded(x) : x;
        }
      }
    }
  };
  // threads where each has a few hundred thousand multiply-adds or more
  const long long madds = static_cast<long long>(rows) * w * cols;
  const int threads = static_cast<int>(std::clamp<long long>(madds / 400000, 1, std::min(thread_count(), panels)));
  std::vector<std::thread> crew;
  for (int t = 1; t < threads; ++t) crew.emplace_back(work);
  work();
  for (auto& th : crew) th.join();
}

}  // namespace

void lfactr(std::span<complex> first, std::span<lu_complex> second, int n, int b1, int b2, std::span<int> piv,
            const StoragePlan& plan, std::span<lu_complex> work, Report& report) {
  const int w = plan.fact_cols_per_block;
  const std::size_t ld = static_cast<std::size_t>(n);
  // Column c of the two-block area (c from 1): in the first half (final
  // factors, single) for c <= w, else in the second half (double).
  complex* const f = first.data();
  lu_complex* const s = second.data();
  auto col_first = [&](int c) { return f + static_cast<std::size_t>(c - 1) * ld - 1; };   // [i], i from 1
  auto col_second = [&](int c) { return s + static_cast<std::size_t>(c - w - 1) * ld - 1; };
  lu_complex* const d = work.data() - 1;  // working column, from 1

  const bool first_pair = b1 == 1 && b2 == 2;
  const bool adjacent = b2 == b1 + 1;
  const bool last = b2 == plan.fact_blocks;
  int c_begin, c_end = 2 * w, k0, kb;
  if (first_pair) {
    c_begin = 1;
    k0 = 1;
    kb = -1;
  } else {
    c_begin = w + 1;
    k0 = (b1 - 1) * w + 1;
    kb = k0 + w - 2;
  }
  if (last) c_end = w + plan.fact_cols_last;
  // multipliers of the first block's steps (single) and of the second's (double)
  auto first_block = [&](int t, int i) { return wide(col_first(t + 1)[i]); };
  auto second_block = [&](int t, int i) { return col_second(w + 1 + t)[i]; };
  if (!first_pair && !adjacent) {
    steps_on_columns(first_block, second, n, k0, w, 0, c_end - w, piv);
    return;
  }

  for (int c = c_begin; c <= c_end; ++c) {
    const bool in_first = c <= w;
    // The w steps of the first block on all columns of the second at once;
    // then, before each panel of the second block's columns, the steps of
    // its columns to the left. Each column goes on from there.
    const int panel_first = in_first ? 0 : (c - w - 1) / panel::width * panel::width;  // from 0
    if (!in_first && c - w - 1 == panel_first) {
      if (c == w + 1) steps_on_columns(first_block, second, n, k0, w, 0, c_end - w, piv);
      steps_on_columns(second_block, second, n, k0 + w, panel_first, panel_first,
                       std::min(panel_first + panel::width, c_end - w), piv);
    }
    const int k_from = in_first ? k0 : k0 + w + panel_first;
    complex* const cf = in_first ? col_first(c) : nullptr;
    lu_complex* const cs = in_first ? nullptr : col_second(c);
    // a final factor of this column, rounded once
    auto put = [&](int i, lu_complex v) {
      if (in_first)
        cf[i] = narrow(v);
      else
        cs[i] = rounded(v);
    };
    for (int i = k_from; i <= n; ++i) d[i] = in_first ? wide(cf[i]) : cs[i];
    ++kb;
    // the pivot steps k_from .. kb, the t-th with its multipliers in column t
    for (int k = k_from; k <= kb; ++k) {
      const int t = k - k0 + 1;
      const int q = piv[k - 1];
      const lu_complex v = d[q];
      put(k, v);
      d[q] = d[k];
      if (t <= w) {
        const complex* const m = col_first(t);
        for (int i = k + 1; i <= n; ++i) d[i] -= wide(m[i]) * v;
      } else {
        const lu_complex* const m = col_second(t);
        for (int i = k + 1; i <= n; ++i) d[i] -= m[i] * v;
      }
    }
    // pivot step r: the largest |d(i)|^2 from r on, ties to the later row
    const int r = kb + 1;
    double dmax = measure(d[r]);
    piv[r - 1] = r;
    for (int i = r + 1; i <= n; ++i) {
      const double m = measure(d[i]);
      if (m >= dmax) {
        dmax = m;
        piv[r - 1] = i;
      }
    }
    const int p = piv[r - 1];
    const lu_complex diag = rounded(d[p]);
    put(r, d[p]);
    d[p] = d[r];
    if (r < n) {
      const lu_complex cr = lu_complex(1, 0) / diag;
      for (int i = r + 1; i <= n; ++i) put(i, d[i] * cr);
    }
    if (dmax < small_pivot_measure) report.write("(' PIVOT(', I3, ')=', 1P, E16.8)", {kb, static_cast<real>(dmax)});
  }
}

void facio(ScratchUnits& units, std::span<complex> a, int n, int p, std::span<int> piv, int u1, int u2, int u3,
           int u4, const StoragePlan& plan, std::span<lu_complex> work, Report& report) {
  check_blocking(plan, n);
  const std::size_t blk = block_size(plan, n);
  if (a.size() < 2 * blk || piv.size() < static_cast<std::size_t>(p) * static_cast<std::size_t>(n) ||
      work.size() < static_cast<std::size_t>(n))
    throw std::invalid_argument("facio: core area or pivot vector too small");
  const int nb = plan.fact_blocks;
  const std::span<complex> first = a.first(blk);
  // the second block in single (transfers of final blocks) and in double
  const std::span<complex> staging = a.subspan(blk, blk);
  std::vector<lu_complex> second(blk);
  auto widen_staging = [&] {
    for (std::size_t k = 0; k < blk; ++k) second[k] = wide(staging[k]);
  };

  double seconds = 0;
  units.rewind(u1);
  units.rewind(u2);
  for (int m = 1; m <= p; ++m) {
    const std::span<int> pv = piv.subspan(static_cast<std::size_t>(m - 1) * n, static_cast<std::size_t>(n));
    int f_in = u1, f_out = u3;
    for (int b1 = 1; b1 <= nb - 1; ++b1) {
      // the first pass reads the matrix's own blocks, later passes the
      // partly eliminated ones
      const bool from_matrix = b1 == 1;
      units.rewind(u3);
      units.rewind(u4);
      if (from_matrix) {
        blckin(units, first, f_in, 1, tag_facio_first);
      } else {
        blckin(units, std::span<lu_complex>(second), f_in, 1, tag_facio_first);
        for (std::size_t k = 0; k < blk; ++k) first[k] = narrow(second[k]);  // final values, exact
      }
      for (int b2 = b1 + 1; b2 <= nb; ++b2) {
        if (from_matrix) {
          blckin(units, staging, f_in, 1, tag_facio_second);
          widen_staging();
        } else {
          blckin(units, std::span<lu_complex>(second), f_in, 1, tag_facio_second);
        }
        const real t0 = kel::second();
        lfactr(first, second, n, b1, b2, pv, plan, work, report);
        seconds += kel::second() - t0;
        if (b2 == b1 + 1) blckot(units, std::span<const complex>(first), u2, tag_facio_final);
        if (b1 == nb - 1 && b2 == nb) f_out = u2;
        if (f_out == u2) {
          for (std::size_t k = 0; k < blk; ++k) staging[k] = narrow(second[k]);  // final values, exact
          blckot(units, std::span<const complex>(staging), u2, tag_facio_final);
        } else {
          blckot(units, std::span<const lu_complex>(second), f_out, tag_facio_partial);
        }
      }
      if (b1 % 2 == 1) {
        f_in = u3;
        f_out = u4;
      } else {
        f_in = u4;
        f_out = u3;
      }
    }
  }
  for (int u : {u1, u2, u3, u4}) units.rewind(u);
  report.write("(' CP TIME TAKEN FOR FACTORIZATION = ',1P,E12.5)", {static_cast<real>(seconds)});
}

void lunscr(ScratchUnits& units, std::span<complex> a, int n, int p, std::span<int> perm, std::span<const int> piv,
            int u2, int u3, int u4, const StoragePlan& plan) {
  check_blocking(plan, n);
  const std::size_t blk = block_size(plan, n);
  if (a.size() < blk) throw std::invalid_argument("lunscr: core area too small");
  const int w = plan.fact_cols_per_block, nb = plan.fact_blocks;
  const std::span<complex> area = a.first(blk);
  auto s = [&](int i, int j) -> complex& { return area[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * n]; };

  for (int u : {u2, u3, u4}) units.rewind(u);
  for (int m = 1; m <= p; ++m) {
    const std::size_t off = static_cast<std::size_t>(m - 1) * n;
    const std::span<const int> pv = piv.subspan(off, static_cast<std::size_t>(n));
    const std::span<int> pm = perm.subspan(off, static_cast<std::size_t>(n));
    for (int b = 1; b <= nb; ++b) {
      blckin(units, area, u2, 1, tag_unscr_read);
      // each later interchange applied to the multipliers of the earlier
      // columns of the block
      int j2 = 0;
      for (int k = (b - 1) * w + 2; k <= n - 1; ++k) {
        if (j2 < w) ++j2;
        const int q = pv[k - 1];
        if (q == k) continue;
        for (int j = 1; j <= j2; ++j) std::swap(s(k, j), s(q, j));
      }
      blckot(units, std::span<const complex>(area), u3, tag_unscr_write);
    }
    // the blocks of this matrix in reverse order
    for (int b = 1; b <= nb; ++b) {
      units.backspace(u3);
      if (b > 1) units.backspace(u3);
      blckin(units, area, u3, 1, tag_unscr_back);
      blckot(units, std::span<const complex>(area), u4, tag_unscr_reverse);
    }
    for (int i = 1; i <= n; ++i) pm[i - 1] = i;
    for (int i = 1; i <= n; ++i) std::swap(pm[i - 1], pm[pv[i - 1] - 1]);
    if (p > 1)
      for (int b = 1; b <= nb - 1; ++b) blckin(units, area, u3, 1, tag_unscr_skip);
  }
  for (int u : {u2, u3, u4}) units.rewind(u);
}

void ltsolv(ScratchUnits& units, std::span<complex> a, int n, std::span<const int> perm, std::span<complex> b,
            int ldb, int nrh, int u3, int u4, const StoragePlan& plan) {
  check_blocking(plan, n);
  const std::size_t blk = block_size(plan, n);
  if (a.size() < blk) throw std::invalid_argument("ltsolv: core area too small");
  const int w = plan.fact_cols_per_block, nb = plan.fact_blocks;
  const std::span<complex> area = a.first(blk);
  auto s = [&](int i, int k) { return wide(area[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(k - 1) * n]); };
  const std::size_t un = static_cast<std::size_t>(n);
  std::vector<lu_complex> x(un * static_cast<std::size_t>(nrh));
  for (int c = 0; c < nrh; ++c)
    for (std::size_t i = 0; i < un; ++i) x[c * un + i] = wide(b[static_cast<std::size_t>(c) * ldb + i]);

  // U^T: forward over the blocks in order
  for (int bl = 1; bl <= nb; ++bl) {
    blckin(units, area, u3, 1, tag_solve_forward);
    const int cols = bl == nb ? plan.fact_cols_last : w;
    for (int c = 0; c < nrh; ++c) {
      lu_complex* v = x.data() + c * un;
      for (int k = 1; k <= cols; ++k) {
        const int g = (bl - 1) * w + k;
        lu_complex sum(0, 0);
        for (int i = 1; i <= g - 1; ++i) sum += s(i, k) * v[i - 1];
        v[g - 1] = (v[g - 1] - sum) / s(g, k);
      }
    }
  }
  // L^T: backward over the blocks in reverse order
  for (int bl = nb; bl >= 1; --bl) {
    blckin(units, area, u4, 1, tag_solve_backward);
    const int cols = bl == nb ? plan.fact_cols_last : w;
    for (int c = 0; c < nrh; ++c) {
      lu_complex* v = x.data() + c * un;
      for (int k = cols; k >= 1; --k) {
        const int g = (bl - 1) * w + k;
        lu_complex sum(0, 0);
        for (int i = g + 1; i <= n; ++i) sum += s(i, k) * v[i - 1];
        v[g - 1] -= sum;
      }
    }
  }
  // the permutation, and the solution rounded once
  for (int c = 0; c < nrh; ++c) {
    const lu_complex* v = x.data() + c * un;
    complex* out = b.data() + static_cast<std::size_t>(c) * ldb;
    for (int i = 1; i <= n; ++i) out[perm[i - 1] - 1] = narrow(v[i - 1]);
  }
}

namespace {

// Cases 4 and 5: the rows of each mode of every stored column, one record
// per column, mode after mode, on unit 12.
void mode_columns(ScratchUnits& units, int np, int nrow, std::span<complex> a, const StoragePlan& plan) {
  const int nb = plan.n_matrix_blocks;
  const std::size_t fill_block = static_cast<std::size_t>(plan.block_cols) * nrow;
  const int p = nrow / np;
  units.rewind(12);
  for (int m = 1; m <= p; ++m) {
    units.rewind(11);
    for (int b = 1; b <= nb; ++b) {
      // a single fill block stays in core after the first mode
      if (nb > 1 || m == 1) blckin(units, a.first(fill_block), 11, 1, tag_factrs_read);
      const int cols = b == nb ? plan.last_block_cols : plan.block_cols;
      for (int j = 1; j <= cols; ++j) {
        const std::size_t at = static_cast<std::size_t>(j - 1) * nrow + static_cast<std::size_t>(m - 1) * np;
        blckot(units, std::span<const complex>(a.subspan(at, static_cast<std::size_t>(np))), 12, tag_factrs_write);
      }
    }
  }
  units.rewind(11);
  units.rewind(12);
}

}  // namespace

void factrs_files(ScratchUnits& units, int np, int nrow, std::span<complex> a, std::span<int> ip,
                  const StoragePlan& plan, std::span<lu_complex> work, Report& report) {
  const int p = nrow / np;
  std::vector<int> block_pivots(static_cast<std::size_t>(nrow));
  if (plan.matrix_case == 3) {
    facio(units, a, nrow, 1, block_pivots, 11, 12, 13, 14, plan, work, report);
    lunscr(units, a, nrow, 1, ip, block_pivots, 12, 13, 14, plan);
    return;
  }
  if (plan.matrix_case != 4 && plan.matrix_case != 5) throw std::invalid_argument("factrs_files: not a file case");
  mode_columns(units, np, nrow, a, plan);
  const std::size_t unp = static_cast<std::size_t>(np);
  if (plan.matrix_case == 4) {
    units.rewind(13);
    for (int m = 1; m <= p; ++m) {
      for (int j = 1; j <= np; ++j) blckin(units, a.subspan((j - 1) * unp, unp), 12, 1, tag_factrs_read);
      factr(np, a, ip.subspan((m - 1) * unp, unp), np, work, report);
      blckot(units, std::span<const complex>(a.first(unp * unp)), 13, tag_factrs_write);
    }
    units.rewind(12);
    units.rewind(13);
    return;
  }
  // case 5: the sub-blocks of every mode onto unit 11
  const std::size_t sub = block_size(plan, np);
  for (int m = 1; m <= p; ++m) {
    for (int b = 1; b <= plan.fact_blocks; ++b) {
      const int cols = b == plan.fact_blocks ? plan.fact_cols_last : plan.fact_cols_per_block;
      for (int j = 1; j <= cols; ++j) blckin(units, a.subspan((j - 1) * unp, unp), 12, 1, tag_factrs_read);
      std::fill(a.begin() + static_cast<std::ptrdiff_t>(cols * unp), a.begin() + static_cast<std::ptrdiff_t>(sub),
                complex(0, 0));
      blckot(units, std::span<const complex>(a.first(sub)), 11, tag_factrs_write);
    }
  }
  units.rewind(11);
  facio(units, a, np, p, block_pivots, 11, 12, 13, 14, plan, work, report);
  lunscr(units, a, np, p, ip, block_pivots, 12, 13, 14, plan);
}

void solves_files(ScratchUnits& units, std::span<const int> ip, std::span<complex> b, int neq, int nrh, int np_eq,
                  int u1, int u2, const StoragePlan& plan, std::span<lu_complex> work) {
  const int p = neq / np_eq;
  const std::size_t un = static_cast<std::size_t>(np_eq);
  units.rewind(u1);
  units.rewind(u2);
  if (plan.matrix_case == 4) {
    std::vector<complex>& area = units.block_area(un * un);
    const std::span<complex> block = std::span<complex>(area).first(un * un);
    for (int m = 1; m <= p; ++m) {
      blckin(units, block, u1, 1, tag_solve_forward);
      for (int c = 0; c < nrh; ++c)
        solve(np_eq, block, ip.subspan((m - 1) * un, un),
              b.subspan(static_cast<std::size_t>(c) * neq + (m - 1) * un, un), np_eq, work);
    }
    return;
  }
  std::vector<complex>& area = units.block_area(block_size(plan, np_eq));
  for (int m = 1; m <= p; ++m)
    ltsolv(units, area, np_eq, ip.subspan((m - 1) * un, un), b.subspan((m - 1) * un), neq, nrh, u1, u2, plan);
}

}  // namespace kel
