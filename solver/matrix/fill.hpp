// Fill of the interaction matrix.
//
// The unknowns (matrix rows) are the wire basis-function amplitudes and two
// surface-current components per patch, in cell order: cell c owns rows
// (c-1)*cell_neq + 1 .. c*cell_neq, its n_seg_cell basis functions first,
// then the t1 and t2 rows of its patches. The equations (stored columns) are
// those of the first cell: the tangential electric field at each segment
// centre, then two magnetic-field conditions per patch.
//
// Storage: one stored column of nrow complex values per equation, so the
// coefficient of row r in equation e is at (r-1) + (e-1)*nrow. For a
// symmetric structure the rows of each column are combined into symmetric
// modes after the fill. All lengths are in wavelengths.
//
// Precision: the elements are computed in fill_real (basis coefficients,
// kernel and the sum over the source segments and patches) and rounded to
// complex once, when stored: cmset fills one block of equation columns at a
// time.
#pragma once

#include <span>

#include "shared/numeric.hpp"
#include "solver/geometry/structure_tables.hpp"
#include "solver/matrix/basis.hpp"
#include "solver/matrix/kernel_state.hpp"
#include "solver/matrix/segment_loads.hpp"
#include "solver/matrix/storage_layout.hpp"

namespace kel {

class Report;

// End treatment of the extended kernel at one end of segment j: 2 keeps the
// plain thin-wire end term, 0 or 1 the extended one. The extended term is
// right where the current runs on into a collinear wire of the same radius
// (or into its image), or at a free end.
int extended_end_kind(const StructureTables& g, int j, int end);

// The source element of segment j in the kernel state, with the end kinds
// of the extended kernel (ignored by the thin-wire kernel).
void set_source(KernelState& ks, const StructureTables& g, int j, int end1_kind, int end2_kind);
// The same with the end kinds worked out when the extended kernel is on.
void set_source(KernelState& ks, const StructureTables& g, int j);

// The tables a fill routine reads and the scratch it uses. geo is read only;
// the kernel state gets each source element in turn; the junction list is
// the current list of the source segment (rows mapped by cmset).
struct FillContext {
  const StructureTables& geo;
  KernelState& ks;
  JunctionList& list;
  Report& report;
};

// Unit 11 of the out-of-core cases: one record per fill block of
// block_cols*nrow complex values, rewound before and after the fill.
// The run writes it to scratch unit 11 (ScratchUnits of the solution).
class MatrixBlockFile {
 public:
  virtual ~MatrixBlockFile() = default;
  virtual void rewind() = 0;
  virtual void write_record(std::span<const complex> values) = 0;
};

// Placement of the element of matrix row r for equation e (e counts from 1
// within one call of a block routine):
//   0: cm(e, r);  1: cm(r, e);  2: cm(r, e) for r <= nr, else cw(r - nr, e)
// with cm(i, j) = cm[(i-1) + (j-1)*nr] and cw(i, j) = cw[(i-1) + (j-1)*nw].
inline constexpr int place_row_is_equation = 0;
inline constexpr int place_transposed = 1;
inline constexpr int place_split = 2;

// cmset: fills the matrix at the current frequency.
//   nrow          rows of each stored column (NEQ)
//   matrix        storage of one fill block (block_cols*nrow values at least)
//   approx_value  copied into ks.far_approx_distance (KH card, 1.0 by default)
//   kernel_value  copied into ks.extended_kernel (1 with an EK card, else 0)
// Reads plan (matrix_case, blocks, symmetry_modes), loads.seg_load_impedance
// when load_count > 0, and the ground of ks (ks.ground, set by the run sequence
// for the frequency). Notes limited integration steps on fc.report (ks.notes), the
// first few listed and the rest counted on one line at the end; the notes
// stay directed to fc.report. In the in-core cases
// (matrix_case 1, 2) the filled matrix is left in `matrix`; in the file cases
// every block is written to matrix_file (must then be given). The columns
// of each block are zeroed first, all block_cols of them (also in the short
// last block, so that its file record holds no values of the block before).
// A storage plan that does not fit the structure, or a missing file, is a
// caller error (std::invalid_argument).
void cmset(FillContext& fc, const StoragePlan& plan, const SegmentLoads& loads, int load_count,
           int nrow, std::span<complex> matrix, real approx_value, int kernel_value,
           MatrixBlockFile* matrix_file = nullptr);

// The fill of a block shares its equations among thread_count() threads
// when each gets at least `pairs` source-equation pairs (tests lower it to
// share small structures; 0 restores the default). The matrix is the same
// to the bit on any number of threads.
void set_fill_pairs_per_thread(long long pairs);

// cmww: field of source segment j at the centres of observation segments
// i1..i2, distributed over the basis functions of fc.list (junction_segs
// already hold matrix rows): adds E_k*a + E_s*b + E_c*c to the element of
// each listed row for equation e = i - i1 + 1, placed by `mode`. The
// elements are sums in the fill precision, rounded by the caller once all
// sources are in.
void cmww(FillContext& fc, int j, int i1, int i2, std::span<fill_complex> cm, int nr,
          std::span<fill_complex> cw, int nw, int mode);

// Patch interactions, summed like cmww in the fill precision.
// cmws: magnetic field of source segment j for patch equations i1..i2
// (numbered 1, 2 for the first patch of the cell, 3, 4 for the second ...):
// -(H.t2)*sign for the odd and -(H.t1)*sign for the even equation of each
// patch, distributed over the basis functions of fc.list like cmww.
void cmws(FillContext& fc, int j, int i1, int i2, std::span<fill_complex> cm, int nr,
          std::span<fill_complex> cw, int nw, int mode);
// cmsw: electric field along segments i1..i2 of the t1 and t2 currents of
// patches j1..j2 (rows 2(j-j1)+1 and +2 of cm); the four patches around a
// wire end on a surface take their direct field from pcint, and the term of
// the current spreading from that end is added to the basis function of the
// segment in cw (row i - ncw, cell order; for an old segment of a
// Green's-function structure, the row of its connection unknown after the
// new equations). fc.list is overwritten. Modes 0
// and 1. A negative mode (Green's-function fill, fc.list just built by trio
// for segment j1) adds only the connection term of segment j1 when it ends
// on an old patch (one read from the file), at cw(e, u) with e = j1 - i1 + 1,
// u the row of basis function j1 and leading dimension ncw.
void cmsw(FillContext& fc, int j1, int j2, int i1, int i2, std::span<fill_complex> cm,
          std::span<fill_complex> cw, int ncw, int nrow, int mode);
// cmss: magnetic field of patches j1..j2 for patch equations im1..im2,
// stored (not added), with the -1/2, +1/2 of the self patch; an equation
// outside im1..im2 is not stored.
void cmss(FillContext& fc, int j1, int j2, int im1, int im2, std::span<fill_complex> cm, int nrow,
          int mode);

// Matrix row of the basis function of segment j (cell order).
inline int basis_row(const StructureTables& geo, int j) {
  return j + ((j - 1) / geo.n_seg_cell) * 2 * geo.n_patch_cell;
}

}  // namespace kel
