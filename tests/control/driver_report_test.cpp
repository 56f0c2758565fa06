// Report tables of the run sequence, line by line against their layouts.
// Every expected line is built from the layout: n blanks for nX, the text,
// and the edited value (1P E: one digit before the point).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>
#include <utility>

#include "shared/format.hpp"
#include "solver/input/card_reader.hpp"
#include "solver/control/driver_report.hpp"
#include "solver/control/program_cards.hpp"
#include "solver/control/run_sequence.hpp"
#include "solver/control/session.hpp"
#include "tests/report_text.hpp"

namespace kel {
namespace {

// Each test calls report writers directly, without running a deck, and compares the text gathered
// in a Report with lines assembled column by column from the layout. The table tests feed
// hand-made numbers to one or more writers in printing order, since the report only grows and the
// comparison covers all of it. The environment tests instead set the run state and wavelength of a
// Session, call describe_environment, and check both the printed lines and the ground values left
// in the kernel. Blank lines count as lines, so a changed vertical space fails like a changed
// word.
std::string sp(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

using testing::lines_of;

// The line counts are compared first, and a mismatch prints the whole report and returns, so the
// loop cannot index past the end of got. The return leaves only this helper; the calling test
// carries on with its next statement.
void expect_lines(const Report& r, const std::vector<std::string>& expected) {
  const std::vector<std::string> got = lines_of(r.text());
  ASSERT_EQ(got.size(), expected.size()) << r.text();
  for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(got[k], expected[k]) << "line " << k + 1;
}

// The last argument, 1, selects the closing line about the extended kernel together with the blank
// line before it.
TEST(DriverReport, FrequencyBlockWithExtendedKernel) {
  Report r;
  write_frequency_block(r, 299.8f, 1.0f, 1.0f, 1);
  expect_lines(r, {"", "", "", "", sp(33) + "- - - - - - FREQUENCY - - - - - -", "",
                   sp(36) + "FREQUENCY= 2.9980E+02 MHZ", sp(36) + "WAVELENGTH= 1.0000E+00METERS",
                   "", "", "", "",
                   sp(20) + "APPROXIMATE INTEGRATION EMPLOYED FOR SEGMENTS MORE THAN   1.000 "
                            "WAVELENGTHS APART",
                   "", sp(20) + "THE EXTENDED THIN WIRE KERNEL WILL BE USED"});
}

// The flag of write_no_loads picks the wording: 0 says the structure has no loads at all, 1 that
// loads exist only in the N.G.F. section. Both are called here in a row just to cover the two
// texts.
TEST(DriverReport, LoadingAndTiming) {
  Report r;
  write_loading_heading(r);
  write_no_loads(r, 0);
  write_no_loads(r, 1);
  write_matrix_timing(r, 0.25f, 1.5f);
  expect_lines(r, {"", "", "", sp(30) + " - - - STRUCTURE IMPEDANCE LOADING - - -", "",
                   sp(35) + "THIS STRUCTURE IS NOT LOADED", "", sp(35) + " LOADING ONLY IN N.G.F. SECTION",
                   "", "", "", sp(32) + "- - - MATRIX TIMING - - -", "",
                   sp(24) + "FILL=    0.250 SEC.  FACTOR=    1.500 SEC."});
}

// Two printed values are derived: radiated power is input less both losses, 0.01 - 0.001 - 0 =
// 0.009 W, and efficiency is radiated over input, 0.009 / 0.01 = 90 percent.
TEST(DriverReport, PowerBudget) {
  Report r;
  write_power_budget(r, 1.0e-2f, 1.0e-3f, 0.0f);
  expect_lines(r, {"", "", "", sp(40) + "- - - POWER BUDGET - - -", "",
                   sp(43) + "INPUT POWER   = 1.0000E-02 WATTS",
                   sp(43) + "RADIATED POWER= 9.0000E-03 WATTS",
                   sp(43) + "STRUCTURE LOSS= 1.0000E-03 WATTS",
                   sp(43) + "NETWORK LOSS  = 0.0000E+00 WATTS",
                   sp(43) + "EFFICIENCY    =  90.00 PERCENT"});
}

TEST(DriverReport, CurrentTableHeadingAndRow) {
  Report r;
  write_currents_heading(r);
  // The segment number comes before the tag, so 11, 1 is segment 11 of tag 1. The writer works out
  // the magnitude itself: sqrt(0.01^2 + 0.005^2) = 1.1180E-02.
  write_segment_row(r, 11, 1, 0.0f, 0.0f, -0.2381f, 0.02381f, complex(1.0e-2f, -5.0e-3f));
  expect_lines(
      r, {"", "", "", sp(29) + "- - - CURRENTS AND LOCATION - - -", "", sp(33) + "DISTANCES IN WAVELENGTHS",
          "", "",
          sp(2) + "SEG." + sp(2) + "TAG" + sp(4) + "COORD. OF SEG. CENTER" + sp(5) + "SEG." + sp(12) +
              "- - - CURRENT (AMPS) - - -",
          sp(2) + "NO." + sp(3) + "NO." + sp(5) + "X" + sp(8) + "Y" + sp(8) + "Z" + sp(6) + "LENGTH" +
              sp(5) + "REAL" + sp(8) + "IMAG." + sp(7) + "MAG." + sp(8) + "PHASE",
          // 1X, 2I5, 3F9.4, F9.5, 1X, 1P, 3E12.4, 0P, F9.3; phase atan(-1/2) = -26.565 deg
          " " + std::string("   11    1") + "   0.0000   0.0000  -0.2381  0.02381" + " " +
              "  1.0000E-02 -5.0000E-03  1.1180E-02  -26.565"});
}

TEST(DriverReport, ReceivingHeadingAndLine) {
  Report r;
  // Polarization code 2 prints as RIGHT. The name is padded to six characters, the length of
  // LINEAR, hence the trailing blank in the expected line.
  write_receiving_heading(r, 45.0f, 2, 0.5f);
  // A purely imaginary negative current has a defined phase: (0, -0.002) gives magnitude 2.0E-03
  // and -90 degrees, with no division by the zero real part showing through.
  write_receiving_line(r, 90.0f, 180.0f, complex(0.0f, -2.0e-3f), 11);
  expect_lines(r, {"", "", "", sp(33) + "- - - RECEIVING PATTERN PARAMETERS - - -",
                   sp(43) + "ETA=  45.00 DEGREES", sp(43) + "TYPE -RIGHT ", sp(43) + "AXIAL RATIO= 0.500",
                   "",
                   sp(11) + "THETA" + sp(6) + "PHI" + sp(10) + "-  CURRENT  -" + sp(9) + "SEG",
                   sp(11) + "(DEG)" + sp(5) + "(DEG)" + sp(7) + "MAGNITUDE" + sp(4) + "PHASE" + sp(6) + "NO.",
                   "",
                   // 10X, 2(F7.2, 3X), 1X, 1P, E11.4, 3X, 0P, F7.2, 4X, I5
                   sp(10) + "  90.00" + sp(3) + " 180.00" + sp(3) + " " + " 2.0000E-03" + sp(3) +
                       " -90.00" + sp(4) + "   11"});
}

// The geometry and value columns are those of the current table; only the title and the caption
// over the last four columns differ, so a change to one heading's columns usually belongs in the
// other too.
TEST(DriverReport, ChargeHeading) {
  Report r;
  write_charge_heading(r);
  expect_lines(r, {"", "", "", sp(34) + "- - - CHARGE DENSITIES - - -", "", sp(36) + "DISTANCES IN WAVELENGTHS",
                   "", "",
                   sp(2) + "SEG." + sp(2) + "TAG" + sp(4) + "COORD. OF SEG. CENTER" + sp(5) + "SEG." +
                       sp(10) + "CHARGE DENSITY (COULOMBS/METER)",
                   sp(2) + "NO." + sp(3) + "NO." + sp(5) + "X" + sp(8) + "Y" + sp(8) + "Z" + sp(6) +
                       "LENGTH" + sp(5) + "REAL" + sp(8) + "IMAG." + sp(7) + "MAG." + sp(8) + "PHASE"});
}

TEST(DriverReport, IncidentFieldLines) {
  Report r;
  // Elements 0 to 2 are theta, phi and eta, and element 5 is the axial ratio. Elements 3 and 4 (10
  // and 0) do not appear in the printed line. Code 3 in the call below prints as LEFT, again
  // padded to six characters.
  const std::array<real, 6> wave{30.0f, 45.0f, 90.0f, 10.0f, 0.0f, 0.25f};
  write_excitation_heading(r);
  write_plane_wave(r, wave, 3);
  // The same six-value array has another meaning for a current source: x, y, z, then alpha and
  // beta in degrees, then the dipole moment. The moment has three decimals, so 1.0E-3 is the
  // smallest round value that still shows.
  const std::array<real, 6> source{0.1f, -0.2f, 1.5f, 90.0f, 0.0f, 1.0e-3f};
  write_current_source(r, source);
  expect_lines(r, {"", "", "", sp(40) + "- - - EXCITATION - - -", "",
                   sp(4) + "PLANE WAVE" + sp(4) + "THETA=  30.00DEG,   PHI=  45.00DEG,   ETA=  90.00 DEG,   "
                                                  "TYPE -LEFT  =  AXIAL RATIO= 0.250",
                   "", sp(31) + "POSITION (METERS)" + sp(14) + "ORIENTATION (DEG)=",
                   sp(28) + "X" + sp(12) + "Y" + sp(12) + "Z" + sp(10) + "ALPHA" + sp(5) + "BETA" + sp(4) +
                       "DIPOLE MOMENT",
                   "",
                   // 4X, 'CURRENT SOURCE', 1X, 3(3X, F10.5), 1X, 2(3X, F7.2), 4X, F8.3
                   sp(4) + "CURRENT SOURCE" + " " + sp(3) + "   0.10000" + sp(3) + "  -0.20000" + sp(3) +
                       "   1.50000" + " " + sp(3) + "  90.00" + sp(3) + "   0.00" + sp(4) + "   0.001"});
}

TEST(DriverReport, PatchRow) {
  Report r;
  // The first two complex values print as magnitude and phase, the last three as real and
  // imaginary parts. So (0, 2) appears as 2.0000E+00 with 90.00 degrees in the first group and as
  // 0.00E+00 2.00E+00 at the end. The patch number has a line of its own.
  write_patch_row(r, 3, 0.1f, 0.2f, -0.3f, complex(1.0f, 0.0f), complex(0.0f, 2.0f),
                  complex(1.0f, 0.0f), complex(0.0f, 0.0f), complex(0.0f, 2.0f));
  // 1X, I4, /, 1X, 3F7.3, 2(1P, E11.4, 0P, F8.2), 1P, 6E10.2
  expect_lines(r, {"    3", " " + std::string("  0.100  0.200 -0.300") + " 1.0000E+00    0.00" +
                                  " 2.0000E+00   90.00" + "  1.00E+00  0.00E+00  0.00E+00  0.00E+00"
                                  "  0.00E+00  2.00E+00"});
}

TEST(DriverReport, NormalizedReceivingPattern) {
  Report r;
  ReceivingPattern p;
  p.theta_count = 2;
  p.phi_count = 2;
  p.theta_start = 0;
  p.theta_step = 90;
  p.phi_start = 0;
  p.phi_step = 45;
  p.excitation_type = 1;
  p.saved_segment = 11;
  // Theta runs fastest: the second value belongs to theta 90, phi 0 and the third to theta 0, phi
  // 45. The largest value, 2.0, becomes the normalization factor, and decibels are 20 log10 of the
  // ratio: 1.0 / 2.0 gives -6.02 and 0.2 / 2.0 gives -20.00.
  const std::array<real, 4> store{2.0f, 1.0f, 0.2f, 0.0f};
  write_normalized_receiving_pattern(r, p, store);
  // 20X, 2(F7.2, 3X), 1X, F7.2, 4X, 1P, E11.4
  auto row = [](const char* th, const char* ph, const char* db, const char* mag) {
    return sp(20) + th + sp(3) + ph + sp(3) + " " + db + sp(4) + mag;
  };
  expect_lines(r, {"", "", "", sp(32) + "- - - NORMALIZED RECEIVING PATTERN - - -",
                   sp(41) + "NORMALIZATION FACTOR= 2.0000E+00", sp(41) + "ETA=   0.00 DEGREES",
                   sp(41) + "TYPE -LINEAR", sp(41) + "AXIAL RATIO= 0.000", sp(41) + "SEGMENT NO.=   11", "",
                   sp(21) + "THETA" + sp(6) + "PHI" + sp(9) + "-  PATTERN  -",
                   sp(21) + "(DEG)" + sp(5) + "(DEG)" + sp(8) + "DB" + sp(8) + "MAGNITUDE", "",
                   row("   0.00", "   0.00", "   0.00", " 1.0000E+00"),
                   row("  90.00", "   0.00", "  -6.02", " 5.0000E-01"),
                   row("   0.00", "  45.00", " -20.00", " 1.0000E-01"),
                   // a zero magnitude has no decibels
                   row("  90.00", "  45.00", "-999.99", " 0.0000E+00")});
}

TEST(DriverReport, NormalizedReceivingPatternTruncatedToTheStore) {
  Report r;
  ReceivingPattern p;
  p.theta_count = 3;
  p.phi_count = 1;
  p.theta_step = 10;
  // Three angles are asked for but the store holds two, so the size of the store, not the product
  // of the counts, must limit the rows read.
  const std::array<real, 2> store{1.0f, 1.0f};
  write_normalized_receiving_pattern(r, p, store);
  const std::vector<std::string> got = lines_of(r.text());
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(got[3], sp(4) + "RECEIVING PATTERN STORAGE TOO SMALL, ARRAY TRUNCATED");
  EXPECT_EQ(got.size(), 4u + 13u + 2u);  // message, heading, two of the three rows
}

// Counts whose product passes 2^31 - 1 (46341 squared) fill the store and
// say so, like any other count above its size.
TEST(DriverReport, NormalizedReceivingPatternOfHugeCountsIsTruncated) {
  // 46341 squared is 2147488281, just past the int range. 65536 x 65537 is 2^32 + 65536, whose low
  // 32 bits look like a harmless positive count. 1 x 2147483647 still fits an int, but one more
  // would not.
  for (const auto& [theta, phi] : {std::pair{46341, 46341}, std::pair{65536, 65537}, std::pair{1, 2147483647}}) {
    SCOPED_TRACE(std::to_string(theta) + " x " + std::to_string(phi));
    Report r;
    ReceivingPattern p;
    p.theta_count = theta;
    p.phi_count = phi;
    std::array<real, 200> store{};
    store.fill(1.0f);
    write_normalized_receiving_pattern(r, p, store);
    const std::vector<std::string> got = lines_of(r.text());
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(got[3], sp(4) + "RECEIVING PATTERN STORAGE TOO SMALL, ARRAY TRUNCATED");
    EXPECT_EQ(got.size(), 4u + 13u + 200u);  // message, heading, the 200 stored angles
  }
}

// Both arguments are already edited to their field widths, such as four columns for the segment.
// The result has 11 lines, the number the sweep tests below use to find the first row.
std::vector<std::string> impedance_heading(const std::string& seg, const std::string& factor) {
  return {"", "", "", sp(36) + "- - - INPUT IMPEDANCE DATA - - -", sp(45) + "SOURCE SEGMENT NO." + seg,
          sp(45) + "NORMALIZATION FACTOR=" + factor, "",
          sp(7) + "FREQ." + sp(13) + "-  -  UNNORMALIZED IMPEDANCE  -  -" + sp(21) +
              "-  -  NORMALIZED IMPEDANCE  -  -",
          sp(19) + "RESISTANCE" + sp(4) + "REACTANCE" + sp(6) + "MAGNITUDE" + sp(4) + "PHASE" + sp(7) +
              "RESISTANCE" + sp(4) + "REACTANCE" + sp(6) + "MAGNITUDE" + sp(4) + "PHASE",
          sp(8) + "MHZ" + sp(11) + "OHMS" + sp(10) + "OHMS" + sp(11) + "OHMS" + sp(5) + "DEGREES" + sp(47) +
              "DEGREES",
          ""};
}

// 3X, F9.3, 2X, 1P, 2(2X, E12.5), 3X, E12.5, 2X, 0P, F7.2, 2X, 1P, 2(2X, E12.5), 3X, E12.5, 2X,
// 0P, F7.2
std::string impedance_row(const char* f, const char* r, const char* x, const char* m, const char* p,
                          const char* nr, const char* nx, const char* nm) {
  // The phase text p is used twice because dividing an impedance by a positive real factor leaves
  // its angle unchanged. The paired two-blank gaps are the 2X before a repeated group and the 2X
  // that opens it.
  return sp(3) + f + sp(2) + sp(2) + r + sp(2) + x + sp(3) + m + sp(2) + p + sp(2) + sp(2) + nr + sp(2) + nx +
         sp(3) + nm + sp(2) + p;
}

TEST(DriverReport, ImpedanceTableAdditiveSweep) {
  Report r;
  ImpedanceTable t;
  t.source_segment = 11;
  t.norm_value = 100.0f;
  t.freq_count = 3;
  t.freq_step_mode = 0;
  t.last_mhz = 20.0f;  // FR 0 3 0 0 10. 5.: 10, 15, 20 MHz
  t.freq_step = 5.0f;
  // Four reals per frequency: resistance, reactance, magnitude, phase in degrees. The table
  // divides the first three by norm_value, so the second record 50, 50, 70.71 becomes 0.5, 0.5,
  // 0.7071. The first frequency is worked back from the last: 20 - 2 * 5 = 10 MHz.
  const std::array<real, 12> store{100.0f, 0.0f, 100.0f, 0.0f, 50.0f, 50.0f, 70.71068f, 45.0f,
                                   0.0f, -200.0f, 200.0f, -90.0f};
  write_impedance_table(r, t, store);
  std::vector<std::string> expected = impedance_heading("  11", " 1.00000E+02");
  expected.push_back(impedance_row("   10.000", " 1.00000E+02", " 0.00000E+00", " 1.00000E+02", "   0.00",
                                   " 1.00000E+00", " 0.00000E+00", " 1.00000E+00"));
  expected.push_back(impedance_row("   15.000", " 5.00000E+01", " 5.00000E+01", " 7.07107E+01", "  45.00",
                                   " 5.00000E-01", " 5.00000E-01", " 7.07107E-01"));
  expected.push_back(impedance_row("   20.000", " 0.00000E+00", "-2.00000E+02", " 2.00000E+02", " -90.00",
                                   " 0.00000E+00", "-2.00000E+00", " 2.00000E+00"));
  expect_lines(r, expected);
}

TEST(DriverReport, ImpedanceTableMultiplicativeSweepStartsFromTheFirstFrequency) {
  Report r;
  ImpedanceTable t;
  t.source_segment = 2;
  t.norm_value = 50.0f;
  t.freq_count = 3;
  t.freq_step_mode = 1;
  // In step mode 1 the start is found by dividing: two steps lie between three frequencies, so 40
  // / 2^2 = 10 MHz.
  t.last_mhz = 40.0f;  // FR 1 3 0 0 10. 2.: 10, 20, 40 MHz
  t.freq_step = 2.0f;
  // Zeros suffice, since only the frequency column, the first 12 characters of a row (3X, F9.3),
  // is checked.
  const std::array<real, 12> store{};
  write_impedance_table(r, t, store);
  const std::vector<std::string> got = lines_of(r.text());
  ASSERT_EQ(got.size(), 11u + 3u);
  EXPECT_EQ(got[11].substr(0, 12), "      10.000");
  EXPECT_EQ(got[12].substr(0, 12), "      20.000");
  EXPECT_EQ(got[13].substr(0, 12), "      40.000");
}

TEST(DriverReport, ImpedanceTableTruncatedAtFiftyFrequencies) {
  Report r;
  ImpedanceTable t;
  t.norm_value = 1.0f;
  t.freq_count = 51;
  t.last_mhz = 51.0f;
  t.freq_step = 1.0f;
  // Room for 50 records of four reals, one fewer than the 51 frequencies asked for.
  const std::array<real, 200> store{};
  write_impedance_table(r, t, store);
  const std::vector<std::string> got = lines_of(r.text());
  ASSERT_EQ(got.size(), 11u + 4u + 50u);
  // Here the message follows the 11 heading lines and three blanks, whereas the receiving pattern
  // prints its message ahead of the heading.
  EXPECT_EQ(got[14], sp(4) + "STORAGE FOR IMPEDANCE NORMALIZATION TOO  SMALL, ARRAY TRUNCATED");
  // The start must come from the requested count: 51 - 50 * 1 = 1 MHz. Working back with the
  // truncated count of 50 would label the first row 2 MHz and shift every later one.
  EXPECT_EQ(got[15].substr(0, 12), "       1.000");
}

// The environment of one frequency: lines and the ground values handed on.
struct EnvironmentCase : ::testing::Test {
  // The deck is empty because the tests set the run state themselves. Deck and report are declared
  // before the session built from them, so they exist first and are destroyed last.
  Deck deck{std::string()};
  Report report;
  std::unique_ptr<Session> s = std::make_unique<Session>(deck, report);
};

TEST_F(EnvironmentCase, FreeSpaceAndPerfectGround) {
  // A new session with no ground set describes free space. The second call appends its block to
  // the same report, so the expected lines hold both.
  describe_environment(*s);
  s->run.ground_kind = 2;
  s->run.ground_model = 1;
  describe_environment(*s);
  expect_lines(report, {"", "", "", sp(34) + "- - - ANTENNA ENVIRONMENT - - -", "", sp(44) + "FREE SPACE", "", "",
                        "", sp(34) + "- - - ANTENNA ENVIRONMENT - - -", "", sp(42) + "PERFECT GROUND"});
  EXPECT_EQ(s->kernel.ground.kind, 2);
  EXPECT_EQ(s->kernel.ground.model, 1);
}

TEST_F(EnvironmentCase, ReflectionGroundUnderARadialScreen) {
  RunState& run = s->run;
  run.ground_kind = 2;
  run.ground_model = 0;
  run.radial_wire_count = 4;
  run.ground_eps_r = 10.0f;
  run.ground_sigma = 0.01f;
  run.screen_wire_length = 5.0f;
  run.screen_wire_radius = 0.001f;
  s->seq.wavelength = 2.0f;
  // A nonzero wire count adds the screen lines ahead of the finite ground lines. The complex
  // constant prints as two numbers with no separator; the minus sign of the second fills its first
  // column.
  describe_environment(*s);
  // epsc = 10 - j 59.96 * 2 * 0.01
  expect_lines(report, {"", "", "", sp(34) + "- - - ANTENNA ENVIRONMENT - - -", "",
                        sp(40) + "RADIAL WIRE GROUND SCREEN", sp(40) + "    4 WIRES",
                        sp(40) + "WIRE LENGTH=    5.00 METERS", sp(40) + "WIRE RADIUS= 1.000E-03 METERS",
                        sp(40) + "MEDIUM UNDER SCREEN -",
                        sp(40) + "FINITE GROUND.  REFLECTION COEF. APPROXIMATION",
                        sp(40) + "RELATIVE DIELECTRIC CONST.= 10.000",
                        sp(40) + " CONDUCTIVITY= 1.000E-02 MHOS/METER",
                        sp(40) + "COMPLEX DIELECTRIC CONSTANT= 1.00000E+01-1.19920E+00"});
  // The reference ratio 1 / sqrt(epsc) is worked in double, apart from the single precision code,
  // hence the tolerance of 1e-6.
  const std::complex<double> epsc(10.0, -1.1992);
  const std::complex<double> zr = 1.0 / std::sqrt(epsc);
  const GroundAtFrequency& g = s->kernel.ground;
  EXPECT_NEAR(g.impedance_ratio.real(), zr.real(), 1e-6);
  EXPECT_NEAR(g.impedance_ratio.imag(), zr.imag(), 1e-6);
  // This comparison is exact, so it depends on the float product being formed in the same way here
  // and in the code under test; regrouping the factors there may change the last bit.
  EXPECT_EQ(g.epsc, complex(10.0f, -59.96f * 2 * 0.01f));
  EXPECT_EQ(g.reflection_ratio, complex(1, 0));
  // Screen lengths are kept in wavelengths: 5 m / 2 m = 2.5. The radius becomes 0.001 / 2 = 0.0005
  // and is then multiplied by the 4 wires, giving 0.002.
  EXPECT_FLOAT_EQ(g.screen_length_wl, 2.5f);
  EXPECT_FLOAT_EQ(s->kernel.ground.screen_radius_sum_wl, 4 * 0.0005f);
  EXPECT_FLOAT_EQ(s->kernel.ground.screen_factor.imag(), 2367.067f / 4);
  EXPECT_EQ(s->kernel.ground.screen_factor.real(), 0.0f);
}

// The conversion is made at the first frequency and kept at later ones
// (the conductivity does not follow the wavelength); the card keeps the
// value given, and a new GN card or section converts afresh.
TEST_F(EnvironmentCase, NegativeConductivityIsConvertedOnce) {
  RunState& run = s->run;
  run.ground_kind = 2;
  run.ground_model = 0;
  run.ground_eps_r = 4.0f;
  run.ground_sigma = -5.9960f;  // imaginary part -6 of the dielectric constant at 1 m
  s->seq.wavelength = 1.0f;
  describe_environment(*s);
  // A reference, not a copy: the checks after the later passes read the values those passes wrote.
  const GroundAtFrequency& g = s->kernel.ground;
  EXPECT_NEAR(g.sigma, 0.1f, 1e-6);
  EXPECT_NEAR(g.epsc.imag(), -5.996f, 1e-5);
  EXPECT_EQ(run.ground_sigma, -5.9960f);
  // The card value stays negative, so code needing the conductivity in use must ask
  // ground_conductivity instead of reading run.ground_sigma. Here it is 5.996 / (59.96 * 1) = 0.1.
  EXPECT_NEAR(ground_conductivity(run, s->seq), 0.1f, 1e-6);
  const std::string once = report.text();
  EXPECT_NE(once.find(sp(40) + " CONDUCTIVITY= 1.000E-01 MHOS/METER"), std::string::npos);
  s->seq.wavelength = 2.0f;
  // Doubling the wavelength separates the two behaviours: a kept conductivity of 0.1 doubles the
  // imaginary part to -11.992, while a fresh conversion would give 0.05 and leave it at -5.996.
  describe_environment(*s);  // later passes keep the conductivity
  EXPECT_NEAR(g.sigma, 0.1f, 1e-6);
  EXPECT_NEAR(g.epsc.imag(), -2 * 5.996f, 1e-5);

  // A GN card with a negative conductivity is converted at the next frequency.
  start_section(*s);
  s->seq.wavelength = 2.0f;
  // The lambda is called on the spot to build the card. Its first two reals are the dielectric
  // constant and the conductivity, negative again to ask for a conversion.
  program_card(*s, [] {
    ProgramCard c;
    c.mnemonic = "GN";
    c.r = {4.0f, -5.9960f};
    return c;
  }());
  describe_environment(*s);
  // Converted at 2 m this time: 5.996 / (59.96 * 2) = 0.05. A value of 0.1 would mean the
  // conversion of the earlier section had survived.
  EXPECT_NEAR(g.sigma, 0.05f, 1e-6);
  EXPECT_NEAR(g.epsc.imag(), -5.996f, 1e-5);
}

}  // namespace
}  // namespace kel
