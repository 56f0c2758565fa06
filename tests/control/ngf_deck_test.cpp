// Numerical Green's function decks: a structure saved by WG and read back by
// GF, with new wires added, must give the currents, impedances and patterns
// of the whole structure solved directly; the framed summary; the stops.
// Reals on the cards carry a decimal point (a real without one has four
// implied decimals).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "shared/stop.hpp"
#include "solver/solution/ngf_file.hpp"
#include "tests/control/deck_runner.hpp"
#include "tests/report_text.hpp"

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
    DeckCase old_run(old_deck(c));
    ASSERT_FALSE(old_run.stopped) << old_run.text();
    ASSERT_TRUE(fs::exists("FOR020.DAT"));
    DeckCase ngf(ngf_deck(c));
    ASSERT_FALSE(ngf.stopped) << ngf.text();
    DeckCase direct(direct_text(c));
    ASSERT_FALSE(direct.stopped) << direct.text();
    ASSERT_GT(ngf.s->eq.NEQ2, 0);
    ASSERT_EQ(ngf.s->eq.ICASX, 1);
    // the symmetric files hold their mode blocks (storage case 2)
    const bool symmetric = c.old_geometry.find("GX") != std::string::npos || c.old_geometry.find("GR") != std::string::npos;
    EXPECT_EQ(ngf.s->storage.matrix_case, symmetric ? 2 : 1);

    const int n = direct.s->geo->n_seg;
    ASSERT_EQ(ngf.s->geo->n_seg, n);
    real largest = 0;
    for (int i = 1; i <= n; ++i) largest = std::max(largest, std::abs(direct.current(i)));
    real worst = 0;
    for (int i = 1; i <= n; ++i) worst = std::max(worst, std::abs(ngf.current(i) - direct.current(i)) / largest);
    EXPECT_LT(worst, 2e-5f);
    EXPECT_LT(rel(ngf.impedance(), direct.impedance()), 2e-5);
    if (c.free_space) {
      for (double th : {0.3, 1.2, 2.0})
        for (double ph : {0.0, 1.0, 2.5}) {
          const double a = far_field_magnitude(*ngf.s, th, ph), b = far_field_magnitude(*direct.s, th, ph);
          EXPECT_NEAR(a / far_field_magnitude(*direct.s, 1.5708, 0.0), b / far_field_magnitude(*direct.s, 1.5708, 0.0),
                      2e-5);
        }
    }
    // the old loads count in the power budget, and the loading table says
    // where they are
    EXPECT_NEAR(ngf.s->seq.structure_loss, direct.s->seq.structure_loss,
                2e-5 * std::max(1e-30f, direct.s->seq.structure_loss));
    const bool old_loads = c.old_program.find("LD") != std::string::npos;
    EXPECT_EQ(testing::count_of(ngf.text(), "LOADING ONLY IN N.G.F. SECTION"), old_loads ? 1 : 0);
    // a connected old segment carries the amplitude of its new basis function
    for (int k = 1; k <= ngf.s->geo->n_ngf_conn_segs; ++k) {
      const int seg = ngf.s->geo->ngf_conn_segs[k];
      EXPECT_LT(std::abs(ngf.current(seg) - direct.current(seg)) / largest, 2e-5f) << "segment " << seg;
    }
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

TEST_F(NgfDeck, NothingAddedSolvesWithTheFilesFactorsAlone) {
  struct Case {
    const char* name;
    std::string geometry, source;
  };
  const Case cases[] = {
      {"a dipole", "GW 1 11 0. 0. -0.25 0. 0. 0.25 0.001\n", "EX 0 1 6 0 1.\n"},
      {"two symmetric cells", "GW 1 5 0.1 0. -0.25 0.1 0. 0.25 0.001\nGX 1 100\n", "EX 0 1 3 0 1.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeckCase old_run(head + c.geometry + "GE 0\nFR 0 1 0 0 299.8\nWG\nEN\n");
    ASSERT_FALSE(old_run.stopped) << old_run.text();
    DeckCase ngf(head + "GF 0\nGE 0\n" + c.source + "XQ\nEN\n");
    ASSERT_FALSE(ngf.stopped) << ngf.text();
    DeckCase direct(head + c.geometry + "GE 0\nFR 0 1 0 0 299.8\n" + c.source + "XQ\nEN\n");
    EXPECT_EQ(ngf.s->eq.NEQ2, 0);
    EXPECT_EQ(testing::count_of(ngf.text(), "\n N.G.F. - NUMBER OF NEW UNKNOWNS IS   0\n"), 1);
    // nothing filled or factored, so no timing line
    EXPECT_EQ(testing::count_of(ngf.text(), "MATRIX TIMING"), 0);
    EXPECT_EQ(testing::count_of(direct.text(), "MATRIX TIMING"), 1);
    // the same factors and the same right-hand side: the same numbers
    EXPECT_EQ(ngf.impedance(), direct.impedance());
    for (int i = 1; i <= direct.s->geo->n_seg; ++i) EXPECT_EQ(ngf.current(i), direct.current(i)) << i;
  }
}

TEST_F(NgfDeck, AFileWrittenIsReadAndEncodedToTheSameBytes) {
  DeckCase old_run(head + "GW 1 5 0.1 0. -0.25 0.1 0. 0.25 0.001\nGX 1 100\nGE 0\nFR 0 1 0 0 200.\nLD 0 1 2 2 10.\nWG\nEN\n");
  ASSERT_FALSE(old_run.stopped) << old_run.text();
  const std::string text = testing::read_file("FOR020.DAT");
  const std::vector<unsigned char> bytes(text.begin(), text.end());
  NgfFile f;
  ASSERT_EQ(decode_ngf_file(bytes, f), "");
  EXPECT_EQ(encode_ngf_file(f), bytes);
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
  DeckCase old_run(head + "GW 1 5 0. 0. -0.25 0. 0. 0.25 0.001\nGW 2 3 0. 0. 0.25 0.1 0. 0.3 0.001\nGE 0\n"
                          "LD 0 1 2 2 10.\nWG\nEN\n");
  ASSERT_FALSE(old_run.stopped) << old_run.text();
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

}  // namespace
}  // namespace kel
