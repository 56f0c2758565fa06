// Whole decks over the Sommerfeld ground: the model against the
// reflection-coefficient ground where both hold (high above the ground) and
// against the ground loss a good conductor must show (surface impedance
// under a low dipole), the monopole's ground loss, and the handling of the
// grid file: read once, checked against the requested ground, missing or
// damaged files named with what to run.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "shared/stop.hpp"
#include "solver/control/stage_calls.hpp"
#include "tests/control/deck_runner.hpp"
#include "tests/fields/fields_fixture.hpp"
#include "tests/ground_grid.hpp"
#include "tests/report_text.hpp"

namespace kel {
namespace {

namespace fs = std::filesystem;
using cd = std::complex<double>;
using testing::DeckRun;

// Runs in a scratch directory of its own, where the decks find fort.21.
class SommerfeldDeck : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    fs::current_path(dir_.path);
  }
  void TearDown() override { fs::current_path(old_); }
  void grid(const std::string& epr_sig_fmhz) { testing::run_kelgrid(dir_.path, epr_sig_fmhz); }

  // Report lines and console text of a deck that stops.
  struct Stopped {
    std::vector<std::string> lines;
    std::string console;
  };
  static Stopped run_stopping(const std::string& deck) {
    Deck d(deck);
    Report r;
    Session s(d, r);
    Stopped out;
    try {
      run_deck(s);
      ADD_FAILURE() << "the deck ran to its end";
    } catch (const RunStop& stop) {
      out.console = stop.console;
    }
    out.lines = testing::lines_of(r.text());
    return out;
  }

  testing::ScratchDir dir_{"sommerfeld_deck"};
  fs::path old_;
};

std::string num(double v) {
  std::ostringstream s;
  s.precision(9);
  s << std::showpoint << v;
  return s.str();
}

// A centre-fed horizontal half-wave dipole of 11 segments at height h
// (wavelengths) at f MHz over the ground card `gn`, with a pattern cut.
std::string horizontal_dipole(double h, double f, const std::string& gn) {
  const double wl = 299.8 / f;
  return "CM horizontal dipole\nCE\nGW 1 11 " + num(-0.25 * wl) + " 0. " + num(h * wl) + " " + num(0.25 * wl) +
         " 0. " + num(h * wl) + " " + num(0.001 * wl) + "\nGE 0\nFR 0 1 0 0 " + num(f) + "\n" + gn +
         "\nEX 0 1 6 0 1.\nRP 0 4 2 1000 10. 0. 25. 90.\nEN\n";
}

// A quarter-wave monopole of 10 segments on the ground at f MHz.
std::string monopole(double f, const std::string& gn) {
  const double wl = 299.8 / f;
  return "CM monopole\nCE\nGW 1 10 0. 0. 0. 0. 0. " + num(0.25 * wl) + " " + num(0.001 * wl) + "\nGE 1\nFR 0 1 0 0 " +
         num(f) + "\n" + gn + "\nEX 0 1 1 0 1.\nXQ\nEN\n";
}

std::vector<test::PatternLine> pattern_of(const DeckRun& d) { return test::pattern_lines(d.report.text()); }

TEST_F(SommerfeldDeck, HighAboveTheGroundBothModelsAgreeNearItTheyDiffer) {
  grid("10. 0.01 299.8");
  const std::string sommerfeld = "GN 2 0 0 0 10. 0.01", reflection = "GN 0 0 0 0 10. 0.01";
  // three wavelengths up: impedance and pattern the same to rounding of the
  // model; the image pass is exact there
  {
    const DeckRun s(horizontal_dipole(3.0, 299.8, sommerfeld)), r(horizontal_dipole(3.0, 299.8, reflection));
    EXPECT_NE(s.report.text().find("FINITE GROUND.  SOMMERFELD SOLUTION"), std::string::npos);
    const cd zs(s.input_impedance()), zr(r.input_impedance());
    EXPECT_LT(std::abs(zs - zr) / std::abs(zr), 2e-3) << zs << " " << zr;
    const auto ps = pattern_of(s), pr = pattern_of(r);
    ASSERT_EQ(ps.size(), 8u);
    ASSERT_EQ(pr.size(), ps.size());
    for (std::size_t k = 0; k < ps.size(); ++k) EXPECT_NEAR(ps[k].gtot, pr[k].gtot, 0.05) << k;
  }
  // 0.02 wavelength up: the reflection coefficients miss the near field
  {
    const DeckRun s(horizontal_dipole(0.02, 299.8, sommerfeld)), r(horizontal_dipole(0.02, 299.8, reflection));
    const cd zs(s.input_impedance()), zr(r.input_impedance());
    EXPECT_GT(std::abs(zs - zr) / std::abs(zs), 0.2) << zs << " " << zr;
  }
}

TEST_F(SommerfeldDeck, LowDipoleOverSeaWaterLosesWhatTheSurfaceImpedanceSays) {
  // Over a very good conductor the Sommerfeld result is the perfect ground
  // plus the loss of the ground currents in the surface resistance
  // Rs = Re(eta / sqrt(eps)). Under a wire at height h << its length the
  // image current spreads as I h / (pi (x^2 + h^2)), which dissipates
  //   dR0 = Rs / (2 pi h) * sum |I_i|^2 L_i / |I_in|^2;
  // the currents that spread from under the arms' charges add a part that
  // does not grow as the wire comes down, below a third of Rs here. The
  // surface reactance (equal to Rs) adds inductance. Heights from 0.03
  // wavelength: below that the image distance reaches the first row of the
  // grid, whose values change over 1/|k1| = 6.0E-4 wavelength for sea water
  // at 1 MHz, far finer than the grid resolves.
  const double f = 1.0;
  grid("80. 4. 1.");
  for (const double h : {0.03, 0.04, 0.06}) {
    const DeckRun s(horizontal_dipole(h, f, "GN 2 0 0 0 80. 4."));
    const DeckRun p(horizontal_dipole(h, f, "GN 1"));
    const cd eps(s.s->kernel.ground.epsc);
    const double rs = (376.73 / std::sqrt(eps)).real();
    double sum = 0;
    for (int i = 1; i <= s.s->geo->n_seg; ++i) sum += std::norm(cd(s.current(i))) * s.s->geo->seg_length[i];
    const double dr0 = rs / (2 * 3.14159265358979 * h) * sum / std::norm(cd(s.current(6)));
    const cd dz = cd(s.input_impedance()) - cd(p.input_impedance());
    EXPECT_GT(dz.real(), dr0) << "h " << h << " dZ " << dz;
    EXPECT_LT(dz.real(), dr0 + rs / 3) << "h " << h << " dZ " << dz;
    EXPECT_GT(dz.imag(), 0.0) << "h " << h << " dZ " << dz;
  }
}

TEST_F(SommerfeldDeck, ABetterConductorComesCloserToThePerfectGround) {
  // The loss scales with Rs, as 1/sqrt(sigma): a hundred times the
  // conductivity leaves a tenth of the difference from the perfect ground.
  const double f = 1.0, h = 0.05;
  const DeckRun p(horizontal_dipole(h, f, "GN 1"));
  double diff[2];
  const char* sig[2] = {"4.", "400."};
  for (int k = 0; k < 2; ++k) {
    grid(std::string("80. ") + sig[k] + " 1.");
    const DeckRun s(horizontal_dipole(h, f, std::string("GN 2 0 0 0 80. ") + sig[k]));
    diff[k] = std::abs(cd(s.input_impedance()) - cd(p.input_impedance()));
  }
  EXPECT_LT(diff[0], 0.05 * std::abs(cd(p.input_impedance())));
  EXPECT_NEAR(diff[1] / diff[0], 0.1, 0.03) << diff[0] << " " << diff[1];
}

TEST_F(SommerfeldDeck, MonopoleOverLossyGroundHasTheHigherResistance) {
  grid("10. 0.002 10.");
  const DeckRun s(monopole(10.0, "GN 2 0 0 0 10. 0.002"));
  const DeckRun p(monopole(10.0, "GN 1"));
  EXPECT_GT(s.input_impedance().real(), 1.3 * p.input_impedance().real())
      << s.input_impedance() << " " << p.input_impedance();
}

// A vertical dipole (tag 1) and a horizontal one (tag 2) 0.05 wavelength
// above the ground, the second centred at (x, y) and turned 30 degrees from
// the x axis; 11 segments each, ports at the centres (segments 6 and 17);
// at f MHz over the ground card `gn`, driven at `tag`.
std::string dipole_pair(double x, double y, double f, const std::string& gn, int tag) {
  const double wl = 299.8 / f, c = std::cos(test::dpi / 6) * 0.25, s = std::sin(test::dpi / 6) * 0.25;
  return "CM dipole pair\nCE\nGW 1 11 0. 0. " + num(0.05 * wl) + " 0. 0. " + num(0.55 * wl) + " " +
         num(0.001 * wl) + "\nGW 2 11 " + num((x - c) * wl) + " " + num((y - s) * wl) + " " + num(0.05 * wl) +
         " " + num((x + c) * wl) + " " + num((y + s) * wl) + " " + num(0.05 * wl) + " " + num(0.001 * wl) +
         (gn.empty() ? "\nGE 0" : "\nGE 1") + "\nFR 0 1 0 0 " + num(f) + "\n" + (gn.empty() ? "" : gn + "\n") + "EX 0 " + std::to_string(tag) + " 6 0 1.\nXQ\nEN\n";
}

TEST_F(SommerfeldDeck, TransferAdmittanceIsReciprocal) {
  // Y12 = Y21 between unlike dipoles near a lossy ground: close (every
  // segment pair within the interpolated grids) and apart (mostly the
  // ground-wave formula). The method itself is reciprocal to about the
  // same degree in free space; the ground must not add to that.
  grid("10. 0.01 10.");
  const std::string sommerfeld = "GN 2 0 0 0 10. 0.01";
  auto asymmetry = [](const std::string& a, const std::string& b) {
    const DeckRun one(a), two(b);
    const cd y21 = one.current(17), y12 = two.current(6);
    return std::abs(y12 - y21) / std::abs(y12);
  };
  for (const double x : {0.3, 1.5}) {
    const double free = asymmetry(dipole_pair(x, 0.2, 10.0, "", 1), dipole_pair(x, 0.2, 10.0, "", 2));
    const double ground =
        asymmetry(dipole_pair(x, 0.2, 10.0, sommerfeld, 1), dipole_pair(x, 0.2, 10.0, sommerfeld, 2));
    EXPECT_LT(ground, std::max(3 * free, 2e-3)) << "x " << x << " free space " << free;
  }
}

TEST_F(SommerfeldDeck, TheGridMatchesTheGroundToOnePartInAThousand) {
  // The file holds eps = (4, -10) (a negative SIG is the imaginary part);
  // the deck gives the same through a negative conductivity.
  grid("4. -10. 1.");
  const std::string deck = "CM d\nCE\nGW 1 5 -0.25 0. 0.1 0.25 0. 0.1 0.001\nGE 0\nFR 0 1 0 0 299.8\n";
  const DeckRun ok(deck + "GN 2 0 0 0 4. -10.005\nEX 0 1 3 0 1.\nXQ\nEN\n");
  EXPECT_NE(ok.report.text().find("FINITE GROUND.  SOMMERFELD SOLUTION"), std::string::npos);
  const Stopped bad = run_stopping(deck + "GN 2 0 0 0 4. -10.1\nEX 0 1 3 0 1.\nXQ\nEN\n");
  ASSERT_GE(bad.lines.size(), 4u);
  const std::size_t n = bad.lines.size();
  EXPECT_EQ(bad.lines[n - 4], "");
  EXPECT_EQ(bad.lines[n - 3], " ERROR IN GROUND PARAMETERS -");
  EXPECT_EQ(bad.lines[n - 2], " COMPLEX DIELECTRIC CONSTANT FROM FILE IS 4.00000E+00-1.00000E+01");
  EXPECT_EQ(bad.lines[n - 1], "                                REQUESTED 4.00000E+00-1.01000E+01");
}

TEST_F(SommerfeldDeck, ASweepStopsAtTheFirstFrequencyTheGridDoesNotFit) {
  // the conductivity term of eps scales with the wavelength
  grid("10. 0.01 299.8");
  const Stopped r = run_stopping(
      "CM d\nCE\nGW 1 5 -0.25 0. 0.1 0.25 0. 0.1 0.001\nGE 0\nFR 0 2 0 0 299.8 10.\n"
      "GN 2 0 0 0 10. 0.01\nEX 0 1 3 0 1.\nXQ\nEN\n");
  int solved = 0, errors = 0;
  for (const std::string& l : r.lines) {
    if (l == "                                        FINITE GROUND.  SOMMERFELD SOLUTION") ++solved;
    if (l == " ERROR IN GROUND PARAMETERS -") ++errors;
  }
  EXPECT_EQ(solved, 1);
  EXPECT_EQ(errors, 1);
  ASSERT_FALSE(r.lines.empty());
  EXPECT_EQ(r.lines.back(), "                                REQUESTED 1.00000E+01-5.80246E-01");
}

TEST_F(SommerfeldDeck, TheGridIsReadOncePerRun) {
  // A lossless ground has the same eps at every frequency: a sweep of three
  // runs through; removing the file after the run changes nothing for a
  // later Sommerfeld ground of the same run.
  grid("4. 0. 10.");
  const std::string deck = "CM d\nCE\nGW 1 5 -2. 0. 1. 2. 0. 1. 0.01\nGE 0\nFR 0 3 0 0 10. 5.\n"
                           "GN 2 0 0 0 4. 0.\nEX 0 1 3 0 1.\nXQ\nEN\n";
  DeckRun d(deck);
  EXPECT_EQ(testing::count_of(d.report.text(), "FINITE GROUND.  SOMMERFELD SOLUTION"), 3);
  fs::remove(dir_.path / "fort.21");
  const complex eps = sommerfeld_grid_epsc(*d.s);
  EXPECT_EQ(eps, complex(4.0f, 0.0f));
}

TEST_F(SommerfeldDeck, AMissingOrDamagedGridFileIsNamedWithWhatToRun) {
  const std::string deck = "CM d\nCE\nGW 1 5 -0.25 0. 0.1 0.25 0. 0.1 0.001\nGE 0\nFR 0 1 0 0 299.8\n"
                           "GN 2 0 0 0 10. 0.01\nEX 0 1 3 0 1.\nXQ\nEN\n";
  const std::string run_line =
      " RUN KELGRID WITH EPR,SIG,FMHZ = 1.00000E+01 1.00000E-02 2.99800E+02 TO WRITE fort.21 FOR THIS GROUND";
  struct Case {
    const char* what;
    std::size_t bytes;  // of a good file kept; 0: no file
    const char* fault;
  };
  const Case cases[] = {{"missing", 0, " ERROR - CANNOT OPEN GRID FILE fort.21: "},
                        {"truncated", 4000, " ERROR - GRID FILE fort.21 IS TRUNCATED"},
                        {"count only", 4, " ERROR - GRID FILE fort.21 IS TRUNCATED"}};
  for (const Case& c : cases) {
    fs::remove(dir_.path / "fort.21");
    if (c.bytes > 0) {
      grid("10. 0.01 299.8");
      fs::resize_file(dir_.path / "fort.21", c.bytes);
    }
    const Stopped r = run_stopping(deck);
    ASSERT_GE(r.lines.size(), 3u) << c.what;
    const std::size_t n = r.lines.size();
    EXPECT_EQ(r.lines[n - 3], "") << c.what;
    EXPECT_EQ(r.lines[n - 2].rfind(c.fault, 0), 0u) << c.what << ": " << r.lines[n - 2];
    EXPECT_EQ(r.lines[n - 1], run_line) << c.what;
    EXPECT_NE(r.console.find(c.fault + 1), std::string::npos) << c.what;
    EXPECT_NE(r.console.find("RUN KELGRID"), std::string::npos) << c.what;
  }
}

}  // namespace
}  // namespace kel
