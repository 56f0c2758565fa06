// kelplot --svg: every picture is well-formed, and its curves sit where
// the numbers put them, read back from the SVG coordinates: the Yagi's
// lobe toward +x, a pattern maximum overhead toward +z, the Smith chart
// points at the reflection coefficients, the VSWR highest where the
// mismatch is, and the structure view with every segment and its feed.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "plot/output.hpp"
#include "tests/plot/plot_fixture.hpp"

namespace kel::plot {
namespace {

using namespace kel::plot::testing;
using kel::testing::read_file;

// A strict reader of the XML that the pictures use: a prolog, elements
// with quoted attributes, text with the five named entities and numeric
// references.
struct Element {
  std::string name, text;
  std::map<std::string, std::string> attrs;
  std::vector<Element> children;

  double num(const std::string& a) const {
    auto it = attrs.find(a);
    if (it == attrs.end()) throw std::runtime_error("no attribute " + a + " on " + name);
    return std::strtod(it->second.c_str(), nullptr);
  }
  // The first element below (or at) this one with the id.
  const Element* by_id(const std::string& id) const {
    auto it = attrs.find("id");
    if (it != attrs.end() && it->second == id) return this;
    for (const Element& c : children)
      if (const Element* e = c.by_id(id)) return e;
    return nullptr;
  }
  void all(const std::string& tag, std::vector<const Element*>& out) const {
    if (name == tag) out.push_back(this);
    for (const Element& c : children) c.all(tag, out);
  }
};

class XmlReader {
 public:
  explicit XmlReader(const std::string& s) : s_(s) {}
  Element document() {
    if (s_.compare(0, 5, "<?xml") == 0) {
      const std::size_t e = s_.find("?>");
      if (e == std::string::npos) fail("unclosed prolog");
      at_ = e + 2;
    }
    ws();
    Element root = element();
    ws();
    if (at_ != s_.size()) fail("text after the root element");
    return root;
  }

 private:
  [[noreturn]] void fail(const std::string& why) {
    throw std::runtime_error("XML at offset " + std::to_string(at_) + ": " + why);
  }
  void ws() {
    while (at_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[at_]))) ++at_;
  }
  std::string name() {
    const std::size_t b = at_;
    while (at_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[at_])) || s_[at_] == '-' ||
                               s_[at_] == ':' || s_[at_] == '_'))
      ++at_;
    if (at_ == b) fail("name expected");
    return s_.substr(b, at_ - b);
  }
  std::string chars(char end) {
    std::string o;
    while (at_ < s_.size() && s_[at_] != end) {
      const char c = s_[at_];
      if (c == '<' && end != '<') fail("'<' inside a value");
      if (c == '&') {
        const std::size_t e = s_.find(';', at_);
        if (e == std::string::npos) fail("unfinished entity");
        const std::string ent = s_.substr(at_ + 1, e - at_ - 1);
        static const std::map<std::string, char> named{{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
        if (auto it = named.find(ent); it != named.end()) o += it->second;
        else if (ent.size() > 1 && ent[0] == '#') o += '?';
        else fail("unknown entity &" + ent + ";");
        at_ = e + 1;
        continue;
      }
      o += c;
      ++at_;
    }
    return o;
  }
  Element element() {
    if (s_[at_] != '<') fail("'<' expected");
    ++at_;
    Element e;
    e.name = name();
    for (;;) {
      ws();
      if (at_ >= s_.size()) fail("unclosed tag");
      if (s_.compare(at_, 2, "/>") == 0) {
        at_ += 2;
        return e;
      }
      if (s_[at_] == '>') {
        ++at_;
        break;
      }
      const std::string a = name();
      ws();
      if (s_[at_++] != '=') fail("'=' expected");
      ws();
      const char q = s_[at_++];
      if (q != '"' && q != '\'') fail("quoted value expected");
      if (e.attrs.count(a)) fail("duplicate attribute " + a);
      e.attrs[a] = chars(q);
      ++at_;
    }
    for (;;) {
      e.text += chars('<');
      if (at_ >= s_.size()) fail("unclosed element " + e.name);
      if (s_.compare(at_, 2, "</") == 0) {
        at_ += 2;
        if (name() != e.name) fail("mismatched end tag of " + e.name);
        ws();
        if (s_[at_++] != '>') fail("'>' expected");
        return e;
      }
      e.children.push_back(element());
    }
  }

  const std::string& s_;
  std::size_t at_ = 0;
};

std::vector<std::pair<double, double>> points_of(const Element& e) {
  std::vector<std::pair<double, double>> p;
  std::istringstream in(e.attrs.at("points"));
  for (std::string xy; in >> xy;) {
    const std::size_t c = xy.find(',');
    p.emplace_back(std::strtod(xy.substr(0, c).c_str(), nullptr), std::strtod(xy.substr(c + 1).c_str(), nullptr));
  }
  return p;
}

struct Pictures {
  Scratch dir;
  std::vector<fs::path> files;
  Pictures(const std::string& tag, const ParsedReport& r) : dir(tag), files(write_svg(r, dir.dir())) {}
  Element read(const std::string& file) const {
    const fs::path p = dir.dir() / file;
    EXPECT_TRUE(fs::exists(p)) << file;
    return XmlReader(read_file(p)).document();
  }
};

ParsedReport example(const std::string& deck) {
  Scratch d("svg_" + deck);
  return parse_report(report_of_deck(d.dir(), read_file(examples_dir / (deck + ".deck"))));
}

// Direction of the curve's farthest point from the centre, in degrees
// counterclockwise from the right (+x of the picture), and that distance.
std::pair<double, double> farthest(const Element& svg, const char* curve = "gain-curve") {
  const Element* grid = svg.by_id("polar-grid");
  const Element* c = svg.by_id(curve);
  if (!grid || !c) throw std::runtime_error("no polar grid or curve");
  const double cx = grid->num("cx"), cy = grid->num("cy");
  double best = -1, angle = 0;
  for (auto [x, y] : points_of(*c)) {
    const double r = std::hypot(x - cx, y - cy);
    if (r > best) best = r, angle = std::atan2(cy - y, x - cx) * 180 / 3.14159265358979323846;
  }
  return {angle, best};
}

TEST(Svg, EveryPictureIsWellFormedWithTitleAndAxes) {
  std::vector<std::pair<std::string, ParsedReport>> reports;
  for (const char* name : {"coupling_three_port", "coupling_two_port", "dipole_sweep", "ground_wave", "monopole_screen",
                           "networks", "patch_cube", "receiving_pattern", "sommerfeld_dipole", "wire_on_box"})
    reports.emplace_back(name, parse_report(golden(name)));
  reports.emplace_back("yagi", example("yagi"));
  reports.emplace_back("ngf_dipole", example("ngf_dipole"));
  int count = 0;
  for (const auto& [name, r] : reports) {
    Pictures pics("svg_all_" + name, r);
    EXPECT_FALSE(pics.files.empty()) << name;
    for (const fs::path& f : pics.files) {
      SCOPED_TRACE(f.filename().string());
      Element svg;
      ASSERT_NO_THROW(svg = XmlReader(read_file(f)).document());
      EXPECT_EQ(svg.name, "svg");
      EXPECT_EQ(svg.attrs["xmlns"], "http://www.w3.org/2000/svg");
      ASSERT_NE(svg.by_id("title"), nullptr);
      const std::string stem = f.filename().string();
      const int structure = std::atoi(stem.c_str() + 1);  // files are named sN_...
      ASSERT_GE(structure, 1);
      EXPECT_EQ(svg.by_id("title")->text, r.structures.at(structure - 1).title());
      if (stem.find("_gain") != std::string::npos || stem.find("_impedance") != std::string::npos ||
          stem.find("_vswr") != std::string::npos) {
        ASSERT_NE(svg.by_id("x-label"), nullptr);
        ASSERT_NE(svg.by_id("y-label"), nullptr);
        EXPECT_NE(svg.by_id("y-label")->text.find('('), std::string::npos) << "a unit";
      }
      ++count;
    }
  }
  EXPECT_GT(count, 20);
  // The title is the deck's first comment.
  Pictures y("svg_title", reports[10].second);
  EXPECT_EQ(y.read("s1_structure.svg").by_id("title")->text, "Three-element Yagi at 299.8 MHz.");
}

// The Yagi beams toward +x: in its azimuth cut the lobe points right, and
// the maximum and front-to-back written on it are those of the table.
TEST(Svg, YagiLobeTowardPlusX) {
  const ParsedReport r = example("yagi");
  Pictures pics("svg_yagi", r);
  const Element svg = pics.read("s1_f1_e1_rp1_cut1_polar.svg");
  const auto [angle, radius] = farthest(svg);
  EXPECT_NEAR(angle, 0.0, 1.0);
  EXPECT_GT(radius, 100.0);
  const Table& t = r.table(t_patterns);
  const int g = t.column("gain_total_dB"), phi = t.column("phi_deg");
  double front = 0, back = 0;
  for (std::size_t i = 0; i < t.rows(); ++i) {
    if (t.num(i, phi) == 0) front = t.num(i, g);
    if (t.num(i, phi) == 180) back = t.num(i, g);
  }
  char want[64];
  std::snprintf(want, sizeof want, "maximum %.2f dBi at theta = 90, phi = 0 deg", front);
  EXPECT_EQ(svg.by_id("max-label")->text, want);
  std::snprintf(want, sizeof want, "front-to-back %.2f dB", front - back);
  EXPECT_EQ(svg.by_id("fb-label")->text.substr(0, std::string(want).size()), want);
  // The rectangular plot has its highest total gain at phi = 0 (left end).
  const Element rect = pics.read("s1_f1_e1_rp1_cut1_gain.svg");
  const auto p = points_of(*rect.by_id("gain-total"));
  ASSERT_EQ(p.size(), 37u);
  std::size_t top = 0;
  for (std::size_t i = 0; i < p.size(); ++i)
    if (p[i].second < p[top].second) top = i;
  EXPECT_TRUE(top == 0 || top == 36) << top;
}

// Elevation cuts: theta is measured from +z (up) toward the cut's phi
// (right). The low dipole over ground is strongest overhead; the cube
// lit from theta = 30 scatters most at theta = 90 in the phi = 0 plane,
// and no direction opposite it is in the pattern.
TEST(Svg, ElevationCutsMeasureThetaFromTheZenith) {
  {
    Pictures pics("svg_som", parse_report(golden("sommerfeld_dipole")));
    EXPECT_NEAR(farthest(pics.read("s1_f1_e1_rp1_cut1_polar.svg")).first, 90.0, 1.0);
  }
  Pictures pics("svg_cube", parse_report(golden("patch_cube")));
  const Element svg = pics.read("s1_f1_e1_rp1_cut1_polar.svg");
  EXPECT_NEAR(farthest(svg).first, 0.0, 1.0);
  EXPECT_EQ(svg.by_id("fb-label")->text, "front-to-back: the pattern has no direction opposite the maximum");
}

// Values printed as asterisks leave their points out of the pictures
// instead of putting "nan" into them.
TEST(Svg, UnprintedValuesAreLeftOut) {
  std::string cube = golden("patch_cube");
  const std::string row = "   90.00     0.00      -5.27  -11.12   -4.27";
  const std::size_t at = cube.find(row);
  ASSERT_NE(at, std::string::npos);
  cube.replace(at + row.size() - 8, 8, std::string(8, '*'));
  std::string sweep = golden("dipole_sweep");
  const std::size_t z = sweep.find(" 8.34201E+01 4.74163E+01");
  ASSERT_NE(z, std::string::npos);
  sweep.replace(z, 24, std::string(24, '*'));
  for (const std::string& text : {cube, sweep}) {
    Pictures pics("svg_stars", parse_report(text));
    for (const fs::path& f : pics.files) {
      const std::string svg = read_file(f);
      EXPECT_EQ(svg.find("nan"), std::string::npos) << f.filename();
      EXPECT_NO_THROW(XmlReader(svg).document()) << f.filename();
    }
    if (text == cube) EXPECT_EQ(points_of(*pics.read("s1_f1_e1_rp1_cut1_polar.svg").by_id("gain-curve")).size(), 2u);
    else EXPECT_EQ(points_of(*pics.read("s1_sweep_tag1_seg5_smith.svg").by_id("smith-curve")).size(), 2u);
  }
}

// The points of the Smith chart are the reflection coefficients of the
// sweep against z0: 280 MHz, Z = 68.1347 - j16.2327 ohm, gives
// G = (18.1347 - j16.2327) / (118.1347 - j16.2327)
//   = (2405.85 - j1623.27) / 14219.32 = 0.16920 - j0.11416.
TEST(Svg, SmithChartAndVswrFollowTheImpedances) {
  const ParsedReport r = parse_report(golden("dipole_sweep"));
  Pictures pics("svg_smith", r);
  const Element smith = pics.read("s1_sweep_tag1_seg5_smith.svg");
  const Element* unit = smith.by_id("smith-outline");
  ASSERT_NE(unit, nullptr);
  const double cx = unit->num("cx"), cy = unit->num("cy"), R = unit->num("r");
  const auto p = points_of(*smith.by_id("smith-curve"));
  ASSERT_EQ(p.size(), 3u);
  EXPECT_NEAR((p[0].first - cx) / R, 0.16920, 2e-4);
  EXPECT_NEAR((cy - p[0].second) / R, -0.11416, 2e-4);
  for (std::size_t k = 0; k < 3; ++k) {
    const Table& t = r.table(t_input);
    const std::complex<double> z(t.num(k, t.column("Z_re_ohm")), t.num(k, t.column("Z_im_ohm")));
    const std::complex<double> g = (z - 50.0) / (z + 50.0);
    EXPECT_NEAR(std::hypot(p[k].first - cx, p[k].second - cy) / R, std::abs(g), 2e-4);
  }
  // VSWR 1.51, 1.64 (300 MHz) and 4.71 (320 MHz): the last point is the
  // highest on the picture, the first the lowest.
  const auto v = points_of(*pics.read("s1_sweep_tag1_seg5_vswr.svg").by_id("vswr"));
  ASSERT_EQ(v.size(), 3u);
  EXPECT_GT(v[0].second, v[1].second);
  EXPECT_GT(v[1].second, v[2].second);
  EXPECT_LT(v[0].first, v[2].first);
  const auto rx = points_of(*pics.read("s1_sweep_tag1_seg5_impedance.svg").by_id("reactance"));
  EXPECT_GT(rx[0].second, rx[2].second);  // -16 ohm below +110 ohm
}

// The structure view draws every segment, a patch outline per patch and
// a mark on each feed; after NX each structure has its own view.
TEST(Svg, StructureViewWithFeeds) {
  const ParsedReport y = example("yagi");
  Pictures pics("svg_struct", y);
  const Element svg = pics.read("s1_structure.svg");
  std::vector<const Element*> lines, feeds;
  svg.by_id("segments")->all("line", lines);
  svg.by_id("feeds")->all("circle", feeds);
  EXPECT_EQ(lines.size(), 63u);
  ASSERT_EQ(feeds.size(), 1u);
  // The feed is drawn at the centre of segment 32, the middle of the
  // driven element.
  const double fx = feeds[0]->num("cx"), fy = feeds[0]->num("cy");
  const Element& s32 = *lines[31];
  EXPECT_NEAR(fx, (s32.num("x1") + s32.num("x2")) / 2, 0.02);
  EXPECT_NEAR(fy, (s32.num("y1") + s32.num("y2")) / 2, 0.02);

  Pictures cube("svg_struct_cube", parse_report(golden("wire_on_box")));
  std::vector<const Element*> plates;
  const Element box = cube.read("s1_structure.svg");
  box.by_id("patches")->all("polygon", plates);
  EXPECT_EQ(plates.size(), 17u);

  Pictures nx("svg_struct_nx", example("ngf_dipole"));
  std::vector<const Element*> l1, l2;
  nx.read("s1_structure.svg").by_id("segments")->all("line", l1);
  nx.read("s2_structure.svg").by_id("segments")->all("line", l2);
  EXPECT_EQ(l1.size(), 9u);
  EXPECT_EQ(l2.size(), 14u);
}

}  // namespace
}  // namespace kel::plot
