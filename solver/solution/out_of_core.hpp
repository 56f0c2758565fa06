// Factorisation and solution of a matrix held on scratch units in blocks of
// stored columns (equations), for matrices larger than the core area.
//
// The blocked factorisation works on the stored array S itself: it
// eliminates along stored columns and pivots over stored rows (unknowns),
// i.e. it factors the transpose of the matrix that factr factors, S = P L U.
// The solve then works with the transposed factors: U^T, then L^T (whose
// multipliers lunscr has brought into the final row order), then the
// permutation, which solves S^T x = b, the system of the interaction matrix.
//
// Blocking: fact_blocks blocks of fact_cols_per_block = w columns of n
// values, the last one holding fact_cols_last columns; every block record
// has w n values. The core area holds two blocks: the first w n values of
// `a` and a second half of the same size.
//
// Precision: as in factr and solve, each stored factor is rounded once from
// its elimination terms accumulated in double. The columns still being
// eliminated are carried from pass to pass in double on the scratch units
// (records of w n double-precision complex values); every block of final
// factors (units u2, u3, u4 after lunscr) holds single-precision values.
// Pivot vectors are entries from 1, as in factr.
#pragma once

#include <span>

#include "shared/format.hpp"
#include "shared/numeric.hpp"
#include "solver/solution/lu.hpp"
#include "solver/solution/scratch_units.hpp"
#include "solver/solution/storage_plan.hpp"

namespace kel {

// lfactr - one step of the blocked factorisation with block b1 in
// `first` (final factors) and block b2 in `second` (each w n values, column
// c of the pair at (c - 1) n in first for c <= w, at (c - w - 1) n in
// second beyond): applies the w pivot steps of block b1 to the columns of
// b2, and when b2 = b1 + 1 (or on the first pair, both blocks) completes
// their elimination and pivot search, writing piv. work: n values (the
// working column). A small pivot (|pivot|^2 < 1e-10) prints
// (' PIVOT(', I3, ')=', 1P, E16.8) with the step number minus one.
void lfactr(std::span<complex> first, std::span<lu_complex> second, int n, int b1, int b2,
            std::span<int> piv, const StoragePlan& plan, std::span<lu_complex> work, Report& report);

// facio - factors p matrices of order n, each stored as fact_blocks block
// records on u1 in sequence, into unit u2 (every block of every matrix,
// final, in order); u3 and u4 hold the partly eliminated blocks between
// passes. piv: p n entries, matrix m at (m - 1) n. a: the core area, at
// least 2 w n values. Prints (' CP TIME TAKEN FOR FACTORIZATION = ', 1P,
// E12.5) with the seconds spent in lfactr. Leaves u1 .. u4 rewound.
void facio(ScratchUnits& units, std::span<complex> a, int n, int p, std::span<int> piv, int u1, int u2,
           int u3, int u4, const StoragePlan& plan, std::span<lu_complex> work, Report& report);

// lunscr - applies every later row interchange to the multipliers of the
// blocks on u2 and writes them to u3 in order and to u4 in reverse order,
// matrix after matrix; builds perm (p n entries) from piv. a: core area of
// w n values at least. Leaves u2 .. u4 rewound.
void lunscr(ScratchUnits& units, std::span<complex> a, int n, int p, std::span<int> perm,
            std::span<const int> piv, int u2, int u3, int u4, const StoragePlan& plan);

// ltsolv - solves nrh right-hand sides (column c at b[c ldb], n values,
// overwritten by the solutions) with the factors of one matrix: its blocks
// read in order from u3 and in reverse order from u4, from their current
// positions. perm: that matrix's permutation from lunscr. a: core area of
// w n values at least. The vectors are worked in double and rounded once.
void ltsolv(ScratchUnits& units, std::span<complex> a, int n, std::span<const int> perm,
            std::span<complex> b, int ldb, int nrh, int u3, int u4, const StoragePlan& plan);

// The file cases 3, 4, 5 of factrs: factors the matrix of unit 11 (fill
// blocks) onto units 12 .. 14; ip receives the pivots (case 4) or the
// permutations (cases 3, 5) of the p mode blocks of order np. a: the matrix
// storage, used as core area.
void factrs_files(ScratchUnits& units, int np, int nrow, std::span<complex> a, std::span<int> ip,
                  const StoragePlan& plan, std::span<lu_complex> work, Report& report);

// The file cases of the mode solutions of solves: solves the nrh columns
// (neq values apart) of every mode block with the factors on u1 (case 4: one
// record per mode; cases 3, 5: blocks in order) and u2 (cases 3, 5: blocks
// in reverse order); rewinds both first.
void solves_files(ScratchUnits& units, std::span<const int> ip, std::span<complex> b, int neq, int nrh,
                  int np_eq, int u1, int u2, const StoragePlan& plan, std::span<lu_complex> work);

}  // namespace kel
