// The report reader on every golden report and on reports of the example
// decks: the values it takes from the tables are the printed ones, rows go
// to the right structure, frequency and solution, and what it cannot read
// is named by line and reason.
#include "plot/report_parser.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "tests/plot/plot_fixture.hpp"

namespace kel::plot {
namespace {

using namespace kel::plot::testing;

// Rows per table of every golden report.
TEST(ReportParser, RowCountsOfTheGoldenReports) {
  // rows names the tables to check, not all that a report holds; a table left out is not compared.
  // An entry of 0, as for t_input of receiving_pattern, asserts that the table stays empty. The
  // counts add up over frequencies and solutions: 9 segments at 3 frequencies give 27 currents,
  // and 10 segments in 2 solutions give 20.
  struct Case {
    const char* name;
    int structures, frequencies;
    std::vector<std::pair<TableKind, std::size_t>> rows;
  } cases[] = {
      {"dipole_sweep", 1, 3,
       {{t_segments, 9}, {t_input, 3}, {t_currents, 27}, {t_charges, 6}, {t_power, 3}, {t_impedance, 3}}},
      {"coupling_two_port", 1, 1, {{t_segments, 10}, {t_input, 2}, {t_currents, 20}, {t_power, 2}, {t_coupling, 1}}},
      {"coupling_three_port", 1, 1, {{t_segments, 15}, {t_input, 9}, {t_power, 8}, {t_coupling, 4}}},
      {"ground_wave", 1, 1, {{t_segments, 4}, {t_input, 1}, {t_currents, 4}, {t_ground_wave, 6}}},
      {"monopole_screen", 1, 1, {{t_segments, 8}, {t_input, 1}, {t_currents, 8}, {t_power, 1}}},
      {"networks", 1, 1, {{t_segments, 11}, {t_input, 1}, {t_network_points, 5}, {t_currents, 11}}},
      {"patch_cube", 1, 1,
       {{t_patches, 24}, {t_patch_currents, 24}, {t_patterns, 6}, {t_near_electric, 2}, {t_near_magnetic, 1}}},
      {"receiving_pattern", 1, 1,
       {{t_segments, 9}, {t_currents, 9}, {t_input, 0}, {t_receiving, 6}, {t_receiving_normalized, 6}}},
      {"sommerfeld_dipole", 1, 1, {{t_segments, 7}, {t_input, 1}, {t_patterns, 3}}},
      {"wire_on_box", 1, 1,
       {{t_segments, 3}, {t_patches, 17}, {t_patch_currents, 17}, {t_patterns, 3}, {t_near_electric, 1}}},
  };
  for (const Case& c : cases) {
    // Adds the report's name to every failure inside the loop body, since the checks on structures
    // and frequencies do not print it themselves.
    SCOPED_TRACE(c.name);
    const ParsedReport r = parse_report(golden(c.name));
    EXPECT_EQ(r.structures.size(), static_cast<std::size_t>(c.structures));
    EXPECT_EQ(r.frequencies.size(), static_cast<std::size_t>(c.frequencies));
    for (auto [k, n] : c.rows) EXPECT_EQ(r.table(k).rows(), n) << r.table(k).name();
    // No golden report holds a field of asterisks, so a count above 0 means that the reader took a
    // printed value for a missing one.
    EXPECT_EQ(r.missing_fields, 0);
  }
}

// Values of single cells, as printed in the golden reports.
TEST(ReportParser, ValuesOfTheGoldenReports) {
  // row counts from 0 over the whole table, while the numbers inside the cells count from 1: row
  // 26 of the dipole_sweep currents is the ninth segment at the third frequency, and row 23 of the
  // patch currents is patch "24". text is compared as a string, so the printed digits and exponent
  // form must survive, not just the value.
  struct Case {
    const char* name;
    TableKind table;
    std::size_t row;
    const char* column;
    const char* text;
  } cases[] = {
      // Three frequencies of a sweep, each with its impedance.
      {"dipole_sweep", t_input, 0, "frequency_MHz", "2.8000E+02"},
      {"dipole_sweep", t_input, 0, "Z_re_ohm", "6.81347E+01"},
      {"dipole_sweep", t_input, 0, "Z_im_ohm", "-1.62327E+01"},
      {"dipole_sweep", t_input, 1, "frequency_index", "2"},
      {"dipole_sweep", t_input, 1, "Z_im_ohm", "4.74163E+01"},
      {"dipole_sweep", t_input, 2, "Z_re_ohm", "1.01952E+02"},
      {"dipole_sweep", t_input, 2, "Y_im_S", "-4.88872E-03"},
      {"dipole_sweep", t_input, 2, "power_W", "2.25710E-03"},
      {"dipole_sweep", t_currents, 26, "frequency_MHz", "3.2000E+02"},
      {"dipole_sweep", t_currents, 26, "z_wavelengths", "0.2372"},
      {"dipole_sweep", t_currents, 26, "I_phase_deg", "-55.521"},
      {"dipole_sweep", t_charges, 1, "segment", "4"},
      {"dipole_sweep", t_charges, 1, "q_re_C_per_m", "-8.0425E-12"},
      {"dipole_sweep", t_impedance, 2, "Z_mag_ohm", "1.50283E+02"},
      {"dipole_sweep", t_impedance, 2, "normalization_ohm", "1.50283E+02"},
      {"dipole_sweep", t_impedance, 0, "Z_phase_deg", "-13.40"},
      {"dipole_sweep", t_segments, 0, "z_m", "-0.22222"},
      {"dipole_sweep", t_segments, 8, "previous_segment", "8"},
      {"dipole_sweep", t_segments, 8, "next_segment", "0"},
      // Two excitations of one frequency are two solutions.
      {"coupling_two_port", t_input, 1, "solution", "2"},
      {"coupling_two_port", t_input, 1, "V_im_V", "1.00000E+00"},
      {"coupling_two_port", t_currents, 19, "solution", "2"},
      {"coupling_two_port", t_coupling, 0, "max_coupling_dB", "-8.976"},
      {"coupling_two_port", t_coupling, 0, "input_Z_im_ohm", "6.38110E+01"},
      {"coupling_three_port", t_coupling, 2, "tag_2", "0"},
      {"coupling_three_port", t_coupling, 2, "segment_2", "13"},
      {"coupling_three_port", t_coupling, 3, "load_Z_im_ohm", "-5.95164E+01"},
      {"networks", t_network_points, 4, "Z_im_ohm", "-9.07005E+03"},
      {"networks", t_network_points, 2, "V_re_V", "-4.44108E-01"},
      {"networks", t_input, 0, "Z_im_ohm", "1.13903E+02"},
      {"networks", t_power, 0, "network_loss_W", "1.1530E-04"},
      {"networks", t_power, 0, "efficiency_percent", "10.04"},
      {"monopole_screen", t_power, 0, "structure_loss_W", "1.5885E-03"},
      {"monopole_screen", t_input, 0, "Z_re_ohm", "5.82068E+01"},
      {"ground_wave", t_ground_wave, 5, "z_m", "100.00"},
      {"ground_wave", t_ground_wave, 5, "E_radial_phase_deg", "-179.32"},
      {"ground_wave", t_ground_wave, 3, "phi_deg", "45.00"},
      {"sommerfeld_dipole", t_patterns, 0, "gain_a_dB", "3.01"},
      {"sommerfeld_dipole", t_patterns, 0, "gain_b_dB", "-999.99"},
      {"sommerfeld_dipole", t_patterns, 2, "E_theta_phase_deg", "-102.64"},
      {"sommerfeld_dipole", t_patterns, 2, "sense", "LINEAR"},
      {"sommerfeld_dipole", t_patterns, 2, "gain_a_kind", "vertical"},
      {"patch_cube", t_patterns, 4, "sense", "LEFT"},
      {"patch_cube", t_patterns, 4, "axial_ratio", "0.22248"},
      {"patch_cube", t_patterns, 5, "tilt_deg", "58.24"},
      {"patch_cube", t_patterns, 5, "gain_type", "power"},
      {"patch_cube", t_patch_currents, 23, "patch", "24"},
      {"patch_cube", t_patch_currents, 23, "J2_phase_deg", "155.34"},
      {"patch_cube", t_patch_currents, 23, "Jz_im_A_per_m", "2.67E-04"},
      {"patch_cube", t_near_electric, 1, "z_m", "0.5000"},
      {"patch_cube", t_near_electric, 1, "Ez_phase_deg", "-15.51"},
      {"patch_cube", t_near_magnetic, 0, "Hy_mag_A_per_m", "2.3400E-03"},
      {"patch_cube", t_patches, 12, "normal_x", "-1.0000"},
      {"patch_cube", t_patches, 12, "area_m2", "0.02250"},
      {"wire_on_box", t_patches, 16, "t2_z", "1.0000"},
      // A plane wave stepped over six incidence angles, then one more wave.
      {"receiving_pattern", t_receiving, 5, "phi_deg", "90.00"},
      {"receiving_pattern", t_receiving, 5, "I_phase_deg", "147.34"},
      {"receiving_pattern", t_receiving, 5, "segment", "5"},
      {"receiving_pattern", t_receiving, 5, "polarization", "LINEAR"},
      {"receiving_pattern", t_receiving_normalized, 0, "pattern_dB", "-7.73"},
      {"receiving_pattern", t_receiving_normalized, 0, "normalization_A", "3.5800E-03"},
      {"receiving_pattern", t_receiving_normalized, 0, "segment", "5"},
      {"receiving_pattern", t_currents, 8, "solution", "2"},
      {"receiving_pattern", t_currents, 8, "I_re_A", "-3.7954E-04"},
  };
  std::string last;
  ParsedReport r;
  for (const Case& c : cases) {
    // Compares the text of the names, since last is a std::string. Cases of one report stand
    // together, so each report is parsed once; a case added out of order would still pass, at the
    // cost of another parse.
    if (c.name != last) r = parse_report(golden(c.name));
    last = c.name;
    const Table& t = r.table(c.table);
    // Stops before cell() reads a row that does not exist.
    ASSERT_LT(c.row, t.rows()) << c.name << " " << t.name();
    EXPECT_EQ(cell(t, c.row, c.column), c.text) << c.name << " " << t.name() << " row " << c.row << " " << c.column;
  }
}

TEST(ReportParser, StructuresAndPatternsCarryTheirContext) {
  const ParsedReport s = parse_report(golden("dipole_sweep"));
  ASSERT_EQ(s.structures.size(), 1u);
  // The semicolon at the end belongs to the expected title: it is kept as printed, although two
  // more comment lines follow.
  EXPECT_EQ(s.structures[0].title(), "Dipole sweep: 0.5 m, 9 segments, 280 to 320 MHz in 20 MHz steps;");
  EXPECT_EQ(s.structures[0].comments.size(), 3u);
  ASSERT_EQ(s.frequencies.size(), 3u);
  EXPECT_DOUBLE_EQ(s.frequencies[2].mhz, 320.0);
  EXPECT_DOUBLE_EQ(s.frequencies[1].wavelength_m, 0.99933);

  const ParsedReport p = parse_report(golden("patch_cube"));
  ASSERT_EQ(p.patterns.size(), 1u);
  EXPECT_EQ(p.patterns[0].rows, 6u);
  // These flags describe how the gain columns are to be read: here power gains, split into
  // vertical and horizontal parts.
  EXPECT_FALSE(p.patterns[0].directive);
  EXPECT_TRUE(p.patterns[0].vert_hor);
}

// NX: the second structure has its own banner, comments, geometry and
// frequencies; a structure read back from a saved matrix (GF) lists its
// saved and its new segments.
TEST(ReportParser, SeveralStructures) {
  Scratch dir("nx");
  const ParsedReport r = parse_report(report_of_deck(dir.dir(), kel::testing::read_file(examples_dir / "ngf_dipole.deck")));
  ASSERT_EQ(r.structures.size(), 2u);
  EXPECT_EQ(r.structures[1].title(), "The saved dipole and a wire from its upper end, fed at the dipole centre.");
  ASSERT_EQ(r.frequencies.size(), 2u);
  // structure and index both count from 1, and index starts again with each structure: the second
  // frequency of the report is number 1 of structure 2.
  EXPECT_EQ(r.frequencies[1].structure, 2);
  EXPECT_EQ(r.frequencies[1].index, 1);
  const Table& seg = r.table(t_segments);
  int first = 0, second = 0;
  // The conditional picks which counter to raise. Any structure number other than 1 goes to
  // second, so a wrong number would show up as a wrong total there.
  for (std::size_t i = 0; i < seg.rows(); ++i) (seg.num(i, seg.column("structure")) == 1 ? first : second) += 1;
  EXPECT_EQ(first, 9);
  EXPECT_EQ(second, 14);
  const Table& in = r.table(t_input);
  // The single row belongs to the second structure, so the first one contributes segments and a
  // frequency but no input data.
  ASSERT_EQ(in.rows(), 1u);
  EXPECT_EQ(cell(in, 0, "structure"), "2");
  EXPECT_EQ(cell(in, 0, "segment"), "5");
}

// A sweep of eleven frequencies and a pattern of 37 directions.
TEST(ReportParser, ExampleSweepAndPattern) {
  Scratch dir("examples");
  // Both decks run in the same directory. report_of_deck overwrites the deck and removes the old
  // report first, so the second run cannot return the first one's result.
  const ParsedReport d = parse_report(report_of_deck(dir.dir(), kel::testing::read_file(examples_dir / "dipole.deck")));
  ASSERT_EQ(d.frequencies.size(), 11u);
  const Table& in = d.table(t_input);
  ASSERT_EQ(in.rows(), 11u);
  // The sweep runs from 250 MHz at i = 0 to 350 MHz at i = 10.
  for (std::size_t i = 0; i < 11; ++i)
    EXPECT_NEAR(in.num(i, in.column("frequency_MHz")), 250.0 + 10.0 * static_cast<double>(i), 1e-9);
  // One row per segment and frequency: 21 segments at 11 frequencies make 231 rows.
  EXPECT_EQ(d.table(t_currents).rows(), 11u * 21u);
  EXPECT_EQ(d.table(t_impedance).rows(), 11u);

  const ParsedReport y = parse_report(report_of_deck(dir.dir(), kel::testing::read_file(examples_dir / "yagi.deck")));
  ASSERT_EQ(y.patterns.size(), 1u);
  const Table& p = y.table(t_patterns);
  ASSERT_EQ(p.rows(), 37u);
  const int phi = p.column("phi_deg"), g = p.column("gain_total_dB");
  std::size_t best = 0;
  // The strict comparison keeps the earliest row among equal gains.
  for (std::size_t i = 0; i < p.rows(); ++i)
    if (p.num(i, g) > p.num(best, g)) best = i;
  // 0 and 360 degrees are the same direction, so either row may hold the maximum. Exact comparison
  // works because the angles are read from short printed numbers.
  EXPECT_TRUE(p.num(best, phi) == 0.0 || p.num(best, phi) == 360.0);
  EXPECT_GT(p.num(best, g), 6.0);
}

// Patterns at a range, of directive gains, on major and minor axes and
// with directions of no field (blank sense), one followed by its average
// gain: each table keeps its own kind, rows and solution.
TEST(ReportParser, PatternVariants) {
  Scratch dir("rp");
  // The first RP card asks for 5 by 2 directions and is carried out at both frequencies, giving
  // two patterns of 10 rows. The next two ask for 3 by 1 and run at the last frequency alone. The
  // EX 5 card and XQ then solve once more without asking for a pattern.
  const ParsedReport r = parse_report(report_of_deck(dir.dir(),
                                                     "CM pattern variants\nCE\nGW 1 9 0. 0. -0.25 0. 0. 0.25 0.001\nGE\n"
                                                     "FR 0 2 0 0 299.8 10.\nEX 0 1 5 0 1.\n"
                                                     "RP 0 5 2 1511 0. 0. 45. 90. 1000.\n"
                                                     "RP 0 3 1 0021 0. 0. 45. 0.\nRP 0 3 1 0002 0. 0. 45. 0.\n"
                                                     "PT -1\nEX 5 1 5 0 1.\nXQ\nEN\n"));
  ASSERT_EQ(r.patterns.size(), 4u);
  const std::size_t rows[] = {10, 10, 3, 3};
  // number counts the patterns within a frequency, so it starts again at 1 for the second
  // frequency and reaches 3 there.
  const int freq[] = {1, 2, 2, 2}, number[] = {1, 1, 2, 3};
  // The expected flags follow the digits of the fourth number on the RP card: a leading 1 (1511)
  // gives vertical and horizontal gains and a leading 0 major and minor axes; a third digit of 1
  // or 2 gives directive gains and 0 (0002) power gains.
  const bool directive[] = {true, true, true, false}, vert[] = {true, true, false, false};
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(r.patterns[k].rows, rows[k]) << k;
    EXPECT_EQ(r.patterns[k].frequency, freq[k]) << k;
    EXPECT_EQ(r.patterns[k].pattern, number[k]) << k;
    EXPECT_EQ(r.patterns[k].directive, directive[k]) << k;
    EXPECT_EQ(r.patterns[k].vert_hor, vert[k]) << k;
  }
  const Table& p = r.table(t_patterns);
  EXPECT_EQ(cell(p, 0, "range_m"), "1.00000E+03");
  // Row 0 looks along the wire, which lies on the z axis and radiates nothing that way. The sense
  // is blank and the gain is the printed -999.99, which is kept as a value and not treated as
  // missing.
  EXPECT_EQ(cell(p, 0, "sense"), "");
  EXPECT_EQ(cell(p, 0, "gain_total_dB"), "-999.99");
  // The first two patterns fill rows 0 to 19, so row 20 opens the third, which has no range on its
  // card and leaves that cell empty.
  EXPECT_EQ(cell(p, 20, "range_m"), "");
  EXPECT_EQ(cell(p, 20, "gain_a_kind"), "major_axis");
  // The slope source solved after the patterns is a second solution of
  // the last frequency.
  const Table& in = r.table(t_input);
  // Two rows come from the voltage source, one per frequency, and the third from the slope source.
  ASSERT_EQ(in.rows(), 3u);
  EXPECT_EQ(cell(in, 2, "source"), "slope");
  EXPECT_EQ(cell(in, 2, "frequency_index"), "2");
  EXPECT_EQ(cell(in, 2, "solution"), "2");
}

// A wire pointing down toward -x, -y: its elevation and azimuth fields
// touch in the segmentation table.
TEST(ReportParser, TouchingFieldsOfARealReport) {
  Scratch dir("touch");
  const std::string report = report_of_deck(dir.dir(),
                                            "CM slanted wire\nCE\nGW 1 2 0. 0. 0. -0.1 -0.1 -0.1 0.001\nGE\n"
                                            "FR 0 1 0 0 299.8\nEX 0 1 1 0 1.\nXQ\nEN\n");
  // Makes sure the report really prints the two angles without a blank between them; otherwise the
  // checks below would pass without testing anything. The wire runs equally far along -x, -y and
  // -z, hence the elevation of -35.264 and the azimuth of -135 degrees.
  ASSERT_NE(report.find("-35.26439-135.00000"), std::string::npos);
  const ParsedReport r = parse_report(report);
  const Table& s = r.table(t_segments);
  ASSERT_EQ(s.rows(), 2u);
  EXPECT_EQ(cell(s, 1, "alpha_deg"), "-35.26439");
  EXPECT_EQ(cell(s, 1, "beta_deg"), "-135.00000");
  // The radius stands after the touching pair, so a reader that took the pair for one field would
  // shift it and fail here.
  EXPECT_EQ(cell(s, 1, "radius_m"), "0.00100");
}

// Damaged and foreign files: the line and the reason, never a guess.
TEST(ReportParser, NamesWhatItCannotRead) {
  const std::string good = golden("dipole_sweep");
  const std::vector<std::string> lines = kel::testing::lines_of(good);
  // Returns the index from 0 of the first matching line at or after from. If there is none the
  // failure is recorded and 0 returned, so the test goes on and still reports the other cases.
  auto find = [&](const std::string& what, std::size_t from = 0) {
    for (std::size_t i = from; i < lines.size(); ++i)
      if (lines[i].find(what) != std::string::npos) return i;
    ADD_FAILURE() << what;
    return std::size_t{0};
  };
  // Rebuilds the report with one line exchanged and the rest untouched, so the line numbers of the
  // damaged text still agree with those of the good one.
  auto with = [&](std::size_t index, const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i == index ? text : lines[i]) + "\n";
    return out;
  };
  // Leaves one line out, which moves the lines after it up by one; the lines before it keep their
  // numbers.
  auto without = [&](std::size_t index) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (i != index) out += lines[i] + "\n";
    return out;
  };
  const std::size_t cur = find("  -0.2075  0.05189");
  const std::size_t freq = find("FREQUENCY= 2.8000E+02 MHZ");
  const std::size_t head = find("NO.   NO.     X        Y        Z      LENGTH");
  const std::size_t budget = find("RADIATED POWER=");
  std::string damaged_row = lines[cur];
  // Changes one character and keeps the length, so the row fails on the content of a field and not
  // on being short.
  damaged_row[damaged_row.size() - 3] = 'x';
  // line counts from 1, as ParseError does, while the find results count from 0, hence the + 1. In
  // the case without(head), head - 5 is the line of the currents heading, six lines above the
  // removed one: the error points at the heading that lacks its columns. why needs to be just a
  // part of the message.
  struct Case {
    std::string text;
    int line;
    const char* why;
  } cases[] = {
      {"", 1, "empty file: not a kelsolve report"},
      {"CM a deck\nCE\nGW 1 9 0. 0. -0.25 0. 0. 0.25 0.001\nGE\nEN\n", 1,
       "not a kelsolve report: no program banner in its first lines"},
      {with(cur, damaged_row), static_cast<int>(cur + 1), "row of the currents table does not fit its layout: column"},
      {with(cur, lines[cur].substr(0, 60)), static_cast<int>(cur + 1), "is not an E12.4 number"},
      {with(freq, "                                    FREQUENCY= 2.8000E+02 KHZ"), static_cast<int>(freq + 1),
       "FREQUENCY line expected: column 58: ' MHZ' expected"},
      {without(head), static_cast<int>(head - 5), "currents heading without its column heading"},
      {with(budget, "                                           RADIATED POWER= 6.9443E-03 W"), static_cast<int>(budget + 1),
       "line of the POWER BUDGET does not fit its layout"},
  };
  for (const Case& c : cases) {
    try {
      parse_report(c.text);
      // Reached when the damaged text is parsed without complaint, which is itself a failure.
      ADD_FAILURE() << "accepted: " << c.why;
    } catch (const ParseError& e) {
      // Line and reason are checked separately, and a mismatch prints the whole message. An
      // exception of another type is not caught here and fails the test.
      EXPECT_EQ(e.line(), c.line) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
    }
  }
}

// Damaged copies of every golden report (a line dropped, cut short or
// with one character changed): each is either read or refused with a
// ParseError, nothing else escapes (and, built with the sanitizers,
// nothing is read out of bounds).
TEST(ReportParser, DamagedReportsAreReadOrRefused) {
  // The fixed seed makes a failure repeatable with the same standard library. The results of
  // uniform_int_distribution are not prescribed by the standard, so another library may damage
  // other lines.
  std::mt19937 gen(11);
  for (const char* name : {"coupling_three_port", "dipole_sweep", "ground_wave", "networks", "patch_cube",
                           "receiving_pattern", "wire_on_box"}) {
    const std::vector<std::string> lines = kel::testing::lines_of(golden(name));
    // Both bounds are included, hence the - 1; the report must have at least one line.
    std::uniform_int_distribution<std::size_t> pick(0, lines.size() - 1);
    int refused = 0;
    for (int trial = 0; trial < 150; ++trial) {
      std::vector<std::string> l = lines;
      const std::size_t at = pick(gen);
      // The three kinds of damage take turns, 50 trials each per report. Each trial starts from a
      // new copy, so damage does not pile up.
      switch (trial % 3) {
        case 0: l.erase(l.begin() + static_cast<std::ptrdiff_t>(at)); break;
        // Cuts by whole division: a line of 61 characters keeps 30, and an empty or one-character
        // line becomes empty.
        case 1: l[at] = l[at].substr(0, l[at].size() / 2); break;
        default:
          // The check for an empty line avoids a modulo by zero. The seven replacement characters
          // are ones that occur in numbers or break them, and the modulo 7 leaves out the string's
          // terminating zero. The new character may equal the old one, so some trials change
          // nothing.
          if (!l[at].empty()) l[at][gen() % l[at].size()] = "x-.*9 E"[gen() % 7];
      }
      std::string text;
      for (const std::string& x : l) text += x + "\n";
      try {
        // The result is dropped: being read is as acceptable as being refused, because damage to a
        // title or a blank line need not matter. Any other exception leaves the loop and fails the
        // test.
        parse_report(text);
      } catch (const ParseError&) {
        ++refused;
      }
    }
    // Guards against a reader that accepts everything: out of 150 trials at least 11 must be
    // refused.
    EXPECT_GT(refused, 10) << name;
  }
}

// A value the solver could not print (asterisks) is read as missing and
// counted, not taken for a number.
TEST(ReportParser, AsterisksAreMissingValues) {
  std::string text = golden("dipole_sweep");
  const std::string z = "6.81347E+01-1.62327E+01";
  const std::size_t at = text.find(z);
  ASSERT_NE(at, std::string::npos);
  // z starts after the blank that opens the first field, so the overwriting begins one character
  // earlier. Replacing 24 characters by 24 keeps the remaining fields of the row in their columns.
  text.replace(at - 1, 24, std::string(24, '*'));  // both fields of twelve columns
  const ParsedReport r = parse_report(text);
  EXPECT_EQ(r.missing_fields, 2);
  const Table& in = r.table(t_input);
  // A missing value has two forms: NaN when asked for as a number and an empty string as CSV text.
  EXPECT_TRUE(std::isnan(in.num(0, in.column("Z_re_ohm"))));
  EXPECT_EQ(cell(in, 0, "Z_im_ohm"), "");
  EXPECT_EQ(cell(in, 0, "vswr"), "");
}

}  // namespace
}  // namespace kel::plot
