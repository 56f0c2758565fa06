// Far fields and radiation patterns: the field of known currents against
// the radiation integral, gains and power conservation, polarisation, and
// the report lines of the pattern tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "shared/format.hpp"
#include "shared/plot_file.hpp"
#include "solver/fields/far_field.hpp"
#include "tests/fields/fields_fixture.hpp"

namespace kel {
namespace {

using test::dpi;
using test::End;
using cd = std::complex<double>;

// Independent far field: -j*eta/(4*pi) * k * integral of I(s) exp(j k r.(c + s d)) ds
// projected on theta and phi, in double precision by Simpson's rule.
void radiation_integral(const StructureTables& g, const CurrentCoefficients& c, double th,
                        double ph, cd& eth, cd& eph) {
  // Lengths in the segment tables are in wavelengths, so the wave number is 2 pi and no wavelength
  // enters this reference.
  const double k = 2 * dpi;
  const double rx = std::sin(th) * std::cos(ph), ry = std::sin(th) * std::sin(ph),
               rz = std::cos(th);
  const double tx = std::cos(th) * std::cos(ph), ty = std::cos(th) * std::sin(ph),
               tz = -std::sin(th);
  // The phi unit vector has no z component, which is why eph below leaves vz out.
  const double px = -std::sin(ph), py = std::cos(ph);
  cd vx = 0, vy = 0, vz = 0;
  for (int i = 1; i <= g.n_seg; ++i) {
    const double L = g.seg_length[i];
    // Simpson's rule needs an even number of intervals. 400 of them on segments a few tenths of a
    // wavelength long keep the quadrature error far below the 2e-5 allowed to the solver.
    const int n = 400;
    cd sum = 0;
    for (int m = 0; m <= n; ++m) {
      // s is measured from the segment centre, so it runs from -L/2 to L/2. The current terms and
      // the phase must share this origin, since the sine and cosine coefficients refer to it.
      const double s = -0.5 * L + L * m / n;
      // Weights run 1, 4, 2, 4, ..., 4, 1, and the common factor of one third of the step L/n is
      // applied after the loop.
      const double w = (m == 0 || m == n) ? 1 : (m % 2 ? 4 : 2);
      const cd cur = cd(c.cur_a[i]) + cd(c.cur_b[i]) * std::sin(k * s) +
                     cd(c.cur_c[i]) * std::cos(k * s);
      // Phase of the current point at centre + s * direction, projected on the unit vector towards
      // the observer.
      const double phase = k * (rx * (g.seg_x[i] + s * g.seg_dir_x[i]) +
                                ry * (g.seg_y[i] + s * g.seg_dir_y[i]) +
                                rz * (g.seg_z[i] + s * g.seg_dir_z[i]));
      sum += w * cur * std::exp(cd(0, phase));
    }
    sum *= L / (3.0 * n);
    vx += sum * double(g.seg_dir_x[i]);
    vy += sum * double(g.seg_dir_y[i]);
    vz += sum * double(g.seg_dir_z[i]);
  }
  const cd f = cd(0, -test::eta0 / (4 * dpi)) * k;
  eth = f * (vx * tx + vy * ty + vz * tz);
  eph = f * (vx * px + vy * py);
}

// Bundles the geometry, currents and patch currents of a radiator for ffld. Free-space tests leave
// the ground at its default, and the ground tests pass one in.
FarFieldSource source_of(const test::Radiator& r, FarFieldGround g = {}) {
  return FarFieldSource{*r.geo, *r.cur, r.patch_currents, g};
}

// Radiation resistance of a thin half-wave dipole, (eta/4pi) Cin(2 pi).
double half_wave_resistance() {
  const int n = 20000;
  double cin = 0;
  for (int m = 1; m <= n; ++m) {  // midpoint rule, integrand regular at 0
    const double t = 2 * dpi * (m - 0.5) / n;
    cin += (1 - std::cos(t)) / t;
  }
  // The step is 2 pi / n. The integral comes to about 2.44, and with eta/(4 pi) near 29.98 the
  // resistance is about 73.1 ohms.
  cin *= 2 * dpi / n;
  return test::eta0 / (4 * dpi) * cin;
}

// Reads the average gain back from the printed report, so the tests cover the printed value. The
// label is 19 characters long and the number is taken from the 12 after it. A report without an
// average gives -1, which none of the expected gains can match.
double average_gain_of(const std::string& text) {
  const auto pos = text.find("AVERAGE POWER GAIN=");
  if (pos == std::string::npos) return -1;
  return std::stod(text.substr(pos + 19, 12));
}

// Finds the table line of a direction, with angles in degrees matched to 1e-3. The pointer refers
// into the caller's vector, so that vector must outlive it, and it is null when the direction was
// not printed. Callers assert on that before reading.
const test::PatternLine* find_line(const std::vector<test::PatternLine>& v, double th, double ph) {
  for (const auto& p : v)
    if (std::abs(p.theta - th) < 1e-3 && std::abs(p.phi - ph) < 1e-3) return &p;
  return nullptr;
}

TEST(Decibels, WorkedValues) {
  EXPECT_FLOAT_EQ(db10(0.0f), -999.99f);
  EXPECT_FLOAT_EQ(db10(-5.0f), -999.99f);
  // The floor applies below 1e-20: 0.99e-20 gives the -999.99 marker, while 1e-20 itself still
  // gives a true -200 dB. Zero and negative powers fall under the same floor.
  EXPECT_FLOAT_EQ(db10(0.99e-20f), -999.99f);
  EXPECT_NEAR(db10(1.0e-20f), -200.0f, 1e-4);
  EXPECT_FLOAT_EQ(db10(1.0f), 0.0f);
  EXPECT_NEAR(db10(100.0f), 20.0f, 1e-5);
  EXPECT_NEAR(db10(2.0f), 3.0103f, 1e-4);
  EXPECT_NEAR(db20(10.0f), 20.0f, 1e-5);
  // db20 takes an amplitude, so halving it costs 6.02 dB where halving a power would cost 3.01 dB.
  EXPECT_NEAR(db20(0.5f), -6.0206f, 1e-4);
  EXPECT_FLOAT_EQ(db20(0.0f), -999.99f);
}

TEST(Decibels, PhaseInDegrees) {
  // A zero field has no phase of its own. It must report exactly 0, because the pattern tables
  // print a phase for vanishing components too.
  EXPECT_EQ(cang(complex(0, 0)), 0.0f);
  // Neighbouring floats near 180 are about 1.5e-5 apart, hence a wider tolerance than for the
  // smaller angles.
  EXPECT_NEAR(cang(complex(-1, 0)), 180.0f, 2e-5);
  EXPECT_NEAR(cang(complex(0, 2)), 90.0f, 1e-5);
  EXPECT_NEAR(cang(complex(1, -1)), -45.0f, 1e-5);
  EXPECT_NEAR(cang(complex(-1, -1)), -135.0f, 1e-5);
}

TEST(FarField, SegmentsAgainstRadiationIntegral) {
  // Two tilted segments off the origin carrying all three current terms.
  test::WireBuilder wb;
  // The tables count from 1. The wires become segments 1 and 2 in the order added, and the
  // currents below are set by those numbers.
  wb.add({0.1, -0.2, 0.3}, {0.25, -0.05, 0.45}, 1e-4);
  wb.add({-0.3, 0.1, 0.0}, {-0.3, 0.1, 0.2}, 1e-4);
  test::Radiator r;
  r.geo = wb.build();
  r.cur->cur_a[1] = {0.3f, -0.2f};
  r.cur->cur_b[1] = {-0.5f, 0.4f};
  r.cur->cur_c[1] = {0.7f, 0.1f};
  r.cur->cur_a[2] = {-0.1f, 0.25f};
  r.cur->cur_b[2] = {0.2f, 0.6f};
  r.cur->cur_c[2] = {0.4f, -0.3f};
  const auto src = source_of(r);
  // The last direction is perpendicular to segment 2 (omega = 0).
  const double dirs[][2] = {{0.3, 0.2}, {1.2, 2.5}, {2.8, -1.0}, {0.05, 4.0}, {dpi / 2, 0.7}};
  for (const auto& d : dirs) {
    complex eth, eph;
    ffld(src, real(d[0]), real(d[1]), eth, eph);
    cd xth, xph;
    radiation_integral(*r.geo, *r.cur, d[0], d[1], xth, xph);
    // Errors are measured against both components together, so a component that almost vanishes in
    // some direction is not held to a relative error of its own.
    const double scale = std::abs(xth) + std::abs(xph);
    EXPECT_NEAR(eth.real(), xth.real(), 2e-5 * scale) << d[0] << " " << d[1];
    EXPECT_NEAR(eth.imag(), xth.imag(), 2e-5 * scale);
    EXPECT_NEAR(eph.real(), xph.real(), 2e-5 * scale);
    EXPECT_NEAR(eph.imag(), xph.imag(), 2e-5 * scale);
  }
}

TEST(FarField, ShortElementIsTheCurrentElementField) {
  // E_theta = j (eta/2) I L sin(theta) for a z-directed element at the origin
  // (short enough that the finite-length factor is below 2e-6).
  const double L = 0.001;
  auto r = test::element({0, 0, 0}, {0, 0, 1}, L, complex(1.0f, 0.5f));
  const auto src = source_of(r);
  for (double th : {0.2, 0.9, dpi / 2, 2.5}) {
    complex eth, eph;
    ffld(src, real(th), 0.3f, eth, eph);
    // The current 1 + 0.5j carries a phase, so both the real and the imaginary part of the field
    // are tested. The 1e-7 added to the tolerances covers rounding when a part is small.
    const cd x = cd(0, test::eta0 / 2) * cd(1.0, 0.5) * L * std::sin(th);
    EXPECT_NEAR(eth.real(), x.real(), 1e-4 * std::abs(x) + 1e-7);
    EXPECT_NEAR(eth.imag(), x.imag(), 1e-4 * std::abs(x) + 1e-7);
    EXPECT_NEAR(std::abs(eph), 0.0, 1e-7);
  }
}

TEST(Pattern, HalfWaveDipoleGainAndPowerConservation) {
  const real wl = 2.0f;
  auto r = test::standing_wave_wire(-0.25, 0.25, 51, 0.0, 0.25, complex(1, 0));
  // The arguments are count, start and step for theta, then the same for phi. This gives theta 0
  // to 180 by 2 degrees and phi 0 to 360 by 90. Phi 360 repeats phi 0 on purpose: the averaging
  // needs the closed circle to cover the full sphere.
  test::PatternRun run = test::pattern_state(91, 0, 2, 5, 0, 90);
  run.rp.pattern_average = 1;
  PatternPower pw;
  pw.input_power = real(0.5 * (wl * wl) * half_wave_resistance());  // feed current 1 * wavelength
  Report rep;
  // rdpat requires a plot file even when nothing is plotted, so its output goes to the null
  // device.
  PlotFile plot("/dev/null");
  rdpat(*r.geo, *r.cur, {}, run.rp, run.pl, run.ex, run.ground, wl, pw, rep, plot);
  const auto lines = test::pattern_lines(rep.text());
  ASSERT_EQ(lines.size(), 91u * 5u);
  const auto* peak = find_line(lines, 90, 0);
  ASSERT_NE(peak, nullptr);
  // 2.15 dB is the textbook gain of a half-wave dipole over an isotropic radiator. It comes out
  // right only if the input power above agrees with the radiated field.
  EXPECT_NEAR(peak->gtot, 2.15, 0.05);
  // An average gain of 1 means that the power radiated through the sphere equals the input power,
  // which is the conservation check.
  EXPECT_NEAR(average_gain_of(rep.text()), 1.0, 0.01);
  // Solid angle of the whole sphere: 4 pi.
  EXPECT_NE(rep.text().find("SOLID ANGLE USED IN AVERAGING=( 4.0000)*PI STERADIANS."),
            std::string::npos);
}

TEST(Pattern, ShortDipoleGainAndSineTheta) {
  const real wl = 1.5f;
  const double L = 0.02;
  auto r = test::element({0, 0, 0}, {0, 0, 1}, L, complex(0, 1));
  test::PatternRun run = test::pattern_state(37, 0, 5, 3, 0, 180);
  run.rp.pattern_average = 1;
  PatternPower pw;
  // R = (2 pi / 3) eta (L/lambda)^2 for a uniform current element.
  pw.input_power = real(0.5 * wl * wl * (2 * dpi / 3) * test::eta0 * L * L);
  Report rep;
  PlotFile plot("/dev/null");
  rdpat(*r.geo, *r.cur, {}, run.rp, run.pl, run.ex, run.ground, wl, pw, rep, plot);
  const auto lines = test::pattern_lines(rep.text());
  const auto* peak = find_line(lines, 90, 0);
  ASSERT_NE(peak, nullptr);
  EXPECT_NEAR(peak->gtot, 1.76, 0.01);
  // Runs over 10, 30, ..., 170 degrees, avoiding the nulls on the axis. The lines are taken at phi
  // 180 while the peak is at phi 0, so symmetry around the axis is tested as well.
  for (double th = 10; th < 171; th += 20) {
    const auto* p = find_line(lines, th, 180);
    ASSERT_NE(p, nullptr);
    // The pattern must fall as sin(theta): at 10 degrees it lies 15.21 dB below the peak. Both
    // gains are printed to two decimals, so their difference may be off by 0.01, and 0.011 leaves
    // room for that.
    EXPECT_NEAR(p->gtot - peak->gtot, 20 * std::log10(std::sin(th * dpi / 180)), 0.011) << th;
    EXPECT_EQ(p->sense, "LINEAR");
  }
  EXPECT_NEAR(average_gain_of(rep.text()), 1.0, 0.01);
}

TEST(Pattern, MonopoleOverPerfectGroundAveragesTwoOverTheUpperHemisphere) {
  const real wl = 3.0f;
  auto r = test::standing_wave_wire(0.0, 0.25, 25, 0.0, 0.25, complex(1, 0));
  // Theta stops at 90 degrees, so the average is taken over the upper half sphere.
  test::PatternRun run = test::pattern_state(46, 0, 2, 5, 0, 90);
  // Kind 2 with model 1 is the perfectly conducting ground in these tests.
  run.ground.kind = 2;
  run.ground.model = 1;
  run.rp.pattern_average = 1;
  // With the same feed current, a quarter-wave monopole over a perfect ground radiates half the
  // power of the half-wave dipole, hence half the resistance, about 36.5 ohms.
  const std::string rep = test::pattern_report(r, run, wl, real(0.5 * wl * wl * half_wave_resistance() / 2));
  // All the power goes into half of the sphere, so its mean density there, and with it the average
  // gain, is twice the isotropic value.
  EXPECT_NEAR(average_gain_of(rep), 2.0, 0.02);
  const auto lines = test::pattern_lines(rep);
  const auto* peak = find_line(lines, 90, 0);
  ASSERT_NE(peak, nullptr);
  // Halving the power for an unchanged field above the ground adds 10 log10(2) = 3.01 dB to the
  // dipole gain.
  EXPECT_NEAR(peak->gtot, 2.15 + 3.01, 0.05);
}

TEST(Pattern, NoLinesBelowTheGround) {
  auto r = test::element({0, 0, 0.2}, {0, 0, 1}, 0.02, complex(1, 0));
  // Asks for theta 0 to 180 by 30 at two phi, which is 14 directions. The six at 120, 150 and 180
  // degrees lie below the ground and must be left out, leaving 8.
  test::PatternRun run = test::pattern_state(7, 0, 30, 2, 0, 45);
  run.ground.kind = 2;
  run.ground.model = 1;
  const std::string rep = test::pattern_report(r, run, 1.0f);
  const auto lines = test::pattern_lines(rep);
  ASSERT_EQ(lines.size(), 8u);  // theta 0, 30, 60, 90 at two phi
  for (const auto& p : lines) EXPECT_LE(p.theta, 90.0);
  // Theta varies fastest, so the fourth line is the last theta of the first phi. The horizon
  // itself still counts as above the ground.
  EXPECT_EQ(lines[3].theta, 90.0);
}

TEST(Pattern, PolarisationOfCrossedAndSingleElements) {
  struct Case {
    complex iy;
    double axial;
    const char* sense;
  };
  // Looking down from theta = 0: E_theta ~ I_x, E_phi ~ I_y.
  const Case cases[] = {{complex(0, -1), 1.0, "RIGHT "},
                        {complex(0, 1), 1.0, "LEFT  "},
                        {complex(0, -0.5f), 0.5, "RIGHT "}};
  for (const auto& c : cases) {
    test::WireBuilder wb;
    wb.add({-0.01, 0, 0}, {0.01, 0, 0}, 1e-5);
    wb.add({0, -0.01, 0}, {0, 0.01, 0}, 1e-5);
    test::Radiator r;
    r.geo = wb.build();
    r.cur->cur_a[1] = 1.0f;
    // The x element carries a current of 1, so iy sets both the amplitude ratio and the phase lead
    // of E_phi. With -j it lags by 90 degrees and the wave is right-handed; half the amplitude
    // gives an axial ratio of 0.5.
    r.cur->cur_a[2] = c.iy;
    test::PatternRun run = test::pattern_state(1, 0, 0, 1, 0, 0);
    const std::string rep = test::pattern_report(r, run, 1.0f);
    const auto lines = test::pattern_lines(rep);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NEAR(lines[0].axial, c.axial, 2e-5);
    EXPECT_EQ(lines[0].sense, c.sense);
    // Major/minor gains: the minor axis is the axial ratio below the major.
    EXPECT_NEAR(lines[0].g1 - lines[0].g2, -20 * std::log10(c.axial), 0.011);
  }
  // A single element in the x-y plane at angle alpha: linear, tilted by
  // alpha. Along theta or phi one component vanishes and the ratio is 0;
  // in between, the single-precision ellipse leaves a minor axis of the
  // order of the square root of the rounding (a few 1e-4).
  for (double alpha : {0.0, 30.0, 75.0, 90.0, 120.0}) {
    const double a = alpha * dpi / 180;
    // The current 0.3 + 0.4j gives both field components the same phase, which must not affect the
    // tilt or make the wave elliptic.
    auto r = test::element({0, 0, 0}, {std::cos(a), std::sin(a), 0}, 0.02, complex(0.3f, 0.4f));
    test::PatternRun run = test::pattern_state(1, 0, 0, 1, 0, 0);
    const std::string rep = test::pattern_report(r, run, 1.0f);
    const auto lines = test::pattern_lines(rep);
    ASSERT_EQ(lines.size(), 1u);
    if (alpha == 0.0 || alpha == 90.0) {
      EXPECT_EQ(lines[0].sense, "LINEAR");
      EXPECT_EQ(lines[0].axial, 0.0);
    } else {
      EXPECT_LT(lines[0].axial, 5e-4);
    }
    // A tilt describes a line, not an arrow, so it is reported within -90 to 90 degrees: 120
    // becomes -60, while 90 stays 90.
    const double expect = alpha > 90 ? alpha - 180 : alpha;
    EXPECT_NEAR(lines[0].tilt, expect, 0.011) << alpha;
  }
}

// The ellipse of E = a theta + b exp(j delta) phi against its closed form:
// semi-axes^2 = (a^2 + b^2)/2 +- sqrt(((a^2 - b^2)/2)^2 + (a b cos delta)^2),
// tilt = atan2(2 a b cos delta, a^2 - b^2) / 2, right-handed about the
// direction of travel for delta < 0. The phases are given apart so that the
// difference wraps across +-180 degrees. (Equal components exactly in phase
// are not linear in single precision: the rounding leaves a minor axis.)
TEST(Pattern, PolarisationEllipseClosedForm) {
  struct Case {
    double a, b, theta_phase, phi_phase;
    const char* sense;
  };
  const Case cases[] = {
      {1, 0, 30, 0, "LINEAR"},       {0, 2, 0, -45, "LINEAR"},    {1, 1, 10, 10.5, "LEFT  "},
      {1, 1, 0, -90, "RIGHT "},      {1, 1, 0, 90, "LEFT  "},     {2, 1, 0, 90, "LEFT  "},
      {1, 0.5, 170, -170, "LEFT  "}, {1, 0.5, -170, 170, "RIGHT "}, {0.3, 1.2, 40, -20, "RIGHT "},
  };
  for (const auto& c : cases) {
    // Brings the phase difference into -180 to 180 degrees. For phases 170 and -170 the raw
    // difference is -340, which becomes +20 and so left-handed; the swapped case gives -20 and
    // right-handed.
    const double delta = std::remainder(c.phi_phase - c.theta_phase, 360.0) * dpi / 180;
    const double a2 = c.a * c.a, b2 = c.b * c.b, abc = c.a * c.b * std::cos(delta);
    const double root = std::sqrt(0.25 * (a2 - b2) * (a2 - b2) + abc * abc);
    // For linear cases the two terms cancel, and rounding could leave a tiny negative number. The
    // clamp keeps the square root of the axial ratio below defined.
    const double major2 = 0.5 * (a2 + b2) + root, minor2 = std::max(0.5 * (a2 + b2) - root, 0.0);
    // With a = 0 and b = 2 this is atan2(0, -4) / 2, or 90 degrees, so a pure phi field is tilted
    // by a right angle from theta.
    const double tilt = 0.5 * std::atan2(2 * abc, a2 - b2) * 180 / dpi;
    // The function takes squared magnitudes, not amplitudes, and phases in degrees. They are
    // passed as given, so the wrapping has to happen inside it.
    const PolarisationEllipse p =
        polarisation_ellipse(real(a2), real(c.theta_phase), real(b2), real(c.phi_phase));
    const std::string what = std::to_string(c.a) + " " + std::to_string(c.b) + " " + std::to_string(c.phi_phase);
    EXPECT_NEAR(p.major2, major2, 1e-5 * major2) << what;
    // The tolerance scales with the major axis because the minor one may be zero.
    EXPECT_NEAR(p.minor2, minor2, 1e-5 * major2) << what;
    // The square root magnifies a small error in a nearly vanishing minor axis, so the ratio gets
    // a looser bound than the squared axes.
    EXPECT_NEAR(p.axial_ratio, std::sqrt(minor2 / major2), 1e-3) << what;
    // This leaves out the two cases with equal amplitudes at +-90 degrees, where both arguments of
    // atan2 are practically zero and the angle would be mere rounding.
    if (std::abs(c.a - c.b) > 1e-9 || std::abs(std::cos(delta)) > 1e-6) {
      EXPECT_NEAR(p.tilt, tilt, 1e-3) << what;  // a circle has no tilt
    }
    EXPECT_EQ(p.sense, c.sense) << what;
  }
  // No field: no ellipse, a blank sense.
  const PolarisationEllipse none = polarisation_ellipse(0, 0, 1e-21f, 0);
  // The phi power of 1e-21 is not zero but still counts as no field. The blank sense keeps the six
  // characters of the others, so the table columns stay aligned.
  EXPECT_EQ(none.sense, "      ");
  EXPECT_EQ(none.major2, 0);
  EXPECT_EQ(none.axial_ratio, 0);
}

TEST(Pattern, DirectiveGainExceedsPowerGainByTheEfficiency) {
  auto r = test::element({0, 0, 0}, {0, 0, 1}, 0.02, complex(1, 0));
  const real wl = 1.0f;
  // Runs the same pattern with only the gain type changed. It hands back the report through text
  // and returns the parsed lines, so the two runs can be compared line by line.
  auto run_with = [&](int directive, std::string& text) {
    test::PatternRun run = test::pattern_state(19, 0, 10, 3, 0, 180);
    run.rp.pattern_power_gain = directive;
    run.rp.pattern_average = 1;
    PatternPower pw;
    // Radiated power of the short element at unit current and a wavelength of 1: half the
    // radiation resistance used in the short dipole test.
    const double prad = 0.5 * (2 * dpi / 3) * test::eta0 * 0.02 * 0.02;
    // The losses take 0.2 and 0.05 of the input power, which leaves exactly prad. The efficiency
    // is therefore 0.75.
    pw.input_power = real(prad / 0.75);
    pw.structure_loss = real(0.2 * prad / 0.75);
    pw.network_loss = real(0.05 * prad / 0.75);
    Report rep;
    PlotFile plot("/dev/null");
    rdpat(*r.geo, *r.cur, {}, run.rp, run.pl, run.ex, run.ground, wl, pw, rep, plot);
    text = rep.text();
    return test::pattern_lines(text);
  };
  std::string tp, td;
  const auto p = run_with(0, tp);
  const auto d = run_with(1, td);
  ASSERT_EQ(p.size(), d.size());
  for (std::size_t i = 0; i < p.size(); ++i) {
    // On the axis both tables print the -999.99 marker for zero gain. Their difference would be 0
    // and not the efficiency.
    if (p[i].gtot < -900) continue;
    // Directive gain is referred to the radiated power, which is the smaller one, so it lies 10
    // log10(1/0.75) = 1.25 dB higher in every remaining direction.
    EXPECT_NEAR(d[i].gtot - p[i].gtot, 10 * std::log10(1 / 0.75), 0.011);
  }
  // The average is of the power gain: radiated over input power.
  EXPECT_NEAR(average_gain_of(tp), 0.75, 0.0075);
  EXPECT_NEAR(average_gain_of(td), 0.75, 0.0075);
  EXPECT_NE(tp.find("    - POWER GAINS -"), std::string::npos);
  EXPECT_NE(td.find("- DIRECTIVE GAINS -"), std::string::npos);
}

TEST(FarField, ReflectionGroundApproachesPerfectGround) {
  auto r = test::element({0.1, 0.05, 0.3}, {0.6, 0.0, 0.8}, 0.05, complex(1, 0.2f));
  FarFieldGround perfect;
  perfect.ground_kind = 2;
  perfect.ground_model = 1;
  const double wl = 1.0;
  // A start value larger than any possible difference lets the first conductivity pass; after that
  // each one must come closer than the one before.
  double last = 1e9;
  for (double sigma : {0.01, 1.0, 100.0, 1e5}) {
    FarFieldGround g;
    g.ground_kind = 2;
    g.ground_model = 0;
    // The ratio is 1 / sqrt(eps_r - 59.96j * wavelength * sigma). At sigma = 1e5 its magnitude is
    // about 4e-4, and zero would be the perfect conductor.
    g.ground_impedance_ratio =
        complex(1, 0) / std::sqrt(complex(10.0f, float(-59.96 * wl * sigma)));
    double diff = 0, ref = 0;
    for (double th : {0.3, 0.9, 1.4}) {
      complex a, b, pa, pb;
      ffld(source_of(r, g), real(th), 0.4f, a, b);
      ffld(source_of(r, perfect), real(th), 0.4f, pa, pb);
      diff += std::abs(a - pa) + std::abs(b - pb);
      ref += std::abs(pa) + std::abs(pb);
    }
    EXPECT_LT(diff, last);
    last = diff;
    // The weaker conductivities need only show the trend. Closeness in absolute terms is asked of
    // the last one, where the ratio is nearly zero.
    if (sigma > 1e4) {
      EXPECT_LT(diff / ref, 2e-3);
    }
  }
}

TEST(FarField, CliffBetweenIdenticalMediaChangesNothing) {
  test::WireBuilder wb;
  wb.add({0.2, 0.1, 0.2}, {0.3, 0.15, 0.35}, 1e-4);
  wb.add({-0.4, 0.3, 0.5}, {-0.4, 0.2, 0.55}, 1e-4);
  test::Radiator r;
  r.geo = wb.build();
  r.cur->cur_a[1] = {1, 0.5f};
  r.cur->cur_c[1] = {0.3f, 0};
  r.cur->cur_a[2] = {-0.2f, 0.7f};
  FarFieldGround g;
  g.ground_kind = 2;
  g.ground_impedance_ratio = complex(1, 0) / std::sqrt(complex(8.0f, -4.0f));
  // The same ratio on both sides and a height of zero make the edge invisible, whichever side a
  // reflection point falls on.
  g.ground2_impedance_ratio = g.ground_impedance_ratio;
  g.screen_length_wl = -1;  // no screen
  g.cliff_distance_wl = 0.05f;
  g.cliff_height_wl = 0;
  for (int mode : {2, 3, 5, 6}) {
    FarFieldGround c = g;
    c.pattern_request = mode;
    for (double th : {0.2, 0.8, 1.3}) {
      // The last phi looks towards negative x (cos 3.5 = -0.94), so reflection points move away
      // from the edge as well as beyond it.
      for (double ph : {0.0, 1.0, 3.5}) {
        complex a, b, ca, cb;
        ffld(source_of(r, g), real(th), real(ph), a, b);
        ffld(source_of(r, c), real(th), real(ph), ca, cb);
        const double s = std::abs(a) + std::abs(b);
        EXPECT_NEAR(std::abs(ca - a), 0.0, 2e-5 * s) << mode;
        EXPECT_NEAR(std::abs(cb - b), 0.0, 2e-5 * s) << mode;
      }
    }
  }
  // A screen that nowhere reaches a specular point is the plain ground too.
  FarFieldGround s = g;
  s.pattern_request = 4;
  // A ray from height z meets the ground z * tan(theta) further out. At theta 0.7 the first wire's
  // points begin near x = 0.36, far outside a screen of 0.01 wavelengths.
  s.screen_length_wl = 0.01f;
  s.screen_radius_sum_wl = 1e-3f;
  s.screen_factor = complex(0, 2367.067f / 8);
  complex a, b, sa, sb;
  ffld(source_of(r, g), 0.7f, 0.2f, a, b);
  ffld(source_of(r, s), 0.7f, 0.2f, sa, sb);
  EXPECT_NEAR(std::abs(sa - a), 0.0, 2e-5 * std::abs(a));
  EXPECT_NEAR(std::abs(sb - b), 0.0, 2e-5 * std::abs(a));
}

TEST(FarField, CliffSidesAndDepthAndADenseScreen) {
  test::WireBuilder wb;
  wb.add({0.2, 0.1, 0.2}, {0.3, 0.15, 0.35}, 1e-4);
  wb.add({-0.4, 0.3, 0.5}, {-0.4, 0.2, 0.55}, 1e-4);
  // Builds the same two wires lifted by dz, with the same currents. The loop reads the original
  // segments from wb, so wb must hold both wires before the first call.
  auto make = [&](double dz) {
    test::WireBuilder w2;
    for (const auto& sg : wb.segs)
      w2.add({sg.e1.x, sg.e1.y, sg.e1.z + dz}, {sg.e2.x, sg.e2.y, sg.e2.z + dz}, sg.radius);
    test::Radiator r;
    r.geo = w2.build();
    r.cur->cur_a[1] = {1, 0.5f};
    r.cur->cur_b[1] = {0.2f, -0.1f};
    r.cur->cur_a[2] = {-0.2f, 0.7f};
    return r;
  };
  auto r = make(0.0);
  const complex z1 = complex(1, 0) / std::sqrt(complex(8.0f, -4.0f));
  // The second medium conducts far better: its ratio has a magnitude near 0.06 against 0.33 for
  // the first. Taking the wrong medium on either side would therefore show clearly.
  const complex z2 = complex(1, 0) / std::sqrt(complex(30.0f, -300.0f));
  FarFieldGround g1, g2;
  g1.ground_kind = g2.ground_kind = 2;
  g1.ground_impedance_ratio = z1;
  g2.ground_impedance_ratio = z2;
  const double h = 0.17;
  for (int mode : {2, 3}) {
    FarFieldGround near_side, far_side;
    near_side.ground_kind = far_side.ground_kind = 2;
    near_side.pattern_request = far_side.pattern_request = mode;
    near_side.ground_impedance_ratio = far_side.ground_impedance_ratio = z1;
    near_side.ground2_impedance_ratio = far_side.ground2_impedance_ratio = z2;
    near_side.cliff_distance_wl = 1e6f;   // every specular point before the edge
    far_side.cliff_distance_wl = -1e6f;   // every one beyond it, the ground h lower
    near_side.cliff_height_wl = far_side.cliff_height_wl = float(h);
    // Beyond the edge: the structure h above the second medium.
    auto raised = make(h);
    for (double th : {0.3, 0.9, 1.4}) {
      complex a, b, ca, cb;
      ffld(source_of(r, g1), real(th), 0.6f, a, b);
      ffld(source_of(r, near_side), real(th), 0.6f, ca, cb);
      double s = std::abs(a) + std::abs(b);
      EXPECT_NEAR(std::abs(ca - a), 0.0, 2e-5 * s) << mode;
      EXPECT_NEAR(std::abs(cb - b), 0.0, 2e-5 * s) << mode;
      ffld(source_of(raised, g2), real(th), 0.6f, a, b);
      ffld(source_of(r, far_side), real(th), 0.6f, ca, cb);
      s = std::abs(a) + std::abs(b);
      // Only magnitudes are compared here. The raised structure is referred to an origin h lower,
      // which turns the phase of both components by k h cos(theta) but leaves their size
      // unchanged.
      EXPECT_NEAR(std::abs(ca), std::abs(a), 1e-4 * s) << mode << " " << th;
      EXPECT_NEAR(std::abs(cb), std::abs(b), 1e-4 * s) << mode << " " << th;
    }
  }
  // A screen of very many wires over a poor ground acts as a perfect ground.
  FarFieldGround scr;
  scr.ground_kind = 2;
  scr.pattern_request = 4;
  scr.ground_impedance_ratio = z1;
  // With all wires below 0.6 wavelengths, even theta 1.2 moves a reflection point by less than 1.5
  // wavelengths, so every one lies on the screen.
  scr.screen_length_wl = 100;
  // The radius sum is the radius times the number of wires, here 0.1. The same count of 100000
  // must divide the screen factor below.
  scr.screen_radius_sum_wl = 1e-6f * 100000;
  scr.screen_factor = complex(0, 2367.067f) / 100000.0f;
  FarFieldGround perfect;
  perfect.ground_kind = 2;
  perfect.ground_model = 1;
  for (double th : {0.3, 1.2}) {
    complex a, b, ca, cb;
    ffld(source_of(r, perfect), real(th), 0.6f, a, b);
    ffld(source_of(r, scr), real(th), 0.6f, ca, cb);
    const double s = std::abs(a) + std::abs(b);
    // A dense screen approaches a perfect ground but does not equal it, so 1 percent is allowed.
    EXPECT_LT(std::abs(ca - a) + std::abs(cb - b), 1e-2 * s) << th;
  }
}

TEST(FarField, PatchCurrentRadiatesLikeAnElementOfTheSameMoment) {
  // Patch of area A with surface current J: moment J*A, like I*L of a segment.
  auto seg = test::element({0.2, -0.1, 0.15}, {0.6, 0.0, 0.8}, 0.001, complex(0.5f, 0.25f));
  test::Radiator p;
  p.geo = std::make_unique<StructureTables>();
  p.geo->n_patch = 1;
  // Patch data are stored in the tables under a slot of their own, not under the patch number, so
  // each field below must use this index.
  const int slot = p.geo->patch_slot(1);
  p.geo->patch_x[slot] = 0.2f;
  p.geo->patch_y[slot] = -0.1f;
  p.geo->patch_z[slot] = 0.15f;
  p.geo->patch_area[slot] = 0.02f;
  const complex j = complex(0.5f, 0.25f) * 0.05f;  // (I L)/A = 0.05 I
  // Three entries per patch, the x, y and z components. They follow the direction (0.6, 0, 0.8) of
  // the element the patch is compared with.
  p.patch_currents = {j * 0.6f, complex(0, 0), j * 0.8f};
  // Kind 2 is the perfect ground, so the image of the patch current is compared as well as its
  // direct field.
  for (int kind : {1, 2}) {
    FarFieldGround g;
    g.ground_kind = kind;
    g.ground_model = 1;
    for (double th : {0.3, 1.1}) {
      complex a, b, pa, pb;
      ffld(source_of(seg, g), real(th), 0.9f, a, b);
      ffld(source_of(p, g), real(th), 0.9f, pa, pb);
      const double s = std::abs(a) + std::abs(b);
      EXPECT_NEAR(std::abs(pa - a), 0.0, 1e-4 * s) << kind << " " << th;
      EXPECT_NEAR(std::abs(pb - b), 0.0, 1e-4 * s);
    }
  }
}

// Pattern table of one direction, every line built from the layout items:
// three empty lines, 48X title; range lines; the three column-header lines;
// the data line (1X, F7.2, F9.2, 3X, 3F8.2, F11.5, F9.2, 2X, A6, 2(1P, E15.5, 0P, F9.2)).
TEST(PatternReport, OneDirectionGolden) {
  const double L = 0.01;
  auto r = test::element({0, 0, 0}, {0, 0, 1}, L, complex(1, 0));
  test::PatternRun run = test::pattern_state(1, 90, 0, 1, 0, 0);
  // At a wavelength of 1 m the range is 10.25 wavelengths. The phase -3690 degrees reduces to -90,
  // and 1/10.25 = 0.097561, as the range lines below must show.
  run.rp.pattern_range = 10.25f;
  // Selects the VERT. and HOR. gain columns. Left at its default, the table shows MAJOR and MINOR,
  // as the next test expects.
  run.rp.pattern_axial = 1;
  const std::string rep = test::pattern_report(r, run, 1.0f);

  const std::string b = " ";
  auto sp = [](int n) { return std::string(std::size_t(n), ' '); };
  // |E_theta| = (eta/2) I L exactly as the solver rounds it: 29.979221 * 2 * 3.1415927 * L.
  const double e = 29.979221 * 2 * double(3.1415927f * float(L));
  // Gain for an input power of 1 W: 2 pi / eta times the squared field, with the field not yet
  // divided by the range. Here e is about 1.884, giving -12.28 dB.
  const double gain = 10 * std::log10(2 * double(3.1415927f) / 376.73 * e * e);
  char data[200];
  // The magnitude is divided by the range. The +90 degrees of the element's field and the -90 of
  // the range cancel to 0 for E(theta), while E(phi) is zero, has phase 0 and so shows the range
  // phase of -90 alone.
  std::snprintf(data, sizeof data, " %7.2f%9.2f   %8.2f%8.2f%8.2f%11.5f%9.2f  %s%15.5E%9.2f%15.5E%9.2f",
                90.0, 0.0, gain, -999.99, gain, 0.0, 0.0, "LINEAR", e / 10.25, 0.0, 0.0, -90.0);
  const std::vector<std::string> expect = {
      "",
      "",
      "",
      sp(48) + "- - - RADIATION PATTERNS - - -",
      sp(54) + "RANGE= 0.102500E+02 METERS",
      sp(54) + "EXP(-JKR)/R= 0.97561E-01 AT PHASE -90.00 DEGREES",
      "",
      "",
      sp(2) + "- - ANGLES - -" + sp(7) + "    - POWER GAINS -" + sp(7) + "- - - POLARIZATION - - -" +
          sp(4) + "- - - E(THETA) - - -" + sp(4) + "- - - E(PHI) - - -",
      sp(2) + "THETA" + sp(5) + "PHI" + sp(7) + " VERT." + sp(2) + " HOR. " + sp(3) + "TOTAL" +
          sp(6) + "AXIAL" + sp(5) + "TILT" + sp(3) + "SENSE" + sp(5) + "MAGNITUDE" + sp(4) +
          "PHASE " + sp(5) + "MAGNITUDE" + sp(4) + "PHASE ",
      b + "DEGREES" + b + b + "DEGREES" + b + sp(6) + "DB" + sp(6) + "DB" + sp(6) + "DB" + sp(8) +
          "RATIO" + sp(5) + "DEG." + sp(8) + sp(6) + "VOLTS/M" + sp(4) + "DEGREES" + sp(6) +
          "VOLTS/M" + sp(4) + "DEGREES",
      data,
  };
  EXPECT_EQ(test::lines_of(rep), expect);
}

// Major/minor directive-gain header without a range: no RANGE lines.
TEST(PatternReport, MajorMinorDirectiveHeaderGolden) {
  auto r = test::element({0, 0, 0}, {0, 0, 1}, 0.01, complex(1, 0));
  test::PatternRun run = test::pattern_state(1, 90, 0, 1, 0, 0);
  run.rp.pattern_power_gain = 1;
  const std::string rep = test::pattern_report(r, run, 1.0f);
  auto sp = [](int n) { return std::string(std::size_t(n), ' '); };
  const auto got = test::lines_of(rep);
  // Three empty lines, the title, one empty line, three header lines and one data line.
  ASSERT_EQ(got.size(), 9u);
  EXPECT_EQ(got[3], sp(48) + "- - - RADIATION PATTERNS - - -");
  EXPECT_EQ(got[4], "");
  EXPECT_EQ(got[5], sp(2) + "- - ANGLES - -" + sp(7) + "- DIRECTIVE GAINS -" + sp(7) +
                        "- - - POLARIZATION - - -" + sp(4) + "- - - E(THETA) - - -" + sp(4) +
                        "- - - E(PHI) - - -");
  // The first 44 characters end with TOTAL. The rest of this header does not depend on the gain
  // type and is covered by the previous test.
  EXPECT_EQ(got[6].substr(0, 44), sp(2) + "THETA" + sp(5) + "PHI" + sp(7) + " MAJOR" + sp(2) +
                                      " MINOR" + sp(3) + "TOTAL");
  EXPECT_EQ(test::pattern_lines(rep).size(), 1u);
}

// Ground parameter block of a linear cliff with a radial-wire screen (mode 5).
// The two E10.3 fields carry no scale factor: a point and three digits.
TEST(PatternReport, GroundParameterBlockGolden) {
  auto r = test::element({0, 0, 0.3}, {0, 0, 1}, 0.02, complex(1, 0));
  test::PatternRun run = test::pattern_state(1, 45, 0, 1, 0, 0);
  run.rp.pattern_request = 5;
  run.ground.kind = 2;
  run.ground.impedance_ratio = complex(1, 0) / std::sqrt(complex(10, -5));
  run.ground.radial_wire_count = 12;
  run.ground.screen_wire_length = 7.5f;
  run.ground.screen_wire_radius = 0.001f;
  run.ground.cliff_distance = 12.5f;
  run.ground.cliff_height = 3.25f;
  run.ground.ground2_eps_r = 4;
  run.ground.ground2_sigma = 0.002f;
  // The wavelength of 2 m must leave the block unchanged, since lengths are printed in the metres
  // they were set in.
  const std::string rep = test::pattern_report(r, run, 2.0f);
  auto sp = [](int n) { return std::string(std::size_t(n), ' '); };
  const std::vector<std::string> expect = {
      "",
      "",
      "",
      sp(31) + "- - - FAR FIELD GROUND PARAMETERS - - -",
      "",
      "",
      sp(40) + "RADIAL WIRE GROUND SCREEN",
      sp(40) + "   12WIRES",
      sp(40) + "WIRE LENGTH=    7.50 METERS",
      sp(40) + "WIRE RADIUS= 0.100E-02 METERS",
      sp(40) + "LINEAR CLIFF",
      sp(40) + "EDGE DISTANCE=    12.50METERS",
      sp(40) + "HEIGHT=    3.25 METERS",
      sp(40) + "SECOND MEDIUM -",
      sp(40) + "RELATIVE DIELECTRIC CONST.=  4.000",
      sp(40) + "CONDUCTIVITY= 0.200E-02 MHOS",
      "",
      "",
      "",
      sp(48) + "- - - RADIATION PATTERNS - - -",
  };
  const auto got = test::lines_of(rep);
  // The report must be at least this long before its beginning is copied. Only that part is
  // compared; the table itself has its own test.
  ASSERT_GE(got.size(), expect.size());
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + long(expect.size())), expect);
  EXPECT_EQ(test::pattern_lines(rep).size(), 1u);
}

// Normalised gains over a ground with directions below it skipped: each
// entry shows the angles of the gain it holds.
TEST(PatternReport, NormalizedGainTableWithSkippedDirections) {
  const double h = 0.1;
  auto r = test::element({0, 0, h}, {0, 0, 1}, 0.005, complex(1, 0));
  // Five theta by two phi make ten directions, of which the four at 135 and 180 degrees are
  // skipped. If their places were kept in the gain store, the angles would no longer match the
  // gains.
  test::PatternRun run = test::pattern_state(5, 0, 45, 2, 0, 90);
  run.ground.kind = 2;
  run.ground.model = 1;
  // Kind 5 normalises the total gain. The next test uses kind 3 for the vertical gain.
  run.rp.pattern_norm_kind = 5;
  const std::string rep = test::pattern_report(r, run, 1.0f);
  const auto all = test::lines_of(rep);
  std::size_t at = 0;
  while (at < all.size() && all[at].find("NORMALIZED GAIN") == std::string::npos) ++at;
  ASSERT_LT(at + 8, all.size());
  auto sp = [](int n) { return std::string(std::size_t(n), ' '); };
  EXPECT_EQ(all[at - 1], "");
  EXPECT_EQ(all[at - 2], "");
  EXPECT_EQ(all[at], sp(37) + "- - - - NORMALIZED GAIN - - - -");
  EXPECT_EQ(all[at + 1], "");
  EXPECT_EQ(all[at + 2], sp(37) + "      TOTAL GAIN");
  // 38 blanks and the 22 characters of the label end at column 60; the number fills the next nine.
  ASSERT_EQ(all[at + 3].substr(0, 60), sp(38) + "NORMALIZATION FACTOR =");
  // No factor was set, so the largest gain is used. It is read back because the zero gain on the
  // axis is printed as -999.99 less this factor.
  const double gmax = std::stod(all[at + 3].substr(60, 9));
  EXPECT_EQ(all[at + 3].substr(69), " DB");
  EXPECT_EQ(all[at + 4], "");
  std::string h1, h2, h3;
  for (int c = 0; c < 3; ++c) {
    h1 += sp(4) + "- - ANGLES - -" + sp(6) + "GAIN" + sp(7);
    h2 += sp(4) + "THETA" + sp(5) + "PHI" + sp(8) + "DB" + sp(8);
    h3 += sp(3) + "DEGREES" + sp(2) + "DEGREES" + sp(16);
  }
  EXPECT_EQ(all[at + 5], h1);
  EXPECT_EQ(all[at + 6], h2);
  EXPECT_EQ(all[at + 7], h3);
  // Six stored gains (theta 0, 45, 90 at phi 0 and 90) in two rows,
  // column by column: row 1 holds entries 1, 3, 5, row 2 entries 2, 4, 6.
  ASSERT_EQ(all.size(), at + 10);
  // Vertical element at height h over a perfect ground: sin(t) cos(k h cos t).
  auto norm = [&](double t) {
    const double tr = t * dpi / 180;
    const double f = std::sin(tr) * std::cos(2 * dpi * h * std::cos(tr));
    // At 90 degrees f is 1, the maximum, so the normalised gain is 0 dB. At 45 degrees it is
    // 0.7071 * 0.9029 = 0.638, or -3.90 dB.
    return f < 1e-6 ? -999.99 - gmax : 20 * std::log10(f);
  };
  const double rows[2][3][2] = {{{0, 0}, {90, 0}, {45, 90}}, {{45, 0}, {0, 90}, {90, 90}}};
  for (int row = 0; row < 2; ++row) {
    const std::string& l = all[at + 8 + std::size_t(row)];
    ASSERT_EQ(l.size(), 3u * 35u) << l;
    for (int c = 0; c < 3; ++c) {
      // Each cell has 35 characters: a blank, theta in 9, phi in 9, a blank, the gain in 9 and six
      // blanks.
      const std::string e = l.substr(std::size_t(35 * c), 35);
      EXPECT_EQ(e[0], ' ');
      EXPECT_DOUBLE_EQ(std::stod(e.substr(1, 9)), rows[row][c][0]) << l;
      EXPECT_DOUBLE_EQ(std::stod(e.substr(10, 9)), rows[row][c][1]) << l;
      EXPECT_EQ(e[19], ' ');
      EXPECT_NEAR(std::stod(e.substr(20, 9)), norm(rows[row][c][0]), 0.011) << l;
      EXPECT_EQ(e.substr(29), sp(6));
    }
  }
}

TEST(PatternReport, NormalizedTableFillsColumnByColumn) {
  // 7 entries: rows = 3, two empty places; columns hold 3, 2 and 2 entries.
  auto r = test::element({0, 0, 0}, {0, 0, 1}, 0.02, complex(1, 0));
  test::PatternRun run = test::pattern_state(7, 10, 10, 1, 0, 0);
  run.rp.pattern_norm_kind = 3;
  // A factor given by the user is used in place of the largest gain, and the report must show it
  // as 5.00 DB.
  run.rp.pattern_gain_norm = 5.0f;
  // Without an average nothing follows the table, so the last three lines of the report are its
  // three rows.
  run.rp.pattern_average = 0;
  const std::string rep = test::pattern_report(r, run, 1.0f);
  const auto all = test::lines_of(rep);
  ASSERT_GE(all.size(), 3u);
  const std::size_t n = all.size();
  // Reads the theta of each 35-character cell. A row with empty places is shorter, and the length
  // test ends the loop before reading past it.
  auto thetas = [](const std::string& l) {
    std::vector<double> t;
    for (std::size_t c = 0; c + 19 <= l.size(); c += 35) t.push_back(std::stod(l.substr(c + 1, 9)));
    return t;
  };
  // The entries 10 to 70 fill the columns as 10, 20, 30, then 40, 50, then 60, 70. Read across,
  // the first row is 10, 40, 60 and the last holds 30 alone.
  EXPECT_EQ(thetas(all[n - 3]), (std::vector<double>{10, 40, 60}));
  EXPECT_EQ(thetas(all[n - 2]), (std::vector<double>{20, 50, 70}));
  EXPECT_EQ(thetas(all[n - 1]), (std::vector<double>{30}));
  EXPECT_NE(rep.find(std::string(37, ' ') + "   VERTICAL GAIN"), std::string::npos);
  EXPECT_NE(rep.find("NORMALIZATION FACTOR =     5.00 DB"), std::string::npos);
}

TEST(Pattern, PlaneWaveAndCurrentSourceGainConstants) {
  auto r = test::element({0, 0, 0}, {0, 0, 1}, 0.02, complex(1, 0));
  test::PatternRun run = test::pattern_state(1, 90, 0, 1, 0, 0);
  const double e = 29.979221 * 2 * double(3.1415927f * 0.02f);
  // Plane wave of axial ratio 0.5: gain constant 4 pi / (1 + 0.25).
  run.ex.type = 1;
  run.ex.a6 = 0.5f;
  PatternPower pw;
  Report rep;
  PlotFile plot("/dev/null");
  rdpat(*r.geo, *r.cur, {}, run.rp, run.pl, run.ex, run.ground, 2.0f, pw, rep, plot);
  auto lines = test::pattern_lines(rep.text());
  ASSERT_EQ(lines.size(), 1u);
  // With e near 3.767 this is about 21.54 dB. The wavelength of 2 m does not enter, because the
  // gain is referred to the incident wave and not to an input power.
  EXPECT_NEAR(lines[0].gtot, 10 * std::log10(4 * dpi / 1.25 * e * e), 0.006);
  // Current source: the input power becomes the power of the element,
  // 394.51 (moment / wavelength)^2.
  run.ex.type = 4;
  run.ex.a6 = 0.3f;
  Report rep4;
  rdpat(*r.geo, *r.cur, {}, run.rp, run.pl, run.ex, run.ground, 2.0f, pw, rep4, plot);
  // rdpat writes the power back into pw: 394.51 * (0.3 / 2)^2 = 8.876. The moment comes from a6,
  // not from the current on the element.
  EXPECT_NEAR(pw.input_power, 394.51 * 0.09 / 4, 1e-4);
}

TEST(Pattern, NoAverageWithASingleThetaOrPhi) {
  auto r = test::element({0, 0, 0}, {0, 0, 1}, 0.02, complex(1, 0));
  // Three directions either way, once along phi and once along theta. One angle alone spans no
  // solid angle, so the request for an average must be dropped while the lines are still printed.
  for (int nth : {1, 3}) {
    test::PatternRun run = test::pattern_state(nth, 0, 30, nth == 1 ? 3 : 1, 0, 30);
    run.rp.pattern_average = 1;
    const std::string rep = test::pattern_report(r, run, 1.0f);
    EXPECT_EQ(rep.find("AVERAGE"), std::string::npos);
    EXPECT_EQ(test::pattern_lines(rep).size(), 3u);
  }
}

TEST(Pattern, AverageOnlyPrintsNoLinesAndPlotRecords) {
  auto r = test::element({0, 0, 0}, {0, 0, 1}, 0.02, complex(1, 0));
  test::PatternRun run = test::pattern_state(3, 0, 90, 2, 0, 90);
  // A value of 2 asks for the average without the table; 1 gives both.
  run.rp.pattern_average = 2;
  const std::string rep = test::pattern_report(r, run, 1.0f);
  EXPECT_TRUE(test::pattern_lines(rep).empty());
  EXPECT_NE(rep.find("AVERAGE POWER GAIN="), std::string::npos);

  // Plot records: E(theta) magnitude and phase against theta, then the total gain.
  const std::string path = ::testing::TempDir() + "kel_pattern_plot.dat";
  {
    test::PatternRun pr = test::pattern_state(2, 30, 60, 1, 0, 0);
    pr.pl.plot_kind = 3;
    pr.pl.plot_opt2 = 1;
    pr.pl.plot_opt3 = 1;
    pr.pl.plot_opt4 = 3;
    PlotFile pf(path);
    Report rp;
    PatternPower pw;
    pw.input_power = 1;
    rdpat(*r.geo, *r.cur, {}, pr.rp, pr.pl, pr.ex, pr.ground, 1.0f, pw, rp, pf);
    // The file must be closed before it is read, so that buffered records have reached it.
    pf.close();
    const auto lines = test::pattern_lines(rp.text());
    std::ifstream in(path);
    std::vector<std::vector<double>> recs;
    std::string l;
    while (std::getline(in, l)) {
      std::istringstream s(l);
      std::vector<double> v;
      double x;
      while (s >> x) v.push_back(x);
      recs.push_back(v);
    }
    // Each of the two directions writes two records: first theta with magnitude and phase, then
    // theta with the total gain. Record 2 is therefore the field at theta 90.
    ASSERT_EQ(recs.size(), 4u);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(recs[0].size(), 3u);
    EXPECT_EQ(recs[0][0], 30.0);
    EXPECT_NEAR(recs[0][1], lines[0].eth_mag, 1e-5 * lines[0].eth_mag);
    EXPECT_NEAR(recs[0][2], lines[0].eth_phase, 0.006);
    EXPECT_EQ(recs[1].size(), 2u);
    EXPECT_NEAR(recs[1][1], lines[0].gtot, 0.006);
    EXPECT_EQ(recs[2][0], 90.0);
  }
  std::remove(path.c_str());
}

}  // namespace
}  // namespace kel
