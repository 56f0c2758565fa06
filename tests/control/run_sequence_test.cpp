// The run sequence over whole decks: restart levels, frequency sweeps, the
// impedance table, incident-field stepping and the receiving pattern, the
// print selections and the plot records.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/control/deck_runner.hpp"

namespace kel {
namespace {

using testing::count_of;
using testing::DeckRun;

const std::string head = "CM run sequence\nCE\n";
const std::string dipole = "GW 1 21 0 0 -0.25 0 0 0.25 0.001\nGE\n";
const std::string at_one_metre = "FR 0 1 0 0 299.8\n";

const std::string timing = "- - - MATRIX TIMING - - -";
const std::string frequency = "- - - - - - FREQUENCY - - - - - -";
const std::string loading = " - - - STRUCTURE IMPEDANCE LOADING - - -";
const std::string budget = "- - - POWER BUDGET - - -";

std::vector<std::string> lines_with(const std::string& text, const std::string& what) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find(what) != std::string::npos) out.push_back(line);
  return out;
}

TEST(RestartLevels, NewExcitationReusesTheFactoredMatrix) {
  DeckRun d(head + dipole + at_one_metre + "EX 0 1 11\nXQ\nEX 0 1 11 0 2.\nXQ\nEN\n");
  const std::string& t = d.report.text();
  EXPECT_EQ(count_of(t, frequency), 1);
  EXPECT_EQ(count_of(t, timing), 1);
  EXPECT_EQ(count_of(t, budget), 2);
  // 2 V on the same impedance: four times the power of the first solution.
  const std::vector<std::string> powers = lines_with(t, "INPUT POWER   =");
  ASSERT_EQ(powers.size(), 2u);
  const double p1 = std::stod(powers[0].substr(58, 11)), p2 = std::stod(powers[1].substr(58, 11));
  EXPECT_NEAR(p2 / p1, 4.0, 1e-3);
}

TEST(RestartLevels, NewLoadRefillsButKeepsTheFrequency) {
  DeckRun d(head + dipole + at_one_metre + "EX 0 1 11\nXQ\nLD 4 1 5 5 50.\nXQ\nEN\n");
  const std::string& t = d.report.text();
  EXPECT_EQ(count_of(t, frequency), 1);
  EXPECT_EQ(count_of(t, loading), 2);
  EXPECT_EQ(count_of(t, timing), 2);
  EXPECT_EQ(count_of(t, "THIS STRUCTURE IS NOT LOADED"), 1);
}

TEST(RestartLevels, RepeatedTriggerRunsOnlyTheFieldStage) {
  // Nothing changed since the first XQ: the second enters at the field
  // stage, which has no request pending.
  DeckRun d(head + dipole + at_one_metre + "EX 0 1 11\nXQ\nXQ\nEN\n");
  EXPECT_EQ(count_of(d.report.text(), budget), 1);
  EXPECT_EQ(count_of(d.report.text(), timing), 1);
  EXPECT_EQ(d.s->seq.last_entry, Stage::field);
  EXPECT_EQ(d.s->seq.entry_count, 2);
}

TEST(RestartLevels, NegativeSourceTypeIsTheSlopeSource) {
  // EX -3 is a slope-discontinuity source like EX 5: the same input
  // parameters and power budget, no incident-field lines. The second XQ
  // solves again on the factored matrix.
  DeckRun d(head + dipole + at_one_metre + "PT -1\nEX -3 1 11\nXQ\nEX 5 1 11\nXQ\nEN\n");
  const std::string& t = d.report.text();
  EXPECT_EQ(count_of(t, timing), 1);
  EXPECT_EQ(count_of(t, budget), 2);
  EXPECT_EQ(count_of(t, "- - - EXCITATION - - -"), 0);
  const std::vector<std::string> rows = lines_with(t, "     1 *  11");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], rows[1]);
}

TEST(FrequencySweep, AdditiveAndMultiplicativeSteps) {
  DeckRun add(head + dipole + "FR 0 3 0 0 10. 5.\nEX 0 1 11\nXQ\nEN\n");
  const std::vector<std::string> f = lines_with(add.report.text(), "FREQUENCY=");
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0], std::string(36, ' ') + "FREQUENCY= 1.0000E+01 MHZ");
  EXPECT_EQ(f[1], std::string(36, ' ') + "FREQUENCY= 1.5000E+01 MHZ");
  EXPECT_EQ(f[2], std::string(36, ' ') + "FREQUENCY= 2.0000E+01 MHZ");
  EXPECT_EQ(count_of(add.report.text(), timing), 3);
  // After the sweep the next trigger runs its last frequency alone; the
  // card table keeps what the FR card said.
  EXPECT_EQ(pending_frequency_count(add.s->run, add.s->seq), 1);
  EXPECT_FLOAT_EQ(pending_start_frequency(add.s->run, add.s->seq), 20.0f);
  EXPECT_EQ(add.s->run.freq_count, 3);
  EXPECT_FLOAT_EQ(add.s->run.frequency_mhz, 10.0f);

  // A near-field card after the sweep runs at once, at the last frequency
  // alone; a new FR card sweeps again.
  DeckRun again(head + dipole +
                "FR 0 3 0 0 10. 5.\nEX 0 1 11\nXQ\nNE 0 1 1 1 0. 0. 0.5\nFR 0 2 0 0 30. 5.\nXQ\nEN\n");
  const std::vector<std::string> h = lines_with(again.report.text(), "FREQUENCY=");
  ASSERT_EQ(h.size(), 5u);
  EXPECT_EQ(h[3], std::string(36, ' ') + "FREQUENCY= 3.0000E+01 MHZ");
  EXPECT_EQ(h[4], std::string(36, ' ') + "FREQUENCY= 3.5000E+01 MHZ");
  EXPECT_EQ(count_of(again.report.text(), "NEAR ELECTRIC FIELDS"), 1);

  DeckRun mul(head + dipole + "FR 1 3 0 0 10. 2.\nEX 0 1 11\nXQ\nEN\n");
  const std::vector<std::string> g = lines_with(mul.report.text(), "WAVELENGTH=");
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(g[0], std::string(36, ' ') + "WAVELENGTH= 2.9980E+01METERS");
  EXPECT_EQ(g[1], std::string(36, ' ') + "WAVELENGTH= 1.4990E+01METERS");
  EXPECT_EQ(g[2], std::string(36, ' ') + "WAVELENGTH= 7.4950E+00METERS");
}

TEST(FrequencySweep, TheGeometryIsRescaledFromTheMetreCopies) {
  DeckRun d(head + dipole + "FR 1 2 0 0 299.8 2.\nEX 0 1 11\nXQ\nEN\n");
  // Last pass at 599.6 MHz: half a metre per wavelength.
  EXPECT_NEAR(d.s->geo->seg_z[21], 0.2381f * 2, 1e-4);
  EXPECT_NEAR(d.s->geo->seg_radius[1], 0.002f, 1e-7);
  EXPECT_NEAR(d.s->seq.copies.seg_z[21], 0.2381f, 1e-4);
}

// Rows of the INPUT IMPEDANCE DATA table: the lines after its heading.
std::vector<std::string> impedance_rows(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::vector<std::string> rows;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (lines[k].find("- - - INPUT IMPEDANCE DATA - - -") == std::string::npos) continue;
    for (std::size_t r = k + 8; r < lines.size() && !lines[r].empty(); ++r) rows.push_back(lines[r]);
  }
  return rows;
}

TEST(ImpedanceTable, NormalisedToTheLargestMagnitudeOfTheSweep) {
  DeckRun d(head + dipole + "FR 0 3 0 0 280. 20.\nEX 0 1 11 1\nXQ\nEN\n");
  const auto& store = d.s->seq.norm_store;
  const real largest = std::max({store[2], store[6], store[10]});
  EXPECT_FLOAT_EQ(d.s->seq.imp_norm_largest, largest);
  EXPECT_FLOAT_EQ(d.s->run.imp_norm_value, 0);  // the card's value
  const std::vector<std::string> rows = impedance_rows(d.report.text());
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].substr(0, 12), "     280.000");
  EXPECT_EQ(rows[2].substr(0, 12), "     320.000");
  // The normalised magnitude column of the largest row is 1.
  int ones = 0;
  for (const std::string& r : rows) ones += r.substr(99, 12) == " 1.00000E+00";
  EXPECT_EQ(ones, 1);
  // The stored impedance of the first row is the one reported for 280 MHz.
  const std::string text = d.report.text();
  EXPECT_NE(text.find(std::string(45, ' ') + "SOURCE SEGMENT NO.  11"), std::string::npos);
}

// A second FR card starts a new largest magnitude: the sweep of smaller
// impedances after one of larger ones is normalised to its own largest.
TEST(ImpedanceTable, EachFrequencyCardStartsANewLargestMagnitude) {
  DeckRun d(head + dipole + "FR 0 2 0 0 200. 20.\nEX 0 1 11 1\nXQ\nFR 0 2 0 0 280. 20.\nXQ\nEN\n");
  const std::vector<std::string> rows = impedance_rows(d.report.text());
  ASSERT_EQ(rows.size(), 4u);
  int ones = 0;
  for (std::size_t k = 2; k < rows.size(); ++k) ones += rows[k].substr(99, 12) == " 1.00000E+00";
  EXPECT_EQ(ones, 1);
}

TEST(ImpedanceTable, NormalisedToAGivenValue) {
  DeckRun d(head + dipole + "FR 0 2 0 0 299.8 1.\nEX 0 1 11 1 1. 0. 50.\nXQ\nEN\n");
  EXPECT_EQ(d.s->run.imp_norm_mode, 2);
  EXPECT_NE(d.report.text().find(std::string(45, ' ') + "NORMALIZATION FACTOR= 5.00000E+01"),
            std::string::npos);
  const std::vector<std::string> rows = impedance_rows(d.report.text());
  ASSERT_EQ(rows.size(), 2u);
  const double r = std::stod(rows[0].substr(16, 12)), rn = std::stod(rows[0].substr(70, 12));
  EXPECT_NEAR(rn, r / 50.0, 1e-5 * r);
}

TEST(IncidentField, PlaneWaveStepsThroughEveryAngle) {
  // 3 theta by 2 phi angles: six solutions, each with its EXCITATION and
  // PLANE WAVE lines; no power budget for an incident field.
  DeckRun d(head + dipole + at_one_metre + "EX 1 3 2 0 30. 0. 0. 30. 90. 0.\nXQ\nEN\n");
  const std::string& t = d.report.text();
  EXPECT_EQ(count_of(t, "- - - EXCITATION - - -"), 6);
  EXPECT_EQ(count_of(t, "- - - CURRENTS AND LOCATION - - -"), 6);
  EXPECT_EQ(count_of(t, budget), 0);
  const std::vector<std::string> waves = lines_with(t, "PLANE WAVE");
  ASSERT_EQ(waves.size(), 6u);
  EXPECT_EQ(waves[0], "    PLANE WAVE    THETA=  30.00DEG,   PHI=   0.00DEG,   ETA=   0.00 DEG,   TYPE -LINEAR=  "
                      "AXIAL RATIO= 0.000");
  EXPECT_NE(waves[2].find("THETA=  90.00DEG,   PHI=   0.00DEG"), std::string::npos);
  EXPECT_NE(waves[3].find("THETA=  30.00DEG,   PHI=  90.00DEG"), std::string::npos);
  // The angles are restored after the stepping.
  EXPECT_FLOAT_EQ(d.s->run.ex.exc_values[0], 30.0f);
  EXPECT_FLOAT_EQ(d.s->run.ex.exc_values[1], 0.0f);
}

TEST(IncidentField, LaterTriggerSolvesEveryAngleAgain) {
  // Only the last angle's currents are kept, so a repeated XQ (field stage)
  // or a pattern request after the stepping solves all six angles again,
  // in the same order and with the same currents as the first time.
  const std::string cards = head + dipole + at_one_metre + "EX 1 3 2 0 30. 0. 0. 30. 90. 0.\nXQ\n";
  for (const std::string& again : {std::string("XQ\n"), std::string("RP 0 1 1 1000 90. 0. 0. 0.\n")}) {
    SCOPED_TRACE(again);
    DeckRun d(cards + again + "EN\n");
    const std::string& t = d.report.text();
    const std::vector<std::string> waves = lines_with(t, "PLANE WAVE");
    ASSERT_EQ(waves.size(), 12u);
    for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(waves[k + 6], waves[k]) << k;
    const std::vector<std::string> centre = lines_with(t, "     3    1 ");
    ASSERT_EQ(centre.size(), 12u);
    for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(centre[k + 6], centre[k]) << k;
    EXPECT_EQ(count_of(t, "- - - RADIATION PATTERNS - - -"), again[0] == 'R' ? 6 : 0);
  }
}

TEST(IncidentField, ReceivingPatternFollowsTheTransmittingPattern) {
  // PT 2: receiving-pattern lines of the feed segment and the normalised
  // pattern; by reciprocity it is the radiation pattern of the dipole fed
  // there.
  DeckRun rx(head + dipole + at_one_metre + "PT 2 1 11 11\nEX 1 4 1 0 20. 0. 0. 20. 0. 0.\nXQ\nEN\n");
  DeckRun tx(head + dipole + at_one_metre + "EX 0 1 11\nXQ\nEN\n");
  const std::string& t = rx.report.text();
  EXPECT_EQ(count_of(t, "- - - RECEIVING PATTERN PARAMETERS - - -"), 1);
  EXPECT_EQ(count_of(t, "- - - NORMALIZED RECEIVING PATTERN - - -"), 1);
  EXPECT_NE(t.find(std::string(41, ' ') + "SEGMENT NO.=   11"), std::string::npos);
  const double pi = 3.14159265358979;
  const auto& store = rx.s->seq.norm_store;
  const double reference = testing::far_field_magnitude(*tx.s, 80 * pi / 180, 0);
  for (int k = 0; k < 4; ++k) {
    const double theta = (20 + 20 * k) * pi / 180;
    const double expected = testing::far_field_magnitude(*tx.s, theta, 0) / reference;
    EXPECT_NEAR(store[k] / store[3], expected, 2e-3) << "theta " << 20 + 20 * k;
  }
  // Four receiving lines: theta, phi, magnitude, phase, segment.
  const std::vector<std::string> lines = lines_with(t, "      11");
  int receiving = 0;
  for (const std::string& l : lines) receiving += l.size() == 61;
  EXPECT_EQ(receiving, 4);
}

TEST(IncidentField, NetworksAcrossTheIncidenceAngles) {
  // A dipole loaded through a line to a far one-segment wire, received
  // from two directions. The network equations of the first angle serve
  // the second; with receiving-pattern printing the connection-point table
  // is left out after the first angle, with full printing it is not.
  const std::string deck = head + "GW 1 9 0. 0. -0.25 0. 0. 0.25 0.001\nGW 2 1 5. 0. -0.005 5. 0. 0.005 0.001\nGE\n" +
                           at_one_metre + "TL 1 5 2 1 50. 0.1 0. 0. 0.02 0.\n";
  const std::string wave = "EX 1 2 1 0 90. 0. 0. 30. 0. 0.\nXQ\nEN\n";
  DeckRun full(deck + wave), pattern(deck + "PT 2 1 5 5\n" + wave);
  const std::string connection = "STRUCTURE EXCITATION DATA AT NETWORK CONNECTION POINTS";
  EXPECT_EQ(count_of(full.report.text(), "- - - NETWORK DATA - - -"), 1);
  EXPECT_EQ(count_of(full.report.text(), connection), 2);
  EXPECT_EQ(count_of(pattern.report.text(), connection), 1);
  EXPECT_EQ(count_of(pattern.report.text(), "- - - NORMALIZED RECEIVING PATTERN - - -"), 1);
  // The second angle (theta 120) through the kept equations equals a run
  // that starts there and builds them afresh.
  DeckRun fresh(deck + "EX 1 1 1 0 120. 0. 0. 0. 0. 0.\nXQ\nEN\n");
  for (int i = 1; i <= 10; ++i)
    EXPECT_LT(std::abs(full.current(i) - fresh.current(i)), 1e-6f * std::abs(fresh.current(5))) << "segment " << i;
}

TEST(PrintControls, SelectedSegmentsAndChargeDensities) {
  DeckRun d(head + dipole + at_one_metre + "PT 0 1 10 12\nPQ 0 1 11\nEX 0 1 11\nXQ\nEN\n");
  const std::string& t = d.report.text();
  EXPECT_EQ(count_of(t, "- - - CHARGE DENSITIES - - -"), 1);
  // Current rows of segments 10-12 only; one charge row (segment 11).
  const std::vector<std::string> rows = lines_with(t, "    1   0.0000   0.0000");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].substr(0, 11), "    10    1");
  EXPECT_EQ(rows[2].substr(0, 11), "    12    1");
  EXPECT_EQ(rows[3].substr(0, 11), "    11    1");
  // q = j 1E-6 / f times the sine coefficient.
  const complex q = complex(0, 1.0e-6f / 299.8f) * d.s->cur->cur_b[11];
  char expected[40];
  std::snprintf(expected, sizeof expected, "%12.4E", std::abs(q));
  EXPECT_EQ(rows[3].substr(72, 12), expected);
}

TEST(PrintControls, NoCurrentTable) {
  DeckRun d(head + dipole + at_one_metre + "PT -1\nEX 0 1 11\nXQ\nEN\n");
  EXPECT_EQ(count_of(d.report.text(), "CURRENTS AND LOCATION"), 0);
  EXPECT_EQ(count_of(d.report.text(), budget), 1);
}

TEST(PlotFile, CurrentRecordsForEveryPrintedRow) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("kel_plot_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path back = fs::current_path();
  fs::current_path(dir);
  {
    DeckRun d(head + dipole + at_one_metre + "PL 1 2\nEX 0 1 11\nXQ\nEN\n");
    d.s->plot.close();
    std::ifstream in("FOR008.DAT");
    std::vector<std::string> records;
    for (std::string line; std::getline(in, line);) records.push_back(line);
    ASSERT_EQ(records.size(), 21u);
    std::istringstream r11(records[10]);
    double magnitude = 0, phase = 0;
    r11 >> magnitude >> phase;
    EXPECT_NEAR(magnitude, std::abs(d.current(11)), 1e-6 * magnitude + 1e-9);
    EXPECT_NEAR(phase, std::arg(d.current(11)) * 180 / 3.14159265358979, 1e-3);
  }
  fs::current_path(back);
  fs::remove_all(dir);
}

// The example decks run to their EN card and show what their comments say.
TEST(ExampleDecks, DipoleSweepResonatesJustBelowTheHalfWaveFrequency) {
  DeckRun d(testing::example_deck("dipole.deck"));
  const std::vector<std::string> rows = impedance_rows(d.report.text());
  ASSERT_EQ(rows.size(), 11u);
  EXPECT_EQ(rows[0].substr(0, 12), "     250.000");
  EXPECT_EQ(rows[10].substr(0, 12), "     350.000");
  EXPECT_NE(d.report.text().find("NORMALIZATION FACTOR= 5.00000E+01"), std::string::npos);
  // The reactance changes sign once, below 299.8 MHz.
  int sign_changes = 0, last_negative = -1;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const double x = std::stod(rows[k].substr(30, 12));
    if (x < 0) last_negative = static_cast<int>(k);
    if (k > 0 && (x < 0) != (std::stod(rows[k - 1].substr(30, 12)) < 0)) ++sign_changes;
  }
  EXPECT_EQ(sign_changes, 1);
  EXPECT_EQ(last_negative, 3);  // 280 MHz capacitive, 290 MHz inductive
}

TEST(ExampleDecks, MonopoleLoadedDipoleLineAndYagi) {
  DeckRun mono(testing::example_deck("monopole.deck"));
  EXPECT_NEAR(mono.input_impedance().real(), 42.0f, 2.0f);
  EXPECT_NEAR(mono.input_impedance().imag(), 24.0f, 2.0f);

  // The two resistors dissipate 0.5 |I|^2 R each; the copper adds a little.
  DeckRun loaded(testing::example_deck("loaded_dipole.deck"));
  const real i5 = std::abs(loaded.current(5)), i17 = std::abs(loaded.current(17));
  const real resistors = 0.5f * 50.0f * (i5 * i5 + i17 * i17);
  EXPECT_GT(loaded.s->seq.structure_loss, resistors);
  EXPECT_LT(loaded.s->seq.structure_loss, 1.01f * resistors);

  DeckRun line(testing::example_deck("tl_dipole.deck"));
  const std::string& t = line.report.text();
  EXPECT_EQ(count_of(t, "- - - NETWORK DATA - - -"), 1);
  EXPECT_EQ(count_of(t, "STRUCTURE EXCITATION DATA AT NETWORK CONNECTION POINTS"), 1);
  EXPECT_NE(t.find("STRAIGHT"), std::string::npos);

  // Reflector leads and director lags the driven element; the beam is +x.
  DeckRun yagi(testing::example_deck("yagi.deck"));
  auto phase = [&](int seg) { return std::arg(yagi.current(seg)); };
  const real pi = 3.14159265f;
  auto lead = [&](int a, int b) { return std::remainder(phase(a) - phase(b), 2 * pi); };
  EXPECT_GT(lead(11, 32), 0.0f);
  EXPECT_LT(lead(53, 32), 0.0f);
  EXPECT_GT(testing::far_field_magnitude(*yagi.s, pi / 2, 0), 2 * testing::far_field_magnitude(*yagi.s, pi / 2, pi));
  EXPECT_LT(yagi.input_impedance().real(), 50.0f);
}

// A pattern or near-field request runs over the sweep of its trigger and
// is not repeated by a later one until a card asks again.
TEST(FrequencySweep, RequestsRunOnceOverTheirSweep) {
  const std::string rp = "RP 0 2 2 1000 0. 0. 30. 90.\n";
  const std::string ne = "NE 0 1 1 1 0. 0. 0.5\n";
  const std::string sweep = "FR 0 2 0 0 280. 20.\nEX 0 1 11\n";
  const struct {
    const char* name;
    std::string deck;
    int patterns, near_fields;
  } cases[] = {
      {"pattern, then a near field at the last frequency", sweep + rp + "XQ\n" + ne, 2, 1},
      {"near field over a sweep, then a pattern over the next", sweep + ne + "XQ\n" + sweep + rp + "XQ\n", 2, 2},
      {"pattern over a sweep, then a near field over the next", sweep + rp + "XQ\n" + sweep + ne + "XQ\n", 2, 2},
      {"the pattern asked again", sweep + rp + "XQ\n" + sweep + rp + "XQ\n", 4, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeckRun d(head + dipole + c.deck + "EN\n");
    EXPECT_EQ(count_of(d.report.text(), "RADIATION PATTERNS"), c.patterns);
    EXPECT_EQ(count_of(d.report.text(), "NEAR ELECTRIC FIELDS"), c.near_fields);
  }
}

}  // namespace
}  // namespace kel
