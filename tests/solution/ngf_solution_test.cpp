// The bordered solution of a structure added to a numerical Green's
// function, on a small dense system: X, D' and the solve against the whole
// system solved at once, including the reordering between the ordinary
// order of the unknowns and the old-then-new order, and the copy of the
// connection unknowns into the connected old segments.
#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <memory>
#include <vector>

#include "solver/solution/ngf_solution.hpp"
#include "solver/solution/symmetric_solve.hpp"

namespace {

using kel::complex;
using cd = std::complex<double>;

// Dense solve in double with partial pivoting; m(i, j) at i * n + j.
std::vector<cd> solve_dense(std::vector<cd> m, std::vector<cd> b) {
  const int n = static_cast<int>(b.size());
  for (int k = 0; k < n; ++k) {
    int p = k;
    for (int i = k + 1; i < n; ++i)
      if (std::abs(m[i * n + k]) > std::abs(m[p * n + k])) p = i;
    for (int j = 0; j < n; ++j) std::swap(m[k * n + j], m[p * n + j]);
    std::swap(b[k], b[p]);
    for (int i = k + 1; i < n; ++i) {
      const cd f = m[i * n + k] / m[k * n + k];
      for (int j = k; j < n; ++j) m[i * n + j] -= f * m[k * n + j];
      b[i] -= f * b[k];
    }
  }
  std::vector<cd> x(n);
  for (int i = n - 1; i >= 0; --i) {
    cd s = b[i];
    for (int j = i + 1; j < n; ++j) s -= m[i * n + j] * x[j];
    x[i] = s / m[i * n + i];
  }
  return x;
}

TEST(NgfSolution, BorderedSolveEqualsTheWholeSystem) {
  // 2 old segments and 1 old patch (NEQ = 4); 2 new segments, old segment 1
  // connected, and one old patch freed by two added unknowns: NEQ2 = 5.
  auto geo = std::make_unique<kel::StructureTables>();
  geo->n_seg = 4;
  geo->n_seg_ngf = 2;
  geo->first_new_seg = 3;
  geo->n_patch = geo->n_patch_ngf = 1;
  geo->first_new_patch = 2;
  geo->n_seg_cell = 2;
  geo->n_patch_cell = 1;
  geo->n_ngf_conn_segs = 1;
  geo->ngf_conn_segs[1] = 1;
  geo->n_ngf_conn_patches = 1;
  geo->ngf_conn_patches[1] = 1;
  const int neq = 4, neq2 = 5, n = neq + neq2;

  // the whole system in old-then-new order, diagonally dominant
  std::vector<cd> m(n * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      m[i * n + j] = i == j ? cd(6.0 + i, 1.0 - 0.3 * j) : cd(0.1 * ((3 * i + 5 * j) % 7) - 0.3, 0.05 * ((i + 2 * j) % 5));
  // b: old equations, new segment equations, then the added equations (0)
  const std::vector<cd> b = {cd(1, 0), cd(0.5, -0.2), cd(-0.3, 0.1), cd(0.2, 0.4), cd(0.7, 0), cd(-0.1, 0.6),
                             cd(0), cd(0), cd(0)};
  const std::vector<cd> x = solve_dense(m, b);

  kel::EquationCounts eq;
  eq.NEQ = neq;
  eq.NEQ2 = neq2;
  eq.ICASX = 1;
  const int imat = neq * neq;
  eq.ngf_b_offset = imat + 1;
  eq.ngf_c_offset = eq.ngf_b_offset + neq * neq2;
  eq.ngf_d_offset = eq.ngf_c_offset + neq * neq2;
  eq.ngf_x_offset = imat + 1;
  eq.IMAT = imat;
  // everything in core: one block of each section
  kel::NgfBlocks nb;
  nb.ngf_b_blocks = nb.ngf_cd_blocks = 1;
  nb.ngf_b_rows = nb.ngf_b_rows_last = neq;
  nb.ngf_cd_width = nb.ngf_cd_width_last = neq2;
  std::vector<complex> storage(static_cast<std::size_t>(eq.ngf_d_offset - 1 + neq2 * neq2));
  auto c = [](cd v) { return complex(static_cast<float>(v.real()), static_cast<float>(v.imag())); };
  auto M = [&](int i, int j) { return c(m[(i - 1) * n + (j - 1)]); };  // equation i, unknown j
  for (int i = 1; i <= neq; ++i)
    for (int j = 1; j <= neq; ++j) storage[(j - 1) + (i - 1) * neq] = M(i, j);
  for (int i = 1; i <= neq; ++i)
    for (int k = 1; k <= neq2; ++k) storage[eq.ngf_b_offset - 1 + (i - 1) + (k - 1) * neq] = M(i, neq + k);
  for (int r = 1; r <= neq2; ++r)
    for (int k = 1; k <= neq; ++k) storage[eq.ngf_c_offset - 1 + (k - 1) + (r - 1) * neq] = M(neq + r, k);
  for (int r = 1; r <= neq2; ++r)
    for (int k = 1; k <= neq2; ++k) storage[eq.ngf_d_offset - 1 + (k - 1) + (r - 1) * neq2] = M(neq + r, neq + k);

  kel::StoragePlan plan;
  plan.matrix_case = 1;
  plan.IMAT = imat;
  std::vector<int> pivots(n);
  std::vector<kel::lu_complex> work(n);
  kel::Report report;
  kel::factr(neq, storage, std::span<int>(pivots).first(neq), neq, work, report);
  kel::facgf(storage, pivots, *geo, eq, plan, work, report);
  EXPECT_EQ(report.text(), "");

  // ordinary order: segments 1 .. 4 (old 1, 2, new 3, 4), then the patch
  // pair; the entries of the added equations are ignored
  std::vector<complex> e = {c(b[0]), c(b[1]), c(b[4]), c(b[5]), c(b[2]), c(b[3]), complex(9, 9), complex(9, 9),
                            complex(9, 9)};
  const kel::NgfSystem system{eq, nb};
  kel::solgf(storage, pivots, e, *geo, plan, work, &system);
  // old segment 1 takes its connection unknown (position NEQ + q0 + 1)
  const std::vector<cd> want = {x[neq + 2], x[1], x[neq], x[neq + 1], x[2], x[3]};
  for (std::size_t k = 0; k < want.size(); ++k)
    EXPECT_LT(std::abs(cd(e[k]) - want[k]), 2e-6 * std::abs(x[0])) << "entry " << k + 1;
}

}  // namespace
