/*
 * Subtracts elimination steps from panel rows, 16 columns wide, with real and imaginary parts in
 * separate arrays. Both public sweeps pick an AVX2 or base wrapper at run time, and each wrapper
 * inlines the same templates ending in sweep_rows. The panel is updated in place, so the rows
 * serving as a_j must already be finished when a sweep reads them.
 */
#include "solver/solution/panel_sweep.hpp"

namespace kel::panel {

namespace {
// Rows q .. q+R-1 of the panel take steps j0 .. j0+kb-1 (each j in order),
// the a_j being rows j0 .. of the panel.
template <int R>
[[gnu::always_inline]] inline void sweep_rows(const View& v, int q, int j0, int kb) {
  const double* lr[R];
  const double* li[R];
#pragma GCC unroll 4
  for (int k = 0; k < R; ++k) {
    lr[k] = v.lre + v.row_at[q + k] + j0;
    li[k] = v.lim + v.row_at[q + k] + j0;
  }
  const double* const ar = v.re + static_cast<std::size_t>(j0) * width;
  const double* const ai = v.im + static_cast<std::size_t>(j0) * width;
  double* const dr = v.re + static_cast<std::size_t>(q) * width;
  double* const di = v.im + static_cast<std::size_t>(q) * width;
  // Columns go in groups of 8, two four-lane vectors per part. A group's target rows stay in cr
  // and ci through all kb steps, so memory is read and written once per group rather than once per
  // step.
  for (int g = 0; g < width; g += 8) {
    v4d cr[R][2], ci[R][2];
#pragma GCC unroll 4
    for (int k = 0; k < R; ++k)
#pragma GCC unroll 2
      for (int h = 0; h < 2; ++h) {
        cr[k][h] = load(dr + k * width + g + 4 * h);
        ci[k][h] = load(di + k * width + g + 4 * h);
      }
    for (int j = 0; j < kb; ++j) {
      const std::size_t o = static_cast<std::size_t>(j) * width + g;
      const v4d a0r = load(ar + o), a1r = load(ar + o + 4);
      const v4d a0i = load(ai + o), a1i = load(ai + o + 4);
#pragma GCC unroll 4
      for (int k = 0; k < R; ++k) {
        const double xr = lr[k][j], xi = li[k][j];
        cr[k][0] = cr[k][0] - (xr * a0r - xi * a0i);
        ci[k][0] = ci[k][0] - (xr * a0i + xi * a0r);
        cr[k][1] = cr[k][1] - (xr * a1r - xi * a1i);
        ci[k][1] = ci[k][1] - (xr * a1i + xi * a1r);
      }
    }
#pragma GCC unroll 4
    for (int k = 0; k < R; ++k)
#pragma GCC unroll 2
      for (int h = 0; h < 2; ++h) {
        store(dr + k * width + g + 4 * h, cr[k][h]);
        store(di + k * width + g + 4 * h, ci[k][h]);
      }
  }
}

// Steps j0 .. j1-1 on rows j0+1 .. j1-1 (each row needs the rows above it
// finished: one at a time).
[[gnu::always_inline]] inline void sweep_triangle_impl(const View& v, int j0, int j1) {
  // Row q takes q - j0 steps: with j0 = 4 and j1 = 7, row 5 takes step 4, then row 6 takes steps 4
  // and 5, reading the row 5 just stored.
  for (int q = j0 + 1; q < j1; ++q) sweep_rows<1>(v, q, j0, q - j0);
}

// Steps j0 .. j1-1 on rows q0 .. q1-1 (all below j1).
[[gnu::always_inline]] inline void sweep_block_impl(const View& v, int j0, int j1, int q0, int q1) {
  int q = q0;
  // Two rows can share a pass because neither is a source for the other. For q0 = 7 and q1 = 12
  // the pairs are 7-8 and 9-10, and row 11 goes alone.
  for (; q + 2 <= q1; q += 2) sweep_rows<2>(v, q, j0, j1 - j0);
  if (q < q1) sweep_rows<1>(v, q, j0, j1 - j0);
}

}  // namespace

bool use_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

namespace {
[[gnu::target("avx2")]] void sweep_triangle_avx2(const View& v, int j0, int j1) { sweep_triangle_impl(v, j0, j1); }
void sweep_triangle_base(const View& v, int j0, int j1) { sweep_triangle_impl(v, j0, j1); }
[[gnu::target("avx2")]] void sweep_block_avx2(const View& v, int j0, int j1, int q0, int q1) {
  sweep_block_impl(v, j0, j1, q0, q1);
}
void sweep_block_base(const View& v, int j0, int j1, int q0, int q1) { sweep_block_impl(v, j0, j1, q0, q1); }
}  // namespace

void sweep_triangle(const View& v, int j0, int j1) {
  use_avx2() ? sweep_triangle_avx2(v, j0, j1) : sweep_triangle_base(v, j0, j1);
}

void sweep_block(const View& v, int j0, int j1, int q0, int q1) {
  use_avx2() ? sweep_block_avx2(v, j0, j1, q0, q1) : sweep_block_base(v, j0, j1, q0, q1);
}

}  // namespace kel::panel
