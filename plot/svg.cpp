// SVG pictures of a report: polar and rectangular cuts of every pattern,
// impedance, VSWR and Smith chart of every frequency sweep, and an
// isometric view of each structure with its feeds. Each picture is a
// self-contained file with the deck's first comment as its title.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>
#include <tuple>

#include "plot/output.hpp"

namespace kel::plot {

namespace {

constexpr double pi = 3.14159265358979323846;
// Multiplying by this turns degrees into radians; the report's angles stay in degrees until a sine
// or cosine is taken.
constexpr double deg = pi / 180;

// Makes text fit for XML content and for quoted attributes. Control characters, including tabs and
// newlines, are dropped. The cast matters where char is signed: without it the bytes of UTF-8
// sequences would compare below 0x20 and vanish.
std::string esc(const std::string& s) {
  std::string o;
  for (char c : s) {
    switch (c) {
      case '&': o += "&amp;"; break;
      case '<': o += "&lt;"; break;
      case '>': o += "&gt;"; break;
      case '"': o += "&quot;"; break;
      case '\'': o += "&apos;"; break;
      default:
        if (static_cast<unsigned char>(c) >= 0x20) o += c;
    }
  }
  return o;
}

// Formats canvas coordinates. to_chars ignores the locale, so the decimal separator is a point, as
// SVG requires; a comma would split one coordinate into two.
std::string num(double v, int d = 2) {
  char b[48];
  const auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::fixed, d);
  return std::string(b, r.ptr);
}

// One picture being drawn.
class Svg {
 public:
  // Opens the document and draws the white background first, because SVG paints in document order
  // and later shapes must lie on top. With an empty title the title element holds the subtitle
  // alone, without the dash.
  Svg(int w, int h, const std::string& title, const std::string& subtitle) : w_(w), h_(h) {
    out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
           std::to_string(w) + "\" height=\"" + std::to_string(h) + "\" viewBox=\"0 0 " + std::to_string(w) + " " +
           std::to_string(h) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    out_ += "<title>" + esc(title.empty() ? subtitle : title + " - " + subtitle) + "</title>\n";
    out_ += "<rect x=\"0\" y=\"0\" width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) +
            "\" fill=\"white\"/>\n";
    text(w / 2.0, 20, title, "middle", "font-size=\"14\" font-weight=\"bold\" id=\"title\"");
    text(w / 2.0, 38, subtitle, "middle", "id=\"subtitle\"");
  }
  int width() const { return w_; }
  int height() const { return h_; }

  // Appends markup unescaped, so the caller must pass well-formed SVG and close the groups it
  // opens.
  void raw(const std::string& s) { out_ += s; }
  void line(double x1, double y1, double x2, double y2, const std::string& style) {
    out_ += "<line x1=\"" + num(x1) + "\" y1=\"" + num(y1) + "\" x2=\"" + num(x2) + "\" y2=\"" + num(y2) + "\" " +
            style + "/>\n";
  }
  void circle(double cx, double cy, double r, const std::string& style) {
    out_ += "<circle cx=\"" + num(cx) + "\" cy=\"" + num(cy) + "\" r=\"" + num(r) + "\" " + style + "/>\n";
  }
  // Only t is escaped; `extra` goes into the tag as it stands and must be valid attributes.
  void text(double x, double y, const std::string& t, const char* anchor = "start", const std::string& extra = "") {
    out_ += "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" text-anchor=\"" + anchor + "\"" +
            (extra.empty() ? "" : " " + extra) + ">" + esc(t) + "</text>\n";
  }
  // An empty list draws nothing. A closed shape becomes a polygon, which joins the last point to
  // the first by itself.
  void polyline(const std::vector<std::pair<double, double>>& p, const std::string& style, bool closed = false) {
    if (p.empty()) return;
    out_ += closed ? "<polygon points=\"" : "<polyline points=\"";
    for (std::size_t i = 0; i < p.size(); ++i) out_ += (i ? " " : "") + num(p[i].first) + "," + num(p[i].second);
    out_ += "\" " + style + "/>\n";
  }

  // Call once, as the last step: it appends the closing tag to the buffer. The stream is tested
  // after close() so that a failure while flushing is caught too, and the path is added to
  // `written` only when the file was written completely.
  void save(const std::filesystem::path& p, std::vector<std::filesystem::path>& written) {
    out_ += "</svg>\n";
    std::ofstream f(p, std::ios::binary);
    f << out_;
    f.close();
    if (!f) throw std::runtime_error("cannot write " + p.string());
    written.push_back(p);
  }

 private:
  int w_, h_;
  std::string out_;
};

// Ticks of an axis from lo to hi: about n steps of 1, 2 or 5 times a power
// of ten.
std::vector<double> ticks(double lo, double hi, int n = 6) {
  std::vector<double> t;
  // Written as a negation so that NaN limits also end here instead of reaching the logarithm.
  if (!(hi > lo)) return {lo};
  // For 0 to 100 with n = 6 the raw step is 16.67 and p is 10; the first multiple that reaches it
  // is 2, so the step is 20 and the ticks are 0, 20, 40, 60, 80 and 100.
  const double raw = (hi - lo) / n, p = std::pow(10.0, std::floor(std::log10(raw)));
  double step = p;
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * p >= raw) {
      step = m * p;
      break;
    }
  // The 1e-9 tolerances keep a tick that rounding has pushed just past either end. Values that
  // should be zero but carry an accumulated residue are set to 0, or the label would show
  // something like 1e-17.
  for (double v = std::ceil(lo / step - 1e-9) * step; v <= hi + step * 1e-9; v += step)
    t.push_back(std::fabs(v) < step * 1e-9 ? 0.0 : v);
  return t;
}

std::string tick_label(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", v);
  return b;
}

// Axes and grid of a rectangular plot; maps data to the canvas.
struct Frame {
  double x0, y0, x1, y1;  // plot area on the canvas
  double lo_x, hi_x, lo_y, hi_y;
  // Needs hi_x different from lo_x; range_of widens constant data for this reason. Unlike Y, it
  // does not clamp.
  double X(double x) const { return x0 + (x - lo_x) / (hi_x - lo_x) * (x1 - x0); }
  // Canvas y grows downward, so the value is subtracted from the bottom edge y1. Clamping puts
  // values outside the scale on the edge of the plot area: on a scale of -30 to 10, a gain of -55
  // is drawn at -30.
  double Y(double y) const {
    y = std::clamp(y, lo_y, hi_y);
    return y1 - (y - lo_y) / (hi_y - lo_y) * (y1 - y0);
  }

  // Draws the grid before any curve, so call it first. The y label is rotated about its own anchor
  // point, which is why the same coordinates appear in both the position and the transform.
  void draw(Svg& s, const std::string& xlabel, const std::string& ylabel) const {
    for (double t : ticks(lo_x, hi_x)) {
      s.line(X(t), y0, X(t), y1, "stroke=\"#ddd\"");
      s.text(X(t), y1 + 16, tick_label(t), "middle");
    }
    for (double t : ticks(lo_y, hi_y)) {
      s.line(x0, Y(t), x1, Y(t), "stroke=\"#ddd\"");
      s.text(x0 - 6, Y(t) + 4, tick_label(t), "end");
    }
    s.raw("<rect x=\"" + num(x0) + "\" y=\"" + num(y0) + "\" width=\"" + num(x1 - x0) + "\" height=\"" +
          num(y1 - y0) + "\" fill=\"none\" stroke=\"black\" id=\"plot-area\"/>\n");
    s.text((x0 + x1) / 2, y1 + 36, xlabel, "middle", "id=\"x-label\"");
    s.text(16, (y0 + y1) / 2, ylabel, "middle",
           "id=\"y-label\" transform=\"rotate(-90 16 " + num((y0 + y1) / 2) + ")\"");
  }
};

// Limits of the finite values, fit for use as Frame bounds. Without a finite value it returns 0 to
// 1. Constant data is widened by a tenth of its size but by at least 1: all 50 gives 45 to 55, all
// 0.3 gives -0.7 to 1.3. Otherwise Frame would divide by zero.
std::pair<double, double> range_of(const std::vector<double>& v) {
  double lo = INFINITY, hi = -INFINITY;
  for (double x : v)
    if (std::isfinite(x)) {
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
  if (!(lo <= hi)) return {0, 1};
  if (hi - lo < 1e-12) {
    const double pad = std::max(std::fabs(lo) * 0.1, 1.0);
    return {lo - pad, hi + pad};
  }
  return {lo, hi};
}

std::string subtitle_of(int structure, int freq, double mhz) {
  char b[96];
  std::snprintf(b, sizeof b, "structure %d, frequency %d: %g MHz", structure, freq, mhz);
  return b;
}

// Returns a reference, either into the report or to a static empty string, so the report must
// outlive its use. A structure that is not listed, or has no comments, gets the empty title.
const std::string& title_of(const ParsedReport& r, int structure) {
  static const std::string none;
  for (const StructureInfo& s : r.structures)
    if (s.index == structure) return s.comments.empty() ? none : s.comments.front();
  return none;
}

// ---- patterns ----

struct Direction {
  // Angles are in degrees. gain is the total and is finite once patterns() has filtered the rows;
  // gain_a and gain_b may be NaN.
  double theta, phi, gain, gain_a, gain_b;
};

struct Cut {
  bool azimuth;   // phi varies at fixed theta; otherwise theta varies at fixed phi
  double fixed;   // the fixed angle, degrees
  std::vector<Direction> points;
};

struct Unit {
  double x, y, z;
};

// Theta is measured from +z and phi from +x toward +y. Comparing unit vectors avoids the ambiguity
// of angle pairs, where theta = 90, phi = 270 and theta = -90, phi = 90 name the same direction.
Unit unit_of(const Direction& d) {
  return {std::sin(d.theta * deg) * std::cos(d.phi * deg), std::sin(d.theta * deg) * std::sin(d.phi * deg),
          std::cos(d.theta * deg)};
}

// Splits a pattern into curves. When every direction shares one theta, the whole list is a single
// azimuth cut. Otherwise each run of consecutive directions with equal phi becomes an elevation
// cut, so the rows must arrive with theta varying fastest. An empty list gives no cuts, since
// dirs.front() is read only inside the loop or after the size test.
std::vector<Cut> cuts_of(const std::vector<Direction>& dirs) {
  std::vector<Cut> cuts;
  bool one_theta = true;
  for (const Direction& d : dirs)
    if (d.theta != dirs.front().theta) one_theta = false;
  if (one_theta && dirs.size() > 1) {
    cuts.push_back({true, dirs.front().theta, dirs});
    return cuts;
  }
  for (const Direction& d : dirs) {
    if (cuts.empty() || cuts.back().fixed != d.phi) cuts.push_back({false, d.phi, {}});
    cuts.back().points.push_back(d);
  }
  // A single point makes no curve. Cuts are numbered after this step, so dropped ones leave no
  // gaps in the file names.
  std::erase_if(cuts, [](const Cut& c) { return c.points.size() < 2; });
  return cuts;
}

// Floor and top of the radial gain scale: 40 dB below a top rounded up to
// 5 dB.
std::pair<double, double> gain_scale(const Cut& c) {
  double mx = -INFINITY;
  for (const Direction& d : c.points)
    if (std::isfinite(d.gain)) mx = std::max(mx, d.gain);
  // Keeps the scale finite when the cut has no usable gain: top becomes -900 and the floor -940.
  if (!std::isfinite(mx) || mx < -900) mx = -900;  // no field anywhere
  // A maximum of 7.3 gives a top of 10 and a floor of -30. The small subtraction keeps 10 at 10
  // when rounding has left it a hair above.
  const double top = std::ceil(mx / 5 - 1e-9) * 5;
  return {top - 40, top};
}

// Draws one cut on a polar grid and labels its maximum and front-to-back ratio. `all` holds the
// directions of the whole pattern, not just the cut, because the point opposite the maximum often
// lies in another cut. units[i] must be the vector of all[i].
void polar_cut(const ParsedReport& r, const PatternInfo& p, const Cut& c, const std::vector<Direction>& all, const std::vector<Unit>& units, const std::filesystem::path& file,
               std::vector<std::filesystem::path>& written) {
  const std::string angle = c.azimuth ? "phi" : "theta";
  char sub[160];
  std::snprintf(sub, sizeof sub, "%s, pattern %d: %s cut at %s = %g deg, total %s gain (dBi)",
                subtitle_of(p.structure, p.frequency, p.mhz).c_str(), p.pattern,
                c.azimuth ? "azimuth" : "elevation", c.azimuth ? "theta" : "phi", c.fixed,
                p.directive ? "directive" : "power");
  Svg s(640, 700, title_of(r, p.structure), sub);
  const double cx = 320, cy = 360, R = 250;
  const auto [lo, hi] = gain_scale(c);
  // Linear in dB: with a floor of -30 and a top of 10, a gain of 0 lies at 0.75 R = 187.5.
  // Anything below the floor falls on the centre.
  auto radius = [&](double g) { return R * std::clamp((g - lo) / (hi - lo), 0.0, 1.0); };
  // Screen direction of a cut angle: azimuth from +x toward +y (up);
  // elevation from +z (up) toward the cut's phi direction (right).
  auto at = [&](double a, double rr) {
    return c.azimuth ? std::make_pair(cx + rr * std::cos(a * deg), cy - rr * std::sin(a * deg))
                     : std::make_pair(cx + rr * std::sin(a * deg), cy - rr * std::cos(a * deg));
  };
  // The 40 dB range gives rings every 10 dB. The first has radius zero and serves only to label
  // the floor at the centre; the last is the outer edge, which carries the id.
  for (int k = 0; k <= 4; ++k) {
    const double g = lo + k * 10;
    s.circle(cx, cy, radius(g), std::string("fill=\"none\" stroke=\"#ccc\"") + (k == 4 ? " id=\"polar-grid\"" : ""));
    s.text(cx + 4, cy - radius(g) - 2, tick_label(g) + " dBi", "start", "font-size=\"10\" fill=\"#666\"");
  }
  for (int a = 0; a < 360; a += 30) {
    const auto [x, y] = at(a, R);
    s.line(cx, cy, x, y, "stroke=\"#ccc\"");
    const auto [lx, ly] = at(a, R + 16);
    s.text(lx, ly + 4, angle + "=" + std::to_string(a), "middle", "font-size=\"10\"");
  }
  if (c.azimuth) {
    s.text(cx + R + 6, cy + 22, "+x", "start", "font-weight=\"bold\"");
    s.text(cx + 34, cy - R - 20, "+y", "start", "font-weight=\"bold\"");
  } else {
    s.text(cx + 40, cy - R - 20, "+z", "start", "font-weight=\"bold\"");
  }
  std::vector<std::pair<double, double>> pts;
  const double a0 = c.azimuth ? c.points.front().phi : c.points.front().theta;
  const double a1 = c.azimuth ? c.points.back().phi : c.points.back().theta;
  for (const Direction& d : c.points) pts.push_back(at(c.azimuth ? d.phi : d.theta, radius(d.gain)));
  // The curve is closed only when the first and last angles are a full turn apart, as in 0 to 360.
  // A cut from 0 to 180 stays open instead of gaining a false chord across the plot.
  const bool closed = std::fabs(std::fabs(a1 - a0) - 360) < 1e-6;
  s.polyline(pts, "fill=\"none\" stroke=\"#c00\" stroke-width=\"2\" id=\"gain-curve\"", closed);
  // The maximum of the cut and the gain of the opposite direction.
  std::size_t best = 0;
  // The strict comparison keeps the first of several equal maxima.
  for (std::size_t i = 0; i < c.points.size(); ++i)
    if (c.points[i].gain > c.points[best].gain) best = i;
  const Direction& m = c.points[best];
  const auto [mx, my] = pts[best];
  s.circle(mx, my, 4, "fill=\"#c00\" id=\"maximum\"");
  char b[200];
  std::snprintf(b, sizeof b, "maximum %.2f dBi at theta = %g, phi = %g deg", m.gain, m.theta, m.phi);
  s.text(20, 660, b, "start", "id=\"max-label\"");
  const Direction* back = nullptr;
  const Unit u = unit_of(m);
  // Opposite unit vectors have a dot product of -1; the tolerance admits directions within about
  // 0.003 degrees of exactly opposite. If several match, as at a pole where all phi coincide, the
  // last one is used.
  for (std::size_t i = 0; i < all.size(); ++i)
    if (units[i].x * u.x + units[i].y * u.y + units[i].z * u.z < -1 + 1e-9) back = &all[i];
  if (back) std::snprintf(b, sizeof b, "front-to-back %.2f dB (%.2f dBi at theta = %g, phi = %g deg)", m.gain - back->gain,
                          back->gain, back->theta, back->phi);
  else std::snprintf(b, sizeof b, "front-to-back: the pattern has no direction opposite the maximum");
  s.text(20, 680, b, "start", "id=\"fb-label\"");
  s.save(file, written);
}

// Draws the same cut as gain against angle, with the total and its two components on one scale.
// The scale comes from the total gain alone, so component values below its floor run along the
// bottom edge.
void rect_cut(const ParsedReport& r, const PatternInfo& p, const Cut& c, const std::filesystem::path& file,
              std::vector<std::filesystem::path>& written) {
  char sub[160];
  std::snprintf(sub, sizeof sub, "%s, pattern %d: gain against %s at %s = %g deg",
                subtitle_of(p.structure, p.frequency, p.mhz).c_str(), p.pattern, c.azimuth ? "phi" : "theta",
                c.azimuth ? "theta" : "phi", c.fixed);
  Svg s(760, 480, title_of(r, p.structure), sub);
  std::vector<double> xs;
  for (const Direction& d : c.points) xs.push_back(c.azimuth ? d.phi : d.theta);
  const auto [lx, hx] = range_of(xs);
  const auto [lo, hi] = gain_scale(c);
  const Frame f{70, 60, 600, 420, lx, hx, lo, hi};
  f.draw(s, std::string(c.azimuth ? "phi" : "theta") + " (deg)", std::string(p.directive ? "directive" : "power") +
                                                                     " gain (dBi)");
  const char* a_name = p.vert_hor ? "vertical" : "major axis";
  const char* b_name = p.vert_hor ? "horizontal" : "minor axis";
  // A pointer to member selects which gain a curve plots, so one loop draws all three together
  // with their legend entries right of the plot area.
  struct Curve {
    double Direction::*g;
    const char* name;
    const char* style;
    const char* id;
  } curves[] = {{&Direction::gain, "total", "stroke=\"#c00\" stroke-width=\"2\"", "gain-total"},
                {&Direction::gain_a, a_name, "stroke=\"#06c\" stroke-dasharray=\"6 3\"", "gain-a"},
                {&Direction::gain_b, b_name, "stroke=\"#090\" stroke-dasharray=\"2 3\"", "gain-b"}};
  double ly = 80;
  for (const Curve& cv : curves) {
    std::vector<std::pair<double, double>> pts;
    // Values the report did not print are left out, and the line joins their neighbours directly.
    // xs and c.points share the index.
    for (std::size_t i = 0; i < c.points.size(); ++i)
      if (std::isfinite(c.points[i].*cv.g)) pts.emplace_back(f.X(xs[i]), f.Y(c.points[i].*cv.g));
    s.polyline(pts, std::string("fill=\"none\" ") + cv.style + " id=\"" + cv.id + "\"");
    s.line(615, ly - 4, 645, ly - 4, cv.style);
    s.text(650, ly, cv.name);
    ly += 18;
  }
  s.save(file, written);
}

void patterns(const ParsedReport& r, const std::filesystem::path& dir, std::vector<std::filesystem::path>& written) {
  const Table& t = r.table(t_patterns);
  if (t.empty()) return;
  const int th = t.column("theta_deg"), ph = t.column("phi_deg"), g = t.column("gain_total_dB"),
            ga = t.column("gain_a_dB"), gb = t.column("gain_b_dB");
  for (const PatternInfo& p : r.patterns) {
    std::vector<Direction> dirs;
    // A direction whose angles or total gain the report did not print is
    // not drawn.
    for (std::size_t i = p.first_row; i < p.first_row + p.rows; ++i)
      if (std::isfinite(t.num(i, th)) && std::isfinite(t.num(i, ph)) && std::isfinite(t.num(i, g)))
        dirs.push_back({t.num(i, th), t.num(i, ph), t.num(i, g), t.num(i, ga), t.num(i, gb)});
    std::vector<Unit> units;
    // Computed once per pattern, because each cut searches all directions for the one opposite its
    // maximum.
    for (const Direction& d : dirs) units.push_back(unit_of(d));
    const std::vector<Cut> cuts = cuts_of(dirs);
    for (std::size_t k = 0; k < cuts.size(); ++k) {
      // Structure, frequency, solution, pattern and cut all go into the name; without any one of
      // them, pictures from the same run could overwrite each other.
      const std::string stem = "s" + std::to_string(p.structure) + "_f" + std::to_string(p.frequency) + "_e" +
                               std::to_string(p.solution) + "_rp" + std::to_string(p.pattern) + "_cut" +
                               std::to_string(k + 1);
      polar_cut(r, p, cuts[k], dirs, units, dir / (stem + "_polar.svg"), written);
      rect_cut(r, p, cuts[k], dir / (stem + "_gain.svg"), written);
    }
  }
}

// ---- frequency sweeps ----

struct SweepPoint {
  double mhz;
  std::complex<double> z;
  double vswr;
};

// Writes the three pictures of one source. pts must not be empty, since the Smith chart labels its
// first and last points; sweeps() passes at least two, all with finite impedance, while vswr may
// still be NaN.
void sweep_pictures(const ParsedReport& r, int structure, const std::string& source, const std::string& label,
                    const std::vector<SweepPoint>& pts, const std::filesystem::path& dir,
                    std::vector<std::filesystem::path>& written) {
  const std::string title = title_of(r, structure);
  const std::string stem = "s" + std::to_string(structure) + "_sweep_" + source;
  std::vector<double> f, zr, zx, vs;
  for (const SweepPoint& p : pts) {
    f.push_back(p.mhz);
    zr.push_back(p.z.real());
    zx.push_back(p.z.imag());
    vs.push_back(p.vswr);
  }
  const auto [lf, hf] = range_of(f);
  const std::string sub = "structure " + std::to_string(structure) + ", source " + label;
  {
    Svg s(760, 480, title, sub + ": input impedance");
    // Resistance and reactance share one axis, so its range must cover both.
    std::vector<double> both = zr;
    both.insert(both.end(), zx.begin(), zx.end());
    auto [lo, hi] = range_of(both);
    const Frame fr{80, 60, 600, 420, lf, hf, lo, hi};
    fr.draw(s, "frequency (MHz)", "impedance (ohm)");
    // The zero line is drawn only when zero lies inside the range; Frame::Y would otherwise clamp
    // it onto an edge and show a wrong level.
    if (lo < 0 && hi > 0) s.line(fr.x0, fr.Y(0), fr.x1, fr.Y(0), "stroke=\"#888\"");
    std::vector<std::pair<double, double>> a, b;
    for (std::size_t i = 0; i < f.size(); ++i) {
      a.emplace_back(fr.X(f[i]), fr.Y(zr[i]));
      b.emplace_back(fr.X(f[i]), fr.Y(zx[i]));
    }
    s.polyline(a, "fill=\"none\" stroke=\"#c00\" stroke-width=\"2\" id=\"resistance\"");
    s.polyline(b, "fill=\"none\" stroke=\"#06c\" stroke-width=\"2\" stroke-dasharray=\"6 3\" id=\"reactance\"");
    s.line(615, 76, 645, 76, "stroke=\"#c00\" stroke-width=\"2\"");
    s.text(650, 80, "R (ohm)");
    s.line(615, 94, 645, 94, "stroke=\"#06c\" stroke-width=\"2\" stroke-dasharray=\"6 3\"");
    s.text(650, 98, "X (ohm)");
    s.save(dir / (stem + "_impedance.svg"), written);
  }
  {
    Svg s(760, 480, title, sub + ": VSWR for " + tick_label(r.z0_ohm) + " ohm");
    double top = 1;
    for (double v : vs)
      if (std::isfinite(v)) top = std::max(top, v);
    // The axis starts at 1, the lowest possible VSWR of a passive load, and ends at the next whole
    // number, 20 at most: a peak of 3.2 gives 4. A perfect match throughout would leave no height,
    // hence the minimum of 2.
    top = std::min(std::ceil(top), 20.0);
    if (top <= 1) top = 2;
    const Frame fr{80, 60, 600, 420, lf, hf, 1, top};
    fr.draw(s, "frequency (MHz)", "VSWR (" + tick_label(r.z0_ohm) + " ohm)");
    std::vector<std::pair<double, double>> a;
    // A VSWR without a finite value is drawn at the top of the axis, so a total mismatch shows as
    // a peak, not a gap.
    for (std::size_t i = 0; i < f.size(); ++i) a.emplace_back(fr.X(f[i]), fr.Y(std::isfinite(vs[i]) ? vs[i] : top));
    s.polyline(a, "fill=\"none\" stroke=\"#c00\" stroke-width=\"2\" id=\"vswr\"");
    if (top == 20.0) s.text(610, 70, "clipped at 20", "start", "font-size=\"10\"");
    s.save(dir / (stem + "_vswr.svg"), written);
  }
  {
    Svg s(640, 700, title, sub + ": Smith chart for " + tick_label(r.z0_ohm) + " ohm");
    const double cx = 320, cy = 360, R = 260;
    // Reactance circles reach far outside the chart, so the grid is clipped to the unit circle.
    // The curve is drawn after the group and is not clipped; a reflection magnitude above 1
    // therefore stays visible outside the outline.
    s.raw("<defs><clipPath id=\"unit\"><circle cx=\"" + num(cx) + "\" cy=\"" + num(cy) + "\" r=\"" + num(R) +
          "\"/></clipPath></defs>\n");
    s.circle(cx, cy, R, "fill=\"none\" stroke=\"black\" id=\"smith-outline\"");
    s.line(cx - R, cy, cx + R, cy, "stroke=\"#999\"");
    s.raw("<g clip-path=\"url(#unit)\" fill=\"none\" stroke=\"#bbb\">\n");
    for (double rr : {0.2, 0.5, 1.0, 2.0, 5.0}) {  // constant resistance: centre rr/(1+rr), radius 1/(1+rr)
      // The empty style lets the circle inherit fill and stroke from the group. For rr = 1 the
      // centre lies at R / 2 and the circle passes through the middle of the chart.
      s.circle(cx + R * rr / (1 + rr), cy, R / (1 + rr), "");
      // The label sits where the circle crosses the real axis on its left side, at (rr - 1) / (rr
      // + 1): for rr = 2 that is a third of the radius right of the centre.
      s.text(cx + R * (rr - 1) / (rr + 1) + 2, cy - 3, tick_label(rr), "start", "font-size=\"9\" fill=\"#666\" stroke=\"none\"");
    }
    for (double x : {0.2, 0.5, 1.0, 2.0, 5.0}) {  // constant reactance: centre (1, ±1/x), radius 1/x
      s.circle(cx + R, cy - R / x, R / x, "");
      s.circle(cx + R, cy + R / x, R / x, "");
    }
    s.raw("</g>\n");
    std::vector<std::pair<double, double>> a;
    for (const SweepPoint& p : pts) {
      const std::complex<double> g = (p.z - r.z0_ohm) / (p.z + r.z0_ohm);
      // The imaginary part is subtracted because canvas y grows downward; inductive impedances
      // thus land in the upper half.
      a.emplace_back(cx + R * g.real(), cy - R * g.imag());
    }
    s.polyline(a, "fill=\"none\" stroke=\"#c00\" stroke-width=\"2\" id=\"smith-curve\"");
    for (std::size_t i = 0; i < a.size(); ++i) s.circle(a[i].first, a[i].second, 3, "fill=\"#c00\"");
    s.text(a.front().first + 6, a.front().second - 6, tick_label(pts.front().mhz) + " MHz", "start", "font-size=\"10\"");
    s.text(a.back().first + 6, a.back().second - 6, tick_label(pts.back().mhz) + " MHz", "start", "font-size=\"10\"");
    s.text(20, 665, "reflection coefficient of Z against " + tick_label(r.z0_ohm) + " ohm;");
    s.text(20, 683, "circles of normalised resistance and reactance 0.2, 0.5, 1, 2, 5");
    s.save(dir / (stem + "_smith.svg"), written);
  }
}

// Groups the input rows by source and draws those that form a frequency sweep. The source text is
// part of the key, so two kinds of source on the same segment stay separate.
void sweeps(const ParsedReport& r, const std::filesystem::path& dir, std::vector<std::filesystem::path>& written) {
  const Table& t = r.table(t_input);
  if (t.empty()) return;
  const int st = t.column("structure"), fi = t.column("frequency_index"), fm = t.column("frequency_MHz"),
            tag = t.column("tag"), seg = t.column("segment"), src = t.column("source"), zr = t.column("Z_re_ohm"),
            zx = t.column("Z_im_ohm"), vs = t.column("vswr");
  // Rows of each source, in frequency order; a source solved more than once
  // at one frequency is not a sweep.
  std::map<std::tuple<int, int, int, std::string>, std::vector<std::size_t>> by_source;
  for (std::size_t i = 0; i < t.rows(); ++i)
    by_source[{static_cast<int>(t.num(i, st)), static_cast<int>(t.num(i, tag)), static_cast<int>(t.num(i, seg)),
               t.text(i, src)}]
        .push_back(i);
  for (const auto& [key, rows] : by_source) {
    std::vector<SweepPoint> pts;
    bool sweep = rows.size() >= 2;
    for (std::size_t k = 0; k < rows.size() && sweep; ++k) {
      // Compares neighbouring rows only, which suffices when rows stand in frequency order.
      // Frequency indices 1, 2, 3 form a sweep; 1, 1, 2 do not, and the source is then skipped
      // entirely.
      if (k > 0 && t.num(rows[k], fi) == t.num(rows[k - 1], fi)) sweep = false;
      const std::complex<double> z(t.num(rows[k], zr), t.num(rows[k], zx));
      if (!std::isfinite(z.real()) || !std::isfinite(z.imag())) continue;  // not printed
      pts.push_back({t.num(rows[k], fm), z, t.num(rows[k], vs)});
    }
    // Tested again because unprinted impedances may have left fewer than two points.
    if (!sweep || pts.size() < 2) continue;
    const auto& [s, tg, sg, kind] = key;
    const std::string name = "tag" + std::to_string(tg) + "_seg" + std::to_string(sg) + (kind == "slope" ? "_slope" : "");
    const std::string label = "tag " + std::to_string(tg) + ", segment " + std::to_string(sg) +
                              (kind == "slope" ? " (slope source)" : "");
    sweep_pictures(r, s, name, label, pts, dir, written);
  }
}

// ---- structure ----

void structure_view(const ParsedReport& r, int structure, const std::filesystem::path& file,
                    std::vector<std::filesystem::path>& written) {
  struct P3 {
    double x, y, z;
  };
  std::vector<std::pair<P3, P3>> wires;
  std::vector<std::vector<P3>> plates;
  // Segment centres by number, used to place the feed marks. Segments skipped for missing values
  // are absent.
  std::map<int, P3> centres;
  const Table& sg = r.table(t_segments);
  {
    const int st = sg.column("structure"), n = sg.column("segment"), x = sg.column("x_m"), y = sg.column("y_m"),
              z = sg.column("z_m"), l = sg.column("length_m"), al = sg.column("alpha_deg"), be = sg.column("beta_deg");
    for (std::size_t i = 0; i < sg.rows(); ++i) {
      if (sg.num(i, st) != structure) continue;
      const P3 c{sg.num(i, x), sg.num(i, y), sg.num(i, z)};
      // One NaN or infinite term makes the sum non-finite, so a single test covers all six values.
      if (!std::isfinite(c.x + c.y + c.z + sg.num(i, l) + sg.num(i, al) + sg.num(i, be))) continue;
      const double h = sg.num(i, l) / 2, a = sg.num(i, al) * deg, b = sg.num(i, be) * deg;
      // Half the segment as a vector: alpha is the elevation above the xy plane and beta the
      // azimuth. With alpha = 90 and length 2 it is (0, 0, 1), so the ends lie 1 m above and below
      // the centre.
      const P3 d{std::cos(a) * std::cos(b) * h, std::cos(a) * std::sin(b) * h, std::sin(a) * h};
      wires.push_back({{c.x - d.x, c.y - d.y, c.z - d.z}, {c.x + d.x, c.y + d.y, c.z + d.z}});
      centres[static_cast<int>(sg.num(i, n))] = c;
    }
  }
  const Table& pt = r.table(t_patches);
  if (!pt.empty()) {
    const int st = pt.column("structure"), x = pt.column("x_m"), y = pt.column("y_m"), z = pt.column("z_m"),
              ar = pt.column("area_m2"), t1 = pt.column("t1_x"), t2 = pt.column("t2_x");
    for (std::size_t i = 0; i < pt.rows(); ++i) {
      if (pt.num(i, st) != structure) continue;
      // Half the side of a square of the patch's area: an area of 4 gives 1. The argument order
      // matters, as std::max returns its first argument when that is NaN, so a missing area
      // reaches the finiteness test instead of turning into zero.
      const double h = std::sqrt(std::max(pt.num(i, ar), 0.0)) / 2;
      const P3 c{pt.num(i, x), pt.num(i, y), pt.num(i, z)};
      if (!std::isfinite(c.x + c.y + c.z + h + pt.num(i, t1) + pt.num(i, t1 + 1) + pt.num(i, t1 + 2) + pt.num(i, t2) +
                         pt.num(i, t2 + 1) + pt.num(i, t2 + 2)))
        continue;
      // The y and z components are read from the two columns after the x one, so each tangent's
      // three columns must stay adjacent in the table.
      const P3 u{pt.num(i, t1) * h, pt.num(i, t1 + 1) * h, pt.num(i, t1 + 2) * h};
      const P3 v{pt.num(i, t2) * h, pt.num(i, t2 + 1) * h, pt.num(i, t2 + 2) * h};
      // The corners go around the edge in order; swapping two would draw a crossed shape.
      plates.push_back({{c.x - u.x - v.x, c.y - u.y - v.y, c.z - u.z - v.z},
                        {c.x + u.x - v.x, c.y + u.y - v.y, c.z + u.z - v.z},
                        {c.x + u.x + v.x, c.y + u.y + v.y, c.z + u.z + v.z},
                        {c.x - u.x + v.x, c.y - u.y + v.y, c.z - u.z + v.z}});
    }
  }
  // With nothing to draw no file is written, and the projection limits below never stay infinite.
  if (wires.empty() && plates.empty()) return;
  // Feeds: the source segments of the structure's input parameters.
  std::map<int, int> feeds;  // segment -> tag
  const Table& in = r.table(t_input);
  if (!in.empty()) {
    const int st = in.column("structure"), seg = in.column("segment"), tag = in.column("tag");
    // A swept source has a row for each frequency; keying by segment leaves one mark for it.
    for (std::size_t i = 0; i < in.rows(); ++i)
      if (in.num(i, st) == structure) feeds[static_cast<int>(in.num(i, seg))] = static_cast<int>(in.num(i, tag));
  }
  // Isometric projection: +x toward the lower left, +y toward the lower
  // right, +z up.
  const double c30 = std::cos(30 * deg), s30 = std::sin(30 * deg);
  auto proj = [&](const P3& p) { return std::make_pair((p.y - p.x) * c30, p.z - (p.x + p.y) * s30); };
  double lx = INFINITY, hx = -INFINITY, ly = INFINITY, hy = -INFINITY;
  auto grow = [&](const P3& p) {
    const auto [u, v] = proj(p);
    lx = std::min(lx, u), hx = std::max(hx, u), ly = std::min(ly, v), hy = std::max(hy, v);
  };
  for (const auto& w : wires) grow(w.first), grow(w.second);
  for (const auto& q : plates)
    for (const P3& p : q) grow(p);
  // The lower bound avoids a division by zero when everything projects onto one point, as a wire
  // along (1, 1, 1) practically does.
  const double span = std::max({hx - lx, hy - ly, 1e-9});
  // Fits the larger extent into 520 units and puts the middle of the drawing at (320, 370). One
  // scale for both directions keeps the proportions. oy adds the middle height because screen()
  // subtracts v.
  const double scale = 520 / span, ox = 320 - (lx + hx) / 2 * scale, oy = 370 + (ly + hy) / 2 * scale;
  auto screen = [&](const P3& p) {
    const auto [u, v] = proj(p);
    return std::make_pair(ox + u * scale, oy - v * scale);
  };
  char sub[160];
  std::snprintf(sub, sizeof sub, "structure %d: %zu segments, %zu patches, isometric view (metres)", structure,
                wires.size(), plates.size());
  Svg s(640, 720, title_of(r, structure), sub);
  s.raw("<g id=\"patches\">\n");
  for (const auto& q : plates) {
    std::vector<std::pair<double, double>> p;
    for (const P3& c : q) p.push_back(screen(c));
    s.polyline(p, "fill=\"#9bd\" fill-opacity=\"0.35\" stroke=\"#468\"", true);
  }
  s.raw("</g>\n<g id=\"segments\">\n");
  for (const auto& w : wires) {
    const auto [x1, y1] = screen(w.first);
    const auto [x2, y2] = screen(w.second);
    s.line(x1, y1, x2, y2, "stroke=\"black\" stroke-width=\"2\"");
  }
  s.raw("</g>\n<g id=\"feeds\">\n");
  for (const auto& [segment, tag] : feeds) {
    auto it = centres.find(segment);
    // A feed whose segment has no drawn centre gets no mark.
    if (it == centres.end()) continue;
    const auto [x, y] = screen(it->second);
    s.circle(x, y, 6, "fill=\"#c00\" class=\"feed\"");
    s.text(x + 9, y - 6, "feed: tag " + std::to_string(tag) + ", segment " + std::to_string(segment), "start",
           "fill=\"#c00\" font-size=\"11\"");
  }
  s.raw("</g>\n");
  // Axis triad in the lower left corner.
  const double ax = 70, ay = 650, L = 40;
  const std::pair<const char*, P3> axes[] = {{"x", {1, 0, 0}}, {"y", {0, 1, 0}}, {"z", {0, 0, 1}}};
  // proj() is applied to unit vectors without the drawing's scale or offset, so the triad shows
  // the same directions at a fixed size.
  for (const auto& [name, d] : axes) {
    const auto [u, v] = proj(d);
    s.line(ax, ay, ax + u * L, ay - v * L, "stroke=\"#444\"");
    s.text(ax + u * (L + 10), ay - v * (L + 10) + 4, name, "middle", "font-weight=\"bold\"");
  }
  s.text(140, 700, "patches drawn as squares of their area along their tangent vectors", "start", "font-size=\"10\"");
  s.save(file, written);
}

}  // namespace

// Writes all pictures and returns their paths in the order written: structures, then patterns,
// then sweeps. A directory that already exists is no error. A failed write throws, and files
// finished before it stay on disk.
std::vector<std::filesystem::path> write_svg(const ParsedReport& r, const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw std::runtime_error("cannot make the directory " + dir.string() + ": " + ec.message());
  std::vector<std::filesystem::path> written;
  for (const StructureInfo& s : r.structures)
    structure_view(r, s.index, dir / ("s" + std::to_string(s.index) + "_structure.svg"), written);
  patterns(r, dir, written);
  sweeps(r, dir, written);
  return written;
}

}  // namespace kel::plot
