// Vector sweeps of elimination steps over a panel of columns, shared by
// the blocked factorisations in core and on files.
//
// A panel holds `width` columns in double, real and imaginary parts apart,
// row by row. Step j subtracts L(q, j) a_j from every row q below it, a_j
// being row j of the panel; L is held in rows (the row of the multipliers
// that meet the element now in row q), entry (q, j) at row_at[q] + j.
// Every element receives its steps in increasing j, each product formed as
// the complex product (lr ar - li ai, lr ai + li ar) and subtracted, so the
// results are those of the same steps taken one column at a time.
#pragma once

#include <cstddef>
#include <cstring>

namespace kel::panel {

inline constexpr int width = 16;

struct View {
  double* re;  // rows of `width` values
  double* im;
  const double* lre;  // multipliers
  const double* lim;
  const std::size_t* row_at;  // offset of entry (q, 0) of the multipliers
};

// Steps j0 .. j1-1 on rows j0+1 .. j1-1 (each row after the rows above it).
void sweep_triangle(const View& v, int j0, int j1);
// Steps j0 .. j1-1 on rows q0 .. q1-1 (all at or below j1).
void sweep_block(const View& v, int j0, int j1, int q0, int q1);

// The vector routines are compiled for AVX2 and for the base x86-64
// instruction set and chosen by the processor (the same arithmetic, so the
// same bits, either way).
bool use_avx2();

using v4d = double __attribute__((vector_size(32)));


// unaligned vector access; always inlined, as a vector crossing a call
// between the AVX2 and base routines would change its calling convention
[[gnu::always_inline]] inline v4d load(const double* p) {
  v4d v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
[[gnu::always_inline]] inline void store(double* p, v4d v) { std::memcpy(p, &v, sizeof v); }

}  // namespace kel::panel
