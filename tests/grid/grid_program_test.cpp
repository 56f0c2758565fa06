// kelgrid: input checks, the dielectric constant of the worked grounds, the
// closed-form first row of grid 1, a full grid against the independent
// integration, the listing layout, and runs of the built program.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "grid/grid_program.hpp"
#include "shared/stop.hpp"
#include "tests/grid/sommerfeld_reference.hpp"
#include "tests/report_text.hpp"
#include "tests/scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;
using kel::complex;
using kel::GroundGridFile;
using kel_test::cd;

using kel::testing::lines_of;

// ---------------------------------------------------------------------------
// Input

TEST(GroundInput, AcceptsFreeFormat) {
  struct Case {
    const char* line;
    float epr, sig, fmhz;
    int ipt;
  };
  const Case cases[] = {
      {"10 0.01 10 0", 10.0f, 0.01f, 10.0f, 0},
      {"10,.01,10,1", 10.0f, 0.01f, 10.0f, 1},
      {"  10 , 0.01 ,\t10 ,  -3 \r", 10.0f, 0.01f, 10.0f, -3},
      {"1E1 1D-2 1.e1 +2", 10.0f, 0.01f, 10.0f, 2},
      {"4 -10 0 0", 4.0f, -10.0f, 0.0f, 0},    // SIG < 0: FMHZ unused
      {"4, -10, -5, 0", 4.0f, -10.0f, -5.0f, 0},
      {"-3 0 1 0", -3.0f, 0.0f, 1.0f, 0},
      {"10 1e-50 10 0", 10.0f, 0.0f, 10.0f, 0},  // below the smallest real: zero
      {"10 -1D-50 10 0", 10.0f, -0.0f, 10.0f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const kel::GroundInput in = kel::parse_ground_input(c.line);
    EXPECT_EQ(in.EPR, c.epr);
    EXPECT_EQ(in.SIG, c.sig);
    EXPECT_EQ(in.FMHZ, c.fmhz);
    EXPECT_EQ(in.IPT, c.ipt);
  }
}

TEST(GroundInput, RejectsWithAMessage) {
  const std::string four = " ERROR - EXPECTED FOUR VALUES EPR,SIG,FMHZ,IPT SEPARATED BY BLANKS OR COMMAS";
  struct Case {
    const char* line;
    std::string message;
  };
  const Case cases[] = {
      {"", four},
      {"10 0.01 10", four},
      {"10 0.01 10 0 7", four},
      {"10,,0.01,10", four},
      {",10 0.01 10 0", four},
      {"10 abc 10 0", " ERROR - SIG IS NOT A FINITE NUMBER: abc"},
      {"10 0.01 10MHZ 0", " ERROR - FMHZ IS NOT A FINITE NUMBER: 10MHZ"},
      {"nan 0.01 10 0", " ERROR - EPR IS NOT A FINITE NUMBER: nan"},
      {"10 inf 10 0", " ERROR - SIG IS NOT A FINITE NUMBER: inf"},
      {"10 0.01 1e39 0", " ERROR - FMHZ IS NOT A FINITE NUMBER: 1e39"},
      {"10 0.01 -1e400 0", " ERROR - FMHZ IS NOT A FINITE NUMBER: -1e400"},
      {"+-10 0.01 10 0", " ERROR - EPR IS NOT A FINITE NUMBER: +-10"},
      {"10 0.01 10 1.5", " ERROR - IPT IS NOT AN INTEGER: 1.5"},
      {"10 0.01 10 99999999999", " ERROR - IPT IS NOT AN INTEGER: 99999999999"},
      {"10 0.01 0 0", " ERROR - FMHZ MUST BE POSITIVE WHEN SIG IS NOT NEGATIVE"},
      {"10 0 -1 0", " ERROR - FMHZ MUST BE POSITIVE WHEN SIG IS NOT NEGATIVE"},
      {"0 0 10 0", " ERROR - THE COMPLEX DIELECTRIC CONSTANT IS ZERO OR NOT FINITE"},
      {"10 1e30 1e-10 0", " ERROR - THE COMPLEX DIELECTRIC CONSTANT IS ZERO OR NOT FINITE"},
  };
  for (const Case& c : cases) {
    try {
      kel::parse_ground_input(c.line);
      ADD_FAILURE() << "accepted: " << c.line;
    } catch (const kel::RunStop& stop) {
      EXPECT_EQ(stop.console, c.message) << c.line;
    }
  }
}

TEST(GroundInput, DielectricConstantOfTheWorkedGrounds) {
  // SIG < 0 is the imaginary part itself, whatever FMHZ is
  for (float fmhz : {0.0f, 3.0f, -7.0f}) {
    const complex e = kel::ground_epsc_of({4.0f, -10.0f, fmhz, 0});
    EXPECT_EQ(e, complex(4.0f, -10.0f));
  }
  // wavelength 29.98 m: -0.01 x 29.98 x 59.96 = -17.9760080, in single
  // precision -17.976007
  EXPECT_EQ(kel::ground_epsc_of({10.0f, 0.01f, 10.0f, 0}), complex(10.0f, -17.976007f));
}

// ---------------------------------------------------------------------------
// First row of grid 1 (R = 0)

TEST(FirstRow, ClosedFormForTheWorkedGrounds) {
  for (const complex epsc : {complex(4.0f, -10.0f), complex(10.0f, -17.976007f)}) {
    GroundGridFile g;
    kel::fill_grid1_first_row(epsc, g);
    const cd e(epsc.real(), epsc.imag());
    const cd t0 = -cd(0.0, 188.37) * (e - 1.0) / (e + 1.0);
    const cd cl1 = t0 / (e + 1.0);
    for (int ith = 1; ith <= 10; ++ith) {
      const double th = (ith - 1) * 10.0 * std::numbers::pi / 180.0;
      cd erv = 0.0, erh = t0 - 0.5 * cl1, eph = -erh;
      if (ith < 10) {
        const double f1 = (1.0 - std::sin(th)) / std::cos(th), f2 = f1 / std::cos(th);
        erv = e * cl1 * f1;
        erh = cl1 * (f2 - 1.0) + t0;
        eph = cl1 * f2 - t0;
      }
      const cd want[4] = {erv, e * cl1, erh, eph};
      for (int c = 1; c <= 4; ++c) {
        const complex got = g.value_at(1, 1, ith, c);
        EXPECT_LT(std::abs(cd(got.real(), got.imag()) - want[c - 1]), 2e-5 * std::abs(t0))
            << "eps " << epsc << " ith " << ith << " c " << c;
      }
      EXPECT_EQ(g.value_at(1, 1, ith, 2), g.value_at(1, 1, 1, 2));  // EZV: one value
    }
    // Straight up: ERV exactly zero, EPH = -ERH
    EXPECT_EQ(g.value_at(1, 1, 10, 1), complex(0.0f, 0.0f));
    EXPECT_EQ(g.value_at(1, 1, 10, 4), -g.value_at(1, 1, 10, 3));
  }
}

TEST(FirstRow, IsTheLimitOfTheNormalisedIntegralsAsRVanishes) {
  // The evaluated and normalised components approach the closed form
  // linearly in R (about 20 R relative over this ground).
  const complex epsc(10.0f, -17.976007f);
  GroundGridFile g;
  kel::fill_grid1_first_row(epsc, g);
  kel::Report messages;
  kel::SommerfeldState s(messages);
  kel::set_ground_constants(s.ground, epsc);
  for (float r : {1.0e-3f, 3.0e-4f}) {
    const complex normaliser =
        -complex(0.0f, 4.77147f) * r / complex(std::cos(6.2831855f * r), -std::sin(6.2831855f * r));
    for (int ith = 1; ith <= 10; ++ith) {
      const float th = float(ith - 1) * 0.17453292f;
      s.rho = std::max(r * std::cos(th), 1.0e-8f);
      s.zph = ith == 1 ? 0.0f : r * std::sin(th);
      complex e[4];
      kel::evlua(s, e[0], e[1], e[2], e[3]);
      for (int c = 1; c <= 4; ++c) {
        const complex closed = g.value_at(1, 1, ith, c);
        const complex v = e[c - 1] * normaliser;
        if (ith == 10 && c == 1) {
          EXPECT_LT(std::abs(v), 1e-3f * std::abs(g.value_at(1, 1, 10, 2)));
          continue;
        }
        EXPECT_LT(std::abs(v - closed), 30.0f * r * std::abs(closed)) << "R " << r << " ith " << ith << " c " << c;
      }
    }
  }
  EXPECT_EQ(messages.text(), "");
}

// ---------------------------------------------------------------------------
// A full grid (computed once)

// The first worked ground, EPR 10, SIG 0.01 S/m at 10 MHz, run through
// kelgrid_run in-process; the tests below look at the file it wrote.
class FullGrid : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fs::path(fs::temp_directory_path() / ("kel_fullgrid_" + std::to_string(::getpid())));
    fs::remove_all(*dir_);
    fs::create_directories(*dir_);
    const std::string path = (*dir_ / "fort.21").string();
    std::FILE* in = std::tmpfile();
    ASSERT_NE(in, nullptr);
    std::fputs("10, 0.01, 10, 0\n", in);
    std::rewind(in);
    output_ = new kel::Report;
    kel::kelgrid_run(in, *output_, path);
    std::fclose(in);
    std::ifstream f(path, std::ios::binary);
    bytes_ = new std::vector<unsigned char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>{});
    grid_ = new GroundGridFile;
    read_fault_ = new std::string(kel::read_grid_file(path, *grid_));
  }
  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete dir_;
    delete output_;
    delete bytes_;
    delete grid_;
    delete read_fault_;
  }
  static fs::path* dir_;
  static kel::Report* output_;
  static std::vector<unsigned char>* bytes_;
  static GroundGridFile* grid_;
  static std::string* read_fault_;
};
fs::path* FullGrid::dir_ = nullptr;
kel::Report* FullGrid::output_ = nullptr;
std::vector<unsigned char>* FullGrid::bytes_ = nullptr;
GroundGridFile* FullGrid::grid_ = nullptr;
std::string* FullGrid::read_fault_ = nullptr;

TEST_F(FullGrid, FileHoldsTheFramedRecordAndTheGroundsEps) {
  ASSERT_EQ(*read_fault_, "");
  const std::vector<unsigned char>& b = *bytes_;
  ASSERT_EQ(b.size(), 8632u);
  const std::vector<unsigned char> count{0xB0, 0x21, 0, 0};  // 8624
  EXPECT_EQ((std::vector<unsigned char>(b.begin(), b.begin() + 4)), count);
  EXPECT_EQ((std::vector<unsigned char>(b.end() - 4, b.end())), count);
  // (10, -17.976007): 10.0f = 0x41200000; -0.01 x 29.98 x 59.96 rounded to
  // single precision is 0xC18FCEDD = -17.9760075
  EXPECT_EQ((std::vector<unsigned char>(b.begin() + 8548, b.begin() + 8556)),
            (std::vector<unsigned char>{0, 0, 0x20, 0x41, 0xDD, 0xCE, 0x8F, 0xC1}));
  EXPECT_EQ(grid_->ground_epsc, complex(10.0f, -17.976007f));
  // IPT = 0: the prompt and the time line only
  const std::vector<std::string> l = lines_of(output_->text());
  ASSERT_EQ(l.size(), 2u) << output_->text();
  EXPECT_EQ(l[0], " ENTER EPR,SIG,FMHZ,IPT> ");
  EXPECT_EQ(l[1].substr(0, 6), " TIME=");
}

TEST_F(FullGrid, DescriptionAndSoundValues) {
  const GroundGridFile& g = *grid_;
  EXPECT_EQ(g.grid_r_start, (std::array<float, 3>{0.0f, 0.2f, 0.2f}));
  EXPECT_EQ(g.grid_r_step, (std::array<float, 3>{0.02f, 0.05f, 0.1f}));
  EXPECT_EQ(g.grid_theta_start, (std::array<float, 3>{0.0f, 0.0f, 0.34906584f}));
  EXPECT_EQ(g.grid_theta_step, (std::array<float, 3>{0.17453292f, 0.08726646f, 0.17453292f}));
  EXPECT_EQ(g.grid_r_count, (std::array<std::int32_t, 3>{11, 17, 9}));
  EXPECT_EQ(g.grid_theta_count, (std::array<std::int32_t, 3>{10, 5, 8}));
  EXPECT_EQ(kel::check_grid(g), "");
  // Every value was written: none is left at zero over a real ground but
  // ERV straight up (THET = 90 degrees, the last angle of grids 1 and 3).
  for (int k = 1; k <= 3; ++k) {
    const int nr = GroundGridFile::r_counts[k - 1], nth = GroundGridFile::theta_counts[k - 1];
    for (int c = 1; c <= 4; ++c)
      for (int ith = 1; ith <= nth; ++ith)
        for (int ir = 1; ir <= nr; ++ir) {
          if (c == 1 && k != 2 && ith == nth) {
            EXPECT_LT(std::abs(g.value_at(k, ir, ith, c)), 1e-4f * std::abs(g.value_at(k, ir, ith, 2)));
            continue;
          }
          ASSERT_NE(g.value_at(k, ir, ith, c), complex(0.0f, 0.0f)) << k << " " << ir << " " << ith << " " << c;
        }
  }
}

TEST_F(FullGrid, PointsMatchTheIndependentIntegration) {
  // Grid value / (-j 4.77147 R exp(j 2 pi R)) against the double-precision
  // integration at the point's R and THET; one point per grid and form.
  struct Point {
    int k, ir, ith;
    double r, thet_deg;
  };
  const Point points[] = {
      {1, 6, 8, 0.1, 70.0},    // Bessel form
      {1, 11, 3, 0.2, 20.0},   // Hankel form, last row of grid 1
      {2, 17, 5, 1.0, 20.0},   // Hankel form, path between the cuts
      {2, 7, 2, 0.5, 5.0},     // near grazing
      {3, 4, 3, 0.5, 40.0},
      {3, 9, 8, 1.0, 90.0},    // straight up, rho at its floor
  };
  for (const Point& p : points) {
    const double th = p.thet_deg * std::numbers::pi / 180.0;
    const double rho = std::max(p.r * std::cos(th), 1e-8), zph = p.r * std::sin(th);
    const kel_test::Fields ref = kel_test::reference_fields(grid_->ground_epsc, rho, zph);
    const cd normaliser = -cd(0.0, 4.77147) * p.r * std::exp(cd(0.0, 2.0 * std::numbers::pi * p.r));
    for (int c = 1; c <= 4; ++c) {
      if (p.thet_deg == 90.0 && c == 1) continue;  // ERV vanishes on the axis
      const complex v = grid_->value_at(p.k, p.ir, p.ith, c);
      const cd want = ref[c - 1] * normaliser;
      EXPECT_LT(std::abs(cd(v.real(), v.imag()) - want), 1e-3 * std::abs(want))
          << "grid " << p.k << " ir " << p.ir << " ith " << p.ith << " c " << c;
    }
  }
}

TEST_F(FullGrid, SharedDistanceIsEvaluatedByEachGrid) {
  // R = 0.2, THET = 0, 10 and 20 degrees lies in grid 1 (last row), grid 2
  // and grid 3 (first rows); each grid evaluates its own points, so the
  // values agree to the accuracy of the integration.
  auto close = [](complex a, complex b) { return std::abs(a - b) < 1e-3f * std::abs(b); };
  for (int c = 1; c <= 4; ++c) {
    EXPECT_TRUE(close(grid_->value_at(1, 11, 1, c), grid_->value_at(2, 1, 1, c))) << c;
    EXPECT_TRUE(close(grid_->value_at(1, 11, 2, c), grid_->value_at(2, 1, 3, c))) << c;
    EXPECT_TRUE(close(grid_->value_at(1, 11, 3, c), grid_->value_at(2, 1, 5, c))) << c;
    EXPECT_TRUE(close(grid_->value_at(1, 11, 3, c), grid_->value_at(3, 1, 1, c))) << c;
  }
}

TEST(NoGround, EveryGridValueVanishes) {
  kel::Report messages;
  kel::SommerfeldState s(messages);
  GroundGridFile g;
  g.ground_epsc = complex(1.0f, 0.0f);
  kel::set_ground_constants(s.ground, g.ground_epsc);
  kel::fill_grids(s, g);
  kel::fill_grid1_first_row(g.ground_epsc, g);
  for (int k = 1; k <= 3; ++k)
    for (const complex v : g.values(k)) ASSERT_EQ(std::abs(v), 0.0f) << "grid " << k;
}

// ---------------------------------------------------------------------------
// Listing

// Grid with value (ir, ith, c) = (ir + ith/8, -c/2), all exact in binary;
// one value negative to show where a continuation line begins.
GroundGridFile listing_grid() {
  GroundGridFile g;
  kel::set_grid_description(g);
  g.ground_epsc = complex(10.0f, -17.976007f);
  for (int k = 1; k <= 3; ++k)
    for (int c = 1; c <= 4; ++c)
      for (int ith = 1; ith <= GroundGridFile::theta_counts[k - 1]; ++ith)
        for (int ir = 1; ir <= GroundGridFile::r_counts[k - 1]; ++ir)
          g.value_at(k, ir, ith, c) = complex(float(ir) + float(ith) / 8.0f, -0.5f * float(c));
  g.value_at(1, 2, 6, 1) = complex(-2.75f, -0.5f);
  return g;
}

// The heading of grid k, its " GRID k" line at l[at]: three blank lines
// before it, the two range lines, then (two blank lines of the range
// layout and three of the component's) the first component and distance.
void expect_grid_heading(const std::vector<std::string>& l, std::size_t at, int k,
                         const std::string& r_range, const std::string& theta_range) {
  SCOPED_TRACE("grid " + std::to_string(k));
  for (std::size_t i : {at - 3, at - 2, at - 1, at + 3, at + 4, at + 5, at + 6, at + 7})
    EXPECT_EQ(l[i], "") << i;
  EXPECT_EQ(l[at], " GRID " + std::to_string(k));
  EXPECT_EQ(l[at + 1], r_range);
  EXPECT_EQ(l[at + 2], theta_range);
  EXPECT_EQ(l[at + 8], " ERV");
  EXPECT_EQ(l[at + 9], " IR=  1");
}

TEST(Listing, LinesFollowTheLayout) {
  kel::Report out;
  kel::print_grid_listing(out, listing_grid());
  const std::vector<std::string> l = lines_of(out.text());
  // 2 title lines; per grid 8 heading lines and per component 4 + NR x
  // (1 + value lines): 2 + 24 + 4 x 37 + 4 x 38 + 4 x 31
  ASSERT_EQ(l.size(), 450u);
  EXPECT_EQ(l[0], "1KELVANE GROUND INTERPOLATION GRID");
  EXPECT_EQ(l[1], " DIELECTRIC CONSTANT= 1.00000E+01-1.79760E+01");
  expect_grid_heading(l, 5, 1, "    R(1)= 0.0000    DR= 0.0200    NR= 11",
                      " THET(1)= 0.0000   DTH= 0.1745   NTH= 10");
  EXPECT_EQ(l[15],
            "  1.12500E+00-5.00000E-01 1.25000E+00-5.00000E-01 1.37500E+00-5.00000E-01"
            " 1.50000E+00-5.00000E-01 1.62500E+00-5.00000E-01");
  EXPECT_EQ(l[16],
            " 1.75000E+00-5.00000E-01 1.87500E+00-5.00000E-01 2.00000E+00-5.00000E-01"
            " 2.12500E+00-5.00000E-01 2.25000E+00-5.00000E-01");
  EXPECT_EQ(l[17], " IR=  2");
  EXPECT_EQ(l[18],
            "  2.12500E+00-5.00000E-01 2.25000E+00-5.00000E-01 2.37500E+00-5.00000E-01"
            " 2.50000E+00-5.00000E-01 2.62500E+00-5.00000E-01");
  EXPECT_EQ(l[19],
            "-2.75000E+00-5.00000E-01 2.87500E+00-5.00000E-01 3.00000E+00-5.00000E-01"
            " 3.12500E+00-5.00000E-01 3.25000E+00-5.00000E-01");
  // Grid 2: one value line per distance
  expect_grid_heading(l, 161, 2, "    R(1)= 0.2000    DR= 0.0500    NR= 17",
                      " THET(1)= 0.0000   DTH= 0.0873   NTH=  5");
  EXPECT_EQ(l[171],
            "  1.12500E+00-5.00000E-01 1.25000E+00-5.00000E-01 1.37500E+00-5.00000E-01"
            " 1.50000E+00-5.00000E-01 1.62500E+00-5.00000E-01");
  EXPECT_EQ(l[172], " IR=  2");
  EXPECT_EQ(l[169 + 38], " EZV");
  // Grid 3
  expect_grid_heading(l, 321, 3, "    R(1)= 0.2000    DR= 0.1000    NR=  9",
                      " THET(1)= 0.3491   DTH= 0.1745   NTH=  8");
  EXPECT_EQ(l[329 + 3 * 31], " EPH");
  EXPECT_EQ(l[447], " IR=  9");
  EXPECT_EQ(l[448],
            "  9.12500E+00-2.00000E+00 9.25000E+00-2.00000E+00 9.37500E+00-2.00000E+00"
            " 9.50000E+00-2.00000E+00 9.62500E+00-2.00000E+00");
  EXPECT_EQ(l[449], " 9.75000E+00-2.00000E+00 9.87500E+00-2.00000E+00 1.00000E+01-2.00000E+00");
}

// ---------------------------------------------------------------------------
// The built program

class KelgridRun : public ::testing::Test {
 protected:

  // Runs kelgrid in the directory with `input` on standard input; returns
  // the exit status and standard output.
  // `shell` runs first in the same shell and may replace the redirection of
  // the output (e.g. a file-size limit, another user).
  int run(const std::string& input, std::string& output, const std::string& shell = "",
          const std::string& redirect = "> output.txt 2>&1") const {
    {
      std::ofstream(dir_ / "input.txt") << input;
    }
    const int status = scratch_.run(KELGRID_PATH, "", shell, "< input.txt " + redirect);
    std::ifstream f(dir_ / "output.txt");
    output.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return status;
  }
  std::string grid_path() const { return (dir_ / "fort.21").string(); }

  kel::testing::ScratchDir scratch_{"kel_kelgrid"};
  const fs::path dir_ = scratch_.path();
};

const std::regex time_line(R"( TIME=[ -]\d\.\d{5}E[+-]\d\d)");

TEST_F(KelgridRun, ListingAndGridFileForTheSecondWorkedGround) {
  std::string out;
  ASSERT_EQ(run("4,-10,0,1\n", out), 0) << out;
  const std::vector<std::string> l = lines_of(out);
  ASSERT_EQ(l.size(), 452u) << out;
  EXPECT_EQ(l[0], " ENTER EPR,SIG,FMHZ,IPT> ");
  EXPECT_EQ(l[1], "1KELVANE GROUND INTERPOLATION GRID");
  EXPECT_EQ(l[2], " DIELECTRIC CONSTANT= 4.00000E+00-1.00000E+01");
  EXPECT_EQ(l[6], " GRID 1");
  EXPECT_TRUE(std::regex_match(l[451], time_line)) << l[451];

  EXPECT_EQ(fs::file_size(grid_path()), 8632u);
  GroundGridFile g;
  ASSERT_EQ(kel::read_grid_file(grid_path(), g), "");
  EXPECT_EQ(g.ground_epsc, complex(4.0f, -10.0f));
  // The listed first value of grid 1 is the stored one.
  EXPECT_EQ(l[16].substr(0, 25) + "\n",
            kel::format("(1X, 1P, 2E12.5)", {g.grid1_values[0].real(), g.grid1_values[0].imag()}));
  // Its bytes: both counts 8624, eps at offset 8548
  std::ifstream f(grid_path(), std::ios::binary);
  const std::vector<unsigned char> b{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  ASSERT_EQ(b.size(), 8632u);
  EXPECT_EQ((std::vector<unsigned char>(b.begin(), b.begin() + 4)), (std::vector<unsigned char>{0xB0, 0x21, 0, 0}));
  EXPECT_EQ((std::vector<unsigned char>(b.end() - 4, b.end())), (std::vector<unsigned char>{0xB0, 0x21, 0, 0}));
  // 4.0f = 0x40800000, -10.0f = 0xC1200000, little-endian
  EXPECT_EQ((std::vector<unsigned char>(b.begin() + 8548, b.begin() + 8556)),
            (std::vector<unsigned char>{0, 0, 0x80, 0x40, 0, 0, 0x20, 0xC1}));
}

TEST_F(KelgridRun, WithoutListingOnlyPromptAndTime) {
  // eps = 1 (no ground) keeps the run short; an old, longer file is replaced.
  std::ofstream(grid_path()) << std::string(9000, 'x');
  std::string out;
  ASSERT_EQ(run("1 0 10 0\n", out), 0) << out;
  const std::vector<std::string> l = lines_of(out);
  ASSERT_EQ(l.size(), 2u) << out;
  EXPECT_EQ(l[0], " ENTER EPR,SIG,FMHZ,IPT> ");
  EXPECT_TRUE(std::regex_match(l[1], time_line)) << l[1];
  EXPECT_EQ(fs::file_size(grid_path()), 8632u);
  GroundGridFile g;
  ASSERT_EQ(kel::read_grid_file(grid_path(), g), "");
  EXPECT_EQ(g.ground_epsc, complex(1.0f, 0.0f));
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 3);  // input, output, fort.21: no temporary left
}

TEST_F(KelgridRun, BadInputStopsAndKeepsTheOldFile) {
  const std::string old(8632, 'o');
  std::ofstream(grid_path()) << old;
  struct Case {
    const char* input;
    const char* message;
  };
  const Case cases[] = {
      {"10 0.01 0 0\n", " ERROR - FMHZ MUST BE POSITIVE WHEN SIG IS NOT NEGATIVE"},
      {"10 0.01 10\n", " ERROR - EXPECTED FOUR VALUES EPR,SIG,FMHZ,IPT SEPARATED BY BLANKS OR COMMAS"},
      {"", " ERROR - NO INPUT LINE; EXPECTED EPR,SIG,FMHZ,IPT"},
      // eps = -1: the grids are not finite, so no file is written
      {"-1 0 10 0\n", " ERROR - NO GRID FILE WRITTEN: GRID 1 HOLDS A VALUE THAT IS NOT FINITE"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(run(c.input, out), 1) << c.input;
    EXPECT_EQ(out, std::string(" ENTER EPR,SIG,FMHZ,IPT> \n") + c.message + "\n");
    std::ifstream f(grid_path());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()), old);
  }
}

// The listing on standard output is checked like a file: a failed write
// ends the run with exit status 1 and the message on the error stream.
TEST_F(KelgridRun, FailedListingWriteStops) {
  const std::string failed = " ERROR WRITING THE LISTING ON STANDARD OUTPUT: ";
  struct Row {
    const char* what;
    std::string shell, redirect, reason;
    bool grid_written;
  };
  const std::vector<Row> rows = {
      // the prompt itself fails: nothing is computed or written
      {"full device", "", "> /dev/full 2> error.txt", "No space left on device", false},
      // 10 kB: the grid file (8632 bytes) fits, the 50 kB listing does not
      {"file-size limit", "trap '' XFSZ; ulimit -f 20;", "> output.txt 2> error.txt", "File too large", true},
      // the same limit where the shell leaves the signal at its default
      {"file-size limit, default signal", "ulimit -f 20;", "> output.txt 2> error.txt", "File too large", true},
  };
  for (const Row& r : rows) {
    fs::remove(grid_path());
    std::string out;
    EXPECT_EQ(run("1 0 10 1\n", out, r.shell, r.redirect), 1) << r.what;
    EXPECT_EQ(kel::testing::read_file(dir_ / "error.txt"), failed + r.reason + "\n") << r.what;
    GroundGridFile g;
    EXPECT_EQ(kel::read_grid_file(grid_path(), g).empty(), r.grid_written) << r.what;
  }
}

// A file-size limit below the grid file's 8632 bytes: the write of the
// temporary fails, the run stops with exit status 1 and its message, and
// neither fort.21 nor a temporary is left.
TEST_F(KelgridRun, FileSizeLimitLeavesNoGridFile) {
  fs::remove(grid_path());
  std::string out;
  EXPECT_EQ(run("1 0 10 0\n", out, "ulimit -f 4;"), 1) << out;
  EXPECT_NE(out.find("File too large"), std::string::npos) << out;
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_EQ(e.path().filename().string().rfind("fort.21", 0), std::string::npos) << e.path();
}

// A fort.21 that is a symbolic link: its target gets the new grid (keeping
// its permissions), the link stays, and no temporary is left anywhere.
TEST_F(KelgridRun, SymbolicLinkIsWrittenThrough) {
  struct Row {
    const char* what;
    std::string setup, target;
  };
  const std::string abs_target = (dir_ / "abs" / "grid").string();
  const std::vector<Row> rows = {
      {"relative link", "mkdir t && echo old > t/grid && chmod 600 t/grid && ln -s t/grid fort.21", "t/grid"},
      {"absolute link", "mkdir abs && echo old > abs/grid && ln -s '" + abs_target + "' fort.21", abs_target},
      {"chain of links", "mkdir t && echo old > t/grid && ln -s grid t/link && ln -s t/link fort.21", "t/grid"},
      {"link to no file yet", "mkdir t && ln -s t/grid fort.21", "t/grid"},
  };
  for (const Row& r : rows) {
    for (const char* f : {"fort.21", "t", "abs"}) fs::remove_all(dir_ / f);
    ASSERT_EQ(std::system(("cd '" + dir_.string() + "' && " + r.setup).c_str()), 0) << r.setup;
    const fs::path target = fs::path(r.target).is_absolute() ? fs::path(r.target) : dir_ / r.target;
    const bool existed = fs::exists(target);
    const fs::perms before = existed ? fs::status(target).permissions() : fs::perms::none;
    std::string out;
    ASSERT_EQ(run("1 0 10 0\n", out), 0) << r.what << ": " << out;
    EXPECT_TRUE(fs::is_symlink(grid_path())) << r.what;
    GroundGridFile g;
    EXPECT_EQ(kel::read_grid_file(target.string(), g), "") << r.what;
    EXPECT_EQ(g.ground_epsc, complex(1.0f, 0.0f)) << r.what;
    if (existed) {
      EXPECT_EQ(fs::status(target).permissions(), before) << r.what;
    }
    for (const fs::path& d : {dir_, target.parent_path()})
      for (const auto& e : fs::directory_iterator(d))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  }
}

// Targets that must not be replaced are refused before any work, with the
// reason, and left as they were.
TEST_F(KelgridRun, TargetThatMayNotBeReplacedIsRefused) {
  struct Row {
    std::string setup, kept, message;
  };
  const std::string replace = " ERROR - CANNOT REPLACE fort.21";
  const std::vector<Row> rows = {
      {"echo ro > fort.21 && chmod 444 fort.21", "fort.21", replace + ": THE FILE IS READ-ONLY"},
      {"mkdir t && echo ro > t/grid && chmod 444 t/grid && ln -s t/grid fort.21", "t/grid",
       replace + " (LINKED TO t/grid): THE FILE IS READ-ONLY"},
      {"ln -s /dev/null fort.21", "", replace + " (LINKED TO /dev/null): NOT A REGULAR FILE"},
      {"mkdir fort.21", "", replace + ": NOT A REGULAR FILE"},
      {"ln -s fort.21 fort.21", "", replace + ": Too many levels of symbolic links"},
  };
  for (const Row& r : rows) {
    for (const char* f : {"fort.21", "t"}) fs::remove_all(dir_ / f);
    ASSERT_EQ(std::system(("cd '" + dir_.string() + "' && " + r.setup).c_str()), 0) << r.setup;
    std::string out;
    EXPECT_EQ(run("1 0 10 0\n", out), 1) << r.setup;
    EXPECT_EQ(out, " ENTER EPR,SIG,FMHZ,IPT> \n" + r.message + "\n") << r.setup;
    if (!r.kept.empty()) {
      EXPECT_TRUE(kel::testing::read_file(dir_ / r.kept) == "ro\n") << r.setup << ": target replaced";
    }
  }
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// A user who may not write fort.21 cannot replace it through a directory he
// may write. Needs a superuser to run the program as another user.
TEST_F(KelgridRun, FileOfAnotherUserIsRefused) {
  if (::geteuid() != 0 || std::system("command -v setpriv > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs the superuser and setpriv";
  fs::permissions(dir_, fs::perms::all);
  {
    std::ofstream(grid_path()) << "root's\n";
  }
  fs::permissions(grid_path(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                   fs::perms::others_read);
  std::string out;
  EXPECT_EQ(run("1 0 10 0\n", out, "setpriv --reuid=65534 --regid=65534 --clear-groups"), 1) << out;
  EXPECT_EQ(out, " ENTER EPR,SIG,FMHZ,IPT> \n ERROR - CANNOT REPLACE fort.21: Permission denied\n");
  EXPECT_TRUE(kel::testing::read_file(grid_path()) == "root's\n") << "file replaced";
}

}  // namespace

namespace {

// The grid file and the listing (all but the TIME line) of runs on one,
// two and all threads, for grounds whose points take very different
// integration paths.
TEST_F(KelgridRun, SameFileAndListingOnOneTwoAndAllThreads) {
  for (const char* ground : {"4,-10,0,1\n", "80,4,1,1\n", "10,0.01,10,1\n"}) {
    SCOPED_TRACE(ground);
    std::string reference_listing, reference_file;
    for (const char* threads : {"KELVANE_THREADS=1", "KELVANE_THREADS=2", "env -u KELVANE_THREADS"}) {
      SCOPED_TRACE(threads);
      std::string out;
      ASSERT_EQ(run(ground, out, threads), 0) << out;
      const std::size_t time_at = out.rfind(" TIME=");
      ASSERT_NE(time_at, std::string::npos) << out;
      const std::string listing = out.substr(0, time_at);
      std::ifstream f(grid_path(), std::ios::binary);
      const std::string file{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
      ASSERT_EQ(file.size(), 8632u);
      if (reference_file.empty()) {
        reference_listing = listing;
        reference_file = file;
      } else {
        EXPECT_EQ(listing, reference_listing);
        EXPECT_TRUE(file == reference_file) << "fort.21 differs";
      }
    }
  }
}

}  // namespace
