// Coupling between dipoles, whole decks: the isolation table against the
// two-port admittances taken from separate runs of the same structure
// (maximum available gain and simultaneous conjugate match worked in
// double), the fall of the coupling with spacing, and the far-apart limit
// of Friis transmission between two matched dipoles. Decks at 299.8 MHz, so
// that lengths in metres are wavelengths.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "tests/control/deck_runner.hpp"
#include "tests/report_text.hpp"

namespace kel {
namespace {

using testing::count_of;
using testing::DeckRun;
using cd = std::complex<double>;

const std::string head = "CM coupling\nCE\n";

// Two parallel vertical dipoles of 11 segments, the second at x = spacing
// with half-length h2; ports at the centres (segments 6 and 17).
std::string two_dipoles(double spacing, double h2 = 0.25) {
  std::ostringstream g;
  g << std::fixed << std::setprecision(4);  // reals with a decimal point
  g << "GW 1 11 0. 0. -0.25 0. 0. 0.25 0.001\n"
    << "GW 2 11 " << spacing << " 0. " << -h2 << " " << spacing << " 0. " << h2 << " 0.001\nGE\n"
    << "FR 0 1 0 0 299.8\n";
  return head + g.str();
}

struct TableRow {
  int tag1, pos1, seg1, tag2, pos2, seg2;
  double db;
  cd zl, zin;
};

// The pair lines of the isolation table in the report.
std::vector<TableRow> isolation_rows(const std::string& report) {
  std::vector<TableRow> rows;
  const std::vector<std::string> l = testing::lines_of(report);
  for (std::size_t k = 0; k < l.size(); ++k) {
    if (l[k].find("- - - ISOLATION DATA - - -") == std::string::npos) continue;
    for (std::size_t n = k + 5; n < l.size() && !l[n].empty(); ++n) {
      std::istringstream in(l[n]);
      TableRow r;
      double a, b, c, d;
      EXPECT_TRUE(in >> r.tag1 >> r.pos1 >> r.seg1 >> r.tag2 >> r.pos2 >> r.seg2 >> r.db >> a >> b >> c >> d)
          << l[n];
      r.zl = cd(a, b);
      r.zin = cd(c, d);
      rows.push_back(r);
    }
  }
  return rows;
}

// Short-circuit admittances of the ports s1, s2 driven one at a time with 1 V.
struct TwoPort {
  cd y11, y22, y12, y21;
};
TwoPort admittances(const std::string& structure, int s1, int s2) {
  auto run = [&](int tag) {
    return std::make_unique<DeckRun>(structure + "EX 0 " + std::to_string(tag) + " 6 0 1.\nXQ\nEN\n");
  };
  const auto a = run(1), b = run(2);
  auto w = [](complex z) { return cd(z.real(), z.imag()); };
  return {w(a->current(s1)), w(b->current(s2)), w(b->current(s1)), w(a->current(s2))};
}

std::string coupling_deck(const std::string& structure) {
  return structure + "CP 1 6 2 6\nEX 0 1 6 0 1.\nXQ\nEX 0 2 6 0 1.\nXQ\nEN\n";
}

double maximum_available_gain(cd y11, cd y22, cd y12) {
  const double k = (2 * y11.real() * y22.real() - (y12 * y12).real()) / std::abs(y12 * y12);
  return k - std::sqrt(k * k - 1);
}

TEST(DipoleCoupling, TableMatchesTheTwoPortOfSeparateRuns) {
  struct Case {
    const char* name;
    double spacing, h2;
  } cases[] = {
      {"identical, quarter wave apart", 0.25, 0.25},
      {"identical, close", 0.1, 0.25},
      {"shorter second dipole", 0.4, 0.2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string structure = two_dipoles(k.spacing, k.h2);
    const TwoPort y = admittances(structure, 6, 17);
    // Reciprocity of the two runs.
    EXPECT_LT(std::abs(y.y12 - y.y21) / std::abs(y.y12), 1e-3);
    const cd y12 = 0.5 * (y.y12 + y.y21);

    DeckRun d(coupling_deck(structure));
    const std::vector<TableRow> rows = isolation_rows(d.report.text());
    ASSERT_EQ(rows.size(), 1u);
    const TableRow& r = rows[0];
    EXPECT_EQ(r.tag1, 1);
    EXPECT_EQ(r.pos1, 6);
    EXPECT_EQ(r.seg1, 6);
    EXPECT_EQ(r.tag2, 2);
    EXPECT_EQ(r.pos2, 6);
    EXPECT_EQ(r.seg2, 17);

    const double g = maximum_available_gain(y.y11, y.y22, y12);
    EXPECT_NEAR(r.db, 10 * std::log10(g), 0.0011);

    // With a generator of conj(Zin) on port 1, port 2 sees conj(ZL); with
    // ZL on port 2, port 1 shows Zin.
    const cd yl = 1.0 / r.zl, ys = 1.0 / std::conj(r.zin);
    const cd yin = y.y11 - y12 * y12 / (y.y22 + yl);
    EXPECT_LT(std::abs(1.0 / yin - r.zin) / std::abs(r.zin), 1e-4);
    const cd yout = y.y22 - y12 * y12 / (y.y11 + ys);
    EXPECT_LT(std::abs(yout - std::conj(yl)) / std::abs(yl), 1e-4);
  }
}

TEST(DipoleCoupling, FallsAsTheSpacingGrows) {
  double last = 0;
  for (const double spacing : {0.1, 0.2, 0.5, 1.0, 2.0, 5.0}) {
    DeckRun d(coupling_deck(two_dipoles(spacing)));
    const std::vector<TableRow> rows = isolation_rows(d.report.text());
    ASSERT_EQ(rows.size(), 1u) << spacing;
    EXPECT_LT(rows[0].db, 0.0);
    if (spacing > 0.1) {
      EXPECT_LT(rows[0].db, last) << spacing;
    }
    last = rows[0].db;
  }
}

TEST(DipoleCoupling, FarApartIsTransmissionBetweenMatchedDipoles) {
  // Friis: maximum coupling = D^2 (wavelength / (4 pi r))^2, D the
  // broadside directivity of one dipole found from its own far field.
  const double pi = 3.14159265358979, eta = 376.730313, k = 2 * pi;
  DeckRun one(head + "GW 1 11 0. 0. -0.25 0. 0. 0.25 0.001\nGE\nFR 0 1 0 0 299.8\nEX 0 1 6 0 1.\nXQ\nEN\n");
  const double n = testing::far_field_magnitude(*one.s, pi / 2, 0);
  const double u = eta * k * k / (32 * pi * pi) * n * n;  // watts per steradian
  const double directivity = 4 * pi * u / testing::far_field_power(*one.s);
  EXPECT_NEAR(directivity, 1.64, 0.02);
  for (const double spacing : {10.0, 20.0}) {
    DeckRun d(coupling_deck(two_dipoles(spacing)));
    const std::vector<TableRow> rows = isolation_rows(d.report.text());
    ASSERT_EQ(rows.size(), 1u);
    const double friis = directivity * directivity / std::pow(4 * pi * spacing, 2);
    EXPECT_NEAR(rows[0].db, 10 * std::log10(friis), 0.02) << spacing;
  }
}

TEST(DipoleCoupling, PortsTooFarApartToCoupleGiveTheConjugateMatch) {
  // The transfer admittance is still a float at these spacings, but from
  // about 1E20 m its square underflows to zero. The row must stay that of
  // the decoupled limit: no coupling, the input impedance of the lone
  // dipole and its conjugate as the load.
  std::vector<TableRow> rows;
  for (const char* spacing : {"1.E15", "1.E20", "1.E24"}) {
    SCOPED_TRACE(spacing);
    DeckRun d(coupling_deck(head + "GW 1 11 0. 0. -0.25 0. 0. 0.25 0.001\nGW 2 11 " + spacing + " 0. -0.25 " +
                            spacing + " 0. 0.25 0.001\nGE\nFR 0 1 0 0 299.8\n"));
    const std::vector<TableRow> r = isolation_rows(d.report.text());
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].db, -999.99);
    EXPECT_TRUE(std::isfinite(r[0].zl.real()) && std::isfinite(r[0].zin.real()));
    EXPECT_GT(r[0].zin.real(), 50.0);
    EXPECT_NEAR(std::abs(r[0].zl - std::conj(r[0].zin)), 0.0, 1e-3 * std::abs(r[0].zin));
    rows.push_back(r[0]);
  }
  for (const TableRow& r : rows) {
    EXPECT_NEAR(std::abs(r.zin - rows[0].zin), 0.0, 1e-4 * std::abs(rows[0].zin));
  }
}

TEST(DipoleCoupling, OnlyTheListedPortsInOrderCount) {
  // Three dipoles in a row. Port 2 driven first, then a two-source
  // excitation, then the ports in order; a solution after the table looks
  // for no fourth port.
  const std::string structure =
      head +
      "GW 1 11 0. 0. -0.25 0. 0. 0.25 0.001\n"
      "GW 2 11 0.3 0. -0.25 0.3 0. 0.25 0.001\n"
      "GW 3 11 0.6 0. -0.25 0.6 0. 0.25 0.001\nGE\nFR 0 1 0 0 299.8\nPT -1\n";
  DeckRun d(structure +
            "CP 1 6 2 6\nCP 3 6\n"
            "EX 0 2 6 0 1.\nXQ\n"
            "EX 0 1 6 0 1.\nEX 0 3 6 0 1.\nXQ\n"
            "EX 0 1 6 0 1.\nXQ\nEX 0 2 6 0 1.\nXQ\nEX 0 3 6 0 1.\nXQ\n"
            "EX 0 1 6 0 1.\nXQ\nEN\n");
  EXPECT_EQ(count_of(d.report.text(), "ISOLATION DATA"), 1);
  EXPECT_EQ(d.s->run.cp_done, 3);
  const std::vector<TableRow> rows = isolation_rows(d.report.text());
  ASSERT_EQ(rows.size(), 3u);
  const int pairs[3][2] = {{6, 17}, {6, 28}, {17, 28}};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(rows[k].seg1, pairs[k][0]);
    EXPECT_EQ(rows[k].seg2, pairs[k][1]);
  }
  // The outer pair is the farthest apart.
  EXPECT_LT(rows[1].db, rows[0].db);
  EXPECT_LT(rows[1].db, rows[2].db);
  // By symmetry the two neighbouring pairs couple alike.
  EXPECT_NEAR(rows[0].db, rows[2].db, 0.002);
}

}  // namespace
}  // namespace kel
