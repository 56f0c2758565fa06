// Physics of whole decks: impedances against theory, image theory, power
// balance against the far field, reciprocity, and networks against circuit
// theory. Decks at 299.8 MHz, so that lengths in metres are wavelengths.
// Reals on the cards carry a decimal point (a real without one has four
// implied decimals).
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

#include "tests/control/deck_runner.hpp"

namespace kel {
namespace {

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
}

TEST(DipolePhysics, MutualCouplingIsReciprocal) {
  const std::string two = "GW 1 21 0 0 -0.25 0 0 0.25 0.001\nGW 2 21 0.25 0 -0.25 0.25 0 0.25 0.001\nGE\n" +
                          at_one_metre;
  DeckRun first(head + two + "EX 0 1 11\nXQ\nEN\n");
  DeckRun second(head + two + "EX 0 2 11\nXQ\nEN\n");
  // Short-circuit transfer admittances (1 V sources): Y21 = I at 2 from 1.
  const complex y21 = first.current(32), y12 = second.current(11);
  EXPECT_GT(std::abs(y21), 1e-3f);
  EXPECT_LT(std::abs(y21 - y12) / std::abs(y21), 1e-4f);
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

}  // namespace
}  // namespace kel
