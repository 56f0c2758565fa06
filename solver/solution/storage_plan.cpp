#include "solver/solution/storage_plan.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>

#include "shared/settings.hpp"
#include "shared/stop.hpp"

namespace kel {

int matrix_storage_capacity() {
  return static_cast<int>(count_setting("KELVANE_CORE_ELEMENTS", IRESRV, 1, max_core_elements));
}

long long storage_area_size(const StoragePlan& plan, int imax, int ireserve) {
  if (imax <= IRESRV) return IRESRV;
  const long long in_core = static_cast<long long>(plan.IMAT) + std::max(ireserve, 0);
  const long long need = plan.matrix_case <= 2 ? in_core : imax;
  return std::max<long long>(IRESRV, std::min<long long>(need, imax));
}

void note_storage_area(const StoragePlan& plan, long long elements, long long matrix_values) {
  auto mib = [](long long n) { return static_cast<double>(n) * static_cast<double>(sizeof(complex)) / (1024.0 * 1024.0); };
  std::ostringstream line;
  line << std::fixed << std::setprecision(1) << " MATRIX STORAGE - CASE " << plan.matrix_case << ", " << elements
       << " COMPLEX VALUES IN CORE (" << mib(elements) << " MIB)";
  if (plan.matrix_case >= 3)
    line << ", MATRIX OF " << matrix_values << " ON SCRATCH FILES (" << mib(matrix_values) << " MIB)";
  std::cerr << line.str() << std::endl;
}

void set_symmetry_modes(SymmetryModes& sm, int p, int symmetry_flag) {
  // the table has room for max_cells cells (fblock reports a larger count)
  if (p < 1 || p > SymmetryModes::max_cells) stop_run();
  if (symmetry_flag < 0) {
    // rotation into p sections: mode m of cell k has the phase (m-1)(k-1) 2 pi / p
    constexpr real two_pi_rot = 6.28318548f;
    const real delta = two_pi_rot / static_cast<real>(p);
    for (int i = 1; i <= p; ++i) {
      sm(1, i) = complex(1, 0);
      sm(i, 1) = complex(1, 0);
    }
    for (int i = 2; i <= p; ++i) {
      for (int j = i; j <= p; ++j) {
        const real phi = static_cast<real>((i - 1) * (j - 1)) * delta;
        sm(i, j) = complex(std::cos(phi), std::sin(phi));
        sm(j, i) = sm(i, j);
      }
    }
    return;
  }
  if (symmetry_flag == 0) return;

  // plane symmetry: each doubling step turns the k x k table into
  // [[S, S], [S, -S]]
  if (p != 2 && p != 4 && p != 8) stop_run();
  const int steps = p == 8 ? 3 : p / 2;
  sm(1, 1) = complex(1, 0);
  int k = 1;
  for (int step = 1; step <= steps; ++step) {
    for (int i = 1; i <= k; ++i) {
      for (int j = 1; j <= k; ++j) {
        const complex d = sm(i, j);
        sm(i, j + k) = d;
        sm(i + k, j + k) = -d;
        sm(i + k, j) = d;
      }
    }
    k = 2 * k;
  }
}

void fblock(int nrow, int ncol, int imax, int ireserve, int ipsym, StoragePlan& plan,
            Report& report) {
  // nothing of an earlier structure's plan survives
  plan = StoragePlan{};
  const int available = imax - ireserve;
  auto insufficient = [&] {
    report.write("(' ERROR - INSUFFICIENT STORAGE FOR MATRIX',2I5)", {nrow, ncol});
    stop_run();
  };
  // The nrow columns in blocks of cols: the number of blocks and the
  // columns of the last one.
  auto split = [&](int cols, int& blocks, int& last) {
    blocks = (nrow - 1) / cols + 1;
    last = nrow - (blocks - 1) * cols;
  };
  auto report_file_blocks = [&] {
    report.write(
        "(//' MATRIX FILE STORAGE -  NO. BLOCKS=', I5, ' COLUMNS', 'PER BLOCK=', I5, "
        "' COLUMNS IN LAST BLOCK=',I5)",
        {plan.n_matrix_blocks, plan.block_cols, plan.last_block_cols});
  };

  if (static_cast<long long>(nrow) * ncol <= available) {
    // in core
    plan.n_matrix_blocks = 1;
    plan.block_cols = nrow;
    plan.last_block_cols = nrow;
    plan.IMAT = nrow * ncol;
    if (nrow == ncol) {
      plan.matrix_case = 1;
      return;
    }
    plan.matrix_case = 2;
  } else if (nrow == ncol) {
    // whole matrix on files; the factorisation blocks are the fill blocks
    plan.matrix_case = 3;
    plan.block_cols = std::min(imax / (2 * ncol), available / ncol);
    if (plan.block_cols < 1) insufficient();
    split(plan.block_cols, plan.n_matrix_blocks, plan.last_block_cols);
    plan.fact_blocks = plan.n_matrix_blocks;
    plan.fact_cols_per_block = plan.block_cols;
    plan.fact_cols_last = plan.last_block_cols;
    plan.IMAT = ncol * plan.block_cols;
    report_file_blocks();
    return;
  } else {
    // symmetric, on files
    plan.block_cols = imax / ncol;
    if (plan.block_cols < 1) insufficient();
    plan.block_cols = std::min(plan.block_cols, nrow);
    split(plan.block_cols, plan.n_matrix_blocks, plan.last_block_cols);
    report_file_blocks();
    if (static_cast<long long>(nrow) * nrow <= available) {
      plan.matrix_case = 4;
      plan.fact_blocks = 1;
      plan.fact_cols_per_block = nrow;
      plan.fact_cols_last = nrow;
      plan.IMAT = nrow * nrow;
      report.write("(' SUBMATRICIES FIT IN CORE')");
    } else {
      plan.matrix_case = 5;
      plan.fact_cols_per_block = std::min(imax / (2 * nrow), available / nrow);
      if (plan.fact_cols_per_block < 1) insufficient();
      split(plan.fact_cols_per_block, plan.fact_blocks, plan.fact_cols_last);
      report.write(
          "(' SUBMATRIX PARTITIONING -  NO. BLOCKS=', I5, ' COLUMNS', 'PER BLOCK=', I5, "
          "' COLUMNS IN LAST BLOCK=', I5)",
          {plan.fact_blocks, plan.fact_cols_per_block, plan.fact_cols_last});
      plan.IMAT = nrow * plan.fact_cols_per_block;
    }
  }

  // symmetric cases 2, 4, 5: ncol must be a whole number of cells, and the
  // mode table holds at most max_cells of them
  const int p = nrow > 0 ? ncol / nrow : 0;
  if (nrow <= 0 || p * nrow != ncol || p > SymmetryModes::max_cells) {
    report.write("(' SYMMETRY ERROR - NROW,NCOL=',2I5)", {nrow, ncol});
    stop_run();
  }
  set_symmetry_modes(plan.symmetry_modes, p, ipsym);
}

}  // namespace kel
