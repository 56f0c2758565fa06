// Physics of whole decks: impedances against theory, image theory, power
// balance against the far field, reciprocity, and networks against circuit
// theory. Decks at 299.8 MHz, so that lengths in metres are wavelengths.
// Reals on the cards carry a decimal point (a real without one has four
// implied decimals).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>

#include "tests/control/deck_runner.hpp"

namespace kel {
namespace {

using testing::count_of;
using testing::DeckRun;
using testing::far_field_power;
using cd = std::complex<double>;

const std::string head = "CM physics\nCE\n";
const std::string at_one_metre = "FR 0 1 0 0 299.8\n";
const std::string dipole = "GW 1 21 0 0 -0.25 0 0 0.25 0.001\nGE\n" + at_one_metre;

cd z_of(const DeckRun& d) { return cd(d.input_impedance().real(), d.input_impedance().imag()); }

double relative(cd a, cd b) { return std::abs(a - b) / std::abs(b); }

TEST(DipolePhysics, HalfWaveDipoleImpedance) {
  DeckRun d(head + dipole + "EX 0 1 11\nXQ\nEN\n");
  const cd z = z_of(d);
  EXPECT_GT(z.real(), 75.0);
  EXPECT_LT(z.real(), 95.0);
  EXPECT_GT(z.imag(), 30.0);
  EXPECT_LT(z.imag(), 60.0);
  // Lossless: the power leaving through the far field is the input power.
  EXPECT_NEAR(far_field_power(*d.s) / d.input_power(), 1.0, 0.01);
  EXPECT_EQ(d.s->seq.structure_loss, 0.0f);
}

TEST(DipolePhysics, ShortDipoleRadiationResistance) {
  // 0.05 wavelength, thin enough that the segments stay long against the
  // radius.
  DeckRun d(head + "GW 1 21 0 0 -0.025 0 0 0.025 0.0001\nGE\n" + at_one_metre + "EX 0 1 11\nXQ\nEN\n");
  const double pi = 3.14159265358979;
  const double theory = 20 * pi * pi * 0.05 * 0.05;
  EXPECT_NEAR(z_of(d).real() / theory, 1.0, 0.05);
  EXPECT_LT(z_of(d).imag(), -1000.0);  // strongly capacitive
}

TEST(DipolePhysics, SlopeSourceRadiatesLikeTheAppliedFieldSource) {
  // The current-slope-discontinuity source at the centre. Its voltage comes
  // from an approximate charge model of the gap, so its input resistance
  // is some 15 % above the applied-field source's; but the power the
  // currents radiate (source currents included) per input current squared
  // is the radiation resistance of the applied-field solution.
  DeckRun slope(head + dipole + "EX 5 1 11\nXQ\nEN\n");
  DeckRun applied(head + dipole + "EX 0 1 11\nXQ\nEN\n");
  const cd z = z_of(slope);
  EXPECT_GT(z.real(), 75.0);
  EXPECT_LT(z.real(), 110.0);
  EXPECT_GT(z.imag(), 30.0);
  EXPECT_LT(z.imag(), 70.0);
  const double input_current = std::abs(cd(1.0) / z);
  const double radiation_resistance = far_field_power(*slope.s) / (0.5 * input_current * input_current);
  EXPECT_NEAR(radiation_resistance / z_of(applied).real(), 1.0, 0.03);
  EXPECT_NE(slope.report.text().find("     1 *  11"), std::string::npos);
}

TEST(DipolePhysics, CurrentSourceInducesTheReciprocalCurrent) {
  // A vertical current element of moment m 50 wavelengths away on the x
  // axis. By reciprocity the short-circuit current it induces at the feed
  // is m times the field there of the dipole driven with 1 V at the feed:
  // eta k / (4 pi r) |N| in the far field, N the radiation vector of the
  // transmitting currents.
  DeckRun rx(head + dipole + "EX 4 0 0 0 50. 0. 0. 90. 0. 0.01\nXQ\nEN\n");
  DeckRun tx(head + dipole + "EX 0 1 11\nXQ\nEN\n");
  const double pi = 3.14159265358979, eta = 376.730313, r = 50, m = 0.01;
  const double field = eta * 2 * pi / (4 * pi * r) * testing::far_field_magnitude(*tx.s, pi / 2, 0);
  EXPECT_NEAR(std::abs(rx.current(11)) / (m * field), 1.0, 0.01);
  const std::string& t = rx.report.text();
  EXPECT_EQ(count_of(t, "- - - EXCITATION - - -"), 1);
  EXPECT_EQ(count_of(t, "CURRENT SOURCE"), 1);
  EXPECT_EQ(count_of(t, "- - - POWER BUDGET - - -"), 0);
}

TEST(DipolePhysics, MonopoleOnPerfectGroundIsHalfTheDipole) {
  // The dipole of the same segments (20, fed on the two centre segments in
  // series) has the sum of the two source impedances; the monopole's image
  // is that dipole.
  DeckRun mono(head + "GW 1 10 0 0 0 0 0 0.25 0.001\nGE 1\n" + at_one_metre + "GN 1\nEX 0 1 1\nXQ\nEN\n");
  DeckRun pair(head + "GW 1 20 0 0 -0.25 0 0 0.25 0.001\nGE\n" + at_one_metre +
               "EX 0 1 10\nEX 0 1 11\nXQ\nEN\n");
  const cd dipole_z = 2.0 * z_of(pair);  // both sources carry the same current
  EXPECT_NEAR(std::abs(pair.current(10) - pair.current(11)) / std::abs(pair.current(10)), 0.0, 1e-3);
  EXPECT_LT(relative(z_of(mono), 0.5 * dipole_z), 0.005);
  EXPECT_GT(z_of(mono).real(), 35.0);
  EXPECT_LT(z_of(mono).real(), 48.0);
}

TEST(DipolePhysics, LumpedLoadDissipatesHalfISquaredR) {
  DeckRun d(head + dipole + "LD 0 1 5 5 50.\nEX 0 1 11\nXQ\nEN\n");
  const double i5 = std::abs(cd(d.current(5).real(), d.current(5).imag()));
  const double expected = 0.5 * i5 * i5 * 50.0;
  EXPECT_NEAR(d.s->seq.structure_loss / expected, 1.0, 1e-5);
  // Independently: input power less the power in the far field.
  const double radiated = far_field_power(*d.s);
  EXPECT_NEAR((d.input_power() - radiated) / expected, 1.0, 0.02);
  const std::string& text = d.report.text();
  EXPECT_NE(text.find("STRUCTURE LOSS="), std::string::npos);
}

TEST(DipolePhysics, FiniteConductivityShowsASmallLoss) {
  DeckRun d(head + dipole + "LD 5 1 0 0 5.8E7\nEX 0 1 11\nXQ\nEN\n");
  EXPECT_GT(d.s->seq.structure_loss, 0.0f);
  EXPECT_LT(d.s->seq.structure_loss, 0.01f * d.input_power());
  // Copper at 299.8 MHz, 1 mm radius: skin depth far below the radius, so
  // the resistance per metre is the surface resistance sqrt(pi f mu0 /
  // sigma) over the circumference; the loss is 0.5 |I|^2 R' summed over
  // the segment lengths.
  const double pi = 3.14159265358979, mu0 = 4e-7 * pi, sigma = 5.8e7, f = 299.8e6;
  const double per_metre = std::sqrt(pi * f * mu0 / sigma) / (2 * pi * 0.001);
  double expected = 0;
  for (int i = 1; i <= 21; ++i) expected += 0.5 * std::norm(cd(d.current(i))) * per_metre * d.s->geo->seg_length[i];
  EXPECT_NEAR(d.s->seq.structure_loss / expected, 1.0, 0.005);
}

TEST(DipolePhysics, MutualCouplingIsReciprocal) {
  // Two side-by-side dipoles, and a pair of different lengths, segment
  // lengths and heights (whose matrix is not symmetric by construction).
  // Point matching is not exactly reciprocal: the unequal pair keeps an
  // asymmetry of 1.8e-4, the same with its matrix solved in double.
  struct Pair {
    std::string second_wire;
    int feed2, seg2;  // position of the feed within tag 2, its segment number
    float limit;
  };
  const Pair pairs[] = {{"GW 2 21 0.25 0 -0.25 0.25 0 0.25 0.001\n", 11, 32, 1e-5f},
                        {"GW 2 19 0.3 0 -0.2 0.3 0 0.25 0.001\n", 10, 31, 2.5e-4f}};
  for (const Pair& p : pairs) {
    const std::string two = "GW 1 21 0 0 -0.25 0 0 0.25 0.001\n" + p.second_wire + "GE\n" + at_one_metre;
    DeckRun first(head + two + "EX 0 1 11\nXQ\nEN\n");
    DeckRun second(head + two + "EX 0 2 " + std::to_string(p.feed2) + "\nXQ\nEN\n");
    // Short-circuit transfer admittances (1 V sources): Y21 = I at 2 from 1.
    const complex y21 = first.current(p.seg2), y12 = second.current(11);
    EXPECT_GT(std::abs(y21), 1e-3f);
    EXPECT_LT(std::abs(y21 - y12) / std::abs(y21), p.limit) << p.second_wire;
  }
}

TEST(PlaneWavePhysics, EllipticWavesAddTheQuadratureComponent) {
  // Broadside on the vertical dipole (theta 90, phi 0). With eta = 90 the
  // linear part is horizontal and induces nothing; the quadrature part,
  // -j r (right-hand) or +j r (left-hand) times the vertical field of the
  // eta = 0 linear wave, induces that multiple of its current.
  DeckRun linear(head + dipole + "EX 1 1 1 0 90. 0. 0. 0. 0. 0.\nXQ\nEN\n");
  DeckRun right(head + dipole + "EX 2 1 1 0 90. 0. 90. 0. 0. 0.5\nXQ\nEN\n");
  DeckRun left(head + dipole + "EX 3 1 1 0 90. 0. 90. 0. 0. 0.5\nXQ\nEN\n");
  DeckRun across(head + dipole + "EX 1 1 1 0 90. 0. 90. 0. 0. 0.\nXQ\nEN\n");
  const complex i0 = linear.current(11);
  EXPECT_GT(std::abs(i0), 1e-3f);
  EXPECT_LT(std::abs(across.current(11)), 1e-5f * std::abs(i0));
  EXPECT_LT(std::abs(right.current(11) - complex(0, -0.5f) * i0), 1e-4f * std::abs(i0));
  EXPECT_LT(std::abs(left.current(11) - complex(0, 0.5f) * i0), 1e-4f * std::abs(i0));
  EXPECT_NE(right.report.text().find("TYPE -RIGHT =  AXIAL RATIO= 0.500"), std::string::npos);
  EXPECT_NE(left.report.text().find("TYPE -LEFT  =  AXIAL RATIO= 0.500"), std::string::npos);
}

TEST(PlaneWavePhysics, PerfectGroundAddsTheReflectedWaveOnTheImage) {
  // A horizontal dipole 0.3 wavelength over a perfect ground, lit from the
  // zenith. Image theory: the same currents flow on the dipole and its
  // reversed image in free space lit by the incident wave and by the
  // reflected one (from below, -1 times the incident field at z = 0: the
  // theta = 180, eta = 0 wave).
  const std::string upper = "GW 1 11 -0.25 0. 0.3 0.25 0. 0.3 0.001\n";
  DeckRun ground(head + upper + "GE 1\n" + at_one_metre + "GN 1\nEX 1 1 1 0 0. 0. 0. 0. 0. 0.\nXQ\nEN\n");
  const std::string pair = head + upper + "GW 2 11 -0.25 0. -0.3 0.25 0. -0.3 0.001\nGE\n" + at_one_metre;
  DeckRun down(pair + "EX 1 1 1 0 0. 0. 0. 0. 0. 0.\nXQ\nEN\n");
  DeckRun up(pair + "EX 1 1 1 0 180. 0. 0. 0. 0. 0.\nXQ\nEN\n");
  const real scale = std::abs(ground.current(6));
  EXPECT_GT(scale, 1e-4f);
  for (int i = 1; i <= 11; ++i) {
    const complex image = down.current(i) + up.current(i);
    EXPECT_LT(std::abs(ground.current(i) - image), 1e-4f * scale) << "segment " << i;
    EXPECT_LT(std::abs(down.current(i + 11) + up.current(i + 11) + image), 1e-4f * scale) << "image " << i;
  }
}

TEST(NetworkPhysics, TwoPortAdmittanceActsLikeALoad) {
  // Both ports on segment 5: the admittances add to y22 = 1/Z.
  const cd z(50, 30);
  const cd y = 1.0 / z;
  char nt[160];
  std::snprintf(nt, sizeof nt, "NT 1 5 1 5 0. 0. 0. 0. %.9f %.9f\n", y.real(), y.imag());
  DeckRun network(head + dipole + nt + "EX 0 1 11\nXQ\nEN\n");
  DeckRun load(head + dipole + "LD 4 1 5 5 50. 30.\nEX 0 1 11\nXQ\nEN\n");
  EXPECT_LT(relative(z_of(network), z_of(load)), 1e-4);
}

// A line from the feed to a one-segment dummy wire far away, shorted there
// by a very large shunt admittance: a shorted stub in parallel at the feed.
const std::string with_dummy = "GW 1 21 0 0 -0.25 0 0 0.25 0.001\nGW 3 1 100. 0. -0.005 100. 0. 0.005 0.001\nGE\n" +
                               at_one_metre;

TEST(NetworkPhysics, ShortedStubsInParallelAtTheFeed) {
  DeckRun bare(head + with_dummy + "EX 0 1 11\nXQ\nEN\n");
  DeckRun quarter(head + with_dummy + "TL 1 11 3 1 50. 0.25 0. 0. 1.E10 0.\nEX 0 1 11\nXQ\nEN\n");
  DeckRun eighth(head + with_dummy + "TL 1 11 3 1 50. 0.125 0. 0. 1.E10 0.\nEX 0 1 11\nXQ\nEN\n");
  // Quarter wave shorted: an open circuit, nothing changes.
  EXPECT_LT(relative(z_of(quarter), z_of(bare)), 1e-4);
  // Eighth wave shorted: j Z0 tan(45 deg) = j 50 ohms in parallel.
  const cd stub(0, 50);
  const cd parallel = z_of(bare) * stub / (z_of(bare) + stub);
  EXPECT_LT(relative(z_of(eighth), parallel), 1e-3);
}

TEST(NetworkPhysics, CrossedLineReversesTheTransferTerm) {
  // A matched 50-ohm line of any length: the far end sees the near end's
  // voltage delayed, with the sign of the crossing. Compare the voltage at
  // the dummy through a straight and a crossed line, loaded by 50 ohms.
  DeckRun straight(head + with_dummy + "TL 1 11 3 1 50. 0.3 0. 0. 0.02 0.\nEX 0 1 11\nXQ\nEN\n");
  DeckRun crossed(head + with_dummy + "TL 1 11 3 1 -50. 0.3 0. 0. 0.02 0.\nEX 0 1 11\nXQ\nEN\n");
  // The feed sees the same matched line either way.
  EXPECT_LT(relative(z_of(straight), z_of(crossed)), 1e-4);
  // The current into the dummy segment changes sign.
  const complex a = straight.current(22), b = crossed.current(22);
  EXPECT_GT(std::abs(a), 1e-6f);
  EXPECT_LT(std::abs(a + b) / std::abs(a), 1e-3f);
}

// The same structure built from one cell with GX or GR and built whole: the
// symmetric solution (mode blocks) gives the currents of the plain one.
void expect_same_solution(const DeckRun& sym, const DeckRun& plain, int n_seg) {
  ASSERT_EQ(sym.s->geo->n_seg, n_seg);
  ASSERT_EQ(plain.s->geo->n_seg, n_seg);
  EXPECT_NE(sym.s->geo->symmetry_flag, 0);
  EXPECT_EQ(plain.s->geo->symmetry_flag, 0);
  EXPECT_EQ(sym.s->storage.matrix_case, 2);
  EXPECT_EQ(plain.s->storage.matrix_case, 1);
  real largest = 0;
  for (int i = 1; i <= n_seg; ++i) largest = std::max(largest, std::abs(plain.current(i)));
  for (int i = 1; i <= n_seg; ++i)
    EXPECT_LT(std::abs(sym.current(i) - plain.current(i)), 1e-4f * largest) << "segment " << i;
  EXPECT_LT(relative(z_of(sym), z_of(plain)), 1e-4);
}

TEST(SymmetryPhysics, DipoleReflectedInTheGroundPlaneOfItsCentre) {
  // Upper half, then the lower half either by GX 1 001 or written out (the
  // reflected wire runs downwards from the centre, tag 2). The centre feed
  // drives both halves along +z (the lower segment points down: -1 V);
  // the single feed on the upper half excites the odd mode too.
  const std::string half = "GW 1 10 0. 0. 0. 0. 0. 0.25 0.001\n";
  const std::string sym = head + half + "GX 1 001\nGE\n" + at_one_metre;
  const std::string plain = head + half + "GW 2 10 0. 0. 0. 0. 0. -0.25 0.001\nGE\n" + at_one_metre;
  for (const std::string feed : {"EX 0 1 1\nEX 0 2 1 0 -1.\n", "EX 0 1 1\n"}) {
    DeckRun a(sym + feed + "XQ\nEN\n"), b(plain + feed + "XQ\nEN\n");
    EXPECT_EQ(a.s->geo->symmetry_flag, 2);
    expect_same_solution(a, b, 20);
  }
  // Centre-fed: a half-wave dipole, each half-gap seeing half its impedance.
  DeckRun fed(sym + "EX 0 1 1\nEX 0 2 1 0 -1.\nXQ\nEN\n");
  const cd z = 2.0 * z_of(fed);
  EXPECT_GT(z.real(), 75.0);
  EXPECT_LT(z.real(), 95.0);
}

TEST(SymmetryPhysics, SquareLoopFromOneSideRotated) {
  // A one-wavelength square loop in the x-y plane: one side turned four
  // times about z by GR, or the four sides written out. Fed on one side.
  const std::string side = "GW 1 5 0.125 -0.125 0. 0.125 0.125 0. 0.001\n";
  const std::string sym = head + side + "GR 1 4\nGE\n" + at_one_metre;
  const std::string plain = head + side + "GW 2 5 0.125 0.125 0. -0.125 0.125 0. 0.001\n" +
                            "GW 3 5 -0.125 0.125 0. -0.125 -0.125 0. 0.001\n" +
                            "GW 4 5 -0.125 -0.125 0. 0.125 -0.125 0. 0.001\nGE\n" + at_one_metre;
  DeckRun a(sym + "EX 0 1 3\nXQ\nEN\n"), b(plain + "EX 0 1 3\nXQ\nEN\n");
  EXPECT_EQ(a.s->geo->symmetry_flag, -1);
  expect_same_solution(a, b, 20);
}

TEST(DipolePhysics, AsymmetryOfTwoSourcesIsSmall) {
  // Two coupled dipoles of different lengths (identical ones give an
  // exactly symmetric matrix), a source on each; the tens digit of EX field 4
  // asks for the driving-point admittance asymmetry (each EX card sets it,
  // so the last one counts).
  const std::string two = "GW 1 21 0 0 -0.25 0 0 0.25 0.001\nGW 2 19 0.3 0 -0.2 0.3 0 0.25 0.001\nGE\n" +
                          at_one_metre;
  DeckRun d(head + two + "EX 0 1 11\nEX 0 2 10 10\nXQ\nEN\n");
  const std::string& t = d.report.text();
  const std::string max_text = "POINT ADMITTANCE MATRIX IS", rms_text = "RMS RELATIVE ASYMMETRY IS";
  const std::size_t at = t.find(max_text), rms_at = t.find(rms_text);
  ASSERT_NE(at, std::string::npos);
  ASSERT_NE(rms_at, std::string::npos);
  const double largest = std::stod(t.substr(at + max_text.size(), 10));
  const double rms = std::stod(t.substr(rms_at + rms_text.size(), 10));
  EXPECT_NE(t.find(" FOR SEGMENTS   31 AND   11"), std::string::npos);
  EXPECT_GT(largest, 0.0);
  EXPECT_LT(largest, 2.5e-4);  // the discretisation's own asymmetry (see MutualCouplingIsReciprocal)
  EXPECT_DOUBLE_EQ(rms, largest);  // one pair
}

TEST(NetworkPhysics, LineTransformsTheLoadImpedance) {
  // The example deck: a source on a small far-off wire feeds the dipole's
  // centre through 0.3 wavelength of 75-ohm line. The source sees the
  // line-transformed impedance of the connection point in parallel with
  // its own wire's admittance, both read from the same run.
  DeckRun d(testing::example_deck("tl_dipole.deck"));
  const NetworkState& ns = d.s->sol->network;
  ASSERT_EQ(ns.net_eq_count, 1);
  const double lambda = d.s->seq.wavelength;
  // Dipole end: V = x * length * lambda, I = current of segment 11.
  const complex v_load = ns.x[0] * d.s->geo->seg_length[11] * d.s->seq.wavelength;
  const cd z_load = cd(v_load.real(), v_load.imag()) / cd(d.current(11).real(), d.current(11).imag());
  const double z0 = 75, bl = 2 * 3.14159265358979 * 0.3 / lambda;
  const cd j(0, 1);
  const cd z_line = z0 * (z_load + j * z0 * std::tan(bl)) / (z0 + j * z_load * std::tan(bl));
  const cd y_wire = cd(d.current(22).real(), d.current(22).imag());  // 1 V on the source's wire alone
  const cd expected = 1.0 / (1.0 / z_line + y_wire);
  EXPECT_LT(relative(z_of(d), expected), 1e-4) << z_of(d) << " vs " << expected;
}

}  // namespace
}  // namespace kel
