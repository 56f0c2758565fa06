// Structures beyond the default table capacity: the limits stop with the
// dimension message and a console line naming the setting that lifts them,
// and a structure of more than 639 segments solves as a coarser model of
// it does, in core and on the scratch files.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/control/deck_runner.hpp"
#include "tests/report_text.hpp"
#include "tests/scratch_dir.hpp"
#include "tests/scratch_env.hpp"

namespace kel {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

using testing::ScopedEnv;

const std::string dimension_stop = " NUMBER OF WIRE SEGMENTS AND SURFACE PATCHES EXCEEDS DIMENSION LIMIT.";

// A straight wire of n segments along z, 0.5 m long, fed at its centre
// (n odd) at 299.8 MHz: a half-wave dipole.
std::string dipole(int n) {
  return "CM dipole\nCE\nGW 1 " + std::to_string(n) + " 0. 0. -.25 0. 0. .25 .0005\nGE\nFR 0 1 0 0 299.8\nEX 0 1 " +
         std::to_string(n / 2 + 1) + " 0 1. 0.\nXQ\nEN\n";
}

TEST(Capacity, LimitStopsNameTheSettingThatLiftsThem) {
  struct Case {
    const char* what;
    std::string env, geometry, console;
  };
  // 12 patches: a 2 x 2 surface split into 3 x 4; 650 + 60 = 710 elements
  const std::string patches12 = "SM 3 4 0. 0. 1. 1. 0. 1.\nSC 0 0 1. 1. 1.\n";
  const Case cases[] = {
      {"default segments", "", "GW 1 640 0. 0. 0. 0. 0. 1. .0001\n",
       " THE TABLES HOLD 639 SEGMENTS; SET KELVANE_MAX_SEGMENTS TO AT LEAST 640"},
      {"raised segments", "KELVANE_MAX_SEGMENTS=700", "GW 1 701 0. 0. 0. 0. 0. 1. .0001\n",
       " THE TABLES HOLD 700 SEGMENTS; SET KELVANE_MAX_SEGMENTS TO AT LEAST 701"},
      {"segments under a larger patch limit", "KELVANE_MAX_SEGMENTS=100 KELVANE_MAX_PATCHES=5000",
       "GW 1 150 0. 0. 0. 0. 0. 1. .0001\n" + patches12,
       " THE TABLES HOLD 100 SEGMENTS; SET KELVANE_MAX_SEGMENTS TO AT LEAST 150"},
      {"patches", "KELVANE_MAX_PATCHES=10", patches12,
       " THE TABLES HOLD 10 PATCHES; SET KELVANE_MAX_PATCHES TO AT LEAST 12"},
      {"together", "KELVANE_MAX_SEGMENTS=700 KELVANE_MAX_PATCHES=100",
       "GW 1 650 0. 0. -2. 0. 0. -1. .0001\nSM 6 10 0. 0. 1. 1. 0. 1.\nSC 0 0 1. 1. 1.\n",
       " THE TABLES HOLD 700 SEGMENTS AND PATCHES TOGETHER; SET KELVANE_MAX_SEGMENTS OR KELVANE_MAX_PATCHES TO "
       "AT LEAST 710"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ScratchDir dir("kel_capacity", "limits");
    std::ofstream(dir.path() / "d.deck") << "CM limit\nCE\n" << c.geometry << "GE\nEN\n";
    EXPECT_EQ(dir.run(KELSOLVE_PATH, "d.deck d.out", c.env, "> console.txt 2> err.txt"), 1);
    const std::string report = read_file(dir.path() / "d.out");
    EXPECT_NE(report.find(dimension_stop), std::string::npos) << report;
    const std::string err = read_file(dir.path() / "err.txt");
    EXPECT_NE(err.find(c.console + "\n"), std::string::npos) << err;
    // the console proper (standard output) is what it has always been
    EXPECT_EQ(read_file(dir.path() / "console.txt").find("KELVANE_MAX"), std::string::npos);
  }
}

TEST(Capacity, UnusableLimitIsNotedAndTheDefaultKept) {
  // 10000 segments would reach the connection codes of the ends on patches
  for (const char* segs : {"0", "10000"}) {
    SCOPED_TRACE(segs);
    testing::ScratchDir dir("kel_capacity", "unusable");
    std::ofstream(dir.path() / "d.deck") << "CM limit\nCE\nGW 1 640 0. 0. 0. 0. 0. 1. .0001\nGE\nEN\n";
    EXPECT_EQ(dir.run(KELSOLVE_PATH, "d.deck d.out",
                      std::string("KELVANE_MAX_SEGMENTS=") + segs + " KELVANE_MAX_PATCHES=1e3",
                      "> console.txt 2> err.txt"),
              1);
    const std::string err = read_file(dir.path() / "err.txt");
    EXPECT_NE(err.find(std::string(" WARNING - KELVANE_MAX_SEGMENTS=") + segs +
                       " IS NOT A WHOLE NUMBER FROM 1 TO 9999; 639 USED"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(" WARNING - KELVANE_MAX_PATCHES=1e3 IS NOT A WHOLE NUMBER"), std::string::npos) << err;
    EXPECT_NE(read_file(dir.path() / "d.out").find(dimension_stop), std::string::npos);
  }
}

// A 1001-segment dipole: on the scratch files at the default storage area
// and in core with a raised one, against a 101-segment model of it. The
// dipole of half a wavelength and radius 1/2000 of it has about 84 + j45
// ohms (73 + j42 in the thin limit); refining the
// segmentation moves it by well under an ohm, and the two storage paths
// agree to the rounding of single-precision storage. Power balance: a
// lossless structure radiates its input power.
TEST(Capacity, ThousandSegmentDipoleAgreesWithACoarserModel) {
  ScopedEnv segs("KELVANE_MAX_SEGMENTS", "1001");
  testing::DeckRun coarse(dipole(101));
  testing::DeckRun files(dipole(1001));
  complex in_core_z;
  {
    ScopedEnv core("KELVANE_CORE_ELEMENTS", "1002001");
    testing::DeckRun in_core(dipole(1001));
    EXPECT_EQ(in_core.s->storage.matrix_case, 1);
    in_core_z = in_core.input_impedance();
  }
  EXPECT_EQ(files.s->storage.matrix_case, 3);
  EXPECT_NE(files.report.text().find("MATRIX FILE STORAGE"), std::string::npos);
  ASSERT_EQ(files.s->geo->n_seg, 1001);
  const complex zc = coarse.input_impedance(), zf = files.input_impedance();
  EXPECT_NEAR(zc.real(), 84.0, 8.0);
  EXPECT_NEAR(zc.imag(), 45.0, 10.0);
  EXPECT_LT(std::abs(zf - zc), 1.5f) << zf << " against " << zc;
  EXPECT_LT(std::abs(in_core_z - zf), 1e-4f * std::abs(zf)) << in_core_z << " against " << zf;
  // the centre current of the fine model is the coarse model's
  EXPECT_LT(std::abs(files.current(501) - coarse.current(51)), 0.02f * std::abs(coarse.current(51)));
  // the power integrated over the far-field sphere is the input power
  const double radiated = testing::far_field_power(*files.s, 45, 4, 2);
  EXPECT_NEAR(radiated, files.input_power(), 0.02 * files.input_power());
}

// The line of the input parameters of segment `seg` in a report ("" when
// there is none).
std::string input_line(const std::string& report, int seg) {
  const std::size_t head = report.find("ANTENNA INPUT PARAMETERS");
  if (head == std::string::npos) return "";
  for (const std::string& line : testing::lines_of(report.substr(head))) {
    char tag[8], s[8];
    if (std::sscanf(line.c_str(), "%7s %7s", tag, s) == 2 && std::string(s) == std::to_string(seg) &&
        line.find('E') != std::string::npos)
      return line;
  }
  return "";
}

// A Green's function file of 701 segments (its matrix on the scratch files)
// is read only into tables that hold it: the default ones refuse it with
// the file's reason and a console line naming the settings, raised ones
// give the solution of the whole structure.
TEST(Capacity, GreensFunctionFileNeedsTablesThatHoldIt) {
  testing::ScratchDir dir("kel_capacity", "ngf");
  const std::string wire = "GW 1 701 0. 0. -.25 0. 0. .25 .0002\n";
  std::ofstream(dir.path() / "write.deck") << "CM saved\nCE\n" << wire << "GE 0\nFR 0 1 0 0 299.8\nWG\nEN\n";
  std::ofstream(dir.path() / "read.deck") << "CM read\nCE\nGF 0\nGE 0\nEX 0 1 351 0 1.\nXQ\nEN\n";
  std::ofstream(dir.path() / "direct.deck") << "CM direct\nCE\n"
                                            << wire << "GE 0\nFR 0 1 0 0 299.8\nEX 0 1 351 0 1.\nXQ\nEN\n";
  const std::string raised = "KELVANE_MAX_SEGMENTS=701";
  ASSERT_EQ(dir.run(KELSOLVE_PATH, "write.deck write.out", raised, "> console.txt 2>&1"), 0)
      << read_file(dir.path() / "console.txt");
  ASSERT_NE(read_file(dir.path() / "write.out").find("MATRIX FILE STORAGE"), std::string::npos);

  EXPECT_EQ(dir.run(KELSOLVE_PATH, "read.deck default.out", "", "> console.txt 2> err.txt"), 1);
  EXPECT_NE(read_file(dir.path() / "default.out").find("701 SEGMENTS AND 0 PATCHES EXCEED THE 639 SLOTS"),
            std::string::npos)
      << read_file(dir.path() / "default.out");
  EXPECT_NE(read_file(dir.path() / "err.txt").find("KELVANE_MAX_SEGMENTS AND KELVANE_MAX_PATCHES SET THE TABLES"),
            std::string::npos)
      << read_file(dir.path() / "err.txt");

  ASSERT_EQ(dir.run(KELSOLVE_PATH, "read.deck read.out", raised, "> console.txt 2>&1"), 0)
      << read_file(dir.path() / "console.txt");
  ASSERT_EQ(dir.run(KELSOLVE_PATH, "direct.deck direct.out", raised, "> console.txt 2>&1"), 0);
  const std::string got = input_line(read_file(dir.path() / "read.out"), 351);
  ASSERT_FALSE(got.empty()) << read_file(dir.path() / "read.out");
  EXPECT_EQ(got, input_line(read_file(dir.path() / "direct.out"), 351));
}

}  // namespace
}  // namespace kel
