// Far fields, patterns and near fields of whole decks: the currents come
// from the solver, the checks from independent computations (the radiation
// integral of the solved currents, the fields of a current element, image
// theory, power conservation) and from the layouts of the printed lines.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/control/deck_runner.hpp"
#include "tests/fields/fields_fixture.hpp"
#include "tests/scratch_dir.hpp"

namespace kel {
namespace {

namespace fs = std::filesystem;
using cd = std::complex<double>;
using testing::DeckRun;
using test::dpi;
using test::PatternLine;

// Every deck runs at 299.8 MHz: one wavelength is one metre.
const std::string at_one_metre = "FR 0 1 0 0 299.8\n";
const std::string half_wave = "CM half-wave dipole\nCE\nGW 1 21 0 0 -0.25 0 0 0.25 0.001\nGE\n" + at_one_metre;
const std::string short_dipole = "CM short dipole\nCE\nGW 1 11 0 0 -0.025 0 0 0.025 0.0001\nGE\n" + at_one_metre;
const std::string monopole = "CM monopole\nCE\nGW 1 10 0 0 0 0 0 0.25 0.001\nGE 1\n" + at_one_metre + "GN 1\n";

constexpr double eta = 376.730313;

// The text of the n-th table (from 0) with this title: up to the next card
// echo, frequency block or field table.
std::string section(const std::string& text, const std::string& title, int n) {
  std::size_t at = 0;
  for (int k = 0; k <= n; ++k) {
    at = text.find(title, k == 0 ? 0 : at + 1);
    if (at == std::string::npos) return {};
  }
  std::size_t end = std::string::npos;
  for (const char* next : {"***** DATA CARD", "- - FREQUENCY - -", "- - - RADIATION PATTERNS - - -",
                           "- - - NEAR ELECTRIC FIELDS - - -", "- - - NEAR MAGNETIC FIELDS - - -"})
    end = std::min(end, text.find(next, at + 1));
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

std::string pattern(const std::string& text, int n = 0) {
  return section(text, "- - - RADIATION PATTERNS - - -", n);
}

const PatternLine* at(const std::vector<PatternLine>& v, double th, double ph) {
  for (const auto& p : v)
    if (std::abs(p.theta - th) < 1e-3 && std::abs(p.phi - ph) < 1e-3) return &p;
  return nullptr;
}

double average_gain(const std::string& text) {
  const auto pos = text.find("AVERAGE POWER GAIN=");
  return pos == std::string::npos ? -1 : std::stod(text.substr(pos + 19, 12));
}

// Independent power gain of the solved currents in the direction (th, ph),
// dB: 4 pi U / P_in with U = eta k^2 |N|^2 / (32 pi^2).
double gain_of_currents(const DeckRun& d, double th, double ph) {
  const double n = testing::far_field_magnitude(*d.s, th * dpi / 180, ph * dpi / 180, 16);
  const double k = 2 * dpi;
  return 10 * std::log10(eta * k * k * n * n / (8 * dpi * d.input_power()));
}

// One line of a near-field table: location and the three components.
struct NearLine {
  double x, y, z;
  cd f[3];
};

// (2X, 3(2X, F9.4), 1X, 3(3X, 1P, E11.4, 2X, 0P, F7.2)): 105 columns.
std::vector<NearLine> near_lines(const std::string& text) {
  std::vector<NearLine> out;
  for (const auto& l : test::lines_of(text)) {
    if (l.size() != 105 || l.substr(0, 2) != "  ") continue;
    NearLine n;
    try {
      n.x = std::stod(l.substr(2, 11));
      n.y = std::stod(l.substr(13, 11));
      n.z = std::stod(l.substr(24, 11));
      for (int c = 0; c < 3; ++c) {
        const std::size_t b = 36 + 23 * std::size_t(c);
        const double m = std::stod(l.substr(b + 3, 11)), p = std::stod(l.substr(b + 16, 7));
        n.f[c] = std::polar(m, p * dpi / 180);
      }
    } catch (...) {
      continue;
    }
    out.push_back(n);
  }
  return out;
}

// Moment (ampere metres) of the solved segment currents along z, wavelength
// 1 m: the integral of a + b sin(ks) + c cos(ks) over every segment.
cd z_moment(const DeckRun& d) {
  const StructureTables& g = *d.s->geo;
  const CurrentCoefficients& c = *d.s->cur;
  const double k = 2 * dpi;
  cd p = 0;
  for (int i = 1; i <= g.n_seg; ++i) {
    const double L = g.seg_length[i];
    p += (cd(c.cur_a[i]) * L + cd(c.cur_c[i]) * (2 / k) * std::sin(k * L / 2)) * double(g.seg_dir_z[i]);
  }
  return p;
}

// Fields of a z-directed current element of moment p at the origin, at
// distance r (wavelength 1 m), polar angle th, azimuth ph: Cartesian E and H.
void current_element(cd p, double r, double th, double ph, cd e[3], cd h[3]) {
  const double k = 2 * dpi, kr = k * r;
  const cd j(0, 1), w = std::exp(-j * kr);
  const cd er = eta * p * std::cos(th) / (2 * dpi * r * r) * (1.0 + 1.0 / (j * kr)) * w;
  const cd et = j * eta * k * p * std::sin(th) / (4 * dpi * r) * (1.0 + 1.0 / (j * kr) - 1.0 / (kr * kr)) * w;
  const cd hp = j * k * p * std::sin(th) / (4 * dpi * r) * (1.0 + 1.0 / (j * kr)) * w;
  const cd rho = er * std::sin(th) + et * std::cos(th);
  e[0] = rho * std::cos(ph);
  e[1] = rho * std::sin(ph);
  e[2] = er * std::cos(th) - et * std::sin(th);
  h[0] = -hp * std::sin(ph);
  h[1] = hp * std::cos(ph);
  h[2] = 0;
}

TEST(PatternDeck, ShortDipoleHasTheGainAndPatternOfACurrentElement) {
  DeckRun d(short_dipole + "EX 0 1 6\nRP 0 37 37 1001 0. 0. 5. 10.\nEN\n");
  const std::string t = pattern(d.report.text());
  const auto lines = test::pattern_lines(t);
  ASSERT_EQ(lines.size(), 37u * 37u);
  const PatternLine* peak = at(lines, 90, 0);
  ASSERT_NE(peak, nullptr);
  EXPECT_NEAR(peak->gtot, 1.76, 0.02);
  // sin(theta) in every azimuth, up to the (k L)^2 cos^2(theta) / 12 of
  // the finite length (0.017 dB at theta = 10); E(phi) vanishes.
  for (double ph : {0.0, 130.0, 360.0}) {
    for (double th = 10; th < 171; th += 20) {
      const PatternLine* p = at(lines, th, ph);
      ASSERT_NE(p, nullptr);
      EXPECT_NEAR(p->gtot - peak->gtot, 20 * std::log10(std::sin(th * dpi / 180)), 0.025) << th;
      EXPECT_NEAR(p->gtot, gain_of_currents(d, th, ph), 0.011) << th;
      EXPECT_EQ(p->sense, "LINEAR");
      EXPECT_EQ(p->eph_mag, 0.0);
    }
  }
  EXPECT_NEAR(average_gain(t), 1.0, 0.01);
  EXPECT_NE(t.find("SOLID ANGLE USED IN AVERAGING=( 4.0000)*PI STERADIANS."), std::string::npos);
}

TEST(PatternDeck, HalfWaveDipoleGainAgainstTheRadiationIntegralOfItsCurrents) {
  DeckRun d(half_wave + "EX 0 1 11\nRP 0 37 37 1001 0. 0. 5. 10.\nEN\n");
  const std::string t = pattern(d.report.text());
  const auto lines = test::pattern_lines(t);
  ASSERT_EQ(lines.size(), 37u * 37u);
  const PatternLine* peak = at(lines, 90, 0);
  ASSERT_NE(peak, nullptr);
  EXPECT_NEAR(peak->gtot, 2.15, 0.05);
  for (double th : {15.0, 45.0, 90.0, 135.0})
    for (double ph : {0.0, 70.0})
      EXPECT_NEAR(at(lines, th, ph)->gtot, gain_of_currents(d, th, ph), 0.011) << th << " " << ph;
  // Lossless in free space: the power gain averages to 1 over the sphere.
  EXPECT_NEAR(average_gain(t), 1.0, 0.01);
}

TEST(PatternDeck, MonopoleOverAPerfectGroundAveragesTwoOverTheUpperHemisphere) {
  DeckRun d(monopole + "EX 0 1 1\nRP 0 19 37 1001 0. 0. 5. 10.\nRP 0 37 2 0 0. 0. 5. 180.\nEN\n");
  const std::string t = pattern(d.report.text());
  EXPECT_NEAR(average_gain(t), 2.0, 0.02);
  EXPECT_NE(t.find("SOLID ANGLE USED IN AVERAGING=( 2.0000)*PI STERADIANS."), std::string::npos);
  // Image theory: the half-wave dipole's peak 3 dB up.
  EXPECT_NEAR(at(test::pattern_lines(t), 90, 0)->gtot, 2.15 + 3.01, 0.05);
  // The second card covers the whole sphere: nothing below the horizon, the
  // horizon itself printed.
  const auto whole = test::pattern_lines(pattern(d.report.text(), 1));
  ASSERT_EQ(whole.size(), 2u * 19u);
  for (const auto& p : whole) EXPECT_LE(p.theta, 90.0);
  EXPECT_EQ(whole[18].theta, 90.0);
}

TEST(PatternDeck, NormalizedTableOverAGroundShowsTheAnglesOfTheStoredGains) {
  // Theta 0 .. 180 by 45 at phi 0 and 90 over a ground: theta 135 and 180
  // are skipped, six gains stored (theta 0, 45, 90 at both phi), two rows.
  DeckRun d(monopole + "EX 0 1 1\nRP 0 5 2 0500 0. 0. 45. 90.\nEN\n");
  const std::string t = pattern(d.report.text());
  const auto lines = test::pattern_lines(t);
  ASSERT_EQ(lines.size(), 6u);
  std::vector<std::string> rows;  // the entry rows: three entries of 35 columns
  for (const auto& l : test::lines_of(t.substr(t.find("NORMALIZED GAIN"))))
    if (l.size() == 105 && l.find("DEGREES") == std::string::npos && l.find("- -") == std::string::npos &&
        l.find("THETA") == std::string::npos)
      rows.push_back(l);
  ASSERT_EQ(rows.size(), 2u);
  const std::string row1 = rows[0], row2 = rows[1];
  const double expect[2][3][2] = {{{0, 0}, {90, 0}, {45, 90}}, {{45, 0}, {0, 90}, {90, 90}}};
  const PatternLine* peak = at(lines, 90, 0);
  ASSERT_NE(peak, nullptr);
  for (int r = 0; r < 2; ++r) {
    const std::string& l = r == 0 ? row1 : row2;
    for (int c = 0; c < 3; ++c) {
      const std::string e = l.substr(std::size_t(35 * c), 35);
      const double th = std::stod(e.substr(1, 9)), ph = std::stod(e.substr(10, 9));
      EXPECT_EQ(th, expect[r][c][0]) << l;
      EXPECT_EQ(ph, expect[r][c][1]) << l;
      const PatternLine* p = at(lines, th, ph);
      ASSERT_NE(p, nullptr);
      EXPECT_NEAR(std::stod(e.substr(20, 9)), p->gtot - peak->gtot, 0.011) << l;
    }
  }
  EXPECT_NE(t.find("NORMALIZATION FACTOR =     5.1"), std::string::npos);
}

TEST(PatternDeck, LossyLoadAverageIsTheEfficiencyAndDirectiveGainExceedsPowerGainByIt) {
  DeckRun d(half_wave + "LD 0 1 6 6 30.\nEX 0 1 11\nRP 0 37 37 1001 0. 0. 5. 10.\nRP 0 37 37 1011 0. 0. 5. 10.\nEN\n");
  const double efficiency = 1 - d.s->seq.structure_loss / d.input_power();
  ASSERT_LT(efficiency, 0.9);
  const std::string power = pattern(d.report.text(), 0), directive = pattern(d.report.text(), 1);
  EXPECT_NEAR(average_gain(power), efficiency, 0.01 * efficiency);
  EXPECT_NEAR(average_gain(directive), efficiency, 0.01 * efficiency);  // always the power gain
  EXPECT_NE(power.find("    - POWER GAINS -"), std::string::npos);
  EXPECT_NE(directive.find("- DIRECTIVE GAINS -"), std::string::npos);
  const auto p = test::pattern_lines(power), g = test::pattern_lines(directive);
  ASSERT_EQ(p.size(), g.size());
  for (std::size_t k = 0; k < p.size(); ++k) {
    if (p[k].gtot < -900) continue;
    EXPECT_NEAR(g[k].gtot - p[k].gtot, -10 * std::log10(efficiency), 0.011) << k;
    EXPECT_EQ(g[k].eth_mag, p[k].eth_mag);
  }
}

TEST(PatternDeck, PolarisationOfCrossedDipolesInQuadratureAndOfSingleDipoles) {
  // Two half-wave dipoles along x and y, the second beside the end of the
  // first so that by symmetry they do not couple; seen from theta = 0 the
  // fields are those of the two feeds.
  const std::string crossed = "CM crossed\nCE\nGW 1 21 -0.25 0 0 0.25 0 0 0.001\n"
                              "GW 2 21 0.6 -0.25 0 0.6 0.25 0 0.001\nGE\n" + at_one_metre;
  struct Case {
    const char* second_feed;
    const char* sense;
  };
  for (const Case c : {Case{"0. -1.", "RIGHT "}, Case{"0. 1.", "LEFT  "}}) {
    DeckRun d(crossed + "EX 0 1 11 0 1. 0.\nEX 0 2 11 0 " + c.second_feed + "\nRP 0 1 1 0 0. 0.\nEN\n");
    const auto lines = test::pattern_lines(pattern(d.report.text()));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NEAR(lines[0].axial, 1.0, 1e-3);
    EXPECT_EQ(lines[0].sense, c.sense);
    EXPECT_NEAR(lines[0].g1 - lines[0].g2, 0.0, 0.011);
  }
  // A single dipole: linear, the tilt its angle from the theta direction
  // (x at phi = 0).
  struct Single {
    const char* wire;
    double tilt;
  };
  const Single singles[] = {{"GW 1 21 -0.25 0 0 0.25 0 0 0.001", 0.0},
                            {"GW 1 21 0 -0.25 0 0 0.25 0 0.001", 90.0},
                            {"GW 1 21 -0.1767767 -0.1767767 0 0.1767767 0.1767767 0 0.001", 45.0}};
  for (const Single& c : singles) {
    DeckRun d("CM single\nCE\n" + std::string(c.wire) + "\nGE\n" + at_one_metre +
              "EX 0 1 11\nRP 0 1 1 0 0. 0.\nEN\n");
    const auto lines = test::pattern_lines(pattern(d.report.text()));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NEAR(std::abs(lines[0].tilt), c.tilt, 0.011) << c.wire;
    if (c.tilt != 45.0) {
      EXPECT_EQ(lines[0].axial, 0.0);
      EXPECT_EQ(lines[0].sense, "LINEAR");
    } else {
      EXPECT_LT(lines[0].axial, 1e-3);  // single-precision ellipse of equal components
    }
  }
}

double ref_sum(const std::vector<cd>& v) {
  double s = 0;
  for (const cd& x : v) s += std::abs(x);
  return s;
}

TEST(PatternDeck, ReflectionGroundApproachesThePerfectGroundAsTheConductivityGrows) {
  const std::string wire = "CM ground\nCE\nGW 1 21 0 0 0.25 0 0 0.75 0.001\nGE\n" + at_one_metre;
  // Up to 80 degrees: at grazing incidence every finite ground reflects -1.
  const std::string cards = "EX 0 1 11\nRP 0 8 1 0 10. 0. 10. 0.\nEN\n";
  auto field = [&](const std::string& gn) {
    DeckRun d(wire + gn + "\n" + cards);
    std::vector<cd> e;
    for (const auto& p : test::pattern_lines(pattern(d.report.text())))
      e.push_back(std::polar(p.eth_mag, p.eth_phase * dpi / 180));
    return e;
  };
  const auto perfect = field("GN 1");
  ASSERT_EQ(perfect.size(), 8u);
  double last = 1e30;
  for (const char* sigma : {"0.01", "1.", "100.", "1.E4", "1.E6"}) {
    const auto e = field(std::string("GN 0 0 0 0 10. ") + sigma);
    ASSERT_EQ(e.size(), perfect.size());
    double diff = 0;
    for (std::size_t k = 0; k < e.size(); ++k) diff += std::abs(e[k] - perfect[k]);
    EXPECT_LT(diff, last) << sigma;
    last = diff;
  }
  EXPECT_LT(last, 0.01 * ref_sum(perfect));
}

TEST(PatternDeck, CliffBetweenIdenticalMediaIsNoCliff) {
  // A tilted dipole over a lossy ground; the second medium equals the first
  // and the cliff has no height, the edge passing under the structure.
  // (At grazing incidence the field is a near-cancellation of direct and
  // reflected waves and shows only rounding; the directions stop at 70.)
  const std::string wire = "CM cliff\nCE\nGW 1 11 -0.1 0 0.3 0.1 0.05 0.5 0.001\nGE\n" + at_one_metre;
  const std::string rp = " 3 3 1000 10. 0. 30. 60.\n";
  DeckRun plain(wire + "GN 0 0 0 0 10. 0.01\nEX 0 1 6\nRP 0" + rp + "EN\n");
  const auto ref = test::pattern_lines(pattern(plain.report.text()));
  ASSERT_EQ(ref.size(), 9u);
  for (const char* mode : {"2", "3"}) {
    DeckRun cliff(wire + "GN 0 0 0 0 10. 0.01 10. 0.01 0.02 0.\nEX 0 1 6\nRP " + mode + rp + "EN\n");
    const std::string t = cliff.report.text();
    EXPECT_NE(t.find(std::string(40, ' ') + (mode[0] == '2' ? "LINEAR" : "CIRCLE") + " CLIFF"), std::string::npos);
    const auto c = test::pattern_lines(pattern(t));
    ASSERT_EQ(c.size(), ref.size());
    for (std::size_t k = 0; k < c.size(); ++k) {
      EXPECT_NEAR(c[k].g1, ref[k].g1, 0.011) << mode << " " << k;
      EXPECT_NEAR(c[k].g2, ref[k].g2, 0.011) << mode << " " << k;
      EXPECT_NEAR(c[k].axial, ref[k].axial, 2e-5) << mode << " " << k;
      EXPECT_NEAR(c[k].eth_mag, ref[k].eth_mag, 1e-4 * ref[k].eth_mag);
      EXPECT_NEAR(c[k].eph_mag, ref[k].eph_mag, 1e-4 * ref[k].eph_mag);
    }
  }
  // Screen modes without screen wires: mode 4 is the plain ground, 5 and 6
  // the cliffs.
  for (const char* mode : {"4", "5", "6"}) {
    DeckRun s(wire + "GN 0 0 0 0 10. 0.01 10. 0.01 0.02 0.\nEX 0 1 6\nRP " + mode + rp + "EN\n");
    const auto c = test::pattern_lines(pattern(s.report.text()));
    ASSERT_EQ(c.size(), ref.size());
    for (std::size_t k = 0; k < c.size(); ++k) EXPECT_NEAR(c[k].gtot, ref[k].gtot, 0.011) << mode << " " << k;
  }
  // Over a perfect ground the screen changes nothing.
  DeckRun perfect(wire + "GN 1 4 0 0 0. 0. 5. 0.001\nEX 0 1 6\nRP 0" + rp + "EN\n");
  DeckRun screened(wire + "GN 1 4 0 0 0. 0. 5. 0.001\nEX 0 1 6\nRP 4" + rp + "EN\n");
  const auto pl = test::pattern_lines(pattern(perfect.report.text()));
  const auto sl = test::pattern_lines(pattern(screened.report.text()));
  ASSERT_EQ(sl.size(), pl.size());
  for (std::size_t k = 0; k < pl.size(); ++k) {
    EXPECT_NEAR(sl[k].gtot, pl[k].gtot, 0.011) << k;
    EXPECT_NEAR(sl[k].eth_mag, pl[k].eth_mag, 1e-4 * pl[k].eth_mag) << k;
  }
  // The same by a GD card after a ground without the second medium.
  DeckRun gd(wire + "GN 0 0 0 0 10. 0.01\nGD 0 0 0 0 10. 0.01 -5. 0.\nEX 0 1 6\nRP 2" + rp + "EN\n");
  const auto c = test::pattern_lines(pattern(gd.report.text()));
  ASSERT_EQ(c.size(), ref.size());
  for (std::size_t k = 0; k < c.size(); ++k) EXPECT_NEAR(c[k].gtot, ref[k].gtot, 0.011) << k;
}

TEST(PatternDeck, StandardPatternsOfTheExecuteCard) {
  struct Case {
    const char* xq;
    std::size_t lines;
    double phi_last;
  };
  for (const Case c : {Case{"XQ 1", 91, 0}, Case{"XQ 2", 91, 90}, Case{"XQ 3", 182, 90}}) {
    DeckRun d(half_wave + "EX 0 1 11\n" + c.xq + "\nEN\n");
    const std::string t = pattern(d.report.text());
    const auto lines = test::pattern_lines(t);
    ASSERT_EQ(lines.size(), c.lines) << c.xq;
    EXPECT_EQ(lines.front().theta, 0.0);
    EXPECT_EQ(lines[90].theta, 90.0);
    EXPECT_EQ(lines.back().phi, c.phi_last);
    EXPECT_NE(t.find(" MAJOR   MINOR"), std::string::npos);
    EXPECT_NE(t.find("    - POWER GAINS -"), std::string::npos);
    EXPECT_EQ(t.find("RANGE="), std::string::npos);
    EXPECT_EQ(t.find("AVERAGE"), std::string::npos);
    EXPECT_EQ(t.find("NORMALIZED"), std::string::npos);
    EXPECT_NEAR(lines[90].gtot, gain_of_currents(d, 90, lines[90].phi), 0.011);
  }
}

TEST(PatternDeck, CurrentSourceGainIsTheSameAtEveryScale) {
  // A half-wave dipole excited by a current element beside it, at 1 m and
  // at 2 m wavelength with everything twice the size (the moment too): the
  // same problem in wavelengths, so the same gains, normalised to the power
  // of the element, eta pi / 3 (moment / wavelength)^2.
  auto gains = [](const std::string& mhz, double s) {
    char cards[400];
    std::snprintf(cards, sizeof cards,
                  "CM current source\nCE\nGW 1 21 0 0 %g 0 0 %g %g\nGE\nFR 0 1 0 0 %s\n"
                  "EX 4 0 0 0 %g 0. 0. 90. 0. %g\nRP 0 7 2 0 0. 0. 30. 90.\nEN\n",
                  -0.25 * s, 0.25 * s, 0.001 * s, mhz.c_str(), 0.1 * s, 0.01 * s);
    DeckRun d(cards);
    return test::pattern_lines(pattern(d.report.text()));
  };
  const auto one = gains("299.8", 1), two = gains("149.9", 2);
  ASSERT_EQ(one.size(), 14u);
  ASSERT_EQ(two.size(), one.size());
  EXPECT_GT(one[3].gtot, -20.0);
  for (std::size_t k = 0; k < one.size(); ++k) {
    if (one[k].gtot < -900) continue;
    EXPECT_NEAR(two[k].gtot, one[k].gtot, 0.011) << k;
    EXPECT_NEAR(two[k].eth_mag, one[k].eth_mag, 1e-4 * one[k].eth_mag) << k;  // field times distance
  }
}

TEST(NearFieldDeck, ShortDipoleFieldsAreThoseOfACurrentElementOfTheSameMoment) {
  // Five segments: on much shorter ones the constant and cosine parts of
  // the segment currents nearly cancel, and the rounding of the stored
  // single-precision current coefficients is multiplied by that
  // cancellation; with five the magnetic field keeps about 1 %.
  DeckRun d("CM short dipole\nCE\nGW 1 5 0 0 -0.025 0 0 0.025 0.0001\nGE\n" + at_one_metre + "EX 0 1 3\nNE 1 2 2 3 1.5 0. 30. 1.5 45. 30.\nNH 1 2 2 3 1.5 0. 30. 1.5 45. 30.\nEN\n");
  const cd p = z_moment(d);
  const std::string text = d.report.text();
  const auto e = near_lines(section(text, "- - - NEAR ELECTRIC FIELDS - - -", 0));
  const auto h = near_lines(section(text, "- - - NEAR MAGNETIC FIELDS - - -", 0));
  ASSERT_EQ(e.size(), 12u);
  ASSERT_EQ(h.size(), 12u);
  // Points: r inner, phi middle, theta outer loop.
  std::size_t k = 0;
  for (double th : {30.0, 60.0, 90.0}) {
    for (double ph : {0.0, 45.0}) {
      for (double r : {1.5, 3.0}) {
        cd xe[3], xh[3];
        current_element(p, r, th * dpi / 180, ph * dpi / 180, xe, xh);
        double emax = 0, hmax = 0;
        for (int c = 0; c < 3; ++c) {
          emax = std::max(emax, std::abs(xe[c]));
          hmax = std::max(hmax, std::abs(xh[c]));
        }
        for (int c = 0; c < 3; ++c) {
          EXPECT_NEAR(std::abs(e[k].f[c] - xe[c]), 0.0, 3e-3 * emax) << r << " " << ph << " " << th << " E" << c;
          EXPECT_NEAR(std::abs(h[k].f[c] - xh[c]), 0.0, 1e-2 * hmax) << r << " " << ph << " " << th << " H" << c;
        }
        EXPECT_NEAR(e[k].x, r * std::sin(th * dpi / 180) * std::cos(ph * dpi / 180), 1e-4);
        EXPECT_NEAR(e[k].z, r * std::cos(th * dpi / 180), 1e-4);
        ++k;
      }
    }
  }
}

TEST(NearFieldDeck, NearFieldAtLargeDistanceIsTheFarFieldWithItsRangeFactor) {
  // One direction (theta 60, phi 30) at 100.3 wavelengths, near and far.
  DeckRun d(half_wave + "EX 0 1 11\nNE 1 1 1 1 100.3 30. 60.\nRP 0 1 1 0 60. 30. 0. 0. 100.3\nEN\n");
  const std::string text = d.report.text();
  const auto n = near_lines(section(text, "- - - NEAR ELECTRIC FIELDS - - -", 0));
  const auto f = test::pattern_lines(pattern(text));
  ASSERT_EQ(n.size(), 1u);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_NE(text.find("RANGE= 0.100300E+03 METERS"), std::string::npos);
  const double th = 60 * dpi / 180, ph = 30 * dpi / 180;
  const cd e_theta = (n[0].f[0] * std::cos(ph) + n[0].f[1] * std::sin(ph)) * std::cos(th) - n[0].f[2] * std::sin(th);
  const cd e_phi = -n[0].f[0] * std::sin(ph) + n[0].f[1] * std::cos(ph);
  const cd e_r = (n[0].f[0] * std::cos(ph) + n[0].f[1] * std::sin(ph)) * std::sin(th) + n[0].f[2] * std::cos(th);
  const cd far = std::polar(f[0].eth_mag, f[0].eth_phase * dpi / 180);
  EXPECT_NEAR(std::abs(e_theta) / std::abs(far), 1.0, 2e-3);
  EXPECT_NEAR(std::arg(e_theta / far) * 180 / dpi, 0.0, 0.3);
  EXPECT_LT(std::abs(e_phi), 1e-3 * std::abs(far));
  EXPECT_LT(std::abs(e_r), 1e-2 * std::abs(far));
}

TEST(NearFieldDeck, TangentialElectricFieldVanishesOnAPerfectGround) {
  DeckRun d("CM horizontal dipole\nCE\nGW 1 21 -0.25 0 0.2 0.25 0 0.2 0.001\nGE\n" + at_one_metre +
            "GN 1\nEX 0 1 11\nNE 0 3 3 2 0.1 0.1 0. 0.2 0.2 0.05\nEN\n");
  const auto lines = near_lines(section(d.report.text(), "- - - NEAR ELECTRIC FIELDS - - -", 0));
  ASSERT_EQ(lines.size(), 18u);
  for (std::size_t k = 0; k < 9; ++k) {
    const NearLine& on = lines[k];
    const NearLine& above = lines[k + 9];
    EXPECT_EQ(on.z, 0.0);
    EXPECT_GT(std::abs(on.f[2]), 0.05);
    EXPECT_LT(std::abs(on.f[0]) + std::abs(on.f[1]), 1e-5 * std::abs(on.f[2])) << k;
    EXPECT_GT(std::abs(above.f[0]), 1e-2 * std::abs(above.f[2])) << k;  // not zero off the ground
  }
}

TEST(FieldDeck, NearFieldAndPatternAtEveryFrequencyOfASweep) {
  // The NE card waits for the sweep; RP runs it: each frequency prints its
  // near field and then its pattern; both requests end with the sweep.
  DeckRun d("CM sweep\nCE\nGW 1 21 0 0 -0.25 0 0 0.25 0.001\nGE\nFR 0 3 0 0 250. 50.\nEX 0 1 11\n"
            "NE 0 1 1 1 0.5 0. 0.\nRP 0 1 1 0 90. 0.\nEX 0 1 11\nXQ\nEN\n");
  const std::string t = d.report.text();
  EXPECT_EQ(testing::count_of(t, "- - - NEAR ELECTRIC FIELDS - - -"), 3);
  EXPECT_EQ(testing::count_of(t, "- - - RADIATION PATTERNS - - -"), 3);
  EXPECT_EQ(testing::count_of(t, "- - - - - - FREQUENCY - - - - - -"), 3);
  EXPECT_EQ(testing::count_of(t, "- - - POWER BUDGET - - -"), 4);  // the XQ after the sweep
  std::vector<double> gains, fields;
  std::size_t from = 0;
  for (int k = 0; k < 3; ++k) {
    const std::size_t near_at = t.find("NEAR ELECTRIC FIELDS", from);
    const std::size_t pat_at = t.find("RADIATION PATTERNS", from);
    ASSERT_LT(near_at, pat_at);
    const auto n = near_lines(t.substr(near_at, pat_at - near_at));
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].x, 0.5);
    fields.push_back(std::abs(n[0].f[2]));
    const auto p = test::pattern_lines(pattern(t, k));
    ASSERT_EQ(p.size(), 1u);
    gains.push_back(p[0].gtot);
    from = pat_at + 1;
  }
  // A longer dipole in wavelengths is more directive.
  EXPECT_LT(gains[0], gains[1]);
  EXPECT_LT(gains[1], gains[2]);
  EXPECT_NE(fields[0], fields[1]);

  // XQ runs a waiting NE over the sweep; an NH after the sweep runs at
  // once, at the last frequency, without a new frequency block.
  DeckRun x("CM sweep\nCE\nGW 1 21 0 0 -0.25 0 0 0.25 0.001\nGE\nFR 0 2 0 0 250. 50.\nEX 0 1 11\n"
            "NE 0 1 1 1 0.5 0. 0.\nXQ\nNH 0 1 1 1 0.5 0. 0.\nEN\n");
  const std::string u = x.report.text();
  EXPECT_EQ(testing::count_of(u, "- - - NEAR ELECTRIC FIELDS - - -"), 2);
  EXPECT_EQ(testing::count_of(u, "- - - NEAR MAGNETIC FIELDS - - -"), 1);
  EXPECT_EQ(testing::count_of(u, "- - - - - - FREQUENCY - - - - - -"), 2);
  EXPECT_EQ(testing::count_of(u, "- - - RADIATION PATTERNS - - -"), 0);
  EXPECT_GT(u.find("NEAR MAGNETIC FIELDS"), u.rfind("FREQUENCY= 3.0000E+02 MHZ"));
}

// Runs the built kelsolve on a deck in a scratch directory (for the plot
// file and the exit status).
class KelsolveRun : public ::testing::Test {
 protected:

  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  int run(const std::string& deck) {
    std::ofstream(dir_ / "in.deck", std::ios::binary) << deck;
    const int status = scratch_.run(KELSOLVE_PATH, "in.deck out.txt");
    report_ = read(dir_ / "out.txt");
    console_ = read(dir_ / "console.txt");
    return status;
  }

  std::vector<std::vector<double>> plot_records() const {
    std::vector<std::vector<double>> out;
    std::istringstream in(read(dir_ / "FOR008.DAT"));
    for (std::string l; std::getline(in, l);) {
      std::istringstream s(l);
      std::vector<double> v;
      for (double x; s >> x;) v.push_back(x);
      out.push_back(v);
    }
    return out;
  }

  kel::testing::ScratchDir scratch_{"kelsolve_fields"};
  const fs::path dir_ = scratch_.path();
  std::string report_, console_;
};

TEST_F(KelsolveRun, GroundWaveModeOverAPerfectGroundIsTheRangedSpaceWave) {
  // RP mode 1 over a perfect ground: the space wave at horizontal distance
  // 100 m and heights 0, 50 and 100 m is the ranged far field of RP 0 in the
  // same directions (one wavelength is one metre).
  ASSERT_EQ(run(monopole + "EX 0 1 1\nRP 1 3 1 0 0. 0. 50. 0. 100.\n"
                           "RP 0 1 1 0 90. 0. 0. 0. 100.\nRP 0 1 1 0 63.434949 0. 0. 0. 111.80340\n"
                           "RP 0 1 1 0 45. 0. 0. 0. 141.42136\nEN\n"),
            0)
      << console_;
  const auto lines = test::lines_of(report_);
  std::size_t head = 0;
  while (head < lines.size() && lines[head] != "                             - - - RADIATED FIELDS NEAR GROUND - - -") ++head;
  ASSERT_LT(head + 9, lines.size());
  EXPECT_EQ(lines[head + 1], "");
  EXPECT_EQ(lines[head + 2],
            "        - - - LOCATION - - -          - - E(THETA) - -        - - E(PHI) - -        - - E(RADIAL) - -");
  EXPECT_EQ(lines[head + 3],
            "       RHO      PHI         Z            MAG      PHASE         MAG      PHASE         MAG      PHASE");
  EXPECT_EQ(lines[head + 4],
            "     METERS   DEGREES    METERS        VOLTS/M   DEGREES      VOLTS/M   DEGREES      VOLTS/M   DEGREES");
  EXPECT_EQ(lines[head + 5], "");
  for (int k = 0; k < 3; ++k) {
    const std::string& l = lines[head + 6 + std::size_t(k)];
    ASSERT_EQ(l.size(), 102u) << l;
    EXPECT_EQ(std::stod(l.substr(0, 12)), 100.0);
    EXPECT_EQ(std::stod(l.substr(14, 7)), 0.0);
    EXPECT_EQ(std::stod(l.substr(23, 9)), 50.0 * k);
    const double eth = std::stod(l.substr(36, 11)), eth_phase = std::stod(l.substr(49, 7));
    EXPECT_EQ(std::stod(l.substr(59, 11)), 0.0);  // E(phi) of a vertical monopole
    EXPECT_EQ(l.substr(79, 23), "    0.0000E+00     0.00");  // no radial field
    const auto p = test::pattern_lines(pattern(report_, k));
    ASSERT_EQ(p.size(), 1u);
    EXPECT_NEAR(eth, p[0].eth_mag, 1e-4 * p[0].eth_mag) << l;
    const double dphase = std::remainder(eth_phase - p[0].eth_phase, 360.0);
    EXPECT_NEAR(dphase, 0.0, 0.02) << l;
  }
}

TEST_F(KelsolveRun, PlotRecordsOfPatternAndNearField) {
  // Pattern: theta against E(phi) magnitude and phase, then the total gain
  // (PL 3 1 2 3); near field: y against the complex x component (PL 2 1 1 2).
  const std::string deck = "CM plot\nCE\nGW 1 11 -0.1 0 0.3 0.1 0.05 0.5 0.001\nGE\n" + at_one_metre +
                           "EX 0 1 6\nPL 3 1 2 3\nRP 0 3 1 0 10. 20. 40.\nPL 2 1 1 2\nNE 0 1 2 1 0.5 1. 2. 0. 0.5\nEN\n";
  ASSERT_EQ(run(deck), 0) << console_;
  const auto p = test::pattern_lines(pattern(report_));
  const auto n = near_lines(section(report_, "- - - NEAR ELECTRIC FIELDS - - -", 0));
  ASSERT_EQ(p.size(), 3u);
  ASSERT_EQ(n.size(), 2u);
  const auto recs = plot_records();
  ASSERT_EQ(recs.size(), 8u);
  for (std::size_t k = 0; k < 3; ++k) {
    const auto& field = recs[2 * k];
    const auto& gain = recs[2 * k + 1];
    ASSERT_EQ(field.size(), 3u);
    ASSERT_EQ(gain.size(), 2u);
    EXPECT_EQ(field[0], p[k].theta);
    EXPECT_NEAR(field[1], p[k].eph_mag, 1e-5 * p[k].eph_mag);
    EXPECT_NEAR(field[2], p[k].eph_phase, 0.006);
    EXPECT_EQ(gain[0], p[k].theta);
    EXPECT_NEAR(gain[1], p[k].gtot, 0.006);
  }
  for (std::size_t k = 0; k < 2; ++k) {
    const auto& r = recs[6 + k];
    ASSERT_EQ(r.size(), 3u);
    EXPECT_NEAR(r[0], n[k].y, 1e-6);
    EXPECT_NEAR(r[1], n[k].f[0].real(), 3e-4 * std::abs(n[k].f[0]));
    EXPECT_NEAR(r[2], n[k].f[0].imag(), 3e-4 * std::abs(n[k].f[0]));
  }
}

std::string sp(int n) { return std::string(std::size_t(n), ' '); }

// The report lines from the first line holding `first` (less `before`
// lines) to the last line holding `last`, inclusive.
std::vector<std::string> report_span(const std::string& text, const std::string& first, int before,
                                     const std::string& last) {
  const auto all = test::lines_of(text);
  std::size_t a = 0;
  while (a < all.size() && all[a].find(first) == std::string::npos) ++a;
  std::size_t b = all.size();
  while (b > a && all[b - 1].find(last) == std::string::npos) --b;
  if (a >= all.size() || b == a || a < std::size_t(before)) return {};
  return std::vector<std::string>(all.begin() + long(a) - before, all.begin() + long(b));
}

// A tilted dipole over a lossy ground with a four-wire screen and a linear
// cliff to a second medium (mode 5), vertical and horizontal power gains,
// total gain normalised, average, at a range of 1000.25 wavelengths. Every
// line was checked field by field against its layout; the data lines also
// against each other (total from the partial gains, the partial gains from
// the field magnitudes, the phases shifted by the -90 degrees of the range,
// the normalised gains the totals less the largest, filled by columns, the
// solid angle (pi/2)(cos 10 - cos 70)).
TEST(FieldReport, PatternDeckGolden) {
  DeckRun d("CM golden pattern\nCE\nGW 1 11 -0.1 0 0.3 0.1 0.05 0.5 0.001\nGE\n" + at_one_metre +
            "GN 0 4 0 0 10. 0.01 5. 0.001\nGD 0 0 0 0 4. 0.002 3. 0.5\nEX 0 1 6\n"
            "RP 5 3 2 1501 10. 0. 30. 90. 1000.25\nEN\n");
  std::string norm_h1, norm_h2, norm_h3;
  for (int c = 0; c < 3; ++c) {
    norm_h1 += sp(4) + "- - ANGLES - -" + sp(6) + "GAIN" + sp(7);
    norm_h2 += sp(4) + "THETA" + sp(5) + "PHI" + sp(8) + "DB" + sp(8);
    norm_h3 += sp(3) + "DEGREES" + sp(2) + "DEGREES" + sp(16);
  }
  const std::vector<std::string> expect = {
      "",
      "",
      "",
      sp(31) + "- - - FAR FIELD GROUND PARAMETERS - - -",
      "",
      "",
      sp(40) + "RADIAL WIRE GROUND SCREEN",
      sp(40) + "    4WIRES",
      sp(40) + "WIRE LENGTH=    5.00 METERS",
      sp(40) + "WIRE RADIUS= 0.100E-02 METERS",
      sp(40) + "LINEAR CLIFF",
      sp(40) + "EDGE DISTANCE=     3.00METERS",
      sp(40) + "HEIGHT=    0.50 METERS",
      sp(40) + "SECOND MEDIUM -",
      sp(40) + "RELATIVE DIELECTRIC CONST.=  4.000",
      sp(40) + "CONDUCTIVITY= 0.200E-02 MHOS",
      "",
      "",
      "",
      sp(48) + "- - - RADIATION PATTERNS - - -",
      sp(54) + "RANGE= 0.100025E+04 METERS",
      sp(54) + "EXP(-JKR)/R= 0.99975E-03 AT PHASE -90.00 DEGREES",
      "",
      "",
      sp(2) + "- - ANGLES - -" + sp(7) + "    - POWER GAINS -" + sp(7) + "- - - POLARIZATION - - -" + sp(4) +
          "- - - E(THETA) - - -" + sp(4) + "- - - E(PHI) - - -",
      sp(2) + "THETA" + sp(5) + "PHI" + sp(7) + " VERT." + sp(2) + " HOR. " + sp(3) + "TOTAL" + sp(6) + "AXIAL" +
          sp(5) + "TILT" + sp(3) + "SENSE" + sp(5) + "MAGNITUDE" + sp(4) + "PHASE " + sp(5) + "MAGNITUDE" + sp(4) +
          "PHASE ",
      " DEGREES  DEGREES " + sp(6) + "DB" + sp(6) + "DB" + sp(6) + "DB" + sp(8) + "RATIO" + sp(5) + "DEG." + sp(8) +
          sp(6) + "VOLTS/M" + sp(4) + "DEGREES" + sp(6) + "VOLTS/M" + sp(4) + "DEGREES",
      "   10.00     0.00      -2.86  -14.30   -2.56    0.06712    14.55  LEFT      4.82405E-05   -12.98    1.29268E-05     2.52",
      "   40.00     0.00      -4.68  -10.50   -3.67    0.17187    25.83  LEFT      3.91001E-05   -25.93    2.00141E-05    -1.63",
      "   70.00     0.00      -7.22  -11.17   -5.75    0.35395   -28.43  RIGHT     2.91810E-05  -232.75    1.85357E-05    -8.72",
      "   10.00    90.00     -14.32   -2.97   -2.66    0.24259   -83.15  RIGHT     1.28901E-05   -55.31    4.76434E-05  -169.97",
      "   40.00    90.00     -11.06    1.73    1.95    0.21485    85.42  RIGHT     1.87588E-05  -104.42    8.18290E-05  -174.98",
      "   70.00    90.00      -3.40    1.16    2.46    0.30348    62.72  LEFT      4.53088E-05  -220.48    7.66363E-05  -181.11",
      "",
      "",
      "   AVERAGE POWER GAIN= 0.94973E+00" + sp(7) + "SOLID ANGLE USED IN AVERAGING=( 0.3214)*PI STERADIANS.",
      "",
      "",
      "",
      "",
      sp(37) + "- - - - NORMALIZED GAIN - - - -",
      "",
      sp(37) + "      TOTAL GAIN",
      sp(38) + "NORMALIZATION FACTOR =     2.46 DB",
      "",
      norm_h1,
      norm_h2,
      norm_h3,
      "     10.00     0.00     -5.02           70.00     0.00     -8.22           40.00    90.00     -0.51      ",
      "     40.00     0.00     -6.14           10.00    90.00     -5.12           70.00    90.00      0.00      ",
  };
  const auto got = report_span(d.report.text(), "FAR FIELD GROUND PARAMETERS", 3, "    -5.12    ");
  ASSERT_EQ(got.size(), expect.size());
  for (std::size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k], expect[k]) << "line " << k;
}

// Rectangular electric and spherical magnetic grids over a lossy ground:
// x inner, z outer; r inner, phi (30, 150) middle, theta (45, 90) outer.
// Every line checked field by field against its layout.
TEST(FieldReport, NearFieldDeckGolden) {
  DeckRun d("CM golden near field\nCE\nGW 1 11 -0.1 0 0.3 0.1 0.05 0.5 0.001\nGE\n" + at_one_metre +
            "GN 0 0 0 0 10. 0.01\nEX 0 1 6\nNE 0 2 1 2 -0.25 0.1 0.2 0.5 0. 0.35\n"
            "NH 1 1 2 2 0.8 30. 45. 0. 120. 45.\nEN\n");
  auto header = [](bool magnetic) {
    const std::string e = magnetic ? "H" : "E";
    std::vector<std::string> h = {
        "",
        "",
        "",
        sp(35) + (magnetic ? "- - - NEAR MAGNETIC FIELDS - - -" : "- - - NEAR ELECTRIC FIELDS - - -"),
        "",
        sp(12) + "- LOCATION  -" + sp(21) + "-  " + e + "X  -" + sp(15) + "-  " + e + "Y  -" + sp(15) + "-  " + e +
            "Z  -",
        sp(8) + "X" + sp(10) + "Y" + sp(10) + "Z" + sp(10) + "MAGNITUDE" + sp(3) + "PHASE" + sp(6) + "MAGNITUDE" +
            sp(3) + "PHASE" + sp(6) + "MAGNITUDE" + sp(3) + "PHASE",
        magnetic ? sp(6) + "METERS" + sp(5) + "METERS" + sp(5) + "METERS" + sp(9) + "AMPS/M" + sp(3) + "DEGREES" +
                       sp(7) + "AMPS/M" + sp(3) + "DEGREES" + sp(7) + "AMPS/M" + sp(3) + "DEGREES"
                 : sp(6) + "METERS" + sp(5) + "METERS" + sp(5) + "METERS" + sp(8) + "VOLTS/M" + sp(3) + "DEGREES" +
                       sp(6) + "VOLTS/M" + sp(3) + "DEGREES" + sp(6) + "VOLTS/M" + sp(3) + "DEGREES",
    };
    return h;
  };
  std::vector<std::string> electric = header(false);
  for (const char* l :
       {"      -0.2500     0.1000     0.2000     2.1461E-01   -53.85    1.2126E-01  -176.42    1.5524E-01   -77.08",
        "       0.2500     0.1000     0.2000     1.5737E-01  -126.64    3.9242E-02  -124.28    1.7651E-01  -168.26",
        "      -0.2500     0.1000     0.5500     1.4494E-01  -134.29    6.0252E-02  -166.48    1.7876E-01  -158.88",
        "       0.2500     0.1000     0.5500     2.7253E-01   -41.31    8.8247E-02   -34.54    1.5903E-01   -62.21"})
    electric.push_back(l);
  std::vector<std::string> magnetic = header(true);
  for (const char* l :
       {"       0.4899     0.2828     0.5657     7.2849E-05   139.54    6.6270E-05   -31.03    7.0604E-05   -45.54",
        "      -0.4899     0.2828     0.5657     6.5546E-05   134.30    3.2975E-04   131.75    1.9916E-04   -48.42",
        "       0.6928     0.4000     0.0000     1.0013E-04    27.04    2.5690E-04  -152.86    1.0121E-05  -150.26",
        "      -0.6928     0.4000     0.0000     1.3118E-04    28.67    5.1961E-05    27.71    2.6472E-05  -149.72"})
    magnetic.push_back(l);
  const std::string t = d.report.text();
  EXPECT_EQ(report_span(t, "NEAR ELECTRIC FIELDS", 3, "   -62.21"), electric);
  EXPECT_EQ(report_span(t, "NEAR MAGNETIC FIELDS", 3, "  -149.72"), magnetic);
}

}  // namespace
}  // namespace kel
