#include "grid/grid_program.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "shared/clock.hpp"
#include "shared/interrupt.hpp"
#include "shared/stop.hpp"
#include "shared/threads.hpp"

namespace kel {

namespace {

constexpr std::string_view prompt_layout = "(' ENTER EPR,SIG,FMHZ,IPT> ')";
constexpr std::string_view title_layout =
    "('1KELVANE GROUND INTERPOLATION GRID', /, ' DIELECTRIC CONSTANT=', 1P, 2E12.5)";
constexpr std::string_view grid_title_layout = "(///, ' GRID', I2)";
constexpr std::string_view r_range_layout = "(4X, 'R(1)=', F7.4, 4X, 'DR=', F7.4, 4X, 'NR=', I3)";
constexpr std::string_view theta_range_layout =
    "(' THET(1)=', F7.4, 3X, 'DTH=', F7.4, 3X, 'NTH=', I3, //)";
constexpr std::string_view component_layout = "(///, 1X, A3)";
constexpr std::string_view ir_layout = "(' IR=', I3)";
// First value line starts with a blank; the following ones do not.
constexpr std::string_view values_layout = "(1X, (1P, 10E12.5))";
constexpr std::string_view time_layout = "(' TIME=', 1P, E12.5)";

constexpr const char* component_labels[GroundGridFile::n_components] = {"ERV", "EZV", "ERH", "EPH"};

// Grid description: R(1), DR, THET(1), DTH (radians). The counts NR, NTH
// are the shapes of the value arrays (GroundGridFile::r_counts, theta_counts).
struct GridShape {
  real r_start, r_step;
  real theta_start, theta_step;
};
constexpr GridShape grid_shapes[GroundGridFile::n_grids] = {
    {0.0f, 0.02f, 0.0f, 0.17453292f},
    {0.2f, 0.05f, 0.0f, 0.08726646f},
    {0.2f, 0.1f, 0.34906584f, 0.17453292f},
};

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ','; }

// A real in free format: optional sign, digits with optional point, optional
// exponent (E or D). Returns false when the field is not such a number or
// its value is out of range of a real.
bool parse_real(std::string_view field, real& v) {
  std::string s(field);
  for (char& c : s) {
    if (c == 'd' || c == 'D') c = 'E';
  }
  const std::size_t begin = (!s.empty() && s[0] == '+') ? 1 : 0;
  const std::size_t body = (begin < s.size() && s[begin] == '-') ? begin + 1 : begin;
  // A digit or the point must follow the sign: no inf, nan or hex forms.
  if (body >= s.size() || !(std::isdigit(static_cast<unsigned char>(s[body])) || s[body] == '.'))
    return false;
  if (begin == 1 && body != begin) return false;  // two signs
  const char* last = s.data() + s.size();
  const auto [ptr, ec] = std::from_chars(s.data() + begin, last, v, std::chars_format::general);
  if (ptr != last) return false;
  if (ec == std::errc()) return true;
  // Out of range: a magnitude below the smallest real reads as (signed) zero
  // or the nearest subnormal; one above the largest is refused.
  // (strtod gives 0 or a subnormal on underflow, HUGE_VAL on overflow.)
  const double d = std::strtod(s.c_str() + begin, nullptr);
  if (!(std::abs(d) < 1.0)) return false;
  v = static_cast<real>(d);
  return true;
}

bool parse_int(std::string_view field, int& v) {
  if (!field.empty() && field[0] == '+') field.remove_prefix(1);
  if (field.empty()) return false;
  const auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
  return ec == std::errc() && ptr == field.data() + field.size();
}

}  // namespace

GroundInput parse_ground_input(std::string_view line) {
  // Fields separated by blanks and at most one comma; an empty field between
  // two commas, or a comma before the first value, is not a value.
  std::vector<std::string_view> fields;
  bool bad_separator = false;
  std::size_t pos = 0;
  int commas = 1;  // a comma before the first field would make it the second
  while (pos < line.size()) {
    const char c = line[pos];
    if (is_separator(c)) {
      if (c == ',') ++commas;
      ++pos;
      continue;
    }
    if (commas > 1) bad_separator = true;
    commas = 0;
    std::size_t end = pos;
    while (end < line.size() && !is_separator(line[end])) ++end;
    fields.push_back(line.substr(pos, end - pos));
    pos = end;
  }
  if (fields.size() != 4 || bad_separator)
    stop_run(" ERROR - EXPECTED FOUR VALUES EPR,SIG,FMHZ,IPT SEPARATED BY BLANKS OR COMMAS");

  GroundInput in;
  real* reals[3] = {&in.EPR, &in.SIG, &in.FMHZ};
  const char* names[3] = {"EPR", "SIG", "FMHZ"};
  for (int i = 0; i < 3; ++i) {
    if (!parse_real(fields[static_cast<std::size_t>(i)], *reals[i]) || !std::isfinite(*reals[i]))
      stop_run(std::string(" ERROR - ") + names[i] + " IS NOT A FINITE NUMBER: " +
               std::string(fields[static_cast<std::size_t>(i)]));
  }
  if (!parse_int(fields[3], in.IPT)) stop_run(" ERROR - IPT IS NOT AN INTEGER: " + std::string(fields[3]));
  if (in.SIG >= 0.0f && !(in.FMHZ > 0.0f))
    stop_run(" ERROR - FMHZ MUST BE POSITIVE WHEN SIG IS NOT NEGATIVE");
  const complex epsc = ground_epsc_of(in);
  if (!std::isfinite(epsc.real()) || !std::isfinite(epsc.imag()) || !(std::abs(epsc) > 0.0f))
    stop_run(" ERROR - THE COMPLEX DIELECTRIC CONSTANT IS ZERO OR NOT FINITE");
  return in;
}

complex ground_epsc_of(const GroundInput& in) {
  if (in.SIG < 0.0f) return {in.EPR, in.SIG};
  const real wavelength = wavelength_m_times_mhz / in.FMHZ;
  // Im = -SIG x wavelength x 59.96 (59.96 ohm = Z0 / 2 pi). Deliberately
  // formed in double and rounded once, giving the single value nearest the
  // product (SIG 0.01, 10 MHz: -17.976007) that two single-precision
  // roundings miss by one unit (-17.976006).
  const double im = -static_cast<double>(in.SIG) * static_cast<double>(wavelength) * conductivity_factor;
  return {in.EPR, static_cast<real>(im)};
}

void set_grid_description(GroundGridFile& grid) {
  for (int k = 0; k < GroundGridFile::n_grids; ++k) {
    const GridShape& g = grid_shapes[k];
    grid.grid_r_start[k] = g.r_start;
    grid.grid_r_step[k] = g.r_step;
    grid.grid_r_count[k] = GroundGridFile::r_counts[k];
    grid.grid_theta_start[k] = g.theta_start;
    grid.grid_theta_step[k] = g.theta_step;
    grid.grid_theta_count[k] = GroundGridFile::theta_counts[k];
  }
}

void fill_grids(SommerfeldState& s, GroundGridFile& grid) {
  constexpr real k2 = 6.2831855f;  // 2 pi of the normaliser
  set_grid_description(grid);
  // The points in order, with R and THET accumulated by repeated addition.
  struct Point {
    int k, ir, ith;
    real rho, zph;
    complex normaliser;
  };
  std::vector<Point> points;
  for (int k = 1; k <= GroundGridFile::n_grids; ++k) {
    const GridShape& g = grid_shapes[k - 1];
    const int nr = GroundGridFile::r_counts[k - 1], nth = GroundGridFile::theta_counts[k - 1];
    int ir = (k == 1) ? 2 : 1;
    real r = (k == 1) ? g.r_start : g.r_start - g.r_step;
    for (; ir <= nr; ++ir) {
      r = r + g.r_step;
      // -j 4.77147 R exp(+j 2 pi R): removes the 1/R decay and the phase
      const complex normaliser =
          -complex(0.0f, 4.77147f) * r / complex(std::cos(k2 * r), -std::sin(k2 * r));
      real thet = g.theta_start - g.theta_step;
      for (int ith = 1; ith <= nth; ++ith) {
        thet = thet + g.theta_step;
        real rho = r * std::cos(thet);
        real zph = r * std::sin(thet);
        if (rho < 1.0e-7f) rho = 1.0e-8f;
        if (zph < 1.0e-7f) zph = 0.0f;
        points.push_back({k, ir, ith, rho, zph, normaliser});
      }
    }
  }

  // Each point is integrated on its own (evlua keeps nothing from one point
  // to the next), its messages held back and printed in the points' order,
  // and a stop raised at a point raised after the messages before it.
  const std::size_t count = points.size();
  std::vector<Report> notes(count);
  std::vector<std::exception_ptr> stops(count);
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    SommerfeldState own(*s.messages);
    own.ground = s.ground;
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
      if (pending_interrupt() != 0) {
        next.store(count, std::memory_order_relaxed);  // a signal: no further point
        break;
      }
      const Point& p = points[i];
      own.rho = p.rho;
      own.zph = p.zph;
      own.messages = &notes[i];
      try {
        complex e[GroundGridFile::n_components];
        evlua(own, e[0], e[1], e[2], e[3]);
        for (int c = 1; c <= GroundGridFile::n_components; ++c)
          grid.value_at(p.k, p.ir, p.ith, c) = e[c - 1] * p.normaliser;
      } catch (...) {
        stops[i] = std::current_exception();
        next.store(count, std::memory_order_relaxed);  // no point after it is wanted
      }
    }
  };
  const int threads = std::min<int>(thread_count(), static_cast<int>(count));
  std::vector<std::thread> crew;
  for (int t = 1; t < threads; ++t) crew.emplace_back(work);
  work();
  for (auto& th : crew) th.join();
  check_interrupt();
  for (std::size_t i = 0; i < count; ++i) {
    s.messages->append(notes[i]);
    if (stops[i]) std::rethrow_exception(stops[i]);
  }
}

void fill_grid1_first_row(complex epsc, GroundGridFile& grid) {
  // Limit R -> 0 of the normalised components, per elevation angle.
  const GridShape& g = grid_shapes[0];
  const int nth = GroundGridFile::theta_counts[0];
  const complex t0 = -complex(0.0f, 188.37f) * (epsc - 1.0f) / (epsc + 1.0f);
  const complex cl1 = t0 / (epsc + 1.0f);
  const complex ezv = epsc * cl1;
  real thet = g.theta_start - g.theta_step;
  for (int ith = 1; ith <= nth; ++ith) {
    thet = thet + g.theta_step;
    complex erv, erh, eph;
    if (ith == nth) {
      // Straight up
      erv = 0.0f;
      erh = t0 - 0.5f * cl1;
      eph = -erh;
    } else {
      real f2 = std::cos(thet);
      const real f1 = (1.0f - std::sin(thet)) / f2;
      f2 = f1 / f2;
      erv = epsc * cl1 * f1;
      erh = cl1 * (f2 - 1.0f) + t0;
      eph = cl1 * f2 - t0;
    }
    grid.value_at(1, 1, ith, 1) = erv;
    grid.value_at(1, 1, ith, 2) = ezv;
    grid.value_at(1, 1, ith, 3) = erh;
    grid.value_at(1, 1, ith, 4) = eph;
  }
}

void print_grid_listing(Report& out, const GroundGridFile& grid) {
  out.write(title_layout, {grid.ground_epsc.real(), grid.ground_epsc.imag()});
  std::vector<FmtArg> row;
  for (int k = 1; k <= GroundGridFile::n_grids; ++k) {
    const int nr = GroundGridFile::r_counts[k - 1];
    const int nth = GroundGridFile::theta_counts[k - 1];
    out.write(grid_title_layout, {k});
    out.write(r_range_layout, {grid.grid_r_start[k - 1], grid.grid_r_step[k - 1], grid.grid_r_count[k - 1]});
    out.write(theta_range_layout,
              {grid.grid_theta_start[k - 1], grid.grid_theta_step[k - 1], grid.grid_theta_count[k - 1]});
    for (int c = 1; c <= GroundGridFile::n_components; ++c) {
      out.write(component_layout, {component_labels[c - 1]});
      for (int ir = 1; ir <= nr; ++ir) {
        out.write(ir_layout, {ir});
        row.clear();
        for (int ith = 1; ith <= nth; ++ith) {
          const complex v = grid.value_at(k, ir, ith, c);
          row.emplace_back(v.real());
          row.emplace_back(v.imag());
        }
        out.write(values_layout, row);
      }
    }
  }
}

void kelgrid_run(std::FILE* in, Report& out, const std::string& path) {
  // 1. Prompt and the answer line
  out.write(prompt_layout);
  out.flush();
  std::string line;
  int ch;
  bool any = false;
  while ((ch = std::fgetc(in)) != EOF) {
    any = true;
    if (ch == '\n') break;
    line.push_back(static_cast<char>(ch));
  }
  // a signal while waiting for the answer ends the read (no restart)
  check_interrupt();
  if (!any) stop_run(" ERROR - NO INPUT LINE; EXPECTED EPR,SIG,FMHZ,IPT");
  const GroundInput input = parse_ground_input(line);
  // A grid file that would be refused is refused before the long work.
  std::string target;
  const std::string refused = grid_file_target(path, target);
  if (!refused.empty()) stop_run(" ERROR - " + refused);

  // 2.-5. Ground constants, the three grids, the closed-form first row
  GroundGridFile grid;
  grid.ground_epsc = ground_epsc_of(input);
  const real start = second();
  SommerfeldState s(out);
  set_ground_constants(s.ground, grid.ground_epsc);
  fill_grids(s, grid);
  fill_grid1_first_row(grid.ground_epsc, grid);
  const real finish = second();

  // 6. The file, replaced only by a complete and sound grid
  const std::string fault = check_grid(grid);
  if (!fault.empty()) stop_run(" ERROR - NO GRID FILE WRITTEN: " + fault);
  check_interrupt();
  const std::string failure = write_grid_file(path, grid);
  if (!failure.empty()) {
    check_interrupt();
    stop_run(" ERROR - " + failure);
  }

  // 7. Listing and run time
  if (input.IPT != 0) print_grid_listing(out, grid);
  out.write(time_layout, {finish - start});
  out.flush();
}

}  // namespace kel
