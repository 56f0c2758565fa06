#include "solver/solution/symmetric_solve.hpp"

#include <algorithm>
#include <cassert>
#include <stdexcept>

#include "shared/stop.hpp"
#include "solver/solution/lu.hpp"
#include "solver/solution/out_of_core.hpp"
#include "solver/solution/ngf_solution.hpp"

namespace kel {
namespace {

bool on_files(const StoragePlan& plan, const ScratchUnits* units) {
  if (plan.matrix_case <= 2) return false;
  if (units == nullptr) throw std::invalid_argument("matrix storage on files without scratch units");
  return true;
}

// Moves one column between global order (segments of all cells, then patch
// unknowns of all cells) and cell order (segments then patch unknowns of
// cell 1, then of cell 2, ...), in place; buf holds a copy of the column.
// The segments of cell 1 keep their place.
void reorder_cells(std::span<complex> col, int p, int np, int n, int mp, bool to_cell,
                   std::span<lu_complex> buf) {
  const int neq = n + 2 * mp * p;
  std::copy(col.begin(), col.begin() + neq, buf.begin());
  int cell = np, seg = np, pat = n;
  auto move = [&](int& global, int len) {
    const int from = to_cell ? global : cell, to = to_cell ? cell : global;
    std::copy(buf.begin() + from, buf.begin() + from + len, col.begin() + to);
    global += len;
    cell += len;
  };
  for (int k = 1; k <= p; ++k) {
    if (k > 1) move(seg, np);
    if (k < p) move(pat, 2 * mp);
  }
}

// Mode transform of one column in cell order: for every cell-relative index
// the p cell values y(k) become the mode values
//   forward:  f (y1 + sum_k y(k) conj(S(m, k)))
//   inverse:     y1 + sum_k y(k) S(m, k)
// with S(1, k) = 1 and f = 1/p applied in the forward direction only. The
// sums are taken in the working precision of the solve (y is its scratch)
// and rounded once.
void transform(std::span<complex> col, int p, int np_eq, const SymmetryModes& sm, bool forward,
               std::span<lu_complex> y) {
  const double f = 1.0 / p;
  auto narrow = [](lu_complex v) {
    return complex(static_cast<real>(v.real()), static_cast<real>(v.imag()));
  };
  for (int i = 0; i < np_eq; ++i) {
    for (int k = 0; k < p; ++k) y[k] = col[i + k * np_eq];
    lu_complex sum = y[0];
    for (int k = 1; k < p; ++k) sum += y[k];
    col[i] = narrow(forward ? f * sum : sum);
    for (int m = 2; m <= p; ++m) {
      lu_complex s = y[0];
      if (forward)
        for (int k = 2; k <= p; ++k) s += y[k - 1] * lu_complex(std::conj(sm(m, k)));
      else
        for (int k = 2; k <= p; ++k) s += y[k - 1] * lu_complex(sm(m, k));
      col[i + (m - 1) * np_eq] = narrow(forward ? f * s : s);
    }
  }
}

}  // namespace

void factrs(int np, int nrow, std::span<complex> a, std::span<int> ip, const StoragePlan& plan,
            std::span<lu_complex> work, Report& report, ScratchUnits* units) {
  const int p = nrow / np;
  assert(p * np == nrow);
  if (on_files(plan, units)) {
    factrs_files(*units, np, nrow, a, ip, plan, work, report);
    return;
  }
  for (int m = 1; m <= p; ++m) {
    const int off = (m - 1) * np;
    factr(np, a.subspan(off), ip.subspan(off, np), nrow, work, report);
  }
}

void solves(std::span<const complex> a, std::span<const int> ip, std::span<complex> b, int neq,
            int nrh, int np, int n, int mp, int m, const StoragePlan& plan,
            std::span<lu_complex> work, ScratchUnits* units, int u1, int u2) {
  const bool files = on_files(plan, units);
  const int np_eq = np + 2 * mp;
  const int p = neq / np_eq;
  assert(p * np_eq == neq && p <= SymmetryModes::max_cells);
  const bool reorder = n != 0 && m != 0;
  const SymmetryModes& sm = plan.symmetry_modes;

  if (p > 1)
    for (int c = 0; c < nrh; ++c) {
      std::span<complex> col = b.subspan(c * neq, neq);
      if (reorder) reorder_cells(col, p, np, n, mp, true, work);
      transform(col, p, np_eq, sm, true, work);
    }

  if (files) {
    solves_files(*units, ip, b, neq, nrh, np_eq, u1, u2, plan, work);
  } else {
    for (int md = 1; md <= p; ++md) {
      const int off = (md - 1) * np_eq;
      for (int c = 0; c < nrh; ++c)
        solve(np_eq, a.subspan(off), ip.subspan(off, np_eq), b.subspan(c * neq + off, np_eq), neq,
              work);
    }
  }
  if (p == 1) return;

  for (int c = 0; c < nrh; ++c) {
    std::span<complex> col = b.subspan(c * neq, neq);
    transform(col, p, np_eq, sm, false, work);
    if (reorder) reorder_cells(col, p, np, n, mp, false, work);
  }
}

void solgf(std::span<const complex> a, std::span<const int> ip, std::span<complex> b,
           const StructureTables& geo, const StoragePlan& plan, std::span<lu_complex> work,
           const NgfSystem* ngf, ScratchUnits* units) {
  if (ngf != nullptr) {
    solve_ngf(a, ip, b, geo, plan, *ngf, work, units);
    return;
  }
  solves(a, ip, b, geo.NEQ(), 1, geo.n_seg_cell, geo.n_seg, geo.n_patch_cell, geo.n_patch, plan,
         work, units, 13, 14);
}

}  // namespace kel
