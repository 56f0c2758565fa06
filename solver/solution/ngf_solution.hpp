// Solution of a structure added to a numerical Green's function.
//
// The NEQ old unknowns x1 (the structure of the file, whose matrix A is
// already factored) and the NEQ2 new ones x2 form the bordered system
//   [A B; C D] [x1; x2] = [b1; b2]
// with B the new unknowns in the old equations, C the old unknowns in the
// new equations and D the new unknowns in the new equations. Once per pass
// X = A^-1 B and D' = D - C X are formed and D' is factored; per right-hand
// side y1 = A^-1 b1, x2 = D'^-1 (b2 - C y1), x1 = y1 - X x2.
//
// New unknowns, positions 1 .. NEQ2: the new segments, the two currents of
// each new patch, one connection unknown per old segment that a new element
// touches (its new basis function, reaching onto the new elements; the old
// amplitude is held at 0 by an added equation), two per old patch that a
// new wire touches (they free its two old equations; its old amplitudes are
// held at 0).
//
// Storage, all in the interaction-matrix area (positions from 1):
//   A: the first IMAT values (the file's factors);
//   B: element (old equation i, new unknown c) at row i - r0, column c of a
//      row block, leading dimension ngf_b_rows;
//   C: element (new equation r, old unknown k) at row k, column r - o of an
//      equation block, leading dimension NEQ;
//   D: element (new equation r, new unknown c) at row c, column r - o,
//      leading dimension NEQ2;
//   X: element (old unknown k, new unknown c) at row k, column c - o.
// Pivots of D' follow the NEQ pivots of A in pivot_rows.
//
// In core (ICASX 1) everything is held at once and X replaces B. In the
// file cases ICASX 2-4 the sections pass through scratch units 11, 12, 14,
// 15 and 16 in blocks.
#pragma once

#include <span>

#include "shared/format.hpp"
#include "shared/numeric.hpp"
#include "solver/geometry/structure_tables.hpp"
#include "solver/matrix/basis.hpp"
#include "solver/matrix/fill.hpp"
#include "solver/solution/equation_counts.hpp"
#include "solver/solution/loads.hpp"
#include "solver/solution/lu.hpp"
#include "solver/solution/scratch_units.hpp"
#include "solver/solution/storage_plan.hpp"

namespace kel {

// Blocking of the new sections: row blocks of B, column blocks of B and X
// and equation blocks of C and D.
struct NgfBlocks {
  int ngf_b_blocks = 0, ngf_b_rows = 0, ngf_b_rows_last = 0;
  int ngf_cd_blocks = 0, ngf_cd_width = 0, ngf_cd_width_last = 0;
};

// fbngf - storage plan of the new sections from NEQ, NEQ2, IRESRV and the
// file's storage (IMAT, matrix_case): sets eq.ICASX and the four offsets,
// the blocks, and prints the plan. Stops the run on insufficient storage.
// imax: the storage area (IRESRV, or the lowered area of the storage plan).
void fbngf(EquationCounts& eq, NgfBlocks& nb, int IMAT, int matrix_case, Report& report, int imax = IRESRV);

// The solution of an NGF structure as solgf sees it.
struct NgfSystem {
  const EquationCounts& eq;
  const NgfBlocks& blocks;
};

// cmngf - fills B, C and D at the current frequency: elements summed in the
// fill precision and rounded once into `storage` (the interaction-matrix
// area). B is filled by row blocks of old equations, C and D by blocks of
// new equations; with ICASX > 1 every B block goes to unit 14 (the w rows
// of each of the NEQ2 columns), every D block to unit 12 and every C block
// to unit 15 (`units` must then be given). load_count: load cards of this
// structure (loads of new segments); ngf_loaded: loads of the old segments
// came with the file. approx_value and kernel_value as for cmset.
void cmngf(FillContext& fc, const EquationCounts& eq, const NgfBlocks& nb, const SegmentLoads& loads,
           int load_count, int ngf_loaded, std::span<complex> storage, real approx_value, int kernel_value,
           ScratchUnits* units = nullptr);

// facgf - X = A^-1 B, D' = D - C X, D' factored with its pivots from
// pivot_rows entry NEQ + 1. Nothing when NEQ2 = 0. ICASX 1: X in place of B,
// D' in place of D. ICASX 2-4 (blocks and units then given): B from unit 14
// (ICASX >= 3: rearranged into column blocks on unit 16), X blocks to unit
// 14, D' blocks to unit 11; ICASX 2, 3 factor D' in core and keep it on
// unit 11 as one record, ICASX 4 factors it by blocks onto units 11 (in
// order) and 16 (in reverse order). The factors of A are read from unit 13
// when the file's matrix is on files.
void facgf(std::span<complex> storage, std::span<int> pivot_rows, const StructureTables& geo,
           const EquationCounts& eq, const StoragePlan& plan, std::span<lu_complex> work, Report& report,
           const NgfBlocks* blocks = nullptr, ScratchUnits* units = nullptr);

// The bordered solve of one right-hand side e (NEQ + NEQ2 entries; on entry
// the excitation of segments 1 .. n then of the patch pairs 1 .. m, the
// rest ignored; on return the solution in the same order, each connected
// old segment holding the amplitude of its new basis function). The storage
// area is only read: the blocks on the units are read into the core area of
// `units`.
void solve_ngf(std::span<const complex> storage, std::span<const int> pivot_rows, std::span<complex> e,
               const StructureTables& geo, const StoragePlan& plan, const NgfSystem& ngf,
               std::span<lu_complex> work, ScratchUnits* units = nullptr);

}  // namespace kel
