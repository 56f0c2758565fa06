// Coupling between ports on synthetic structures: the ports of an N-port
// with a given short-circuit admittance matrix are excited one at a time and
// their currents handed to couple, as the run sequence does after each
// solution. The maximum coupling is checked against circuit theory worked
// in double in the test: the transducer gain of the two-port between a
// generator and a load of the printed impedances, and the simultaneous
// conjugate match at both ports.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "shared/stop.hpp"
#include "solver/solution/coupling.hpp"
#include "tests/report_text.hpp"

namespace kel {
namespace {

using cd = std::complex<double>;

cd widen(complex z) { return cd(z.real(), z.imag()); }

// Power delivered to the load yl over the power available from a generator
// of admittance ys at port 1 of the two-port y.
double transducer_gain(cd y11, cd y12, cd y21, cd y22, cd ys, cd yl) {
  const cd det = (y11 + ys) * (y22 + yl) - y12 * y21;
  return 4 * ys.real() * yl.real() * std::norm(y21) / std::norm(det);
}

// Maximum available gain of a reciprocal two-port from the stability factor
// K = (2 g11 g22 - Re y12^2) / |y12^2|: K - sqrt(K^2 - 1).
double maximum_available_gain(cd y11, cd y22, cd y12) {
  const double k = (2 * y11.real() * y22.real() - (y12 * y12).real()) / std::abs(y12 * y12);
  return k - std::sqrt(k * k - 1);
}

struct PairCase {
  const char* name;
  complex y11, y22, y12;
};

// Weak, moderate and strong coupling, equal and unequal ports, transfer
// admittances of several phases. The first two have c below 0.01.
const PairCase pair_cases[] = {
    {"weak", {0.0063f, -0.0052f}, {0.0063f, -0.0052f}, {1.0e-4f, 2.0e-4f}},
    {"weak_unequal", {0.02f, 0.01f}, {0.004f, -0.003f}, {-5.0e-5f, 3.0e-5f}},
    {"moderate", {0.0063f, -0.0052f}, {0.0063f, -0.0052f}, {-0.0021f, 0.0018f}},
    {"moderate_unequal", {0.011f, 0.004f}, {0.0035f, -0.0061f}, {0.0012f, -0.0025f}},
    {"strong", {0.01f, 0.0f}, {0.01f, 0.02f}, {0.0095f, 0.0f}},
    {"nearly_lossless", {0.001f, 0.3f}, {0.002f, -0.1f}, {0.0014f, 0.0f}},
};

TEST(MaxCoupling, IsTheGainOfTheConjugateMatchedPair) {
  for (const PairCase& k : pair_cases) {
    SCOPED_TRACE(k.name);
    const PairCoupling p = max_coupling(k.y11, k.y22, k.y12);
    ASSERT_TRUE(p.valid) << p.c;
    const cd y11 = widen(k.y11), y22 = widen(k.y22), y12 = widen(k.y12);
    const double g = maximum_available_gain(y11, y22, y12);
    EXPECT_NEAR(p.g / g, 1.0, 1e-5);

    // The load on port 2 and a generator of the conjugate of the input
    // impedance on port 1: the gain is the maximum coupling, and port 2
    // sees the conjugate of its load.
    const cd yl = 1.0 / widen(p.ZL), zin = widen(p.Zin);
    const cd ys = 1.0 / std::conj(zin);
    EXPECT_NEAR(transducer_gain(y11, y12, y12, y22, ys, yl) / g, 1.0, 1e-4);
    const cd yin = y11 - y12 * y12 / (y22 + yl);
    EXPECT_LT(std::abs(1.0 / yin - zin) / std::abs(zin), 1e-4);
    const cd yout = y22 - y12 * y12 / (y11 + ys);
    EXPECT_LT(std::abs(yout - std::conj(yl)) / std::abs(yl), 1e-4);

    // No other load does better with that generator.
    for (const cd f : {cd(1.05, 0), cd(0.95, 0), cd(1, 0.05), cd(1, -0.05)})
      EXPECT_LT(transducer_gain(y11, y12, y12, y22, ys, yl * f), g);
  }
}

TEST(MaxCoupling, SeriesAndClosedFormsMeetAtTheBoundary) {
  // Y11 = Y22 = 1, Y12 = x: c = x^2 / (2 - x^2). Coefficients on both
  // sides of 0.01 give the exact maximum coupling to single precision.
  const double x0 = std::sqrt(0.02 / 1.01);  // c = 0.01
  bool below = false, above = false;
  for (int step = -20; step <= 20; ++step) {
    const real x = static_cast<real>(x0 * (1 + step * 2.0e-6));
    const PairCoupling p = max_coupling(1.0f, 1.0f, x);
    ASSERT_TRUE(p.valid);
    below = below || p.c < 0.01f;
    above = above || p.c >= 0.01f;
    const double c = p.c;
    const double exact = (1 - std::sqrt(1 - c * c)) / c;
    EXPECT_NEAR(p.g / exact, 1.0, 3e-7) << "c = " << c;
  }
  EXPECT_TRUE(below && above);

  // Far below the boundary, where 1 - sqrt(1 - c^2) vanishes even in double.
  for (const real x : {1.0e-2f, 1.0e-4f, 1.0e-6f}) {
    const PairCoupling p = max_coupling(1.0f, 1.0f, x);
    ASSERT_TRUE(p.valid);
    EXPECT_NEAR(p.g / (0.5 * p.c), 1.0, 3e-7) << "c = " << p.c;
  }
}

TEST(MaxCoupling, CoefficientOutsideZeroToOneIsInvalid) {
  struct Case {
    const char* name;
    complex y11, y22, y12;
  } cases[] = {
      {"above_one", {0.01f, 0.0f}, {0.01f, 0.0f}, {0.0101f, 0.0f}},
      {"active_port", {-0.01f, 0.002f}, {0.01f, 0.0f}, {0.001f, 0.001f}},
  };
  for (const Case& k : cases) {
    const PairCoupling p = max_coupling(k.y11, k.y22, k.y12);
    EXPECT_FALSE(p.valid) << k.name;
    EXPECT_TRUE(p.c < 0 || p.c > 1) << k.name << " c = " << p.c;
  }
}

// Six segments, two per tag (tags 1, 2, 3), and a port list of three ports
// with a reciprocal admittance matrix between them.
class CoupleFixture : public ::testing::Test {
 protected:
  static constexpr real wavelength = 2.0f;  // metres
  std::unique_ptr<StructureTables> geo = std::make_unique<StructureTables>();
  Report report;
  CouplingTables tables;
  int cp_done = 0;
  // Exactly cp_count entries, so that a look-up past the list is caught.
  std::vector<int> tags{1, 2, 3}, positions{2, 1, 2};  // segments 2, 3, 6
  std::vector<int> port_segs{2, 3, 6};
  cd Y[3][3] = {{{0.0063, -0.0052}, {-0.0021, 0.0018}, {0.0004, -0.0007}},
                {{-0.0021, 0.0018}, {0.0071, -0.0030}, {0.0011, 0.0009}},
                {{0.0004, -0.0007}, {0.0011, 0.0009}, {0.0058, 0.0041}}};
  std::vector<complex> cur = std::vector<complex>(12, complex(0, 0));

  void SetUp() override {
    geo->n_seg = 6;
    for (int i = 1; i <= 6; ++i) geo->ITAG[i] = (i + 1) / 2;
  }

  // One solution: the given sources; the currents of a drive of `volts`
  // on the segment of port `driven` (0: no port is driven).
  void solve(std::vector<int> vsrc_seg, std::vector<complex> vsrc_volts, int qsrc_count,
             int driven, complex volts) {
    for (std::size_t s = 0; s < cur.size(); ++s) cur[s] = complex(0.5f, -0.25f);  // off the ports
    for (int i = 0; i < 3; ++i) {
      const cd amps = driven > 0 ? Y[i][driven - 1] * widen(volts) : cd(0);
      cur[port_segs[i] - 1] = complex(static_cast<real>(amps.real() / wavelength),
                                      static_cast<real>(amps.imag() / wavelength));
    }
    const CouplingContext ctx{*geo, report, static_cast<int>(tags.size()), tags, positions,
                              static_cast<int>(vsrc_seg.size()), vsrc_seg, vsrc_volts, qsrc_count};
    couple(cur, wavelength, cp_done, tables, ctx);
  }
  void drive_port(int k, complex volts = complex(2, 1)) {
    solve({port_segs[k - 1]}, {volts}, 0, k, volts);
  }

  std::vector<std::string> lines() const { return testing::lines_of(report.text()); }
};

TEST_F(CoupleFixture, PortsInOrderFillTheTablesAndPrintThreePairs) {
  drive_port(1);
  EXPECT_EQ(cp_done, 1);
  drive_port(2, complex(1, 0));
  drive_port(3, complex(0, -3));
  EXPECT_EQ(cp_done, 3);

  // Self admittances, then per excitation the other ports in order.
  const int others[3][2] = {{2, 3}, {1, 3}, {1, 2}};
  for (int k = 1; k <= 3; ++k) {
    EXPECT_LT(std::abs(widen(tables.cp_self[k - 1]) - Y[k - 1][k - 1]), 1e-8) << k;
    for (int e = 0; e < 2; ++e)
      EXPECT_LT(std::abs(widen(tables.cp_mutual[(k - 1) * 2 + e]) - Y[others[k - 1][e] - 1][k - 1]),
                1e-8)
          << k << " " << e;
  }

  const std::vector<std::string> l = lines();
  ASSERT_EQ(l.size(), 11u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(l[i], "");
  EXPECT_EQ(l[3], std::string(36, ' ') + "- - - ISOLATION DATA - - -");
  EXPECT_EQ(l[4], "");
  EXPECT_EQ(l[5],
            "      - - COUPLING BETWEEN - -        MAXIMUM               - - - FOR MAXIMUM COUPLING - - -");
  EXPECT_EQ(l[6],
            "            SEG.              SEG.   COUPLING    LOAD IMPEDANCE (2ND SEG.)       INPUT IMPEDANCE");
  EXPECT_EQ(l[7],
            "  TAG/SEG.   NO.    TAG/SEG.   NO.      (DB)        REAL         IMAG.         REAL         IMAG.");
}

TEST_F(CoupleFixture, EachPairIsTheMaximumCouplingOfItsAdmittances) {
  drive_port(1);
  drive_port(2);
  drive_port(3);
  const std::vector<std::string> l = lines();
  ASSERT_EQ(l.size(), 11u);
  const int pairs[3][2] = {{1, 2}, {1, 3}, {2, 3}};
  for (int n = 0; n < 3; ++n) {
    const int i = pairs[n][0], j = pairs[n][1];
    std::istringstream in(l[8 + n]);
    int ti, mi, si, tj, mj, sj;
    double db, zlr, zli, zinr, zini;
    ASSERT_TRUE(in >> ti >> mi >> si >> tj >> mj >> sj >> db >> zlr >> zli >> zinr >> zini) << l[8 + n];
    EXPECT_EQ(ti, tags[i - 1]);
    EXPECT_EQ(mi, positions[i - 1]);
    EXPECT_EQ(si, port_segs[i - 1]);
    EXPECT_EQ(tj, tags[j - 1]);
    EXPECT_EQ(mj, positions[j - 1]);
    EXPECT_EQ(sj, port_segs[j - 1]);
    const cd y11 = Y[i - 1][i - 1], y22 = Y[j - 1][j - 1], y12 = Y[i - 1][j - 1];
    const double g = maximum_available_gain(y11, y22, y12);
    EXPECT_NEAR(db, 10 * std::log10(g), 0.0006);
    const cd yl = 1.0 / cd(zlr, zli), ys = 1.0 / std::conj(cd(zinr, zini));
    EXPECT_NEAR(transducer_gain(y11, y12, y12, y22, ys, yl) / g, 1.0, 1e-4);
  }
}

TEST_F(CoupleFixture, TransferAdmittancesOfBothDirectionsAreAveraged) {
  Y[1][0] = cd(-0.0025, 0.0012);  // current at port 2 driving port 1
  Y[0][1] = cd(-0.0017, 0.0024);  // current at port 1 driving port 2
  drive_port(1);
  drive_port(2);
  drive_port(3);
  const PairCoupling p =
      max_coupling(tables.cp_self[0], tables.cp_self[1], complex(-0.0021f, 0.0018f));
  std::istringstream in(lines()[8]);
  int skip;
  double db, zlr;
  for (int f = 0; f < 6; ++f) in >> skip;
  in >> db >> zlr;
  EXPECT_NEAR(db, 10 * std::log10(p.g), 0.0006);
  EXPECT_NEAR(zlr / p.ZL.real(), 1.0, 1e-5);
}

TEST_F(CoupleFixture, ExcitationsThatAreNotTheNextPortAreIgnored) {
  drive_port(1);
  const CouplingTables before = tables;
  struct Case {
    const char* name;
    std::vector<int> segs;
    int qsrc_count;
    int driven;
  } cases[] = {
      {"third port before the second", {6}, 0, 3},
      {"first port again", {2}, 0, 1},
      {"segment that is no port", {4}, 0, 0},
      {"two sources", {3, 6}, 0, 2},
      {"slope source as well", {3}, 1, 2},
      {"no applied-field source", {}, 0, 0},
  };
  for (const Case& k : cases) {
    solve(k.segs, std::vector<complex>(k.segs.size(), complex(1, 0)), k.qsrc_count, k.driven,
          complex(1, 0));
    EXPECT_EQ(cp_done, 1) << k.name;
    for (int e = 0; e < 5; ++e) EXPECT_EQ(tables.cp_self[e], before.cp_self[e]) << k.name;
    for (int e = 0; e < 20; ++e) EXPECT_EQ(tables.cp_mutual[e], before.cp_mutual[e]) << k.name;
  }
  EXPECT_EQ(report.text(), "");
  drive_port(2);
  drive_port(3);
  EXPECT_EQ(cp_done, 3);
  EXPECT_EQ(lines().size(), 11u);
}

TEST_F(CoupleFixture, SolutionsAfterTheTableAreIgnored) {
  drive_port(1);
  drive_port(2);
  drive_port(3);
  const std::string table = report.text();
  const CouplingTables before = tables;
  for (int k = 1; k <= 3; ++k) drive_port(k);
  solve({5}, {complex(1, 0)}, 0, 0, complex(1, 0));
  EXPECT_EQ(cp_done, 3);
  EXPECT_EQ(report.text(), table);
  for (int e = 0; e < 5; ++e) EXPECT_EQ(tables.cp_self[e], before.cp_self[e]);
}

TEST_F(CoupleFixture, PairOutsideZeroToOnePrintsTheErrorAndTheOthersFollow) {
  // Ports 1 and 2 as in CoefficientOutsideZeroToOneIsInvalid: c above 1.
  Y[0][0] = Y[1][1] = cd(0.01, 0);
  Y[0][1] = Y[1][0] = cd(0.0101, 0);
  drive_port(1);
  drive_port(2);
  drive_port(3);
  const std::vector<std::string> l = lines();
  ASSERT_EQ(l.size(), 11u);
  const PairCoupling p = max_coupling(tables.cp_self[0], tables.cp_self[1],
                                      0.5f * (tables.cp_mutual[0] + tables.cp_mutual[2]));
  ASSERT_FALSE(p.valid);
  const std::string head = "    1    2     2      2    1     3  **ERROR** COUPLING IS NOT BETWEEN 0 AND 1. (= ";
  ASSERT_EQ(l[8].substr(0, head.size()), head);
  EXPECT_NEAR(std::stod(l[8].substr(head.size(), 11)) / p.c, 1.0, 1e-5);
  EXPECT_EQ(l[8].substr(head.size() + 11), ")");
  EXPECT_EQ(l[8].size(), head.size() + 12);
  EXPECT_EQ(l[9].substr(0, 36), "    1    2     2      3    2     6  ");
  EXPECT_EQ(l[10].substr(0, 36), "    2    1     3      3    2     6  ");
}

TEST_F(CoupleFixture, OnePortPrintsTheHeadingAlone) {
  tags = {2};
  positions = {1};
  drive_port(2);  // segment 3
  EXPECT_EQ(cp_done, 1);
  const std::vector<std::string> l = lines();
  ASSERT_EQ(l.size(), 8u);
  EXPECT_EQ(l[3], std::string(36, ' ') + "- - - ISOLATION DATA - - -");
}

TEST_F(CoupleFixture, PortThatNamesNoSegmentStops) {
  struct Case {
    int tag, position;
    const char* message;
  } cases[] = {
      {0, 7, "CHECK DATA, SEGMENT NUMBER    7 EXCEEDS THE NUMBER OF SEGMENTS    6"},
      {0, 100000, "CHECK DATA, SEGMENT NUMBER***** EXCEEDS THE NUMBER OF SEGMENTS    6"},
      {9, 1, "NO SEGMENT HAS AN ITAG OF     9"},
      {2, 3, "NO SEGMENT HAS AN ITAG OF     2"},
  };
  for (const Case& k : cases) {
    report.clear();
    cp_done = 1;
    tags = {1, k.tag};
    positions = {2, k.position};
    EXPECT_THROW(solve({2}, {complex(1, 0)}, 0, 0, complex(1, 0)), RunStop) << k.message;
    EXPECT_NE(report.text().find(k.message), std::string::npos) << report.text();
  }
}

}  // namespace
}  // namespace kel
