// kelplot --csv: one file per kind of table, a header row with units, the
// numbers at the precision they were printed with, and the reflection,
// VSWR and return loss of each source against --z0.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/plot/plot_fixture.hpp"

namespace kel::plot {
namespace {

using namespace kel::plot::testing;
using kel::testing::lines_of;
using kel::testing::read_file;
using kel::testing::write_file;

// Cells stay as text, so a test can compare the printed digits exactly and turns them into numbers
// only where it needs a tolerance.
struct Csv {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;

  // An unknown name records a failure without stopping the test, and the 0 returned lets the
  // caller carry on with the first column. Later mismatches in the same test may then only be
  // consequences of this one.
  int col(const std::string& name) const {
    for (std::size_t i = 0; i < header.size(); ++i)
      if (header[i] == name) return static_cast<int>(i);
    ADD_FAILURE() << "no column " << name;
    return 0;
  }
  // Rows count from 0 without the header. A missing row or a short one throws out of at(), which
  // gtest reports as a failure of the running test.
  const std::string& at(std::size_t row, const std::string& name) const { return rows.at(row).at(col(name)); }
};

// Splits at every comma with no handling of quotes, so a quoted cell holding a comma would come
// out as two. The first line with any cells becomes the header; a blank line after it becomes a
// row of no cells and fails the width check below.
Csv read_csv(const fs::path& p) {
  Csv c;
  for (const std::string& line : lines_of(read_file(p))) {
    std::vector<std::string> cells;
    std::stringstream in(line);
    for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
    // getline yields nothing after a final comma: "a,b," gives only a and b, so the empty third
    // cell is added here to keep the row as wide as its header.
    if (!line.empty() && line.back() == ',') cells.emplace_back();
    if (c.header.empty()) c.header = cells;
    else c.rows.push_back(cells);
  }
  for (const auto& r : c.rows) EXPECT_EQ(r.size(), c.header.size()) << p;
  return c;
}

// Only the program path is quoted here. The arguments go to the shell as they are, so callers
// quote their own paths and may append redirections.
std::string kelplot(const std::string& args) {
  return "'" + std::string(KELPLOT_PATH) + "' " + args;
}

std::string trimmed(const std::string& s) {
  // An all-blank field has no first character to keep, and substr would throw on npos, so it is
  // returned as an empty string.
  const auto b = s.find_first_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// The impedances read back from the CSV are the report's to the printed
// digits; the report's fields are cut here by their columns.
TEST(Csv, InputImpedancesRoundTrip) {
  Scratch dir("csv_round");
  const fs::path report = golden_dir / "dipole_sweep.out";
  ASSERT_EQ(run_status(kelplot("--csv '" + (dir.dir() / "csv").string() + "' '" + report.string() + "'")), 0);
  const Csv c = read_csv(dir.dir() / "csv" / "input_parameters.csv");
  std::vector<std::string> re, im;
  const std::vector<std::string> lines = lines_of(read_file(report));
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find("ANTENNA INPUT PARAMETERS") != std::string::npos) {
      // The first data row is four lines below the title; further rows of the same table are not
      // read.
      const std::string& row = lines.at(i + 4);
      // The fields are cut by position, 12 characters each from 0-based columns 60 and 72, because
      // a negative second number leaves no blank between them, as in 6.81347E+01-1.62327E+01.
      re.push_back(trimmed(row.substr(60, 12)));
      im.push_back(trimmed(row.substr(72, 12)));
    }
  // These stop the test on a wrong count, since the loop below indexes both lists up to 2.
  ASSERT_EQ(re.size(), 3u);
  ASSERT_EQ(c.rows.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(c.at(k, "Z_re_ohm"), re[k]);
    EXPECT_EQ(c.at(k, "Z_im_ohm"), im[k]);
    EXPECT_EQ(std::strtod(c.at(k, "Z_re_ohm").c_str(), nullptr), std::strtod(re[k].c_str(), nullptr));
  }
  // Every kind of table of the report has its file.
  for (const char* f : {"segments", "input_parameters", "currents", "charges", "power_budget", "impedance_table"})
    EXPECT_TRUE(fs::exists(dir.dir() / "csv" / (std::string(f) + ".csv"))) << f;
  EXPECT_FALSE(fs::exists(dir.dir() / "csv" / "patterns.csv"));
  const Csv cur = read_csv(dir.dir() / "csv" / "currents.csv");
  EXPECT_EQ(cur.rows.size(), 27u);
  // Row 26 is the last of the 27, so a table cut short or put in another order shows up here.
  EXPECT_EQ(cur.at(26, "I_phase_deg"), "-55.521");
}

TEST(Csv, HeadersNameTheUnits) {
  Scratch dir("csv_head");
  ASSERT_EQ(run_status(kelplot("--csv '" + dir.dir().string() + "' '" + (golden_dir / "patch_cube.out").string() + "'")),
            0);
  const std::string pat = lines_of(read_file(dir.dir() / "patterns.csv")).at(0);
  EXPECT_EQ(pat,
            "structure,frequency_index,frequency_MHz,solution,pattern,gain_type,gain_a_kind,gain_b_kind,range_m,theta_deg,"
            "phi_deg,gain_a_dB,gain_b_dB,gain_total_dB,axial_ratio,tilt_deg,sense,E_theta_mag_V_per_m,"
            "E_theta_phase_deg,E_phi_mag_V_per_m,E_phi_phase_deg");
  const std::string near = lines_of(read_file(dir.dir() / "near_electric.csv")).at(0);
  EXPECT_NE(near.find("x_m,y_m,z_m,Ex_mag_V_per_m,Ex_phase_deg"), std::string::npos) << near;
  Scratch d2("csv_head2");
  ASSERT_EQ(run_status(kelplot("--csv '" + d2.dir().string() + "' '" + (golden_dir / "networks.out").string() + "'")), 0);
  EXPECT_EQ(lines_of(read_file(d2.dir() / "input_parameters.csv")).at(0),
            "structure,frequency_index,frequency_MHz,solution,source,tag,segment,V_re_V,V_im_V,I_re_A,I_im_A,"
            "Z_re_ohm,Z_im_ohm,Y_re_S,Y_im_S,power_W,z0_ohm,reflection_mag,vswr,return_loss_dB");
  EXPECT_EQ(lines_of(read_file(d2.dir() / "power_budget.csv")).at(1),
            "1,1,2.9980E+02,1,1.2817E-04,1.2873E-05,0.0000E+00,1.1530E-04,10.04");
}

// 68.1347 - j16.2327 ohms (280 MHz of the sweep):
//   z0 = 50: |G| = |18.1347 - j16.2327| / |118.1347 - j16.2327|
//          = sqrt(592.3676 / 14219.3173) = 0.204106;
//          VSWR = 1.204106 / 0.795894 = 1.51290; RL = -20 lg 0.204106 = 13.8029 dB;
//   z0 = 75: |G| = |-6.8653 - j16.2327| / |143.1347 - j16.2327|
//          = sqrt(310.6335 / 20750.8) = 0.122350; VSWR = 1.27881; RL = 18.2479 dB.
// A source matched to z0 has VSWR 1 and no finite return loss.
TEST(Csv, VswrAndReturnLossAgainstAHandComputation) {
  // The empty z0 passes no option at all, so its expected values also pin the default of 50 ohms.
  struct Case {
    const char* z0;
    double gamma, vswr, rl;
  } cases[] = {{"", 0.204106, 1.51290, 13.8029}, {"--z0 75", 0.122350, 1.27881, 18.2479}};
  for (const Case& c : cases) {
    Scratch dir("csv_vswr");
    ASSERT_EQ(run_status(kelplot(std::string(c.z0) + " --csv '" + dir.dir().string() + "' '" +
                                 (golden_dir / "dipole_sweep.out").string() + "'")),
              0);
    const Csv csv = read_csv(dir.dir() / "input_parameters.csv");
    // Each tolerance is four times the largest rounding error of the hand value: 0.204106 has six
    // decimals, so it is good to 5e-7 and is allowed 2e-6.
    EXPECT_NEAR(std::strtod(csv.at(0, "reflection_mag").c_str(), nullptr), c.gamma, 2e-6) << c.z0;
    EXPECT_NEAR(std::strtod(csv.at(0, "vswr").c_str(), nullptr), c.vswr, 2e-5) << c.z0;
    EXPECT_NEAR(std::strtod(csv.at(0, "return_loss_dB").c_str(), nullptr), c.rl, 2e-4) << c.z0;
  }
  Scratch dir("csv_matched");
  std::string text = read_file(golden_dir / "dipole_sweep.out");
  const std::size_t at = text.find(" 6.81347E+01-1.62327E+01");
  ASSERT_NE(at, std::string::npos);
  // Both strings are 24 characters, two fields of 12, so every later column of the report stays in
  // place. Only the first match is changed, which is why row 0 is checked below.
  text.replace(at, 24, " 5.00000E+01 0.00000E+00");
  write_file(dir.dir() / "matched.out", text);
  ASSERT_EQ(run_status(kelplot("--csv '" + dir.dir().string() + "' '" + (dir.dir() / "matched.out").string() + "'")), 0);
  const Csv csv = read_csv(dir.dir() / "input_parameters.csv");
  // With Z = z0 = 50 the reflection is 0 / 100 = 0, so VSWR is 1 / 1 and the return loss, -20 lg
  // 0, is infinite.
  EXPECT_EQ(csv.at(0, "reflection_mag"), "0");
  EXPECT_EQ(csv.at(0, "vswr"), "1");
  EXPECT_EQ(csv.at(0, "return_loss_dB"), "inf");
}

// Exit status and message of the program on what it cannot do.
TEST(Kelplot, StatusAndMessages) {
  Scratch dir("status");
  const std::string deck = (examples_dir / "dipole.deck").string();
  const std::string golden_report = (golden_dir / "dipole_sweep.out").string();
  // An ordinary file under this name stands in the way of the directory that one case asks for.
  write_file(dir.dir() / "file", "x");
  // Status 2 goes with a bad command line or an output directory that cannot be made, 1 with an
  // input that cannot be read as a report, and 0 with success. The message need only occur
  // somewhere in stderr, but an empty one demands that stderr be empty too.
  struct Case {
    std::string args;
    int status;
    std::string message;
  } cases[] = {
      {"", 2, "no report given"},
      {"--bogus " + golden_report, 2, "unknown option --bogus"},
      {"--z0 -5 " + golden_report, 2, "--z0 must be a positive number of ohms"},
      {"--z0 50x " + golden_report, 2, "--z0 must be a positive number of ohms"},
      {"--csv", 2, "--csv needs a directory"},
      {"'" + deck + "'", 1, deck + ": line 1: not a kelsolve report"},
      {"'" + (dir.dir() / "absent.out").string() + "'", 1, "cannot read"},
      {"--csv '" + (dir.dir() / "file").string() + "' " + golden_report, 2, "cannot make the directory"},
      {golden_report, 0, ""},
  };
  for (const Case& c : cases) {
    const fs::path err = dir.dir() / "stderr.txt";
    // The shell takes the redirections away, so in the case of a bare --csv the option really is
    // the last argument. Each run truncates stderr.txt, so no message carries over from the case
    // before.
    EXPECT_EQ(run_status(kelplot(c.args) + " > /dev/null 2> '" + err.string() + "'"), c.status) << c.args;
    const std::string text = read_file(err);
    if (c.message.empty()) EXPECT_EQ(text, "") << c.args;
    else EXPECT_NE(text.find(c.message), std::string::npos) << c.args << "\n" << text;
  }
}

}  // namespace
}  // namespace kel::plot
