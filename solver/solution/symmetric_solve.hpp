// Factorisation and solution of the interaction matrix of a structure made
// of p identical cells (p = 1 without symmetry).
//
// The fill leaves p independent mode blocks of order cell_neq: block m holds
// storage rows (m - 1) cell_neq + 1 .. m cell_neq of stored columns
// 1 .. cell_neq (leading dimension NEQ), i.e. it starts at linear position
// (m - 1) cell_neq of the matrix; its pivots are entries
// (m - 1) cell_neq + 1 .. m cell_neq of pivot_rows. A right-hand side is
// transformed into the p symmetric modes (normalised by 1/p), each mode is
// solved with its block, and the result transformed back.
//
// Unknown order: the matrix uses cell order (segments of cell 1, patch
// unknowns of cell 1, segments of cell 2, ...); excitation and solution
// vectors use the global order (all segments, then all patch unknowns).
//
// Storage cases 1 (whole matrix in core) and 2 (mode blocks in core) work
// on the matrix storage; the file cases 3-5 (factors on the scratch units,
// which must then be given) go through the out-of-core routines.
// Vectors and matrices are spans from index 0 (entry 1 at index 0).
#pragma once

#include <span>

#include "shared/format.hpp"
#include "shared/numeric.hpp"
#include "solver/geometry/structure_tables.hpp"
#include "solver/solution/lu.hpp"
#include "solver/solution/scratch_units.hpp"
#include "solver/solution/storage_plan.hpp"

namespace kel {

// factrs - factors the nrow / np mode blocks of a in place.
// np: cell_neq; nrow: NEQ; ip: pivot_rows (NEQ entries, written);
// work: scratch of at least np values. Small pivots are reported on the
// report with the step number within the block. In the file cases the
// matrix comes from unit 11 and the factors go to units 12-14; a is then
// the core area, and ip receives the pivots (case 4) or the permutations
// of the blocked factors (cases 3, 5).
void factrs(int np, int nrow, std::span<complex> a, std::span<int> ip, const StoragePlan& plan,
            std::span<lu_complex> work, Report& report, ScratchUnits* units = nullptr);

// solves - solves nrh right-hand sides held in b (neq entries per column,
// global order), overwriting them with the solutions.
// np, n, mp, m: n_seg_cell, n_seg, n_patch_cell, n_patch.
// work: scratch of at least neq values (reordering, mode sums, solve);
// the mode sums are accumulated in it and rounded once. The file cases read
// the factors from units u1 (blocks in order) and u2 (in reverse order).
void solves(std::span<const complex> a, std::span<const int> ip, std::span<complex> b, int neq,
            int nrh, int np, int n, int mp, int m, const StoragePlan& plan,
            std::span<lu_complex> work, ScratchUnits* units = nullptr, int u1 = 13, int u2 = 14);

struct NgfSystem;

// solgf - structure solution driver: solves b in place with the factored
// interaction matrix. ngf: the bordered system of a structure added to a
// numerical Green's function (b then holds NEQ + NEQ2 entries), else null.
void solgf(std::span<const complex> a, std::span<const int> ip, std::span<complex> b,
           const StructureTables& geo, const StoragePlan& plan, std::span<lu_complex> work,
           const NgfSystem* ngf = nullptr, ScratchUnits* units = nullptr);

}  // namespace kel
