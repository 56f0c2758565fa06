// Storage plan of the sections a structure adds to a numerical Green's
// function: the case chosen, the blocks and offsets, the printed plan.
#include <gtest/gtest.h>

#include <string>

#include "shared/stop.hpp"
#include "solver/solution/ngf_solution.hpp"

namespace {

using kel::EquationCounts;
using kel::NgfBlocks;

TEST(Fbngf, CasesBlocksAndOffsets) {
  struct Case {
    const char* name;
    int neq, neq2, imat, matrix_case;
    int icasx, b_blocks, b_rows, b_last, cd_blocks, cd_width, cd_last, b_off, c_off, d_off, x_off;
  };
  const Case cases[] = {
      // everything beside the file's matrix
      {"in core", 10, 5, 100, 1, 1, 1, 10, 10, 1, 5, 5, 101, 151, 201, 101},
      {"nothing added", 10, 0, 100, 1, 1, 1, 10, 10, 1, 0, 0, 101, 101, 101, 101},
      // a file of 400 unknowns in case 3 (IMAT = 400 x 163) and 300 added:
      // 2 x 400 x 300 + 300^2 exceeds IRESRV - IMAT and IRESRV, 300^2 does not
      {"file case 3, sections on files", 400, 300, 400 * 163, 3, 3, 2, 278, 122, 3, 119, 62, 1, 1 + 119 * 400,
       1 + 2 * 119 * 400, 400 * 163 + 1},
      // D alone exceeds the room beside a matrix in core
      {"D does not fit", 200, 310, 40000, 1, 4, 1, 200, 200, 3, 128, 54, 40001, 40001 + 128 * 200,
       40001 + 2 * 128 * 200, 40001},
      // the sections fit the whole storage once the file's blocks are on files
      {"file case 3, sections in the whole storage", 400, 80, 400 * 163, 3, 2, 1, 400, 400, 1, 80, 80, 1, 32001,
       64001, 400 * 163 + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EquationCounts eq;
    eq.NEQ = c.neq;
    eq.NEQ2 = c.neq2;
    NgfBlocks nb;
    kel::Report report;
    kel::fbngf(eq, nb, c.imat, c.matrix_case, report);
    EXPECT_EQ(eq.ICASX, c.icasx);
    EXPECT_EQ(nb.ngf_b_blocks, c.b_blocks);
    EXPECT_EQ(nb.ngf_b_rows, c.b_rows);
    EXPECT_EQ(nb.ngf_b_rows_last, c.b_last);
    EXPECT_EQ(nb.ngf_cd_blocks, c.cd_blocks);
    EXPECT_EQ(nb.ngf_cd_width, c.cd_width);
    EXPECT_EQ(nb.ngf_cd_width_last, c.cd_last);
    EXPECT_EQ(eq.ngf_b_offset, c.b_off);
    EXPECT_EQ(eq.ngf_c_offset, c.c_off);
    EXPECT_EQ(eq.ngf_d_offset, c.d_off);
    EXPECT_EQ(eq.ngf_x_offset, c.x_off);
  }
}

TEST(Fbngf, PrintedPlan) {
  EquationCounts eq;
  eq.NEQ = 400;
  eq.NEQ2 = 300;
  NgfBlocks nb;
  kel::Report report;
  kel::fbngf(eq, nb, 400 * 163, 3, report);
  EXPECT_EQ(report.text(),
            "\n\n N.G.F. - NUMBER OF NEW UNKNOWNS IS 300\n"
            " FILE STORAGE FOR NEW MATRIX SECTIONS -  ICASX = 3\n"
            " B FILLED BY ROWS -               NO. BLOCKS =  2   ROWS PER BLOCK =278   ROWS IN LAST BLOCK =122\n"
            " B BY COLUMNS, C AND D BY ROWS -  NO. BLOCKS =  3    R/C PER BLOCK =119    R/C IN LAST BLOCK = 62\n");
  // in core: the count only
  eq.NEQ2 = 0;
  kel::Report quiet;
  kel::fbngf(eq, nb, 100, 1, quiet);
  EXPECT_EQ(quiet.text(), "\n\n N.G.F. - NUMBER OF NEW UNKNOWNS IS   0\n");
}

TEST(Fbngf, InsufficientStorageStopsWithTheCounts) {
  EquationCounts eq;
  eq.NEQ = 200;
  eq.NEQ2 = 10;
  NgfBlocks nb;
  kel::Report report;
  EXPECT_THROW(kel::fbngf(eq, nb, 131000, 1, report), kel::RunStop);
  // IRESRV and IMAT do not fit their five columns
  EXPECT_EQ(report.text(),
            " ERROR - INSUFFICIENT STORAGE FOR INTERACTION  MATRICIES, IRESRV,IMAT,NEQ,NEQ2 =**********  200   10\n");
}

}  // namespace
