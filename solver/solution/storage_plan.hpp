// Storage plan of the interaction matrix (the layout of
// solver/matrix/storage_layout.hpp): the storage area, and fblock, which
// decides the plan once per structure (a numerical Green's function file
// restores it instead).
#pragma once

#include "shared/format.hpp"
#include "shared/numeric.hpp"
#include "solver/matrix/storage_layout.hpp"

namespace kel {

// Complex storage area of the interaction matrix and its factors.
inline constexpr int IRESRV = 131072;

// Largest storage area: every index into it stays an int.
inline constexpr int max_core_elements = 2147483647;

// Capacity of the storage area that the storage plan may use: IRESRV, or
// the value of the environment variable KELVANE_CORE_ELEMENTS when it is set
// to a whole number from 1 to max_core_elements (a smaller area sends smaller
// matrices to the scratch files, a larger one keeps larger matrices in core
// and makes the blocks of the files larger). Any other value is reported on
// standard error and IRESRV used.
int matrix_storage_capacity();

// Complex values the storage area must hold for the plan: the IRESRV of
// every plan that fits it, else the matrix of an in-core plan and the
// reserve, or the whole area imax for the blocks of a file plan.
long long storage_area_size(const StoragePlan& plan, int imax, int ireserve);

// Writes the storage area's size and memory to standard error, and the size
// of the matrix when it is kept on scratch files (matrix_values: stored
// columns times unknowns).
void note_storage_area(const StoragePlan& plan, long long elements, long long matrix_values);

// Storage held back when a numerical Green's function file is to be written.
inline constexpr int ngf_write_reserve = 65536;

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
