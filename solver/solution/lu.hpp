// Dense complex LU factorisation with partial pivoting, and the solve that
// uses its factors.
//
// Storage: a matrix of order n with leading dimension ndim >= n; the
// coefficient of unknown j in equation i (both from 1) is at linear
// position (j - 1) + (i - 1) * ndim, so each equation's coefficients are
// contiguous. After factr the same positions hold the factors: L(i, j) for
// i > j (unit diagonal not stored) and U(i, j) for i <= j.
//
// Pivots: ip[r - 1] is the equation (from 1, r <= ip[r - 1] <= n) that was
// interchanged with equation r at elimination step r. The interchanges are
// recorded, not applied to earlier multipliers; solve replays them in the
// same interleaved order. Stored factors on files use the same convention.
//
// Working precision: the matrix and its factors are stored in complex, but
// the working column of factr and the vector of solve are lu_complex. Every
// stored factor is rounded once from its elimination terms accumulated in
// double, and the solution once at the end. The matrices of thin, finely
// segmented wires are ill-conditioned: elimination in single put relative
// errors of 1e-3 .. 6e-3 into the currents of a thin dipole of 81 .. 161
// segments (a percent of its input reactance), against 1e-5 .. 1e-6 now.
#pragma once

#include <complex>
#include <span>

#include "shared/format.hpp"
#include "shared/numeric.hpp"
#include "solver/geometry/structure_tables.hpp"

namespace kel {

// Length of the shared scratch vector for tables of the given capacity: the
// largest system any caller factors or reorders (two unknowns per patch when
// the tables hold only patches).
constexpr int work_vector_length(int capacity) { return 2 * capacity; }
inline constexpr int work_vector_capacity = work_vector_length(TableLimits::default_limit);

// A pivot whose squared magnitude is below this is reported (not stopped).
inline constexpr real small_pivot_measure = 1.0e-10f;

// Working precision of factr / solve and type of their scratch vector.
using lu_complex = std::complex<double>;

// factr - factors a (order n, leading dimension ndim) in place by a
// column-by-column Gauss-Doolittle elimination with partial pivoting; ties
// in the pivot search go to the later equation. Writes ip (n entries).
// The elimination is carried out on panels of columns (vectorised, and
// shared among threads for large orders) with the terms of every element
// in the column algorithm's order: the factors are those of the column
// algorithm to the bit. work: at least n values (not needed by the panels;
// kept for the callers' shared scratch vector).
// The pivot search compares squared magnitudes of the double working
// column; the small-pivot line prints that measure rounded to real.
// Prints one " PIVOT(" line on the report per step with a small pivot and
// carries on; an exactly zero pivot yields non-finite factors (NaN/inf
// propagate, nothing stops).
void factr(int n, std::span<complex> a, std::span<int> ip, int ndim,
           std::span<lu_complex> work, Report& report);

// solve - with a and ip from factr (only read), overwrites b (n entries)
// with the solution of the system whose right-hand side it held.
// work: scratch of at least n values (the right-hand side, then the
// forward-eliminated vector, then the solution, rounded into b at the end).
void solve(int n, std::span<const complex> a, std::span<const int> ip,
           std::span<complex> b, int ndim, std::span<lu_complex> work);

}  // namespace kel
