// Storage plan of the interaction matrix: whether it is held in core or on
// scratch files, how its columns are blocked, and the symmetric-mode table
// of a structure made of identical cells.
//
// Owned by the solution subsystem; set once per structure by fblock (or
// restored from a numerical Green's function file) and read by the fill,
// the factorisation and the solve.
#pragma once

#include <array>

#include "shared/format.hpp"
#include "shared/numeric.hpp"

namespace kel {

// Complex storage area of the interaction matrix and its factors.
inline constexpr int IRESRV = 131072;

// Capacity of the storage area that the storage plan may use: IRESRV, or
// the value of the environment variable KELVANE_CORE_ELEMENTS when it is set
// to a whole number from 1 to IRESRV (a smaller area sends smaller matrices
// to the scratch files). Any other value is reported on standard error and
// IRESRV used.
int matrix_storage_capacity();

// Storage held back when a numerical Green's function file is to be written.
inline constexpr int ngf_write_reserve = 65536;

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

// Fills sm(1 .. p, 1 .. p) for p cells: rotational symmetry (symmetry_flag
// < 0) gives exp(j (i-1)(j-1) 2 pi / p); plane symmetry (> 0) gives the
// +-1 Sylvester-Hadamard matrix, for which p must be 2, 4 or 8 (otherwise
// the run stops without a message). A count outside 1 .. max_cells stops
// the run (fblock reports it first).
void set_symmetry_modes(SymmetryModes& sm, int p, int symmetry_flag);

// fblock - storage decision for a matrix of ncol = NEQ rows (unknowns) by
// nrow = cell_neq stored columns (equations of the first cell).
// imax: storage area (IRESRV); ireserve: storage held back (ngf_reserve);
// ipsym: symmetry_flag. Sets every field of plan needed by the chosen case,
// sets up the mode table for the symmetric cases, prints the file-storage
// lines, and stops the run on insufficient storage or a symmetry mismatch.
void fblock(int nrow, int ncol, int imax, int ireserve, int ipsym, StoragePlan& plan,
            Report& report);

}  // namespace kel
