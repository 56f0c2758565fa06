// fblock: the five storage cases with their blocking worked by hand, the
// report lines checked against their layouts, the stops, and the
// symmetric-mode tables.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

#include "shared/stop.hpp"
#include "solver/solution/storage_plan.hpp"

namespace {

using kel::complex;
using kel::StoragePlan;
using cd = std::complex<double>;

// (//' MATRIX FILE STORAGE -  NO. BLOCKS=', I5, ' COLUMNS', 'PER BLOCK=', I5,
//  ' COLUMNS IN LAST BLOCK=',I5): two empty records, then the line.
std::string file_line(const char* blocks, const char* cols, const char* last) {
  return std::string("\n\n MATRIX FILE STORAGE -  NO. BLOCKS=") + blocks + " COLUMNSPER BLOCK=" +
         cols + " COLUMNS IN LAST BLOCK=" + last + "\n";
}

struct PlanCase {
  const char* name;
  int nrow, ncol, imax, ireserve, ipsym;
  int matrix_case, n_matrix_blocks, block_cols, last_block_cols;
  int fact_blocks, fact_cols_per_block, fact_cols_last, IMAT;
  std::string report;
};

TEST(Fblock, StorageCasesAndBlocking) {
  const int full = kel::IRESRV, half = kel::ngf_write_reserve;
  const PlanCase cases[] = {
      {"in core, largest square", 362, 362, full, 0, 0,
       1, 1, 362, 362, 0, 0, 0, 362 * 362, ""},
      {"square that just fits the reserved area", 256, 256, full, half, 0,
       1, 1, 256, 256, 0, 0, 0, 65536, ""},
      {"symmetric, exactly the whole area", 256, 512, full, 0, 1,
       2, 1, 256, 256, 0, 0, 0, 131072, ""},
      // 300^2 would fit the whole area, not the half left by the reserve:
      // min(131072/600, 65536/300) = 218 columns, blocks of 218 and 82
      {"reserve sends it to files", 300, 300, full, half, 0,
       3, 2, 218, 82, 2, 218, 82, 300 * 218, file_line("    2", "  218", "   82")},
      // min(131072/800, 65536/400) = 163: blocks 163, 163, 74
      {"files, reserve, three blocks", 400, 400, full, half, 0,
       3, 3, 163, 74, 3, 163, 74, 400 * 163, file_line("    3", "  163", "   74")},
      // min(131072/1000, 131072/500) = 131: blocks 131, 131, 131, 107
      {"files, half the area per block", 500, 500, full, 0, 0,
       3, 4, 131, 107, 4, 131, 107, 500 * 131, file_line("    4", "  131", "  107")},
      // 131072/800 = 163 columns of 800; the 200 x 200 mode blocks fit
      {"symmetric on files, blocks in core", 200, 800, full, 0, 1,
       4, 2, 163, 37, 1, 200, 200, 200 * 200,
       file_line("    2", "  163", "   37") + " SUBMATRICIES FIT IN CORE\n"},
      // 131072/800 = 163 columns, limited to the 100 columns there are;
      // the reserve does not limit the fill blocks
      {"symmetric on files, fill blocks limited to nrow", 100, 800, full, half, 1,
       4, 1, 100, 100, 1, 100, 100, 100 * 100,
       file_line("    1", "  100", "  100") + " SUBMATRICIES FIT IN CORE\n"},
      // 400^2 does not fit: sub-blocks of min(131072/800, 131072/400) = 163
      {"symmetric on files, partitioned", 400, 800, full, 0, -1,
       5, 3, 163, 74, 3, 163, 74, 400 * 163,
       file_line("    3", "  163", "   74") +
           " SUBMATRIX PARTITIONING -  NO. BLOCKS=    3 COLUMNSPER BLOCK=  163 COLUMNS IN LAST "
           "BLOCK=   74\n"},
      // three rotated cells: fill blocks of 131072/1200 = 109 columns; the
      // sub-blocks are 65536/400 = 163 columns under the reserve
      {"partitioned, three cells, reserve", 400, 1200, full, half, -1,
       5, 4, 109, 73, 3, 163, 74, 400 * 163,
       file_line("    4", "  109", "   73") +
           " SUBMATRIX PARTITIONING -  NO. BLOCKS=    3 COLUMNSPER BLOCK=  163 COLUMNS IN LAST "
           "BLOCK=   74\n"},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.name);
    StoragePlan plan;
    plan.fact_blocks = 99;  // left over from an earlier structure
    kel::Report report;
    kel::fblock(c.nrow, c.ncol, c.imax, c.ireserve, c.ipsym, plan, report);
    EXPECT_EQ(plan.matrix_case, c.matrix_case);
    EXPECT_EQ(plan.n_matrix_blocks, c.n_matrix_blocks);
    EXPECT_EQ(plan.block_cols, c.block_cols);
    EXPECT_EQ(plan.last_block_cols, c.last_block_cols);
    EXPECT_EQ(plan.fact_blocks, c.fact_blocks);
    EXPECT_EQ(plan.fact_cols_per_block, c.fact_cols_per_block);
    EXPECT_EQ(plan.fact_cols_last, c.fact_cols_last);
    EXPECT_EQ(plan.IMAT, c.IMAT);
    EXPECT_EQ(report.text(), c.report);
    // every block holds what its count says
    EXPECT_EQ((plan.n_matrix_blocks - 1) * plan.block_cols + plan.last_block_cols, c.nrow);
    if (c.matrix_case >= 3) {
      EXPECT_EQ((plan.fact_blocks - 1) * plan.fact_cols_per_block + plan.fact_cols_last,
                c.matrix_case == 3 ? c.ncol : c.nrow);
    }
  }
}

struct StopCase {
  const char* name;
  int nrow, ncol, imax, ireserve, ipsym;
  std::string report;
};

TEST(Fblock, StopsOnInsufficientStorageAndSymmetryMismatch) {
  const StopCase cases[] = {
      // imax / (2 ncol) = 0: not one column per half of the area
      {"square, no column fits", 600, 600, 1000, 0, 0,
       " ERROR - INSUFFICIENT STORAGE FOR MATRIX  600  600\n"},
      {"square, reserve leaves no column", 100, 100, 4000, 3950, 0,
       " ERROR - INSUFFICIENT STORAGE FOR MATRIX  100  100\n"},
      {"symmetric, no fill column fits", 50, 100, 99, 0, 1,
       " ERROR - INSUFFICIENT STORAGE FOR MATRIX   50  100\n"},
      // one fill column fits, but no sub-block column in the 200 values
      // left by the reserve: the file line is printed first
      {"symmetric, no factorisation column fits", 300, 600, 1000, 800, 1,
       file_line("  300", "    1", "    1") +
           " ERROR - INSUFFICIENT STORAGE FOR MATRIX  300  600\n"},
      {"cells do not divide the equations", 3, 7, kel::IRESRV, 0, -1,
       " SYMMETRY ERROR - NROW,NCOL=    3    7\n"},
      {"no equations in a cell", 0, 4, kel::IRESRV, 0, 1,
       " SYMMETRY ERROR - NROW,NCOL=    0    4\n"},
      // beyond the 16 cells of the mode table (checked, not overrun)
      {"more cells than the mode table holds", 2, 34, kel::IRESRV, 0, -1,
       " SYMMETRY ERROR - NROW,NCOL=    2   34\n"},
      // plane symmetry of 2, 4 or 8 cells only; stops without a message
      {"plane symmetry with 3 cells", 4, 12, kel::IRESRV, 0, 1, ""},
      {"plane symmetry with 6 cells", 4, 24, kel::IRESRV, 0, 2, ""},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    StoragePlan plan;
    kel::Report report;
    EXPECT_THROW(kel::fblock(c.nrow, c.ncol, c.imax, c.ireserve, c.ipsym, plan, report),
                 kel::RunStop);
    EXPECT_EQ(report.text(), c.report);
  }
}

TEST(SymmetryModes, RotationalThreeCells) {
  kel::SymmetryModes sm;
  kel::set_symmetry_modes(sm, 3, -1);
  const double t = 2 * M_PI / 3;
  const cd want[3][3] = {{1, 1, 1},
                         {1, std::polar(1.0, t), std::polar(1.0, 2 * t)},
                         {1, std::polar(1.0, 2 * t), std::polar(1.0, 4 * t)}};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j)
      EXPECT_LT(std::abs(cd(sm(i, j)) - want[i - 1][j - 1]), 1e-6) << i << "," << j;
}

TEST(SymmetryModes, PlaneFourCellsIsSylvesterHadamard) {
  kel::SymmetryModes sm;
  kel::set_symmetry_modes(sm, 4, 2);
  const float want[4][4] = {{1, 1, 1, 1}, {1, -1, 1, -1}, {1, 1, -1, -1}, {1, -1, -1, 1}};
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j) EXPECT_EQ(sm(i, j), complex(want[i - 1][j - 1], 0));
}

TEST(SymmetryModes, RowsAreOrthogonalSoTheModeTransformInverts) {
  // sum_k S(m, k) conj(S(n, k)) = p delta(m, n): the forward transform
  // (1/p, conjugate) undoes the inverse one. The phases (i-1)(j-1) 2pi/p
  // are formed in single precision, up to 15 * 15 * 2pi/16 = 132 rad for 16
  // cells, so the sums are exact to some 1e-5 only.
  struct Case { int p, flag; };
  for (const Case c : {Case{2, 1}, Case{4, 1}, Case{8, 2}, Case{2, -1}, Case{5, -1}, Case{16, -1}}) {
    SCOPED_TRACE(c.p);
    kel::SymmetryModes sm;
    kel::set_symmetry_modes(sm, c.p, c.flag);
    for (int m = 1; m <= c.p; ++m)
      for (int n = 1; n <= c.p; ++n) {
        cd s = 0;
        for (int k = 1; k <= c.p; ++k) s += cd(sm(m, k)) * std::conj(cd(sm(n, k)));
        EXPECT_LT(std::abs(s - cd(m == n ? c.p : 0)), 5e-5) << m << "," << n;
      }
  }
}

TEST(Fblock, SymmetricCasesSetTheModeTable) {
  StoragePlan plan;
  kel::Report report;
  kel::fblock(10, 80, kel::IRESRV, 0, 1, plan, report);  // 8 cells in core
  EXPECT_EQ(plan.matrix_case, 2);
  EXPECT_EQ(plan.symmetry_modes(8, 8), complex(-1, 0));  // parity of three reflections
  EXPECT_EQ(plan.symmetry_modes(8, 1), complex(1, 0));
  kel::fblock(100, 1200, kel::IRESRV, kel::ngf_write_reserve, -1, plan, report);  // 12 cells, files
  EXPECT_EQ(plan.matrix_case, 4);
  EXPECT_LT(std::abs(cd(plan.symmetry_modes(2, 7)) - cd(-1, 0)), 1e-6);  // half a turn
}

}  // namespace
