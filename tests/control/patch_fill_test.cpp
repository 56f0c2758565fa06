// Fill of a wire joined to a closed patch box, block by block: blocks whose
// boundaries fall between the two equations of a patch and between the
// wire and the patch equations hold exactly the columns of the in-core
// fill; the connection term in the form of the Green's-function fill.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "solver/matrix/basis.hpp"
#include "solver/matrix/fill.hpp"
#include "tests/control/deck_runner.hpp"
#include "tests/matrix/recording_file.hpp"

namespace kel {
namespace {

using testing::DeckRun;

using test::RecordingFile;

const std::string wire_on_box_deck = "CE\n" + testing::wire_on_box + "GE\nFR 0 1 0 0 299.8\nEX 0 1 1 0 1.\nXQ\nEN\n";

TEST(PatchFill, BlocksSplittingPatchEquationsHoldTheInCoreColumns) {
  const DeckRun d(wire_on_box_deck);
  const StructureTables& g = *d.s->geo;
  ASSERT_EQ(g.n_seg, 3);
  ASSERT_EQ(g.n_patch, 17);  // 9 + 5, the centre patch divided in four
  ASSERT_EQ(g.conn_end1[1], 10005);
  const int neq = g.NEQ();
  Report rep;
  JunctionList list;
  KernelState ks = d.s->kernel;
  FillContext fc{g, ks, list, rep};
  StoragePlan whole;
  whole.matrix_case = 1;
  whole.n_matrix_blocks = 1;
  whole.block_cols = whole.last_block_cols = neq;
  std::vector<complex> m(static_cast<std::size_t>(neq) * neq);
  cmset(fc, whole, SegmentLoads{}, 0, neq, m, 1.0f, 0);
  for (const int width : {2, 5, 8}) {
    SCOPED_TRACE(width);
    StoragePlan plan;
    plan.matrix_case = 3;
    plan.block_cols = width;
    plan.n_matrix_blocks = (neq + width - 1) / width;
    plan.last_block_cols = neq - (plan.n_matrix_blocks - 1) * width;
    RecordingFile file;
    std::vector<complex> block(static_cast<std::size_t>(width) * neq);
    cmset(fc, plan, SegmentLoads{}, 0, neq, block, 1.0f, 0, &file);
    ASSERT_EQ(int(file.records.size()), plan.n_matrix_blocks);
    for (int e = 1; e <= neq; ++e) {
      const std::vector<complex>& rec = file.records[std::size_t((e - 1) / width)];
      const int c = (e - 1) % width;
      for (int r = 1; r <= neq; ++r)
        ASSERT_EQ(rec[std::size_t((r - 1) + c * neq)], m[std::size_t((r - 1) + (e - 1) * neq)])
            << "row " << r << " equation " << e;
    }
  }
}

// The Green's-function form of the connection term (negative mode) adds the
// value the normal fill adds to the basis function of a wire ending on the
// surface, when the patch is an old one.
TEST(PatchFill, ConnectionTermOfTheGreensFunctionFillIsThatOfTheNormalFill) {
  const DeckRun d(wire_on_box_deck);
  StructureTables g = *d.s->geo;
  const int neq = g.NEQ(), p = g.conn_end1[1] - 10000;
  Report rep;
  JunctionList list;
  KernelState ks = d.s->kernel;
  FillContext fc{g, ks, list, rep};
  // normal fill: segment 1 observed, the four patches of its connection
  std::vector<fill_complex> cm(static_cast<std::size_t>(neq) * neq), cw(cm.size());
  cmsw(fc, p, p + 3, 1, 1, cm, cw, 0, neq, place_transposed);
  const fill_complex normal = cw[0];  // basis function 1, equation 1
  ASSERT_GT(std::abs(normal), 0.0);
  // the same patches read from a Green's function file
  g.n_patch_ngf = g.n_patch;
  std::vector<fill_complex> ngf(static_cast<std::size_t>(neq) * neq);
  trio(g, list, rep, 1);
  cmsw(fc, 1, 1, 1, 3, cm, ngf, neq, neq, -1);
  EXPECT_EQ(ngf[0], normal);
  for (std::size_t k = 1; k < ngf.size(); ++k) ASSERT_EQ(ngf[k], fill_complex(0, 0)) << k;
  // a new patch takes no term in this form
  g.n_patch_ngf = p - 1;
  std::fill(ngf.begin(), ngf.end(), fill_complex(0, 0));
  cmsw(fc, 1, 1, 1, 3, cm, ngf, neq, neq, -1);
  EXPECT_EQ(ngf[0], fill_complex(0, 0));
}

}  // namespace
}  // namespace kel
