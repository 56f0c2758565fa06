// Canonical antennas as an engineer checks them: impedances, gains and
// polarisation of whole decks against references computed independently of
// the solver (a piecewise-sinusoidal Galerkin solution of parallel wires in
// double precision, Fresnel reflection of a current element, closed forms
// of loops, lines and skin-effect losses) and against invariances of the
// physics (scaling with the wavelength, moving the whole structure).
// Decks at 299.8 MHz unless said otherwise: lengths in metres are
// wavelengths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/control/deck_runner.hpp"
#include "tests/fields/fields_fixture.hpp"

namespace kel {
namespace {

using cd = std::complex<double>;
using testing::DeckRun;
using test::dpi;
using test::PatternLine;

const std::string head = "CM canonical\nCE\n";
const std::string at_one_metre = "FR 0 1 0 0 299.8\n";

cd z_of(const DeckRun& d) { return cd(d.input_impedance().real(), d.input_impedance().imag()); }

// Fixed-point text of a real for a card field (with its decimal point).
std::string fx(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.7f", v);
  return buf;
}

// The pattern line at (theta, phi) among all pattern lines of the report.
PatternLine line_at(const DeckRun& d, double th, double ph) {
  for (const auto& p : test::pattern_lines(d.report.text()))
    if (std::abs(p.theta - th) < 1e-3 && std::abs(p.phi - ph) < 1e-3) return p;
  ADD_FAILURE() << "no pattern line at " << th << " " << ph;
  return {};
}

// Three-element Yagi: reflector 0.51, driven 0.47, director 0.44, spaced 0.2
// along x, radius 0.001, at scale factor f (lengths times f, frequency over f).
std::string yagi(double f, const std::string& move = "") {
  auto wire = [&](int tag, double x, double half) {
    return "GW " + std::to_string(tag) + " 21 " + fx(f * x) + " 0. " + fx(-f * half) + " " + fx(f * x) + " 0. " +
           fx(f * half) + " " + fx(f * 0.001) + "\n";
  };
  return head + wire(1, -0.2, 0.255) + wire(2, 0.0, 0.235) + wire(3, 0.2, 0.22) + move + "GE\nFR 0 1 0 0 " +
         fx(299.8 / f) + "\nEX 0 2 11\n";
}

TEST(CanonicalYagi, GainFrontToBackAndImpedanceAgainstAnIndependentSolution) {
  // Reference: piecewise-sinusoidal Galerkin, 40 modes per element, delta
  // gap at the centre of the driven element: Z = 33.47 + j2.62 ohms, power
  // gain 8.22 dBi towards +x (the director), -6.71 dBi towards -x, 5.84 dBi
  // at phi = 45 in the H plane.
  DeckRun d(yagi(1.0) + "RP 0 1 8 1000 90. 0. 0. 45.\nEN\n");
  const cd z = z_of(d);
  EXPECT_NEAR(z.real(), 33.47, 1.0);
  EXPECT_NEAR(z.imag(), 2.62, 3.0);  // the two feed models differ by a few ohms of reactance
  const double fwd = line_at(d, 90, 0).gtot, back = line_at(d, 90, 180).gtot;
  EXPECT_NEAR(fwd, 8.22, 0.15);
  EXPECT_NEAR(back, -6.71, 0.6);
  EXPECT_NEAR(fwd - back, 14.93, 0.7);
  EXPECT_NEAR(line_at(d, 90, 45).gtot, 5.84, 0.15);
  // The structure is symmetric about the x-z plane.
  for (double ph : {45.0, 90.0, 135.0}) EXPECT_EQ(line_at(d, 90, ph).gtot, line_at(d, 90, 360 - ph).gtot) << ph;
  // Vertical elements in the H plane: E(phi) is zero, the field linear.
  EXPECT_EQ(line_at(d, 90, 0).sense, "LINEAR");
  EXPECT_EQ(line_at(d, 90, 0).g2, -999.99);
}

TEST(CanonicalYagi, ScalingAndMovingTheWholeStructureChangeNothing) {
  DeckRun base(yagi(1.0) + "RP 0 1 4 1000 90. 0. 0. 90.\nEN\n");
  // Twice the size at half the frequency: the same structure in wavelengths.
  DeckRun scaled(yagi(2.0) + "RP 0 1 4 1000 90. 0. 0. 90.\nEN\n");
  const cd z0 = z_of(base);
  EXPECT_LT(std::abs(z_of(scaled) - z0) / std::abs(z0), 1e-4);
  for (double ph : {0.0, 90.0, 180.0, 270.0})
    EXPECT_NEAR(line_at(scaled, 90, ph).gtot, line_at(base, 90, ph).gtot, 0.011) << ph;
  // Rotated by 30, 40 and 50 degrees about x, y, z and translated: the
  // impedance stays (to single precision of a refilled matrix) and the beam
  // points along the rotated x axis with the same gain.
  DeckRun moved(yagi(1.0, "GM 0 0 30. 40. 50. 1. 2. 3. 0\n") + "XQ\nEN\n");
  EXPECT_LT(std::abs(z_of(moved) - z0) / std::abs(z0), 2e-3);
  // The x axis after the rotations about x (which leaves it in place),
  // then y, then z.
  const double ay = 40 * dpi / 180, az = 50 * dpi / 180;
  const double bx = std::cos(ay) * std::cos(az), by = std::cos(ay) * std::sin(az), bz = -std::sin(ay);
  const double th = std::acos(bz) * 180 / dpi, ph = std::atan2(by, bx) * 180 / dpi;
  DeckRun beam(yagi(1.0, "GM 0 0 30. 40. 50. 1. 2. 3. 0\n") + "RP 0 1 1 1000 " + fx(th) + " " + fx(ph) +
               " 0. 0.\nEN\n");
  EXPECT_NEAR(line_at(beam, std::round(th * 100) / 100, std::round(ph * 100) / 100).gtot, line_at(base, 90, 0).gtot,
              0.03);
}

TEST(CanonicalGround, HorizontalDipoleZenithGainAgainstTheDipoleAndItsImage) {
  // Half-wave dipole (21 segments, radius 0.001) at height h over a perfect
  // ground. Reference: the dipole and its reversed image solved together by
  // the independent Galerkin solution; the zenith gain follows the
  // two-element array factor 2 sin(k h) and the input resistance R11 - R12(2h).
  struct Case {
    double h, gain, r;
  };
  for (const Case c : {Case{0.1, 8.849, 26.71}, Case{0.25, 7.513, 107.45}, Case{0.75, 8.089, 90.59}}) {
    DeckRun d(head + "GW 1 21 -0.25 0. " + fx(c.h) + " 0.25 0. " + fx(c.h) + " 0.001\nGE\n" + at_one_metre +
              "GN 1\nEX 0 1 11\nRP 0 1 1 1000 0. 0.\nEN\n");
    EXPECT_NEAR(line_at(d, 0, 0).gtot, c.gain, 0.03) << c.h;
    EXPECT_NEAR(z_of(d).real(), c.r, 0.03 * c.r) << c.h;
  }
  // At half a wavelength the direct and reflected waves cancel overhead.
  DeckRun null(head + "GW 1 21 -0.25 0. 0.5 0.25 0. 0.5 0.001\nGE\n" + at_one_metre +
               "GN 1\nEX 0 1 11\nRP 0 1 1 1000 0. 0.\nEN\n");
  EXPECT_LT(line_at(null, 0, 0).gtot, -60.0);
}

TEST(CanonicalGround, ElementsOverADielectricFollowTheFresnelCoefficients) {
  // A short vertical dipole centred at h = 0.5 over a lossless ground of
  // relative permittivity 4. Its far field is sin(theta) (exp(j k h cos) +
  // Rv exp(-j k h cos)) with the Fresnel coefficient Rv of vertical
  // polarisation, which vanishes at the Brewster angle (63.43 degrees from
  // the zenith) and is -1 at grazing, where the field vanishes.
  const double h = 0.5, eps = 4.0, k = 2 * dpi;
  DeckRun d(head + "GW 1 5 0. 0. 0.475 0. 0. 0.525 0.0001\nGE\n" + at_one_metre +
            "GN 0 0 0 0 4. 0.\nEX 0 1 3\nRP 0 91 1 1000 0. 0. 1. 0.\nEN\n");
  auto reference = [&](double th_deg) {
    const double th = th_deg * dpi / 180, c = std::cos(th), s = std::sin(th);
    const cd root = std::sqrt(cd(eps - s * s));
    const cd rv = (eps * c - root) / (eps * c + root);
    return 20 * std::log10(std::abs(s * (std::exp(cd(0, k * h * c)) + rv * std::exp(cd(0, -k * h * c)))) + 1e-300);
  };
  const auto lines = test::pattern_lines(d.report.text());
  ASSERT_EQ(lines.size(), 91u);
  // Compare shapes: the offset is the input power, which the ground changes.
  const double offset = line_at(d, 40, 0).gtot - reference(40);
  int compared = 0;
  for (const auto& p : lines) {
    if (reference(p.theta) < -15) continue;
    EXPECT_NEAR(p.gtot - offset, reference(p.theta), 0.05) << p.theta;
    ++compared;
  }
  EXPECT_GT(compared, 70);
  EXPECT_LT(line_at(d, 90, 0).gtot, -100.0);
  // Reflected and direct waves in quadrature at Brewster: no interference
  // dip there, unlike the perfect ground.
  DeckRun pec(head + "GW 1 5 0. 0. 0.475 0. 0. 0.525 0.0001\nGE\n" + at_one_metre +
              "GN 1\nEX 0 1 3\nRP 0 1 1 1000 60. 0.\nEN\n");
  EXPECT_LT(line_at(pec, 60, 0).gtot, -40.0);  // 2 cos(k h cos 60) = 0 for the image
  EXPECT_GT(line_at(d, 60, 0).gtot - offset, -2.0);

  // Horizontal polarisation: a short dipole along x at the same height, in
  // the y-z plane, follows exp(j k h cos) + Rh exp(-j k h cos), where Rh
  // never vanishes.
  DeckRun hd(head + "GW 1 5 -0.025 0. 0.5 0.025 0. 0.5 0.0001\nGE\n" + at_one_metre +
             "GN 0 0 0 0 4. 0.\nEX 0 1 3\nRP 0 90 1 1000 0. 90. 1. 0.\nEN\n");
  auto horizontal = [&](double th_deg) {
    const double th = th_deg * dpi / 180, c = std::cos(th), s = std::sin(th);
    const cd root = std::sqrt(cd(eps - s * s));
    const cd rh = (c - root) / (c + root);
    return 20 * std::log10(std::abs(std::exp(cd(0, k * h * c)) + rh * std::exp(cd(0, -k * h * c))) + 1e-300);
  };
  const double hoff = line_at(hd, 10, 90).gtot - horizontal(10);
  compared = 0;
  for (const auto& p : test::pattern_lines(hd.report.text())) {
    if (horizontal(p.theta) < -15) continue;
    EXPECT_NEAR(p.gtot - hoff, horizontal(p.theta), 0.05) << p.theta;
    EXPECT_LT(p.g1, p.gtot - 100) << p.theta;  // E(theta) is zero in this plane
    ++compared;
  }
  EXPECT_GT(compared, 70);
}

TEST(CanonicalGround, MonopoleOverAnIncreasinglyConductingGroundApproachesThePerfectGround) {
  const std::string mono = head + "GW 1 10 0. 0. 0. 0. 0. 0.25 0.001\nGE 1\n" + at_one_metre;
  DeckRun perfect(mono + "GN 1\nEX 0 1 1\nRP 0 1 1 1000 60. 0.\nEN\n");
  DeckRun good(mono + "GN 0 0 0 0 10. 1.E6\nEX 0 1 1\nRP 0 2 1 1000 60. 0. 30. 0.\nEN\n");
  EXPECT_LT(std::abs(z_of(good) - z_of(perfect)) / std::abs(z_of(perfect)), 0.01);
  EXPECT_NEAR(line_at(good, 60, 0).gtot, line_at(perfect, 60, 0).gtot, 0.05);
  // Any finite conductivity: the vertical field vanishes along the ground.
  EXPECT_LT(line_at(good, 90, 0).gtot, -40.0);
  // A radial-wire screen on a poor ground (RP mode 4): the more and longer
  // the radials, the closer the pattern to the perfect ground's. The base
  // is the screen's centre, a short circuit, so the impedance is the
  // perfect ground's whatever the screen.
  DeckRun pec(mono + "GN 1\nEX 0 1 1\nRP 0 3 1 1000 30. 0. 20. 0.\nEN\n");
  double last_error = 1e9;
  for (const char* screen : {"4 0 0 10. 0.001 0.5 0.001", "30 0 0 10. 0.001 0.5 0.001", "1000 0 0 10. 0.001 50. 0.001"}) {
    DeckRun d(mono + "GN 0 " + screen + "\nEX 0 1 1\nRP 4 3 1 1000 30. 0. 20. 0.\nEN\n");
    EXPECT_LT(std::abs(z_of(d) - z_of(perfect)), 1e-3) << screen;
    double error = 0;
    for (double th : {30.0, 50.0, 70.0}) error = std::max(error, std::abs(line_at(d, th, 0).gtot - line_at(pec, th, 0).gtot));
    EXPECT_LT(error, last_error) << screen;
    last_error = error;
  }
  EXPECT_LT(last_error, 0.05);
}

TEST(CanonicalFields, NearFieldsOfAThinHalfWaveDipoleAreThoseOfItsStandingWave) {
  // A very thin half-wave dipole carries nearly I0 cos(kz); the fields of
  // that current in closed form, at rho = 0.1 beside the wire:
  //   Ez   = -j 30 I0 (exp(-jkR1)/R1 + exp(-jkR2)/R2)
  //   Erho =  j 30 I0 ((z-h) exp(-jkR1)/R1 + (z+h) exp(-jkR2)/R2) / rho
  //   Hphi =  j I0 (exp(-jkR1) + exp(-jkR2)) / (4 pi rho)
  // with R1, R2 the distances to the ends. The solved current departs from
  // the cosine by a few per cent (of order 1 / (2 ln(2h/a))), which sets
  // the tolerance.
  DeckRun d(head + "GW 1 21 0. 0. -0.25 0. 0. 0.25 0.00001\nGE\n" + at_one_metre +
            "EX 0 1 11\nNE 0 1 1 4 0.1 0. 0. 0. 0. 0.1\nNH 0 1 1 4 0.1 0. 0. 0. 0. 0.1\nEN\n");
  const cd i0(d.current(11).real(), d.current(11).imag());
  const double k = 2 * dpi, h = 0.25, rho = 0.1;
  std::vector<std::vector<double>> rows;  // x y z and three (magnitude, phase)
  for (const auto& l : test::lines_of(d.report.text())) {
    std::vector<double> v(9);
    if (std::sscanf(l.c_str(), "%lf %lf %lf %lf %lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                    &v[7], &v[8]) == 9 && v[0] == 0.1)
      rows.push_back(v);
  }
  ASSERT_EQ(rows.size(), 8u);  // four electric, then four magnetic
  auto check = [](const std::vector<double>& row, int c, cd ref, const char* what) {
    EXPECT_NEAR(row[3 + 2 * c] / std::abs(ref), 1.0, 0.08) << what << " z=" << row[2];
    double dphase = row[4 + 2 * c] - std::arg(ref) * 180 / dpi;
    dphase -= 360 * std::round(dphase / 360);
    EXPECT_NEAR(dphase, 0.0, 4.0) << what << " z=" << row[2];
  };
  for (int n = 0; n < 4; ++n) {
    const double z = rows[n][2];
    EXPECT_NEAR(z, 0.1 * n, 1e-6);
    const double r1 = std::hypot(rho, z - h), r2 = std::hypot(rho, z + h);
    const cd e1 = std::exp(cd(0, -k * r1)), e2 = std::exp(cd(0, -k * r2));
    const cd ez = cd(0, -30) * i0 * (e1 / r1 + e2 / r2);
    const cd er = cd(0, 30) * i0 * ((z - h) * e1 / r1 + (z + h) * e2 / r2) / rho;
    const cd hp = cd(0, 1) * i0 * (e1 + e2) / (4 * dpi * rho);
    if (n > 0) check(rows[n], 0, er, "Ex");
    check(rows[n], 2, ez, "Ez");
    check(rows[4 + n], 1, hp, "Hy");
    EXPECT_EQ(rows[n][5], 0.0);      // no Ey in the x-z plane
    EXPECT_EQ(rows[4 + n][3], 0.0);  // H is azimuthal
  }
  EXPECT_LT(rows[0][3], 1e-3 * rows[0][7]);  // Erho vanishes in the plane of the feed
}

TEST(CanonicalWire, ThickerDipolesResonateShorter) {
  // Resonant length of a centre-fed dipole against its radius (21
  // segments, frequency swept 270 to 300 MHz on a 0.5 m wire): about 0.494
  // The independent Galerkin solution resonates at 0.4879 wavelength for
  // L/2a = 50000 and 0.4757 for 500; about 0.46 at 100. The resistance at
  // resonance stays near 72 ohms.
  struct Case {
    const char* radius;
    double lo, hi;
  };
  for (const Case c : {Case{"0.00001", 0.485, 0.491}, Case{"0.001", 0.472, 0.479}, Case{"0.005", 0.455, 0.466}}) {
    DeckRun d(head + "GW 1 21 0. 0. -0.25 0. 0. 0.25 " + c.radius + "\nGE\nFR 0 31 0 0 270. 1.\nEX 0 1 11\nXQ\nEN\n");
    // the impedance table after the sweep: one row per frequency
    const std::string t = d.report.text();
    std::vector<cd> z;
    for (std::size_t at = t.find("ANTENNA INPUT PARAMETERS"); at != std::string::npos;
         at = t.find("ANTENNA INPUT PARAMETERS", at + 1)) {
      const auto rows = test::lines_of(t.substr(at, 600));
      double v[10];
      ASSERT_EQ(std::sscanf(rows.at(4).c_str(), "%lf %lf %12lf%12lf%12lf%12lf%12lf%12lf", &v[0], &v[1], &v[2], &v[3],
                            &v[4], &v[5], &v[6], &v[7]),
                8);
      z.emplace_back(v[6], v[7]);
    }
    ASSERT_EQ(z.size(), 31u);
    double resonant = 0, r = 0;
    for (std::size_t i = 0; i + 1 < z.size(); ++i) {
      if ((z[i].imag() < 0) != (z[i + 1].imag() < 0)) {
        const double f = 270 + i - z[i].imag() / (z[i + 1].imag() - z[i].imag());
        resonant = 0.5 * f / 299.8;
        r = z[i].real();
      }
    }
    EXPECT_GT(resonant, c.lo) << c.radius;
    EXPECT_LT(resonant, c.hi) << c.radius;
    EXPECT_NEAR(r, 72.0, 2.0) << c.radius;
  }
}

// Fine segmentation: the charge terms of neighbouring segments (of order
// (lambda / segment)^2) cancel in every element, and the basis factor
// 1 - cos 2d and the imaginary part of the end term -(1 + jkR) g / R^2
// (sin kR - kR cos kR) cancel as well; the fill works in a wider type so
// that the elements keep their single-precision accuracy. References from
// the same algorithms in double precision throughout: the reactance of the
// 81-segment dipole rises smoothly, by 4.6 ohms a megahertz near resonance;
// the small loop has 200.4 ohms at 24 segments, 201.4 at 48.
TEST(CanonicalWire, FineSegmentationKeepsItsPrecision) {
  DeckRun d(head + "GW 1 81 0. 0. -0.25 0. 0. 0.25 0.0001\nGE\nFR 0 11 0 0 295. 1.\nEX 0 1 41\nXQ\nEN\n");
  const std::string t = d.report.text();
  std::vector<double> x;
  for (std::size_t at = t.find("ANTENNA INPUT PARAMETERS"); at != std::string::npos;
       at = t.find("ANTENNA INPUT PARAMETERS", at + 1))
    x.push_back(std::stod(test::lines_of(t.substr(at, 600)).at(4).substr(72, 12)));
  ASSERT_EQ(x.size(), 11u);
  // 1 MHz steps near resonance: the reactance rises by about 4.6 ohms a step.
  for (std::size_t i = 0; i + 1 < x.size(); ++i) EXPECT_NEAR(x[i + 1] - x[i], 4.6, 0.5) << i;
  const double b = 0.1 / (2 * dpi);
  for (int n : {12, 24}) {
    DeckRun loop(head + "GA 1 " + std::to_string(n) + " " + fx(b) + " 0. 180. 0.0001\nGA 1 " + std::to_string(n) +
                 " " + fx(b) + " 180. 360. 0.0001\nGE\n" + at_one_metre + "EX 0 1 1\nXQ\nEN\n");
    EXPECT_NEAR(z_of(loop).imag(), n == 12 ? 200.4 : 201.4, 4.0) << n;
  }
}

// The 81-segment half-wave dipole (radius 1e-4 wavelength) is smooth in
// radius and frequency and matches its references. References: the stored
// matrices solved in double (81 segments 80.19+j45.76, 161 segments
// 80.33+j45.98, 241 segments 80.41+j46.26) and an independent Galerkin
// solver at 241 segments (80.2+j44.8; the two methods differ by 1.4 ohms of
// reactance there). The single fill gave 20-ohm swings for a 1 % change of
// radius and 612+j2870 at 241 segments; the elimination accumulated in
// single then still cost half an ohm of reactance at 161 segments
// (80.28+j45.39). What is left is the rounding of the stored matrix and
// factors (a few hundredths of an ohm).
TEST(CanonicalWire, FineDipoleIsSmoothInRadiusAndFrequency) {
  auto dipole = [](int n, const std::string& radius, const std::string& fr) {
    return head + "GW 1 " + std::to_string(n) + " 0. 0. -0.25 0. 0. 0.25 " + radius + "\nGE\n" + fr + "EX 0 1 " +
           std::to_string((n + 1) / 2) + "\nXQ\nEN\n";
  };
  // radius 1.000e-4 .. 1.020e-4: the resistance rises by a few hundredths
  // of an ohm, the reactance stays within a tenth of an ohm
  std::vector<cd> z;
  for (const char* r : {"0.0001", "0.0001005", "0.000101", "0.0001015", "0.000102"})
    z.push_back(z_of(DeckRun(dipole(81, r, at_one_metre))));
  for (std::size_t i = 1; i < z.size(); ++i) {
    EXPECT_GT(z[i].real(), z[i - 1].real()) << i;
    EXPECT_LT(std::abs(z[i] - z[0]), 1.0) << i;
    EXPECT_NEAR(z[i].imag(), z[0].imag(), 0.1) << i;
  }
  // 0.25 MHz steps about 299.8 MHz: the impedance moves by 0.217+j1.16
  // ohms a step
  DeckRun sweep(dipole(81, "0.0001", "FR 0 9 0 0 298.8 0.25\n"));
  const std::string t = sweep.report.text();
  std::vector<cd> zf;
  for (std::size_t at = t.find("ANTENNA INPUT PARAMETERS"); at != std::string::npos;
       at = t.find("ANTENNA INPUT PARAMETERS", at + 1)) {
    const std::string line = test::lines_of(t.substr(at, 600)).at(4);
    zf.emplace_back(std::stod(line.substr(60, 12)), std::stod(line.substr(72, 12)));
  }
  ASSERT_EQ(zf.size(), 9u);
  for (std::size_t i = 0; i + 1 < zf.size(); ++i) {
    EXPECT_NEAR(zf[i + 1].real() - zf[i].real(), 0.217, 0.02) << i;
    EXPECT_NEAR(zf[i + 1].imag() - zf[i].imag(), 1.16, 0.1) << i;
  }
  EXPECT_LT(std::abs(zf[4] - z[0]), 1e-3);  // 299.8 MHz in the sweep is the single run
  struct Ref {
    int n;
    cd z;
  };
  // within 0.1 ohm of the double solutions at 81 and 161 segments, 0.5 %
  // at 241 (where the deck's segments, generated in single, move the value
  // by 0.2 ohm), 2 % of the Galerkin value
  for (const Ref& ref : {Ref{81, cd(80.19, 45.76)}, Ref{161, cd(80.33, 45.98)}, Ref{241, cd(80.41, 46.26)}}) {
    const cd zn = z_of(DeckRun(dipole(ref.n, "0.0001", at_one_metre)));
    if (ref.n == 241) {
      EXPECT_LT(std::abs(zn - ref.z) / std::abs(ref.z), 0.005) << zn;
      EXPECT_LT(std::abs(zn - cd(80.2, 44.8)) / std::abs(zn), 0.02) << zn;
    } else {
      EXPECT_LT(std::abs(zn - ref.z), 0.1) << ref.n << " " << zn;
    }
  }
}

TEST(CanonicalWire, FoldedDipoleIsTheTransmissionLineAndAntennaModes) {
  // Folded dipole of two wires 0.01 apart (radius 0.001) joined at the ends,
  // fed at the centre of one. Model: 4 Zd Zt / (Zt + 2 Zd), Zd the dipole of
  // the equivalent radius sqrt(a s), Zt = j Z0 tan(k L / 2) the shorted
  // two-wire stubs, Z0 = 120 acosh(s / 2a); at half a wavelength Zt is
  // infinite and the folded dipole is four times the dipole.
  const double s = 0.01, a = 0.001;
  for (double len : {0.5, 0.475}) {
    const std::string h = fx(len / 2), mh = fx(-len / 2), sx = fx(s);
    DeckRun folded(head + "GW 1 21 0. 0. " + mh + " 0. 0. " + h + " 0.001\nGW 2 1 0. 0. " + h + " " + sx + " 0. " +
                   h + " 0.001\nGW 3 21 " + sx + " 0. " + h + " " + sx + " 0. " + mh + " 0.001\nGW 4 1 " + sx +
                   " 0. " + mh + " 0. 0. " + mh + " 0.001\nGE\n" + at_one_metre + "EX 0 1 11\nXQ\nEN\n");
    DeckRun dipole(head + "GW 1 21 0. 0. " + mh + " 0. 0. " + h + " " + fx(std::sqrt(a * s)) + "\nGE\n" +
                   at_one_metre + "EX 0 1 11\nXQ\nEN\n");
    const cd zd = z_of(dipole), zf = z_of(folded);
    const cd zt = cd(0, 120 * std::acosh(s / (2 * a)) * std::tan(dpi * len));
    const cd model = len == 0.5 ? 4.0 * zd : 4.0 * zd * zt / (zt + 2.0 * zd);
    EXPECT_LT(std::abs(zf - model) / std::abs(model), 0.06) << len << " " << zf << " " << model;
    EXPECT_NEAR(zf.real() / zd.real(), 4.0, 0.15) << len;
  }
}

TEST(CanonicalWire, SmallLoopRadiationResistanceAndPattern) {
  // Loop of circumference 0.1 wavelength from two half-circle arcs in the
  // x-z plane (12 segments each), wire radius 0.0001: radiation resistance
  // 20 pi^2 (C/lambda)^4 = 0.0197 ohm (the dipole mode below adds a tenth),
  // reactance omega mu0 b (ln(8b/a) - 2) = 194 ohms. The loop radiates as a magnetic dipole along y: 1.76 dBi
  // in the loop's plane. A single feed also drives the electric-dipole mode
  // of the loop (current cos(phi) about the feed), which fills the axial
  // null: the gain on the y axis is low but not zero.
  const double b = 0.1 / (2 * dpi);
  DeckRun d(head + "GA 1 12 " + fx(b) + " 0. 180. 0.0001\nGA 1 12 " + fx(b) + " 180. 360. 0.0001\nGE\n" +
            at_one_metre + "EX 0 1 1\nRP 0 19 2 1001 0. 0. 10. 90.\nRP 0 1 1 1000 90. 0.\nEN\n");
  // (The reactance is left to the disabled precision test above.)
  EXPECT_NEAR(z_of(d).real(), 20 * dpi * dpi * 1e-4, 0.15 * 0.0197);
  EXPECT_NEAR(line_at(d, 90, 0).gtot, 1.76, 0.1);
  EXPECT_LT(line_at(d, 90, 90).gtot, line_at(d, 90, 0).gtot - 10);
  const auto pos = d.report.text().find("AVERAGE POWER GAIN=");
  ASSERT_NE(pos, std::string::npos);
  EXPECT_NEAR(std::stod(d.report.text().substr(pos + 19, 12)), 1.0, 0.05);
  // Two feeds on opposite sides, in the same sense round the loop, cancel
  // the electric-dipole mode: the null on the axis appears.
  DeckRun two(head + "GA 1 12 " + fx(b) + " -7.5 172.5 0.0001\nGA 1 12 " + fx(b) + " 172.5 352.5 0.0001\nGE\n" +
              at_one_metre + "EX 0 1 1\nEX 0 1 13\nRP 0 1 1 1000 90. 90.\nRP 0 1 1 1000 90. 0.\nEN\n");
  EXPECT_LT(line_at(two, 90, 90).gtot, -30.0);
  EXPECT_NEAR(line_at(two, 90, 0).gtot, 1.76, 0.1);
}

TEST(CanonicalWire, AxialModeHelixRadiatesCircularlyInTheSenseOfItsWinding) {
  // Eight turns of circumference one wavelength, spacing 0.25, over a
  // perfect ground and fed at the ground: end-fire along +z, gain about
  // 10 dBi (the empirical 15 N C^2 S, 14.8 dBi, is known to be high),
  // input resistance near 140 C/lambda ohms. A positive length winds
  // right-handed about +z and radiates right-hand circular polarisation;
  // a negative length mirrors the winding and the sense.
  const double a = 1 / (2 * dpi);
  for (const char* len : {"2.", "-2."}) {
    DeckRun d(head + "GH 1 120 0.25 " + len + " " + fx(a) + " " + fx(a) + " " + fx(a) + " " + fx(a) +
              " 0.005\nGE 1\n" + at_one_metre + "GN 1\nEX 0 1 1\nRP 0 1 1 1000 0. 0.\nEN\n");
    const PatternLine p = line_at(d, 0, 0);
    EXPECT_GT(p.gtot, 9.0) << len;
    EXPECT_LT(p.gtot, 12.5) << len;
    EXPECT_GT(p.axial, 0.85) << len;
    EXPECT_EQ(p.sense, len[0] == '-' ? "LEFT  " : "RIGHT ") << len;
    EXPECT_NEAR(z_of(d).real(), 140.0, 30.0) << len;
  }
}

TEST(CanonicalLoads, SeriesResonantCircuitIsItsResistorAndCopperLossIsTheSkinResistance) {
  const std::string dipole = head + "GW 1 21 0. 0. -0.25 0. 0. 0.25 0.001\nGE\n" + at_one_metre;
  // L = 1 uH resonating with C = 1 / (omega^2 L) at 299.8 MHz, printed to
  // five digits: at resonance the series circuit is its 50-ohm resistor.
  const double w = 2 * dpi * 299.8e6, l = 1e-6, c = 1 / (w * w * l);
  char card[96];
  std::snprintf(card, sizeof card, "LD 0 1 11 11 50. %.5E %.5E\n", l, c);
  DeckRun rlc(dipole + card + "EX 0 1 11\nXQ\nEN\n");
  DeckRun resistor(dipole + "LD 4 1 11 11 50. 0.\nEX 0 1 11\nXQ\nEN\n");
  EXPECT_NEAR(z_of(rlc).real(), z_of(resistor).real(), 0.01);
  EXPECT_NEAR(z_of(rlc).imag(), z_of(resistor).imag(), 0.1);  // the rounding of C
  // Copper, 5.8E7 S/m: far above the skin depth the resistance per metre
  // is Rs / (2 pi a), Rs = sqrt(pi f mu0 / sigma); the loss is half the
  // sum of |I|^2 R' over the segments.
  DeckRun cu(dipole + "LD 5 1 0 0 5.8E7\nEX 0 1 11\nXQ\nEN\n");
  const double rs = std::sqrt(dpi * 299.8e6 * 4e-7 * dpi / 5.8e7), per_metre = rs / (2 * dpi * 0.001);
  double loss = 0;
  for (int i = 1; i <= 21; ++i) loss += 0.5 * std::norm(cd(cu.current(i).real(), cu.current(i).imag())) * per_metre * 0.5 / 21;
  EXPECT_NEAR(cu.s->seq.structure_loss / loss, 1.0, 0.005);
  EXPECT_NEAR(1 - cu.s->seq.structure_loss / cu.input_power(), 1 - 0.18 / z_of(cu).real(), 0.001);
}

}  // namespace
}  // namespace kel
