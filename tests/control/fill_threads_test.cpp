// The matrix fill shared among threads against the fill on one thread: the
// stored elements bit for bit, in core and block by block to file, and the
// integration notes line for line, for wires with loads and junctions, a
// perfect and a reflection-coefficient ground, the extended kernel, wires
// on patches, a structure of symmetric cells, the Sommerfeld ground, and
// integrations that fail at every step.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "shared/threads.hpp"
#include "solver/matrix/basis.hpp"
#include "solver/matrix/fill.hpp"
#include "tests/control/deck_runner.hpp"
#include "tests/ground_grid.hpp"
#include "tests/matrix/recording_file.hpp"

namespace kel {
namespace {

namespace fs = std::filesystem;
using testing::DeckRun;

using test::RecordingFile;

// One fill of the deck's structure at its last frequency: the stored
// values (in core, or the file records one after another) and the report.
struct Fill {
  std::vector<complex> values;
  std::string report;
};

Fill fill(const DeckRun& d, const StoragePlan& plan) {
  const Session& s = *d.s;
  Report rep;
  JunctionList list;
  KernelState ks = s.kernel;  // the ground of the frequency; the Sommerfeld state is the session's
  FillContext fc{*s.geo, ks, list, rep};
  const int nrow = s.geo->NEQ();
  std::vector<complex> block(static_cast<std::size_t>(plan.block_cols) * nrow);
  RecordingFile file;
  cmset(fc, plan, s.loads, s.run.ld.load_count, nrow, block, s.run.far_approx_distance, s.run.extended_kernel,
        plan.matrix_case > 2 ? &file : nullptr);
  Fill f{plan.matrix_case > 2 ? std::vector<complex>{} : block, rep.text()};
  for (const auto& r : file.records) f.values.insert(f.values.end(), r.begin(), r.end());
  return f;
}

bool same_bits(const std::vector<complex>& a, const std::vector<complex>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(complex)) == 0;
}

struct Case {
  const char* what;
  std::string deck;
  bool sommerfeld = false;
};

const std::string at_300 = "FR 0 1 0 0 299.8\nEX 0 1 1 0 1.\nXQ\nEN\n";

const Case cases[] = {
    {"wires, junctions and loads",
     "CE\nGW 1 24 0. 0. -.5 0. 0. .5 .002\nGW 2 12 0. 0. 0. .4 0. 0. .002\nGW 3 9 0. 0. .5 0. .3 .5 .001\nGE\n"
     "LD 0 1 3 5 50. 1.E-6 1.E-12\nLD 4 2 1 12 10. 5.\n" + at_300},
    {"perfect ground, extended kernel",
     "CE\nGW 1 30 0. 0. .01 0. 0. .7 .02\nGW 2 20 0. 0. .7 .5 0. .7 .02\nGE 1\nEK\n" + at_300},
    {"reflection-coefficient ground", "CE\nGW 1 40 -.5 0. .1 .5 0. .12 .001\nGE 1\nGN 0 0 0 0 10. .01\n" + at_300},
    {"wire on a patch box", "CE\n" + testing::wire_on_box + "GE\n" + at_300},
    {"symmetric cells of wires and patches", "CE\n" + testing::box_quarter + "GE\n" + at_300},
    // a filament a millionth of a wavelength beside another: the integrals
    // over the segments beside each centre fail at the finest division
    {"integrations failing at every step",
     "CE\nGW 1 5 0. 0. -.25 0. 0. .25 1.E-7\nGW 2 5 1.E-6 0. -.24 1.E-6 0. .26 1.E-7\nGE\n" + at_300},
    {"Sommerfeld ground",
     "CE\nGW 1 30 -.25 0. .02 .25 0. .02 .001\nGW 2 10 .25 0. .02 .25 0. .2 .001\nGE 1\nGN 2 0 0 0 10. .01\n" +
         at_300,
     true},
};

class FillThreads : public ::testing::TestWithParam<Case> {
 protected:
  void TearDown() override {
    set_thread_count(0);
    set_fill_pairs_per_thread(0);
  }
};

TEST_P(FillThreads, SameBitsAndNotesOnAnyNumberOfThreads) {
  const Case& c = GetParam();
  testing::ScratchDir dir("fill_threads");
  const fs::path old = fs::current_path();
  if (c.sommerfeld) {
    testing::run_kelgrid(dir.path, "10. 0.01 299.8");
    fs::current_path(dir.path);
  }
  const DeckRun d(c.deck);
  if (c.sommerfeld) fs::current_path(old);
  const StructureTables& g = *d.s->geo;
  const int neq = g.NEQ();
  ASSERT_GE(neq, 10);
  const StoragePlan in_core = d.s->storage;
  ASSERT_LE(in_core.matrix_case, 2);
  ASSERT_EQ(in_core.n_matrix_blocks, 1);
  // to file in blocks of 7 equations: pieces of a block of two threads
  // split the wire and the patch equations and the two of a patch
  StoragePlan on_file = in_core;
  on_file.matrix_case = in_core.matrix_case == 1 ? 3 : 4;
  on_file.block_cols = 7;
  on_file.n_matrix_blocks = (g.cell_neq() + 6) / 7;
  on_file.last_block_cols = g.cell_neq() - (on_file.n_matrix_blocks - 1) * 7;

  set_thread_count(1);
  const Fill one = fill(d, in_core), one_file = fill(d, on_file);
  if (std::string(c.what).find("failing") != std::string::npos) {
    EXPECT_NE(one.report.find(" MORE POINTS, NOT LISTED"), std::string::npos) << one.report;
  }
  const int all = static_cast<int>(std::max(3u, std::thread::hardware_concurrency()));
  set_fill_pairs_per_thread(1);  // share even these small structures
  for (const int threads : {1, 2, all}) {
    SCOPED_TRACE(threads);
    set_thread_count(threads);
    const Fill f = fill(d, in_core), ff = fill(d, on_file);
    EXPECT_TRUE(same_bits(f.values, one.values));
    EXPECT_EQ(f.report, one.report);
    EXPECT_TRUE(same_bits(ff.values, one_file.values));
    EXPECT_EQ(ff.report, one_file.report);
  }
}

INSTANTIATE_TEST_SUITE_P(Structures, FillThreads, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& i) { return "case" + std::to_string(i.index); });

}  // namespace
}  // namespace kel
