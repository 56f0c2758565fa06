// Numerical Green's function decks: a structure saved by WG and read back by
// GF, with new wires added, must give the currents, impedances and patterns
// of the whole structure solved directly; the framed summary; the stops.
// Reals on the cards carry a decimal point (a real without one has four
// implied decimals).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "shared/stop.hpp"
#include "solver/solution/ngf_file.hpp"
#include "shared/ground_grid_file.hpp"
#include "tests/control/deck_runner.hpp"
#include "tests/ground_grid.hpp"
#include "tests/report_text.hpp"
#include "tests/scratch_env.hpp"

namespace kel {
namespace {

namespace fs = std::filesystem;
using testing::far_field_magnitude;
using testing::lines_of;

// A whole deck run in the test process; a stop is recorded, not thrown.
struct DeckCase {
  Deck deck;
  Report report;
  std::unique_ptr<Session> s;
  bool stopped = false;
  explicit DeckCase(const std::string& text) : deck(text), s(std::make_unique<Session>(deck, report)) {
    try {
      run_deck(*s);
    } catch (const RunStop&) {
      stopped = true;
    }
  }
  const std::string& text() const { return report.text(); }
  complex current(int i) const { return s->sol->currents[i - 1] * s->seq.wavelength; }
  complex impedance() const { return s->sol->network.input_impedance; }
};

// Every test in a directory of its own: unit 20 is FOR020.DAT in the
// current directory.
class NgfDeck : public ::testing::Test {
 protected:
  void SetUp() override {
    here_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("kel_ngfdeck_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(here_);
    fs::remove_all(dir_);
  }
  fs::path here_, dir_;
};

// One structure split into an old part (saved, then read back) and a new
// part, and the same structure in one deck.
struct Split {
  const char* name;
  std::string old_geometry;  // geometry cards of the old part
  std::string ge;            // the GE card of both decks
  std::string old_program;   // program cards in force when the file is written
  std::string new_geometry;  // geometry cards after GF
  std::string new_program;   // program cards of the solution (no FR, GN)
  std::string direct_loads;  // the load cards of the whole structure in one group
  bool free_space = true;
};

const std::string head = "CM ngf\nCE\n";

std::string old_deck(const Split& c) { return head + c.old_geometry + c.ge + c.old_program + "WG\nEN\n"; }
std::string ngf_deck(const Split& c) { return head + "GF 0\n" + c.new_geometry + c.ge + c.new_program + "XQ\nEN\n"; }
std::string direct_deck(const Split& c) {
  // the old program cards without their loads, then all loads, then the rest
  std::string program;
  for (const std::string& line : lines_of(c.old_program))
    if (line.rfind("LD", 0) != 0) program += line + "\n";
  program += c.direct_loads;
  for (const std::string& line : lines_of(c.new_program))
    if (line.rfind("LD", 0) != 0) program += line + "\n";
  return head + c.old_geometry + c.new_geometry + c.ge + program + "XQ\nEN\n";
}

double rel(complex a, complex b) { return std::abs(a - b) / std::abs(b); }

// The storage area lowered (KELVANE_CORE_ELEMENTS) for the life of the
// object; 0 leaves the full area.
class CoreElements {
 public:
  explicit CoreElements(int values)
      : env_("KELVANE_CORE_ELEMENTS", values > 0 ? std::to_string(values).c_str() : nullptr) {}

 private:
  testing::ScopedEnv env_;
};

// Saves the old part, extends it after GF and solves the whole structure
// directly: the same segment currents, impedance, patterns and losses, to
// single precision. matrix_case: the storage of the file's matrix; icasx:
// the storage of the new sections. Returns the worst current difference
// (relative to the largest current) and the impedance difference.
struct Agreement {
  double current = 0, impedance = 0;
  int b_blocks = 0, cd_blocks = 0;  // blocking of the new sections
};
// core_write, core_read: the storage area of the run that writes the file
// and of the run that reads it (0: the full area); the direct solve has the
// full area.
Agreement expect_same_as_direct(const Split& c, const std::string& direct_text, int matrix_case, int icasx,
                                double tolerance = 2e-5, int core_write = 0, int core_read = 0) {
  Agreement out;
  auto run_with = [](int core, const std::string& deck) {
    CoreElements area(core);
    return std::make_unique<DeckCase>(deck);
  };
  const std::unique_ptr<DeckCase> old_run = run_with(core_write, old_deck(c));
  EXPECT_FALSE(old_run->stopped) << old_run->text();
  if (old_run->stopped) return out;
  EXPECT_TRUE(fs::exists("FOR020.DAT"));
  const std::unique_ptr<DeckCase> ngf_run = run_with(core_read, ngf_deck(c));
  const DeckCase& ngf = *ngf_run;
  EXPECT_FALSE(ngf.stopped) << ngf.text();
  DeckCase direct(direct_text);
  EXPECT_FALSE(direct.stopped) << direct.text();
  if (ngf.stopped || direct.stopped) return out;
  EXPECT_GT(ngf.s->eq.NEQ2, 0);
  EXPECT_EQ(ngf.s->eq.ICASX, icasx);
  EXPECT_EQ(ngf.s->storage.matrix_case, matrix_case);
  out.b_blocks = ngf.s->ngf_blocks.ngf_b_blocks;
  out.cd_blocks = ngf.s->ngf_blocks.ngf_cd_blocks;

  const int n = direct.s->geo->n_seg;
  EXPECT_EQ(ngf.s->geo->n_seg, n);
  if (ngf.s->geo->n_seg != n) return out;
  real largest = 0;
  for (int i = 1; i <= n; ++i) largest = std::max(largest, std::abs(direct.current(i)));
  real worst = 0;
  for (int i = 1; i <= n; ++i) worst = std::max(worst, std::abs(ngf.current(i) - direct.current(i)) / largest);
  EXPECT_LT(worst, tolerance);
  out.current = worst;
  out.impedance = rel(ngf.impedance(), direct.impedance());
  EXPECT_LT(out.impedance, tolerance);
  if (c.free_space) {
    for (double th : {0.3, 1.2, 2.0})
      for (double ph : {0.0, 1.0, 2.5}) {
        const double a = far_field_magnitude(*ngf.s, th, ph), b = far_field_magnitude(*direct.s, th, ph);
        EXPECT_NEAR(a / far_field_magnitude(*direct.s, 1.5708, 0.0), b / far_field_magnitude(*direct.s, 1.5708, 0.0),
                    tolerance);
      }
  }
  // the old loads count in the power budget, and the loading table says
  // where they are
  EXPECT_NEAR(ngf.s->seq.structure_loss, direct.s->seq.structure_loss,
              tolerance * std::max(1e-30f, direct.s->seq.structure_loss));
  const bool old_loads = c.old_program.find("LD") != std::string::npos;
  EXPECT_EQ(testing::count_of(ngf.text(), "LOADING ONLY IN N.G.F. SECTION"), old_loads ? 1 : 0);
  // a connected old segment carries the amplitude of its new basis function
  for (int k = 1; k <= ngf.s->geo->n_ngf_conn_segs; ++k) {
    const int seg = ngf.s->geo->ngf_conn_segs[k];
    EXPECT_LT(std::abs(ngf.current(seg) - direct.current(seg)) / largest, tolerance) << "segment " << seg;
  }
  return out;
}

TEST_F(NgfDeck, OldPartFromTheFilePlusNewWiresSolvesTheWholeStructure) {
  const std::string dipole9 = "GW 1 9 0. 0. -0.25 0. 0. 0.25 0.001\n";
  const std::string bent = "GW 2 5 0. 0. 0.25 0.2 0. 0.35 0.001\n";
  const Split cases[] = {
      {"a bent wire on one end, not at one wavelength", dipole9, "GE 0\n", "FR 0 1 0 0 150.\n", bent,
       "EX 0 1 5 0 1.\n", ""},
      {"wires on both ends, source on a new wire", dipole9, "GE 0\n", "FR 0 1 0 0 299.8\n",
       bent + "GW 3 4 0. 0. -0.25 0. 0.15 -0.3 0.001\n", "EX 0 3 2 0 1.\n", ""},
      {"a T at the middle joins two old segments",
       "GW 1 8 0. 0. -0.25 0. 0. 0.25 0.001\n", "GE 0\n", "FR 0 1 0 0 299.8\n",
       "GW 2 4 0. 0. 0. 0.2 0. 0. 0.001\n", "EX 0 1 2 0 1.\n", ""},
      {"an old structure with loads, one of them on a joined segment", dipole9, "GE 0\n",
       "FR 0 1 0 0 299.8\nLD 0 1 3 3 50.\nLD 0 1 9 9 20. 1.E-8\n", bent, "EX 0 1 5 0 1.\n",
       "LD 0 1 3 3 50.\nLD 0 1 9 9 20. 1.E-8\n"},
      {"a transmission line from an old to a new segment", dipole9, "GE 0\n", "FR 0 1 0 0 299.8\n", bent,
       "TL 1 2 2 4 50. 0. 0. 0. 0. 0.\nEX 0 1 5 0 1.\n", ""},
      {"loads on the new wire", dipole9, "GE 0\n", "FR 0 1 0 0 299.8\n", bent,
       "LD 0 2 2 3 30. 0. 1.E-12\nEX 0 1 5 0 1.\n", "LD 0 2 2 3 30. 0. 1.E-12\n"},
      {"a symmetric old structure", "GW 1 5 0.1 0. -0.25 0.1 0. 0.25 0.001\nGX 1 100\n", "GE 0\n",
       "FR 0 1 0 0 299.8\n", "GW 3 4 0.1 0. 0.25 0.3 0. 0.25 0.001\n", "EX 0 1 3 0 1.\n", ""},
      {"four rotated cells", "GW 1 5 0.1 0. -0.25 0.1 0. 0.25 0.001\nGR 1 4\n", "GE 0\n", "FR 0 1 0 0 299.8\n",
       "GW 5 3 0.1 0. 0.25 0.1 0.15 0.3 0.001\n", "EX 0 5 2 0 1.\n", ""},
      {"a new wire that touches nothing", dipole9, "GE 0\n", "FR 0 1 0 0 299.8\n",
       "GW 2 9 0.15 0. -0.24 0.15 0. 0.24 0.001\n", "EX 0 1 5 0 1.\n", ""},
      {"an old monopole on a perfect ground", "GW 1 6 0. 0. 0. 0. 0. 0.25 0.001\n", "GE 1\n",
       "FR 0 1 0 0 299.8\nGN 1\n", "GW 2 4 0. 0. 0.25 0.2 0. 0.25 0.001\n", "EX 0 1 1 0 1.\n", "", false},
      {"an old dipole over a reflecting ground", "GW 1 7 -0.2 0. 0.3 0.2 0. 0.3 0.001\n", "GE -1\n",
       "FR 0 1 0 0 299.8\nGN 0 0 0 0 10. 0.01\n", "GW 2 3 0.2 0. 0.3 0.2 0. 0.45 0.001\n", "EX 0 1 4 0 1.\n", "",
       false},
  };
  // The symmetric cases written out without symmetry for the direct deck.
  auto direct_text = [&](const Split& c) {
    Split d = c;
    if (c.old_geometry.find("GX") != std::string::npos)
      d.old_geometry = "GW 1 5 0.1 0. -0.25 0.1 0. 0.25 0.001\nGW 2 5 -0.1 0. -0.25 -0.1 0. 0.25 0.001\n";
    if (c.old_geometry.find("GR") != std::string::npos)
      d.old_geometry =
          "GW 1 5 0.1 0. -0.25 0.1 0. 0.25 0.001\nGW 2 5 0. 0.1 -0.25 0. 0.1 0.25 0.001\n"
          "GW 3 5 -0.1 0. -0.25 -0.1 0. 0.25 0.001\nGW 4 5 0. -0.1 -0.25 0. -0.1 0.25 0.001\n";
    return direct_deck(d);
  };
  for (const Split& c : cases) {
    SCOPED_TRACE(c.name);
    // the symmetric files hold their mode blocks (storage case 2)
    const bool symmetric =
        c.old_geometry.find("GX") != std::string::npos || c.old_geometry.find("GR") != std::string::npos;
    expect_same_as_direct(c, direct_text(c), symmetric ? 2 : 1, 1);
  }
}

// A closed box of 14 patches, 0.3 by 0.3 by 0.2 m, its top face at z = 0
// (nine patches, the centre one at the origin), shifted by dx along x.
std::string patch_box(double dx) {
  auto x = [dx](double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.3f", v + dx);
    return std::string(b);
  };
  return "SM 3 3 " + x(-.15) + " -.15 0. " + x(.15) + " -.15 0.\nSC 0 0 " + x(.15) + " .15 0.\n" +
         "SM 1 1 " + x(-.15) + " -.15 -.2 " + x(-.15) + " .15 -.2\nSC 0 0 " + x(.15) + " .15 -.2\n" +
         "SM 1 1 " + x(.15) + " -.15 -.2 " + x(.15) + " .15 -.2\nSC 0 0 " + x(.15) + " .15 0.\n" +
         "SM 1 1 " + x(-.15) + " -.15 -.2 " + x(-.15) + " -.15 0.\nSC 0 0 " + x(-.15) + " .15 0.\n" +
         "SM 1 1 " + x(-.15) + " .15 -.2 " + x(-.15) + " .15 0.\nSC 0 0 " + x(.15) + " .15 0.\n" +
         "SM 1 1 " + x(-.15) + " -.15 -.2 " + x(.15) + " -.15 -.2\nSC 0 0 " + x(.15) + " -.15 0.\n";
}

TEST_F(NgfDeck, PatchesOldAndNewSolveTheWholeStructure) {
  const std::string box = patch_box(0.0);
  const std::string fr = "FR 0 1 0 0 299.8\n";
  const Split cases[] = {
      {"new patches beside an old dipole", "GW 1 9 0.3 0. -0.25 0.3 0. 0.25 0.001\n", "GE 0\n", fr, box,
       "EX 0 1 5 0 1.\n", ""},
      {"an old wire standing on a new box", "GW 1 3 0. 0. 0. 0. 0. 0.2 0.001\n", "GE 0\n", fr, box,
       "EX 0 1 1 0 1.\n", ""},
      {"a new wire on an old box", box, "GE 0\n", fr, "GW 1 3 0. 0. 0. 0. 0. 0.2 0.001\n", "EX 0 1 1 0 1.\n", ""},
      {"a new wire on top of an old wire on an old box", "GW 1 1 0. 0. 0. 0. 0. 0.2 0.001\n" + box, "GE 0\n", fr,
       "GW 2 2 0. 0. 0.2 0.1 0. 0.3 0.001\n", "EX 0 1 1 0 1.\n", ""},
      {"a second box beside an old wire on an old box", "GW 1 3 0. 0. 0. 0. 0. 0.2 0.001\n" + box, "GE 0\n", fr,
       patch_box(0.5), "EX 0 1 1 0 1.\n", ""},
      {"a new wire on an old box beside an old wire, loaded", "GW 1 5 0.3 0. -0.2 0.3 0. 0.2 0.001\n" + box,
       "GE 0\n", fr + "LD 0 1 2 2 40.\n", "GW 2 3 0. 0. 0. 0. 0. 0.2 0.001\n", "EX 0 2 1 0 1.\n",
       "LD 0 1 2 2 40.\n"},
  };
  // old segments and old patches that the new elements touch
  const int joined_segments[] = {0, 1, 0, 1, 0, 0};
  const int joined_patches[] = {0, 0, 1, 0, 0, 1};
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Split& c = cases[k];
    SCOPED_TRACE(c.name);
    {
      DeckCase old_run(old_deck(c));
      DeckCase ngf(ngf_deck(c));
      ASSERT_FALSE(ngf.stopped) << ngf.text();
      EXPECT_EQ(ngf.s->geo->n_ngf_conn_segs, joined_segments[k]);
      EXPECT_EQ(ngf.s->geo->n_ngf_conn_patches, joined_patches[k]);
    }
    const Agreement a = expect_same_as_direct(c, direct_deck(c), 1, 1);
    std::printf("[ agreement ] %s: currents %.2e, impedance %.2e\n", c.name, a.current, a.impedance);
  }
}

// The Sommerfeld grids go into the file and count as read after GF: the
// extended structure runs without fort.21 and agrees with the direct solve.
TEST_F(NgfDeck, AnOldStructureOnASommerfeldGroundCarriesItsGrid) {
  testing::run_kelgrid(dir_, "10. 0.01 299.8");
  const Split c{"an old dipole over a Sommerfeld ground, a wire added at one end",
                "GW 1 7 -0.2 0. 0.1 0.2 0. 0.1 0.001\n",
                "GE -1\n",
                "FR 0 1 0 0 299.8\nGN 2 0 0 0 10. 0.01\n",
                "GW 2 3 0.2 0. 0.1 0.2 0.1 0.2 0.001\n",
                "EX 0 1 4 0 1.\n",
                "",
                false};
  GroundGridFile grid;
  ASSERT_EQ(read_grid_file("fort.21", grid), "");
  {
    DeckCase old_run(old_deck(c));
    ASSERT_FALSE(old_run.stopped) << old_run.text();
  }
  const std::string text = testing::read_file("FOR020.DAT");
  NgfFile f;
  ASSERT_EQ(decode_ngf_file(std::vector<unsigned char>(text.begin(), text.end()), f), "");
  ASSERT_EQ(f.ground_model, 2);
  std::array<unsigned char, GroundGridFile::payload_bytes> want{}, got{};
  encode_grid_payload(grid, want);
  encode_grid_payload(f.grid, got);
  EXPECT_EQ(got, want);

  // without fort.21 the extended structure still runs, on the file's grids
  fs::rename("fort.21", "fort.21.kept");
  DeckCase ngf(ngf_deck(c));
  ASSERT_FALSE(ngf.stopped) << ngf.text();
  EXPECT_EQ(testing::count_of(ngf.text(), "FINITE GROUND.  SOMMERFELD SOLUTION"), 2);  // summary and environment
  fs::rename("fort.21.kept", "fort.21");
  DeckCase direct(direct_deck(c));
  ASSERT_FALSE(direct.stopped) << direct.text();
  const int n = direct.s->geo->n_seg;
  real largest = 0, worst = 0;
  for (int i = 1; i <= n; ++i) largest = std::max(largest, std::abs(direct.current(i)));
  for (int i = 1; i <= n; ++i) worst = std::max(worst, std::abs(ngf.current(i) - direct.current(i)) / largest);
  EXPECT_LT(worst, 2e-5f);
  EXPECT_LT(rel(ngf.impedance(), direct.impedance()), 2e-5);
  std::printf("[ agreement ] Sommerfeld ground: currents %.2e, impedance %.2e\n", worst,
              rel(ngf.impedance(), direct.impedance()));
  // and the whole agreement check with fort.21 present, in core and with
  // the file's matrix and the new sections on files
  expect_same_as_direct(c, direct_deck(c), 1, 1);
  const Agreement a = expect_same_as_direct(c, direct_deck(c), 3, 3, 2e-5, 30, 40);
  EXPECT_EQ(a.b_blocks, 2);
  EXPECT_EQ(a.cd_blocks, 2);
  std::printf("[ agreement ] Sommerfeld ground, on files: currents %.2e, impedance %.2e\n", a.current, a.impedance);
}

// The file's matrix in every storage case and the new sections in every
// storage case, reached by lowering the storage area of the writing and of
// the reading run.
TEST_F(NgfDeck, EveryStorageOfTheFileAndOfTheNewSectionsSolvesTheWholeStructure) {
  const std::string fr = "FR 0 1 0 0 299.8\n";
  // NEQ 5, NEQ2 13 (a long wire on one end of a dipole)
  const Split plain{"plain", "GW 1 5 0. 0. -0.25 0. 0. 0.25 0.001\n", "GE 0\n", fr,
                    "GW 2 12 0. 0. 0.25 0.6 0. 0.35 0.001\n", "EX 0 1 3 0 1.\n", ""};
  // two cells of 5, NEQ2 9
  const Split mirrored{"mirrored", "GW 1 5 0.1 0. -0.25 0.1 0. 0.25 0.001\nGX 1 100\n", "GE 0\n", fr,
                       "GW 3 8 0.1 0. 0.25 0.5 0. 0.25 0.001\n", "EX 0 1 3 0 1.\n", ""};
  const std::string mirrored_direct = direct_deck(Split{
      "", "GW 1 5 0.1 0. -0.25 0.1 0. 0.25 0.001\nGW 2 5 -0.1 0. -0.25 -0.1 0. 0.25 0.001\n", "GE 0\n", fr,
      mirrored.new_geometry, mirrored.new_program, ""});
  // NEQ 28 of patches, NEQ2 13 (row blocks that split a patch's equations)
  const Split box{"box", patch_box(0.0), "GE 0\n", fr, "GW 1 3 0. 0. 0. 0. 0. 0.2 0.001\n", "EX 0 1 1 0 1.\n", ""};
  // NEQ 35, NEQ2 3 (a connected old segment on an old patch, reordering)
  const Split wire_on_box{"wire on box", "GW 1 1 0. 0. 0. 0. 0. 0.2 0.001\n" + patch_box(0.0), "GE 0\n", fr,
                          "GW 2 2 0. 0. 0.2 0.1 0. 0.3 0.001\n", "EX 0 1 1 0 1.\n", ""};
  // the same with old loads, one of them on the joined end segment
  const std::string loads = "LD 0 1 5 5 50.\nLD 0 1 2 2 20. 1.E-8\n";
  const Split loaded{"loaded", plain.old_geometry, "GE 0\n", fr + loads, plain.new_geometry, plain.new_program, loads};
  // four rotated cells of 41 (patches and a wire), a wire added on top of
  // the wire of cell 1: NEQ 164, NEQ2 3 (short wire) or 45 (long wire)
  const Split rotated{"rotated patches", testing::box_quarter, "GE 0\n", fr,
                      "GW 5 2 .225 .225 .2 .225 .225 .35 .001\n", "EX 0 1 1 0 1.\n", ""};
  const Split rotated_long{"rotated patches, long wire", testing::box_quarter, "GE 0\n", fr,
                           "GW 5 44 .225 .225 .2 .225 .225 1.2 .001\n", "EX 0 1 1 0 1.\n", ""};
  struct Case {
    const Split* split;
    std::string direct;
    int core_write, core_read;  // storage areas (0: the full area)
    int matrix_case, icasx;
    int b_blocks, cd_blocks;  // row blocks of B, equation blocks of C and D
  };
  const Case cases[] = {
      {&plain, direct_deck(plain), 0, 250, 1, 3, 1, 2},
      {&plain, direct_deck(plain), 0, 80, 1, 4, 2, 7},
      {&plain, direct_deck(plain), 30, 0, 3, 1, 1, 1},
      {&plain, direct_deck(plain), 30, 300, 3, 2, 1, 1},
      {&plain, direct_deck(plain), 30, 200, 3, 3, 1, 2},
      {&plain, direct_deck(plain), 30, 100, 3, 4, 1, 5},
      {&mirrored, mirrored_direct, 0, 200, 2, 3, 1, 2},
      {&mirrored, mirrored_direct, 0, 100, 2, 4, 3, 9},
      {&mirrored, mirrored_direct, 60, 0, 4, 1, 1, 1},
      {&mirrored, mirrored_direct, 60, 270, 4, 2, 1, 1},
      {&mirrored, mirrored_direct, 60, 150, 4, 3, 1, 2},
      {&mirrored, mirrored_direct, 40, 0, 5, 1, 1, 1},
      {&mirrored, mirrored_direct, 40, 70, 5, 4, 2, 5},
      {&box, direct_deck(box), 400, 500, 3, 3, 2, 2},
      {&box, direct_deck(box), 400, 1000, 3, 2, 1, 1},
      {&box, direct_deck(box), 0, 884, 1, 4, 6, 13},
      {&wire_on_box, direct_deck(wire_on_box), 0, 1375, 1, 3, 2, 2},
      {&loaded, direct_deck(loaded), 30, 200, 3, 3, 1, 2},
      {&loaded, direct_deck(loaded), 30, 100, 3, 4, 1, 5},
      {&rotated, direct_deck(rotated), 12000, 2000, 4, 3, 1, 3},
      {&rotated, direct_deck(rotated), 3000, 2000, 5, 2, 1, 1},
      {&rotated_long, direct_deck(rotated_long), 0, 0, 2, 1, 1, 1},
      {&rotated_long, direct_deck(rotated_long), 0, 8000, 2, 4, 10, 15},
      {&rotated_long, direct_deck(rotated_long), 12000, 1900, 4, 4, 5, 45},
      {&rotated_long, direct_deck(rotated_long), 3000, 1800, 5, 4, 5, 45},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.split->name) + ", file storage case " + std::to_string(c.matrix_case) +
                             ", ICASX " + std::to_string(c.icasx);
    SCOPED_TRACE(name);
    const Agreement a =
        expect_same_as_direct(*c.split, c.direct, c.matrix_case, c.icasx, 2e-5, c.core_write, c.core_read);
    EXPECT_EQ(a.b_blocks, c.b_blocks);
    EXPECT_EQ(a.cd_blocks, c.cd_blocks);
    std::printf("[ agreement ] %s: currents %.2e, impedance %.2e\n", name.c_str(), a.current, a.impedance);
  }
}

TEST_F(NgfDeck, ExampleDeckSavesAndExtendsInOneRun) {
  DeckCase example(testing::example_deck("ngf_dipole.deck"));
  ASSERT_FALSE(example.stopped) << example.text();
  DeckCase direct(head +
                  "GW 1 9 0. 0. -0.25 0. 0. 0.25 0.001\nGW 2 5 0. 0. 0.25 0.2 0. 0.35 0.001\nGE 0\n"
                  "FR 0 1 0 0 299.8\nEX 0 1 5 0 1.\nXQ\nEN\n");
  EXPECT_EQ(example.s->eq.NEQ2, 6);
  EXPECT_LT(rel(example.impedance(), direct.impedance()), 2e-5);
}

// The file read and nothing added: no fill, no factorisation, and exactly
// the solution of the run that wrote the file (the same factors, in core
// or on the scratch units) and, in core, of the structure solved directly.
TEST_F(NgfDeck, NothingAddedSolvesWithTheFilesFactorsAlone) {
  struct Case {
    const char* name;
    std::string geometry, source;
    int core_write;  // storage area of the writing run (0: the full area)
    int matrix_case;
  };
  const std::string dipole = "GW 1 11 0. 0. -0.25 0. 0. 0.25 0.001\n";
  const std::string cells = "GW 1 5 0.1 0. -0.25 0.1 0. 0.25 0.001\nGX 1 100\n";
  const Case cases[] = {
      {"a dipole", dipole, "EX 0 1 6 0 1.\n", 0, 1},
      {"two symmetric cells", cells, "EX 0 1 3 0 1.\n", 0, 2},
      {"a dipole on files", dipole, "EX 0 1 6 0 1.\n", 100, 3},
      {"two cells, mode blocks on files", cells, "EX 0 1 3 0 1.\n", 60, 4},
      {"two cells, partitioned mode blocks on files", cells, "EX 0 1 3 0 1.\n", 40, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<DeckCase> old_run;
    {
      CoreElements area(c.core_write);
      old_run = std::make_unique<DeckCase>(head + c.geometry + "GE 0\nFR 0 1 0 0 299.8\nWG\n" + c.source + "XQ\nEN\n");
    }
    ASSERT_FALSE(old_run->stopped) << old_run->text();
    DeckCase ngf(head + "GF 0\nGE 0\n" + c.source + "XQ\nEN\n");
    ASSERT_FALSE(ngf.stopped) << ngf.text();
    EXPECT_EQ(ngf.s->storage.matrix_case, c.matrix_case);
    EXPECT_EQ(ngf.s->eq.NEQ2, 0);
    EXPECT_EQ(testing::count_of(ngf.text(), "\n N.G.F. - NUMBER OF NEW UNKNOWNS IS   0\n"), 1);
    // nothing filled or factored, so no timing line
    EXPECT_EQ(testing::count_of(ngf.text(), "MATRIX TIMING"), 0);
    // the same factors and the same right-hand side: the same numbers
    EXPECT_EQ(ngf.impedance(), old_run->impedance());
    for (int i = 1; i <= old_run->s->geo->n_seg; ++i) EXPECT_EQ(ngf.current(i), old_run->current(i)) << i;
    if (c.core_write != 0) continue;
    DeckCase direct(head + c.geometry + "GE 0\nFR 0 1 0 0 299.8\n" + c.source + "XQ\nEN\n");
    EXPECT_EQ(testing::count_of(direct.text(), "MATRIX TIMING"), 1);
    EXPECT_EQ(ngf.impedance(), direct.impedance());
    for (int i = 1; i <= direct.s->geo->n_seg; ++i) EXPECT_EQ(ngf.current(i), direct.current(i)) << i;
  }
}

// FOR020.DAT decoded; it must encode back to the same bytes.
NgfFile decoded_and_encoded_again() {
  const std::string text = testing::read_file("FOR020.DAT");
  const std::vector<unsigned char> bytes(text.begin(), text.end());
  NgfFile f;
  EXPECT_EQ(decode_ngf_file(bytes, f), "");
  EXPECT_EQ(encode_ngf_file(f), bytes);
  return f;
}

TEST_F(NgfDeck, AFileWrittenIsReadAndEncodedToTheSameBytes) {
  DeckCase old_run(head + "GW 1 5 0.1 0. -0.25 0.1 0. 0.25 0.001\nGX 1 100\nGE 0\nFR 0 1 0 0 200.\nLD 0 1 2 2 10.\nWG\nEN\n");
  ASSERT_FALSE(old_run.stopped) << old_run.text();
  const NgfFile f = decoded_and_encoded_again();
  EXPECT_EQ(f.cells(), 2);
  EXPECT_EQ(f.matrix_case, 2);
  EXPECT_EQ(f.load_count, 1);
  EXPECT_EQ(f.frequency_mhz, 200.0f);
  // written with half the storage held back, and announced
  EXPECT_EQ(f.IMAT, 10 * 5);
  EXPECT_EQ(testing::count_of(old_run.text(), "\n**** NUMERICAL GREEN\"S FUNCTION FILE ON TAPE  20 ****\n"
                                              "     MATRIX STORAGE -      50 COMPLEX NUMBERS\n"),
            1);
  // no temporary left beside it
  int entries = 0;
  for (const auto& e : fs::directory_iterator(".")) entries += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(entries, 1);
}

// Files of matrices on files, written by the runs: read and encoded to the
// same bytes; the factor blocks of cases 3 and 5 in order and then the same
// blocks in reverse order (per mode), case 4 one mode block per mode.
TEST_F(NgfDeck, AFileOfAMatrixOnFilesIsReadAndEncodedToTheSameBytes) {
  struct Case {
    const char* name;
    std::string geometry;
    int core;  // storage area of the writing run
    int matrix_case, blocks, records;
  };
  const std::string cells = "GW 1 5 0.1 0. -0.25 0.1 0. 0.25 0.001\nGX 1 100\n";
  const Case cases[] = {
      {"the matrix in blocks", "GW 1 11 0. 0. -0.25 0. 0. 0.25 0.001\n", 100, 3, 3, 6},
      {"mode blocks", cells, 60, 4, 1, 2},
      {"mode blocks in blocks", cells, 40, 5, 2, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      CoreElements area(c.core);
      DeckCase old_run(head + c.geometry + "GE 0\nFR 0 1 0 0 200.\nLD 0 1 2 2 10.\nWG\nEN\n");
      ASSERT_FALSE(old_run.stopped) << old_run.text();
    }
    const NgfFile f = decoded_and_encoded_again();
    ASSERT_EQ(f.matrix_case, c.matrix_case);
    EXPECT_EQ(f.fact_blocks, c.blocks);
    ASSERT_EQ(static_cast<int>(f.matrix_records.size()), c.records);
    if (c.matrix_case == 4) continue;
    const int nb = f.fact_blocks;
    for (int mode = 0; mode < f.cells(); ++mode)
      for (int b = 0; b < nb; ++b)
        EXPECT_EQ(f.matrix_records[static_cast<std::size_t>(2 * nb * mode + b)],
                  f.matrix_records[static_cast<std::size_t>(2 * nb * mode + 2 * nb - 1 - b)])
            << "mode " << mode + 1 << ", block " << b + 1;
  }
}

TEST_F(NgfDeck, FramedSummaryAndSegmentEnds) {
  // a segment from (0, 0, 0) to (0, 0, 1) m at a wavelength of 10 m
  DeckCase old_run("CM NGF SUMMARY\nCE\nGW 1 1 0. 0. 0. 0. 0. 1. 0.001\nGE -1\nFR 0 1 0 0 29.98\nGN 0 0 0 0 10. 0.01\nWG\nEN\n");
  ASSERT_FALSE(old_run.stopped) << old_run.text();
  DeckCase ngf("CM second\nCE\nGF 1\nGE -1\nEN\n");
  ASSERT_FALSE(ngf.stopped) << ngf.text();
  const std::vector<std::string> lines = lines_of(ngf.text());
  const auto start = std::find(lines.begin(), lines.end(), "     " + std::string(84, '*'));
  ASSERT_NE(start, lines.end());
  auto framed = [](const std::string& inner) {
    std::string s = "     **" + inner;
    s.resize(5 + 82, ' ');
    return s + "**";
  };
  const std::vector<std::string> want = {
      "     " + std::string(84, '*'),
      "     " + std::string(84, '*'),
      framed(""),
      framed(" NUMERICAL GREEN\"S FUNCTION"),
      framed(" NO. SEGMENTS =   1          NO. PATCHES =   0"),
      framed(" N.G.F. MATRIX -  CORE STORAGE =      1 COMPLEX NUMBERS,  CASE 1"),
      framed(" FREQUENCY = 2.99800E+01 MHZ."),
      framed(" FINITE GROUND.  REFLECTION COEFFICIENT APPROXIMATION"),
      framed(" GROUND PARAMETERS - DIELECTRIC CONSTANT = 1.00000E+01"),
      framed(std::string(21, ' ') + "CONDUCTIVITY = 1.00000E-02 MHOS/M."),
      framed(""),
      framed(" " + std::string(" NGF SUMMARY").append(64, ' ') + "   "),
      framed(" " + std::string(76, ' ') + "   "),
      framed(""),
      "     " + std::string(84, '*'),
      "     " + std::string(84, '*'),
      "",
      "",
      "",
      "",
      "",
      std::string(39, ' ') + "NUMERICAL GREEN\"S FUNCTION DATA",
      std::string(41, ' ') + "COORDINATES OF SEGMENT ENDS",
      std::string(51, ' ') + "(METERS)",
      "     SEG.           - - - END ONE - - -                          - - - END TWO - - -",
      "      NO.      X              Y              Z              X              Y              Z",
      "       1   0.000000E+00   0.000000E+00   0.000000E+00   0.000000E+00   0.000000E+00   1.000000E+00",
  };
  ASSERT_GE(lines.end() - start, static_cast<long>(want.size()));
  for (std::size_t k = 0; k < want.size(); ++k) EXPECT_EQ(start[static_cast<long>(k)], want[k]) << "line " << k;
  // (////): five empty lines before the frame
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(*(start - k), "");
  // the comments of the file replace the deck's
  EXPECT_EQ(ngf.s->comments.comment_count, 2);
  EXPECT_EQ(ngf.s->comments.lines[0].substr(0, 12), " NGF SUMMARY");
  // the frequency and ground came with the file
  EXPECT_EQ(ngf.s->run.frequency_mhz, 29.98f);
  EXPECT_EQ(ngf.s->run.ground_kind, 2);
  // a file without loads: the old segments unloaded
  EXPECT_EQ(ngf.s->run.ld.ngf_loaded, 0);
  EXPECT_EQ(ngf.s->loads.seg_load_impedance[1], complex(0, 0));
}

TEST_F(NgfDeck, CardsThatCannotGoWithTheFileStop) {
  DeckCase old_run(head + "GW 1 5 0. 0. -0.25 0. 0. 0.25 0.001\nGE 0\nWG\nEN\n");
  ASSERT_FALSE(old_run.stopped) << old_run.text();
  struct Case {
    const char* name;
    std::string deck;
    std::string message;  // last line of the report
  };
  const Case cases[] = {
      {"FR", head + "GF 0\nGE 0\nFR 0 1 0 0 100.\nEN\n", " ERROR - FR CARD IS NOT ALLOWED WITH N.G.F."},
      {"GN", head + "GF 0\nGE 0\nGN 1\nEN\n", " ERROR - GN CARD IS NOT ALLOWED WITH N.G.F."},
      {"WG", head + "GF 0\nGE 0\nWG\nEN\n", " ERROR - N.G.F. IN USE.  CANNOT WRITE NEW N.G.F."},
      {"GF not first", head + "GW 1 5 0. 0. -0.25 0. 0. 0.25 0.001\nGF 0\nGE 0\nEN\n",
       " ERROR - GF MUST BE FIRST GEOMETRY DATA CARD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeckCase r(c.deck);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(lines_of(r.text()).back(), c.message);
  }
}

TEST_F(NgfDeck, AMissingOrDamagedFileStopsWithTheReason) {
  {
    DeckCase r(head + "GF 0\nGE 0\nEN\n");
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(lines_of(r.text()).back().rfind(" ERROR - NUMERICAL GREEN'S FUNCTION FILE CANNOT OPEN FOR020.DAT", 0), 0u)
        << r.text();
  }
  DeckCase old_run(head + "GW 1 5 0. 0. -0.25 0. 0. 0.25 0.001\nGE 0\nWG\nEN\n");
  ASSERT_FALSE(old_run.stopped);
  const std::string whole = testing::read_file("FOR020.DAT");
  testing::write_file("FOR020.DAT", whole.substr(0, whole.size() - 10));
  DeckCase r(head + "GF 0\nGE 0\nEN\n");
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(lines_of(r.text()).back(), " ERROR - NUMERICAL GREEN'S FUNCTION FILE FOR020.DAT: RECORD 17 IS TRUNCATED");
  // nothing of the structure tables was touched
  EXPECT_EQ(r.s->geo->n_seg, 0);
}

// Files the reader accepts although their values were changed: the run
// either stops with a message or ends, and never leaves the tables (the
// sanitizer build checks the second part).
TEST_F(NgfDeck, DamagedValuesTheReaderAcceptsStillRunSafely) {
  // the matrix in core, and on files (storage case 3, four blocks, whose
  // permutation the solution indexes with)
  for (const int core : {0, 40}) {
    SCOPED_TRACE(core);
    {
      CoreElements area(core);
      DeckCase old_run(head + "GW 1 5 0. 0. -0.25 0. 0. 0.25 0.001\nGW 2 3 0. 0. 0.25 0.1 0. 0.3 0.001\nGE 0\n"
                              "LD 0 1 2 2 10.\nWG\nEN\n");
      ASSERT_FALSE(old_run.stopped) << old_run.text();
      ASSERT_EQ(old_run.s->storage.matrix_case, core == 0 ? 1 : 3);
    }
    const std::string good = testing::read_file("FOR020.DAT");
    const std::uint32_t values[] = {0u, 1u, 2u, 8u, 9u, 0xffffffffu, 0xfffffff8u, 10001u, 0x7fc00000u /* NaN */,
                                    0x3f800000u /* 1.0 */, 0x7149f2cau /* 1e30 */, 0x80000000u};
    std::uint32_t state = 12345;
    int accepted = 0;
    for (int trial = 0; trial < 400; ++trial) {
      state = state * 1103515245u + 12345u;
      // a word of records 2 to 16 (past the 72 bytes of record 1)
      const std::size_t words = (good.size() - 72) / 4;
      const std::size_t at = 72 + 4 * ((state >> 8) % words);
      const std::uint32_t v = values[(state >> 20) % (sizeof values / sizeof values[0])];
      std::string bad = good;
      for (int k = 0; k < 4; ++k) bad[at + k] = static_cast<char>((v >> (8 * k)) & 0xff);
      testing::write_file("FOR020.DAT", bad);
      NgfFile f;
      if (!decode_ngf_file(std::vector<unsigned char>(bad.begin(), bad.end()), f).empty()) continue;
      ++accepted;
      DeckCase r(head + "GF 1\nGW 3 2 0. 0. -0.25 0.1 0. -0.3 0.001\nGE 0\nEX 0 1 3 0 1.\nXQ\nEN\n");
      if (!r.stopped) {
        EXPECT_NE(r.text().find("RUN TIME"), std::string::npos);
      }
    }
    EXPECT_GT(accepted, 50);
  }
}

}  // namespace
}  // namespace kel
