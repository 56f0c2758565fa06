// Layout of the interaction matrix in storage: in core or on scratch files,
// the blocking of its columns, and the symmetric-mode table of a structure
// made of identical cells.
//
// The solution subsystem decides the layout (fblock, or a numerical Green's
// function file); the fill, the factorisation and the solve read it.
#pragma once

#include <array>

#include "shared/numeric.hpp"

namespace kel {

// Symmetric-mode coefficients of p identical cells (p <= max_cells).
// Entries (i, j), both from 1; row 1 and column 1 are 1.
struct SymmetryModes {
  static constexpr int max_cells = 16;
  std::array<complex, max_cells * max_cells> m{};

  complex& operator()(int i, int j) { return m[(i - 1) + (j - 1) * max_cells]; }
  const complex& operator()(int i, int j) const { return m[(i - 1) + (j - 1) * max_cells]; }
};

struct StoragePlan {
  // 1 whole matrix in core, no symmetry; 2 symmetric mode blocks in core;
  // 3 whole matrix on files; 4 symmetric on files, each mode block fits in
  // core; 5 symmetric on files, mode blocks partitioned.
  int matrix_case = 0;
  // Fill blocking: stored columns (equations) per block, NEQ values each.
  int n_matrix_blocks = 0, block_cols = 0, last_block_cols = 0;
  // Factorisation blocking (file cases 3 and 5; case 4: one block).
  int fact_blocks = 0, fact_cols_per_block = 0, fact_cols_last = 0;
  int IMAT = 0;  // complex values of matrix storage in use
  SymmetryModes symmetry_modes;
};

}  // namespace kel
