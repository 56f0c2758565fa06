// load / prnt: the loading table line by line against its layout, the
// per-segment impedances against the circuit formulas worked in double
// precision, segment selection, the symmetric copy, and the stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "shared/stop.hpp"
#include "solver/solution/loads.hpp"

namespace {

using kel::complex;
using kel::real;
using cd = std::complex<double>;

struct Card {
  int type, tag, from, to;
  real r, l, c;
};

struct Fixture {
  kel::StructureTables geo;
  kel::LoadCards load_cards;
  kel::SegmentLoads loads;
  kel::Report report;
  real wavelength = 10.0f;  // metres (29.98 MHz)

  // segments 1 .. n with tags and lengths in wavelengths
  Fixture(std::vector<int> tags, std::vector<real> lengths) {
    geo.n_seg = static_cast<int>(tags.size());
    geo.n_seg_cell = geo.n_seg;
    for (int i = 1; i <= geo.n_seg; ++i) {
      geo.ITAG[i] = tags[i - 1];
      geo.seg_length[i] = lengths[i - 1];
      geo.seg_radius[i] = 1.0e-4f;
    }
  }
  void cards(const std::vector<Card>& cs) {
    load_cards.load_count = static_cast<int>(cs.size());
    for (std::size_t k = 0; k < cs.size(); ++k) {
      load_cards.load_kind[k] = cs[k].type;
      load_cards.load_tag[k] = cs[k].tag;
      load_cards.load_seg_from[k] = cs[k].from;
      load_cards.load_seg_to[k] = cs[k].to;
      load_cards.load_p1[k] = cs[k].r;
      load_cards.load_p2[k] = cs[k].l;
      load_cards.load_p3[k] = cs[k].c;
    }
  }
  void run_load() { kel::load(load_cards, geo, wavelength, loads, report); }
  cd z(int i) const { return cd(loads.seg_load_impedance[i]); }
};

std::string blank(int n) { return std::string(n, ' '); }

// A24 of a table text: the text, then blanks up to 24 characters.
std::string text24(const std::string& t) { return t + blank(24 - static_cast<int>(t.size())); }

// The column heading, layout (//, 7X, 'LOCATION', 10X, 'RESISTANCE', 3X,
// 'INDUCTANCE', 2X, 'CAPACITANCE', 7X, 'IMPEDANCE (OHMS)', 5X, 'CONDUCTIVITY',
// 4X, 'TYPE', /, 4X, 'ITAG', ' FROM THRU', 10X, 'OHMS', 8X, 'HENRYS', 7X,
// 'FARADS', 8X, 'REAL', 6X, 'IMAGINARY', 4X, 'MHOS/METER').
const std::string heading =
    "\n\n" + blank(7) + "LOCATION" + blank(10) + "RESISTANCE" + blank(3) + "INDUCTANCE" +
    blank(2) + "CAPACITANCE" + blank(7) + "IMPEDANCE (OHMS)" + blank(5) + "CONDUCTIVITY" +
    blank(4) + "TYPE\n" + blank(4) + "ITAG" + " FROM THRU" + blank(10) + "OHMS" + blank(8) +
    "HENRYS" + blank(7) + "FARADS" + blank(8) + "REAL" + blank(6) + "IMAGINARY" + blank(4) +
    "MHOS/METER\n";

// One table line: blank line, 3 blanks, the location (14 columns), 3
// blanks, six fields of 13 (E13.4 or blank), 3 blanks, the text.
std::string line(const std::string& location, const std::vector<std::string>& fields,
                 const std::string& text) {
  std::string s = "\n" + blank(3) + location + blank(3);
  for (const std::string& f : fields) s += f.empty() ? blank(13) : f;
  return s + blank(3) + text24(text) + "\n";
}

TEST(Load, TableLinesFollowTheLayout) {
  Fixture f({1, 1, 1, 2, 2, 0}, {0.05f, 0.05f, 0.04f, 0.1f, 0.1f, 0.02f});
  f.cards({
      {0, 1, 2, 3, 10.0f, 1.0e-6f, 0.0f},        // series, 2nd and 3rd segment of tag 1
      {1, 2, 0, 0, 50.0f, 0.0f, 2.5e-12f},       // parallel, all of tag 2
      {4, 0, 0, 0, -30.0f, 75.5f, 0.0f},         // fixed impedance on every segment
      {5, 0, 6, 6, 5.8e7f, 0.0f, 0.0f},          // copper wire, segment 6
      {2, 1, 1, 1, 0.1f, 2.0e-7f, 1.0e-10f},     // series per metre
      {3, 2, 2, 2, 1000.0f, 1.0e-5f, 5.0e-12f},  // parallel per metre
      {-3, 0, 1, 1, 1.0f, 0.0f, 0.0f},           // negative type: series
  });
  f.run_load();
  const std::string expected =
      heading +
      line("    1    2    3", {"   0.1000E+02", "   0.1000E-05", "", "", "", ""}, " SERIES") +
      line("    2" + blank(10), {"   0.5000E+02", "", "   0.2500E-11", "", "", ""}, " PARALLEL") +
      line(" ALL" + blank(10), {"", "", "", "  -0.3000E+02", "   0.7550E+02", ""},
           " FIXED IMPEDANCE") +
      line(blank(5) + "    6    6", {"", "", "", "", "", "   0.5800E+08"}, "  WIRE") +
      line("    1    1    1", {"   0.1000E+00", "   0.2000E-06", "   0.1000E-09", "", "", ""},
           " SERIES (PER METER)") +
      line("    2    2    2", {"   0.1000E+04", "   0.1000E-04", "   0.5000E-11", "", "", ""},
           " PARALLEL (PER METER)") +
      line(blank(5) + "    1    1", {"   0.1000E+01", "", "", "", "", ""}, " SERIES") + "\n" +
      blank(10) + "NOTE, SOME OF THE ABOVE SEGMENTS HAVE BEEN LOADED TWICE - IMPEDANCES ADDED\n";
  EXPECT_EQ(f.report.text(), expected);

  // Impedances: segment impedance over its length in wavelengths, from the
  // circuit laws with omega = 2 pi 299.8E6 / lambda.
  const double lambda = 10.0, w = 2 * M_PI * 299.8e6 / lambda;
  const cd j(0, 1);
  auto len = [&](int i) { return static_cast<double>(f.geo.seg_length[i]); };
  auto fixed = [&](int i) { return cd(-30.0, 75.5) / len(i); };
  const double m1 = len(1) * lambda, m5 = len(5) * lambda;  // metres
  const cd series_pm = 0.1 * m1 + j * w * 2.0e-7 * m1 + 1.0 / (j * w * 1.0e-10 * m1);
  const cd par = 1.0 / (1.0 / 50.0 + j * w * double(2.5e-12f));
  const cd par_pm = 1.0 / (1.0 / (1000.0 * m5) + 1.0 / (j * w * double(1.0e-5f) * m5) +
                           j * w * double(5.0e-12f) * m5);
  const cd want[7] = {
      0,
      fixed(1) + series_pm / len(1) + 1.0 / len(1),
      fixed(2) + (10.0 + j * w * double(1.0e-6f)) / len(2),
      fixed(3) + (10.0 + j * w * double(1.0e-6f)) / len(3),
      fixed(4) + par / len(4),
      fixed(5) + par / len(5) + par_pm / len(5),
      fixed(6) + cd(kel::zint(5.8e7f * 10.0f, 1.0e-4f)),
  };
  for (int i = 1; i <= 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_LT(std::abs(f.z(i) - want[i]) / std::abs(want[i]), 2e-6);
  }
}

TEST(Load, OpenAndShortBranches) {
  // series: C = 0 adds no capacitive term (a short); parallel: R = 0 or
  // L = 0 leaves that branch out (an open)
  Fixture f({1, 1, 1, 1}, {0.1f, 0.1f, 0.1f, 0.1f});
  f.cards({
      {0, 0, 1, 1, 25.0f, 0.0f, 0.0f},       // resistor only
      {1, 0, 2, 2, 0.0f, 0.0f, 1.0e-12f},    // capacitor only
      {1, 0, 3, 3, 0.0f, 2.0e-6f, 0.0f},     // inductor only (C = 0 adds 0)
      {3, 0, 4, 4, 0.0f, 0.0f, 1.0e-12f},    // capacitor per metre only
  });
  f.run_load();
  const double w = 2 * M_PI * 299.8e6 / 10.0, d = double(0.1f);
  const cd j(0, 1);
  EXPECT_LT(std::abs(f.z(1) - cd(25.0 / d)), 1e-4);
  EXPECT_LT(std::abs(f.z(2) / (1.0 / (j * w * double(1.0e-12f) * d)) - 1.0), 1e-6);
  EXPECT_LT(std::abs(f.z(3) / (j * w * double(2.0e-6f) / d) - 1.0), 1e-6);
  EXPECT_LT(std::abs(f.z(4) / (1.0 / (j * w * double(1.0e-12f) * d * 10.0) / d) - 1.0), 1e-6);
  EXPECT_EQ(f.report.text().find("NOTE"), std::string::npos);
}

TEST(Load, SegmentSelection) {
  struct Case {
    const char* name;
    Card card;
    std::vector<int> loaded;  // slots expected non-zero
  };
  const Case cases[] = {
      {"tag 0, no range: every segment", {4, 0, 0, 0, 1, 0, 0}, {1, 2, 3, 4, 5, 6}},
      {"tag, no range: every segment of the tag", {4, 3, 0, 0, 1, 0, 0}, {2, 4, 6}},
      {"tag, positions 2 .. 3 in table order", {4, 3, 2, 3, 1, 0, 0}, {4, 6}},
      {"tag 0, absolute range", {4, 0, 2, 4, 1, 0, 0}, {2, 3, 4}},
      {"absolute range past the last segment", {4, 0, 5, 9, 1, 0, 0}, {5, 6}},
      // k counts the segments of the tag, so positions past them load
      // nothing and are not an error
      {"positions past the tag's segments", {4, 3, 4, 5, 1, 0, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f({1, 3, 1, 3, 2, 3}, {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f});
    f.cards({c.card});
    f.run_load();
    for (int i = 1; i <= 6; ++i) {
      const bool want = std::find(c.loaded.begin(), c.loaded.end(), i) != c.loaded.end();
      EXPECT_EQ(f.z(i) != cd(0), want) << "segment " << i;
      if (want) {
        EXPECT_EQ(f.z(i), cd(10, 0));
      }
    }
  }
}

TEST(Load, NumericalGreensFunctionSegmentsAreKept) {
  // segments 1 and 2 came from the file and keep its values
  Fixture f({1, 1, 2, 2, 2}, {0.1f, 0.1f, 0.1f, 0.1f, 0.1f});
  f.geo.n_seg_ngf = 2;
  f.geo.first_new_seg = 3;
  f.loads.seg_load_impedance[1] = complex(7, 7);
  f.loads.seg_load_impedance[4] = complex(9, 9);  // stale value of a new segment
  f.cards({{4, 0, 0, 0, 1.0f, 0.0f, 0.0f}, {4, 1, 0, 0, 2.0f, 0.0f, 0.0f}});
  // tag 1 exists only in the file's part
  EXPECT_THROW(f.run_load(), kel::RunStop);
  f.cards({{4, 0, 0, 0, 1.0f, 0.0f, 0.0f}});
  f.report.clear();
  f.run_load();
  EXPECT_EQ(f.z(1), cd(7, 7));
  EXPECT_EQ(f.z(2), cd(0));
  for (int i = 3; i <= 5; ++i) EXPECT_EQ(f.z(i), cd(10, 0));
  EXPECT_EQ(f.report.text().find("NOTE"), std::string::npos);  // cleared first, loaded once

  // no symmetric copy with a file's structure present
  f.geo.n_seg_cell = 1;
  f.report.clear();
  f.run_load();
  EXPECT_EQ(f.z(2), cd(0));
}

TEST(Load, SymmetricCellsTakeTheFirstCellsValues) {
  // three cells of two segments; a load on the second cell only is
  // replaced by the unloaded first-cell segment
  Fixture f({1, 1, 2, 2, 3, 3}, {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f});
  f.geo.n_seg_cell = 2;
  f.cards({{4, 0, 1, 1, 100.0f, 0.0f, 0.0f}, {4, 0, 4, 4, 50.0f, 0.0f, 0.0f}});
  f.run_load();
  const cd want[7] = {0, 1000, 0, 1000, 0, 1000, 0};
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(f.z(i), want[i]) << i;
}

struct StopCase {
  const char* name;
  Card card;
  int n_seg_ngf;
  std::string last_line;
};

TEST(Load, Stops) {
  const StopCase cases[] = {
      {"type above 5", {6, 0, 0, 0, 1, 0, 0}, 0,
       blank(10) + "IMPROPER LOAD TYPE CHOOSEN, REQUESTED TYPE IS  6\n"},
      {"absent tag", {0, 7, 0, 0, 1, 0, 0}, 0,
       blank(10) + "LOADING DATA CARD ERROR, NO SEGMENT HAS AN ITAG =    7\n"},
      {"tag 0, range beyond the structure", {0, 0, 5, 8, 1, 0, 0}, 0,
       blank(10) + "LOADING DATA CARD ERROR, NO SEGMENT HAS AN ITAG =    0\n"},
      {"range starting in the file's section", {0, 0, 2, 3, 1, 0, 0}, 2,
       " ERROR - LOADING MAY NOT BE ADDED TO SEGMENTS IN N.G.F. SECTION\n"},
      // a range from segment 0 falls under the same check (0 <= n_seg_ngf)
      {"range from segment 0", {0, 0, 0, 3, 1, 0, 0}, 0,
       " ERROR - LOADING MAY NOT BE ADDED TO SEGMENTS IN N.G.F. SECTION\n"},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f({1, 1, 1, 1}, {0.1f, 0.1f, 0.1f, 0.1f});
    f.geo.n_seg_ngf = c.n_seg_ngf;
    f.geo.first_new_seg = c.n_seg_ngf + 1;
    f.cards({{4, 1, 1, 1, 1, 0, 0}, c.card});
    EXPECT_THROW(f.run_load(), kel::RunStop);
    const std::string& t = f.report.text();
    ASSERT_GE(t.size(), c.last_line.size());
    EXPECT_EQ(t.substr(t.size() - c.last_line.size()), c.last_line);
    // the first card's line was printed before the stop
    EXPECT_NE(t.find(" FIXED IMPEDANCE"), std::string::npos);
  }
}

}  // namespace
